// Turning and cutting the picture of the selected template slot. The crop
// editor is an image view shown in place of the page preview; rotations
// turn the slot at once, the crop box is taken at OK, and Cancel puts back
// the whole slot as it was when the editor opened. The box is measured on
// the picture as turned by the slot's angle, in the picture's full-size
// pixels (the view works in them whatever size the picture was decoded at),
// which is how the page renderer reads it.
#include <algorithm>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/print/print_view.h"

namespace {

constexpr int kEditorLeft = 280, kEditorTop = 30;

}  // namespace

CPrintTemplateSlot* CPrintViewCtrl::SelectedSlot() {
  int slot = m_preview.m_selectedSlot;
  return slot >= 0 && slot < m_preview.m_slots.GetSize() ? &m_preview.m_slots[slot] : nullptr;
}

bool CPrintViewCtrl::IsCropEditorOpen() const { return m_cropView.m_hWnd && ::IsWindowVisible(m_cropView.m_hWnd); }

void CPrintViewCtrl::OnRotatePicture(int angle) {
  CPrintTemplateSlot* slot = SelectedSlot();
  if (!slot) return;
  if (!IsCropEditorOpen()) SendMessageW(WM_COMMAND, PrintId::kCropOpen, 0);
  slot = SelectedSlot();
  CImage* shown = m_cropView.GetImage();
  if (!slot || !shown) return;
  if (CImage* turned = theApp.RotateImage(shown, angle)) {
    m_cropView.SetImage(turned, false, false);
    slot->angle = (slot->angle + angle) % 360;
  }
}

void CPrintViewCtrl::OnCropPicture() {
  if (!SelectedSlot()) return;
  if (!IsCropEditorOpen()) SendMessageW(WM_COMMAND, PrintId::kCropOpen, 0);
  if (m_cropView.GetImage()) m_cropView.EnableMarquee(true);
}

void CPrintViewCtrl::OpenCropEditor() {
  CPrintTemplateSlot* slot = SelectedSlot();
  if (!m_cropView.m_hWnd || !slot) {
    UpdateLayoutFromControls();
    return;
  }
  m_savedSlot = *slot;
  m_cropEditing = true;
  CImage* own = m_preview.m_images.GetSize() > m_preview.m_selectedSlot ? m_preview.m_images[m_preview.m_selectedSlot]
                                                                        : nullptr;
  CImage* picture = nullptr;
  if (own && slot->angle % 360 != 0) {
    picture = theApp.RotateImage(own, slot->angle);
  } else if (own) {
    theApp.AddImageRef(own);
    picture = own;
  }
  if (picture) {
    picture->SignalReady();
    picture->MarkComplete();
  }
  m_cropView.SetImage(picture, false, false);
  m_cropView.SetMarqueeAspect(true, slot->width, slot->height);
  if (slot->cropWidth != 0 && slot->cropHeight != 0) {
    POINT topLeft = {slot->cropX, slot->cropY};
    POINT bottomRight = {slot->cropX + slot->cropWidth, slot->cropY + slot->cropHeight};
    m_cropView.EnableMarquee(true, &topLeft, &bottomRight);
  }

  RECT preview = {};
  m_preview.GetClientRect(&preview);
  m_preview.ShowWindow(SW_HIDE);
  CSkinButton& ok = m_commandButtons[5];
  CSkinButton& cancel = m_commandButtons[6];
  int height = std::max(int(preview.bottom) - ok.GetHeight(), 0);
  ::SetWindowPos(m_cropView.m_hWnd, nullptr, kEditorLeft, kEditorTop, preview.right, height,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
  auto imageWidth = [](const CSkinButton& b) { return int(b.stateRects[0].right - b.stateRects[0].left); };
  int top = height + 35;
  ok.rect = {285, top, 285 + imageWidth(ok), top + ok.GetHeight()};
  cancel.rect = {ok.rect.right + 3, top, ok.rect.right + 3 + imageWidth(cancel), top + cancel.GetHeight()};
  InvalidateRect(nullptr, FALSE);
  UpdateWindow();
  UpdateLayoutFromControls();
}

void CPrintViewCtrl::OnCropOk() {
  if (!m_cropView.m_hWnd) {
    UpdateLayoutFromControls();
    return;
  }
  if (CPrintTemplateSlot* slot = SelectedSlot(); slot && m_cropEditing) {
    const RECT& box = m_cropView.marquee;
    slot->cropX = box.left;
    slot->cropY = box.top;
    slot->cropWidth = box.right - box.left;
    slot->cropHeight = box.bottom - box.top;
  }
  CloseCropEditor();
}

void CPrintViewCtrl::OnCropCancel() {
  // Only an open edit has a slot to give back: the mode switches send a
  // Cancel whether or not one is open.
  if (CPrintTemplateSlot* slot = SelectedSlot(); slot && m_cropEditing) *slot = m_savedSlot;
  if (!m_cropView.m_hWnd) {
    UpdateLayoutFromControls();
    return;
  }
  CloseCropEditor();
}

void CPrintViewCtrl::CloseCropEditor() {
  m_cropEditing = false;
  ::ShowWindow(m_cropView.m_hWnd, SW_HIDE);
  m_cropView.ClearDisplay(false);
  m_preview.Refresh();
  m_preview.ShowWindow(SW_SHOW);
  m_commandButtons[5].rect = {};
  m_commandButtons[6].rect = {};
  InvalidateRect(nullptr, FALSE);
  UpdateWindow();
  UpdateLayoutFromControls();
}

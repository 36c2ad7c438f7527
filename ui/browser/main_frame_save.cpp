// CMainFrame: the confirmation bar of the toolbar strip (buttons 2 to 6),
// the image commands on the preview or the selection, undo, save, save as and discard of an edited preview picture, the save
// question asked before the preview leaves it, and the marquee's OK and
// Cancel.
#include <windows.h>

#include <algorithm>

#include "app/application.h"
#include "burn/project/views/disc_view.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "ui/browser/main_frame.h"
#include "ui/viewer/frame_crop.h"
#include "ui/viewer/frame_editing.h"
#include "ui/viewer/frame_image_edit.h"

namespace {
constexpr UINT kConfirmOk = 1201;
constexpr UINT kConfirmCancel = 1192;
constexpr UINT kUndo = 57643;
constexpr UINT kSaveAs = 57604;
constexpr UINT kDiscard = 61697;
constexpr UINT kShowTopPane = 222;
constexpr UINT kMarqueeToggle = 195;
constexpr UINT kMarqueeCancel = 108;
constexpr UINT kMarqueeOptions = 109;
constexpr UINT kConfirmOptions = 61696;
constexpr UINT kCropToNewFile = 349;

class BrowserEditing : public CEditingFrame {
 public:
  explicit BrowserEditing(CMainFrame& frame) : frame_(frame) {}
  CFrameBase& Frame() override { return frame_; }
  HWND Window() override { return frame_.m_hWnd; }
  CImageView& View() override { return frame_.previewView; }
  void Show(CImage* image, bool keepZoom) override { frame_.ShowPreviewImage(image, keepZoom); }
  void ShowItemAgain() override { frame_.PreviewItem(&frame_.itemsView, frame_.itemsView.GetFocusItem(), false); }
  void ShowConfirm(ConfirmLayout layout) override { frame_.SetConfirmLayout(layout); }
  bool SavePromptEnabled() override { return frame_.IsSavePromptEnabled(); }
  bool IsBrowserFrame() override { return true; }
  int ItemsType() override { return frame_.GetItemsType(); }
  void SelectedIndices(std::vector<int>& indices) override { frame_.GetSelectedIndices(indices); }
  void ItemLists(std::vector<CItems*>& lists) override { frame_.CollectItemLists(lists); }
  CItems* FirstItems() override { return frame_.GetFirstItems(); }
  void RefreshItemInfo() override { frame_.RefreshItemInfo(); }
  void SelectFile(const wchar_t* path) override { frame_.SelectFile(path); }
  void RefreshPrintItems() override { frame_.RefreshPrintItems(); }
  void ShowPreviewPane() override {
    if (frame_.innerSplit.GetSinglePaneMode() != -1) SendMessageW(frame_.m_hWnd, WM_COMMAND, kShowTopPane, 0);
  }

 private:
  CMainFrame& frame_;
};
}  // namespace

ConfirmButtons CMainFrame::ConfirmBar() {
  return {{&buttons[2], &buttons[3], &buttons[4], &buttons[5], &buttons[6]}};
}

void CMainFrame::ShowConfirmButtons(int layout) { SetConfirmLayout(BrowserConfirmLayout(layout)); }

void CMainFrame::SetConfirmLayout(ConfirmLayout layout) {
  confirmLayout = layout;
  PlaceConfirmBar();
}

void CMainFrame::PlaceConfirmBar() {
  if (!m_hWnd) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  // A hidden strip shows no bar; the layout comes back with the strip.
  ConfirmLayout shown = IsToolbarVisible() ? confirmLayout : ConfirmLayout::kNone;
  PlaceConfirmButtons(ConfirmBar(), shown, leftButtonsEnd, client.top, m_hWnd, GetParent(m_hWnd));
  PlaceRecorderSelector();
}

// In disc mode the disc view's recorder box stands in the strip: 230 pixels
// wide, 10 pixels right of the last button shown, centred in the strip's
// height. Without that place it stayed at the strip's origin, over the
// first buttons.
void CMainFrame::PlaceRecorderSelector() {
  HWND selector = discView ? discView->Selector() : nullptr;
  if (!selector || GetParent(selector) != m_hWnd) return;
  int right = leftButtonsEnd;
  for (int i = 2; i <= 6; i++) right = std::max(right, int(buttons[i].rect.right));
  RECT strip;
  GetToolbarRect(&strip);
  // A combo box's window is as high as its closed field once it is sized
  // with room for its list.
  SetWindowPos(selector, nullptr, right + 10, strip.top, 230, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT field;
  GetWindowRect(selector, &field);
  int top = strip.top + (int(strip.bottom - strip.top) - int(field.bottom - field.top)) / 2;
  SetWindowPos(selector, nullptr, right + 10, top, 230, 200, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CMainFrame::PromptSaveImage() {
  CImage* image = previewView.GetImage();
  if (!image || !image->modified) return false;
  FrameBusyGuard guard(*this);
  int answer = qm::seams::ShowMessageBox(m_hWnd, SaveQuestionText(image->path).c_str(), MessageCaption().c_str(),
                                         MB_ICONWARNING | MB_YESNO);
  if (answer != IDYES) return false;
  return theApp.SaveImageInPlace(image, true, false, nullptr);
}

bool CMainFrame::OnEditingCommand(UINT id) {
  BrowserEditing editing(*this);
  if (IsImageEditCommand(id)) {
    RunImageEdit(editing, id);
    return true;
  }
  switch (id) {
    case kUndo:
      EditUndo(editing);
      return true;
    case BrowserCmd::kSave:
      FileSave(editing);
      return true;
    case kSaveAs:
      FileSaveAs(editing);
      return true;
    case kDiscard:
      DiscardEdits(editing);
      return true;
    case kMarqueeToggle:
    case kMarqueeCancel:
    case kMarqueeOptions:
      MarqueeCommand(editing, id);
      return true;
    case kConfirmOptions:
      MarqueeOptionsButton(editing);
      return true;
    case kCmdImageCrop:
      CropImage(editing);
      return true;
    case kCropToNewFile:
      CropToNewFile(editing);
      return true;
    case kConfirmOk:
    case kConfirmCancel:
      if (!previewView.IsMarqueeEnabled()) return true;
      if (id == kConfirmOk) {
        SendMessageW(m_hWnd, WM_COMMAND, kCmdImageCrop, 0);
      } else {
        previewView.EnableMarquee(false);
      }
      SetConfirmLayout(EditedLayout(previewView));
      return true;
    default:
      return false;
  }
}

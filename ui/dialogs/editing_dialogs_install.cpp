#include "ui/dialogs/editing_dialogs_install.h"

#include "app/application.h"
#include "app/changes/items_change.h"
#include "app/pictures/image_cache.h"
#include "ui/dialogs/adjustment_dialogs.h"
#include "ui/dialogs/adjustment_dialogs_standin.h"

namespace {

// A view the frames do not list: its whole window repaints for each band.
class WindowRepaint : public CImageViewBase {
 public:
  explicit WindowRepaint(HWND window) { m_hWnd = window; }
  void QueueRepaint(const RECT&) override { InvalidateRect(m_hWnd, nullptr, FALSE); }
};

// The browser's or a viewer's image view with that window, or null.
CImageViewBase* FindFrameView(HWND window) {
  CItemsChangeWindows* windows = theApp.ItemsChangeWindows();
  if (!windows || !window) return nullptr;
  CImageViewBase* view = windows->BrowserImageView();
  if (view && view->m_hWnd == window) return view;
  EnterCriticalSection(theApp.ViewerListLock());
  CImageViewBase* found = nullptr;
  for (int i = 0, count = windows->ViewerCount(); i < count && !found; i++) {
    view = windows->ViewerImageView(i);
    if (view && view->m_hWnd == window) found = view;
  }
  LeaveCriticalSection(theApp.ViewerListLock());
  return found;
}

template <class Dialog>
INT_PTR RunPreviewDialog(Dialog& dialog, CPreviewDialogStandIn& standIn, HWND parent) {
  WindowRepaint fallback(standIn.view);
  dialog.ownerFrame = standIn.owner;
  dialog.sourceImage = standIn.source;
  dialog.workingImage = standIn.target;
  dialog.imageView = FindFrameView(standIn.view);
  if (!dialog.imageView && standIn.view) dialog.imageView = &fallback;
  INT_PTR result = dialog.DoModal(parent);
  standIn.previewOn = result == IDOK && dialog.applied;
  return result;
}

bool RunAdjustment(CDialogStandIn& standIn, HWND parent, INT_PTR* result) {
  if (auto* s = dynamic_cast<CBrightnessContrastDialogStandIn*>(&standIn)) {
    CBrightnessContrastDialog dialog;
    *result = RunPreviewDialog(dialog, *s, parent);
    s->brightness = dialog.brightness;
    s->contrast = dialog.contrast;
    return true;
  }
  if (auto* s = dynamic_cast<CPosterizeDialogStandIn*>(&standIn)) {
    CPosterizeDialog dialog;
    dialog.levels = s->levels;
    *result = RunPreviewDialog(dialog, *s, parent);
    s->levels = dialog.levels;
    return true;
  }
  if (auto* s = dynamic_cast<CColorBalanceDialogStandIn*>(&standIn)) {
    CColorBalanceDialog dialog;
    *result = RunPreviewDialog(dialog, *s, parent);
    for (int axis = 0; axis < 3; axis++) {
      for (int range = 0; range < 3; range++) s->values[axis * 3 + range] = dialog.balance[axis][range];
    }
    s->preserveLuminosity = dialog.preserveLuminosity;
    return true;
  }
  if (auto* s = dynamic_cast<CHueSaturationDialogStandIn*>(&standIn)) {
    CHueSaturationDialog dialog;
    *result = RunPreviewDialog(dialog, *s, parent);
    for (int c = 0; c < 7; c++) {
      s->hue[c] = dialog.hue[c];
      s->saturation[c] = dialog.saturation[c];
      s->lightness[c] = dialog.lightness[c];
    }
    return true;
  }
  return false;
}

}  // namespace

bool RunEditingDialog(CDialogStandIn& standIn, HWND parent, INT_PTR* result) {
  return RunAdjustment(standIn, parent, result);
}

void InstallEditingDialogs() { CDialogStandIn::SetRunner(RunEditingDialog); }

#include "ui/dialogs/editing_dialogs_install.h"

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "app/changes/items_change.h"
#include "app/pictures/image_cache.h"
#include "ui/dialogs/adjustment_dialogs.h"
#include "ui/dialogs/adjustment_dialogs_standin.h"
#include "ui/dialogs/batch_edit_dialog.h"
#include "ui/dialogs/options_sheet.h"
#include "ui/dialogs/value_dialogs.h"
#include "ui/dialogs/welcome_wizard.h"
#include "ui/dialogs/zoom_dialog_standin.h"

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

bool RunValueDialog(CDialogStandIn& standIn, HWND parent, INT_PTR* result) {
  if (auto* s = dynamic_cast<CIndexedColorDialogStandIn*>(&standIn)) {
    CIndexedColorDialog dialog;
    dialog.colorCount = s->colors;
    *result = dialog.DoModal(parent);
    if (*result == IDOK) s->colors = dialog.colorCount;
    return true;
  }
  if (auto* s = dynamic_cast<CImageSizeDialogStandIn*>(&standIn)) {
    CImageSizeDialog dialog(s->width, s->height);
    *result = dialog.DoModal(parent);
    if (*result == IDOK) {
      s->mode = dialog.resizeMode;
      s->percent = dialog.percent;
      s->width = dialog.newWidth;
      s->height = dialog.newHeight;
    }
    return true;
  }
  if (auto* s = dynamic_cast<CRotateCanvasDialogStandIn*>(&standIn)) {
    CRotateCanvasDialog dialog;
    *result = dialog.DoModal(parent);
    if (*result == IDOK) {
      s->angle = dialog.angle;
      s->direction = dialog.direction;
    }
    return true;
  }
  if (auto* s = dynamic_cast<CMarqueeOptionsDialogStandIn*>(&standIn)) {
    // The stand-in already put the stored ratio over the picture's size.
    CMarqueeOptionsDialog dialog;
    dialog.ratioWidth = s->width;
    dialog.ratioHeight = s->height;
    *result = dialog.DoModal(parent);
    if (*result == IDOK) {
      s->mode = dialog.fixedRatio;
      s->width = dialog.ratioWidth;
      s->height = dialog.ratioHeight;
    }
    return true;
  }
  return false;
}

bool RunBatchDialog(CDialogStandIn& standIn, HWND parent, INT_PTR* result) {
  auto* s = dynamic_cast<CFilterProgressDialogStandIn*>(&standIn);
  if (!s) return false;
  CFilterProgressDialog dialog;
  dialog.command = int(s->command);
  dialog.saveOption = s->saveMode;
  lstrcpynW(dialog.outputFolder, s->outputFolder.c_str(), MAX_PATH);
  dialog.selection = &s->indices;
  dialog.itemLists = s->lists;
  dialog.currentImage = s->image;
  dialog.imageView = FindFrameView(s->view);
  dialog.ownerFrame = s->owner;
  *result = dialog.DoModal(parent);
  return true;
}

INT_PTR RunZoomDialog(int* percent, HWND owner) {
  CZoomDialog dialog;
  dialog.zoomPercent = *percent;
  INT_PTR result = dialog.DoModal(owner);
  if (result == IDOK) *percent = dialog.zoomPercent;
  return result;
}

}  // namespace

bool RunEditingDialog(CDialogStandIn& standIn, HWND parent, INT_PTR* result) {
  return RunAdjustment(standIn, parent, result) || RunValueDialog(standIn, parent, result) ||
         RunBatchDialog(standIn, parent, result);
}

void InstallEditingDialogs() {
  CDialogStandIn::SetRunner(RunEditingDialog);
  CZoomDialogStandIn::SetRunner(RunZoomDialog);
  SetOptionsDialogRunner(RunOptionsDialog);
  SetWelcomeWizard(RunWelcomeWizard);
}

/*
 * Connects the dialog requests to the real dialogs. RunEditingDialog offers a request to three
 * groups in turn; the one that recognises its type by dynamic_cast fills the dialog, runs it and
 * copies the answer back. False tells DoModal that no group knew the request, so its default
 * applies. Preview dialogs also get a view to repaint, either one of the frames' image views or a
 * simple substitute around the request's window. InstallEditingDialogs has to run before requests
 * can reach any of this.
 */
#include "ui/dialogs/editing_dialogs_install.h"

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "app/changes/items_change.h"
#include "app/pictures/image_cache.h"
#include "ui/dialogs/adjustment_dialogs.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/dialogs/batch_edit_dialog.h"
#include "ui/dialogs/options_sheet.h"
#include "ui/dialogs/value_dialogs.h"
#include "ui/dialogs/welcome_wizard.h"
#include "ui/dialogs/zoom_dialog_request.h"

namespace {

// A view the frames do not list: its whole window repaints for each band.
class WindowRepaint : public CImageViewBase {
 public:
  // The handle is borrowed from the request; no window is created for this object.
  explicit WindowRepaint(HWND window) { m_hWnd = window; }
  void QueueRepaint(const RECT&) override { InvalidateRect(m_hWnd, nullptr, FALSE); }
};

// The browser's or a viewer's image view with that window, or null.
CImageViewBase* FindFrameView(HWND window) {
  CItemsChangeWindows* windows = theApp.ItemsChangeWindows();
  if (!windows || !window) return nullptr;
  CImageViewBase* view = windows->BrowserImageView();
  if (view && view->m_hWnd == window) return view;
  // The viewer list is walked under its lock. A match ends the loop through `found` rather than by
  // returning, so the lock is released on every path.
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
INT_PTR RunPreviewDialog(Dialog& dialog, CPreviewDialogRequest& request, HWND parent) {
  // The dialog may hold a pointer to this object, so it has to live until DoModal has returned.
  WindowRepaint fallback(request.view);
  dialog.ownerFrame = request.owner;
  dialog.sourceImage = request.source;
  dialog.workingImage = request.target;
  dialog.imageView = FindFrameView(request.view);
  // A request without a view window leaves the dialog's view null.
  if (!dialog.imageView && request.view) dialog.imageView = &fallback;
  INT_PTR result = dialog.DoModal(parent);
  // Both are needed: an OK without an applied preview tells the caller that the target holds no
  // result.
  request.previewOn = result == IDOK && dialog.applied;
  return result;
}

bool RunAdjustment(CDialogRequest& request, HWND parent, INT_PTR* result) {
  if (auto* s = dynamic_cast<CBrightnessContrastDialogRequest*>(&request)) {
    CBrightnessContrastDialog dialog;
    *result = RunPreviewDialog(dialog, *s, parent);
    // The values come back whatever the result, so after a cancel the request holds what the
    // dialog was left with. Callers should look at the result before using them.
    s->brightness = dialog.brightness;
    s->contrast = dialog.contrast;
    return true;
  }
  if (auto* s = dynamic_cast<CPosterizeDialogRequest*>(&request)) {
    CPosterizeDialog dialog;
    // The request's count, 4 unless the caller changed it, replaces the dialog's own starting
    // value.
    dialog.levels = s->levels;
    *result = RunPreviewDialog(dialog, *s, parent);
    s->levels = dialog.levels;
    return true;
  }
  if (auto* s = dynamic_cast<CColorBalanceDialogRequest*>(&request)) {
    CColorBalanceDialog dialog;
    *result = RunPreviewDialog(dialog, *s, parent);
    for (int axis = 0; axis < 3; axis++) {
      // This is the layout MakeFilter reads: axis 1 with range 2 lands in values[5], the
      // magenta-green highlights.
      for (int range = 0; range < 3; range++) s->values[axis * 3 + range] = dialog.balance[axis][range];
    }
    s->preserveLuminosity = dialog.preserveLuminosity;
    return true;
  }
  if (auto* s = dynamic_cast<CHueSaturationDialogRequest*>(&request)) {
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

bool RunValueDialog(CDialogRequest& request, HWND parent, INT_PTR* result) {
  if (auto* s = dynamic_cast<CIndexedColorDialogRequest*>(&request)) {
    CIndexedColorDialog dialog;
    dialog.colorCount = s->colors;
    *result = dialog.DoModal(parent);
    // Unlike the preview dialogs, the value dialogs change the request only on OK; a cancel keeps
    // the caller's values.
    if (*result == IDOK) s->colors = dialog.colorCount;
    return true;
  }
  if (auto* s = dynamic_cast<CImageSizeDialogRequest*>(&request)) {
    // The request's width and height go in as the full size and, after OK, hold the new size.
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
  if (auto* s = dynamic_cast<CRotateCanvasDialogRequest*>(&request)) {
    CRotateCanvasDialog dialog;
    *result = dialog.DoModal(parent);
    if (*result == IDOK) {
      s->angle = dialog.angle;
      s->direction = dialog.direction;
    }
    return true;
  }
  if (auto* s = dynamic_cast<CMarqueeOptionsDialogRequest*>(&request)) {
    // The request already put the stored ratio over the picture's size.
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

bool RunBatchDialog(CDialogRequest& request, HWND parent, INT_PTR* result) {
  auto* s = dynamic_cast<CFilterProgressDialogRequest*>(&request);
  if (!s) return false;
  CFilterProgressDialog dialog;
  dialog.command = int(s->command);
  dialog.saveOption = s->saveMode;
  // At most 259 characters are copied, plus the terminator; a longer folder is cut.
  lstrcpynW(dialog.outputFolder, s->outputFolder.c_str(), MAX_PATH);
  // This points into the request itself, which outlives the dialog because DoModal returns before
  // the request can go away.
  dialog.selection = &s->indices;
  dialog.itemLists = s->lists;
  dialog.currentImage = s->image;
  // There is no substitute here: a window that belongs to none of the frames' views gives null.
  dialog.imageView = FindFrameView(s->view);
  dialog.ownerFrame = s->owner;
  *result = dialog.DoModal(parent);
  return true;
}

INT_PTR RunZoomDialog(int* percent, HWND owner) {
  CZoomDialog dialog;
  // The percentage travels both ways through the pointer, and is written back only on OK.
  dialog.zoomPercent = *percent;
  INT_PTR result = dialog.DoModal(owner);
  if (result == IDOK) *percent = dialog.zoomPercent;
  return result;
}

}  // namespace

bool RunEditingDialog(CDialogRequest& request, HWND parent, INT_PTR* result) {
  // A group that returns false has not touched the result, so the next one starts clean, and
  // evaluation stops at the first group that ran a dialog.
  return RunAdjustment(request, parent, result) || RunValueDialog(request, parent, result) ||
         RunBatchDialog(request, parent, result);
}

void InstallEditingDialogs() {
  CDialogRequest::SetRunner(RunEditingDialog);
  // The zoom, options and welcome dialogs are installed through hooks of their own;
  // RunEditingDialog does not handle them.
  CZoomDialogRequest::SetRunner(RunZoomDialog);
  SetOptionsDialogRunner(RunOptionsDialog);
  SetWelcomeWizard(RunWelcomeWizard);
}

// CImageFrame: the confirmation bar, the image commands, undo, save, save
// as, discard and the save question asked before the viewer leaves an edited
// picture.
#include "app/application.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/frame_crop.h"
#include "ui/viewer/frame_editing.h"
#include "ui/viewer/frame_image_edit.h"
#include "ui/viewer/viewer_frame.h"

namespace {
// Lets the editing functions written against CEditingFrame work on the viewer. A command handler
// builds a ViewerEditing on its stack and passes it to a free function, which reaches the window,
// view and item lists through the adapter's overrides. The functions also pick the confirmation
// layout, which comes back through ShowConfirm and is kept in confirmLayout, so the bar can be
// placed again later. Leaving a picture goes through PromptSaveImage, whose answer decides whether
// OnClose passes the close on to the owner.
class ViewerEditing : public CEditingFrame {
 public:
  explicit ViewerEditing(CImageFrame& frame) : frame_(frame) {}
  CFrameBase& Frame() override { return frame_; }
  HWND Window() override { return frame_.m_hWnd; }
  CImageView& View() override { return frame_.imageView; }
  void Show(CImage* image, bool keepZoom) override { frame_.ShowImage(image, keepZoom); }
  void ShowItemAgain() override { frame_.ShowCurrentItem(false); }
  void ShowConfirm(ConfirmLayout layout) override { frame_.SetConfirmLayout(layout); }
  bool SavePromptEnabled() override { return frame_.IsSavePromptEnabled(); }
  // The navigator's picture is cleared before the update, so the update does not start from the
  // one shown before the undo.
  void AfterUndo() override {
    frame_.navigator.ClearImage();
    frame_.UpdateNavigator(false);
  }
  bool IsBrowserFrame() override { return false; }
  int ItemsType() override { return frame_.GetItemsType(); }
  void SelectedIndices(std::vector<int>& indices) override { frame_.GetSelectedIndices(indices); }
  void ItemLists(std::vector<CItems*>& lists) override { frame_.CollectItemLists(lists); }
  CItems* FirstItems() override { return frame_.GetFirstItems(); }
  void RefreshItemInfo() override { frame_.RefreshItemInfo(); }
  void SelectFile(const wchar_t* path) override { frame_.SelectFile(path); }
  void RefreshPrintItems() override { frame_.RefreshPrintItems(); }

 private:
  // Borrowed, not owned: the adapter lives for one command and must not outlast the frame.
  CImageFrame& frame_;
};
}  // namespace

// The order matters, as the placing code gets the buttons by position. Their ids equal their
// indices, so clicks on them reach OnNotify as 1 to 5.
ConfirmButtons CImageFrame::ConfirmBar() {
  return {{&buttons[1], &buttons[2], &buttons[3], &buttons[4], &buttons[5]}};
}

void CImageFrame::ShowConfirmButtons(int layout) { SetConfirmLayout(ViewerConfirmLayout(layout)); }

void CImageFrame::SetConfirmLayout(ConfirmLayout layout) {
  // Stored even when there is no window yet, since PlaceConfirmBar reads it again on its next
  // call.
  confirmLayout = layout;
  PlaceConfirmBar();
}

void CImageFrame::PlaceConfirmBar() {
  if (!m_hWnd) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  // A hidden strip shows no bar; the layout comes back with the strip.
  ConfirmLayout shown = IsToolbarVisible() ? confirmLayout : ConfirmLayout::kNone;
  // The bar's vertical position is the top edge of the strip: a client height of 600 and a strip
  // of 40 give 560.
  PlaceConfirmButtons(ConfirmBar(), shown, actionButtonStart, client.bottom - StripHeight(), m_hWnd,
                      GetParent(m_hWnd));
}

void CImageFrame::ShowEditedLayout() { SetConfirmLayout(EditedLayout(imageView)); }

void CImageFrame::OnEditUndo() {
  ViewerEditing editing(*this);
  EditUndo(editing);
}

void CImageFrame::OnFileSave() {
  ViewerEditing editing(*this);
  FileSave(editing);
}

void CImageFrame::OnFileSaveAs() {
  ViewerEditing editing(*this);
  FileSaveAs(editing);
}

void CImageFrame::OnImageEdit(UINT id) {
  ViewerEditing editing(*this);
  RunImageEdit(editing, id);
}

void CImageFrame::OnMarqueeCommand(UINT id) {
  ViewerEditing editing(*this);
  MarqueeCommand(editing, id);
}

void CImageFrame::OnMarqueeOptionsButton() {
  ViewerEditing editing(*this);
  MarqueeOptionsButton(editing);
}

void CImageFrame::OnCropImage() {
  ViewerEditing editing(*this);
  CropImage(editing);
}

void CImageFrame::OnCropToNewFile() {
  ViewerEditing editing(*this);
  CropToNewFile(editing);
}

void CImageFrame::OnDiscardEdits() {
  ViewerEditing editing(*this);
  DiscardEdits(editing);
}

// True means the viewer may leave the picture; false means it must stay.
bool CImageFrame::PromptSaveImage() {
  CImage* image = imageView.GetImage();
  if (!image || !image->modified) return true;
  // Held until the function returns, so it covers the save as well as the question.
  FrameBusyGuard guard(*this);
  if (!IsSavePromptEnabled()) return true;
  int answer = qm::seams::ShowMessageBox(m_hWnd, SaveQuestionText(image->path).c_str(), MessageCaption().c_str(),
                                         MB_ICONWARNING | MB_YESNOCANCEL);
  // Cancel stops the leaving, while No goes on without saving.
  if (answer == IDCANCEL) return false;
  if (answer != IDYES) return true;
  // A failed save keeps the viewer on its picture: going on would lose the
  // edits the user just asked to keep (the save has shown its error).
  return theApp.SaveImageInPlace(image, true, false, nullptr);
}

void CImageFrame::OnClose() {
  if (!PromptSaveImage()) return;
  // The owner is asked to close by a posted message, so this handler returns before the teardown
  // starts. WM_CLOSE counts as handled, so the default processing does not destroy the viewer's
  // window by itself.
  if (owner && owner->m_hWnd) PostMessageW(owner->m_hWnd, WM_CLOSE, 0, 0);
}

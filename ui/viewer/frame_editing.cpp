/*
 * Carries out undo, save, save as and discard for whichever frame the adapter stands for. The
 * commands share the image view's state: the picture's modified flag decides whether there is
 * something to save and which bar shows, and the undo picture is dropped once edits are saved. A
 * picture given to Show takes its reference along, so nothing here releases it.
 */
#include "ui/viewer/frame_editing.h"

#include <shlwapi.h>

#include "app/application.h"
#include "app/core/frame_base.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "ui/browser/itemsview/text_filler.h"
#include "ui/viewer/image_view.h"

namespace {
bool IsMetafile(CImage* image) {
  ImageFormat format = image->GetFormat();
  return format == kFormatWmf || format == kFormatEmf;
}
}  // namespace

std::wstring MessageCaption() {
  wchar_t caption[128] = {};
  theApp.GetResourceString(L"APP", caption, 128);
  // An empty resource text falls back to kProductWord.
  return caption[0] ? caption : kProductWord;
}

std::wstring SaveQuestionText(const wchar_t* path) {
  // The language text is data: its placeholders are filled by the program's
  // own filler, never by a printf-style formatter.
  return FillLanguageText(theApp.GetLocalizedText(L"ID_SAVEIMAGECONFIRMATION"), {PathFindFileNameW(path)});
}

ConfirmLayout EditedLayout(CImageView& view) {
  CImage* image = view.GetImage();
  return image && image->modified ? ConfirmLayout::kSaveOrDiscard : ConfirmLayout::kNone;
}

void EditUndo(CEditingFrame& frame) {
  FrameBusyGuard busy(frame.Frame());
  CImageView& view = frame.View();
  if (!view.HasUndoImage()) return;
  CImage* shown = view.GetImage();
  CImage* undo = view.TakeUndoImage();
  // Compared before Show replaces the picture, since `shown` may no longer be valid after that.
  bool keepZoom = shown && undo->width == shown->width && undo->height == shown->height;
  frame.Show(undo, keepZoom);
  // Showing with the zoom kept leaves the bar alone: it follows the picture.
  if (keepZoom) frame.ShowConfirm(EditedLayout(view));
  frame.AfterUndo();
}

void FileSave(CEditingFrame& frame) {
  CImageView& view = frame.View();
  CImage* image = view.GetImage();
  if (!image || !image->modified) return;
  // A failed save leaves the undo picture and the bar as they were, so the user can still go back
  // or try again.
  if (theApp.SaveImageInPlace(image, true, false, nullptr)) {
    view.ClearUndoImage();
    frame.ShowConfirm(EditedLayout(view));
  }
}

void FileSaveAs(CEditingFrame& frame) {
  FrameBusyGuard busy(frame.Frame());
  CImageView& view = frame.View();
  CImage* image = view.GetImage();
  if (!image || IsMetafile(image)) return;
  // Yes writes just the displayed frame and ends there, leaving the edits and their undo in place;
  // any other answer goes on to save the whole picture.
  if (image->GetFrameCount() > 1) {
    int answer = qm::seams::ShowMessageBox(frame.Window(), theApp.GetLocalizedText(L"ID_STRING1").c_str(),
                                           MessageCaption().c_str(), MB_ICONQUESTION | MB_YESNO);
    if (answer == IDYES) {
      if (CImage* shownFrame = view.GetDisplayedFrame()) theApp.SaveImageCopyAs(shownFrame, image->path);
      return;
    }
  }
  // Read before saving, because the save may clear the flag. Saving an unmodified picture
  // elsewhere leaves the view alone.
  bool wasModified = image->modified != 0;
  if (!theApp.SaveImageAs(image) || !wasModified) return;
  view.ClearUndoImage();
  frame.ShowItemAgain();
}

void DiscardEdits(CEditingFrame& frame) {
  CImageView& view = frame.View();
  if (CImage* image = view.GetImage()) {
    // The edits exist only in the picture in memory, so opening the file again brings back its
    // saved content.
    CImage* fresh = theApp.OpenImage(image->path, -1, -1, 0.0, false, false, true);
    if (fresh) {
      frame.Show(fresh, false);
      if (fresh->decodeThread) WaitForSingleObject(fresh->decodeThread, INFINITE);
    }
  }
  frame.ShowConfirm(ConfirmLayout::kNone);
}

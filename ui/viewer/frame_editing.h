// The picture-editing commands both frames carry: undo, save, save as,
// discard and the save question. The viewer acts on its image view, the
// browser on its preview view; each hands the shared code an adapter that
// says how it shows a picture, shows its item again and lays out its
// confirmation bar.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/viewer/confirm_bar.h"

class CFrameBase;
class CImage;
class CImageView;
class CItems;

class CEditingFrame {
 public:
  virtual ~CEditingFrame() = default;
  virtual CFrameBase& Frame() = 0;
  virtual HWND Window() = 0;
  virtual CImageView& View() = 0;
  // Shows a picture whose reference passes to the frame.
  virtual void Show(CImage* image, bool keepZoom) = 0;
  // Shows the current item afresh from its own file.
  virtual void ShowItemAgain() = 0;
  virtual void ShowConfirm(ConfirmLayout layout) = 0;
  virtual bool SavePromptEnabled() = 0;
  // After undo (the viewer gives its navigator's picture back).
  virtual void AfterUndo() {}

  // What the image commands use (frame_image_edit.cpp).
  virtual bool IsBrowserFrame() = 0;
  virtual int ItemsType() = 0;
  virtual void SelectedIndices(std::vector<int>& indices) = 0;
  // The frame's item lists, without references.
  virtual void ItemLists(std::vector<CItems*>& lists) = 0;
  virtual CItems* FirstItems() = 0;
  virtual void RefreshItemInfo() = 0;
  // The browser shows the file in its preview; the viewer does nothing.
  virtual void SelectFile(const wchar_t* path) = 0;
  virtual void RefreshPrintItems() = 0;
  // The browser shows its preview pane when it is hidden.
  virtual void ShowPreviewPane() {}
};

// Ctrl+Z: the picture before the last edit comes back; the zoom is kept when
// its size equals the edited picture's.
void EditUndo(CEditingFrame& frame);
// Writes a modified picture over its file; a saved picture has no undo.
void FileSave(CEditingFrame& frame);
// Writes the picture (or only the frame on screen) to a file the user picks;
// a modified picture's edits go there and the frame shows its file again.
void FileSaveAs(CEditingFrame& frame);
// Opens the shown picture's file again and hides the bar.
void DiscardEdits(CEditingFrame& frame);
// Save-or-discard when the shown picture is modified, else nothing.
ConfirmLayout EditedLayout(CImageView& view);

// The save question's text ("ID_SAVEIMAGECONFIRMATION" filled with the file
// name) and the message box caption (the product name).
std::wstring SaveQuestionText(const wchar_t* path);
std::wstring MessageCaption();

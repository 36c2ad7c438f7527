// CFrameBase: what the application core uses of the program's two kinds of
// frame, the browser (CMainFrame) and the viewers (CImageFrame). Each is the
// main pane of a skinned top-level window (CSkinWnd). The core makes frames
// through the factory the program registers (SetFrameFactory), so it does
// not depend on the browser and viewer code above it.
//
// The operations a kind does not have do nothing in that kind.
#pragma once

#include <windows.h>

#include "ui/skin/skin_ctrl.h"

class CImage;
class CItems;
class CSkinWnd;

enum class FrameKind { kBrowser, kViewer };

class CFrameBase : public CSkinCtrl {
 public:
  // Makes the frame's window inside its skinned window (viewers).
  virtual bool CreateFrame(HWND parent, const RECT& rect, const wchar_t* name, DWORD style, DWORD exStyle, UINT id) {
    (void)parent, (void)rect, (void)name, (void)style, (void)exStyle, (void)id;
    return false;
  }
  // The browser navigates to a path.
  virtual void OpenPath(const wchar_t* path) { (void)path; }
  // The browser navigates again to the folder selected in its tree.
  virtual void ReloadSelectedFolder() {}
  // A viewer shows a file and lists its folder for next and previous.
  virtual void OpenFile(const wchar_t* path) { (void)path; }
  // A viewer takes a reference to the list and makes the index current.
  virtual void SetItemList(CItems* list, int index) { (void)list, (void)index; }
  // A viewer shows an image whose reference it takes over.
  virtual void ShowImage(CImage* image, int flags) { (void)image, (void)flags; }
  virtual void ShowCurrentItem(bool reload) { (void)reload; }
  // The frame's item list, without a reference; null when none.
  virtual CItems* GetFirstItems() { return nullptr; }
  virtual void SetFullScreen(bool on) { (void)on; }
  // A viewer repaints its image view at once (after a background change).
  virtual void RepaintImageView() {}
  // The browser's print list: drawing off and on around insertions, and one
  // file added at the end.
  virtual void SetPrintListRedraw(bool on) { (void)on; }
  virtual void InsertIntoPrintList(const wchar_t* path) { (void)path; }
  // The browser shows its print workspace.
  virtual bool IsPrintViewOpen() const { return false; }
  // The browser shows its search results: its tree selects their item.
  virtual void ShowSearchResults() {}
  // The browser starts the thumbnail makers of its two item views again
  // (each does nothing when its thumbnails are all made).
  virtual void RestartThumbnails() {}
  // Asked before the program quits: false while the frame must stay open
  // (a viewer whose save question is open).
  virtual bool CanQuit() { return true; }

  CSkinWnd* owner = nullptr;  // the skinned window hosting the frame; not owned
  bool busy = false;          // a modal dialog or a long command runs: not reused, not shown
  COLORREF backgroundColor = 0;
  int viewerOption = 0;
};

// Sets a frame's busy flag for the length of a scope (a modal dialog or a
// long command runs). The flag is a plain bool: a guard inside another
// clears it when the inner one ends.
class FrameBusyGuard {
 public:
  explicit FrameBusyGuard(CFrameBase& frame) : flag_(frame.busy) { flag_ = true; }
  ~FrameBusyGuard() { flag_ = false; }
  FrameBusyGuard(const FrameBusyGuard&) = delete;
  FrameBusyGuard& operator=(const FrameBusyGuard&) = delete;

 private:
  bool& flag_;
};

// Makes a new frame of a kind; the caller owns it until it is a pane.
using FrameFactory = CFrameBase* (*)(FrameKind kind);

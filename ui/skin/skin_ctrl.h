// CSkinCtrl: what every pane of a skinned window offers it (the browser and
// viewer frames, and the views and controls those frames host, so that a
// frame treats its children alike). Deleting a pane through this interface
// destroys the whole object.
#pragma once

#include <windows.h>

class CWideStringList;

class CSkinCtrl {
 public:
  virtual ~CSkinCtrl() = default;
  // Moves and sizes the pane's window (client coordinates of its parent).
  virtual void SetBounds(const RECT& rect) = 0;
  // The pane window's rectangle in screen coordinates.
  virtual void GetBounds(RECT* rect) = 0;
  // With true, gives the keyboard focus to the pane or the child it prefers.
  virtual void Focus(bool set) = 0;
  // The window's menu is about to open: a frame refills its popups.
  virtual void FillMenus() = 0;
  // Creates the pane's window as a child of the skinned window; false when
  // the pane is created some other way.
  virtual bool CreateInSkinWindow(HWND skinWindow) = 0;
  // The top-level menu of owner-drawn items whose item data is their
  // menu-text key; 0 when the pane has no menu.
  virtual HMENU CreateMenuBar() = 0;
  // Never called; every pane leaves it empty.
  virtual void ReservedHook(WPARAM, LPARAM, void*) = 0;
  // Appends the localised top-level menu titles in menu order, "&" prefixes
  // included; false when the pane has no menu bar.
  virtual bool GetMenuTitles(CWideStringList* titles) = 0;
  // Takes the skin colours and the given background colour and repaints.
  virtual bool ApplySkinColors(COLORREF background) = 0;
  // Re-reads the localised texts after a language change and repaints.
  virtual void ReloadTexts() = 0;
  virtual HWND GetHwnd() = 0;
  // The pane's message map; true when it handled the message.
  virtual bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                    DWORD mapId) = 0;
};

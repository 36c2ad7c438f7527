// CPlainFrame: a plain frame pane, for frames that only paint (the
// application core's frame tests make their browser and viewer frames from
// it). It is a child window of its skinned window that fills itself with the pane colour, paints what the kind
// draws (Paint), has a File menu whose Close asks the frame's window to close
// (CanClose may refuse, as a viewer with an open save question will), and
// tells the skinned window nothing else.
#pragma once

#include <windows.h>

#include <string>

#include "app/core/frame_base.h"

class CPlainFrame : public CFrameBase {
 public:
  ~CPlainFrame() override;

  void SetBounds(const RECT& rect) override;
  void GetBounds(RECT* rect) override;
  void Focus(bool set) override;
  void FillMenus() override {}
  bool CreateInSkinWindow(HWND skinWindow) override;
  HMENU CreateMenuBar() override;
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList* titles) override;
  bool ApplySkinColors(COLORREF background) override;
  void ReloadTexts() override;
  HWND GetHwnd() override { return window_; }
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;
  bool CreateFrame(HWND parent, const RECT& rect, const wchar_t* name, DWORD style, DWORD exStyle, UINT id) override;

  // A close request reaches the frame (the caption's close button, File >
  // Close); true lets the window close.
  virtual bool CanClose() { return true; }

  static constexpr UINT kCmdClose = 0xE106;  // File > Close

 protected:
  // Paints the client area (already filled with the pane colour).
  virtual void Paint(HDC dc, const RECT& client) = 0;
  void Repaint();
  COLORREF TextColor() const;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCloseRequest();

  HWND window_ = nullptr;
};

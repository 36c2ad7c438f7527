// Stand-in for the player view: the hidden window's player object, the
// media-format table and nothing more, until the player is built. The
// player's own code replaces this folder.
#pragma once

#include <windows.h>

// The hidden window's player view. It only makes its invisible child window
// (control identifier 130) so that the hidden window has the child it will
// have; it plays nothing yet.
class CVideoView {
 public:
  CVideoView() = default;
  ~CVideoView();
  CVideoView(const CVideoView&) = delete;
  CVideoView& operator=(const CVideoView&) = delete;

  HWND Create(HWND parent, DWORD style, UINT id);
  HWND GetHwnd() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
};

// The media-format table of the application object. Empty until the player
// has its formats.
class CMediaFormats {
 public:
  void Refill(bool) {}
};

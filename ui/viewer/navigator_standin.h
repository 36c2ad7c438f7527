// Stand-in for the viewer's floating navigator: a hidden child window of the
// navigator's id ("Netvigator", 10013) that the viewer creates, places and
// shows or hides as the navigator, drawing nothing, until the navigator
// itself replaces it.
#pragma once

#include <windows.h>

class CImage;

class CNavigatorStandIn {
 public:
  CNavigatorStandIn() = default;
  ~CNavigatorStandIn();
  CNavigatorStandIn(const CNavigatorStandIn&) = delete;
  CNavigatorStandIn& operator=(const CNavigatorStandIn&) = delete;

  HWND Create(HWND parent, const RECT& rect, UINT id);
  HWND GetHwnd() const { return m_hWnd; }
  // The navigator's picture: one reference held.
  void SetImage(CImage* image);
  void ReleaseImage();
  bool IsVisible() const { return m_hWnd && IsWindowVisible(m_hWnd); }
  void Hide();

 private:
  HWND m_hWnd = nullptr;
  CImage* m_image = nullptr;
};

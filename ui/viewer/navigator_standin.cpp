/*
 * Keeps a hidden STATIC child window and one picture reference, released through theApp on
 * replacement or destruction.
 */
#include "ui/viewer/navigator_standin.h"

#include "app/application.h"

CNavigatorStandIn::~CNavigatorStandIn() {
  ReleaseImage();
  // Destroying the parent destroys this child too, leaving a stale handle.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

HWND CNavigatorStandIn::Create(HWND parent, const RECT& rect, UINT id) {
  m_hWnd = CreateWindowExW(0, L"STATIC", L"Netvigator", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect.left,
                           rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                           reinterpret_cast<HMENU>(UINT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
  return m_hWnd;
}

// Adds no reference: the caller's passes to this object; null just empties it.
void CNavigatorStandIn::SetImage(CImage* image) {
  ReleaseImage();
  m_image = image;
}

void CNavigatorStandIn::ReleaseImage() {
  if (m_image) theApp.ReleaseImage(m_image);
  m_image = nullptr;
}

void CNavigatorStandIn::Hide() {
  if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
}

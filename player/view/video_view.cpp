/*
 * Wraps one plain STATIC child window; the destructor checks IsWindow because destroying the
 * parent already destroys the child.
 */
#include "player/view/video_view.h"

CVideoView::~CVideoView() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

HWND CVideoView::Create(HWND parent, DWORD style, UINT id) {
  m_hWnd = CreateWindowExW(0, L"STATIC", L"", style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  return m_hWnd;
}

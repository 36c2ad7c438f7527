// CNetvigatorCtrl: the small floating window inside the viewer that shows
// the whole picture as a thumbnail with a red frame around the part the image
// view shows. Dragging inside the thumbnail scrolls the view (through the
// owner's callback), dragging elsewhere moves the navigator inside its parent
// (above the toolbar strip), and its close button hides it and switches the
// setting "ViewerShowNetvigator" off.
//
// Geometry: the content area is the client area below the close button,
// less 5 pixels on each side; the thumbnail is centred in it; s, the scale
// of the thumbnail, is its width over the picture's natural width.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_ctrl.h"

class CImage;

class CNetvigatorCtrl : public CSkinCtrl, public WTL::CMessageFilter {
 public:
  CNetvigatorCtrl() = default;
  ~CNetvigatorCtrl() override;
  CNetvigatorCtrl(const CNetvigatorCtrl&) = delete;
  CNetvigatorCtrl& operator=(const CNetvigatorCtrl&) = delete;

  // A child window of `parent`, hidden ("Netvigator", the id given).
  HWND Create(HWND parent, const RECT& rect, UINT id);

  // CSkinCtrl.
  void SetBounds(const RECT& rect) override;
  void GetBounds(RECT* rect) override;
  void Focus(bool set) override;
  void FillMenus() override {}
  bool CreateInSkinWindow(HWND) override { return false; }
  HMENU CreateMenuBar() override { return nullptr; }
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList*) override { return false; }
  bool ApplySkinColors(COLORREF background) override;
  void ReloadTexts() override;
  HWND GetHwnd() override { return m_hWnd; }
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;
  // CMessageFilter: the close button's hover and press.
  BOOL PreTranslateMessage(MSG* msg) override;

  // The thumbnail of a picture (its cached thumbnail unless the picture
  // holds edits of its own); the picture keeps its references.
  void SetImage(CImage* image);
  void ClearImage();
  bool HasImage() const { return thumbnail != nullptr; }
  void SetView(double zoom, int scrollX, int scrollY, int visibleWidth, int visibleHeight);
  void UpdateViewRect();
  void GetImageRect(RECT* rect) const;
  void GetContentRect(RECT* rect) const;
  bool IsVisible() const { return m_hWnd && IsWindowVisible(m_hWnd); }
  void Hide() {
    if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
  }
  // A drag step centred on a point of the client area: the view's new
  // scroll position into targetX and targetY, then the callback.
  void OnDragTo(int x, int y);

  HWND m_hWnd = nullptr;
  RECT client{};
  CImage* thumbnail = nullptr;  // one reference
  double zoom = 1.0;
  int visibleWidth = 0, visibleHeight = 0;
  int scrollX = 0, scrollY = 0;
  RECT viewRect{};
  int targetX = 0, targetY = 0;
  void* callbackData = nullptr;
  void (*callback)(void* data) = nullptr;
  CSkinButton closeButton;
  // Height of the owner's toolbar strip: a moved navigator stays above it.
  int stripHeight = 0;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCreate();
  void OnSize(int width, int height);
  void OnPaint();
  void DoPaint(HDC dc);
  void OnLButtonDown(POINT point);
  void DragThumbnail();
  void DragWindow(POINT pressed);
  double Scale() const;

  HRGN region = nullptr;
};

/*
 * Keeps an address edit along the top of a window and a content window in the space below it, and
 * paints whatever they leave uncovered in the skin's address bar colour. The header's SetEdit and
 * SetContent just store handles, so UpdateLayout has to follow them; ShowEdit and WM_SIZE run it
 * themselves. The icon belongs to this class, which destroys it on replacement and with the
 * window.
 */
#include "ui/browser/items_pane_standin.h"

#include "app/application.h"

namespace {
// The address bar's height: the edit's font plus a frame.
int EditHeight(HWND edit) {
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0));
  HDC dc = ::GetDC(edit);
  // WM_GETFONT answers null for a control that uses the system font, which a fresh DC already has
  // selected.
  HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(dc, &metrics);
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(edit, dc);
  return int(metrics.tmHeight) + 8;
}
}  // namespace

void CItemsPaneStandIn::SetIcon(HICON icon) {
  if (icon_ && icon_ != icon) ::DestroyIcon(icon_);
  icon_ = icon;
}

void CItemsPaneStandIn::ShowEdit(bool show) {
  showEdit_ = show;
  if (edit_) ::ShowWindow(edit_, show ? SW_SHOW : SW_HIDE);
  UpdateLayout();
}

void CItemsPaneStandIn::UpdateLayout() {
  if (!m_hWnd) return;
  RECT client;
  GetClientRect(&client);
  int top = 0;
  if (edit_ && showEdit_) {
    int height = EditHeight(edit_);
    ::SetWindowPos(edit_, nullptr, 2, 2, client.right - 4, height - 4, SWP_NOZORDER | SWP_NOACTIVATE);
    top = height;
  }
  if (content_) {
    ::SetWindowPos(content_, nullptr, 0, top, client.right, client.bottom - top > 0 ? client.bottom - top : 0,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

LRESULT CItemsPaneStandIn::OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&) {
  RECT client;
  GetClientRect(&client);
  HBRUSH brush = ::CreateSolidBrush(theApp.GetSkin().records.values.addressBarBk);
  ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
  ::DeleteObject(brush);
  return 1;
}

LRESULT CItemsPaneStandIn::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetIcon(nullptr);
  // Unhandled, so that the default processing of WM_DESTROY still runs.
  handled = FALSE;
  return 0;
}

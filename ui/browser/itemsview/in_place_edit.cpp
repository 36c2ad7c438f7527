/*
 * Lays a subclassed EDIT control over a label and turns Enter, Escape and focus loss into one
 * question to the parent window. Create ties the object to the window through a property and
 * installs Proc, which passes what it does not consume to the saved procedure. EndEdit sends
 * WM_USER and the answer decides whether editing goes on; the parent may destroy the window inside
 * that call, so the code after it checks the handle again. WM_NCDESTROY undoes the subclassing.
 */
#include "ui/browser/itemsview/in_place_edit.h"

#include <algorithm>
#include <string>

namespace {
constexpr wchar_t kObjectProp[] = L"QmInPlaceEdit";
// The standard edit commands, routed to the control's own messages.
constexpr UINT kEditCommands[][2] = {
    {0xE120 /* ID_EDIT_CLEAR */, WM_CLEAR}, {0xE122 /* ID_EDIT_COPY */, WM_COPY},
    {0xE123 /* ID_EDIT_CUT */, WM_CUT},     {0xE125 /* ID_EDIT_PASTE */, WM_PASTE},
    {0xE12B /* ID_EDIT_UNDO */, EM_UNDO},
};
}  // namespace

CInPlaceEdit::~CInPlaceEdit() { Destroy(); }

bool CInPlaceEdit::Create(HWND parent, DWORD style, UINT id) {
  m_hWnd = CreateWindowExW(0, L"EDIT", L"", style, 0, 0, 0, 0, parent, reinterpret_cast<HMENU>(UINT_PTR(id)),
                           GetModuleHandleW(nullptr), nullptr);
  if (!m_hWnd) return false;
  // The property has to be there before Proc is installed, because Proc finds the object and the
  // saved procedure through it.
  SetPropW(m_hWnd, kObjectProp, this);
  m_superProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
  editing = true;
  modified = false;
  endOnFocusLoss = true;
  return true;
}

void CInPlaceEdit::Destroy() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

void CInPlaceEdit::FitToText() {
  if (!m_hWnd) return;
  int length = GetWindowTextLengthW(m_hWnd);
  std::wstring text(size_t(length) + 1, L'\0');
  GetWindowTextW(m_hWnd, text.data(), length + 1);
  text.resize(size_t(length));
  HDC dc = GetDC(m_hWnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
  RECT r = textRect;
  if (form == 1) {
    RECT calc = {0, 0, limitRect.right - limitRect.left - 8, 0};
    DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &calc, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    // Rounds up to whole lines: with lineHeight 16 a text 33 high gives (33 + 15) / 16 = 3 lines,
    // so the editor is 3 * 16 + 4 = 52 high. The inner max prevents a division by zero.
    int lines = std::max(1, int((calc.bottom - calc.top + lineHeight - 1) / std::max(1, lineHeight)));
    r.left = limitRect.left;
    r.right = limitRect.right;
    r.bottom = r.top + lines * lineHeight + 4;
  } else {
    RECT calc = {0, 0, 0, 0};
    DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    // A text 50 wide starting at 10 ends at 76, unless the farther of the two right edges is
    // nearer than that.
    r.right = std::min(LONG(r.left + (calc.right - calc.left) + 16), std::max(limitRect.right, textRect.right));
    r.bottom = r.top + lineHeight + 4;
  }
  SelectObject(dc, old);
  ReleaseDC(m_hWnd, dc);
  SetWindowPos(m_hWnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void CInPlaceEdit::EndEdit(bool confirmed) {
  bool changed = modified;
  modified = false;
  // The parent may move the focus or destroy the editor while it handles the message; without
  // this, WM_KILLFOCUS would call EndEdit a second time.
  endOnFocusLoss = false;
  // Kept locally because WM_NCDESTROY sets m_hWnd to null. The object itself must outlive the
  // call, as its fields are written afterwards.
  HWND window = m_hWnd;
  LRESULT kept = SendMessageW(GetParent(window), WM_USER, reinterpret_cast<WPARAM>(window), confirmed && changed ? 1 : 0);
  endOnFocusLoss = true;
  // A refused text leaves the editor open for another try.
  if (!kept || !IsWindow(window)) editing = false;
}

LRESULT CALLBACK CInPlaceEdit::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* edit = static_cast<CInPlaceEdit*>(GetPropW(window, kObjectProp));
  if (!edit) return DefWindowProcW(window, message, wParam, lParam);
  WNDPROC super = edit->m_superProc;
  switch (message) {
    case WM_KILLFOCUS:
      if (edit->endOnFocusLoss && edit->editing) edit->EndEdit(true);
      break;
    case WM_KEYDOWN:
      // Enter and Escape end the edit; every key, these two included, then
      // counts as a change.
      if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
        edit->EndEdit(wParam == VK_RETURN);
        edit->modified = true;
        // A window destroyed by the parent must not be handed to the old procedure.
        if (!IsWindow(window)) return 0;
      }
      edit->modified = true;
      break;
    case WM_CHAR:
      if (wParam == 10) return 0;  // Ctrl+Enter
      // Both keys were dealt with on WM_KEYDOWN, so their characters are kept from the control.
      if (wParam == VK_RETURN || wParam == VK_ESCAPE) return 0;
      edit->modified = true;
      break;
    case WM_COMMAND:
      for (const auto& command : kEditCommands) {
        if (LOWORD(wParam) == command[0]) return CallWindowProcW(super, window, command[1], 0, 0);
      }
      break;
    case WM_DESTROY:
      edit->editing = false;
      break;
    case WM_NCDESTROY:
      RemovePropW(window, kObjectProp);
      // The old procedure is put back and still gets this last message, so that the control can
      // free its own data.
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
      if (edit->m_hWnd == window) edit->m_hWnd = nullptr;
      return CallWindowProcW(super, window, message, wParam, lParam);
    default:
      break;
  }
  return CallWindowProcW(super, window, message, wParam, lParam);
}

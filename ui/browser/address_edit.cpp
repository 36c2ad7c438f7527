/*
 * Handles the address bar's special keys before the skinned edit sees them. ProcessWindowMessage
 * either consumes a message by returning TRUE or lets it fall through to CSkinEdit, so Enter,
 * Escape and Down are reported and still reach the base class. Ctrl+Backspace is worked out on a
 * plain string by DeleteWordBeforeCaret, and OnCtrlBackspace puts the result back into the
 * control.
 */
#include "ui/browser/address_edit.h"

bool DeleteWordBeforeCaret(const std::wstring& text, int caret, std::wstring* result, int* newCaret) {
  if (caret <= 1 || caret > int(text.size())) return false;
  auto isLetter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
  int start = 0;
  // The scan starts at caret - 2 because the character at caret - 1 goes in any case. For "C:\abc"
  // with the caret at 6 it passes b and a, stops at the backslash at index 2 and sets start to 3,
  // leaving "C:\".
  for (int k = caret - 2; k >= 0; k--) {
    if (!isLetter(text[size_t(k)])) {
      start = k > 0 ? k + 1 : 0;
      break;
    }
  }
  *result = text.substr(0, size_t(start)) + text.substr(size_t(caret));
  *newCaret = start;
  return true;
}

void CAddressEdit::NotifyOwner(int code) {
  if (!owner) return;
  NMHDR header = {};
  header.hwndFrom = nullptr;
  header.idFrom = UINT_PTR(::GetDlgCtrlID(m_hWnd));
  header.code = UINT(code);
  ::SendMessageW(owner, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

bool CAddressEdit::OnCtrlBackspace() {
  DWORD start = 0, end = 0;
  ::SendMessageW(m_hWnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  // With a selection the key is left to the base class.
  if (start != end || int(start) == -1 || start <= 1) return false;
  wchar_t buffer[260] = {};
  ::GetWindowTextW(m_hWnd, buffer, 260);
  std::wstring text;
  int caret = 0;
  if (!DeleteWordBeforeCaret(buffer, int(start), &text, &caret)) return false;
  ::SetWindowTextW(m_hWnd, text.c_str());
  ::SendMessageW(m_hWnd, EM_SETSEL, WPARAM(caret), LPARAM(caret));
  ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
  return true;
}

BOOL CAddressEdit::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID) {
  if (dwMsgMapID == 0) {
    switch (uMsg) {
      case WM_CHAR:
        // This character follows the key press even when WM_KEYDOWN was consumed, so it is
        // swallowed here to keep it out of the text.
        if (wParam == 127) {  // typed by Ctrl+Backspace
          lResult = 0;
          return TRUE;
        }
        if (wParam == VK_RETURN) NotifyOwner(100);
        if (wParam == VK_ESCAPE) NotifyOwner(101);
        break;
      case WM_MOUSEWHEEL:
        lResult = 0;
        return TRUE;
      case WM_KEYDOWN:
        if (wParam == VK_BACK && (::GetKeyState(VK_CONTROL) & 0x8000) && OnCtrlBackspace()) {
          lResult = 0;
          return TRUE;
        }
        if (wParam == VK_DOWN) {
          ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, kAddressHistoryCommand, 0);
        }
        break;
      case WM_SETFOCUS:
        // The default handling runs first, and the owner is told by a posted message, so it reacts
        // after the focus change has been dealt with.
        lResult = DefWindowProc(uMsg, wParam, lParam);
        if (owner) ::PostMessageW(owner, WM_ADDRESSFOCUSED, 0, 0);
        return TRUE;
      default:
        break;
    }
  }
  return CSkinEdit::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

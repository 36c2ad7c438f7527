// CAddressEdit: the browser's address bar, a single-line skinned edit that
// shows the path of the shown location and lets the user type one. It only
// adds keyboard behaviour to the skinned edit: Enter and Escape are told to
// its owner as WM_NOTIFY codes 100 and 101 (hwndFrom null, idFrom its id),
// Ctrl+Backspace removes the word before the caret, the Down arrow asks the
// parent for the history list (WM_COMMAND 256), the mouse wheel does nothing,
// and getting the focus posts WM_USER + 104 to the owner so that it selects
// the whole text. Without an owner the control sends nothing.
#pragma once

#include <windows.h>

#include <string>

#include "ui/skin/edit_controls.h"

constexpr UINT WM_ADDRESSFOCUSED = WM_USER + 104;
constexpr UINT kAddressHistoryCommand = 256;

// Ctrl+Backspace on `text` with the caret at `caret` (no selection): the new
// text and the new caret, or false when nothing happens (caret at 0 or 1).
// The removal goes back over the letters A-Z and a-z before the caret (the
// character just before it always goes) and stops after a non-letter, which
// stays, unless that non-letter is the first character.
bool DeleteWordBeforeCaret(const std::wstring& text, int caret, std::wstring* result, int* newCaret);

class CAddressEdit : public CSkinEdit {
 public:
  HWND owner = nullptr;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 private:
  void NotifyOwner(int code);
  bool OnCtrlBackspace();
};

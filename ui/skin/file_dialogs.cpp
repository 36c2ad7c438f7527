#include "ui/skin/file_dialogs.h"

#include <commctrl.h>

#include <cwchar>

std::wstring ExtensionOfFilterPattern(const wchar_t* pattern) {
  if (!pattern || !pattern[0] || !pattern[1]) return L"";
  std::wstring extension(pattern + 1);
  extension = extension.substr(0, extension.find(L';'));
  // "*.*" or "*" would turn the typed name into a pattern: no extension then.
  if (extension.size() < 2 || extension[0] != L'.' || extension.find_first_of(L"*?") != std::wstring::npos) return L"";
  return extension;
}

const wchar_t* FilterPatternAt(const wchar_t* filters, DWORD index) {
  if (!filters || index == 0) return nullptr;
  const wchar_t* p = filters;
  for (DWORD pair = 1; *p; pair++) {
    const wchar_t* pattern = p + wcslen(p) + 1;  // the pattern half of the pair
    if (!*pattern) return nullptr;
    if (pair == index) return pattern;
    p = pattern + wcslen(pattern) + 1;
  }
  return nullptr;
}

std::wstring ReplaceExtension(const std::wstring& name, const std::wstring& extension) {
  size_t part = name.find_last_of(L"\\/");
  size_t dot = name.find_last_of(L'.');
  std::wstring base = dot != std::wstring::npos && (part == std::wstring::npos || dot > part) ? name.substr(0, dot) : name;
  return base + extension;
}

void CFileSaveAsDialog::UpdateFileExtension(LPOFNOTIFYW notification) {
  HWND dialog = GetFileDialogWindow();
  wchar_t spec[MAX_PATH] = {};
  if (::SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, LPARAM(spec)) <= 0 || !spec[0]) return;
  const OPENFILENAMEW* ofn = notification && notification->lpOFN ? notification->lpOFN : &m_ofn;
  std::wstring extension = ExtensionOfFilterPattern(FilterPatternAt(ofn->lpstrFilter, ofn->nFilterIndex));
  if (extension.empty()) return;
  std::wstring name = ReplaceExtension(spec, extension);
  // Dialogs whose name box is the combo box form (Wine's among them) have no
  // edit 1152 and do not map it to the combo box: write to the one there is.
  int box = ::GetDlgItem(dialog, kFileNameBox) ? kFileNameBox : kFileNameCombo;
  ::SendMessageW(dialog, CDM_SETCONTROLTEXT, WPARAM(box), LPARAM(name.c_str()));
}

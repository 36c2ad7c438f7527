/*
 * Registers fonts from memory blocks and converts text between character sets. Install tries a
 * private font file first and a memory font second, and the one that works is recorded in m_files
 * or m_fonts. RemoveAllFonts walks those lists to undo the registrations. The system entry points
 * are resolved once in the constructor, and a null pointer makes the step that needs it fail or be
 * skipped.
 */
#include "font_installer.h"

#include "storage/ndb_file.h"

CFontInstaller::CFontInstaller() {
  // Looked up by name so a system without one path still has the other.
  if (HMODULE gdi = GetModuleHandleW(L"gdi32.dll")) {
    m_pAddFontMemResourceEx =
        reinterpret_cast<decltype(m_pAddFontMemResourceEx)>(GetProcAddress(gdi, "AddFontMemResourceEx"));
    m_pRemoveFontMemResourceEx =
        reinterpret_cast<decltype(m_pRemoveFontMemResourceEx)>(GetProcAddress(gdi, "RemoveFontMemResourceEx"));
    m_pAddFontResourceEx = reinterpret_cast<decltype(m_pAddFontResourceEx)>(GetProcAddress(gdi, "AddFontResourceExW"));
    m_pRemoveFontResourceEx =
        reinterpret_cast<decltype(m_pRemoveFontResourceEx)>(GetProcAddress(gdi, "RemoveFontResourceExW"));
  }
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
    m_pMoveFileEx = reinterpret_cast<decltype(m_pMoveFileEx)>(GetProcAddress(kernel, "MoveFileExW"));
}

CFontInstaller::~CFontInstaller() { RemoveAllFonts(); }

bool CFontInstaller::Install(const BYTE* data, UINT length) {
  return AddFontFromTempFile(data, length) || AddFontFromMemory(data, length);
}

bool CFontInstaller::AddFontFromTempFile(const BYTE* data, UINT length) {
  if (!m_pAddFontResourceEx || !data || length == 0) return false;
  wchar_t folder[MAX_PATH + 1] = {}, file[MAX_PATH + 1] = {};
  // With a unique number of 0, GetTempFileNameW creates the file itself, so a failure after this
  // point has to delete it.
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"g_font", 0, file)) return false;
  bool written = false;
  {
    nDB::File f;
    if (f.Open(file, 0x12)) {  // write only, open or create
      written = f.Write(data, length) == int32_t(length);
      f.Close();
    }
  }
  if (written && m_pAddFontResourceEx(file, FR_PRIVATE, nullptr) > 0) {
    m_files.push_back(file);
    return true;
  }
  DeleteFileW(file);
  return false;
}

bool CFontInstaller::AddFontFromMemory(const BYTE* data, UINT length) {
  if (!m_pAddFontMemResourceEx || !data || length == 0) return false;
  DWORD fonts = 0;
  HANDLE font = m_pAddFontMemResourceEx(const_cast<BYTE*>(data), length, nullptr, &fonts);
  if (font && fonts) {
    m_fonts.push_back(font);
    return true;
  }
  if (font && m_pRemoveFontMemResourceEx) m_pRemoveFontMemResourceEx(font);
  return false;
}

void CFontInstaller::RemoveAllFonts() {
  if (m_pRemoveFontMemResourceEx) {
    for (HANDLE font : m_fonts) m_pRemoveFontMemResourceEx(font);
    m_fonts.clear();
  }
  if (m_pRemoveFontResourceEx) {
    for (const std::wstring& file : m_files) {
      // The flags must match those of the add call, and the font goes first because a file still
      // in use may refuse deletion.
      m_pRemoveFontResourceEx(file.c_str(), FR_PRIVATE, nullptr);
      if (!DeleteFileW(file.c_str()) && m_pMoveFileEx)
        m_pMoveFileEx(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    m_files.clear();
  }
}

UINT CharsetToCodePage(UINT charset) {
  if (charset == CP_UTF8 || charset == CP_UTF7) return charset;
  CHARSETINFO info = {};
  // TCI_SRCCHARSET expects the charset value itself in the pointer argument, not an address. The 0
  // returned on failure equals CP_ACP, so the conversion calls then use the system ANSI code page.
  if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(UINT_PTR(charset)), &info, TCI_SRCCHARSET)) return 0;
  return info.ciACP;
}

std::string ConvertCharset(const std::string& text, UINT fromCharset, UINT toCharset) {
  size_t n = text.size();
  // The upper limit keeps int(6 * n) from overflowing.
  if (n == 0 || n > INT_MAX / 6 - 1) return std::string();
  std::wstring wide(n + 1, L'\0');
  std::string narrow(6 * n + 1, '\0');
  int chars = MultiByteToWideChar(CharsetToCodePage(fromCharset), 0, text.data(), int(n), wide.data(), int(n));
  WideCharToMultiByte(CharsetToCodePage(toCharset), 0, wide.data(), chars, narrow.data(), int(6 * n), nullptr,
                      nullptr);
  // narrow starts zero-filled, so reading it as a C string drops the unused tail. If the first
  // conversion fails, chars is 0 and the result is empty.
  return std::string(narrow.c_str());
}

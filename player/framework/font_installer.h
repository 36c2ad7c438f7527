// CFontInstaller: fonts carried by a media file, made available to this
// process only while the file is open. A font goes in as a private font
// from a temporary file ("g_font" prefix) when the system can, else as a
// memory font; RemoveAllFonts (and the destructor) takes them all away and
// deletes the temporary files.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "atl/atl.h"

class CFontInstaller {
 public:
  CFontInstaller();
  virtual ~CFontInstaller();
  CFontInstaller(const CFontInstaller&) = delete;
  CFontInstaller& operator=(const CFontInstaller&) = delete;

  bool Install(const BYTE* data, UINT length);
  bool Install(const CAtlArray<BYTE>& data) { return Install(data.GetData(), UINT(data.GetCount())); }
  void RemoveAllFonts();

  bool AddFontFromTempFile(const BYTE* data, UINT length);
  bool AddFontFromMemory(const BYTE* data, UINT length);

  size_t MemoryFontCount() const { return m_fonts.size(); }
  const std::vector<std::wstring>& FontFiles() const { return m_files; }

 private:
  HANDLE(WINAPI* m_pAddFontMemResourceEx)(PVOID, DWORD, PVOID, DWORD*) = nullptr;
  BOOL(WINAPI* m_pRemoveFontMemResourceEx)(HANDLE) = nullptr;
  int(WINAPI* m_pAddFontResourceEx)(LPCWSTR, DWORD, PVOID) = nullptr;
  BOOL(WINAPI* m_pRemoveFontResourceEx)(LPCWSTR, DWORD, PVOID) = nullptr;
  BOOL(WINAPI* m_pMoveFileEx)(LPCWSTR, LPCWSTR, DWORD) = nullptr;

  std::vector<HANDLE> m_fonts;        // memory fonts added
  std::vector<std::wstring> m_files;  // temporary files added as fonts
};

// The ANSI code page of a character set; 65001 and 65000 pass through.
UINT CharsetToCodePage(UINT charset);
std::string ConvertCharset(const std::string& text, UINT fromCharset, UINT toCharset);

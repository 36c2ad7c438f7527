// Decoding and installing the fonts of an SSA/ASS fonts section.
#include "embedded_fonts.h"

#include <atomic>

#include "dynload/run_time_functions.h"
#include "text_file.h"
#include "text_helpers.h"

namespace {

// Turns the text of a fonts section into font files and makes them usable through GDI.
// LoadEmbeddedFonts gathers the lines of one font, DecodeEmbeddedFont turns them into bytes, and
// Install tries memory first and a temporary file second. Installed fonts are kept in two lists,
// handles and paths, because RemoveAll undoes each route differently. This flag is shared by all
// CEmbeddedFonts objects, hence atomic.
std::atomic<bool> memoryInstallAllowed{true};

// GDI32.DLL's fonts that only this process sees, from memory, looked up at
// run time as older systems lack them.
using AddFontMemResourceExFn = HANDLE(WINAPI*)(void*, DWORD, void*, DWORD*);
using RemoveFontMemResourceExFn = BOOL(WINAPI*)(HANDLE);
struct GdiMemoryFonts {
  // Must stay the first member: members are initialised in declaration order, and both lookups
  // below use the library.
  qm::dynload::CLibrary library{L"GDI32.DLL"};
  AddFontMemResourceExFn add = library.Find<AddFontMemResourceExFn>("AddFontMemResourceEx");
  RemoveFontMemResourceExFn remove = library.Find<RemoveFontMemResourceExFn>("RemoveFontMemResourceEx");
};

// A new, uniquely named file in the temporary folder; empty on failure.
std::wstring UniqueTemporaryFile() {
  wchar_t folder[MAX_PATH + 1], path[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH, folder);
  if (n == 0 || n > MAX_PATH) return L"";
  // With 0 as the number Windows picks a free name and also creates the file, so a later failure
  // has to delete it.
  if (!GetTempFileNameW(folder, L"qmf", 0, path)) return L"";
  return path;
}

}  // namespace

void CEmbeddedFonts::AllowMemoryInstall(bool allow) {
  memoryInstallAllowed = allow;
}

bool CEmbeddedFonts::Install(const std::vector<uint8_t>& font) {
  if (font.empty()) return false;
  if (memoryInstallAllowed) {
    GdiMemoryFonts gdi;
    if (gdi.add) {
      DWORD count = 0;
      HANDLE handle = gdi.add(const_cast<uint8_t*>(font.data()), DWORD(font.size()), nullptr, &count);
      if (handle) {
        memoryFonts_.push_back(handle);
        return true;
      }
    }
  }
  // The file route: a name of our own, visible to this process only.
  std::wstring path = UniqueTemporaryFile();
  if (path.empty()) return false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  DWORD written = 0;
  bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, font.data(), DWORD(font.size()), &written, nullptr) &&
            written == font.size();
  // The file was opened without sharing, so it has to be closed before GDI can open it.
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!ok || AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) == 0) {
    DeleteFileW(path.c_str());
    return false;
  }
  fileFonts_.push_back(path);
  return true;
}

void CEmbeddedFonts::RemoveAll() {
  if (!memoryFonts_.empty()) {
    GdiMemoryFonts gdi;
    for (HANDLE h : memoryFonts_) {
      if (gdi.remove) gdi.remove(h);
    }
    memoryFonts_.clear();
  }
  for (const std::wstring& path : fileFonts_) {
    // The flags must equal those of the add call, and the font goes before its file, which GDI may
    // still hold open.
    RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    DeleteFileW(path.c_str());
  }
  fileFonts_.clear();
}

bool DecodeEmbeddedFont(const std::wstring& encoded, std::vector<uint8_t>& font) {
  size_t n = encoded.size();
  font.clear();
  if (n == 0 || n % 4 == 1) return false;
  font.reserve(n / 4 * 3 + 2);
  auto value = [&](size_t i) { return uint8_t(uint8_t(encoded[i] & 0xFF) - 33); };
  size_t whole = n / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) {
    uint8_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
    // The 6-bit values 0x10, 0x21, 0x32, 0x03 give the bytes 0x42, 0x1C, 0x83. The casts and masks
    // drop bits above the sixth, so no character is rejected.
    font.push_back(uint8_t((a << 2) | ((b >> 4) & 0x03)));
    font.push_back(uint8_t((b << 4) | ((c >> 2) & 0x0F)));
    font.push_back(uint8_t((c << 6) | (d & 0x3F)));
  }
  size_t rest = n - whole;
  if (rest >= 2) {
    uint8_t a = value(whole), b = value(whole + 1);
    font.push_back(uint8_t((a << 2) | ((b >> 4) & 0x03)));
    if (rest == 3) {
      uint8_t c = value(whole + 2);
      font.push_back(uint8_t((b << 4) | ((c >> 2) & 0x0F)));
    }
  }
  return true;
}

bool InstallEmbeddedFont(const std::wstring& encoded, CEmbeddedFonts& fonts) {
  std::vector<uint8_t> font;
  if (!DecodeEmbeddedFont(encoded, font)) return false;
  fonts.Install(font);
  return true;
}

bool LoadEmbeddedFonts(CTextFile& file, CEmbeddedFonts& fonts) {
  std::wstring pending, line;
  while (file.ReadLine(line)) {
    subtitle_text::Trim(line);
    if (line.empty() || line[0] == L'[') break;
    if (line.compare(0, 9, L"fontname:") == 0) {
      // A font is complete only when the next "fontname:" line or the end of the section arrives,
      // hence the same call after the loop.
      if (!pending.empty()) InstallEmbeddedFont(pending, fonts);
      pending.clear();
      continue;
    }
    pending += line;
  }
  if (!pending.empty()) InstallEmbeddedFont(pending, fonts);
  return true;
}

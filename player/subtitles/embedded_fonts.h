// Fonts embedded in SSA/ASS scripts. A fonts section holds, per font, a
// "fontname: NAME" line and lines of encoded bytes: each character stands
// for 6 bits (its code minus 33); four characters give three bytes, a final
// pair one byte, a final triple two; a final single character is invalid.
//
// Fonts are installed for this process only, and only while the document
// that read them holds them: from memory (AddFontMemResourceEx), or when
// that is not possible from a uniquely named temporary file added with
// FR_PRIVATE. RemoveAll (and the destructor) takes every font out again and
// deletes the temporary files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CTextFile;

class CEmbeddedFonts {
 public:
  CEmbeddedFonts() = default;
  ~CEmbeddedFonts() { RemoveAll(); }
  CEmbeddedFonts(const CEmbeddedFonts&) = delete;
  CEmbeddedFonts& operator=(const CEmbeddedFonts&) = delete;

  // Installs a decoded font file; false when GDI accepts it neither way.
  bool Install(const std::vector<uint8_t>& font);
  void RemoveAll();
  size_t GetCount() const { return memoryFonts_.size() + fileFonts_.size(); }
  size_t GetTemporaryFileCount() const { return fileFonts_.size(); }

  // Tests turn the memory installation off to reach the file route.
  static void AllowMemoryInstall(bool allow);

 private:
  std::vector<HANDLE> memoryFonts_;
  std::vector<std::wstring> fileFonts_;
};

// Decodes one font's encoded text; false for an empty text or one whose
// length leaves a remainder of 1 when divided by 4.
bool DecodeEmbeddedFont(const std::wstring& encoded, std::vector<uint8_t>& font);
// Decodes and installs one font. False when the text is invalid.
bool InstallEmbeddedFont(const std::wstring& encoded, CEmbeddedFonts& fonts);
// Reads the rest of a fonts section (the reader has just read its
// "fontname:" line) and installs each font. The section ends at an empty
// line or a line beginning with "[", which is consumed, or at the end of
// the file. Always true.
bool LoadEmbeddedFonts(CTextFile& file, CEmbeddedFonts& fonts);

// The ISO9660 (ECMA-119) and Joliet settings of an image: the user's options,
// the name conversion of each interchange level, and the volume descriptor
// templates that IsoWriter completes.
//
// Names by level (files; folders take the base rule without extension):
//   Level1, Level3   8 + "." + 3      ";1" when enabled   8 folder levels
//   Level2           31 in all        ";1" when enabled   8 folder levels
//   Iso9660_1999     207 in all       never ";1"          255 folder levels
// A file identifier always holds the "." between name and extension: a file
// without an extension is written "NAME.;1" (ECMA-119 7.5.1); at Level2 such
// a name keeps 30 characters so that the "." fits the 31.
// Characters are d-characters (0-9, A-Z, "_"); every other character,
// including any "." kept as a character, becomes "_". One source character
// gives one name character, whatever the code page.
// Joliet names keep up to 64 (or 101) UCS-2 characters; * / : ; ? \ become "_".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// <windows.h> maps SetVolumeLabel to the system's SetVolumeLabelW; the
// settings here have a member of that name.
#undef SetVolumeLabel

namespace wlfilesystem {

enum InterchangeLevel { Level1 = 0, Level2 = 1, Level3 = 2, Iso9660_1999 = 3 };

// Largest file that fits one extent: 4 GiB less one sector.
constexpr uint64_t kMaxExtentBytes = 0xFFFFF800ull;
constexpr uint32_t kSectorSize = 2048;

// The text naming the writing application, 45 characters.
extern const char kApplicationId[];
extern const wchar_t kApplicationIdMixed[];

class Iso9660 {
 public:
  Iso9660();

  void SetInterchangeLevel(InterchangeLevel level) { level_ = level; }
  InterchangeLevel GetInterchangeLevel() const { return level_; }
  void SetIncludeVersionInfo(bool on) { includeVersion_ = on; }
  bool GetIncludeVersionInfo() const { return includeVersion_; }
  void SetRelaxMaxDirLevel(bool on) { relaxMaxDirLevel_ = on; }
  int GetMaxDirLevel() const { return relaxMaxDirLevel_ || level_ == Iso9660_1999 ? 255 : 8; }
  bool AllowsFragmentation() const { return level_ == Level3; }
  // Whether a file name gets ";1".
  bool AppendsVersion() const { return includeVersion_ && level_ != Iso9660_1999; }
  // Longest name (files: without ";1") of this level.
  size_t NameLimit(bool isFolder) const;

  void SetVolumeLabel(const std::wstring& label);
  void SetTextFields(const std::wstring& system, const std::wstring& volumeSet, const std::wstring& publisher,
                     const std::wstring& preparer);
  void SetFileFields(const std::wstring& copyright, const std::wstring& abstractFile,
                     const std::wstring& bibliographic);

  // The converted name (with ";1" where it applies) and its length.
  std::string MakeName(const std::wstring& name, bool isFolder) const;
  // A converted name as written: a file's gets "." when it has none and
  // ";1" where the version applies.
  std::string WithVersion(const std::string& bare, bool isFolder) const;
  size_t NameLength(const std::wstring& name, bool isFolder) const { return MakeName(name, isFolder).size(); }

  uint8_t* PrimaryDescriptor() { return primary_; }
  const uint8_t* Terminator() const { return terminator_; }

 private:
  InterchangeLevel level_ = Level1;
  bool includeVersion_ = true;
  bool relaxMaxDirLevel_ = false;
  uint8_t primary_[kSectorSize];
  uint8_t terminator_[kSectorSize];
};

class Joliet {
 public:
  Joliet();

  void SetIncludeVersionInfo(bool on) { includeVersion_ = on; }
  bool GetIncludeVersionInfo() const { return includeVersion_; }
  void SetLongNames(bool on) { maxLength_ = on ? 101 : 64; }
  size_t GetMaxLength() const { return maxLength_; }

  void SetVolumeLabel(const std::wstring& label);
  void SetTextFields(const std::wstring& system, const std::wstring& volumeSet, const std::wstring& publisher,
                     const std::wstring& preparer);
  void SetFileFields(const std::wstring& copyright, const std::wstring& abstractFile,
                     const std::wstring& bibliographic);

  // The converted name (with ";1" for a file when enabled), in characters.
  std::wstring MakeName(const std::wstring& name, bool isFolder) const;
  size_t NameLength(const std::wstring& name, bool isFolder) const { return MakeName(name, isFolder).size(); }

  uint8_t* SupplementaryDescriptor() { return supplementary_; }

 private:
  bool includeVersion_ = true;
  size_t maxLength_ = 64;
  uint8_t supplementary_[kSectorSize];
};

// Character sets of the descriptor fields and names.
char ToDCharacter(wchar_t c);
char ToACharacter(wchar_t c);
wchar_t ToJolietCharacter(wchar_t c);

}  // namespace wlfilesystem

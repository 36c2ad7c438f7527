/*
 * Prepares the ISO9660 and Joliet volume descriptors in memory and converts file names and texts
 * to what each file system accepts. Both constructors start from the same template and blank the
 * identifier fields; the setters then overwrite single fields and can be called again. Iso9660
 * writes one byte per character from a small character set, Joliet two bytes with the high byte
 * first. The two MakeName methods shorten a name first, then replace characters, and add the
 * version last.
 */
#include "image/iso9660.h"

#include <algorithm>
#include <cstring>

#include "image/long_names.h"

namespace wlfilesystem {

const char kApplicationId[] = "QUILLMARTEN_DISC_IMAGE_WRITER_VERSION_10_0_01";
const wchar_t kApplicationIdMixed[] = L"Quillmarten Disc Image Writer version 10.0.01";
// 46 is 45 characters plus the terminating NUL. The Iso9660 constructor copies exactly 45 bytes,
// so a changed text must keep this length or that copy must change too.
static_assert(sizeof(kApplicationId) == 46 && sizeof(kApplicationIdMixed) / sizeof(wchar_t) == 46);

namespace {

// Primary/supplementary descriptor field offsets and widths.
struct Field {
  // Both are in bytes, the offset counted from 0 at the start of the descriptor: the volume
  // identifier fills bytes 40 to 71.
  size_t offset, width;
};
constexpr Field kSystemId{8, 32}, kVolumeId{40, 32}, kVolumeSetId{190, 128}, kPublisherId{318, 128},
    kPreparerId{446, 128}, kApplicationField{574, 128}, kCopyrightId{702, 37}, kAbstractId{739, 37},
    kBibliographicId{776, 37};
constexpr Field kIdentifierFields[] = {kSystemId,         kVolumeId,     kVolumeSetId, kPublisherId, kPreparerId,
                                       kApplicationField, kCopyrightId, kAbstractId,  kBibliographicId};

// Stores the number twice, little-endian and then big-endian, as ISO9660 requires: 2048 becomes 00
// 08 08 00.
void PutBoth16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void FillDescriptorTemplate(uint8_t* d, uint8_t type) {
  // Whatever is not set below stays zero, including the identifier fields, which the constructors
  // must blank themselves.
  memset(d, 0, kSectorSize);
  d[0] = type;
  memcpy(d + 1, "CD001", 5);
  d[6] = 1;
  PutBoth16(d + 120, 1);     // volume set size
  PutBoth16(d + 124, 1);     // volume sequence number
  PutBoth16(d + 128, 2048);  // logical block size
  for (size_t off : {size_t(847), size_t(864)}) {
    memset(d + off, '0', 16);  // expiration and effective dates: none
    // The 17th byte of a date is a binary time zone offset, not a digit.
    d[off + 16] = 0;
  }
  // File structure version.
  d[881] = 1;
  memset(d + 883, 0x20, 512);
}

// Narrow fields: blank the whole field, then the converted text from its start.
void WriteNarrowField(uint8_t* d, Field f, size_t limit, const std::wstring& text, char (*map)(wchar_t)) {
  // Blanking first keeps the tail of a longer earlier text from showing behind a shorter new one.
  memset(d + f.offset, 0x20, f.width);
  size_t n = std::min({text.size(), limit, f.width});
  for (size_t i = 0; i < n; ++i) d[f.offset + i] = uint8_t(map(text[i]));
}

// UCS-2 fields: big-endian blanks over the whole width (an odd width keeps a
// final 0 byte), then the text with the Joliet substitution.
void BlankWideField(uint8_t* d, Field f) {
  memset(d + f.offset, 0, f.width);
  // A 37-byte field gets 18 blanks in bytes 0 to 35, and byte 36 stays 0.
  for (size_t i = 0; i + 1 < f.width; i += 2) d[f.offset + i + 1] = 0x20;
}

void WriteWideField(uint8_t* d, Field f, size_t limit, const std::wstring& text) {
  BlankWideField(d, f);
  // `limit` counts characters, while the width is in bytes, two for each character.
  size_t n = std::min({text.size(), limit, f.width / 2});
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = ToJolietCharacter(text[i]);
    d[f.offset + 2 * i] = uint8_t(c >> 8);
    d[f.offset + 2 * i + 1] = uint8_t(c);
  }
}

// A name split at its last "." into base and extension (no "." : all base).
struct SplitName {
  std::wstring base, extension;
  bool hasDot = false;
};

// Only the last "." separates: "archive.tar.gz" gives "archive.tar" and "gz". A name ending in "."
// has hasDot set with an empty extension, which differs from having no "." at all.
SplitName Split(const std::wstring& name) {
  SplitName s;
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) {
    s.base = name;
  } else {
    s.hasDot = true;
    s.base = name.substr(0, dot);
    s.extension = name.substr(dot + 1);
  }
  return s;
}

// Source text as code points: a surrogate pair is one character.
std::wstring CollapseSurrogates(const std::wstring& name) {
  std::wstring out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    wchar_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      out += L'?';  // one character that maps to "_"
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

char ToDCharacter(wchar_t c) {
  if (c >= L'a' && c <= L'z') return char(c - L'a' + 'A');
  if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_') return char(c);
  return '_';
}

// Lets blanks and punctuation such as "-" and "." through, but "#" and "$" become "_". Lower-case
// letters are raised by ToDCharacter.
char ToACharacter(wchar_t c) {
  if ((c >= 0x20 && c <= 0x22) || (c >= 0x25 && c <= 0x2F)) return char(c);
  return ToDCharacter(c);
}

wchar_t ToJolietCharacter(wchar_t c) {
  switch (c) {
    case L'*': case L'/': case L':': case L';': case L'?': case L'\\': return L'_';
    default: return c;
  }
}

// ---- Iso9660 ----

Iso9660::Iso9660() {
  FillDescriptorTemplate(primary_, 1);
  // The template leaves zeros here, but an unused identifier field has to hold blanks.
  for (Field f : kIdentifierFields) memset(primary_ + f.offset, 0x20, f.width);
  // Copied without the NUL, so the rest of the field keeps its blanks.
  memcpy(primary_ + kApplicationField.offset, kApplicationId, 45);
  memset(terminator_, 0, kSectorSize);
  // Type 255 marks the end of the volume descriptors.
  terminator_[0] = 255;
  memcpy(terminator_ + 1, "CD001", 5);
  terminator_[6] = 1;
}

// The limits leave out the ";1" suffix. 12 is eight characters, the "." and three more.
size_t Iso9660::NameLimit(bool isFolder) const {
  switch (level_) {
    case Level2: return 31;
    case Iso9660_1999: return 207;
    default: return isFolder ? 8 : 12;
  }
}

void Iso9660::SetVolumeLabel(const std::wstring& label) {
  // Labels are raised to upper case and blanks replaced: "My Disc" is stored as "MY_DISC".
  WriteNarrowField(primary_, kVolumeId, 32, label, ToDCharacter);
}

void Iso9660::SetTextFields(const std::wstring& system, const std::wstring& volumeSet, const std::wstring& publisher,
                            const std::wstring& preparer) {
  WriteNarrowField(primary_, kSystemId, 32, system, ToACharacter);
  WriteNarrowField(primary_, kVolumeSetId, 128, volumeSet, ToDCharacter);
  WriteNarrowField(primary_, kPublisherId, 128, publisher, ToACharacter);
  WriteNarrowField(primary_, kPreparerId, 128, preparer, ToACharacter);
}

void Iso9660::SetFileFields(const std::wstring& copyright, const std::wstring& abstractFile,
                            const std::wstring& bibliographic) {
  WriteNarrowField(primary_, kCopyrightId, 37, copyright, ToDCharacter);
  WriteNarrowField(primary_, kAbstractId, 37, abstractFile, ToDCharacter);
  WriteNarrowField(primary_, kBibliographicId, 37, bibliographic, ToDCharacter);
}

// At Level1 "holiday photos.jpeg" is cut to "holiday .jpe" and becomes "HOLIDAY_.JPE", before any
// version. The method sees one name at a time, so different sources can give the same result:
// "a-b.txt" and "a b.txt" both become "A_B.TXT".
std::string Iso9660::MakeName(const std::wstring& source, bool isFolder) const {
  std::wstring name = CollapseSurrogates(source);
  std::wstring cut;
  bool shortRule = level_ == Level1 || level_ == Level3;
  if (isFolder) {
    cut = name.substr(0, NameLimit(true));
  } else if (shortRule) {
    SplitName s = Split(name);
    // The base may itself end in a ".": "archive.tar.gz" is cut to "archive..gz". The search for
    // the last "." below then keeps only the second one, giving "ARCHIVE_.GZ".
    cut = s.hasDot ? s.base.substr(0, 8) + L"." + s.extension.substr(0, 3) : name.substr(0, 8);
  } else {
    // A name without extension gains a "." when written, which counts.
    bool gainsDot = !Split(name).hasDot && AppendsVersion();
    // At Level2 a long name without extension is cut to 30, so that the "." added by WithVersion
    // brings it to 31.
    cut = CutKeepingExtension(name, NameLimit(false) - (gainsDot ? 1 : 0));
  }
  // Every character becomes a d-character; only the separating "." stays.
  size_t separator = isFolder ? std::wstring::npos : cut.rfind(L'.');
  if (!isFolder && !Split(name).hasDot) separator = std::wstring::npos;
  std::string out;
  out.reserve(cut.size() + 2);
  for (size_t i = 0; i < cut.size(); ++i) out += i == separator ? '.' : ToDCharacter(cut[i]);
  return WithVersion(out, isFolder);
}

// A file name must contain a "." ahead of its version: "README" becomes "README.;1" and
// "README.TXT" becomes "README.TXT;1".
std::string Iso9660::WithVersion(const std::string& bare, bool isFolder) const {
  if (isFolder || !AppendsVersion()) return bare;
  return bare.find('.') == std::string::npos ? bare + ".;1" : bare + ";1";
}

// ---- Joliet ----

Joliet::Joliet() {
  FillDescriptorTemplate(supplementary_, 2);
  supplementary_[88] = 0x25;  // UCS-2 level 3
  supplementary_[89] = 0x2F;
  supplementary_[90] = 0x45;
  // None of the identifier fields overlaps bytes 88 to 90, so the escape sequence survives the
  // blanking.
  for (Field f : kIdentifierFields) BlankWideField(supplementary_, f);
  WriteWideField(supplementary_, kApplicationField, 64, kApplicationIdMixed);
}

// The field has the same 32 bytes as in the primary descriptor, which hold only 16 characters
// here; longer labels are cut.
void Joliet::SetVolumeLabel(const std::wstring& label) { WriteWideField(supplementary_, kVolumeId, 16, label); }

void Joliet::SetTextFields(const std::wstring& system, const std::wstring& volumeSet, const std::wstring& publisher,
                           const std::wstring& preparer) {
  WriteWideField(supplementary_, kSystemId, 16, system);
  WriteWideField(supplementary_, kVolumeSetId, 64, volumeSet);
  WriteWideField(supplementary_, kPublisherId, 64, publisher);
  WriteWideField(supplementary_, kPreparerId, 64, preparer);
}

void Joliet::SetFileFields(const std::wstring& copyright, const std::wstring& abstractFile,
                           const std::wstring& bibliographic) {
  // 18 characters fill 36 of the 37 bytes.
  WriteWideField(supplementary_, kCopyrightId, 18, copyright);
  WriteWideField(supplementary_, kAbstractId, 18, abstractFile);
  WriteWideField(supplementary_, kBibliographicId, 18, bibliographic);
}

std::wstring Joliet::MakeName(const std::wstring& name, bool isFolder) const {
  // The substitution replaces one character by one, so the length set by this cut still holds
  // after it.
  std::wstring out = CutKeepingExtension(name, maxLength_);
  for (wchar_t& c : out) c = ToJolietCharacter(c);
  // Added after the substitution, which would turn the ";" into "_", and not counted in
  // maxLength_. With versions on, "a:b.txt" becomes "a_b.txt;1".
  if (!isFolder && includeVersion_) out += L";1";
  return out;
}

}  // namespace wlfilesystem

// The key tables of the properties pane: which Exif, IPTC and XMP data of a
// picture give a row, under which label, and whether the value is reworded.
//
// Keys are the metadata library's key texts ("Exif.Photo.FNumber",
// "Iptc.Application2.Keywords", "Xmp.dc.title"), compared whole, byte for
// byte and with case. Labels are text keys: the pane shows what the language
// table holds for them, or the key itself (most labels are English phrases
// that no language file names). The tables are constant and ordered; where a
// key stood twice the first entry would decide.
#pragma once

#include <cstdint>
#include <span>

// How a row shows its datum's value: the value text as the library writes it,
// or one of the rewordings of value_format.h.
enum class ValueFormat : uint8_t {
  kPlain,
  kOrientation,
  kResolution,
  kResolutionUnit,
  kDate,
  kExposureTime,
  kFNumber,
  kFocalLengthWhole,        // "50 mm"
  kFocalLengthHundredths,   // "50.05mm"
  kExposureProgram,
  kMeteringMode,
  kLightSource,
  kFlash,
  kColorSpace,
  kFileSource,
  kExposureMode,
  kWhiteBalance,
};

struct PropertyKey {
  const char* key;
  const wchar_t* label;  // a text key
  ValueFormat format = ValueFormat::kPlain;
};

// The tables in search order. The Exif group searches the standard Exif
// table and then the maker-note table as one.
std::span<const PropertyKey> ExifKeyTable();
std::span<const PropertyKey> MakerNoteKeyTable();
std::span<const PropertyKey> IptcKeyTable();
std::span<const PropertyKey> XmpKeyTable();

// The first entry of the group's tables whose key equals `key`, or null.
const PropertyKey* FindExifKey(const char* key);
const PropertyKey* FindIptcKey(const char* key);
const PropertyKey* FindXmpKey(const char* key);

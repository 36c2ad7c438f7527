// Rows of the Exif keys whose values are reworded: enumerations become words,
// rationals exposure times, f-numbers, focal lengths and resolutions, and
// dates take their display form. The core here reads no metadata library: the
// Exif loop hands in the first component of the datum's value as the
// format's reading asks (ReadingOf) and the value's text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/properties/property_keys.h"

// The text of a text key: the language's text, else the key itself.
using LabelText = std::function<std::wstring(const wchar_t* key)>;

enum class ValueReading : uint8_t { kText, kInteger, kRational };

// What a format reads of the datum's first component (the value text is
// always handed in).
ValueReading ReadingOf(ValueFormat format);

struct DatumReading {
  int32_t integer = 0;     // kInteger
  int32_t numerator = 0;   // kRational (an integer tag reads as n/1)
  int32_t denominator = 1;
  std::wstring text;       // the value text, always
};

// A plain row: label text, TAB, value text.
std::wstring PlainRow(const wchar_t* label, const std::wstring& valueText, const LabelText& labelText);

// The row of a datum whose key has `format`, labelled `label`; empty when
// the format gives no row for the value (orientation and resolution unit
// outside their tables, a resolution that is no number).
std::wstring FormatValueRow(ValueFormat format, const wchar_t* label, const DatumReading& reading,
                            const LabelText& labelText);

// The display form of an Exif date ("2008:05:10 14:30:15" reads
// "05/10/2008 - 02:30:15 PM") into `out` of `outChars` characters, the
// terminating zero included. A text that is not six numbers in the Exif form
// with fields in range (cameras write blanks or zeros for an unknown date) is
// copied as it stands.
void FormatExifDateTime(const wchar_t* text, wchar_t* out, int outChars);

// `value` written with `decimals` decimals, a value exactly halfway between
// two outputs rounded away from zero ("%.1f" of 0.25 reads 0.3).
std::wstring FormatFixed(double value, int decimals);


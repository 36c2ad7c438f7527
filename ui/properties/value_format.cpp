// The rewordings of formatted Exif values. The maker-note keys that share a
// format use the standard Exif meanings of the values, whatever the maker's
// own coding. The words of the enumerations are fixed English texts, not
// looked up; the "ID_" keys are.
#include "ui/properties/value_format.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <span>
#include <string>

namespace {

// Turns one Exif value into a display row: the label's text, a tab and the reworded value. A
// caller asks ReadingOf which part of the datum a format needs, fills a DatumReading and passes it
// to FormatValueRow, whose switch picks the rewording. Enumerated values pass through WordsOf and
// FindWord to a fixed word; rationals and dates have their own formatting functions. Nothing is
// kept between calls, but ReadingOf and FormatValueRow must agree on each format, or a row is
// built from a field the caller did not fill.
struct Word {
  int32_t value;
  const wchar_t* text;
};

constexpr Word kExposurePrograms[] = {
    {1, L"Manual"},           {2, L"Normal program"}, {3, L"Aperture priority"}, {4, L"Shutter priority"},
    {5, L"Creative program"}, {6, L"Action program"}, {7, L"Portrait mode"},     {8, L"Landscape mode"},
};

constexpr Word kMeteringModes[] = {
    {0, L"Unknown"}, {1, L"Average"}, {2, L"Center Weighted Average"}, {3, L"Spot"},
    {4, L"Multi Spot"}, {5, L"Pattern"}, {6, L"Partial"},              {255, L"Other"},
};

// The numbers have gaps (5 to 8, and 16), so the table is searched by value and not indexed.
constexpr Word kLightSources[] = {
    {0, L"Unknown"},
    {1, L"Daylight"},
    {2, L"Fluorescent"},
    {3, L"Tungsten (incandescent light)"},
    {4, L"Flash"},
    {9, L"Fine weather"},
    {10, L"Cloudy weather"},
    {11, L"Shade"},
    {12, L"Daylight fluorescent (D 5700 - 7100K)"},
    {13, L"Day white fluorescent (N 4600 - 5400K)"},
    {14, L"Cool white fluorescent (W 3900 - 4500K)"},
    {15, L"White fluorescent (WW 3200 - 3700K)"},
    {17, L"Standard light A"},
    {18, L"Standard light B"},
    {19, L"Standard light C"},
    {20, L"D55"},
    {21, L"D65"},
    {22, L"D75"},
    {23, L"D50"},
    {24, L"ISO studio tungsten"},
    {255, L"Other light source"},
};

// Values are the Exif flag bits: fired 0x01, return light 0x06, mode 0x18,
// no function 0x20, red-eye 0x40.
constexpr Word kFlashes[] = {
    {0x00, L"Did not fire"},
    {0x01, L"Flash fired"},
    {0x05, L"Strobe return light not detected"},
    {0x07, L"Strobe return light detected"},
    {0x09, L"Fired, Compulsory flash mode"},
    {0x0D, L"Fired, Compulsory flash mode, Return light not detected"},
    {0x0F, L"Fired, Compulsory flash mode, Return light detected"},
    {0x10, L"Did not fire, Compulsory flash mode"},
    {0x18, L"Did not fire, Auto mode"},
    {0x19, L"Fired, Auto mode"},
    {0x1D, L"Fired, Auto mode, Return light not detected"},
    {0x1F, L"Fired, Auto mode, Return light detected"},
    {0x20, L"No flash function"},
    {0x41, L"Fired, Red-eye reduction"},
    {0x45, L"Fired, Red-eye reduction, Return light not detected"},
    {0x47, L"Fired, Red-eye reduction, Return light detected"},
    {0x49, L"Fired, Compulsory flash mode, Red-eye reduction"},
    {0x4D, L"Fired, Compulsory flash mode, Red-eye reduction, Return light not detected"},
    {0x4F, L"Fired, Compulsory flash mode, Red-eye reduction, Return light detected"},
    {0x59, L"Fired, Auto mode, Red-eye reduction"},
    {0x5D, L"Fired, Auto mode, Return light not detected, Red-eye reduction"},
    {0x5F, L"Fired, Auto mode, Return light detected, Red-eye reduction"},
};

constexpr Word kExposureModes[] = {{0, L"Auto"}, {1, L"Manual"}, {2, L"Auto bracket"}};
constexpr Word kWhiteBalances[] = {{0, L"Auto"}, {1, L"Manual"}};

// The null return is how FormatValueRow learns to show the value text instead. A pointer that is
// found refers to a string literal and so outlives the call.
const wchar_t* FindWord(std::span<const Word> words, int32_t value) {
  for (const Word& word : words) {
    if (word.value == value) return word.text;
  }
  return nullptr;
}

// A format without a table gets an empty span, in which FindWord finds nothing. A new enumeration
// needs its case here, or its rows show the plain value text.
std::span<const Word> WordsOf(ValueFormat format) {
  switch (format) {
    case ValueFormat::kExposureProgram: return kExposurePrograms;
    case ValueFormat::kMeteringMode: return kMeteringModes;
    case ValueFormat::kLightSource: return kLightSources;
    // Flash values are matched whole, not bit by bit: 0x19 (0x01 fired plus 0x18 mode) is listed,
    // while 0x50 is not and keeps the value text.
    case ValueFormat::kFlash: return kFlashes;
    case ValueFormat::kExposureMode: return kExposureModes;
    case ValueFormat::kWhiteBalance: return kWhiteBalances;
    default: return {};
  }
}

std::wstring Row(const wchar_t* label, const std::wstring& value, const LabelText& labelText) {
  // Only the label is looked up here. The value is appended unchanged, so the caller must have
  // translated it already.
  std::wstring row = labelText(label);
  row.reserve(row.size() + 1 + value.size());
  row += L'\t';
  row += value;
  return row;
}

// Numerator over denominator in double precision with 0.05 added, as the
// f-number and focal-length rows show it; a denominator of 0 has no quotient,
// and the row keeps the value text.
std::wstring RoundedQuotient(const DatumReading& reading, int decimals, const wchar_t* prefix,
                             const wchar_t* suffix) {
  if (reading.denominator == 0) return reading.text;
  // Both sides are converted before the division; in whole numbers 7/2 would give 3 instead of
  // 3.5.
  double quotient = double(reading.numerator) / double(reading.denominator) + 0.05;
  return prefix + FormatFixed(quotient, decimals) + suffix;
}

}  // namespace

ValueReading ReadingOf(ValueFormat format) {
  switch (format) {
    case ValueFormat::kResolution:
    case ValueFormat::kExposureTime:
    case ValueFormat::kFNumber:
    case ValueFormat::kFocalLengthWhole:
    case ValueFormat::kFocalLengthHundredths:
      return ValueReading::kRational;
    case ValueFormat::kPlain:
    case ValueFormat::kDate:
    case ValueFormat::kFileSource:
      return ValueReading::kText;
    // Covers orientation, resolution unit, colour space and the word tables. A new format that
    // needs a rational or only the text must be listed above.
    default:
      return ValueReading::kInteger;
  }
}

std::wstring PlainRow(const wchar_t* label, const std::wstring& valueText, const LabelText& labelText) {
  return Row(label, valueText, labelText);
}

std::wstring FormatValueRow(ValueFormat format, const wchar_t* label, const DatumReading& reading,
                            const LabelText& labelText) {
  switch (format) {
    case ValueFormat::kPlain:
      return Row(label, reading.text, labelText);
    case ValueFormat::kOrientation: {
      static const wchar_t* const kOrientationKeys[8] = {
          L"ID_EXIF_ORIENTATION_C1", L"ID_EXIF_ORIENTATION_C2", L"ID_EXIF_ORIENTATION_C3", L"ID_EXIF_ORIENTATION_C4",
          L"ID_EXIF_ORIENTATION_C5", L"ID_EXIF_ORIENTATION_C6", L"ID_EXIF_ORIENTATION_C7", L"ID_EXIF_ORIENTATION_C8"};
      // Protects the table index below: 1 takes the first key, 8 the last, and 0 or 9 gives no
      // row.
      if (reading.integer < 1 || reading.integer > 8) return {};
      return Row(label, labelText(kOrientationKeys[reading.integer - 1]), labelText);
    }
    case ValueFormat::kResolutionUnit:
      if (reading.integer == 2) return Row(label, labelText(L"ID_EXIF_RESOLUTIONUNIT_INCH"), labelText);
      if (reading.integer == 3) return Row(label, labelText(L"ID_EXIF_RESOLUTIONUNIT_CM"), labelText);
      return {};
    case ValueFormat::kResolution: {
      // Whole-number division: no quotient for a zero denominator, nor for
      // the one quotient that does not fit (INT32_MIN / -1).
      if (reading.denominator == 0 || (reading.numerator == INT32_MIN && reading.denominator == -1)) return {};
      // The division drops the fraction: 3000/7 shows as 428.
      std::wstring row = Row(label, std::to_wstring(reading.numerator / reading.denominator), labelText);
      // The limit counts the whole row, so a long label leaves less room for the number.
      if (row.size() > 99) row.resize(99);
      return row;
    }
    case ValueFormat::kDate: {
      wchar_t shown[100];
      FormatExifDateTime(reading.text.c_str(), shown, 100);
      return Row(label, shown, labelText);
    }
    case ValueFormat::kExposureTime:
      // The fraction is shown as stored, neither reduced nor divided: 10/1250 reads "10/1250 sec".
      // That is why a zero denominator needs no check here.
      return Row(label, std::to_wstring(reading.numerator) + L'/' + std::to_wstring(reading.denominator) + L" sec",
                 labelText);
    case ValueFormat::kFNumber:
      return Row(label, RoundedQuotient(reading, 1, L"f/", L""), labelText);
    case ValueFormat::kFocalLengthWhole:
      return Row(label, RoundedQuotient(reading, 0, L"", L" mm"), labelText);
    case ValueFormat::kFocalLengthHundredths:
      return Row(label, RoundedQuotient(reading, 2, L"", L"mm"), labelText);
    case ValueFormat::kColorSpace:
      if (reading.integer == 2) return Row(label, L"AdobeRGB", labelText);
      if (reading.integer == 0xFFFF) return Row(label, labelText(L"ID_EXIF_UNCALIBRATED"), labelText);
      return Row(label, labelText(L"ID_EXIF_SRGB"), labelText);
    case ValueFormat::kFileSource:
      // ReadingOf asks for text only for this format, so the comparison is with the string and not
      // with reading.integer.
      return Row(label, reading.text == L"3" ? std::wstring(L"DSC") : reading.text, labelText);
    default: {
      // The word-table formats end here. Metering mode 5 reads "Pattern"; 7 has no entry and keeps
      // its value text.
      const wchar_t* word = FindWord(WordsOf(format), reading.integer);
      return Row(label, word ? std::wstring(word) : reading.text, labelText);
    }
  }
}

void FormatExifDateTime(const wchar_t* text, wchar_t* out, int outChars) {
  if (!out || outChars <= 0) return;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The null test must come first because swscanf needs a string. A date without a time, such as
  // "2008:05:10", yields three numbers instead of six and is copied unchanged. Second 60 is let
  // through for leap seconds.
  bool inRange = text && swscanf(text, L"%d:%d:%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) == 6 &&
                 year >= 0 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
                 hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
  if (!inRange) {
    // lstrcpynW cuts the text to the buffer and terminates it; a null text gives an empty string.
    lstrcpynW(out, text ? text : L"", outChars);
    return;
  }
  // The C library's "%m/%d/%Y - %I:%M:%S %p" in the "C" locale, written here
  // so that no field can reach the run-time's invalid-parameter handler.
  int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  // On the 12-hour clock hour 0 shows as 12 AM, hour 12 as 12 PM and hour 14 as 02 PM.
  _snwprintf(out, size_t(outChars), L"%02d/%02d/%04d - %02d:%02d:%02d %ls", month, day, year, hour12, minute,
             second, hour < 12 ? L"AM" : L"PM");
  // _snwprintf writes no terminator when the text fills or overruns the buffer, so the last
  // character is always set.
  out[outChars - 1] = L'\0';
}

std::wstring FormatFixed(double value, int decimals) {
  // An infinity or a NaN has no decimal point for the search below to find.
  if (!std::isfinite(value)) return std::to_wstring(value);
  // The exact decimal expansion far past the wanted digits, then rounded by
  // hand: the run-times differ on exact halves (some round them to even).
  char digits[400];
  // The sign is left out here and put back at the end, so the carry meets only digits and the
  // point. The largest double has 309 digits before the point, which fits the buffer with the
  // extra places.
  std::snprintf(digits, sizeof digits, "%.*f", decimals + 30, std::fabs(value));
  std::string s = digits;
  size_t point = s.find('.');
  // For 0.25 with one decimal, kept is "0.2" and the digit after it is 5, so the value rounds up.
  std::string kept = s.substr(0, point + 1 + size_t(decimals));
  bool up = s[point + 1 + size_t(decimals)] >= '5';
  if (up) {
    // The carry runs from the right. 9.96 with one decimal keeps "9.9" and rounds up: both nines
    // become 0, the loop runs off the front, and the inserted 1 gives "10.0".
    int i = int(kept.size()) - 1;
    for (; i >= 0; --i) {
      if (kept[size_t(i)] == '.') continue;
      if (kept[size_t(i)] < '9') {
        ++kept[size_t(i)];
        break;
      }
      kept[size_t(i)] = '0';
    }
    if (i < 0) kept.insert(kept.begin(), '1');
  }
  if (decimals == 0) kept.pop_back();  // the point
  // signbit looks at the value before rounding, so -0.01 with one decimal reads "-0.0".
  if (std::signbit(value)) kept.insert(kept.begin(), '-');
  return std::wstring(kept.begin(), kept.end());
}


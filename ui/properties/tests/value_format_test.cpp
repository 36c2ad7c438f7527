// Formatted Exif values: each format on the values that show its rule, the
// values outside its table, and the readings that have no quotient.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ui/properties/value_format.h"

namespace {

// Language texts of the "ID_" keys show as <KEY>; other labels as they stand.
std::wstring Label(const wchar_t* key) {
  // Stands in for the language lookup that FormatValueRow calls back, so the expected rows show
  // which texts went through it. The angle brackets mark a looked-up key: ID_EXIF_SRGB comes out
  // as <ID_EXIF_SRGB>, while F-Stop passes unchanged.
  std::wstring k = key;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; an
  // ID_ further along in a label does not count.
  return k.rfind(L"ID_", 0) == 0 ? L"<" + k + L">" : k;
}

// The quotient is left at 0/1, so a format that read the rational by mistake would see zero. A
// value outside its format's table also carries its text, which is what the row falls back to.
DatumReading Integer(int32_t n, const wchar_t* text = L"") { return {n, 0, 1, text}; }
// The integer stays 0 here, so the expected result has to come from the numerator and denominator.
// A zero denominator is passed on as it is, to reach the cases without a quotient.
DatumReading Rational(int32_t num, int32_t den, const wchar_t* text = L"") { return {0, num, den, text}; }
// Both numeric forms are zero, so only the text can tell such cases apart: file source "3" becomes
// DSC, but "3 3" has to stay as it stands.
DatumReading TextReading(const wchar_t* text) { return {0, 0, 1, text}; }

// Values that cannot be reworded end in one of two ways. Orientation, resolution unit and
// resolution give an empty string, meaning no row, even when a text such as "9" is supplied; the
// other formats with such cases here keep the label and show the reading's text. The f-number and
// focal length rows include an added 0.05 before rounding: 18/10 becomes 1.85 and shows f/1.9, and
// 50/1 shows 50.05mm. Resolution instead drops the fraction towards zero, so 720/7 gives 102 and
// -7/2 gives -3.
TEST(ValueFormatTest, RowsOfEachFormat) {
  const struct {
    ValueFormat format;
    const wchar_t* label;
    DatumReading reading;
    const wchar_t* row;  // "" for no row
  } cases[] = {
      {ValueFormat::kOrientation, L"ID_EXIF_ORIENTATION", Integer(1), L"<ID_EXIF_ORIENTATION>\t<ID_EXIF_ORIENTATION_C1>"},
      {ValueFormat::kOrientation, L"ID_EXIF_ORIENTATION", Integer(8), L"<ID_EXIF_ORIENTATION>\t<ID_EXIF_ORIENTATION_C8>"},
      {ValueFormat::kOrientation, L"ID_EXIF_ORIENTATION", Integer(0, L"0"), L""},
      {ValueFormat::kOrientation, L"ID_EXIF_ORIENTATION", Integer(9, L"9"), L""},
      {ValueFormat::kResolutionUnit, L"ID_EXIF_RESOLUTIONUNIT", Integer(2), L"<ID_EXIF_RESOLUTIONUNIT>\t<ID_EXIF_RESOLUTIONUNIT_INCH>"},
      {ValueFormat::kResolutionUnit, L"ID_EXIF_RESOLUTIONUNIT", Integer(3), L"<ID_EXIF_RESOLUTIONUNIT>\t<ID_EXIF_RESOLUTIONUNIT_CM>"},
      {ValueFormat::kResolutionUnit, L"ID_EXIF_RESOLUTIONUNIT", Integer(1, L"1"), L""},
      {ValueFormat::kResolution, L"ID_EXIF_XRESOLUTION", Rational(300, 1), L"<ID_EXIF_XRESOLUTION>\t300"},
      {ValueFormat::kResolution, L"ID_EXIF_XRESOLUTION", Rational(720, 7), L"<ID_EXIF_XRESOLUTION>\t102"},
      {ValueFormat::kResolution, L"ID_EXIF_XRESOLUTION", Rational(-7, 2), L"<ID_EXIF_XRESOLUTION>\t-3"},
      // No whole-number quotient: no row (the division would fault).
      {ValueFormat::kResolution, L"ID_EXIF_XRESOLUTION", Rational(72, 0, L"72/0"), L""},
      {ValueFormat::kResolution, L"ID_EXIF_XRESOLUTION", Rational(INT_MIN, -1), L""},
      {ValueFormat::kDate, L"ID_EXIF_DATETIME", TextReading(L"2008:05:10 14:30:15"), L"<ID_EXIF_DATETIME>\t05/10/2008 - 02:30:15 PM"},
      {ValueFormat::kExposureTime, L"Shutter Speed", Rational(1, 250), L"Shutter Speed\t1/250 sec"},
      {ValueFormat::kExposureTime, L"Shutter Speed", Rational(2, 1000), L"Shutter Speed\t2/1000 sec"},
      {ValueFormat::kExposureTime, L"Shutter Speed", Rational(10, 1), L"Shutter Speed\t10/1 sec"},
      {ValueFormat::kFNumber, L"F-Stop", Rational(28, 10), L"F-Stop\tf/2.8"},
      {ValueFormat::kFNumber, L"F-Stop", Rational(35, 10), L"F-Stop\tf/3.5"},
      {ValueFormat::kFNumber, L"F-Stop", Rational(18, 10), L"F-Stop\tf/1.9"},
      {ValueFormat::kFNumber, L"F-Stop", Rational(32, 10), L"F-Stop\tf/3.3"},
      {ValueFormat::kFNumber, L"F-Stop", Rational(8, 1), L"F-Stop\tf/8.1"},
      // No quotient: the value text, never "inf" or "nan".
      {ValueFormat::kFNumber, L"F-Stop", Rational(28, 0, L"28/0"), L"F-Stop\t28/0"},
      {ValueFormat::kFNumber, L"F-Stop", Rational(0, 0, L"0/0"), L"F-Stop\t0/0"},
      {ValueFormat::kFocalLengthWhole, L"Focal Length", Rational(50, 1), L"Focal Length\t50 mm"},
      {ValueFormat::kFocalLengthWhole, L"Focal Length", Rational(185, 10), L"Focal Length\t19 mm"},
      {ValueFormat::kFocalLengthWhole, L"Focal Length", Rational(55, 10), L"Focal Length\t6 mm"},
      // 0.45 + 0.05 is exactly 0.5 in double precision: rounded away from zero.
      {ValueFormat::kFocalLengthWhole, L"Focal Length", Rational(9, 20), L"Focal Length\t1 mm"},
      {ValueFormat::kFocalLengthWhole, L"Focal Length", Rational(5, 0, L"5/0"), L"Focal Length\t5/0"},
      {ValueFormat::kFocalLengthHundredths, L"Focal Length In 35mm", Rational(50, 1), L"Focal Length In 35mm\t50.05mm"},
      {ValueFormat::kFocalLengthHundredths, L"Focal Length", Rational(183, 10), L"Focal Length\t18.35mm"},
      {ValueFormat::kMeteringMode, L"Metering Mode", Integer(5, L"5"), L"Metering Mode\tPattern"},
      {ValueFormat::kMeteringMode, L"Metering Mode", Integer(255, L"255"), L"Metering Mode\tOther"},
      {ValueFormat::kMeteringMode, L"Metering Mode", Integer(7, L"7"), L"Metering Mode\t7"},
      {ValueFormat::kMeteringMode, L"Metering Mode", Integer(-1, L"-1"), L"Metering Mode\t-1"},
      {ValueFormat::kLightSource, L"Light Source", Integer(24), L"Light Source\tISO studio tungsten"},
      {ValueFormat::kLightSource, L"Light Source", Integer(5, L"5"), L"Light Source\t5"},
      {ValueFormat::kFlash, L"Flash", Integer(0x5F), L"Flash\tFired, Auto mode, Return light detected, Red-eye reduction"},
      {ValueFormat::kFlash, L"Flash", Integer(0x10), L"Flash\tDid not fire, Compulsory flash mode"},
      {ValueFormat::kFlash, L"Flash", Integer(2, L"2"), L"Flash\t2"},
      {ValueFormat::kExposureProgram, L"Exposure Program", Integer(3), L"Exposure Program\tAperture priority"},
      {ValueFormat::kExposureProgram, L"Exposure Program", Integer(0, L"0"), L"Exposure Program\t0"},
      {ValueFormat::kExposureMode, L"Exposure Mode", Integer(2), L"Exposure Mode\tAuto bracket"},
      {ValueFormat::kWhiteBalance, L"White Balance", Integer(1), L"White Balance\tManual"},
      {ValueFormat::kWhiteBalance, L"White Balance", Integer(2, L"2"), L"White Balance\t2"},
      {ValueFormat::kColorSpace, L"ID_EXIF_COLORSPACE", Integer(1), L"<ID_EXIF_COLORSPACE>\t<ID_EXIF_SRGB>"},
      {ValueFormat::kColorSpace, L"ID_EXIF_COLORSPACE", Integer(2), L"<ID_EXIF_COLORSPACE>\tAdobeRGB"},
      {ValueFormat::kColorSpace, L"ID_EXIF_COLORSPACE", Integer(0xFFFF), L"<ID_EXIF_COLORSPACE>\t<ID_EXIF_UNCALIBRATED>"},
      {ValueFormat::kColorSpace, L"ID_EXIF_COLORSPACE", Integer(0), L"<ID_EXIF_COLORSPACE>\t<ID_EXIF_SRGB>"},
      {ValueFormat::kFileSource, L"File Source", TextReading(L"3"), L"File Source\tDSC"},
      {ValueFormat::kFileSource, L"File Source", TextReading(L"2"), L"File Source\t2"},
      {ValueFormat::kFileSource, L"File Source", TextReading(L"3 3"), L"File Source\t3 3"},
      {ValueFormat::kPlain, L"ID_MAKES", TextReading(L"Canon"), L"<ID_MAKES>\tCanon"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case. The
  // cases have no names; the label and numbers streamed below identify them.
  for (const auto& c : cases) {
    EXPECT_EQ(std::wstring(c.row), FormatValueRow(c.format, c.label, c.reading, Label))
        << c.label << L" " << c.reading.integer << L" " << c.reading.numerator << L"/" << c.reading.denominator;
  }
}

// The label alone is longer than the limit, so the tab and the 300 are cut off too and the row is
// just the first 99 characters of the label.
TEST(ValueFormatTest, ResolutionRowHoldsAtMost99Characters) {
  std::wstring label(120, L'x');
  std::wstring row = FormatValueRow(ValueFormat::kResolution, label.c_str(), Rational(300, 1), Label);
  EXPECT_EQ(99u, row.size());
  EXPECT_EQ(label.substr(0, 99), row);
}

// The twelve-hour clock is checked at its turning points: hour 0 shows as 12 AM and hour 12 as 12
// PM. Month 13, hour 24 and a date without a time are not reworded.
TEST(ValueFormatTest, ExifDates) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"2008:05:10 14:30:15", L"05/10/2008 - 02:30:15 PM"},
      {L"2008:05:10 00:00:00", L"05/10/2008 - 12:00:00 AM"},
      {L"2008:05:10 23:59:59", L"05/10/2008 - 11:59:59 PM"},
      {L"2008:05:10 12:00:00", L"05/10/2008 - 12:00:00 PM"},
      {L"1999:12:31 01:02:03", L"12/31/1999 - 01:02:03 AM"},
      // No date: the text as it stands.
      {L"    :  :     :  :  ", L"    :  :     :  :  "},
      {L"0000:00:00 00:00:00", L"0000:00:00 00:00:00"},
      {L"2008:13:10 10:00:00", L"2008:13:10 10:00:00"},
      {L"2008:05:10 24:00:00", L"2008:05:10 24:00:00"},
      {L"2008:05:10", L"2008:05:10"},
      {L"", L""},
  };
  for (const auto& [text, shown] : cases) {
    // The buffer is deliberately reused without initial contents, so the function has to write a
    // terminator itself, even for the empty text.
    wchar_t out[100];
    FormatExifDateTime(text, out, 100);
    EXPECT_EQ(std::wstring(shown), out) << text;
  }
  // The size counts the terminator: eleven elements hold the ten characters of the date plus the
  // null. The full 24-character result is therefore cut, not rejected.
  wchar_t small[11];
  FormatExifDateTime(L"2008:05:10 14:30:15", small, 11);
  EXPECT_EQ(std::wstring(L"05/10/2008"), small);
}

TEST(ValueFormatTest, FixedDecimalsRoundHalvesAwayFromZero) {
  // 0.25 and 2.5 are exact in binary, so these are true ties; rounding halves to even would give
  // 0.2 and 2 instead.
  EXPECT_EQ(L"0.3", FormatFixed(0.25, 1));
  EXPECT_EQ(L"-0.3", FormatFixed(-0.25, 1));
  EXPECT_EQ(L"3", FormatFixed(2.5, 0));
  EXPECT_EQ(L"9.99", FormatFixed(9.995, 2));  // stored a little below the half
  // Rounding up has to carry through all the nines and add a leading digit, as it does for 99.5
  // below.
  EXPECT_EQ(L"10.00", FormatFixed(9.999, 2));
  EXPECT_EQ(L"100", FormatFixed(99.5, 0));
  // The sum falls just under 2.85 in double precision, so it is no tie and rounds down. This is
  // why 28/10 shows f/2.8 in the table above although 18/10 shows f/1.9.
  EXPECT_EQ(L"2.8", FormatFixed(2.8 + 0.05, 1));
}

}  // namespace

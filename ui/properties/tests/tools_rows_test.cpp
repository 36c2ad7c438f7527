// The rows of pictures whose metadata independent tools wrote and list:
// every plain row's value is what exiv2 lists for its key, in exiv2's order;
// every formatted row is the stated rewording of the value exiftool reads
// (-n); maker notes built by hand show under their makers' labels; damaged
// metadata gives the groups made so far and never a crash. Each picture's
// rows are kept as a text file beside the test program.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/pictures/picture_metadata.h"
#include "imaging/image.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"
#include "ui/items/items.h"
#include "ui/properties/property_keys.h"

namespace {

const char kLibrary[] = "ui/properties";

struct Group {
  std::wstring caption;
  std::vector<std::wstring> rows;
};

std::vector<std::string> Lines(const std::wstring& path) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Listed {
  std::string key, type, value;
};

// exiv2's listing: key, type and value text, in the library's order.
std::vector<Listed> Listing(const std::string& picture) {
  std::vector<Listed> data;
  for (const std::string& line : Lines(qmtest::FixturePath(kLibrary, picture + ".exiv2"))) {
    size_t tab = line.find('\t'), tab2 = line.find('\t', tab + 1);
    if (tab2 != std::string::npos)
      data.push_back({line.substr(0, tab), line.substr(tab + 1, tab2 - tab - 1), line.substr(tab2 + 1)});
  }
  return data;
}

// An XMP struct or array container, which exiv2's listing leaves empty,
// shows the library's text form of its type: type="Struct", "Bag", ...
const char kContainer[] = "type=\"*\"";

bool RowMatches(const std::wstring& expected, const std::wstring& actual) {
  std::wstring container = qmtest::Widen(kContainer);
  if (expected.size() < container.size() ||
      expected.compare(expected.size() - container.size(), container.size(), container) != 0)
    return expected == actual;
  std::wstring prefix = expected.substr(0, expected.size() - container.size()) + L"type=\"";
  return actual.compare(0, prefix.size(), prefix) == 0 && actual.size() > prefix.size() + 1 && actual.back() == L'"';
}

// Equal texts, or numbers equal to a millionth of their size (exiftool prints
// the rationals it reads through doubles).
bool SameNumber(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* endA = nullptr;
  char* endB = nullptr;
  double x = strtod(a.c_str(), &endA), y = strtod(b.c_str(), &endB);
  return !a.empty() && !b.empty() && !*endA && !*endB && std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(x));
}

// exiftool's numeric values by "Group:Tag".
std::map<std::string, std::string> NumericValues(const std::string& picture) {
  std::map<std::string, std::string> values;
  for (const std::string& line : Lines(qmtest::FixturePath(kLibrary, picture + ".exiftool"))) {
    size_t eq = line.find('=');
    if (line.size() > 1 && line[0] == '-' && eq != std::string::npos) values[line.substr(1, eq - 1)] = line.substr(eq + 1);
  }
  return values;
}

std::wstring Widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

std::vector<Group> RowsOf(const std::string& picture) {
  std::wstring path = qmtest::FixturePath(kLibrary, picture);
  CImage* image = new CImage(path.c_str());
  image->format = GetImageFormatFromPath(path.c_str());
  CSimpleArray<CListItems*> groups;
  theApp.GetImageProperties(image, 0, groups);
  image->Release();
  std::vector<Group> out;
  for (int i = 0; i < groups.GetSize(); ++i) {
    out.push_back({groups[i]->caption, groups[i]->texts});
    groups[i]->Release();
  }
  // The rows as a text artefact, one group after another.
  std::wofstream artefact(qmtest::Narrow(qmtest::Widen(QM_TEST_ARTEFACTS) + L"\\" + qmtest::Widen(picture) + L".rows.txt"));
  for (const Group& g : out) {
    artefact << L"[" << g.caption << L"]\n";
    for (const std::wstring& row : g.rows) artefact << row.substr(0, 200) << L"\n";
  }
  return out;
}

// A formatted row: the value exiftool reads for the tag ("" for maker-note
// tags, which exiv2's listing confirms), and the row its rewording gives.
struct Formatted {
  const char* key;
  const char* exiftoolTag;
  const char* exiftoolValue;
  const wchar_t* row;
};

// Labels show as their keys: no language file is loaded here.
const Formatted kPhotoRows[] = {
    {"Exif.Image.Orientation", "IFD0:Orientation", "6", L"ID_EXIF_ORIENTATION\tID_EXIF_ORIENTATION_C6"},
    {"Exif.Image.XResolution", "IFD0:XResolution", "102.857142857143", L"ID_EXIF_XRESOLUTION\t102"},
    {"Exif.Image.YResolution", "IFD0:YResolution", "300", L"ID_EXIF_YRESOLUTION\t300"},
    {"Exif.Image.ResolutionUnit", "IFD0:ResolutionUnit", "2", L"ID_EXIF_RESOLUTIONUNIT\tID_EXIF_RESOLUTIONUNIT_INCH"},
    {"Exif.Image.DateTime", "IFD0:ModifyDate", "2008:05:10 14:30:15", L"ID_EXIF_DATETIME\t05/10/2008 - 02:30:15 PM"},
    {"Exif.Photo.ExposureTime", "ExifIFD:ExposureTime", "0.004", L"Shutter Speed\t1/250 sec"},
    {"Exif.Photo.FNumber", "ExifIFD:FNumber", "2.8", L"F-Stop\tf/2.8"},
    {"Exif.Photo.ExposureProgram", "ExifIFD:ExposureProgram", "3", L"Exposure Program\tAperture priority"},
    {"Exif.Photo.DateTimeOriginal", "ExifIFD:DateTimeOriginal", "2008:05:10 00:00:00",
     L"ID_EXIF_DATETIMEORIGINAL\t05/10/2008 - 12:00:00 AM"},
    {"Exif.Photo.DateTimeDigitized", "ExifIFD:CreateDate", "2008:05:10 23:59:59",
     L"ID_EXIF_DATETIMEDIGITIZED\t05/10/2008 - 11:59:59 PM"},
    // exiftool reads the f-number 2.8; the tag holds its APEX value
    // 2 log2(2.8) = 2.97, shown as stored: 2.97 + 0.05 gives f/3.0.
    {"Exif.Photo.ApertureValue", "ExifIFD:ApertureValue", "2.8", L"Aperture Value\tf/3.0"},
    {"Exif.Photo.MeteringMode", "ExifIFD:MeteringMode", "5", L"Metering Mode\tPattern"},
    {"Exif.Photo.LightSource", "ExifIFD:LightSource", "24", L"Light Source\tISO studio tungsten"},
    {"Exif.Photo.Flash", "ExifIFD:Flash", "25", L"Flash\tFired, Auto mode"},
    {"Exif.Photo.FocalLength", "ExifIFD:FocalLength", "18.5", L"Focal Length\t19 mm"},
    {"Exif.Photo.ColorSpace", "ExifIFD:ColorSpace", "65535", L"ID_EXIF_COLORSPACE\tID_EXIF_UNCALIBRATED"},
    {"Exif.Photo.FileSource", "ExifIFD:FileSource", "3", L"File Source\tDSC"},
    {"Exif.Photo.ExposureMode", "ExifIFD:ExposureMode", "2", L"Exposure Mode\tAuto bracket"},
    {"Exif.Photo.WhiteBalance", "ExifIFD:WhiteBalance", "1", L"White Balance\tManual"},
    {"Exif.Photo.FocalLengthIn35mmFilm", "ExifIFD:FocalLengthIn35mmFormat", "50", L"Focal Length In 35mm\t50.05mm"},
};

const Formatted kMakerRows[] = {
    // The standard Exif meanings, whatever the maker's own coding and units.
    {"Exif.Pentax.ExposureTime", "", "", L"Shutter Speed\t1234/1 sec"},
    {"Exif.Pentax.FNumber", "", "", L"F-Stop\tf/28.1"},
    {"Exif.Pentax.MeteringMode", "", "", L"Metering Mode\tCenter Weighted Average"},
    {"Exif.Pentax.FocalLength", "", "", L"Focal Length\t1830.05mm"},
    {"Exif.Pentax.ColorSpace", "", "", L"ID_EXIF_COLORSPACE\tID_EXIF_SRGB"},
    {"Exif.Fujifilm.MinFocalLength", "", "", L"Min Focal Length\t18.35mm"},
    {"Exif.Fujifilm.MaxFocalLength", "", "", L"Max Focal Length\t50.05mm"},
    {"Exif.Sigma.MeteringMode", "", "", L"Metering Mode\tA"},  // no number: the value text
};

const Formatted kDamagedRows[] = {
    {"Exif.Image.DateTime", "", "", L"ID_EXIF_DATETIME\tnot a date!"},
    {"Exif.Photo.DateTimeOriginal", "", "", L"ID_EXIF_DATETIMEORIGINAL\t0000:00:00 00:00:00"},
    {"Exif.Photo.DateTimeDigitized", "", "", L"ID_EXIF_DATETIMEDIGITIZED\t2008:13:45 25:61:61"},
};

// The groups exiv2's listing gives by the key tables: plain rows carry the
// listed value, formatted ones the stated row.
std::vector<Group> Expected(const std::string& picture, const std::map<std::string, const Formatted*>& formatted,
                            std::set<std::string>* used) {
  std::vector<Group> groups;
  auto group = [&](const wchar_t* caption) -> Group& {
    if (groups.empty() || groups.back().caption != caption) groups.push_back({caption, {}});
    return groups.back();
  };
  for (const Listed& listed : Listing(picture)) {
    const std::string& key = listed.key;
    std::string value = listed.value;
    if (key.rfind("Exif.", 0) == 0) {
      Group& exif = group(L"ID_EXIF");
      const PropertyKey* entry = FindExifKey(key.c_str());
      if (value.empty() || !entry) continue;
      if (entry->format == ValueFormat::kPlain) {
        exif.rows.push_back(std::wstring(entry->label) + L"\t" + Widen(value));
      } else if (auto f = formatted.find(key); f != formatted.end()) {
        exif.rows.push_back(f->second->row);
        used->insert(key);
      } else {
        ADD_FAILURE() << picture << ": no stated row for " << key << " " << value;
      }
    } else {
      bool iptc = key.rfind("Iptc.", 0) == 0;
      Group& g = group(iptc ? L"IPTC" : L"XMP");
      const PropertyKey* entry = iptc ? FindIptcKey(key.c_str()) : FindXmpKey(key.c_str());
      if (!iptc && value.empty()) value = kContainer;
      if (entry) g.rows.push_back(std::wstring(entry->label) + L"\t" + Widen(value));
    }
  }
  return groups;
}

class ToolsRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallMetadataReader();
    theApp.UnloadLanguage();
  }

  // Compares the metadata groups of `picture` with the listing's and
  // returns the rows of all groups, file facts first.
  std::vector<Group> Check(const std::string& picture, std::span<const Formatted> stated) {
    if (!qmtest::FixtureMade(kLibrary, picture)) return {};
    std::map<std::string, const Formatted*> byKey;
    for (const Formatted& f : stated) byKey[f.key] = &f;
    std::set<std::string> used;
    std::vector<Group> expected = Expected(picture, byKey, &used);
    std::vector<Group> actual = RowsOf(picture);
    EXPECT_FALSE(actual.empty()) << picture;
    if (actual.empty()) return actual;
    EXPECT_EQ(L"", actual[0].caption);
    EXPECT_EQ(L"ID_FILENAME\t" + qmtest::Widen(picture), actual[0].rows.at(0));
    EXPECT_EQ(expected.size(), actual.size() - 1) << picture;
    for (size_t i = 0; i < expected.size() && i + 1 < actual.size(); ++i) {
      EXPECT_EQ(expected[i].caption, actual[i + 1].caption) << picture;
      const std::vector<std::wstring>& want = expected[i].rows;
      const std::vector<std::wstring>& got = actual[i + 1].rows;
      EXPECT_EQ(want.size(), got.size()) << picture << " " << qmtest::Narrow(expected[i].caption);
      for (size_t r = 0; r < want.size() && r < got.size(); ++r)
        EXPECT_TRUE(RowMatches(want[r], got[r])) << picture << " row " << r << ": " << qmtest::Narrow(want[r].substr(0, 200))
                                                 << " | " << qmtest::Narrow(got[r].substr(0, 200));
    }
    return actual;
  }
};

bool Shows(const std::vector<Group>& groups, const std::wstring& row, int times = 1) {
  int n = 0;
  for (const Group& g : groups)
    for (const std::wstring& r : g.rows) n += r == row;
  return n == times;
}

TEST_F(ToolsRowsTest, PicturesWrittenByExiftool) {
  for (const char* picture : {"photo.jpg", "photo.tif"}) {
    std::map<std::string, std::string> numeric = NumericValues(picture);
    for (const Formatted& f : kPhotoRows)
      EXPECT_TRUE(SameNumber(f.exiftoolValue, numeric[f.exiftoolTag])) << picture << " " << f.key << " "
                                                                       << numeric[f.exiftoolTag];
    std::vector<Group> groups = Check(picture, kPhotoRows);
    // Every stated rewording was reached, and the rows that show the data.
    for (const Formatted& f : kPhotoRows) EXPECT_TRUE(Shows(groups, f.row)) << picture << " " << f.key;
    EXPECT_TRUE(Shows(groups, L"Keywords\tdusk"));
    // IPTC LocationCode and CountryCode, and XMP's iptc CountryCode.
    EXPECT_TRUE(Shows(groups, L"Country Code\tNOR", 3));
    EXPECT_TRUE(Shows(groups, L"Envelope No. \t12345678"));
    EXPECT_TRUE(Shows(groups, L"Releae Date\t2008-05-11"));
    EXPECT_TRUE(Shows(groups, L" GPS Satellites \t7"));
    EXPECT_TRUE(Shows(groups, L"Version ID Text \t7"));
    EXPECT_TRUE(Shows(groups, L"Orientation\t6"));  // Xmp.tiff.Orientation, plain
    EXPECT_TRUE(Shows(groups, L"GPS Satellites Used for Measurement\t7"));
  }
}

TEST_F(ToolsRowsTest, MakerNotesBuiltByHand) {
  const std::pair<const char*, std::vector<std::wstring>> makers[] = {
      {"maker-canon.jpg", {L"Exif.Canon.0x0000\t7", L"Exif.Canon.0x0003\t1 2", L"Serial no.\t1234567",
                           L"Model ID\t2147483649"}},
      {"maker-fujifilm.jpg", {L"Version\t48 49 51 48", L"Sharpness\t3", L"White balance\t0", L"Exif.Fujifilm.0x1022\t1"}},
      {"maker-minolta.jpg", {L"Color mode\t1", L"Quality\t2", L"Image stabilization\t5"}},
      {"maker-nikon.jpg", {L"Version\t48 49 48 48", L"ISO speed\t0 200", L"Exif.Nikon1.0x000a\t3"}},
      {"maker-olympus.jpg", {L"Quality\t2", L"Macro\t0", L"Exif.Olympus.0x1013\t4"}},
      {"maker-panasonic.jpg", {L"Quality\t2", L"White balance\t1", L"Exif.Panasonic.0x0004\t9", L"Focus mode\t1"}},
      {"maker-pentax.jpg", {L"Shooting mode\t1"}},
      {"maker-sigma.jpg", {L"Serial no.\t123", L"Drive mode\tSGL", L"Exposure mode\tP"}},
      {"maker-sony.jpg", {L"ID_MAKES\tSONY"}},
  };
  for (const auto& [picture, rows] : makers) {
    std::vector<Group> groups = Check(picture, kMakerRows);
    for (const std::wstring& row : rows) EXPECT_TRUE(Shows(groups, row)) << picture << " " << qmtest::Narrow(row);
  }
  EXPECT_TRUE(Shows(RowsOf("maker-olympus.jpg"), L"Sharpness factor\t2"));
  EXPECT_TRUE(Shows(RowsOf("maker-olympus.jpg"), L"Sharpness factor\t3"));
  for (const Formatted& f : kMakerRows) {
    std::string maker = std::string(f.key).substr(5, std::string(f.key).find('.', 5) - 5);
    for (char& c : maker) c = char(tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Shows(RowsOf("maker-" + maker + ".jpg"), f.row)) << f.key;
  }
}

TEST_F(ToolsRowsTest, DamagedMetadataGivesTheGroupsMadeSoFar) {
  for (const char* picture :
       {"damaged-ifd-loop.jpg", "damaged-count.jpg", "damaged-xmp.jpg", "damaged-iptc.jpg", "damaged-dates.jpg"}) {
    Check(picture, kDamagedRows);
  }
  std::vector<Group> dates = RowsOf("damaged-dates.jpg");
  for (const Formatted& f : kDamagedRows) EXPECT_TRUE(Shows(dates, f.row)) << f.key;
  EXPECT_TRUE(Shows(RowsOf("damaged-ifd-loop.jpg"), L"ID_MAKES\tLoop"));
  // A 10 MB XMP packet in a TIFF: all of it reaches the rows (the packet's
  // bytes as the Exif row of tag 700, the property as the XMP row).
  std::vector<Group> big = RowsOf("damaged-bigxmp.tif");
  ASSERT_EQ(3u, big.size());
  EXPECT_EQ(L"XMP", big[2].caption);
  ASSERT_EQ(2u, big[2].rows.size());
  EXPECT_EQ(L"Format\timage/tiff", big[2].rows[0]);
  EXPECT_EQ(10u * 1024 * 1024 + 7, big[2].rows[1].size());  // "Source\t" and the value
}

}  // namespace

// The key tables as a whole: how many keys each group holds, no key twice,
// every label either the default label of its tag or one of the group's
// known exceptions (counted), and every key checked against the metadata
// library's own lists, so that a key the library would never report shows,
// and a library change that revives or kills a key shows too.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "ui/properties/property_keys.h"

namespace {

// The default label: a blank between a lower-case letter or digit and a
// following capital, and between two capitals when the second is followed by
// a lower-case letter.
std::wstring DefaultLabel(const std::string& name) {
  std::wstring out;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (i > 0 && isupper(static_cast<unsigned char>(c))) {
      char before = name[i - 1];
      char after = i + 1 < name.size() ? name[i + 1] : '\0';
      if (islower(static_cast<unsigned char>(before)) || isdigit(static_cast<unsigned char>(before)) ||
          (isupper(static_cast<unsigned char>(before)) && islower(static_cast<unsigned char>(after))))
        out += L' ';
    }
    out += wchar_t(c);
  }
  return out;
}

std::string GroupOf(const std::string& key) { return key.substr(0, key.rfind('.')); }
std::string TagOf(const std::string& key) { return key.substr(key.rfind('.') + 1); }
bool IsHexTag(const std::string& tag) { return std::regex_match(tag, std::regex("0x[0-9a-f]{4}")); }

std::vector<const PropertyKey*> AllKeys() {
  std::vector<const PropertyKey*> all;
  for (auto table : {ExifKeyTable(), MakerNoteKeyTable(), IptcKeyTable(), XmpKeyTable()})
    for (const PropertyKey& entry : table) all.push_back(&entry);
  return all;
}

TEST(KeyTableTest, DefaultLabelRuleOnItsExamples) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"NewSubfileType", L"New Subfile Type"}, {"ISOSpeedRatings", L"ISO Speed Ratings"},
      {"CFAPattern", L"CFA Pattern"},          {"DNGVersion", L"DNG Version"},
      {"OECF", L"OECF"},                       {"ColorMatrix1", L"Color Matrix1"},
      {"HometownDST", L"Hometown DST"},        {"ModelID", L"Model ID"},
      {"ARMVersion", L"ARM Version"},          {"Version", L"Version"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(std::wstring(label), DefaultLabel(name)) << name;
}

TEST(KeyTableTest, GroupsHoldTheirKeysOnceInTableOrder) {
  // Groups in table order with their key counts.
  const std::vector<std::pair<std::string, int>> groups[] = {
      {{"Exif.Image", 100}, {"Exif.Photo", 40}, {"Exif.Iop", 3}, {"Exif.GPSInfo", 31}},
      {{"Exif.Canon", 19}, {"Exif.Fujifilm", 33}, {"Exif.Minolta", 18}, {"Exif.Nikon1", 16}, {"Exif.Olympus", 86},
       {"Exif.Panasonic", 30}, {"Exif.Pentax", 73}, {"Exif.Sigma", 23}, {"Exif.Sony", 9}},
      {{"Iptc.Envelope", 14}, {"Iptc.Application2", 57}},
      {{"Xmp.xmp", 11}, {"Xmp.dc", 15}, {"Xmp.xmpRights", 5}, {"Xmp.xmpMM", 16}, {"Xmp.xmpBJ", 1},
       {"Xmp.xmpTPg", 5}, {"Xmp.xmpDM", 57}, {"Xmp.pdf", 3}, {"Xmp.photoshop", 14}, {"Xmp.crs", 41},
       {"Xmp.tiff", 25}, {"Xmp.exif", 78}, {"Xmp.aux", 2}, {"Xmp.iptc", 14}},
  };
  std::span<const PropertyKey> tables[] = {ExifKeyTable(), MakerNoteKeyTable(), IptcKeyTable(), XmpKeyTable()};
  for (int t = 0; t < 4; ++t) {
    std::vector<std::pair<std::string, int>> seen;
    for (const PropertyKey& entry : tables[t]) {
      std::string group = GroupOf(entry.key);
      if (seen.empty() || seen.back().first != group) seen.push_back({group, 0});
      seen.back().second++;
    }
    EXPECT_EQ(groups[t], seen) << "table " << t;
  }
  std::vector<const PropertyKey*> all = AllKeys();
  EXPECT_EQ(839u, all.size());
  std::set<std::string> keys;
  for (const PropertyKey* entry : all) EXPECT_TRUE(keys.insert(entry->key).second) << entry->key;
}

TEST(KeyTableTest, LookupFindsEachEntryAndNothingElse) {
  for (const PropertyKey& e : ExifKeyTable()) EXPECT_EQ(&e, FindExifKey(e.key)) << e.key;
  for (const PropertyKey& e : MakerNoteKeyTable()) EXPECT_EQ(&e, FindExifKey(e.key)) << e.key;
  for (const PropertyKey& e : IptcKeyTable()) EXPECT_EQ(&e, FindIptcKey(e.key)) << e.key;
  for (const PropertyKey& e : XmpKeyTable()) EXPECT_EQ(&e, FindXmpKey(e.key)) << e.key;
  // Whole keys with case, each group its own table; tag numbers never match names.
  const char* none[] = {"Exif.image.Make",      "Exif.Image.Make ",     "Exif.Image.Mak",     "Exif.Canon.FocalLength",
                        "Exif.Panasonic.AFMode", "Exif.Nikon3.ISOSpeed", "Exif.CanonCs.Macro", "Exif.Photo.ExifVersion",
                        "Exif.Image.ExposureTime", "Exif.Thumbnail.Compression", "Xmp.dc.Title", "Xmp.iptcExt.City",
                        "Xmp.dc.title/dc:x",    "Iptc.Application2.keywords", "Iptc.Application2.KeywordsX", "",
                        nullptr};
  for (const char* key : none) {
    EXPECT_EQ(nullptr, FindExifKey(key)) << (key ? key : "null");
    EXPECT_EQ(nullptr, FindIptcKey(key)) << (key ? key : "null");
    EXPECT_EQ(nullptr, FindXmpKey(key)) << (key ? key : "null");
  }
  EXPECT_EQ(nullptr, FindExifKey("Iptc.Application2.Keywords"));
  EXPECT_EQ(nullptr, FindIptcKey("Xmp.dc.title"));
  EXPECT_EQ(nullptr, FindXmpKey("Exif.Image.Make"));
}

TEST(KeyTableTest, LabelsFollowTheDefaultRuleSaveTheCountedExceptions) {
  // Per group: entries whose label is not the default label of the tag
  // (XMP names with the first letter raised), "0x" tags apart, which are
  // labelled with their whole key.
  const std::map<std::string, int> exceptions = {
      {"Exif.Image", 51},       {"Exif.Photo", 15},        {"Exif.Iop", 3},         {"Exif.GPSInfo", 31},
      {"Exif.Canon", 8},        {"Exif.Fujifilm", 24},     {"Exif.Minolta", 14},    {"Exif.Nikon1", 13},
      {"Exif.Olympus", 54},     {"Exif.Panasonic", 18},    {"Exif.Pentax", 59},     {"Exif.Sigma", 12},
      {"Exif.Sony", 0},         {"Iptc.Envelope", 4},      {"Iptc.Application2", 23}, {"Xmp.xmp", 0},
      {"Xmp.dc", 0},            {"Xmp.xmpRights", 0},      {"Xmp.xmpMM", 1},        {"Xmp.xmpBJ", 1},
      {"Xmp.xmpTPg", 2},        {"Xmp.xmpDM", 11},         {"Xmp.pdf", 0},          {"Xmp.photoshop", 0},
      {"Xmp.crs", 2},           {"Xmp.tiff", 4},           {"Xmp.exif", 18},        {"Xmp.aux", 0},
      {"Xmp.iptc", 11},
  };
  std::map<std::string, int> counted;
  int hexTags = 0;
  for (const PropertyKey* entry : AllKeys()) {
    std::string group = GroupOf(entry->key), tag = TagOf(entry->key);
    counted[group] += 0;
    if (IsHexTag(tag)) {
      ++hexTags;
      EXPECT_EQ(std::wstring(group.begin(), group.end()) + L'.' + std::wstring(tag.begin(), tag.end()),
                std::wstring(entry->label));
      continue;
    }
    if (group.rfind("Xmp.", 0) == 0) tag[0] = char(toupper(static_cast<unsigned char>(tag[0])));
    if (DefaultLabel(tag) != entry->label) counted[group]++;
  }
  EXPECT_EQ(exceptions, counted);
  EXPECT_EQ(51, hexTags);
  // Labels kept exactly as they are written, blanks and spellings included.
  const std::pair<const char*, const wchar_t*> literal[] = {
      {"Iptc.Application2.ReleaseDate", L"Releae Date"},
      {"Iptc.Envelope.EnvelopeNumber", L"Envelope No. "},
      {"Xmp.exif.GPSSatellites", L" GPS Satellites "},
      {"Xmp.xmpMM.VersionID", L"Version ID Text "},
      {"Xmp.exif.GPSDestDistanceRef", L"GPS Destination Distance Refefrence"},
      {"Xmp.exif.FlashpixVersion", L"FlashpixVersion"},
      {"Xmp.xmpDM.altTimecode", L"Alternative Time code"},
      {"Xmp.xmpDM.startTimecode", L"Start Time Code"},
      {"Exif.Pentax.WhiteBallance", L"White ballance"},
      {"Exif.Pentax.FlashADump", L"FlashADump"},
      {"Exif.Canon.ImageNumber", L"Image number"},
      {"Exif.Olympus.SerialNumber", L"Serial no."},
      {"Exif.Sony.0x9008", L"Exif.Sony.0x9008"},
      {"Exif.Pentax.ColorSpace", L"ID_EXIF_COLORSPACE"},
      {"Exif.Image.JPEGProc", L"JPEGProc"},
      {"Exif.Image.RatingPercent", L"Rating %"},
      {"Exif.Olympus.BWMode", L"B&W mode"},
      {"Exif.Photo.FocalLengthIn35mmFilm", L"Focal Length In 35mm"},
      {"Iptc.Application2.BylineTitle", L"Creator's Job Title"},
  };
  for (const auto& [key, label] : literal) {
    const PropertyKey* entry = key[0] == 'E' ? FindExifKey(key) : key[0] == 'I' ? FindIptcKey(key) : FindXmpKey(key);
    ASSERT_NE(nullptr, entry) << key;
    EXPECT_EQ(std::wstring(label), entry->label) << key;
  }
}

TEST(KeyTableTest, FormattedKeysAreTheExifOnes) {
  int exif = 0, maker = 0;
  for (const PropertyKey& e : ExifKeyTable()) exif += e.format != ValueFormat::kPlain;
  for (const PropertyKey& e : MakerNoteKeyTable()) maker += e.format != ValueFormat::kPlain;
  EXPECT_EQ(20, exif);
  EXPECT_EQ(8, maker);
  for (auto table : {IptcKeyTable(), XmpKeyTable()})
    for (const PropertyKey& e : table) EXPECT_EQ(ValueFormat::kPlain, e.format) << e.key;
}

// ---- against the metadata library's own lists ----

struct LibraryKeys {
  std::set<std::string> keys;                 // named keys the library reports
  std::map<std::string, std::set<int>> tags;  // Exif group -> tag numbers it names
};

LibraryKeys ListLibraryKeys() {
  LibraryKeys lib;
  std::set<std::string> exifGroups, xmpPrefixes;
  for (const PropertyKey* entry : AllKeys()) {
    std::string key = entry->key, group = GroupOf(key);
    if (key.rfind("Exif.", 0) == 0) exifGroups.insert(group.substr(5));
    if (key.rfind("Xmp.", 0) == 0) xmpPrefixes.insert(group.substr(4));
  }
  const std::regex exifLine(R"((Exif\.\w+\.\w+))"), hexNumber(R"(0x([0-9a-f]{4}))");
  for (const std::string& group : exifGroups) {
    std::ostringstream list;
    try {
      Exiv2::ExifTags::taglist(list, group);
    } catch (...) {
      // A group the library does not know lists nothing.
    }
    std::istringstream lines(list.str());
    for (std::string line; std::getline(lines, line);) {
      std::smatch key, number;
      if (!std::regex_search(line, key, exifLine) || !std::regex_search(line, number, hexNumber)) continue;
      lib.keys.insert(key[1]);
      lib.tags[group].insert(std::stoi(number[1], nullptr, 16));
    }
  }
  std::ostringstream datasets;
  Exiv2::IptcDataSets::dataSetList(datasets);
  const std::regex iptcKey(R"(Iptc\.\w+\.\w+)");
  std::string text = datasets.str();
  for (std::sregex_iterator it(text.begin(), text.end(), iptcKey), end; it != end; ++it) lib.keys.insert(it->str());
  for (const std::string& prefix : xmpPrefixes) {
    std::ostringstream properties;
    Exiv2::XmpProperties::printProperties(properties, prefix);
    std::istringstream lines(properties.str());
    for (std::string line; std::getline(lines, line);) {
      std::string name = line.substr(0, line.find(','));
      if (!name.empty()) lib.keys.insert("Xmp." + prefix + "." + name);
    }
  }
  return lib;
}

TEST(KeyTableTest, KeysAgainstTheMetadataLibrarysLists) {
  LibraryKeys lib = ListLibraryKeys();
  ASSERT_GT(lib.keys.size(), 1000u);
  ASSERT_TRUE(lib.keys.count("Exif.Photo.FNumber") && lib.keys.count("Iptc.Application2.Keywords") &&
              lib.keys.count("Xmp.dc.title"));
  // Keys the library never reports with this version: kept as they are, so
  // that a library that does report them shows their rows.
  const std::set<std::string> dead = {
      // Groups and names the library spells otherwise (Sony1 and Sony2; the
      // Pentax white balance; Canon's FileNumber and FocalLength, Olympus's
      // CameraType and Firmware, ...) and unnamed tags it has since named.
      "Exif.Canon.0x0002", "Exif.Canon.0x000d", "Exif.Canon.ImageNumber",
      "Exif.Olympus.0x0301", "Exif.Olympus.0x0303", "Exif.Olympus.0x0304", "Exif.Olympus.0x1009",
      "Exif.Olympus.0x100a", "Exif.Olympus.0x1019", "Exif.Olympus.FirmwareVersion", "Exif.Olympus.SerialNumber",
      "Exif.Panasonic.0x0026", "Exif.Panasonic.0x0029", "Exif.Panasonic.0x0031", "Exif.Panasonic.ImageStabilizer",
      "Exif.Panasonic.SerialNumber", "Exif.Panasonic.SpotMode",
      "Exif.Pentax.WhiteBallance", "Exif.Pentax.WhiteBallanceMode",
      "Exif.Sony.0x2000", "Exif.Sony.0x9001", "Exif.Sony.0x9002", "Exif.Sony.0x9003", "Exif.Sony.0x9004",
      "Exif.Sony.0x9005", "Exif.Sony.0x9006", "Exif.Sony.0x9007", "Exif.Sony.0x9008",
  };
  ASSERT_EQ(28u, dead.size());
  for (const std::string& key : dead) EXPECT_NE(nullptr, FindExifKey(key.c_str())) << key;
  std::set<std::string> found;
  for (const PropertyKey* entry : AllKeys()) {
    std::string key = entry->key, group = GroupOf(key), tag = TagOf(key);
    bool valid = lib.keys.count(key) > 0;
    // An unnamed tag is valid while the library names no tag of that number
    // (it lists some unnamed ones under their "0x" key).
    if (!valid && IsHexTag(tag) && lib.tags.count(group.substr(5)))
      valid = lib.tags[group.substr(5)].count(std::stoi(tag.substr(2), nullptr, 16)) == 0;
    if (!valid) found.insert(key);
  }
  EXPECT_EQ(dead, found);
  if (dead != found) {
    std::string list;
    for (const std::string& key : found) list += key + "\n";
    ADD_FAILURE() << "keys the library does not report:\n" << list;
  }
}

}  // namespace

namespace {

// Every "ID_" text key the rows show has an English text in the shipped
// language file, so that no row shows a bare key.
TEST(KeyTableTest, ShippedLanguageHoldsEveryTextKey) {
  ASSERT_TRUE(theApp.ParseLanguageFile(QM_APP_SOURCE L"\\data\\language.xml"));
  std::set<std::wstring> keys = {
      L"ID_FILENAME", L"ID_DIMENSIONS", L"ID_FILE_SIZE", L"ID_PROPERTIES_TITLE_COLORS", L"ID_N_BITS", L"ID_PAGES",
      L"ID_PROPERTIES_TITLE_IMAGETYPE", L"ID_LAST_MODIFIED", L"ID_FOLDER", L"ID_EXIF",
      L"ID_EXIF_RESOLUTIONUNIT_INCH", L"ID_EXIF_RESOLUTIONUNIT_CM", L"ID_EXIF_SRGB", L"ID_EXIF_UNCALIBRATED"};
  for (int i = 1; i <= 8; ++i) keys.insert(L"ID_EXIF_ORIENTATION_C" + std::to_wstring(i));
  for (auto table : {ExifKeyTable(), MakerNoteKeyTable()})
    for (const PropertyKey& e : table)
      if (std::wstring(e.label).rfind(L"ID_", 0) == 0) keys.insert(e.label);
  EXPECT_EQ(36u, keys.size());
  for (const std::wstring& key : keys) EXPECT_NE(key, theApp.GetTextInLanguage(key.c_str(), L"english"));
  theApp.UnloadLanguage();
}

}  // namespace

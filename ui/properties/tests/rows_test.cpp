// The groups of rows: file facts of a picture, a file and a folder, and the
// Exif, IPTC and XMP loops over metadata built in memory (order of the data,
// passed-over and unlisted data, empty values, a library error mid-way).
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <exiv2/exiv2.hpp>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/pictures/picture_metadata.h"
#include "imaging/image.h"
#include "tests/support/qmtest.h"
#include "ui/items/items.h"
#include "ui/properties/metadata_rows.h"

namespace {

const char kLanguage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Language><english display=\"English\">"
    "<ID_FILENAME>Name</ID_FILENAME><ID_DIMENSIONS>Dimensions</ID_DIMENSIONS><ID_FILE_SIZE>Size</ID_FILE_SIZE>"
    "<ID_PROPERTIES_TITLE_COLORS>Colors</ID_PROPERTIES_TITLE_COLORS><ID_N_BITS>%d bits %n</ID_N_BITS>"
    "<ID_PAGES>Pages</ID_PAGES><ID_PROPERTIES_TITLE_IMAGETYPE>Type</ID_PROPERTIES_TITLE_IMAGETYPE>"
    "<ID_LAST_MODIFIED>Modified</ID_LAST_MODIFIED><ID_FOLDER>Folder</ID_FOLDER><ID_EXIF>Exif data</ID_EXIF>"
    "<ID_MAKES>Camera maker</ID_MAKES><ID_EXIF_ORIENTATION>Orientation</ID_EXIF_ORIENTATION>"
    "<ID_EXIF_ORIENTATION_C6>Rotated right</ID_EXIF_ORIENTATION_C6>"
    "</english></Language>";

struct Group {
  std::wstring caption;
  std::vector<std::wstring> rows;
  bool operator==(const Group&) const = default;
};

// Takes the groups out of the array and gives back its references.
std::vector<Group> Take(CSimpleArray<CListItems*>& groups) {
  std::vector<Group> out;
  for (int i = 0; i < groups.GetSize(); ++i) {
    EXPECT_EQ(1, groups[i]->GetRefCount());
    out.push_back({groups[i]->caption, groups[i]->texts});
    groups[i]->Release();
  }
  groups.RemoveAll();
  return out;
}

std::wstring Labelled(const wchar_t* key) { return theApp.GetLocalizedText(key); }

class RowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallMetadataReader();
    qmtest::WriteFileBytes(dir.File(L"language.xml"), std::string(kLanguage));
    ASSERT_TRUE(theApp.ParseLanguageFile(dir.File(L"language.xml").c_str()));
    theApp.SetLanguage(L"english");
  }
  void TearDown() override { theApp.UnloadLanguage(); }

  std::vector<Group> Metadata(Exiv2::Image& image, bool* completed = nullptr) {
    CSimpleArray<CListItems*> groups;
    bool done = AppendMetadataGroups(image, Labelled, groups);
    if (completed) *completed = done;
    return Take(groups);
  }

  static Exiv2::Image::AutoPtr NewImage() { return Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg); }
  qmtest::TempDir dir;
};

TEST_F(RowsTest, GroupsAndRowsFollowThePicturesData) {
  Exiv2::Image::AutoPtr image = NewImage();
  Exiv2::ExifData& exif = image->exifData();
  exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(100);
  exif["Exif.Image.Make"] = std::string("Tolvane");
  exif["Exif.Photo.ExifVersion"] = std::string("0230");          // not listed: no row
  exif["Exif.Image.Orientation"] = uint16_t(6);
  exif["Exif.Image.Model"] = std::string("");                     // empty value: passed over
  exif["Exif.Photo.MeteringMode"] = uint16_t(7);                  // outside the words: value text
  exif["Exif.Pentax.WhiteBalance"] = uint16_t(1);                 // the table spells it otherwise
  exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(-1, 3);  // not listed
  Exiv2::IptcData& iptc = image->iptcData();
  iptc["Iptc.Application2.Headline"] = std::string("");           // listed, empty: label and TAB
  Exiv2::Value::AutoPtr keyword = Exiv2::Value::create(Exiv2::string);
  for (const char* word : {"harbour", "dusk"}) {  // a repeated dataset
    keyword->read(word);
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), keyword.get());
  }
  iptc["Iptc.Envelope.EnvelopeNumber"] = std::string("12345678");
  iptc["Iptc.Application2.ReleaseDate"] = std::string("2008-05-10");
  Exiv2::XmpData& xmp = image->xmpData();
  xmp["Xmp.exif.GPSSatellites"] = "7";
  xmp["Xmp.tiff.Orientation"] = "6";      // plain in XMP
  xmp["Xmp.iptcExt.City"] = "Tolvane";    // a namespace without entries
  xmp["Xmp.dc.format"] = "image/jpeg";

  const std::vector<Group> expected = {
      {L"Exif data",
       {L"ISO Speed Ratings\t100", L"Camera maker\tTolvane", L"Orientation\tRotated right", L"Metering Mode\t7"}},
      {L"IPTC",
       {L"Headline\t", L"Keywords\tharbour", L"Keywords\tdusk", L"Envelope No. \t12345678",
        L"Releae Date\t2008-05-10"}},
      {L"XMP", {L" GPS Satellites \t7", L"Orientation\t6", L"Format\timage/jpeg"}},
  };
  bool completed = false;
  EXPECT_EQ(expected, Metadata(*image, &completed));
  EXPECT_TRUE(completed);

  // The same keys in another order give the rows in that order.
  Exiv2::Image::AutoPtr reversed = NewImage();
  reversed->exifData()["Exif.Image.Orientation"] = uint16_t(6);
  reversed->exifData()["Exif.Image.Make"] = std::string("Tolvane");
  reversed->exifData()["Exif.Photo.ISOSpeedRatings"] = uint16_t(100);
  EXPECT_EQ((std::vector<Group>{{L"Exif data",
                                 {L"Orientation\tRotated right", L"Camera maker\tTolvane", L"ISO Speed Ratings\t100"}}}),
            Metadata(*reversed));
}

TEST_F(RowsTest, EachKindHasItsGroupExactlyWhenItHasData) {
  Exiv2::Image::AutoPtr xmpOnly = NewImage();
  xmpOnly->xmpData()["Xmp.dc.format"] = "image/jpeg";
  EXPECT_EQ((std::vector<Group>{{L"XMP", {L"Format\timage/jpeg"}}}), Metadata(*xmpOnly));

  // Only unlisted keys, and an orientation outside its table: the group stands without rows.
  Exiv2::Image::AutoPtr unlisted = NewImage();
  unlisted->exifData()["Exif.Photo.ExifVersion"] = std::string("0230");
  unlisted->exifData()["Exif.Image.Orientation"] = uint16_t(9);
  unlisted->exifData()["Exif.Thumbnail.Compression"] = uint16_t(6);
  unlisted->iptcData()["Iptc.Application2.0x00fe"] = std::string("x");
  EXPECT_EQ((std::vector<Group>{{L"Exif data", {}}, {L"IPTC", {}}}), Metadata(*unlisted));

  Exiv2::Image::AutoPtr none = NewImage();
  EXPECT_TRUE(Metadata(*none).empty());
}

TEST_F(RowsTest, ALibraryErrorEndsTheFillingKeepingWhatWasMade) {
  Exiv2::Image::AutoPtr image = NewImage();
  image->exifData()["Exif.Image.Make"] = std::string("Tolvane");
  image->exifData().add(Exiv2::ExifKey("Exif.Image.Model"), nullptr);  // no value: the library throws
  image->exifData()["Exif.Image.Software"] = std::string("never shown");
  image->iptcData()["Iptc.Application2.City"] = std::string("never shown");
  bool completed = true;
  EXPECT_EQ((std::vector<Group>{{L"Exif data", {L"Camera maker\tTolvane"}}}), Metadata(*image, &completed));
  EXPECT_FALSE(completed);
}

// A picture held in memory with the facts the decoder would have set.
struct Picture {
  explicit Picture(const std::wstring& path) : image(new CImage(path.c_str())) {}
  ~Picture() { image->Release(); }
  CImage* image;
};

std::wstring ExpectedTime(const FILETIME& time) {
  SYSTEMTIME st;
  FileTimeToSystemTime(&time, &st);
  wchar_t date[50], clock[50];
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 50);
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, clock, 50);
  return std::wstring(date) + L" " + clock;
}

TEST_F(RowsTest, FileFactsOfAPicture) {
  qmtest::WriteFileBytes(dir.File(L"pages.tif"), std::string("not read"));
  Picture picture(dir.File(L"pages.tif"));
  CImage* image = picture.image;
  image->format = kFormatPng;  // a format without metadata: no file is read
  image->width = 640;
  image->height = 480;
  image->bitsPerPixel = 24;
  image->fileSize = 2048;
  image->fileTime = {0x5E0F2000, 0x01D8A9B0};
  image->frames = {new CImage(), new CImage()};
  CSimpleArray<CListItems*> groups;
  theApp.GetImageProperties(image, 0, groups);
  wchar_t size[50];
  StrFormatByteSizeW(2048, size, 50);
  EXPECT_EQ((std::vector<Group>{{L"",
                                 {L"Name\tpages.tif", L"Dimensions\t640 x 480", std::wstring(L"Size\t") + size,
                                  L"Colors\t24 bits %n", L"Pages\t3", L"Type\tTIFF",
                                  L"Modified\t" + ExpectedTime(image->fileTime)}}}),
            Take(groups));

  // Modified: " *" after the name, no size and no time (SetModified clears
  // them); one page; an extension without a format gives an empty type.
  for (CImage* frame : image->frames) frame->Release();
  image->frames.clear();
  image->SetModified(true);
  image->SetPath(dir.File(L"picture.xyz").c_str());
  theApp.GetImageProperties(image, 0, groups);
  EXPECT_EQ((std::vector<Group>{
                {L"", {L"Name\tpicture.xyz *", L"Dimensions\t640 x 480", L"Colors\t24 bits %n", L"Type\t"}}}),
            Take(groups));
}

TEST_F(RowsTest, FilesAndFolders) {
  CSimpleArray<CListItems*> groups;
  theApp.GetFileProperties(dir.path().c_str(), groups);
  std::wstring folder = dir.path().substr(dir.path().rfind(L'\\') + 1);
  EXPECT_EQ((std::vector<Group>{{L"", {L"Folder\t" + folder}}}), Take(groups));

  std::wstring file = dir.File(L"notes.txt");
  qmtest::WriteFileBytes(file, std::string("text"));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
  theApp.GetFileProperties(file.c_str(), groups);
  EXPECT_EQ((std::vector<Group>{{L"", {L"Name\tnotes.txt", L"Modified\t" + ExpectedTime(data.ftLastWriteTime)}}}),
            Take(groups));

  // A file that cannot be opened keeps its name row.
  theApp.GetFileProperties(dir.File(L"gone.jpg").c_str(), groups);
  EXPECT_EQ((std::vector<Group>{{L"", {L"Name\tgone.jpg"}}}), Take(groups));
}

}  // namespace

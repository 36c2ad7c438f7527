// Reading a picture's metadata from its file: a JPEG is read only up to its
// scan, larger files of other kinds are mapped whole. The rows of every
// fixture, enlarged so that each way of reading is taken, equal the rows of
// the library reading the whole file from memory.
#include <gtest/gtest.h>

#include <windows.h>

#include <exiv2/exiv2.hpp>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/pictures/jpeg_head.h"
#include "app/pictures/picture_metadata.h"
#include "imaging/image.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"
#include "ui/items/items.h"
#include "ui/properties/metadata_rows.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(JpegHeadTest, WalksTheSegmentsToTheScan) {
  const Bytes slack(kJpegHeadSlack, 0x11);
  auto with = [&](Bytes head, bool addSlack = true) {
    if (addSlack) head.insert(head.end(), slack.begin(), slack.end());
    return head;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    JpegHeadStatus status;
    size_t size;
  } cases[] = {
      {"segments, then the scan", with({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 1, 2, 0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xDA}),
       JpegHeadStatus::kEnd, 14 + kJpegHeadSlack},
      {"fill bytes and junk between segments",
       with({0xFF, 0xD8, 0x00, 0x17, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x02, 0x42, 0xFF, 0xFF, 0xDA}), JpegHeadStatus::kEnd,
       14 + kJpegHeadSlack},
      {"end of image before any scan", with({0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x03, 'a', 0xFF, 0xD9}),
       JpegHeadStatus::kEnd, 9 + kJpegHeadSlack},
      {"the slack not there yet", with({0xFF, 0xD8, 0xFF, 0xDA}, false), JpegHeadStatus::kMore, 4 + kJpegHeadSlack},
      {"a segment running past the bytes", {0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x00, 1, 2, 3}, JpegHeadStatus::kMore,
       4 + 0x100 + 1},
      {"a length cut in two", {0xFF, 0xD8, 0xFF, 0xE1, 0x01}, JpegHeadStatus::kMore, 6},
      {"a marker not yet read", {0xFF, 0xD8, 0xFF}, JpegHeadStatus::kMore, 4},
      {"too short to tell", {0xFF}, JpegHeadStatus::kMore, 2},
      {"no start of image", with({0x49, 0x49, 0x2A, 0x00}), JpegHeadStatus::kWhole, 0},
      {"a length below two", with({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xDA}), JpegHeadStatus::kWhole, 0},
      {"a restart marker between segments", with({0xFF, 0xD8, 0xFF, 0xD3, 0xFF, 0xDA}), JpegHeadStatus::kWhole, 0},
      {"a second start of image", with({0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xDA}), JpegHeadStatus::kWhole, 0},
  };
  for (const Case& c : cases) {
    JpegHead head = FindJpegHead(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.status, head.status) << c.what;
    if (c.status != JpegHeadStatus::kWhole) EXPECT_EQ(c.size, head.size) << c.what;
  }
}

struct Group {
  std::wstring caption;
  std::vector<std::wstring> rows;
  bool operator==(const Group&) const = default;
};

std::vector<Group> Take(CSimpleArray<CListItems*>& groups, int from) {
  std::vector<Group> out;
  for (int i = 0; i < groups.GetSize(); ++i) {
    if (i >= from) out.push_back({groups[i]->caption, groups[i]->texts});
    groups[i]->Release();
  }
  groups.RemoveAll();
  return out;
}

std::wstring Label(const wchar_t* key) { return key; }

// The metadata groups of the pane for the file (the file facts left out).
std::vector<Group> PaneGroups(const std::wstring& path) {
  CImage* image = new CImage(path.c_str());
  image->format = GetImageFormatFromPath(path.c_str());
  CSimpleArray<CListItems*> groups;
  theApp.GetImageProperties(image, 0, groups);
  image->Release();
  return Take(groups, 1);
}

// The same groups with the library reading all of the file's bytes.
std::vector<Group> WholeFileGroups(const Bytes& bytes) {
  CSimpleArray<CListItems*> groups;
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
    image->readMetadata();
    AppendMetadataGroups(*image, Label, groups);
  } catch (...) {
  }
  return Take(groups, 0);
}

// An application segment of `size` bytes in all (marker and length included).
Bytes Padding(uint8_t marker, size_t size) {
  Bytes segment(size, 0x5A);
  segment[0] = 0xFF;
  segment[1] = marker;
  segment[2] = uint8_t((size - 2) >> 8);
  segment[3] = uint8_t(size - 2);
  return segment;
}

const char kLibrary[] = "ui/properties";

TEST(MetadataReadTest, LargeFilesGiveTheRowsOfTheWholeFile) {
  InstallMetadataReader();
  theApp.UnloadLanguage();
  qmtest::TempDir dir;
  const Bytes tail(200 * 1024, 0x00);
  // Each way of reading the file: a JPEG's head cut at its scan, a head that
  // grows past the first read (two segments of almost 64 KB before the
  // metadata), a JPEG that cannot be walked and another kind of file, both
  // larger than the first read.
  enum Change { kTail, kSegmentsFirst, kRestartFirst };
  // `exif`: the whole file gives Exif rows (so the comparison is not one of
  // empty groups).
  struct Case {
    const char* picture;
    Change change;
    bool exif;
  } cases[] = {
      {"photo.jpg", kTail, true},
      {"photo.jpg", kSegmentsFirst, true},
      {"photo.jpg", kRestartFirst, true},
      {"maker-canon.jpg", kTail, true},
      {"maker-olympus.jpg", kSegmentsFirst, true},
      {"damaged-ifd-loop.jpg", kTail, false},
      {"damaged-count.jpg", kTail, false},
      {"damaged-xmp.jpg", kSegmentsFirst, false},
      {"damaged-iptc.jpg", kTail, false},
      {"damaged-dates.jpg", kTail, false},
      {"photo.tif", kTail, true},
  };
  for (const Case& c : cases) {
    if (!qmtest::FixtureMade(kLibrary, c.picture)) continue;
    Bytes bytes = qmtest::ReadFileBytes(qmtest::FixturePath(kLibrary, c.picture));
    ASSERT_GT(bytes.size(), 2u);
    Bytes first;
    if (c.change == kSegmentsFirst) {
      first = Padding(0xEF, 65000);
      Bytes second = Padding(0xEE, 65000);
      first.insert(first.end(), second.begin(), second.end());
    } else if (c.change == kRestartFirst) {
      first = {0xFF, 0xD0};
    }
    bytes.insert(bytes.begin() + 2, first.begin(), first.end());  // after the start of image
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    std::wstring path = dir.File(qmtest::Widen(std::to_string(int(c.change)) + c.picture));
    ASSERT_TRUE(qmtest::WriteFileBytes(path, bytes));

    std::vector<Group> expected = WholeFileGroups(bytes);
    EXPECT_EQ(expected, PaneGroups(path)) << c.picture << " change " << int(c.change);
    bool exif = !expected.empty() && expected[0].caption == L"ID_EXIF" && expected[0].rows.size() > 3;
    EXPECT_EQ(c.exif, exif) << c.picture << " change " << int(c.change);
  }
}

}  // namespace

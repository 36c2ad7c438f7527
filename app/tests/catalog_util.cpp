/*
 * Opens the application's catalog for a test and fills it with fixed records that can be checked
 * after a reopen or a killed run. Filling and checking share the constants below, so both must run
 * on the same catalog, the filling first and on one without folders. Each helper that touches the
 * catalog holds its lock throughout. The thumbnail maker stands apart and needs no catalog.
 */
#include "app/tests/catalog_util.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/catalog/folder_index.h"

namespace {
const std::wstring kCollections[] = {L"C:\\Photos", L"D:\\Holiday 2026"};
const uint8_t kOrderKey[5] = {0, 0, 0, 0, 7};
const std::wstring kOrderValue = L"b.jpg|a.jpg|c.jpg";

// Sizes are in bytes without a terminator: the 9 characters of C:\Photos make 18 bytes.
nDB::Stream Wrap(const std::wstring& text) {
  return nDB::Stream(const_cast<wchar_t*>(text.c_str()), uint32_t(text.size() * 2), uint32_t(text.size() * 2));
}
}  // namespace

OpenCatalogForTest::OpenCatalogForTest(const std::wstring& path) {
  CriticalSectionLock hold(theApp.CatalogLock());
  ok = theApp.OpenCatalog(path.c_str());
  theApp.FolderIndex().Attach(ok ? theApp.CatalogTable(kCatalogFolderSymbol) : nullptr, theApp.CatalogLock());
  theApp.FolderIndex().Reload();
}

// The index is detached before the catalog closes, so that it doesn't keep a table of a closed
// catalog.
OpenCatalogForTest::~OpenCatalogForTest() {
  CriticalSectionLock hold(theApp.CatalogLock());
  theApp.FolderIndex().Attach(nullptr, theApp.CatalogLock());
  theApp.FolderIndex().Reload();
  theApp.CloseCatalog();
  theApp.SetCatalogDirty(false);
}

void FillCollectionsAndOrders() {
  CriticalSectionLock hold(theApp.CatalogLock());
  // Marked dirty before the first write, so the lock file already exists if the process dies
  // during the writes.
  theApp.SetCatalogDirty(true);
  for (const std::wstring& c : kCollections) {
    nDB::Stream key = Wrap(c);
    ASSERT_TRUE(theApp.CatalogTable(kCatalogCollections)->PutKey(key));
  }
  nDB::Stream key(const_cast<uint8_t*>(kOrderKey), 5, 5);
  nDB::Stream value = Wrap(kOrderValue);
  ASSERT_TRUE(theApp.CatalogTable(kCatalogCustomOrder)->Put(key, value));
  ASSERT_TRUE(theApp.FolderIndex().AddFolder(kCollections[0].c_str()));
}

void ExpectCollectionsAndOrders() {
  CriticalSectionLock hold(theApp.CatalogLock());
  for (const std::wstring& c : kCollections) {
    nDB::Stream key = Wrap(c);
    EXPECT_TRUE(theApp.CatalogTable(kCatalogCollections)->Contains(key));
  }
  nDB::Stream key(const_cast<uint8_t*>(kOrderKey), 5, 5);
  nDB::Stream value;
  value.ResetGrowable();
  ASSERT_TRUE(theApp.CatalogTable(kCatalogCustomOrder)->Get(key, value));
  EXPECT_EQ(kOrderValue, std::wstring(reinterpret_cast<wchar_t*>(value.GetData()), value.GetSize() / 2));
  // Folder numbers start at 0, so the first folder added to a fresh catalog must be found under 0.
  EXPECT_EQ(0, theApp.FolderIndex().FindFolder(kCollections[0].c_str()));
}

// The caller owns the image and gives it up with Release. Colour values wrap at 256: x = 159 with
// seed 100 gives 3.
CImage* MakeTestThumbnail(int w, int h, int seed) {
  CImage* image = new CImage();
  image->Create(w, h, 24, 0);
  for (int y = 0; y < h; y++) {
    uint8_t* row = image->GetScanLine(y, true);
    for (int x = 0; x < w; x++) {
      row[x * 3] = uint8_t(x + seed);
      row[x * 3 + 1] = uint8_t(y * 2);
      row[x * 3 + 2] = uint8_t((x / 8 + y / 8 + seed) * 37);
    }
  }
  image->fullWidth = w * 40;
  image->fullHeight = h * 40;
  image->fileTime.dwLowDateTime = 0x12345678u + uint32_t(seed);
  image->fileTime.dwHighDateTime = 0x01D00000u;
  return image;
}

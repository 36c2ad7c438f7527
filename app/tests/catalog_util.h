// Helpers of the catalog, folder-index and thumbnail tests: the application's
// catalog opened on a test path, the collections and custom orders that must
// survive a killed run, and made-up thumbnails.
#pragma once

#include <string>

#include "app/application.h"
#include "imaging/image.h"

// Opens theApp's catalog at `path` with the folder index attached; closes
// it (clean, lock file removed) when it goes.
struct OpenCatalogForTest {
  explicit OpenCatalogForTest(const std::wstring& path);
  ~OpenCatalogForTest();
  bool ok = false;
};

// Two collections, one custom order and the folder of the collections.
void FillCollectionsAndOrders();
void ExpectCollectionsAndOrders();

// A 24-bit picture of `w` x `h` whose pattern depends on `seed` (and
// compresses), with a full size of 40 times its own.
CImage* MakeTestThumbnail(int w, int h, int seed);

// Loading a compiled skin file into the skin records and the shared skin
// image. CApplication::LoadSkin finds the current skin's file (skin_list.h)
// and calls LoadSkinFile with the application's Skin and a source that opens
// the embedded bitmap through the image cache.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/skin/skin_image.h"
#include "app/skin/skin_records.h"
#include "app/skin/skin_values.h"

// Where the skin bitmap's pixels come from: `open` decodes a picture file
// completely and returns it with one reference for the caller (null when it
// cannot be decoded); `release` gives such an image back.
struct SkinImageSource {
  std::function<CImage*(const std::wstring& path)> open;
  SkinImageRelease release;
};

// What a loaded skin leaves in the application: the records, the shared skin
// image with its DC and the solid brush of the "EDIT" background's fill colour.
struct Skin {
  Skin() = default;
  ~Skin();
  Skin(const Skin&) = delete;
  Skin& operator=(const Skin&) = delete;

  SkinRecords records;
  SkinImage image;
  HBRUSH editBrush = nullptr;
};

// Opens the skin file read-only with its table "db" and loads it. False when
// the file cannot be opened as a skin database, has no table "db", or its
// embedded bitmap cannot be decoded or installed; the records then keep their values.
bool LoadSkinFile(const std::wstring& path, Skin& skin, const SkinImageSource& source);

// The same from an open table. A skin without "SKIN_FILE" or without the
// embedded bitmap keeps the previous bitmap.
bool LoadSkinFromTable(SkinTableReader& table, Skin& skin, const SkinImageSource& source);

// Reads the single values and element records (the bitmap aside). Keys that
// the skin lacks read as 0, except anchors, button offsets and the animation,
// which keep their previous values.
void ReadSkinRecords(SkinTableReader& table, SkinRecords& records);

// Writes an embedded file ("file://" + name) to the temporary folder as
// "<temp>\<n><name>" with the first n from 0 up that names no file; true
// when the entry existed and the file was written. `path` gets the name even
// when the entry is missing.
bool ExtractSkinFile(SkinTableReader& table, const std::string& key, std::wstring* path);

// Loading a compiled skin file into the skin records and the shared skin
// bitmap. CApplication::LoadSkin finds the current skin's file (skin_list.h)
// and calls LoadSkinFile with the application's Skin and a decoder that opens
// the embedded bitmap through the image cache.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/skin/skin_bitmap.h"
#include "app/skin/skin_records.h"
#include "app/skin/skin_values.h"

// Decodes a picture file into 32-bit pixels with alpha (not premultiplied).
using SkinImageDecoder = std::function<bool(const std::wstring& path, SkinPixels* pixels)>;

// What a loaded skin leaves in the application: the records, the bitmap and
// the solid brush of the "EDIT" background's fill colour.
struct Skin {
  Skin() = default;
  ~Skin();
  Skin(const Skin&) = delete;
  Skin& operator=(const Skin&) = delete;

  SkinRecords records;
  SkinBitmap bitmap;
  HBRUSH editBrush = nullptr;
};

// Opens the skin file read-only with its table "db" and loads it. False when
// the file cannot be opened as a skin database, has no table "db", or its
// embedded bitmap cannot be decoded; the records then keep their values.
bool LoadSkinFile(const std::wstring& path, Skin& skin, const SkinImageDecoder& decode);

// The same from an open table. A skin without "SKIN_FILE" or without the
// embedded bitmap keeps the previous bitmap.
bool LoadSkinFromTable(SkinTableReader& table, Skin& skin, const SkinImageDecoder& decode);

// Reads the single values and element records (the bitmap aside). Keys that
// the skin lacks read as 0, except anchors, button offsets and the animation,
// which keep their previous values.
void ReadSkinRecords(SkinTableReader& table, SkinRecords& records);

// Writes an embedded file ("file://" + name) to the temporary folder as
// "<temp>\<n><name>" with the first n from 0 up that names no file; true
// when the entry existed and the file was written. `path` gets the name even
// when the entry is missing.
bool ExtractSkinFile(SkinTableReader& table, const std::string& key, std::wstring* path);

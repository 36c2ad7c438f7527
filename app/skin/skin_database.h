// Skin files on disk: a storage database with one table "db" (variable-size
// keys and values, values in data pages), read and written through the
// SkinTableReader and SkinTableWriter interfaces.
#pragma once

#include <memory>
#include <string>

#include "app/skin/skin_values.h"

// An open skin file, read-only. Null when the file cannot be opened as a
// storage database or has no table "db".
class SkinDatabaseReader : public SkinTableReader {
 public:
  virtual ~SkinDatabaseReader() = default;
};
std::unique_ptr<SkinDatabaseReader> OpenSkinDatabase(const std::wstring& path);

// A new skin file, created or overwritten. Null when the file cannot be
// created. Closing (destruction) writes it out.
class SkinDatabaseWriter : public SkinTableWriter {
 public:
  virtual ~SkinDatabaseWriter() = default;
};
std::unique_ptr<SkinDatabaseWriter> CreateSkinDatabase(const std::wstring& path);

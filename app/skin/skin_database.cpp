/*
 * Adapts one storage table to the skin reader and writer interfaces. Reader and Writer each own a
 * SkinDatabase, which opens the file in the mode needed and closes it on destruction, so the
 * object handed to the caller keeps the file open for its whole life.
 */
#include "app/skin/skin_database.h"

#include "storage/storage.h"

namespace {

constexpr int kModeCreate = 0;
constexpr int kModeReadOnly = 3;

// Points at the string's own bytes without copying them, so the string must outlive the result.
// Values use it too.
nDB::STREAM KeyStream(const std::string& key) {
  return nDB::STREAM{reinterpret_cast<uint8_t*>(const_cast<char*>(key.data())), uint32_t(key.size()),
                     uint32_t(key.size()), 0};
}

// Opens the database and its table "db"; the table is created only when
// writing.
class SkinDatabase {
 public:
  bool Open(const std::wstring& path, bool create) {
    if (!database_.Open(path.c_str(), create ? kModeCreate : kModeReadOnly)) return false;
    table_ = database_.OpenTable("db", 0, false, 0, true, create);
    // Reading requires the table, so a Reader handed out by OpenSkinDatabase can use table()
    // without a null test.
    return table_ != nullptr || create;
  }
  ~SkinDatabase() {
    // The table is closed while its database is still open.
    if (table_) database_.CloseTable(table_);
    database_.Close();
  }
  nDB::Table* table() { return table_; }

 private:
  nDB::Database database_;
  nDB::Table* table_ = nullptr;
};

class Reader : public SkinDatabaseReader {
 public:
  SkinDatabase db;

  bool Get(const std::string& key, std::string* value) override {
    nDB::STREAM k = KeyStream(key);
    nDB::Stream v;
    v.ResetGrowable();
    if (!db.table()->Get(&k, v.GetSTREAM())) return false;
    // Copying by size keeps zero bytes, which embedded bitmaps can contain. A null `value` only
    // asks whether the key exists.
    if (value) value->assign(reinterpret_cast<const char*>(v.GetData()), v.GetSize());
    return true;
  }
  bool Has(const std::string& key) override {
    nDB::STREAM k = KeyStream(key);
    return db.table()->Contains(&k);
  }
};

class Writer : public SkinDatabaseWriter {
 public:
  SkinDatabase db;

  bool Put(const std::string& key, const std::string& value) override {
    // A database whose table could not be created takes nothing.
    if (!db.table()) return false;
    nDB::STREAM k = KeyStream(key);
    nDB::STREAM v = KeyStream(value);
    return db.table()->Put(&k, &v);
  }
};

}  // namespace

std::unique_ptr<SkinDatabaseReader> OpenSkinDatabase(const std::wstring& path) {
  auto reader = std::make_unique<Reader>();
  if (!reader->db.Open(path, false)) return nullptr;
  return reader;
}

std::unique_ptr<SkinDatabaseWriter> CreateSkinDatabase(const std::wstring& path) {
  auto writer = std::make_unique<Writer>();
  if (!writer->db.Open(path, true)) return nullptr;
  return writer;
}

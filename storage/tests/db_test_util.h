// Helpers shared by the database tests.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "storage/storage.h"
#include "support/qmtest.h"

namespace dbtest {

// A view of s: s must outlive the record.
inline nDB::STREAM S(const std::string& s) {
  return nDB::STREAM{reinterpret_cast<uint8_t*>(const_cast<char*>(s.data())), uint32_t(s.size()),
                     uint32_t(s.size()), 0};
}

// A view of a string literal (or any string that outlives the record).
inline nDB::STREAM S(const char* s) {
  const uint32_t n = uint32_t(std::strlen(s));
  return nDB::STREAM{reinterpret_cast<uint8_t*>(const_cast<char*>(s)), n, n, 0};
}

// The value under key, read into a growable stream.
inline std::optional<std::string> Get(nDB::Table* t, const std::string& key) {
  nDB::Stream v;
  v.ResetGrowable();
  nDB::STREAM k = S(key);
  if (!t->Get(&k, v.GetSTREAM())) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(v.GetData()), v.GetSize());
}

inline bool Put(nDB::Table* t, const std::string& key, const std::string& value) {
  nDB::STREAM k = S(key), v = S(value);
  return t->Put(&k, &v);
}

inline bool Delete(nDB::Table* t, const std::string& key) {
  nDB::STREAM k = S(key);
  return t->Delete(&k);
}

inline std::string CursorKey(nDB::Cursor* c) {
  nDB::Stream k;
  k.ResetGrowable();
  if (!c->GetKey(k.GetSTREAM())) return "<none>";
  return std::string(reinterpret_cast<const char*>(k.GetData()), k.GetSize());
}

inline std::string CursorValue(nDB::Cursor* c) {
  nDB::Stream v;
  v.ResetGrowable();
  if (!c->GetValue(v.GetSTREAM())) return "<none>";
  return std::string(reinterpret_cast<const char*>(v.GetData()), v.GetSize());
}

// A small valid database written at `path`, with 1 KiB pages: a string
// table, a table of long values, a table of long keys (`rows` entries each)
// and a user data block; its bytes, or none when it could not be made.
inline std::vector<unsigned char> WriteSampleDatabase(const std::wstring& path, int rows = 300) {
  {
    nDB::Database db;
    db.SetPageSize(1024);
    if (!db.Open(path.c_str(), nDB::kOpenCreate)) return {};
    nDB::Table* a = db.OpenTable("strings", 0, false, 0, false, true);
    nDB::Table* b = db.OpenTable("values", 0, false, 0, true, true);
    nDB::Table* c = db.OpenKeyTable("keys", 0, true, true);
    for (int i = 0; i < rows; ++i) {
      const std::string k = "key" + std::to_string(i);
      Put(a, k, "value" + std::to_string(i));
      Put(b, k, std::string(50 + i * 7, char('a' + i % 26)));
      const std::string lk = std::string(300 + i, 'k') + k;
      nDB::STREAM ks = S(lk);
      c->PutKey(&ks);
    }
    nDB::Stream user;
    user.Write("user data", 9);
    db.WriteUserData(&user);
    db.CloseTable(a);
    db.CloseTable(b);
    db.CloseTable(c);
    db.Close();
  }
  return qmtest::ReadFileBytes(path);
}

// A database file in a fresh folder.
struct TempDb {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"test.qdb");
  nDB::Database db;
  bool Open(int mode = nDB::kOpenOrCreate, uint16_t pageSize = 8192) {
    db.SetPageSize(pageSize);
    return db.Open(path.c_str(), mode);
  }
  int64_t FileSize() const { return int64_t(qmtest::ReadFileBytes(path).size()); }
};

}  // namespace dbtest

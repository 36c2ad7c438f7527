// zlib, minizip and SQLite: a zip written and read back, a compress round
// trip and an in-memory query.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <minizip/zip.h>
#include <minizip/unzip.h>
#include <sqlite3.h>

#include "support/qmtest.h"

namespace {

// Runs three C libraries through their ordinary calls: data goes in, comes out again and is
// compared, with the status code checked at nearly every step. Each test creates and closes its
// own handles, so the order of the tests doesn't matter. The zip passes through a real file in a
// temporary folder, while the other two stay in memory.
TEST(Zlib, CompressesAndUncompresses) {
  std::string text(2000, 'q');
  // The size is used both ways: it goes in as the room available, here the worst case, and comes
  // out as the bytes used. backSize below works alike.
  uLongf packedSize = compressBound(text.size());
  std::vector<Bytef> packed(packedSize);
  ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
  EXPECT_LT(packedSize, 100u);
  std::string back(text.size(), '\0');
  uLongf backSize = back.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &backSize, packed.data(), packedSize), Z_OK);
  EXPECT_EQ(back, text);
}

TEST(Minizip, WritesAndReadsBackAZip) {
  qmtest::TempDir dir;
  std::string path = qmtest::Narrow(dir.File(L"album.zip"));
  const std::string content = "caption of the first photo";
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(zipOpenNewFileInZip(zip, "notes/caption.txt", nullptr, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION), ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  // Closing the archive writes the central directory, which unzOpen needs to find the entries, so
  // it must come after the entry is closed and before the file is opened for reading.
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

  unzFile unzip = unzOpen(path.c_str());
  ASSERT_NE(unzip, nullptr);
  ASSERT_EQ(unzLocateFile(unzip, "notes/caption.txt", 0), UNZ_OK);
  ASSERT_EQ(unzOpenCurrentFile(unzip), UNZ_OK);
  // Ten spare bytes let an entry that came back too long show up in the count instead of being cut
  // to fit.
  std::string back(content.size() + 10, '\0');
  int got = unzReadCurrentFile(unzip, back.data(), static_cast<unsigned>(back.size()));
  ASSERT_EQ(got, static_cast<int>(content.size()));
  back.resize(got);
  EXPECT_EQ(back, content);
  EXPECT_EQ(unzCloseCurrentFile(unzip), UNZ_OK);
  // An unknown name has a code of its own, given when the list of entries runs out.
  EXPECT_EQ(unzLocateFile(unzip, "missing.txt", 0), UNZ_END_OF_LIST_OF_FILE);
  unzClose(unzip);
}

TEST(Sqlite, RunsAQueryInMemory) {
  sqlite3* db = nullptr;
  // An in-memory database lives only as long as its connection, so the table and the query must
  // share this handle.
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE photo(id INTEGER PRIMARY KEY, bytes INTEGER);"
                         "INSERT INTO photo(bytes) VALUES (100), (250), (650);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*), sum(bytes) FROM photo", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 3);
  EXPECT_EQ(sqlite3_column_int64(stmt, 1), 1000);
  // The statement goes first, because sqlite3_close refuses a connection that still has
  // unfinalized statements.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace

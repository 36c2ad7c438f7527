// nDB::File, nDB::MMFile and the free file helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/qmtest.h"
#include "storage/ndb_file.h"

namespace {

using qmtest::TempDir;

// Exercises opening, positioned reads and writes, sharing, the path helpers and memory mapping
// against real files in temporary directories. The open test walks a table: each row seeds the
// file or leaves it absent, opens it with the row's flags, then compares the result, IsOpen and
// the size. The other tests carry one object through a sequence, so each expectation depends on
// the calls before it. The mapping tests check the lifetime of the view apart from that of the
// file handle beneath it.
struct OpenCase {
  const char* name;
  bool exists;         // the file exists before the open, holding "abc"
  uint32_t flags;
  bool opens;
  int64_t sizeAfter;   // size when opened (-1: not checked)
};

TEST(FileTest, OpenFlagsFollowTheDispositionTable) {
  const OpenCase cases[] = {
      {"read missing", false, 0x01, false, -1},
      {"read existing", true, 0x01, true, 3},
      {"read/write missing", false, 0x00, false, -1},
      {"read/write existing", true, 0x00, true, 3},
      {"open always creates", false, 0x10, true, 0},
      {"open always keeps", true, 0x10, true, 3},
      {"create new on existing", true, 0x30, false, -1},
      {"create new on missing", false, 0x30, true, 0},
      {"truncate existing", true, 0x50, true, 0},
      {"truncate missing", false, 0x50, false, -1},
      {"create always on existing", true, 0x40, true, 0},
      {"create always on missing", false, 0x40, true, 0},
      {"0x20 alone has no effect", false, 0x20, false, -1},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row: all rows use f.bin, and a file created by one row would turn
    // the next "missing" case into an "existing" one.
    TempDir dir;
    const std::wstring path = dir.File(L"f.bin");
    if (c.exists) {
      ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("abc")));
    }
    nDB::File f;
    EXPECT_EQ(f.Open(path.c_str(), c.flags, 666), c.opens);
    EXPECT_EQ(f.IsOpen(), c.opens);
    if (c.opens && c.sizeAfter >= 0) {
      EXPECT_EQ(f.GetSize(), c.sizeAfter);
    }
  }
}

TEST(FileTest, ReadWriteSeekAndSize) {
  TempDir dir;
  const std::wstring path = dir.File(L"rw.bin");
  nDB::File f(path.c_str(), 0x40, 666);
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(f.Write("hello world", 11), 11);
  EXPECT_EQ(f.GetPosition(), 11);
  EXPECT_EQ(f.GetSize(), 11);
  EXPECT_EQ(f.Seek(6, 0), 6);
  // The zero fill supplies the terminator that EXPECT_STREQ needs after the five bytes read.
  char buf[16] = {};
  // A short read is not a failure: from position 6 of 11 bytes, a request for 16 returns 5.
  EXPECT_EQ(f.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(f.Read(buf, 16), 0);  // end of file
  // Origin 2 counts from the end: 11 - 5 = 6.
  EXPECT_EQ(f.Seek(-5, 2), 6);
  EXPECT_EQ(f.Seek(0, 7), -1);    // bad origin
  EXPECT_TRUE(f.SetSize(4096));
  EXPECT_EQ(f.GetSize(), 4096);
  // Cutting from 4096 back to 5 keeps the leading bytes, so the path finally holds just "hello".
  EXPECT_TRUE(f.SetSize(5));
  EXPECT_TRUE(f.Flush());
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.Close());        // nothing open
  EXPECT_EQ(qmtest::ReadFileBytes(path), std::vector<unsigned char>({'h', 'e', 'l', 'l', 'o'}));
}

TEST(FileTest, ClosedFileFailsEveryOperation) {
  nDB::File f;
  char buf[4];
  EXPECT_FALSE(f.IsOpen());
  // Failure is -1 here, which keeps it distinct from the 0 that Read returns at end of file.
  EXPECT_EQ(f.Read(buf, 4), -1);
  EXPECT_EQ(f.Write(buf, 4), -1);
  EXPECT_EQ(f.GetSize(), -1);
  EXPECT_EQ(f.Seek(0, 0), -1);
  EXPECT_FALSE(f.Flush());
  EXPECT_FALSE(f.SetSize(10));
  EXPECT_FALSE(f.Open(nullptr, 0));
}

TEST(FileTest, ReadOnlyFileRefusesWritesAndSharesReading) {
  TempDir dir;
  const std::wstring path = dir.File(L"ro.bin");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("data")));
  nDB::File a(path.c_str(), 0x01);
  ASSERT_TRUE(a.IsOpen());
  EXPECT_EQ(a.Write("x", 1), -1);
  nDB::File b(path.c_str(), 0x01);
  EXPECT_TRUE(b.IsOpen());        // share read
  // Both read-only handles must still be open here, since they are what makes the read/write open
  // fail.
  nDB::File c(path.c_str(), 0x00);
  EXPECT_FALSE(c.IsOpen());       // no write sharing
}

TEST(FileTest, FreeHelpers) {
  TempDir dir;
  const std::wstring a = dir.File(L"a.txt"), b = dir.File(L"b.txt");
  EXPECT_FALSE(CanOpenFile(a.c_str()));
  ASSERT_TRUE(qmtest::WriteFileBytes(a, std::string("x")));
  EXPECT_TRUE(CanOpenFile(a.c_str()));
  EXPECT_TRUE(MoveFilePath(a.c_str(), b.c_str()));
  EXPECT_FALSE(CanOpenFile(a.c_str()));
  EXPECT_TRUE(CanOpenFile(b.c_str()));
  // The first move took the source away, so repeating it has nothing to move.
  EXPECT_FALSE(MoveFilePath(a.c_str(), b.c_str()));
  EXPECT_TRUE(DeleteFilePath(b.c_str()));
  EXPECT_FALSE(DeleteFilePath(b.c_str()));
}

TEST(MMFileTest, MapsReadOnlyAndReadWrite) {
  TempDir dir;
  const std::wstring path = dir.File(L"m.bin");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("mapped bytes")));
  {
    nDB::MMFile m;
    ASSERT_TRUE(m.Map(path.c_str(), 1, 666));
    // Fatal on null, because memcmp below reads through the pointer.
    ASSERT_NE(m.GetData(), nullptr);
    EXPECT_EQ(m.GetSize(), 12);
    EXPECT_EQ(std::memcmp(m.GetData(), "mapped bytes", 12), 0);
    EXPECT_TRUE(m.Close());       // unmaps; the file stays open
    EXPECT_EQ(m.GetData(), nullptr);
    EXPECT_TRUE(m.IsOpen());
    // A null path reuses the file that Close left open.
    ASSERT_TRUE(m.Map(nullptr, 1));  // maps the open file again
    EXPECT_EQ(m.GetData()[0], 'm');
  }
  {
    nDB::MMFile m;
    // Mode 0 gives a writable view, which the store through GetData below requires.
    ASSERT_TRUE(m.Map(path.c_str(), 0));
    m.GetData()[0] = 'M';
    EXPECT_TRUE(m.Flush());
  }
  EXPECT_EQ(qmtest::ReadFileBytes(path)[0], 'M');
  // The destructor closed the file: it can be opened without sharing again.
  nDB::File f(path.c_str(), 0);
  EXPECT_TRUE(f.IsOpen());
}

TEST(MMFileTest, RemappingAnotherPathReleasesTheFirstFile) {
  TempDir dir;
  const std::wstring a = dir.File(L"a.bin"), b = dir.File(L"b.bin");
  ASSERT_TRUE(qmtest::WriteFileBytes(a, std::string("aaaa")));
  ASSERT_TRUE(qmtest::WriteFileBytes(b, std::string("bbbb")));
  nDB::MMFile m;
  ASSERT_TRUE(m.Map(a.c_str(), 0));
  // No Close in between: Map itself must drop both the view and the handle of a.bin, or the
  // read/write open below would fail.
  ASSERT_TRUE(m.Map(b.c_str(), 0));
  EXPECT_EQ(m.GetData()[0], 'b');
  nDB::File f(a.c_str(), 0);      // the handle of a.bin is not leaked
  EXPECT_TRUE(f.IsOpen());
}

TEST(MMFileTest, FailuresLeaveItUsable) {
  TempDir dir;
  const std::wstring empty = dir.File(L"empty.bin"), missing = dir.File(L"missing.bin");
  ASSERT_TRUE(qmtest::WriteFileBytes(empty, std::string()));
  nDB::MMFile m;
  EXPECT_FALSE(m.Map(missing.c_str(), 1));
  EXPECT_FALSE(m.Map(empty.c_str(), 1));  // an empty file cannot be mapped
  EXPECT_EQ(m.GetData(), nullptr);
  EXPECT_FALSE(m.Flush());
  // Anonymous mapping backed by the page file.
  nDB::MMFile anon;
  // Needed before Map, as no file supplies a length.
  anon.SetMappingSize(1 << 20);
  ASSERT_TRUE(anon.Map(nullptr, 0));
  // Touches the last byte, offset 1048575, to show that the whole requested size is mapped.
  anon.GetData()[(1 << 20) - 1] = 7;
  EXPECT_NE(anon.GetMappingHandle(), reinterpret_cast<void*>(-1));
}

}  // namespace

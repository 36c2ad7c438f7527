// The wlcore layer: paths, folders, files, packed dates, CRCs and streams.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/ansi_strings.h"
#include "core/file.h"
#include "core/stream.h"
#include "core/text.h"
#include "image/sector_out_stream.h"
#include "sinks.h"
#include "support/qmtest.h"

using namespace wlcore;
using burntest::MemoryStream;
using burntest::RecordingProgress;

namespace {

// Flattens a path into its levels, so a test can compare the whole walk at once and see an empty
// level in its place.
std::vector<std::wstring> Levels(const std::wstring& text) {
  Path path(text);
  std::vector<std::wstring> out;
  for (Path::Iterator it = path.Begin(); it != path.End(); ++it) out.push_back(*it);
  return out;
}

TEST(PathTest, LevelsBaseNamesExtensionsAndJoins) {
  // A leading or trailing slash adds no level, but a doubled one inside does: "/a//b/" gives "a",
  // "" and "b".
  EXPECT_EQ(Levels(L"/a//b/"), (std::vector<std::wstring>{L"a", L"", L"b"}));
  // Both kinds of slash separate levels, even mixed in one path, and the drive "C:" counts as a
  // level of its own.
  EXPECT_EQ(Levels(L"C:\\dir/file.txt"), (std::vector<std::wstring>{L"C:", L"dir", L"file.txt"}));
  // A folder that is really called NULL is an ordinary level and must not end the walk.
  EXPECT_EQ(Levels(L"/x/NULL/y"), (std::vector<std::wstring>{L"x", L"NULL", L"y"}));
  EXPECT_TRUE(Levels(L"/").empty());

  // The base name is the last level with its extension kept, and a trailing slash is ignored. The
  // extension is what follows the last dot, without the dot, so "archive.tar.gz" gives "gz" and
  // "name." gives nothing.
  struct Case {
    const wchar_t *path, *base, *extension;
  } cases[] = {
      {L"C:/dir/file.txt", L"file.txt", L"txt"}, {L"C:/dir/", L"dir", L""}, {L"file", L"file", L""},
      {L"archive.tar.gz", L"archive.tar.gz", L"gz"}, {L"README", L"README", L""}, {L"name.", L"name.", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Path(c.path).BaseName(), c.base) << c.path;
    EXPECT_EQ(Path(c.path).Extension(), c.extension) << c.path;
  }
  // Joining leaves exactly one separator, whether both sides bring one, as here, or neither does,
  // as in the next line.
  EXPECT_EQ((Path(L"C:/dir/") + Path(L"/file.txt")).Text(), L"C:/dir/file.txt");
  EXPECT_EQ((Path(L"C:/dir") + Path(L"file.txt")).Text(), L"C:/dir/file.txt");
  // An empty side adds no separator, so a relative path does not turn into an absolute one.
  EXPECT_EQ((Path(L"") + Path(L"x")).Text(), L"x");
  EXPECT_EQ((Path(L"x") + Path(L"")).Text(), L"x");
}

TEST(DirectoryTest, CreatesLevelsAndListsEntries) {
  qmtest::TempDir temp;
  std::wstring deep = temp.path() + L"/a/b/c";
  // None of the three levels exists yet, so Create has to make the parents before the last folder.
  EXPECT_TRUE(Directory::Create(deep.c_str()));
  EXPECT_TRUE(DirectoryExists(deep.c_str()));
  EXPECT_TRUE(Directory::Create(deep.c_str()));  // all exist: nothing to do

  Directory empty(deep);
  // An empty folder and a missing one both start at their end, so a loop over the entries cannot
  // tell them apart.
  EXPECT_TRUE(empty.Begin() == empty.End());
  Directory missing(temp.path() + L"/nope");
  EXPECT_TRUE(missing.Begin() == missing.End());

  qmtest::WriteFileBytes(temp.path() + L"/a/f.txt", "x");
  Directory a(temp.path() + L"/a");
  std::vector<std::wstring> names;
  for (auto it = a.Begin(); it != a.End(); ++it) names.push_back(*it);
  // The listing order is not part of the contract, hence the sort. The expected names hold direct
  // children only, files and folders alike: "c" is a level too deep, and "." and ".." must not
  // appear.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"b", L"f.txt"}));
}

TEST(FileTest, OpenModesSizesAndSeeks) {
  qmtest::TempDir temp;
  std::wstring path = temp.File(L"f.bin");
  File writer(path);
  EXPECT_FALSE(writer.Open(File::kWrite));  // mode 2 needs an existing file
  ASSERT_TRUE(writer.Open(File::kCreate));
  EXPECT_EQ(writer.Write("hello", 5), 5);
  EXPECT_EQ(writer.Size(), 5);
  EXPECT_TRUE(writer.Close());
  // The first Close ended the open state, so a second one has nothing to close and reports false.
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(File::SizeByPath(path.c_str()), 5);
  // A missing file also has size 0, so a size of 0 does not show that the file exists.
  EXPECT_EQ(File::SizeByPath(temp.File(L"missing").c_str()), 0);

  File reader(path);
  ASSERT_TRUE(reader.Open(File::kRead));
  EXPECT_EQ(reader.Seek(2, File::kFromStart), 2);
  char buffer[8] = {};
  // Five bytes less the two skipped leave three. A read past the end returns the short count
  // instead of failing, and the zeroed buffer ends the text for the comparison below.
  EXPECT_EQ(reader.Read(buffer, 8), 3);
  EXPECT_STREQ(buffer, "llo");
  EXPECT_EQ(reader.Tell(), 5);
  // The reader is still open here; Remove has to work without a Close before it.
  EXPECT_TRUE(reader.Remove());
  EXPECT_FALSE(File::ExistsByPath(path.c_str()));
}

TEST(FileTest, FileInStreamEndsAtItsSize) {
  qmtest::TempDir temp;
  qmtest::WriteFileBytes(temp.File(L"empty"), "");
  qmtest::WriteFileBytes(temp.File(L"ten"), "0123456789");
  FileInStream empty(temp.File(L"empty"));
  ASSERT_TRUE(empty.Open());
  // End is already true before any read, so a loop that tests it first does nothing for an empty
  // file.
  EXPECT_TRUE(empty.End());
  FileInStream ten(temp.File(L"ten"));
  ASSERT_TRUE(ten.Open());
  EXPECT_FALSE(ten.End());
  // Seeking to the size itself, 10 of 10, is allowed. End follows the position and does not wait
  // for a read to come back short.
  EXPECT_TRUE(ten.Seek(10, kStreamStart));
  EXPECT_TRUE(ten.End());
}

TEST(TextTest, PackedDatesWrapRoundTheYearBits) {
  tm t{};
  t.tm_year = 79;  // 1979
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  uint16_t date, time;
  TmToDosDateTime(t, &date, &time);
  tm back;
  DosDateTimeToTm(date, time, &back);
  // The packed year is seven bits counted from 1980. 1979 is -1, which wraps to 127, and 1980 +
  // 127 = 2107. Dates before 1980 are therefore not refused but come back wrong.
  EXPECT_EQ(back.tm_year + 1900, 2107);
  EXPECT_EQ(back.tm_mon, 11);
  EXPECT_EQ(back.tm_mday, 31);
  EXPECT_EQ(back.tm_sec, 58);  // two-second steps
  EXPECT_EQ(Swap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(Swap16(0x1122), 0x2211);
}

TEST(TextTest, FormattedNumbersOfOneThreadSurviveAnotherThreadsCalls) {
  // The result is a pointer into storage the function keeps, not a copy. The largest 64-bit value
  // has 20 digits, so a "0" written over it by the other thread would show.
  const wchar_t* mine = FormatUnsigned(18446744073709551615ull);
  std::wstring theirs;
  // The other thread copies its text into a wstring before it ends, so nothing points into that
  // thread's storage afterwards. The join makes reading the copy free of a race.
  std::thread other([&] { theirs = FormatUnsigned(0); });
  other.join();
  EXPECT_STREQ(mine, L"18446744073709551615");
  EXPECT_EQ(theirs, L"0");
}

TEST(TextTest, ConversionsCutWhatDoesNotFitAndAlwaysEnd) {
  char narrow[4];
  // The last argument is the room in the target, terminator included: 4 leaves three characters
  // and the zero.
  UnicodeToAnsi(narrow, L"abcdef", 4);
  EXPECT_STREQ(narrow, "abc");
  // Three characters and the zero fill the buffer exactly, so nothing is cut.
  UnicodeToAnsi(narrow, L"abc", 4);
  EXPECT_STREQ(narrow, "abc");
  wchar_t wide[4];
  AnsiToUnicode(wide, "abcdef", 4);
  EXPECT_STREQ(wide, L"abc");
  AnsiToUnicode(wide, "ab", 4);
  EXPECT_STREQ(wide, L"ab");
  std::string exact;
  // Unlike the two conversions above, this one reports whether the text came through unchanged, so
  // a caller can refuse a name instead of using a damaged one.
  EXPECT_TRUE(ToNarrowExactly(L"report 100%.txt", &exact));
  EXPECT_EQ(exact, "report 100%.txt");
  EXPECT_FALSE(ToNarrowExactly(L"\u4E2D\u6587.wav", &exact)) << "no such characters in the code page";
}

TEST(AnsiStringContainerTest, LinesWithTheirEndsAndFailures) {
  qmtest::TempDir temp;
  const std::wstring path = temp.path() + L"\\lines.txt";
  {
    CAnsiStringContainer lines;
    EXPECT_TRUE(lines.SaveToFile(path, true));
    EXPECT_TRUE(qmtest::ReadFileBytes(path).empty()) << "an empty list gives an empty file";
  }
  CAnsiStringContainer lines;
  lines.Add("a");
  // An empty string is still a line and must leave its own line end in the file.
  lines.Add("");
  lines.Add("b");
  // The flag picks the line end: true writes CR LF, false LF alone. The file is read back as raw
  // bytes, so no translation can hide the difference.
  ASSERT_TRUE(lines.SaveToFile(path, true));
  const std::vector<unsigned char> ended = qmtest::ReadFileBytes(path);
  EXPECT_EQ(std::string(ended.begin(), ended.end()), "a\r\n\r\nb\r\n");
  // The same path now gets 5 bytes where 8 stood. Without cutting the file first, the last 3 old
  // bytes would stay behind the new text.
  ASSERT_TRUE(lines.SaveToFile(path, false));
  const std::vector<unsigned char> plain = qmtest::ReadFileBytes(path);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "a\n\nb\n") << "the longer file is cut first";
  // SaveToFile does not create missing folders; it reports the failure.
  EXPECT_FALSE(lines.SaveToFile(temp.path() + L"\\no\\such\\folder\\lines.txt", true));
  // Where Z: stands for a Unix root, this is the device that opens but refuses each write as if
  // the disk were full, so the result must depend on the write and not just on opening.
  EXPECT_FALSE(lines.SaveToFile(L"Z:\\dev\\full", true)) << "a write that fails";
}

TEST(CrcStreamTest, CheckValuesOfBothKinds) {
  CrcStream crc32(CrcStream::kCrc32), crc16(CrcStream::kCrc16Xmodem);
  crc32.Write("123456789", 9);
  crc16.Write("123456789", 9);
  // These are the published check values of the two CRCs for the digits 1 to 9; a wrong
  // polynomial, start value or bit order would change them.
  EXPECT_EQ(crc32.Checksum(), 0xCBF43926u);
  EXPECT_EQ(crc16.Checksum(), 0x31C3u);
  // Without the reset the second pass would carry on from the first nine bytes and give another
  // sum.
  crc32.Reset();
  crc32.Write("123456789", 9);
  EXPECT_EQ(crc32.Checksum(), 0xCBF43926u);
}

TEST(BufferedOutStreamTest, FillsFlushesAndLosesUnflushedBytes) {
  MemoryStream target;
  {
    BufferedOutStream stream(&target, 16);
    EXPECT_EQ(stream.Write("abcd", 4), 4);
    // 4 + 12 = 16 fills the buffer, but it is sent only when a further byte needs the room.
    EXPECT_EQ(stream.Write("0123456789ab", 12), 12);  // exactly full: nothing sent yet
    EXPECT_TRUE(target.writes.empty());
    EXPECT_EQ(stream.Write("z", 1), 1);  // first sends all 16
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0], 16u);
    // Flush returns the number of bytes it sent, here just the "z".
    EXPECT_EQ(stream.Flush(), 1);
    EXPECT_EQ(stream.Flush(), 0);  // empty: still calls the target with 0
    EXPECT_EQ(target.writes.back(), 0u);
    // A large write into an empty buffer keeps what the copying path keeps.
    EXPECT_EQ(stream.Write(std::string(40, 'q').data(), 40), 40);
    // 40 bytes are two full blocks of 16 sent on and 8 kept.
    EXPECT_EQ(stream.Buffered(), 8u);
    // These join the 8 bytes still waiting, and all 12 vanish with the stream: its destructor does
    // not flush, so an owner must call Flush to keep them.
    stream.Write("lost", 4);
  }
  // What arrived is 16 + 1 + 32 bytes.
  EXPECT_EQ(std::string(target.bytes.begin(), target.bytes.end()), "abcd0123456789abz" + std::string(32, 'q'));
}

TEST(SectorOutStreamTest, CountsBytesInTheSector) {
  MemoryStream target;
  wlfilesystem::SectorOutStream stream(&target, 2048);
  std::vector<uint8_t> data(2100, 7);
  stream.Write(data.data(), 2000);
  stream.Write(data.data(), 100);
  // The second write crosses the boundary: 2100 - 2048 = 52 bytes lie in the second sector, and
  // 2048 - 52 = 1996 are left.
  EXPECT_EQ(stream.BytesInSector(), 52u);
  EXPECT_EQ(stream.RemainingInSector(), 1996u);
  // Padding adds those 1996 bytes, which makes two whole sectors, 4096 bytes, once flushed.
  EXPECT_TRUE(stream.PadSector());
  EXPECT_EQ(stream.BytesInSector(), 0u);
  stream.Flush();
  EXPECT_EQ(target.bytes.size(), 4096u);
}

// A source that stops giving bytes before its end, like a file that shrank.
class ShrunkSource : public InStream {
 public:
  // Gives 100 bytes in all and then 0 for ever, while Size promises 1000 and End stays false. A
  // copy loop that trusts either of those would never finish.
  int64_t Read(void* buffer, uint32_t count) override {
    if (given_ >= 100) return 0;
    uint32_t n = std::min<uint32_t>(count, uint32_t(100 - given_));
    memset(buffer, 1, n);
    given_ += n;
    return n;
  }
  uint64_t Size() override { return 1000; }
  bool End() override { return false; }
  bool Seek(uint32_t, int) override { return false; }

 private:
  uint64_t given_ = 0;
};

TEST(CopyStreamTest, EmptySourceCancelAndShrinkingSource) {
  qmtest::TempDir temp;
  qmtest::WriteFileBytes(temp.File(L"empty"), "");
  MemoryStream out;
  RecordingProgress progress;
  ProgressTracker tracker(&progress, 0);
  FileInStream empty(temp.File(L"empty"));
  ASSERT_TRUE(empty.Open());
  // Nothing to copy counts as success, and no percentage is reported.
  EXPECT_TRUE(CopyStream(empty, out, tracker));
  EXPECT_TRUE(progress.percents.empty());

  qmtest::WriteFileBytes(temp.File(L"data"), "abc");
  FileInStream data(temp.File(L"data"));
  ASSERT_TRUE(data.Open());
  // With 0 the cancel comes before the first block is written, so the target stays empty; -1
  // further down turns cancelling off again.
  progress.cancelAfter = 0;
  EXPECT_FALSE(CopyStream(data, out, tracker));
  EXPECT_TRUE(out.bytes.empty());

  progress.cancelAfter = -1;
  ShrunkSource shrunk;
  // Blocks of 64 bring 64, 36 and then 0 bytes. The copy reports failure, but the 100 bytes
  // already written stay in the target.
  EXPECT_FALSE(CopyStream(shrunk, out, tracker, 64));  // ends instead of looping
  EXPECT_EQ(out.bytes.size(), 100u);
}

TEST(ProgressTrackerTest, PercentagesAndEvents) {
  RecordingProgress progress;
  ProgressTracker tracker(&progress, 200);
  tracker.Update(50);
  tracker.Update(149);
  // Update takes the bytes added since the last call, not a position: 50 of 200 is 25, then 199 of
  // 200 is 99.5, cut to 99. Rounding up would show 100 before the end.
  EXPECT_EQ(progress.percents, (std::vector<uint8_t>{25, 99}));
  tracker.Notify(Progress::kError, L"Unable to open file for reading: %s.", L"C:/x/y.txt");
  ASSERT_EQ(progress.events.size(), 1u);
  EXPECT_EQ(progress.events[0].type, Progress::kError);
  EXPECT_EQ(progress.events[0].text, L"Unable to open file for reading: C:/x/y.txt.");
}

}  // namespace

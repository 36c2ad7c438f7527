// Subtitle text files: BOMs, line splitting in every encoding, writing, and
// files in 8-bit code pages made by iconv.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/fixture_checks.h"
#include "subtitle_test_util.h"
#include "tag_conversion.h"
#include "text_file.h"

namespace {

using Lines = std::vector<std::wstring>;

// Checks how CTextFile finds an encoding, splits lines, seeks and writes, and how byte strings
// become Unicode. The reading tests put exact bytes into a temporary file and read it through
// ReadAllLines; the writing tests compare the bytes that reach the disk. A mark at the start of
// the file decides the encoding, otherwise the default given to the constructor holds. With Bytes
// each byte becomes one wide character, and CharsetBytesToUnicode turns such lines into Unicode as
// a second step.
struct ReadCase {
  const char* what;
  std::string bytes;
  TextEncoding encoding;
  Lines lines;
};

TEST(TextFileRead, BomsAndLineEnds) {
  // Inputs with NUL bytes need an explicit length, or the string would end at the first one.
  // Literals are split after some hex escapes because a following letter such as "a" would be read
  // as another hex digit.
  const ReadCase cases[] = {
      {"UTF-16 LE BOM", std::string("\xFF\xFE" "a\0\n\0b\0", 8), Utf16LE, {L"a", L"b"}},
      {"UTF-16 BE BOM", std::string("\xFE\xFF\0a\0\r\0\n\0b", 10), Utf16BE, {L"a", L"b"}},
      {"UTF-8 BOM", "\xEF\xBB\xBFh\xC3\xA9", Utf8, {L"h\u00e9"}},
      {"EF BB without BF is text", "\xEF\xBB" "A", Bytes, {L"\u00ef\u00bb" L"A"}},
      {"CR LF", "a\r\nb", Bytes, {L"a", L"b"}},
      {"empty line kept", "a\n\nb\n", Bytes, {L"a", L"", L"b"}},
      {"lone CR dropped", "a\rb", Bytes, {L"ab"}},
      {"bytes keep their value", "\xE9", Bytes, {L"\u00e9"}},
      {"NUL kept", std::string("a\0b", 3), Bytes, {std::wstring(L"a\0b", 3)}},
      {"one byte file", "x", Bytes, {L"x"}},
      {"empty file", "", Bytes, {}},
      {"odd UTF-16 tail byte dropped", std::string("\xFF\xFE" "a\0b", 5), Utf16LE, {L"a"}},
      {"surrogates pass through", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), Utf16LE, {L"\xD83D\xDE00"}},
  };
  qmtest::TempDir dir;
  for (const ReadCase& c : cases) {
    // No row expects Ansi, so a reader that leaves the encoding unset fails.
    TextEncoding found = Ansi;
    Lines got = subtest::ReadAllLines(subtest::FileOf(dir, c.bytes), Bytes, &found);
    EXPECT_EQ(got, c.lines) << c.what;
    EXPECT_EQ(found, c.encoding) << c.what;
  }
}

// One result unit holds at most a three-byte sequence; a four-byte one gives a question mark for
// each byte. The over-long pair C0 8A decodes to U+000A and then counts as a real line end.
TEST(TextFileRead, Utf8Decoding) {
  const ReadCase cases[] = {
      {"two bytes", "\xEF\xBB\xBF\xC3\xA9", Utf8, {L"\u00e9"}},
      {"three bytes", "\xEF\xBB\xBF\xE2\x82\xAC", Utf8, {L"\u20ac"}},
      {"four bytes give four question marks", "\xEF\xBB\xBF\xF0\x9F\x98\x80", Utf8, {L"????"}},
      {"stray continuation", "\xEF\xBB\xBF\xA9z", Utf8, {L"?z"}},
      {"cut sequence drops the character", "\xEF\xBB\xBFok\xE2\x82", Utf8, {L"ok"}},
      {"over-long line feed ends the line", "\xEF\xBB\xBF" "a\xC0\x8A" "b", Utf8, {L"a", L"b"}},
  };
  qmtest::TempDir dir;
  for (const ReadCase& c : cases) {
    EXPECT_EQ(subtest::ReadAllLines(subtest::FileOf(dir, c.bytes)), c.lines) << c.what;
  }
}

// When UTF-8 is already the default, its mark is not skipped and arrives as U+FEFF in the first
// line.
TEST(TextFileRead, DefaultEncodingOwnBomIsText) {
  qmtest::TempDir dir;
  Lines got = subtest::ReadAllLines(subtest::FileOf(dir, "\xEF\xBB\xBFhi"), Utf8);
  EXPECT_EQ(got, Lines({L"\ufeffhi"}));
}

TEST(TextFileRead, PositionsSurviveBufferingAndSeekBack) {
  qmtest::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 20000; i++) bytes += "line " + std::to_string(i) + "\r\n";
  CTextFile file;
  ASSERT_TRUE(file.OpenForReading(subtest::FileOf(dir, bytes).c_str()));
  std::wstring line;
  ASSERT_TRUE(file.ReadLine(line));
  int64_t second = file.GetPosition();
  EXPECT_EQ(second, 8);
  for (int i = 0; i < 15000; i++) ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, L"line 15000");
  EXPECT_EQ(file.Seek(second, 0), second);
  ASSERT_TRUE(file.ReadLine(line));
  EXPECT_EQ(line, L"line 1");
  EXPECT_EQ(file.GetLength(), int64_t(bytes.size()));
}

TEST(TextFileRead, LineOfSeveralMegabytes) {
  qmtest::TempDir dir;
  // The mark selects UTF-8 decoding, and the 5,242,880 letters must come back as one line without
  // being cut or split.
  std::string bytes = "\xEF\xBB\xBF" + std::string(5 * 1024 * 1024, 'x') + "\nend";
  Lines got = subtest::ReadAllLines(subtest::FileOf(dir, bytes));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 5u * 1024 * 1024);
  EXPECT_EQ(got[1], L"end");
}

struct WriteCase {
  const char* what;
  TextEncoding encoding;
  std::wstring text;
  std::string bytes;
};

// The Unicode encodings write a mark and turn each LF into CR LF without looking at the character
// before, so an existing CR LF becomes CR CR LF. Bytes writes neither. An unknown encoding still
// opens the file, and leaves it empty.
TEST(TextFileWrite, EncodingsAndLineEnds) {
  const WriteCase cases[] = {
      {"UTF-16 LE", Utf16LE, L"a\nb", std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10)},
      {"UTF-16 BE", Utf16BE, L"a\nb", std::string("\xFE\xFF\0a\0\r\0\n\0b", 10)},
      {"bytes without line-end change", Bytes, L"a\nb", "a\nb"},
      {"bytes keep the low 8 bits", Bytes, L"\u01e9", "\xE9"},
      {"UTF-8 two bytes", Utf8, L"\u00e9", "\xEF\xBB\xBF\xC3\xA9"},
      {"UTF-8 three bytes", Utf8, L"\u20ac", "\xEF\xBB\xBF\xE2\x82\xAC"},
      {"UTF-8 of U+FFFF", Utf8, L"\uffff", "\xEF\xBB\xBF?"},
      {"CR LF already there", Utf8, L"a\r\nb", "\xEF\xBB\xBF" "a\r\r\nb"},
      {"unknown encoding writes nothing", TextEncoding(9), L"abc", ""},
  };
  qmtest::TempDir dir;
  for (const WriteCase& c : cases) {
    std::wstring path = dir.File(L"w.txt");
    // The old content is longer than any expected result, so a file that was not truncated would
    // show a tail of "z".
    qmtest::WriteFileBytes(path, std::string(100, 'z'));  // replaced, not overwritten in place
    CTextFile file;
    ASSERT_TRUE(file.OpenForWriting(path.c_str(), c.encoding)) << c.what;
    file.WriteText(c.text);
    // Closing comes before reading back, so that nothing the writer may still hold is missed.
    file.Close();
    std::vector<unsigned char> got = qmtest::ReadFileBytes(path);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.bytes) << c.what;
  }
}

TEST(TextFileWrite, ReadsBackInEveryUnicodeEncoding) {
  qmtest::TempDir dir;
  const std::wstring text = L"Gr\u00fc\u00dfe \u65e5\u672c\nzwei\n";
  for (TextEncoding e : {Utf8, Utf16LE, Utf16BE}) {
    std::wstring path = dir.File(L"rt.txt");
    CTextFile out;
    ASSERT_TRUE(out.OpenForWriting(path.c_str(), e));
    out.WriteText(text);
    out.Close();
    TextEncoding found = Bytes;
    // Bytes is passed as the default, so the right encoding can only come from the mark that was
    // written. The final line feed adds no empty third line.
    EXPECT_EQ(subtest::ReadAllLines(path, Bytes, &found), Lines({L"Gr\u00fc\u00dfe \u65e5\u672c", L"zwei"})) << e;
    EXPECT_EQ(found, e);
  }
}

// Writing is refused before a file is created, a web address is refused for reading, and a local
// path works as in CTextFile. Closing a second time still reports success.
TEST(WebTextFile, LocalOnlyAndNeverWritten) {
  qmtest::TempDir dir;
  CWebTextFile web;
  std::wstring path = dir.File(L"never.txt");
  EXPECT_FALSE(web.OpenForWriting(path.c_str(), Utf8));
  EXPECT_FALSE(qmtest::FileExists(path));
  EXPECT_FALSE(web.OpenForReading(L"http://127.0.0.1/sub.srt"));
  EXPECT_TRUE(web.OpenForReading(subtest::FileOf(dir, "x").c_str()));
  EXPECT_TRUE(web.Close());
  EXPECT_TRUE(web.Close());
}

TEST(StringWidth, BytesRoundTrip) {
  std::string all;
  // Values from 128 up are negative where char is signed; widening must give 0x00E9 and not the
  // sign-extended 0xFFE9. Byte 0 is included, so lengths must not depend on a terminator.
  for (int b = 0; b < 256; b++) all += char(b);
  std::wstring wide = WidenBytes(all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide[0xE9], L'\u00e9');
  EXPECT_EQ(NarrowUnits(wide), all);
  EXPECT_EQ(CopyWide(wide), wide);
}

// Files made by iconv in code pages 1252 and 932 read as bytes, then turned
// into Unicode by their character sets; UTF-8 and UTF-16 copies of the same
// text with and without BOM.
TEST(TextFileFixtures, CodePagesAndUnicodeFiles) {
  const std::wstring german = L"Gr\u00fc\u00dfe aus K\u00f6ln \u20ac";
  const std::wstring japanese = L"\u65e5\u672c\u8a9e\u306e\u5b57\u5e55\u3067\u3059";
  struct Fixture {
    const char* name;
    // A value of -2 marks UTF-8 without a mark, which is compared as widened bytes.
    int charset;  // -1: a Unicode file
    std::wstring first;
  } fixtures[] = {
      {"de_cp1252.txt", ANSI_CHARSET, german},       {"ja_cp932.txt", SHIFTJIS_CHARSET, japanese},
      {"de_utf8_bom.txt", -1, german},               {"ja_utf16le.txt", -1, japanese},
      {"ja_utf16be.txt", -1, japanese},              {"de_utf8_nobom.txt", -2, german},
  };
  for (const Fixture& f : fixtures) {
    // A fixture that FixtureMade reports as not available is passed over, not failed.
    if (!qmtest::FixtureMade("player/subtitles", f.name)) continue;
    Lines lines = subtest::ReadAllLines(qmtest::FixturePath("player/subtitles", f.name));
    ASSERT_GE(lines.size(), 2u) << f.name;
    std::wstring first = lines[0];
    // ANSI_CHARSET is 0, so the test has to include zero.
    if (f.charset >= 0) first = CharsetBytesToUnicode(first, f.charset);
    if (f.charset == -2) {
      // Without a BOM UTF-8 is read as bytes: every byte one unit.
      EXPECT_EQ(first, WidenBytes(qmtest::Narrow(f.first))) << f.name;
    } else {
      EXPECT_EQ(first, f.first) << f.name;
    }
    // The second line is plain ASCII, so it must read the same in each of these encodings without
    // any conversion.
    EXPECT_EQ(lines[1], L"2") << f.name;
  }
}

// Which code pages Wine converts here: the tests of the character-set
// conversions rely on these.
TEST(TextFileFixtures, WineConvertsTheCodePagesTheTestsUse) {
  struct Probe {
    unsigned cp;
    std::string bytes;
    std::wstring text;
  } probes[] = {
      {1252, "\x80\xE9", L"\u20ac\u00e9"},
      {932, "\x93\xFA\x96\x7B", L"\u65e5\u672c"},
      {1251, "\xC4\xE0", L"\u0414\u0430"},
      {936, "\xD6\xD0", L"\u4e2d"},
  };
  for (const Probe& p : probes) {
    wchar_t out[8] = {};
    // With this flag invalid bytes make the call return 0 instead of a substitute character, so an
    // unsupported conversion ends as an empty string and fails the comparison.
    int n = MultiByteToWideChar(p.cp, MB_ERR_INVALID_CHARS, p.bytes.data(), int(p.bytes.size()), out, 8);
    EXPECT_EQ(std::wstring(out, size_t(n > 0 ? n : 0)), p.text) << "code page " << p.cp;
  }
  EXPECT_EQ(CodePageOfCharset(ANSI_CHARSET), 1252u);
  EXPECT_EQ(CodePageOfCharset(SHIFTJIS_CHARSET), 932u);
  EXPECT_EQ(CodePageOfCharset(RUSSIAN_CHARSET), 1251u);
  // Code page 0 is CP_ACP, the system's own ANSI code page.
  EXPECT_EQ(CodePageOfCharset(DEFAULT_CHARSET), 0u);
}

}  // namespace

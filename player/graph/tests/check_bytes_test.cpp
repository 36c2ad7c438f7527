/*
 * Checks the matching of check-byte patterns, which are lists of offset, length, mask and value,
 * against small files. CheckBytesFile writes the bytes to a temporary file and puts each pattern
 * both to MatchCheckBytes on the raw handle and to readers holding a head of 6 or 4096 bytes,
 * which must agree. The tests then compare that one answer with a table of expected results,
 * including malformed patterns, and with repeated matches on one open handle.
 */
#include <gtest/gtest.h>

#include <string>

#include "check_bytes.h"
#include "support/qmtest.h"

namespace {

// Opens `bytes` as a file and matches each pattern against it.
class CheckBytesFile {
 public:
  explicit CheckBytesFile(const std::string& bytes) {
    path_ = dir_.File(L"probe.bin");
    EXPECT_TRUE(qmtest::WriteFileBytes(path_, bytes));
    file_ = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    EXPECT_NE(file_, INVALID_HANDLE_VALUE);
  }
  // The handle is closed in the body, before the members, and with them the temporary folder, are
  // destroyed.
  ~CheckBytesFile() { CloseHandle(file_); }
  bool Matches(const wchar_t* pattern) {
    bool direct = MatchCheckBytes(file_, pattern);
    // The reader that keeps the first bytes answers the same, with a head
    // that ends inside the patterns' ranges and with one holding the file.
    for (size_t head : {size_t(6), size_t(4096)}) {
      CheckBytesReader reader(file_, head);
      EXPECT_EQ(MatchCheckBytes(reader, pattern), direct) << "head " << head;
    }
    return direct;
  }

 private:
  qmtest::TempDir dir_;
  std::wstring path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

TEST(CheckBytesTest, PatternsAgainstFiles) {
  // The length is given because the text holds zero bytes, at which a plain C string would end: 4
  // + 4 + 8 makes 16.
  const std::string avi = std::string("RIFF\x10\0\0\0AVI LIST", 16);
  const std::string mpegAudio = "\xFF\xFB\x90\x00";
  const std::string tail = std::string("abcdefgh\xFF\xFF\xFF\xFF", 12);
  struct Case {
    const char* what;
    // A reference, so the named strings are not copied. The row that builds its string in place
    // keeps it alive as long as the array, through the braced initialisation.
    const std::string& file;
    const wchar_t* pattern;
    bool match;
  };
  const std::string three = "fty";
  // Mask and file bytes are combined before comparing: FF FB with FFE0 gives FF E0 and matches.
  // The short mask DF is filled up to DFFFFFFF, under which "RIFF" still gives 52494646. Offset -4
  // in the 12-byte file is 8, and -13 lies before its start.
  const Case cases[] = {
      {"two quadruples", avi, L"0,4,,52494646,8,4,,41564920", true},
      {"second quadruple differs", avi, L"0,4,,52494646,8,4,,41564921", false},
      {"white space around fields", avi, L" 0 , 4 ,, 52494646 ", true},
      {"lower-case digits", avi, L"0,4,ffffffff,52494646", true},
      {"mask keeps the top eleven bits", mpegAudio, L"0,2,FFE0,FFE0", true},
      {"masked bits differ", avi, L"0,2,FFE0,FFE0", false},
      {"short mask padded with F", avi, L"0,4,DF,52494646", true},
      {"short mask padded: unmasked byte differs", avi, L"0,4,DF,52494647", false},
      {"negative offset from the end", tail, L"-4,4,,FFFFFFFF", true},
      {"negative offset before the start", tail, L"-13,1,,61", false},
      {"pattern past a short file", three, L"4,4,,66747970", false},
      {"read reaches the end", three, L"0,4,,66747900", false},
      {"five fields", avi, L"0,4,,52494646,8", false},
      {"three fields", avi, L"0,4,", false},
      {"empty pattern", avi, L"", false},
      {"length disagrees with value", avi, L"0,3,,52494646", false},
      {"odd value", avi, L"0,2,,524", false},
      {"empty value", avi, L"0,0,,", false},
      {"empty offset", avi, L",4,,52494646", false},
      {"offset not a number", avi, L"0x0,4,,52494646", false},
      {"huge offset", avi, L"9223372036854775807,1,,52", false},
      {"offset overflows", avi, L"99999999999999999999,1,,52", false},
      {"huge length", avi, L"0,4294967296,,52", false},
      // Text that is not hexadecimal never matches, whatever it would convert to.
      {"non-hex value", avi, L"0,4,,RIFF", false},
      {"non-hex value that zero bytes would match", std::string("\0\0", 2), L"0,2,,zz00", false},
      {"non-hex mask", avi, L"0,4,GG,52494646", false},
      {"non-hex mask that would mask everything out", avi, L"0,1,xx,00", false},
  };
  for (const Case& c : cases) {
    CheckBytesFile f(c.file);
    EXPECT_EQ(f.Matches(c.pattern), c.match) << c.what;
  }
}

TEST(CheckBytesTest, EmptyFileAndRepeatedUseOfOneHandle) {
  CheckBytesFile empty("");
  // A value of 00 must not match a byte that does not exist, from the start or from the end.
  EXPECT_FALSE(empty.Matches(L"0,1,,00"));
  EXPECT_FALSE(empty.Matches(L"-1,1,,00"));
  // The file pointer moves, but each quadruple seeks from the start.
  CheckBytesFile f("0123456789");
  EXPECT_TRUE(f.Matches(L"8,2,,3839"));
  // Three quadruples must hold together: '0' at 0, '5' at 5 and '9' as the last byte. The previous
  // match left the file pointer near the end.
  EXPECT_TRUE(f.Matches(L"0,1,,30,5,1,,35,-1,1,,39"));
}

}  // namespace

// ssf streams: the encoding chosen by the byte-order mark (and refused
// without one), decoding, comments cut out below the grammar, the line and
// column of positioned errors, white space, and the output encoders.
#include <gtest/gtest.h>

#include "ssf_test_util.h"

using namespace ssftest;
using ssf::Stream;

namespace {

using Bytes = std::vector<uint8_t>;

// Every character the stream yields (comments removed) up to the end.
std::wstring ReadAll(ssf::InputStream& s) {
  std::wstring out;
  for (int c; (c = s.GetChar()) != -1;) out += wchar_t(c);
  return out;
}

std::wstring ReadBytes(const Bytes& bytes) {
  BytesStream s(bytes);
  return ReadAll(s);
}

std::wstring ErrorOf(const Bytes& bytes) {
  try {
    ReadBytes(bytes);
  } catch (const ssf::Exception& e) {
    return e.Message();
  }
  return L"<none>";
}

}  // namespace

TEST(SsfStreamTest, EncodingFromTheByteOrderMark) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::wstring text;  // or the error
  };
  const std::wstring missing = L"unknown character encoding, missing BOM";
  const Case cases[] = {
      {"utf-8", {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, L"a\u00E9\u20AC"},
      {"utf-16le", {0xFF, 0xFE, 'a', 0, 0xAC, 0x20}, L"a\u20AC"},
      {"utf-16be", {0xFE, 0xFF, 0, 'a', 0x20, 0xAC}, L"a\u20AC"},
      // The last half character of an odd length is the end.
      {"utf-16le odd", {0xFF, 0xFE, 'a', 0, 'b'}, L"a"},
      {"utf-16be odd", {0xFE, 0xFF, 0, 'a', 0}, L"a"},
      // A stray continuation byte yields its low six bits; a four-byte
      // sequence is one (truncated) character.
      {"stray", {0xEF, 0xBB, 0xBF, 0x81}, std::wstring(1, wchar_t(1))},
      {"four bytes", {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80, 'z'}, std::wstring(1, wchar_t(0xF600)) + L"z"},
      {"cut sequence", {0xEF, 0xBB, 0xBF, 'a', 0xE2, 0x82}, L"a"},
      {"bom only", {0xEF, 0xBB, 0xBF}, L""},
      {"empty", {}, missing},
      {"no bom", {'a', 'b'}, missing},
      {"half utf-8 bom", {0xEF, 0xBB, 'a'}, missing},
      {"half utf-16 bom", {0xFE, 'a'}, missing},
      {"reversed", {0xBB, 0xEF, 0xBF}, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.text == missing)
      EXPECT_EQ(ErrorOf(c.bytes), missing);
    else
      EXPECT_EQ(ReadBytes(c.bytes), c.text);
  }
}

TEST(SsfStreamTest, MissingBomIsRaisedAgainAtEveryRead) {
  BytesStream s(Bytes{'x', 'y', 'z', 'w'});
  for (int i = 0; i < 3; ++i) EXPECT_THROW(s.DecodeChar(), ssf::Exception);
}

TEST(SsfStreamTest, CommentsAreCutOut) {
  struct Case {
    std::wstring in, out;
  };
  const Case cases[] = {
      {L"a//b\nc", L"ac"},  // the line feed belongs to the comment
      {L"a/*b\n*/c", L"ac"},
      {L"a/**/c", L"ac"},  // closed at once
      {L"a/***/c", L"ac"},
      {L"a/", L"a/"},  // a lone slash at the end
      {L"a/b", L"a/b"},
      {L"a//last", L"a"},  // the last line without a line feed
      {L"a/*never closed", L"a"},
      {L"\"x//y\"", L"\"x"},  // inside quotes too: below the grammar
      {L"//1\n//2\nz", L"z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(ReadBytes(Encode(c.in)), c.out);
  }
}

TEST(SsfStreamTest, PeekLeavesTheCharacterAndTheEndRepeats) {
  BytesStream s(Encode(L"ab"));
  EXPECT_EQ(s.PeekChar(), 'a');
  EXPECT_EQ(s.PeekChar(), 'a');
  EXPECT_EQ(s.GetChar(), 'a');
  EXPECT_EQ(s.GetChar(), 'b');
  EXPECT_EQ(s.PeekChar(), -1);
  EXPECT_EQ(s.GetChar(), -1);
  EXPECT_EQ(s.GetChar(), -1);
}

TEST(SsfStreamTest, PositionsOfErrors) {
  // Line and column of the last character taken, counted from 1; a line
  // feed starts the next line; carriage returns count as characters.
  struct Case {
    std::wstring text;
    int take;
    const wchar_t* message;
  };
  const Case cases[] = {
      {L"abc", 0, L"Error (Ln 1 Col 0): x"},
      {L"abc", 1, L"Error (Ln 1 Col 1): x"},
      {L"abc", 3, L"Error (Ln 1 Col 3): x"},
      {L"a\nbc", 2, L"Error (Ln 2 Col 1): x"},
      {L"a\nbc", 3, L"Error (Ln 2 Col 2): x"},
      {L"a\r\nb", 4, L"Error (Ln 2 Col 2): x"},
      {L"a/*\n\n*/b", 2, L"Error (Ln 3 Col 4): x"},  // comments count too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " " + std::to_string(c.take));
    BytesStream s(Encode(c.text));
    for (int i = 0; i < c.take; ++i) s.GetChar();
    try {
      s.ThrowError(L"%ls", L"x");
      ADD_FAILURE() << "no exception";
    } catch (const ssf::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(SsfStreamTest, TakingFromAnEmptyQueueIsAFatalError) {
  BytesStream s(Encode(L"a"));
  try {
    s.TakeChar();
    ADD_FAILURE() << "no exception";
  } catch (const ssf::Exception& e) {
    EXPECT_EQ(e.Message(), L"Error (Ln 1 Col 0): fatal stream error");
  }
}

TEST(SsfStreamTest, WhiteSpace) {
  EXPECT_TRUE(Stream::IsSpace(' '));
  EXPECT_TRUE(Stream::IsSpace('\t'));
  EXPECT_TRUE(Stream::IsSpace('\r'));
  EXPECT_TRUE(Stream::IsSpace('\n'));
  EXPECT_FALSE(Stream::IsSpace(0xA0));  // the no-break space belongs to the text
  EXPECT_FALSE(Stream::IsSpace('x'));
  EXPECT_FALSE(Stream::IsSpace(-1));
  EXPECT_TRUE(Stream::IsSpace(';', L";:"));
  EXPECT_FALSE(Stream::IsSpace('=', L";:"));
  BytesStream s(Encode(L" \t\r\n/*c*/ \u00A0x"));
  EXPECT_EQ(s.SkipSpace(), 0xA0);
  BytesStream t(Encode(L" ;; :x"));
  EXPECT_EQ(t.SkipSpace(L";:"), 'x');
}

TEST(SsfStreamTest, SourcesOfInput) {
  // A wide string needs no BOM.
  ssf::WCharInputStream w(L"wide \u20AC");
  EXPECT_EQ(ReadAll(w), L"wide \u20AC");

  // Memory: the caller's buffer, freed by the stream when asked.
  const Bytes bytes = Encode(L"mem");
  uint8_t* owned = new uint8_t[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), owned);
  {
    ssf::MemoryInputStream m(owned, int64_t(bytes.size()), false, true);
    EXPECT_EQ(ReadAll(m), L"mem");
  }
  try {
    ssf::MemoryInputStream m(nullptr, 4, false, false);
    ADD_FAILURE() << "no exception";
  } catch (const ssf::Exception& e) {
    EXPECT_EQ(e.Message(), L"Error (Ln 1 Col 0): memory stream pointer is NULL");
  }

  // A file, read as bytes (UTF-16 with line feeds comes through whole).
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"f.ssf");
  const Bytes le = Encode(L"a\r\nb\u0A0D", Stream::Utf16Le);
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(le.begin(), le.end())));
  ssf::FileInputStream f(path.c_str());
  EXPECT_EQ(ReadAll(f), L"a\r\nb\u0A0D");
  try {
    ssf::FileInputStream missing(dir.File(L"none.ssf").c_str());
    ADD_FAILURE() << "no exception";
  } catch (const ssf::Exception& e) {
    EXPECT_EQ(e.Message(), L"Error (Ln 1 Col 0): cannot open file '" + dir.File(L"none.ssf") + L"'");
  }
}

TEST(SsfStreamTest, OutputEncoders) {
  const std::wstring text = L"a\u00E9\u20AC\uFFFF";
  struct Case {
    Stream::Encoding encoding;
    Bytes bytes;
  };
  const Case cases[] = {
      {Stream::Utf8, {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, '?'}},
      {Stream::Utf16Le, {0xFF, 0xFE, 'a', 0, 0xE9, 0, 0xAC, 0x20, 0xFF, 0xFF}},
      {Stream::Utf16Be, {0xFE, 0xFF, 0, 'a', 0, 0xE9, 0x20, 0xAC, 0xFF, 0xFF}},
      {Stream::Undetermined, {}},
      {Stream::Unknown, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.encoding));
    ByteOutputStream out(c.encoding);
    out.WriteString(text);
    EXPECT_EQ(out.bytes, c.bytes);
  }
  // Wide output: no BOM, whole characters; formatted text.
  ssf::WCharOutputStream w;
  w.WriteFormat(L"%ls=%d;", L"n\u20AC", 42);
  w.WriteChar(0xFEFF);
  EXPECT_EQ(w.GetString(), L"n\u20AC=42;\uFEFF");
  // What was written reads back.
  for (Stream::Encoding e : {Stream::Utf8, Stream::Utf16Le, Stream::Utf16Be})
    EXPECT_EQ(ReadBytes(Encode(L"x\u00E9\u20AC\n", e)), L"x\u00E9\u20AC\n");

  ssf::DebugOutputStream d;
  d.WriteString(L"first\r\nsec");
  d.WriteString(L"ond");
  EXPECT_EQ(d.CurrentLine(), L"second");
}

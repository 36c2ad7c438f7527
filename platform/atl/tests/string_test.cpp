/*
 * Checks CStringW against the results Windows programmers expect from formatting, slicing,
 * searching, editing, tokenizing and direct buffer access. Each test uses only local strings. In
 * the editing and buffer tests every step works on the result of the one before, so the order of
 * their lines matters.
 */
#include <gtest/gtest.h>

#include "atl/atl.h"

namespace {

TEST(AtlString, FormatFollowsTheMicrosoftConventions) {
  struct Case {
    CStringW text;
    const wchar_t* expected;
  };
  CStringW name(L"WELCOMEWIZARD");
  CStringW a, b, c, d, e;
  a.Format(L"%s%s", name.GetString(), L"10");
  b.Format(L"%.*g", 6, 0.125);
  // 1 shifted left by 40 is 1099511627776, too large for 32 bits, so a shortened argument would
  // show. 0xBEEF is padded with zeros to eight digits.
  c.Format(L"%I64d|%u|%c|%%|%08X", (long long)1 << 40, 7u, L'x', 0xBEEFu);
  d.Format(L"%S", "narrow");
  e.Format(L"%.*g", 3, 2.0 / 3.0);
  e.AppendFormat(L"/%d", -5);
  const Case cases[] = {
      {a, L"WELCOMEWIZARD10"}, {b, L"0.125"}, {c, L"1099511627776|7|x|%|0000BEEF"},
      {d, L"narrow"},          {e, L"0.667/-5"},
  };
  for (const Case& k : cases) EXPECT_STREQ(k.text, k.expected);
  CStringW longText;
  // Long enough to show that the result isn't cut to a small fixed buffer.
  longText.Format(L"%s", std::wstring(5000, L'q').c_str());
  EXPECT_EQ(longText.GetLength(), 5000);
}

TEST(AtlString, SlicingClampsToTheText) {
  CStringW s(L"Hello, World");
  EXPECT_STREQ(s.Left(5), L"Hello");
  EXPECT_STREQ(s.Left(99), L"Hello, World");
  EXPECT_STREQ(s.Right(5), L"World");
  EXPECT_STREQ(s.Mid(7), L"World");
  EXPECT_STREQ(s.Mid(7, 2), L"Wo");
  EXPECT_STREQ(s.Mid(50), L"");
  EXPECT_STREQ(s.Left(-1), L"");
  EXPECT_EQ(s.Find(L'o'), 4);
  EXPECT_EQ(s.Find(L'o', 5), 8);
  EXPECT_EQ(s.Find(L"World"), 7);
  EXPECT_EQ(s.Find(L"x"), -1);
  EXPECT_EQ(s.ReverseFind(L'o'), 8);
  // The comma at 5 comes before the W at 7; the earliest match in the text counts.
  EXPECT_EQ(s.FindOneOf(L",W"), 5);
}

TEST(AtlString, EditingOperations) {
  CStringW s(L"  a.b.a  ");
  s.Trim();
  EXPECT_STREQ(s, L"a.b.a");
  EXPECT_EQ(s.Replace(L"a", L"xy"), 2);
  EXPECT_STREQ(s, L"xy.b.xy");
  EXPECT_EQ(s.Replace(L'.', L'/'), 2);
  EXPECT_EQ(s.Remove(L'/'), 2);
  EXPECT_STREQ(s, L"xybxy");
  // "xybxy" becomes "xy--bxy", and deleting the first character leaves "y--bxy".
  s.Insert(2, L"--");
  s.Delete(0, 1);
  EXPECT_STREQ(s, L"y--bxy");
  s.MakeUpper();
  EXPECT_STREQ(s, L"Y--BXY");
  EXPECT_EQ(s.CompareNoCase(L"y--bxy"), 0);
  EXPECT_LT(CStringW(L"abc").Compare(L"abd"), 0);
  CStringW t = L"x" + s + L'!';
  EXPECT_STREQ(t, L"xY--BXY!");
  EXPECT_TRUE(t == L"xY--BXY!");
  CStringW u(L"..path..");
  EXPECT_STREQ(u.TrimLeft(L'.'), L"path..");
  EXPECT_STREQ(u.TrimRight(L"."), L"path");
}

TEST(AtlString, TokenizeWalksTokensAndEndsWithMinusOne) {
  CStringW s(L";one;;two;three");
  int pos = 0;
  std::vector<std::wstring> tokens;
  // pos turns to -1 only on a call that finds no further token, so it is tested after each call
  // and "three" is still collected. Leading and doubled separators give no empty tokens.
  for (CStringW tok = s.Tokenize(L";", pos); pos != -1; tok = s.Tokenize(L";", pos)) tokens.push_back(tok.GetString());
  EXPECT_EQ(tokens, (std::vector<std::wstring>{L"one", L"two", L"three"}));
}

TEST(AtlString, BufferRoundTrip) {
  CStringW s;
  wchar_t* buf = s.GetBuffer(MAX_PATH);
  wcscpy(buf, L"C:\\temp");
  // Finds the new length from the terminator that was written into the buffer.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 7);
  EXPECT_STREQ(s, L"C:\\temp");
  // Cuts the text to "C:\" before the drive letter is replaced.
  buf = s.GetBufferSetLength(3);
  buf[0] = L'Z';
  s.ReleaseBuffer(3);
  EXPECT_STREQ(s, L"Z:\\");
  CStringW fromAnsi("abc");
  EXPECT_STREQ(fromAnsi, L"abc");
  CStringW missing(MAKEINTRESOURCEW(64999));  // no such string resource
  EXPECT_TRUE(missing.IsEmpty());
}

}  // namespace

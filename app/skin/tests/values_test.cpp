// Value encodings of skin files.
#include <gtest/gtest.h>

#include "app/skin/skin_values.h"

namespace {

TEST(SkinValues, ColoursReadOnlyFromSixDigits) {
  struct Case {
    const char* stored;
    COLORREF expected;
  };
  // The default differs from 0, so a rejected text, which gives the default, can be told from a
  // failed conversion, which gives 0.
  const COLORREF kDefault = RGB(1, 2, 3);
  const Case cases[] = {
      {"FF8000", RGB(0xFF, 0x80, 0x00)},
      {"ff8000", RGB(0xFF, 0x80, 0x00)},
      {"1E1F22", RGB(0x1E, 0x1F, 0x22)},
      {"FF800", kDefault},    // 5 digits
      {"FF80000", kDefault},  // 7 digits
      {"#FF8000", kDefault},  // a number sign makes 7 characters
      {"#FF800", 0},          // 6 characters, the conversion stops at '#'
      {"", kDefault},
  };
  for (const Case& c : cases) {
    SkinMemoryTable table;
    table.Put("C", c.stored);
    EXPECT_EQ(ReadSkinColor(table, "C", kDefault), c.expected) << c.stored;
  }
  SkinMemoryTable empty;
  EXPECT_EQ(ReadSkinColor(empty, "C", kDefault), kDefault);
}

TEST(SkinValues, IntegersAreFourBytesLittleEndian) {
  SkinMemoryTable table;
  // A negative number checks that the sign survives the four bytes: -2 is stored as FE FF FF FF.
  table.Put("A", EncodeSkinInt(-2));
  table.Put("B", EncodeSkinInt(0x01020304));
  // Two bytes are too short for an integer, so the read below gives the default 7, as it does for
  // an empty entry.
  table.Put("C", std::string("\x01\x02", 2));
  table.Put("D", "");
  EXPECT_EQ(EncodeSkinInt(0x01020304), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(ReadSkinInt(table, "A", 7), -2);
  EXPECT_EQ(ReadSkinInt(table, "B", 7), 0x01020304);
  EXPECT_EQ(ReadSkinInt(table, "C", 7), 7);
  EXPECT_EQ(ReadSkinInt(table, "D", 7), 7);
  EXPECT_EQ(ReadSkinInt(table, "missing", 7), 7);
}

TEST(SkinValues, NumbersFromAttributeText) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Leading spaces are skipped, reading stops at the first character that is not a digit, and a
  // number out of range is held at the nearest 32-bit limit.
  const Case cases[] = {
      {"12", 12}, {"-7", -7}, {"+5", 5}, {"12px", 12}, {"px12", 0}, {"", 0},
      {"  34", 34}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSkinNumber(c.text), c.expected) << c.text;
  EXPECT_EQ(ParseSkinNumber(nullptr), 0);
}

TEST(SkinValues, HexToBytes) {
  unsigned char out[3] = {};
  // The last argument counts hex digits, not bytes: 6 digits fill the 3 bytes of out.
  EXPECT_TRUE(HexToBytes(out, "0aFf10", 6));
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x10);
  // Letters beyond F count on from 10 and keep their low four bits.
  EXPECT_TRUE(HexToBytes(out, "G0", 2));
  // G counts as 16, or 0x10, whose low four bits are 0, so "G0" gives 0x00.
  EXPECT_EQ(out[0], 0x00);
  EXPECT_FALSE(HexToBytes(out, "1#", 2));
}

}  // namespace

/*
 * Checks the media type, text, timecode and language helpers against values worked out by hand.
 * The format tests assemble their blocks byte by byte: VideoType makes the fixed part with its
 * bitmap header, and PutSequenceHeader appends an MPEG sequence header and records its length. The
 * language tests look up codes and names first, then walk the whole table to pin down the order
 * and form of its rows.
 */
#include <gtest/gtest.h>


#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media_helpers.h"

namespace {

// A video type with a format block of the given size and a bitmap header.
CMediaType VideoType(const GUID& format, ULONG blockSize, ULONG bihOffset, LONG width, LONG height) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetFormatType(&format);
  BYTE* block = mt.AllocFormatBuffer(blockSize);
  memset(block, 0, blockSize);
  BITMAPINFOHEADER bih = {};
  bih.biSize = 40;
  bih.biWidth = width;
  bih.biHeight = height;
  // The bitmap header is copied if it fits whole. A 60-byte block with the header at 48 would need
  // 88 bytes, so it stays all zero.
  if (blockSize >= bihOffset + 40) memcpy(block + bihOffset, &bih, 40);
  return mt;
}

// Width and height take 12 bits each and share the middle byte: 720 by 480, or 2D0 by 1E0 in hex,
// gives 2D 01 E0. The next byte holds the aspect code in its high half, so code 3 gives 33.
void PutSequenceHeader(CMediaType& mt, ULONG lengthOffset, ULONG headerOffset, int w, int h, int code) {
  BYTE seq[12] = {0, 0, 1, 0xB3, BYTE(w >> 4), BYTE(((w & 15) << 4) | (h >> 8)), BYTE(h & 255),
                  BYTE((code << 4) | 3), 0, 0, 0, 0};
  // Growing the buffer keeps the bytes already there. The header must start right where the fixed
  // part ends, at headerOffset, and its length goes into the field at lengthOffset.
  BYTE* block = mt.ReallocFormatBuffer(headerOffset + sizeof(seq));
  memcpy(block + headerOffset, seq, sizeof(seq));
  DWORD length = sizeof(seq);
  memcpy(block + lengthOffset, &length, 4);
}

TEST(MediaHelpersTest, VideoDimensionsFollowFormatAndSequenceHeader) {
  int w, h;
  DWORD ax, ay;
  // A negative height marks a top-down bitmap and must come out positive. With no aspect given,
  // the picture size is reduced: 720 and 576 divided by 144 give 5:4.
  CMediaType vi = VideoType(FORMAT_VideoInfo, 88, 48, 720, -576);
  ASSERT_TRUE(ExtractVideoDimensions(&vi, w, h, ax, ay));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
  EXPECT_EQ(ax, 5u);
  EXPECT_EQ(ay, 4u);

  struct Case {
    // In MPEG-2, codes 3 and 2 name the display shape itself, while code 1 means square pixels, so
    // 720 by 480 reduces to 3:2.
    int code;
    DWORD ax, ay;
  } cases[] = {{3, 16, 9}, {2, 4, 3}, {1, 3, 2}};
  for (const Case& c : cases) {
    // The bitmap header says 1 by 1, so a result of 720 by 480 can have come from nowhere but the
    // sequence header.
    CMediaType m2 = VideoType(FORMAT_MPEG2Video, 132, 72, 1, 1);
    PutSequenceHeader(m2, 116, 132, 720, 480, c.code);
    ASSERT_TRUE(ExtractVideoDimensions(&m2, w, h, ax, ay));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(ax, c.ax) << c.code;
    EXPECT_EQ(ay, c.ay) << c.code;
  }

  // In MPEG-1 the same four bits describe the shape of a pixel, not of the picture: code 8 at 352
  // by 288 comes out as 4:3.
  CMediaType m1 = VideoType(FORMAT_MPEGVideo, 96, 48, 1, 1);
  PutSequenceHeader(m1, 92, 96, 352, 288, 8);
  ASSERT_TRUE(ExtractVideoDimensions(&m1, w, h, ax, ay));
  EXPECT_EQ(ax, 4u);
  EXPECT_EQ(ay, 3u);
}

TEST(MediaHelpersTest, ShortFormatBlocksAreRefused) {
  int w, h;
  DWORD ax, ay;
  BITMAPINFOHEADER bih;
  // The block ends 12 bytes into the bitmap header at offset 48. The second type's 100 bytes
  // likewise end inside the one at 72, which needs 112.
  CMediaType shortVi = VideoType(FORMAT_VideoInfo, 60, 48, 720, 576);
  EXPECT_FALSE(ExtractVideoDimensions(&shortVi, w, h, ax, ay));
  EXPECT_FALSE(ExtractBitmapInfoHeader(&shortVi, &bih));
  CMediaType shortVi2 = VideoType(FORMAT_VideoInfo2, 100, 72, 720, 576);
  EXPECT_FALSE(ExtractVideoDimensions(&shortVi2, w, h, ax, ay));
  // A sequence-header length that runs past the block is ignored.
  CMediaType m2 = VideoType(FORMAT_MPEG2Video, 132, 72, 640, 360);
  PutSequenceHeader(m2, 116, 132, 720, 480, 3);
  // The block is 144 bytes long, 132 fixed and 12 of header, so 4000 can't be true. The width then
  // comes from the bitmap header, 640, and not from the sequence header's 720.
  DWORD bogus = 4000;
  memcpy(m2.Format() + 116, &bogus, 4);
  ASSERT_TRUE(ExtractVideoDimensions(&m2, w, h, ax, ay));
  EXPECT_EQ(w, 640);
  CMediaType other(&MEDIATYPE_Video);
  EXPECT_FALSE(ExtractBitmapInfoHeader(&other, &bih));
}

TEST(MediaHelpersTest, Mpeg2TypeKeepsHeaderAndExtension) {
  // The 2 in the last byte announces a quantiser matrix of 64 bytes, which a 12-byte buffer can't
  // hold, and no sequence extension follows either.
  BYTE shortHeader[12] = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x34, 0, 0, 0, 2};
  CMediaType mt;
  EXPECT_FALSE(MakeMpeg2VideoMediaType(mt, shortHeader, 12, 720, 480));
  // The sequence extension begins at 00 00 01 B5. After its identifier, the bits of 14 8A carry
  // profile 4 and level 8, which the type must hold as DirectShow's own numbers, 2 and 2.
  BYTE full[22] = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x34, 0, 0, 0, 0, 0, 0, 1, 0xB5, 0x14, 0x8A, 0, 0, 0, 0};
  ASSERT_TRUE(MakeMpeg2VideoMediaType(mt, full, 22, 720, 480));
  EXPECT_EQ(mt.FormatLength(), 132u + 22);
  DWORD length, profile, level;
  memcpy(&length, mt.Format() + 116, 4);
  memcpy(&profile, mt.Format() + 120, 4);
  memcpy(&level, mt.Format() + 124, 4);
  EXPECT_EQ(length, 22u);
  EXPECT_EQ(profile, 2u);  // main
  EXPECT_EQ(level, 2u);    // main
  EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_MPEG2_VIDEO);
}

TEST(MediaHelpersTest, AacConfigs) {
  BYTE out[5] = {};
  // Five bits of object type 2, four of rate index 4 for 44100 and four of channel count 2, padded
  // with zeros, make 12 10.
  ASSERT_EQ(MakeAacAudioSpecificConfig(out, 1, 44100, 2), 2);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x10);
  // Profile -1 asks for the form with spectral band replication: the first two bytes describe
  // 22050 Hz, rate index 7, and the other three add the extension with index 4, the doubled rate
  // of 44100.
  ASSERT_EQ(MakeAacAudioSpecificConfig(out, -1, 22050, 2), 5);
  const BYTE expected[5] = {0x13, 0x90, 0x56, 0xE5, 0xA0};
  EXPECT_EQ(memcmp(out, expected, 5), 0);
}

TEST(MediaHelpersTest, TextHelpers) {
  EXPECT_EQ(GuidToString(GUID_NULL), CStringW(L"{00000000-0000-0000-0000-000000000000}"));
  EXPECT_EQ(GuidFromString(L"{E436EB7E-524F-11CE-9F53-0020AF0BA770}"), MEDIASUBTYPE_RGB32);
  EXPECT_EQ(GuidFromString(L"not a guid"), GUID_NULL);

  CAtlArray<BYTE> bytes;
  HexStringToBytes(L" 0a1B ", bytes);
  ASSERT_EQ(bytes.GetCount(), 2u);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0x1B);
  bytes.RemoveAll();
  HexStringToBytes(L"0A 1B", bytes);
  ASSERT_EQ(bytes.GetCount(), 2u);
  EXPECT_EQ(bytes[0], 0x0A);

  CAtlList<CStringW> parts;
  EXPECT_EQ(SplitStringTrimmed(L"a, b ,c", parts, ','), CStringW(L"a"));
  ASSERT_EQ(parts.GetCount(), 3u);
  EXPECT_EQ(parts.GetTail(), CStringW(L"c"));
  // With a limit of 2 the last part keeps the rest of the text, separator included, trimmed at its
  // ends alone. The three parts from before are gone from the list.
  SplitStringTrimmed(L"a, b ,c", parts, ',', 2);
  ASSERT_EQ(parts.GetCount(), 2u);
  EXPECT_EQ(parts.GetTail(), CStringW(L"b ,c"));

  EXPECT_EQ(Utf8ToWide("\xC3\xA9t\xC3\xA9"), CStringW(L"\u00E9t\u00E9"));
  EXPECT_EQ(WideToUtf8(L"\u00E9"), std::string("\xC3\xA9"));
  EXPECT_EQ(Utf8ToWide(""), CStringW());
}

TEST(MediaHelpersTest, Timecodes) {
  // 37230400000 units of 100 ns are 3723.04 s, or 1:02:03 and 0.04 s, which is one frame at 25 per
  // second.
  DVD_HMSF_TIMECODE tc = RefTimeToHmsfTimecode(37230400000LL, 25.0);
  EXPECT_EQ(tc.bHours, 1);
  EXPECT_EQ(tc.bMinutes, 2);
  EXPECT_EQ(tc.bSeconds, 3);
  EXPECT_EQ(tc.bFrames, 1);
  EXPECT_EQ(HmsfTimecodeToRefTime(tc, 25.0), 37230400000LL);
  // A rate of zero can't turn frames into time, so the single frame is dropped and whole seconds
  // remain.
  EXPECT_EQ(HmsfTimecodeToRefTime(tc, 0.0), 37230000000LL);
  DWORD words[3] = {};
  // Eleven bytes hold two whole values; the three left over are not written, so the last word
  // stays zero.
  FillDwords(words, 0x01020304, 11);
  EXPECT_EQ(words[1], 0x01020304u);
  EXPECT_EQ(words[2], 0u);
}

TEST(MediaHelpersTest, LanguageTable) {
  EXPECT_EQ(Iso6391ToIso6392("zh"), CStringW(L"chi"));
  EXPECT_EQ(Iso6391ToIso6392("DE"), CStringW(L"ger"));
  EXPECT_EQ(LanguageNameFromIso6392("spa"), CStringW(L"Spanish"));
  // The table writes this code as "fra*", so the plain form finds nothing, while "fre" does.
  EXPECT_EQ(LanguageNameFromIso6392("fra"), CStringW());
  EXPECT_EQ(LanguageNameFromIso6392("fre"), CStringW(L"French"));
  // An empty code equals the empty two-letter field of the first row that has none, Achinese,
  // right after Abkhazian.
  EXPECT_EQ(Iso6391ToIso6392(""), CStringW(L"ace"));
  // One name out of a row with several is enough, and case doesn't matter.
  EXPECT_EQ(Iso6392FromLanguageName(L"CASTILIAN"), CStringW(L"spa"));
  EXPECT_EQ(Iso6392FromLanguageName(L"Klingon"), CStringW(L"tlh"));
  EXPECT_EQ(Iso6392FromLanguageName(L"Nowhere"), CStringW());

  // Codes that files made before 2008 still carry.
  EXPECT_EQ(LanguageNameFromIso6392("scc"), CStringW(L"Serbian"));
  EXPECT_EQ(LanguageNameFromIso6392("scr"), CStringW(L"Croatian"));
  EXPECT_EQ(LanguageNameFromIso6392("mol"), CStringW(L"Moldavian"));
  EXPECT_EQ(LanguageNameFromIso6392("srp"), CStringW(L"Serbian"));
  EXPECT_EQ(Iso6391ToIso6392("sr"), CStringW(L"scc"));
}

// The table's shape: 522 rows and an empty closing one; rows 0-503 in
// alphabetical order of one of their names, with their counts; then the 18
// later additions in the order they came.
TEST(MediaHelpersTest, LanguageTableShape) {
  constexpr size_t kListed = 504, kRows = 522;
  ASSERT_EQ(IsoLanguageTableCount, kRows + 1);
  const IsoLanguage& end = IsoLanguageTable[kRows];
  EXPECT_STREQ(end.name, "");
  EXPECT_STREQ(end.iso6392, "");
  EXPECT_STREQ(end.iso6391, "");
  const char* first[] = {"Abkhazian", "Achinese", "Acoli", "Adangme", "Afar"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(IsoLanguageTable[i].name, first[i]);
  EXPECT_STREQ(IsoLanguageTable[70].name, "Spanish; Castilian");  // at the place of Castilian
  const IsoLanguage added[] = {
      {"Classical Newari", "nwc", ""}, {"Klingon", "tlh", ""},          {"Blin", "byn", ""},
      {"Lojban", "jbo", ""},           {"Lower Sorbian", "dsb", ""},    {"Upper Sorbian", "hsb", ""},
      {"Kashubian", "csb", ""},        {"Crimean Turkish", "crh", ""},  {"Erzya", "myv", ""},
      {"Moksha", "mdf", ""},           {"Karachay-Balkar", "krc", ""},  {"Adyghe", "ady", ""},
      {"Udmurt", "udm", ""},           {"Dargwa", "dar", ""},           {"Ingush", "inh", ""},
      {"Nogai", "nog", ""},            {"Haitian", "hat", "ht"},        {"Kalmyk", "xal", ""},
  };
  static_assert(sizeof added / sizeof added[0] == kRows - kListed);
  for (size_t i = kListed; i < kRows; ++i) {
    const IsoLanguage& want = added[i - kListed];
    EXPECT_STREQ(IsoLanguageTable[i].name, want.name) << i;
    EXPECT_STREQ(IsoLanguageTable[i].iso6392, want.iso6392) << i;
    EXPECT_STREQ(IsoLanguageTable[i].iso6391, want.iso6391) << i;
  }

  // Each row stands at the place of its whole name or of one of its names.
  auto lower = [](std::string s) {
    // tolower needs a value in the range of unsigned char; a plain char may be negative for
    // letters beyond ASCII.
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The name under which the previous row stands, in lower case; the next row must have a name
  // that doesn't sort before it.
  std::string place;
  size_t withVariants = 0, withoutTwoLetters = 0;
  std::map<std::string, int> twoLetterRows;
  for (size_t i = 0; i < kListed; ++i) {
    const IsoLanguage& row = IsoLanguageTable[i];
    std::vector<std::string> names = {lower(row.name)};
    // Cuts the name at its semicolons and drops leading spaces, so "Spanish; Castilian" also
    // counts as "spanish" and as "castilian".
    for (std::string rest = row.name; !rest.empty();) {
      size_t cut = rest.find(';');
      std::string name = rest.substr(0, cut);
      name.erase(0, name.find_first_not_of(' '));
      names.push_back(lower(name));
      rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
    }
    // Of the names that still fit, the smallest is taken, as it leaves the most room for the rows
    // after it. The Spanish row among the C names therefore counts as "castilian", not as
    // "spanish".
    std::string next;
    for (const std::string& name : names)
      if (name >= place && (next.empty() || name < next)) next = name;
    EXPECT_FALSE(next.empty()) << i << " " << row.name << " stands after " << place;
    // A misplaced row leaves the place where it was, so it doesn't make the rows after it fail as
    // well.
    if (!next.empty()) place = next;
    const size_t code = strlen(row.iso6392);
    // Two entries are not plain three-letter codes: the marked "fra*" and the range "qaa-qtz".
    EXPECT_TRUE(code == 3 || row.iso6392 == std::string("fra*") || row.iso6392 == std::string("qaa-qtz")) << i;
    EXPECT_TRUE(strlen(row.iso6391) == 0 || strlen(row.iso6391) == 2) << i;
    withVariants += strchr(row.name, ';') != nullptr;
    withoutTwoLetters += row.iso6391[0] == 0;
    if (row.iso6391[0]) ++twoLetterRows[row.iso6391];
  }
  EXPECT_EQ(withVariants, 44u);
  EXPECT_EQ(withoutTwoLetters, 291u);
  // A language with two codes has the bibliographic one first.
  for (const char* pair : {"chi zho", "ger deu", "fre fra*", "dut nld", "scc srp", "scr hrv", "rum ron"}) {
    // The second code runs from the fifth character to the end, since "fra*" is longer than three.
    std::string b(pair, 3), t(pair + 4);
    // kRows stands for "not found", and the first match is kept. If both codes were missing, the
    // check below would compare 523 with 522 and still fail.
    size_t bAt = kRows, tAt = kRows;
    for (size_t i = 0; i < kListed; ++i) {
      if (b == IsoLanguageTable[i].iso6392 && bAt == kRows) bAt = i;
      if (t == IsoLanguageTable[i].iso6392 && tAt == kRows) tAt = i;
    }
    EXPECT_EQ(bAt + 1, tAt) << pair;
  }
  EXPECT_EQ(twoLetterRows["nl"], 4);  // Dutch and Flemish, each with both codes
  EXPECT_EQ(twoLetterRows["es"], 2);  // Spanish among the C names and the S names
}

}  // namespace

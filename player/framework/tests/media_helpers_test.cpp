#include <gtest/gtest.h>


#include <cstring>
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
  if (blockSize >= bihOffset + 40) memcpy(block + bihOffset, &bih, 40);
  return mt;
}

void PutSequenceHeader(CMediaType& mt, ULONG lengthOffset, ULONG headerOffset, int w, int h, int code) {
  BYTE seq[12] = {0, 0, 1, 0xB3, BYTE(w >> 4), BYTE(((w & 15) << 4) | (h >> 8)), BYTE(h & 255),
                  BYTE((code << 4) | 3), 0, 0, 0, 0};
  BYTE* block = mt.ReallocFormatBuffer(headerOffset + sizeof(seq));
  memcpy(block + headerOffset, seq, sizeof(seq));
  DWORD length = sizeof(seq);
  memcpy(block + lengthOffset, &length, 4);
}

TEST(MediaHelpersTest, VideoDimensionsFollowFormatAndSequenceHeader) {
  int w, h;
  DWORD ax, ay;
  CMediaType vi = VideoType(FORMAT_VideoInfo, 88, 48, 720, -576);
  ASSERT_TRUE(ExtractVideoDimensions(&vi, w, h, ax, ay));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
  EXPECT_EQ(ax, 5u);
  EXPECT_EQ(ay, 4u);

  struct Case {
    int code;
    DWORD ax, ay;
  } cases[] = {{3, 16, 9}, {2, 4, 3}, {1, 3, 2}};
  for (const Case& c : cases) {
    CMediaType m2 = VideoType(FORMAT_MPEG2Video, 132, 72, 1, 1);
    PutSequenceHeader(m2, 116, 132, 720, 480, c.code);
    ASSERT_TRUE(ExtractVideoDimensions(&m2, w, h, ax, ay));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(ax, c.ax) << c.code;
    EXPECT_EQ(ay, c.ay) << c.code;
  }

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
  CMediaType shortVi = VideoType(FORMAT_VideoInfo, 60, 48, 720, 576);
  EXPECT_FALSE(ExtractVideoDimensions(&shortVi, w, h, ax, ay));
  EXPECT_FALSE(ExtractBitmapInfoHeader(&shortVi, &bih));
  CMediaType shortVi2 = VideoType(FORMAT_VideoInfo2, 100, 72, 720, 576);
  EXPECT_FALSE(ExtractVideoDimensions(&shortVi2, w, h, ax, ay));
  // A sequence-header length that runs past the block is ignored.
  CMediaType m2 = VideoType(FORMAT_MPEG2Video, 132, 72, 640, 360);
  PutSequenceHeader(m2, 116, 132, 720, 480, 3);
  DWORD bogus = 4000;
  memcpy(m2.Format() + 116, &bogus, 4);
  ASSERT_TRUE(ExtractVideoDimensions(&m2, w, h, ax, ay));
  EXPECT_EQ(w, 640);
  CMediaType other(&MEDIATYPE_Video);
  EXPECT_FALSE(ExtractBitmapInfoHeader(&other, &bih));
}

TEST(MediaHelpersTest, Mpeg2TypeKeepsHeaderAndExtension) {
  BYTE shortHeader[12] = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x34, 0, 0, 0, 2};
  CMediaType mt;
  EXPECT_FALSE(MakeMpeg2VideoMediaType(mt, shortHeader, 12, 720, 480));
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
  ASSERT_EQ(MakeAacAudioSpecificConfig(out, 1, 44100, 2), 2);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x10);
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
  SplitStringTrimmed(L"a, b ,c", parts, ',', 2);
  ASSERT_EQ(parts.GetCount(), 2u);
  EXPECT_EQ(parts.GetTail(), CStringW(L"b ,c"));

  EXPECT_EQ(Utf8ToWide("\xC3\xA9t\xC3\xA9"), CStringW(L"\u00E9t\u00E9"));
  EXPECT_EQ(WideToUtf8(L"\u00E9"), std::string("\xC3\xA9"));
  EXPECT_EQ(Utf8ToWide(""), CStringW());
}

TEST(MediaHelpersTest, Timecodes) {
  DVD_HMSF_TIMECODE tc = RefTimeToHmsfTimecode(37230400000LL, 25.0);
  EXPECT_EQ(tc.bHours, 1);
  EXPECT_EQ(tc.bMinutes, 2);
  EXPECT_EQ(tc.bSeconds, 3);
  EXPECT_EQ(tc.bFrames, 1);
  EXPECT_EQ(HmsfTimecodeToRefTime(tc, 25.0), 37230400000LL);
  EXPECT_EQ(HmsfTimecodeToRefTime(tc, 0.0), 37230000000LL);
  DWORD words[3] = {};
  FillDwords(words, 0x01020304, 11);
  EXPECT_EQ(words[1], 0x01020304u);
  EXPECT_EQ(words[2], 0u);
}

TEST(MediaHelpersTest, LanguageTable) {
  EXPECT_EQ(Iso6391ToIso6392("zh"), CStringW(L"chi"));
  EXPECT_EQ(Iso6391ToIso6392("DE"), CStringW(L"ger"));
  EXPECT_EQ(LanguageNameFromIso6392("spa"), CStringW(L"Spanish"));
  EXPECT_EQ(LanguageNameFromIso6392("fra"), CStringW());
  EXPECT_EQ(LanguageNameFromIso6392("fre"), CStringW(L"French"));
  EXPECT_EQ(Iso6391ToIso6392(""), CStringW(L"ace"));
  EXPECT_EQ(Iso6392FromLanguageName(L"CASTILIAN"), CStringW(L"spa"));
  EXPECT_EQ(Iso6392FromLanguageName(L"Klingon"), CStringW(L"tlh"));
  EXPECT_EQ(Iso6392FromLanguageName(L"Nowhere"), CStringW());

  // Shape of the table: fixed first rows, the late additions, the empty end.
  const char* first[] = {"Abkhazian", "Achinese", "Acoli", "Adangme", "Afar"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(IsoLanguageTable[i].name, first[i]);
  const IsoLanguage& last = IsoLanguageTable[IsoLanguageTableCount - 1];
  EXPECT_STREQ(last.name, "");
  EXPECT_STREQ(IsoLanguageTable[IsoLanguageTableCount - 2].iso6392, "xal");
  EXPECT_STREQ(IsoLanguageTable[IsoLanguageTableCount - 3].iso6391, "ht");
  EXPECT_STREQ(IsoLanguageTable[70].iso6392, "spa");  // Castilian, among the C names
  int chinese = 0;
  for (size_t i = 0; i + 1 < IsoLanguageTableCount; ++i) {
    EXPECT_EQ(strlen(IsoLanguageTable[i].iso6391) % 2, 0u) << i;
    if (strcmp(IsoLanguageTable[i].name, "Chinese") == 0) ++chinese;
  }
  EXPECT_EQ(chinese, 2);
}

}  // namespace

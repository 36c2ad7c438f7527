/*
 * Checks which media types the null text renderer's input pin takes and how FixVideoFormatBlock
 * adjusts the length of video format blocks. The first test creates the filter and asks its single
 * pin about one type after another. The second passes in made-up blocks from VideoInfoType, some
 * too long, some too short, some to be left alone, and then checks the rows of KnownVideoFormats
 * directly. No graph is built and no samples flow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "null_text_renderer.h"

namespace {

CMediaType Type(const GUID& major, const GUID& sub) {
  CMediaType mt(&major);
  mt.SetSubtype(&sub);
  return mt;
}

TEST(NullTextRendererTest, AcceptsTextAndSubpictureStreamsOnly) {
  HRESULT hr = S_OK;  // callers preset the result; failures overwrite it
  auto* sink = new CNullTextRenderer(nullptr, &hr);
  // DirectShow base-class objects start with a count of zero, so this takes the one reference that
  // the final Release drops, destroying the filter. GetPin adds no reference: pin belongs to the
  // filter and must not be released or used after it.
  sink->AddRef();
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(sink->GetPinCount(), 1);
  CBasePin* pin = sink->GetPin(0);
  EXPECT_EQ(sink->GetPin(1), nullptr);
  EXPECT_STREQ(pin->Name(), L"In");
  CLSID clsid;
  sink->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_NullTextRenderer);

  const CMediaType accepted[] = {Type(MEDIATYPE_Text, GUID_NULL), Type(MEDIATYPE_ScriptCommand, GUID_NULL),
                                 Type(MEDIATYPE_Subtitle, GUID_NULL),
                                 Type(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE),
                                 Type(MEDIATYPE_Video, MEDIASUBTYPE_CVD_SUBPICTURE),
                                 Type(MEDIATYPE_Stream, MEDIASUBTYPE_SVCD_SUBPICTURE)};
  for (const CMediaType& mt : accepted) EXPECT_EQ(pin->CheckMediaType(&mt), S_OK);
  // Shares its major type with the DVD and CVD subpictures accepted above, so the subtype has to
  // decide.
  CMediaType video = Type(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
  EXPECT_EQ(pin->CheckMediaType(&video), E_FAIL);
  sink->Release();
}

CMediaType VideoInfoType(const GUID& subtype, const GUID& format, ULONG size, ULONG bihOffset, DWORD compression,
                         WORD bitCount) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&format);
  BYTE* block = mt.AllocFormatBuffer(size);
  // The filler lets a test tell bytes that were left alone from bytes that were zeroed or
  // rewritten.
  memset(block, 0xEE, size);
  BITMAPINFOHEADER bih = {};
  bih.biSize = 40;
  bih.biWidth = 320;
  bih.biHeight = 240;
  bih.biCompression = compression;
  bih.biBitCount = bitCount;
  // A block too short for its header holds what fits of it: writing on
  // overran the heap block (zeros over the loader's module list, which
  // crashed the program's exit).
  if (bihOffset < size) memcpy(block + bihOffset, &bih, std::min<size_t>(sizeof(bih), size - bihOffset));
  return mt;
}

TEST(NullTextRendererTest, FixVideoFormatBlockFollowsTheTable) {
  // 48 bytes plus the 40-byte bitmap header make 88; bit fields need three 4-byte masks behind
  // them, hence 100 afterwards.
  CMediaType rgb565 = VideoInfoType(MEDIASUBTYPE_RGB565, FORMAT_VideoInfo, 88, 48, BI_BITFIELDS, 16);
  FixVideoFormatBlock(&rgb565);
  ASSERT_EQ(rgb565.FormatLength(), 100u);
  DWORD masks[3];
  memcpy(masks, rgb565.Format() + 88, 12);
  EXPECT_EQ(masks[0], 0xF800u);
  EXPECT_EQ(masks[1], 0x7E0u);
  EXPECT_EQ(masks[2], 0x1Fu);
  EXPECT_EQ(rgb565.Format()[0], 0xEE);  // the header itself is kept

  // The bitmap header ends at 72 + 40 = 112, so the 88 surplus bytes are cut off.
  CMediaType yuy2 = VideoInfoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, 200, 72, MAKEFOURCC('Y', 'U', 'Y', '2'), 16);
  FixVideoFormatBlock(&yuy2);
  EXPECT_EQ(yuy2.FormatLength(), 112u);

  CMediaType mpeg = VideoInfoType(MEDIASUBTYPE_MPEG1Payload, FORMAT_VideoInfo, 120, 48, 0, 0);
  FixVideoFormatBlock(&mpeg);
  EXPECT_EQ(mpeg.FormatLength(), 120u);

  // Only 12 of the bitmap header's 40 bytes fit behind offset 48, and the block must come back
  // neither grown nor cut.
  CMediaType tooShort = VideoInfoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 60, 48, 0, 0);
  FixVideoFormatBlock(&tooShort);
  EXPECT_EQ(tooShort.FormatLength(), 60u);
  FixVideoFormatBlock(nullptr);

  // The table: 14 rows in each form, masks only on the bit-field rows.
  for (bool vih2 : {false, true}) {
    const KnownVideoFormat* rows = KnownVideoFormats(vih2);
    // The pointer carries no row count, so this bound has to change together with the table.
    for (int i = 0; i < 14; ++i) {
      bool bitfields = rows[i].compression == BI_BITFIELDS;
      EXPECT_EQ(rows[i].blockSize, (vih2 ? 112u : 88u) + (bitfields ? 12u : 0u)) << i;
      EXPECT_EQ(rows[i].masks[0] != 0, bitfields) << i;
    }
  }
}

}  // namespace

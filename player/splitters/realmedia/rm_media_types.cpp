/*
 * Turns a stream's type-specific data into the media types its pin offers. Each of the two
 * builders parses the format header, looks the codec up in a table, then fills one CMediaType and
 * adds it once per variant, changing subtype, format type and format block between the additions.
 * The order of the additions is the order of preference. A header that can't be parsed or a codec
 * not in the tables adds nothing and still returns true, while false means that a format block
 * could not be allocated.
 */
#include "rm_media_types.h"

#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "media_helpers.h"
#include "rm_file.h"

namespace {

// At least 1, so a stream that states no packet size still gets a nonzero sample size.
ULONG SampleSize(const RmStreamProperties& s) { return std::max<ULONG>(s.maxPacketSize * 16, 1); }

// The fourcc must be in upper case, since RealAudioMediaTypes raises the stream's characters
// before it compares them.
struct AudioCodec {
  char fourcc[5];
  WORD tag;
  bool ac3First, aacFirst;
};
const AudioCodec kAudioCodecs[] = {
    {"14_4", 0x2002, false, false}, {"28_8", 0x2003, false, false}, {"COOK", 0x2004, false, false},
    {"DNET", 0x2005, true, false},  {"RAAC", 0x2006, false, true},  {"RACP", 0x2007, false, true},
    {"SIPR", 0x0130, false, false}, {"ATRC", 0x0270, false, false},
};

const char* const kVideoCodecs[] = {"RV10", "RV20", "RV30", "RV40", "RV41"};

void FillBitmap(BITMAPINFOHEADER& bih, const RealVideoFormatHeader& fh, LONG width, LONG height) {
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 3;
  bih.biBitCount = fh.bitCount;
  bih.biCompression = fh.fourcc;
  // Twelve bits per pixel: 320x240 gives 115200 bytes.
  bih.biSizeImage = DWORD(width) * DWORD(height) * 3 / 2;
}

}  // namespace

bool RealVideoMediaTypes(const RmStreamProperties& s, CAtlArray<CMediaType>& types) {
  const RealVideoFormatHeader fh = ReadRealVideoFormatHeader(s.typeSpecific.data(), s.typeSpecific.size());
  GUID subtype = GUID_NULL;
  for (const char* c : kVideoCodecs)
    if (RmFourccSubtype(c).Data1 == fh.fourcc) subtype = RmFourccSubtype(c);
  if (subtype == GUID_NULL) return true;
  // The rate is 16.16 fixed point: 0x190000 is 25 frames a second and gives 400000 units of 100
  // ns. A rate of 1 or less leaves the frame time at 0, which also keeps a zero rate out of the
  // division.
  const REFERENCE_TIME frameTime = fh.frameRate > 0x10000 ? REFERENCE_TIME(10000000 / (fh.frameRate / 65536.0)) : 0;
  const ULONG extra = ULONG(s.typeSpecific.size());
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.SetSampleSize(SampleSize(s));
  if (s.codedWidth || s.codedHeight) {
    mt.formattype = FORMAT_VideoInfo2;
    BYTE* block = mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2) + extra);
    if (!block) return false;
    memset(block, 0, sizeof(VIDEOINFOHEADER2));
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(block);
    vih->dwBitRate = s.avgBitRate;
    vih->AvgTimePerFrame = frameTime;
    // The bitmap gets the size the key frame codes, while the format header's size becomes the
    // aspect ratio, so the picture is still shown in the shape the header asks for.
    vih->dwPictAspectRatioX = fh.width;
    vih->dwPictAspectRatioY = fh.height;
    FillBitmap(vih->bmiHeader, fh, LONG(s.codedWidth), LONG(s.codedHeight));
    if (extra) memcpy(block + sizeof(VIDEOINFOHEADER2), s.typeSpecific.data(), extra);
    types.Add(mt);
  }
  mt.formattype = FORMAT_VideoInfo;
  BYTE* block = mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extra);
  if (!block) return false;
  memset(block, 0, sizeof(VIDEOINFOHEADER));
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
  vih->dwBitRate = s.avgBitRate;
  vih->AvgTimePerFrame = frameTime;
  FillBitmap(vih->bmiHeader, fh, fh.width, fh.height);
  if (extra) memcpy(block + sizeof(VIDEOINFOHEADER), s.typeSpecific.data(), extra);
  types.Add(mt);
  return true;
}

bool RealAudioMediaTypes(const RmStreamProperties& s, CAtlArray<CMediaType>& types) {
  RealAudioFormatHeader ah;
  if (!ReadRealAudioFormatHeader(s.typeSpecific.data(), s.typeSpecific.size(), ah)) return true;
  char fourcc[5] = {};
  // The low byte is the first character in the file, so "cook" comes out as "COOK". An absent
  // fourcc gives four zero bytes, which match no table entry.
  for (int i = 0; i < 4; ++i) fourcc[i] = char(toupper(BYTE(ah.fourcc >> (8 * i))));
  // RealAudio 14.4 is stored under the name "lpcJ"; its decoder knows it
  // as "14_4".
  if (!memcmp(fourcc, "LPCJ", 4)) memcpy(fourcc, "14_4", 4);
  const AudioCodec* codec = nullptr;
  for (const AudioCodec& c : kAudioCodecs)
    if (!memcmp(c.fourcc, fourcc, 4)) codec = &c;
  if (!codec) return true;

  const ULONG extra = ULONG(s.typeSpecific.size());
  WAVEFORMATEX wfe = {};
  wfe.wFormatTag = codec->tag;
  wfe.nChannels = ah.channels;
  wfe.nSamplesPerSec = ah.sampleRate;
  wfe.wBitsPerSample = ah.sampleSize;
  wfe.nBlockAlign = ah.frameSize;
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.SetTemporalCompression(TRUE);
  mt.SetSampleSize(SampleSize(s));

  if (codec->ac3First) {
    mt.subtype = kAc3Subtype;
    // A copy takes the other tag, because wfe is needed unchanged for the codec's own type at the
    // end.
    WAVEFORMATEX ac3 = wfe;
    ac3.wFormatTag = 0x2000;
    BYTE* block = mt.AllocFormatBuffer(sizeof ac3 + extra);
    if (!block) return false;
    memcpy(block, &ac3, sizeof ac3);
    if (extra) memcpy(block + sizeof ac3, s.typeSpecific.data(), extra);
    types.Add(mt);
  }
  if (codec->aacFirst) {
    mt.subtype = kAacSubtype;
    WAVEFORMATEX aac = wfe;
    aac.wFormatTag = 0x00FF;
    uint32_t length = 0;
    const BYTE* codecData = nullptr;
    if (ah.codecDataLengthAt) {
      length = Be32(s.typeSpecific.data() + ah.codecDataLengthAt);
      codecData = s.typeSpecific.data() + ah.codecDataLengthAt + 4;
      // The length stays inside the type-specific data.
      length = std::min<uint32_t>(length, uint32_t(s.typeSpecific.size() - ah.codecDataLengthAt - 4));
    }
    BYTE* block;
    // A first byte of 2 is skipped and the rest is passed on as the decoder's configuration: a
    // length of 3 gives a cbSize of 2. Without that byte, or without codec data, a configuration
    // is made from the sample rate and channel count.
    if (length >= 1 && codecData[0] == 2) {
      aac.cbSize = WORD(std::min<uint32_t>(length - 1, 0xFFFF));
      block = mt.AllocFormatBuffer(sizeof aac + aac.cbSize);
      if (!block) return false;
      memcpy(block + sizeof aac, codecData + 1, aac.cbSize);
    } else {
      block = mt.AllocFormatBuffer(sizeof aac + 5);
      if (!block) return false;
      memset(block + sizeof aac, 0, 5);
      aac.cbSize = WORD(MakeAacAudioSpecificConfig(block + sizeof aac, 0, ah.sampleRate, ah.channels));
    }
    // Copied last, because cbSize is known only after the configuration has been written behind
    // it.
    memcpy(block, &aac, sizeof aac);
    types.Add(mt);
  }
  // Uses the fourcc after upper-casing and renaming, so "lpcJ" gets the "14_4" subtype. cbSize
  // stays 0 although the type-specific data follows, so only the length of the format block tells
  // its size.
  mt.subtype = RmFourccSubtype(fourcc);
  BYTE* block = mt.AllocFormatBuffer(sizeof wfe + extra);
  if (!block) return false;
  memcpy(block, &wfe, sizeof wfe);
  if (extra) memcpy(block + sizeof wfe, s.typeSpecific.data(), extra);
  types.Add(mt);
  return true;
}

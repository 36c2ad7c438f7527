/*
 * Reads picture size and aspect out of DirectShow format blocks, builds MPEG-2 and AAC setup data,
 * and converts GUIDs, hex, text, timecodes and language codes. The geometry functions map the
 * format type to a header offset or minimum length first and read the block only once it proves
 * long enough. For MPEG types, an embedded sequence header then overrides what the bitmap header
 * said. Language lookups scan IsoLanguageTable from the top, so the first matching row wins.
 */
#include "media_helpers.h"

#include <dvdmedia.h>
#include <uuids.h>

#include <cstring>
#include <cwctype>

#include "dshow/interfaces.h"

namespace {

// {D2667A7E-4055-4244-A65F-DDDDF2B74BD7}: laid out like VIDEOINFOHEADER2.
const GUID kFormatVideoInfo2Like = {0xD2667A7E, 0x4055, 0x4244, {0xA6, 0x5F, 0xDD, 0xDD, 0xF2, 0xB7, 0x4B, 0xD7}};

// Offsets inside the format blocks (the same on 32- and 64-bit builds).
constexpr ULONG kVihBitmapHeader = 48;   // VIDEOINFOHEADER::bmiHeader
constexpr ULONG kVih2BitmapHeader = 72;  // VIDEOINFOHEADER2::bmiHeader
constexpr ULONG kVih2AspectX = 56, kVih2AspectY = 60;
constexpr ULONG kMpeg1SeqLength = 92, kMpeg1Seq = 96;
constexpr ULONG kMpeg2SeqLength = 116, kMpeg2Profile = 120, kMpeg2Level = 124, kMpeg2Seq = 132;

// Goes through memcpy because a field inside a byte block need not be aligned for a DWORD.
DWORD ReadDword(const BYTE* p) {
  DWORD v;
  memcpy(&v, p, 4);
  return v;
}

void WriteDword(BYTE* p, DWORD v) { memcpy(p, &v, 4); }

// Where the BITMAPINFOHEADER of a format type starts; 0 when not a video type.
ULONG BitmapHeaderOffset(const GUID& format) {
  // An MPEG-1 block begins with a VIDEOINFOHEADER and an MPEG-2 block with a VIDEOINFOHEADER2, so
  // they share the offsets of the plain forms.
  if (format == FORMAT_VideoInfo || format == FORMAT_MPEGVideo) return kVihBitmapHeader;
  if (format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video || format == kFormatVideoInfo2Like)
    return kVih2BitmapHeader;
  return 0;
}

// The smallest block each video format type needs.
ULONG MinimumFormatLength(const GUID& format) {
  // 88 is 48 + 40 and 112 is 72 + 40: the offset plus a BITMAPINFOHEADER. The MPEG forms must also
  // reach the start of their sequence header.
  if (format == FORMAT_VideoInfo) return 88;
  if (format == FORMAT_MPEGVideo) return kMpeg1Seq;
  if (format == FORMAT_VideoInfo2 || format == kFormatVideoInfo2Like) return 112;
  if (format == FORMAT_MPEG2Video) return kMpeg2Seq;
  return 0;
}

// Indexed by the 4-bit aspect code of an MPEG-1 sequence header; the coded width is divided by the
// entry. Codes 0 and 15 hold 1.0, which keeps that division defined.
const double kMpeg1PelAspect[16] = {1.0,    1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                    0.9157, 0.9815, 1.0255, 1.0695, 1.095,  1.1575, 1.2015, 1.0};

// Euclid's algorithm. Gcd(0, 0) is 0, which the caller tests before it divides.
DWORD Gcd(DWORD a, DWORD b) {
  while (b) {
    DWORD t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// A sequence header inside a block of the given length, or null.
const BYTE* SequenceHeader(const AM_MEDIA_TYPE* mt, ULONG lengthOffset, ULONG headerOffset) {
  // Both length fields end at or before their header offset, so this check also covers the read on
  // the next line.
  if (mt->cbFormat < headerOffset) return nullptr;
  DWORD length = ReadDword(mt->pbFormat + lengthOffset);
  // Callers read up to seq[7], hence the minimum of 8. The sum is made in 64 bits so that a huge
  // length cannot wrap around and pass.
  if (length < 8 || uint64_t(headerOffset) + length > mt->cbFormat) return nullptr;
  const BYTE* seq = mt->pbFormat + headerOffset;
  if (seq[0] != 0 || seq[1] != 0 || seq[2] != 1 || seq[3] != 0xB3) return nullptr;
  return seq;
}

// Thresholds lie between the standard AAC rates, so a slightly odd rate still finds its index:
// 48000 gives 3, 44100 gives 4, and anything under 9391 gives 11.
int AacRateIndex(int rate) {
  static const int kThresholds[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
  for (int i = 0; i < 11; ++i)
    if (rate >= kThresholds[i]) return i;
  return 11;
}

CStringW LowerCode(const char* code, size_t width) {
  // Zero-filled because strncpy adds no terminator when the code fills the width; a width of at
  // most 3 leaves the last byte as one.
  char buffer[4] = {};
  if (code) strncpy(buffer, code, width);
  for (char* p = buffer; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
  return CStringW(buffer);
}

}  // namespace

bool ExtractBitmapInfoHeader(const AM_MEDIA_TYPE* mt, BITMAPINFOHEADER* bih) {
  if (!mt || !bih) return false;
  // Cleared before the format checks, so a refused type leaves zeros and not old values.
  memset(bih, 0, sizeof(*bih));
  ULONG offset = BitmapHeaderOffset(mt->formattype);
  if (offset == 0) return false;
  if (!mt->pbFormat || mt->cbFormat < offset + sizeof(BITMAPINFOHEADER)) return false;
  memcpy(bih, mt->pbFormat + offset, sizeof(*bih));
  return true;
}

bool ExtractBitmapInfoHeaderFromSample(IMediaSample* sample, BITMAPINFOHEADER* bih) {
  if (!sample) return false;
  AM_MEDIA_TYPE* mt = nullptr;
  // S_FALSE means the sample carries no type change. Only S_OK hands over a type, which has to be
  // freed here.
  if (sample->GetMediaType(&mt) != S_OK || !mt) return false;
  bool ok = ExtractBitmapInfoHeader(mt, bih);
  DeleteMediaType(mt);
  return ok;
}

bool ExtractVideoDimensions(const AM_MEDIA_TYPE* mt, int& width, int& height, DWORD& aspectX, DWORD& aspectY) {
  width = height = 0;
  aspectX = aspectY = 0;
  if (!mt) return false;
  ULONG need = MinimumFormatLength(mt->formattype);
  if (need == 0 || !mt->pbFormat || mt->cbFormat < need) return false;
  BITMAPINFOHEADER bih;
  memcpy(&bih, mt->pbFormat + BitmapHeaderOffset(mt->formattype), sizeof(bih));
  width = bih.biWidth;
  height = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
  if (mt->formattype == FORMAT_VideoInfo || mt->formattype == FORMAT_MPEGVideo) {
    // Pixel density is the inverse of pixel size, so the ratio is width times Y density to height
    // times X density. A zero density makes a term 0 and leads to the plain width:height below.
    aspectX = DWORD(width) * DWORD(bih.biYPelsPerMeter);
    aspectY = DWORD(height) * DWORD(bih.biXPelsPerMeter);
  } else {
    aspectX = ReadDword(mt->pbFormat + kVih2AspectX);
    aspectY = ReadDword(mt->pbFormat + kVih2AspectY);
  }
  if (aspectX == 0 || aspectY == 0) {
    aspectX = DWORD(width);
    aspectY = DWORD(height);
  }
  if (mt->formattype == FORMAT_MPEGVideo) {
    if (const BYTE* seq = SequenceHeader(mt, kMpeg1SeqLength, kMpeg1Seq)) {
      // Two 12-bit numbers share three bytes: 2D 02 40 gives 0x2D0 = 720 and 0x240 = 576.
      width = (seq[4] << 4) | (seq[5] >> 4);
      height = ((seq[5] & 0x0F) << 8) | seq[6];
      // For 352x288 with code 8, 352 / 0.9157 rounds to 384, and 384:288 is reduced to 4:3 at the
      // end.
      aspectX = DWORD(width / kMpeg1PelAspect[seq[7] >> 4] + 0.5);
      aspectY = DWORD(height);
    }
  } else if (mt->formattype == FORMAT_MPEG2Video) {
    if (const BYTE* seq = SequenceHeader(mt, kMpeg2SeqLength, kMpeg2Seq)) {
      width = (seq[4] << 4) | (seq[5] >> 4);
      height = ((seq[5] & 0x0F) << 8) | seq[6];
      // Unlike MPEG-1 codes, MPEG-2 codes 2 to 4 name the ratio of the whole picture, so no width
      // enters into it. Other codes use the coded size.
      int code = seq[7] < 32 ? 1 : seq[7] >> 4;
      switch (code) {
        case 2: aspectX = 4, aspectY = 3; break;
        case 3: aspectX = 16, aspectY = 9; break;
        case 4: aspectX = 221, aspectY = 100; break;
        default: aspectX = DWORD(width), aspectY = DWORD(height); break;
      }
    }
  }
  if (DWORD g = Gcd(aspectX, aspectY)) {
    aspectX /= g;
    aspectY /= g;
  }
  return true;
}

// Walks the sequence header to find its real length, 12, 76 or 140 bytes depending on its optional
// matrices, and stores that much plus a directly following extension. Later bytes are dropped. A
// malformed header returns false before mt is touched.
bool MakeMpeg2VideoMediaType(CMediaType& mt, const BYTE* header, DWORD length, DWORD width, DWORD height) {
  if (!header || length < 4) return false;
  if (header[0] != 0 || header[1] != 0 || header[2] != 1 || header[3] != 0xB3) return false;
  DWORD p = 11;
  if (p > length) return false;
  // Byte 11 is read: it must lie inside the header.
  if (p >= length) return false;
  // A first matrix starts in the lowest bit of this byte, which moves the flag of the second one
  // 64 bytes on, to the lowest bit of byte 75.
  if (header[p] & 2) {
    p += 64;
    if (p > length) return false;
  }
  if (p >= length) return false;
  if (header[p] & 1) {
    p += 64;
    if (p > length) return false;
  }
  p += 1;
  if (p > length) return false;
  const BYTE* extension = nullptr;
  // p is at most length here, so the subtraction cannot wrap. The extension takes 10 bytes with
  // its start code; a truncated one fails the call.
  if (length - p > 4 && header[p] == 0 && header[p + 1] == 0 && header[p + 2] == 1 && header[p + 3] == 0xB5) {
    extension = header + p;
    p += 10;
    if (p > length) return false;
  }
  DWORD n = p;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  BYTE* block = mt.AllocFormatBuffer(kMpeg2Seq + n);
  if (!block) return false;
  memset(block, 0, kMpeg2Seq + n);
  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof(bih);
  bih.biWidth = LONG(width);
  bih.biHeight = LONG(height);
  // The aspect fields stay zero; ExtractVideoDimensions gets the ratio from the sequence header
  // stored below.
  memcpy(block + kVih2BitmapHeader, &bih, sizeof(bih));
  memcpy(block + kMpeg2Seq, header, n);
  WriteDword(block + kMpeg2SeqLength, n);
  // Only extension id 1 carries profile and level. Bytes 0x14 0x8x select kProfile[4] = 3 and
  // kLevel[8] = 2; unknown codes give 0.
  if (extension && (extension[4] >> 4) == 1) {
    static const DWORD kProfile[8] = {0, 5, 4, 3, 2, 1, 0, 0};
    static const DWORD kLevel[16] = {0, 0, 0, 0, 4, 0, 3, 0, 2, 0, 1, 0, 0, 0, 0, 0};
    WriteDword(block + kMpeg2Profile, kProfile[extension[4] & 7]);
    WriteDword(block + kMpeg2Level, kLevel[extension[5] >> 4]);
  }
  return true;
}

// Packs 5 bits of object type, 4 of rate index and 4 of channels. Profile 1 at 48000 Hz stereo
// gives 11 90. Profile -1 at 24000 Hz stereo gives 13 10 56 E5 98, the last byte holding the index
// of the doubled rate. The buffer needs room for 5 bytes in that case.
int MakeAacAudioSpecificConfig(BYTE* out, int profile, int samplingRate, int channels) {
  int index = AacRateIndex(samplingRate);
  int objectType = (profile < 0 ? -profile : profile) + 1;
  out[0] = BYTE((objectType << 3) | (index >> 1));
  out[1] = BYTE(((index & 1) << 7) | (channels << 3));
  if (profile >= 0) return 2;
  int doubled = AacRateIndex(samplingRate * 2);
  out[2] = 0x56;
  out[3] = 0xE5;
  out[4] = BYTE(0x80 | (doubled << 3));
  return 5;
}

GUID GuidFromString(const CStringW& text) {
  GUID guid = GUID_NULL;
  ParseGuidString(text, guid);
  return guid;
}

HRESULT ParseGuidString(const CStringW& text, GUID& guid) {
  guid = GUID_NULL;
  HRESULT hr = CLSIDFromString(const_cast<LPWSTR>(text.GetString()), &guid);
  if (FAILED(hr)) guid = GUID_NULL;
  return hr;
}

CStringW GuidToString(const GUID& guid) {
  wchar_t text[40] = {};
  if (StringFromGUID2(guid, text, 40) == 0) StringFromGUID2(GUID_NULL, text, 40);
  return CStringW(text);
}

// Stops at the first character that is not a hex digit, though the array is already sized for the
// whole text. An unpaired last digit is ignored: "1aF" yields the single byte 1A.
void HexStringToBytes(CStringW text, CAtlArray<BYTE>& bytes) {
  text.Trim();
  bytes.SetCount(size_t(text.GetLength() / 2));
  text.MakeUpper();
  BYTE value = 0;
  for (int i = 0; i < text.GetLength(); ++i) {
    wchar_t c = text[i];
    int nibble;
    if (c >= L'0' && c <= L'9')
      nibble = c - L'0';
    else if (c >= L'A' && c <= L'F')
      nibble = c - L'A' + 10;
    else
      break;
    value = BYTE((value << 4) | nibble);
    if (i & 1) bytes[size_t(i / 2)] = value;
  }
}

CStringW Utf8ToWide(const char* utf8) {
  if (!utf8) return CStringW();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return CStringW();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
  // A length of -1 makes n count the terminator, which is cut off again here.
  out.resize(size_t(n - 1));
  return CStringW(out);
}

std::string WideToUtf8(const wchar_t* text) {
  if (!text) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(size_t(n - 1));
  return out;
}

// Empty parts are kept and the remainder is added even when empty, so the list has a head to
// return. The text is read after the list is cleared and must not be one of its elements.
CStringW SplitStringTrimmed(const CStringW& text, CAtlList<CStringW>& parts, char separator, int limit) {
  parts.RemoveAll();
  wchar_t sep = wchar_t(static_cast<signed char>(separator));  // widened with sign extension, as text bytes are
  int start = 0;
  for (;;) {
    // Leaves room for the remainder: with limit 2, "a;b;c" becomes "a" and "b;c".
    if (limit > 0 && int(parts.GetCount()) >= limit - 1) break;
    int at = text.Find(sep, start);
    if (at < 0) break;
    CStringW part = text.Mid(start, at - start);
    part.Trim();
    parts.AddTail(part);
    start = at + 1;
  }
  CStringW rest = text.Mid(start);
  rest.Trim();
  parts.AddTail(rest);
  return parts.GetHead();
}

DVD_HMSF_TIMECODE RefTimeToHmsfTimecode(REFERENCE_TIME time, double frameRate) {
  DVD_HMSF_TIMECODE tc = {};
  REFERENCE_TIME seconds = time / 10000000;
  tc.bHours = BYTE(seconds / 3600);
  tc.bMinutes = BYTE((seconds / 60) % 60);
  tc.bSeconds = BYTE(seconds % 60);
  // Truncates to a whole frame: 500 ms at 25 fps is 12.5, stored as 12, which converts back to 480
  // ms.
  tc.bFrames = BYTE(int(double((time / 10000) % 1000) * frameRate / 1000));
  return tc;
}

REFERENCE_TIME HmsfTimecodeToRefTime(DVD_HMSF_TIMECODE tc, double frameRate) {
  double frames = tc.bFrames;
  // Without a rate the frames have no duration, so they are dropped and the division stays
  // defined.
  if (frameRate == 0) {
    frameRate = 1;
    frames = 0;
  }
  double ms = ((tc.bHours * 60.0 + tc.bMinutes) * 60.0 + tc.bSeconds) * 1000.0;
  return REFERENCE_TIME(ms + frames * 1000 / frameRate) * 10000;
}

void FillDwords(void* buffer, DWORD value, size_t lengthBytes) {
  BYTE* p = static_cast<BYTE*>(buffer);
  // A tail of one to three bytes is left as it was.
  for (size_t i = 0; i < lengthBytes / 4; ++i) memcpy(p + i * 4, &value, 4);
}

CStringW LanguageNameFromIso6392(const char* code) {
  CStringW wanted = LowerCode(code, 3);
  for (size_t i = 0; i < IsoLanguageTableCount; ++i) {
    if (wanted == CStringW(IsoLanguageTable[i].iso6392)) {
      CStringW name(IsoLanguageTable[i].name);
      int semicolon = name.Find(L';');
      return semicolon >= 0 ? name.Left(semicolon) : name;
    }
  }
  return CStringW();
}

CStringW Iso6391ToIso6392(const char* code) {
  CStringW wanted = LowerCode(code, 2);
  for (size_t i = 0; i < IsoLanguageTableCount; ++i)
    if (wanted == CStringW(IsoLanguageTable[i].iso6391)) return CStringW(IsoLanguageTable[i].iso6392);
  return CStringW();
}

CStringW Iso6392FromLanguageName(const CStringW& name) {
  CStringW wanted = name;
  wanted.MakeLower();
  CAtlList<CStringW> names;
  for (size_t i = 0; i < IsoLanguageTableCount; ++i) {
    // A row may list several names; matching any one of them, ignoring case, returns its code.
    SplitStringTrimmed(CStringW(IsoLanguageTable[i].name), names, ';');
    for (POSITION pos = names.GetHeadPosition(); pos;)
      if (names.GetNext(pos).CompareNoCase(wanted) == 0) return CStringW(IsoLanguageTable[i].iso6392);
  }
  return CStringW();
}

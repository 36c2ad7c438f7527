/*
 * Builds the DirectShow media types of pins for Ogg streams described by a stream header or a
 * stored media type, and gives those pins their clock. The video, audio, text and DirectShow
 * constructors fill a local CMediaType and add it to m_mts as their last step, so an early return
 * adds no type. Afterwards UnpackPacket hands data packets to a shared helper along with the pin's
 * runningTime, and GranuleToTime converts page positions, from the header's timing fields or from
 * the connected type's frame time.
 */
#include <mmreg.h>
#include <uuids.h>

#include <cstddef>
#include <cstring>

#include "ogg_pins.h"
#include "player/splitters/matroska/player_media_types.h"

namespace {

// The extra format data after the 56 header bytes; the splitter made sure
// the first packet holds them.
ULONG ExtraSize(const OggStreamHeader& h) { return h.size > 56 ? ULONG(h.size - 56) : 0; }
// The extra bytes are read from the memory right behind the header, so a caller whose header has
// any must pass a reference into the packet buffer, not a copy of the struct.
const BYTE* Extra(const OggStreamHeader& h) { return reinterpret_cast<const BYTE*>(&h) + sizeof h; }

GUID RgbSubtype(WORD bitCount) {
  switch (bitCount) {
    case 1: return MEDIASUBTYPE_RGB1;
    case 4: return MEDIASUBTYPE_RGB4;
    case 8: return MEDIASUBTYPE_RGB8;
    case 16: return MEDIASUBTYPE_RGB565;
    case 24: return MEDIASUBTYPE_RGB24;
    case 32: return MEDIASUBTYPE_RGB32;
    default: return GUID_NULL;
  }
}

// Reads up to four hex digits and stops at the first other character: "0055" gives 0x55, and so
// does "55" followed by a zero byte. Four digits reach 0xFFFF at most, so the result fits a WORD;
// text without a leading digit gives 0.
ULONG HexTag(const char text[4]) {
  ULONG value = 0;
  for (int k = 0; k < 4; ++k) {
    const char c = text[k];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + ULONG(digit);
  }
  return value;
}

void AddType(CCritSec& lock, CAtlArray<CMediaType>& types, const CMediaType& mt) {
  CAutoLock hold(&lock);
  types.Add(mt);
}

}  // namespace

COggStreamOutputPin::COggStreamOutputPin(const OggStreamHeader& header, LPCWSTR name, CBaseFilter* filter,
                                         CCritSec* lock, HRESULT* phr)
    : COggSplitterOutputPin(name, filter, lock, phr),
      timeUnit(header.timeUnit),
      samplesPerUnit(header.samplesPerUnit),
      defaultLength(header.defaultLength) {}

HRESULT COggStreamOutputPin::UnpackPacket(OggPacket& packet, const BYTE* data, size_t length) {
  return UnpackOggDataPacket(*this, packet, data, length, defaultLength, runningTime);
}

// timeUnit is the length of samplesPerUnit samples in 100 ns steps. With 10000000 and 44100,
// granule 22050 becomes 5000000, half a second.
REFERENCE_TIME COggStreamOutputPin::GranuleToTime(int64_t granule) {
  return OggMulDiv(granule, timeUnit, samplesPerUnit);
}

COggVideoOutputPin::COggVideoOutputPin(const OggStreamHeader& header, LPCWSTR name, CBaseFilter* filter,
                                       CCritSec* lock, HRESULT* phr)
    : COggStreamOutputPin(header, name, filter, lock, phr) {
  const ULONG extra = ExtraSize(header);
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.formattype = FORMAT_VideoInfo;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(ULONG(sizeof(VIDEOINFOHEADER)) + extra));
  if (!vih) return;
  // The new buffer has no defined content; clearing it leaves the fields not set below at 0.
  memset(vih, 0, sizeof *vih);
  // The duration of one sample, here a frame: a time unit of 400000 with 1 sample per unit gives
  // 400000, or 25 frames a second.
  vih->AvgTimePerFrame = OggMulDiv(1, timeUnit, samplesPerUnit);
  vih->bmiHeader.biWidth = header.video.width;
  vih->bmiHeader.biHeight = header.video.height;
  vih->bmiHeader.biBitCount = header.bitsPerSample;
  DWORD fourcc;
  memcpy(&fourcc, header.subtype, 4);
  vih->bmiHeader.biCompression = fourcc;
  if (extra) memcpy(vih + 1, Extra(header), extra);
  mt.subtype = FourccSubtype(fourcc);
  // Values 0 to 3 are the BI_RGB, BI_RLE8, BI_RLE4 and BI_BITFIELDS compression codes, not four
  // letters, so the subtype derived from the code is replaced. Four zero bytes with 24 bits per
  // sample give RGB24; a depth RgbSubtype does not list gives GUID_NULL.
  if (fourcc == 0 || fourcc == 3)
    mt.subtype = RgbSubtype(header.bitsPerSample);
  else if (fourcc == 1)
    mt.subtype = MEDIASUBTYPE_RGB8;
  else if (fourcc == 2)
    mt.subtype = MEDIASUBTYPE_RGB4;
  // SetSampleSize(0) would declare samples of variable size, so 1 is the floor.
  mt.SetSampleSize(header.bufferSize > 1 ? header.bufferSize : 1);
  AddType(m_csTypes, m_mts, mt);
}

COggAudioOutputPin::COggAudioOutputPin(const OggStreamHeader& header, LPCWSTR name, CBaseFilter* filter,
                                       CCritSec* lock, HRESULT* phr)
    : COggStreamOutputPin(header, name, filter, lock, phr) {
  const ULONG extra = ExtraSize(header);
  // Audio headers spell the wave format tag as hex text, whereas video headers hold the code's
  // four bytes directly.
  const ULONG tag = HexTag(header.subtype);
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = FourccSubtype(tag);
  mt.formattype = FORMAT_WaveFormatEx;
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(ULONG(sizeof(WAVEFORMATEX)) + extra));
  if (!wfe) return;
  memset(wfe, 0, sizeof *wfe);
  wfe->wFormatTag = WORD(tag);
  wfe->nChannels = header.audio.channels;
  wfe->nBlockAlign = header.audio.blockAlign;
  // The inverse of GranuleToTime for one second: 10000000 * 44100 / 10000000 = 44100.
  wfe->nSamplesPerSec = DWORD(OggMulDiv(10000000, samplesPerUnit, timeUnit));
  wfe->nAvgBytesPerSec = header.audio.avgBytesPerSec;
  wfe->wBitsPerSample = header.bitsPerSample;
  // cbSize counts just the bytes behind the WAVEFORMATEX, which is where the copy below puts them.
  wfe->cbSize = WORD(extra);
  if (extra) memcpy(wfe + 1, Extra(header), extra);
  mt.SetSampleSize(header.bufferSize > 1 ? header.bufferSize : 1);
  AddType(m_csTypes, m_mts, mt);
}

COggTextOutputPin::COggTextOutputPin(const OggStreamHeader& header, LPCWSTR name, CBaseFilter* filter,
                                     CCritSec* lock, HRESULT* phr)
    : COggStreamOutputPin(header, name, filter, lock, phr) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Text;
  mt.subtype = GUID_NULL;
  mt.formattype = FORMAT_None;
  mt.SetSampleSize(1);
  AddType(m_csTypes, m_mts, mt);
}

COggDirectShowOutputPin::COggDirectShowOutputPin(const BYTE* mediaType, size_t length, LPCWSTR name,
                                                 CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
    : COggSplitterOutputPin(name, filter, lock, phr) {
  // Offsets from the header's byte 52: major type 0, subtype 16, flags 32
  // and 36, sample size 40, format type 44, format length 64, block 72.
  constexpr size_t kFormatBlock = 72;
  // Everything up to the format block must be present before any field is read; this also keeps
  // the subtraction below from wrapping.
  if (length < kFormatBlock) return;
  DWORD formatLength;
  memcpy(&formatLength, mediaType + 64, 4);
  // Comparing against the remainder avoids a sum that could overflow for a huge formatLength. With
  // 160 bytes in all, up to 88 format bytes are accepted.
  if (formatLength > length - kFormatBlock) return;
  CMediaType mt;
  memcpy(&mt.majortype, mediaType, 16);
  memcpy(&mt.subtype, mediaType + 16, 16);
  memcpy(&mt.formattype, mediaType + 44, 16);
  if (mt.majortype != MEDIATYPE_Video) return;  // only video streams can be timed
  // A format length of 0 is accepted: the type is still added, but without a format block
  // GranuleToTime has no frame time and returns 0.
  if (formatLength && !mt.SetFormat(const_cast<BYTE*>(mediaType + kFormatBlock), formatLength)) return;
  mt.SetSampleSize(1);
  AddType(m_csTypes, m_mts, mt);
}

HRESULT COggDirectShowOutputPin::UnpackPacket(OggPacket& packet, const BYTE* data, size_t length) {
  // The 1 is the default length: a packet lasts one frame unless it states its own length.
  return UnpackOggDataPacket(*this, packet, data, length, 1, runningTime);
}

// Uses the type agreed on at connection, so the result can change with the connection, and an
// unconnected pin gives 0 for every position.
REFERENCE_TIME COggDirectShowOutputPin::GranuleToTime(int64_t granule) {
  if (!IsConnected()) return 0;
  const CMediaType& mt = CurrentMediaType();
  // The frame time sits where the video information headers keep it; a
  // format block too short to hold it gives no time at all.
  constexpr size_t at = offsetof(VIDEOINFOHEADER, AvgTimePerFrame);
  if (mt.majortype != MEDIATYPE_Video || mt.FormatLength() < at + sizeof(REFERENCE_TIME)) return 0;
  REFERENCE_TIME frame;
  memcpy(&frame, mt.Format() + at, sizeof frame);
  // Granules count frames here: granule 25 at 400000 per frame is 10000000, one second.
  return OggMulDiv(granule, frame, 1);
}

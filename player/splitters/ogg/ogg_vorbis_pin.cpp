/*
 * Offers a Vorbis stream under two media types and times its packets from their block sizes.
 * UnpackInitPage collects the header packets, appends the first three to the Vorbis2 format block
 * and lets ReadModes extract the mode table, which UnpackPacket then needs to advance runningTime.
 * DeliverNewSegment restarts the overlap count and, for a plain Vorbis connection, sends the
 * stored headers again.
 */
#include <mmreg.h>

#include <cstring>

#include "ogg_bit_reader.h"
#include "ogg_pins.h"
#include "player/splitters/matroska/player_media_types.h"

namespace {

constexpr ULONG kVorbisSampleSize = 8192;

CMediaType VorbisType(const GUID& subtype, const GUID& format, const void* block, ULONG size) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = subtype;
  mt.formattype = format;
  mt.SetFormat(static_cast<BYTE*>(const_cast<void*>(block)), size);
  mt.SetSampleSize(kVorbisSampleSize);
  return mt;
}

}  // namespace

COggVorbisOutputPin::COggVorbisOutputPin(const OggVorbisIdHeader& header, LPCWSTR name, CBaseFilter* filter,
                                         CCritSec* lock, HRESULT* phr)
    : COggSplitterOutputPin(name, filter, lock, phr), sampleRate(header.sampleRate) {
  // Each half of the byte is a power of two: 0xB8 gives a short block of 256 and a long one of
  // 2048.
  blockSize[0] = 1u << (header.blockSizes & 15);
  blockSize[1] = 1u << (header.blockSizes >> 4);
  VORBISFORMAT2 v2 = {};
  v2.Channels = header.channels;
  v2.SamplesPerSec = header.sampleRate;
  VORBISFORMAT v = {};
  v.nChannels = header.channels;
  v.nSamplesPerSec = header.sampleRate;
  v.nMinBitsPerSec = header.minBitrate;
  v.nAvgBitsPerSec = header.nominalBitrate;
  v.nMaxBitsPerSec = header.maxBitrate;
  v.fQuality = -1.0f;
  CAutoLock types(&m_csTypes);
  // Vorbis2 must stay first, because UnpackInitPage appends the headers to m_mts[0].
  m_mts.Add(VorbisType(MEDIASUBTYPE_Vorbis2, FORMAT_VorbisFormat2, &v2, sizeof v2));
  m_mts.Add(VorbisType(MEDIASUBTYPE_Vorbis, FORMAT_VorbisFormat, &v, sizeof v));
}

COggVorbisOutputPin::~COggVorbisOutputPin() = default;

void COggVorbisOutputPin::ReadModes(const BYTE* data, size_t length) {
  // The modes end the setup header: walk back from its framing bit, one
  // mode (8-bit mapping, 16-bit transform and window types, block flag)
  // at a time, until the types are no longer 0.
  OggBitReader bits(data, length, true);
  // Skips the zero bits that pad the last byte, and consumes the framing bit itself.
  while (bits.InBounds(-1) && bits.Read(-1) != 1) {
  }
  std::vector<bool> modes;
  // A mode takes 8 + 16 + 16 + 1 = 41 bits, and the 6-bit mode count stands before the first one,
  // hence 47.
  while (bits.Position() >= 47) {
    bits.Read(-8);
    const uint32_t transform = bits.Read(-16), window = bits.Read(-16);
    const bool longBlock = bits.Read(-1) == 1;
    if (transform || window) break;
    // The walk meets the last mode first; inserting at the front makes the index equal the mode
    // number.
    modes.insert(modes.begin(), longBlock);
  }
  if (!modes.empty()) modeBlockFlags = std::move(modes);
}

HRESULT COggVorbisOutputPin::UnpackInitPage(const OggPage& page) {
  const HRESULT hr = UnpackPage(page);
  while (std::unique_ptr<OggPacket> packet = GetPacket()) {
    const BYTE* data = packet->GetData();
    const size_t size = packet->GetCount();
    if (size >= 6 && data[0] == 5) ReadModes(data, size);
    // HeaderSize has three slots. The packet is pushed to headers only afterwards, so
    // headers.size() is still its own index here.
    if (headers.size() < 3) {
      CAutoLock types(&m_csTypes);
      CMediaType& mt = m_mts[0];
      const ULONG had = mt.FormatLength();
      BYTE* block = mt.ReallocFormatBuffer(had + ULONG(size));
      if (block) {
        // Reallocation may move the block, so the struct is reached through the new pointer; the
        // bytes go behind the earlier headers.
        reinterpret_cast<VORBISFORMAT2*>(block)->HeaderSize[headers.size()] = DWORD(size);
        if (size) memcpy(block + had, data, size);
      }
    }
    headers.push_back(std::move(packet));
  }
  return hr;
}

HRESULT COggVorbisOutputPin::UnpackPacket(OggPacket& packet, const BYTE* data, size_t length) {
  if (length > 0 && !modeBlockFlags.empty()) {
    OggBitReader bits(data, length);
    // A first bit of 0 marks audio; header packets start with an odd type byte and leave the clock
    // alone.
    if (bits.Read(1) == 0) {
      const size_t last = modeBlockFlags.size() - 1;
      // Counts the bits needed for the highest mode number: three modes give last = 2 and m = 2, a
      // single mode gives m = 0.
      int m = 0;
      while (m < 32 && (last >> m) != 0) ++m;
      const uint32_t mode = bits.Read(m);
      // A damaged packet can name a mode the setup header never had.
      if (mode >= modeBlockFlags.size()) return E_FAIL;
      const DWORD current = blockSize[modeBlockFlags[mode] ? 1 : 0];
      // Consecutive blocks overlap, so a packet adds a quarter of both sizes: (2048 + 256) >> 2 =
      // 576 samples. Without a previous block nothing is added.
      if (previousBlockSize) runningTime = OggAddTime(runningTime, GranuleToTime(int64_t((previousBlockSize + current) >> 2)));
      previousBlockSize = current;
    }
  }
  packet.SyncPoint = TRUE;
  packet.Start = runningTime;
  // A nominal length of one unit; the real advance comes from the next packet's overlap.
  packet.Stop = OggAddTime(runningTime, 1);
  SetPayload(packet, data, length);
  return S_OK;
}

REFERENCE_TIME COggVorbisOutputPin::GranuleToTime(int64_t granule) {
  return OggMulDiv(granule, 10000000, int64_t(sampleRate));
}

HRESULT COggVorbisOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  const HRESULT hr = COggSplitterOutputPin::DeliverNewSegment(start, stop, rate);
  // After a seek the previous block is no longer a neighbour, so the next audio packet must add no
  // overlap.
  previousBlockSize = 0;
  if (IsConnected() && CurrentMediaType().subtype == MEDIASUBTYPE_Vorbis) {
    // A decoder taking the plain Vorbis type wants the headers in-band.
    for (const std::unique_ptr<OggPacket>& header : headers) {
      // Delivery takes ownership, so copies are sent and the stored headers remain for later
      // segments.
      auto copy = std::make_unique<Packet>();
      copy->StreamId = header->StreamId;
      copy->Start = copy->Stop = 0;
      copy->SetData(header->GetData(), header->GetCount());
      CBaseSplitterOutputPin::DeliverPacket(std::move(copy));
    }
  }
  return hr;
}

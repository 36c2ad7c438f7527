/*
 * Reshapes demultiplexed packets into what the decoder behind the pin expects. DeliverPacket
 * chooses by the connected subtype: AC-3 has its bytes swapped, RealVideo goes to DeliverVideo,
 * AAC is cut into units by DeliverAac, and other packets pass unchanged. Video segments gather in
 * `pending` until their frame is complete, and DeliverSegments then joins them behind a segment
 * table. `pending` is used under pendingLock, and its segments point into packets that it must
 * keep until the frame has been copied. Output from each of these paths leaves through
 * SendDownstream.
 */
#include "rm_output_pin.h"

#include <emmintrin.h>
#include <mmreg.h>

#include <algorithm>
#include <cstring>

#include "base_splitter.h"
#include "rm_file.h"
#include "rm_media_types.h"

bool IsRealVideoSubtype(const GUID& subtype) {
  for (const char* f : {"RV10", "RV20", "RV30", "RV40", "RV41"})
    if (subtype == RmFourccSubtype(f)) return true;
  return false;
}

// Includes the plain AAC subtype, which RealAudioMediaTypes offers ahead of the RAAC and RACP
// ones: the packets need cutting whichever of these types was agreed on.
bool IsRealAacSubtype(const GUID& subtype) {
  return subtype == RmFourccSubtype("RAAC") || subtype == RmFourccSubtype("RACP") || subtype == kAacSubtype;
}

// Exchanges the two bytes of each 16-bit word in place; the last byte of an odd size stays as it
// is. The loops hand over to one another: 50 bytes take one step of 32, two of 8 and one of 2.
void SwapWordBytes(BYTE* p, size_t size) {
  // Sixteen words at a time in two SSE2 registers (part of every x86-64
  // processor): word by word, the compiler left one rotate per word, and
  // the swap was the pin's largest cost on AC-3 streams; four words in a
  // general register still took one instruction per byte.
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
    b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 16), b);
  }
  // The mask keeps bytes from crossing into a neighbouring word when the whole 64-bit value is
  // shifted.
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    w = (w & kLow) << 8 | (w >> 8 & kLow);
    memcpy(p + i, &w, 8);
  }
  for (; i + 2 <= size; i += 2) std::swap(p[i], p[i + 1]);
}

CRealMediaSplitterOutputPin::CRealMediaSplitterOutputPin(const CAtlArray<CMediaType>& types, LPCWSTR name,
                                                         CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseSplitterOutputPin(types, name, filter, lock, phr, 0) {}

CRealMediaSplitterOutputPin::~CRealMediaSplitterOutputPin() = default;

void CRealMediaSplitterOutputPin::ClearPending() { pending = PendingFrame(); }

HRESULT CRealMediaSplitterOutputPin::DeliverEndFlush() {
  {
    // Drops a half-gathered frame, so that its segments can't join those that arrive after the
    // flush. The lock is released before the base class is called.
    CAutoLock lock(&pendingLock);
    ClearPending();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}

HRESULT CRealMediaSplitterOutputPin::DeliverPacket(std::unique_ptr<Packet> packet) {
  const GUID subtype = m_mt.subtype;
  if (subtype == kAc3Subtype) {
    const auto* demuxed = dynamic_cast<const RmPacket*>(packet.get());
    // A packet marked wordsExchanged has been swapped already, and a second swap would restore the
    // file's order.
    if (!demuxed || !demuxed->wordsExchanged) SwapWordBytes(packet->GetData(), packet->GetCount());
  } else if (IsRealVideoSubtype(subtype)) {
    return DeliverVideo(std::move(packet));
  } else if (IsRealAacSubtype(subtype)) {
    return DeliverAac(std::move(packet));
  }
  return SendDownstream(std::move(packet));
}

// Has to stay the same test as the AC-3 case in DeliverPacket.
bool CRealMediaSplitterOutputPin::ExchangesWords() const { return m_mt.subtype == kAc3Subtype; }

HRESULT CRealMediaSplitterOutputPin::SendDownstream(std::unique_ptr<Packet> packet) {
  return CBaseSplitterOutputPin::DeliverPacket(std::move(packet));
}

// Gathers segments into frames. A new time stamp means that the pending frame gets no more parts,
// so it is sent first, complete or not. One packet can hold several segments, even of different
// frames, and the loop walks them until the bytes run out or a header can't be read.
HRESULT CRealMediaSplitterOutputPin::DeliverVideo(std::unique_ptr<Packet> packet) {
  CAutoLock lock(&pendingLock);
  HRESULT hr = S_OK;
  if (packet->Start != pending.start && FAILED(hr = DeliverSegments())) return hr;
  // Discontinuity is kept once any packet of the frame has had it, while the sync point follows
  // the latest packet.
  if (!pending.discontinuity && packet->Discontinuity) pending.discontinuity = true;
  pending.syncPoint = packet->SyncPoint != FALSE;
  pending.start = packet->Start;

  const auto* demuxed = dynamic_cast<const RmPacket*>(packet.get());
  const size_t lead = demuxed ? std::min(demuxed->lead, packet->GetCount()) : 0;
  // Tried only when nothing is pending, as a whole frame sent at once would otherwise overtake the
  // segments already gathered.
  if (pending.segments.empty() && BecomeWholeFrame(*packet, lead)) {
    ClearPending();
    return SendDownstream(std::move(packet));
  }

  const BYTE* data = packet->GetData() + lead;
  size_t left = packet->GetCount() - lead;
  bool holdsSegments = false;  // a pending segment points into this packet
  while (left) {
    RvSegmentHeader h;
    if (!ReadRvSegmentHeader(data, left, h)) break;
    if (h.merged) pending.merged = true;
    // This type carries its own time in milliseconds, turned here into 100 ns units relative to
    // SegmentStart().
    if (h.type == 0xC0) pending.start = REFERENCE_TIME(h.time) * 10000 - SegmentStart();
    data += h.headerSize;
    left -= h.headerSize;
    // With a frame length of 1000 and an offset of 900 the part has 100 bytes; if 130 are left,
    // the other 30 start with the next segment header.
    const size_t n = std::min<size_t>(left, uint32_t(h.frameLength - h.offset));
    if (uint64_t(h.offset) + n <= kMaxFrameBytes) {
      // Parts that keep coming under one time stamp without ending their
      // frame would be kept for ever: a frame with more parts than its
      // table can count, or more bytes than any frame may have, is garbage
      // and goes; the part starts a new frame.
      if (pending.segments.size() == kMaxSegments || pending.bytes + n > kMaxFrameBytes) {
        DropSegments();
        holdsSegments = false;
      }
      pending.segments.push_back({h.offset, data, n});
      pending.bytes += n;
      holdsSegments = true;
    }
    data += n;
    left -= n;
    // Types 0x80 and 0xC0 end their frame. Otherwise a part ends it by reaching the frame length,
    // as 400 bytes at offset 600 of 1000 do.
    if ((h.type & 0x80) || uint64_t(h.offset) + n >= h.frameLength) {
      holdsSegments = false;
      if (FAILED(hr = DeliverSegments())) return hr;
    }
  }
  // Keeps the packet alive for the segments that point into its bytes; moving the pointer leaves
  // the bytes where they are.
  if (holdsSegments) pending.packets.push_back(std::move(packet));
  return hr;
}

// Turns a packet whose only segment is a whole frame into the output layout in place, sparing the
// copy into a new buffer. The result matches what DeliverSegments builds for one segment; the
// merged bit needs no look, as the table then has one entry at offset 0 either way. On false the
// caller goes on with the general path.
bool CRealMediaSplitterOutputPin::BecomeWholeFrame(Packet& packet, size_t lead) {
  // A media type change stays with the general path, which has always sent
  // frames without one.
  if (packet.NewMediaType) return false;
  const size_t size = packet.GetCount() - lead;
  RvSegmentHeader h;
  if (!ReadRvSegmentHeader(packet.GetData() + lead, size, h) || h.offset != 0 ||
      h.headerSize + uint64_t(h.frameLength) != size || h.frameLength > kMaxFrameBytes) {
    return false;
  }
  if (h.type == 0xC0) pending.start = REFERENCE_TIME(h.time) * 10000 - SegmentStart();
  const size_t frameLength = h.frameLength, frameAt = lead + h.headerSize;
  constexpr size_t kTable = 1 + 8;  // one segment
  // A packet that must grow does so before the move, and one that shrinks does so after it, so the
  // frame's end is never cut off. A frame at 19 moves down to 9 and the count then drops; a frame
  // at 7 needs two more bytes first.
  if (kTable > frameAt && !packet.SetCountForOverwrite(kTable + frameLength)) return false;
  BYTE* p = packet.GetData();
  if (frameAt != kTable) memmove(p + kTable, p + frameAt, frameLength);
  if (kTable < frameAt) packet.SetCountForOverwrite(kTable + frameLength);
  const uint32_t one = 1, offset = 0;
  p[0] = 0;
  memcpy(p + 1, &one, 4);
  memcpy(p + 5, &offset, 4);
  packet.StreamId = DWORD(-1);
  packet.Discontinuity = pending.discontinuity;
  packet.SyncPoint = pending.syncPoint;
  packet.Start = pending.start;
  packet.Stop = pending.start + 1;
  return true;
}

void CRealMediaSplitterOutputPin::DropSegments() {
  // The frame's time and flags stay for the parts that follow.
  PendingFrame next;
  next.start = pending.start;
  next.discontinuity = pending.discontinuity;
  next.syncPoint = pending.syncPoint;
  pending = std::move(next);
}

// Builds one packet from the pending segments: a byte with the entry count less one, eight bytes
// per entry (the value 1, then the offset), then the frame. Segments at 0, 500 and 1000, the last
// of 200 bytes, give 1 + 24 + 1200 = 1225 bytes. A merged frame gets a single entry at offset 0.
// `pending` is empty afterwards, also on failure.
HRESULT CRealMediaSplitterOutputPin::DeliverSegments() {
  if (pending.segments.empty()) {
    ClearPending();
    return S_OK;
  }
  const size_t count = pending.merged ? 1 : pending.segments.size();
  size_t frameLength = 0;
  // Segments that follow one another from offset 0 cover the frame; only
  // a frame with gaps (or overlaps) is cleared first.
  bool covered = true;
  for (const FrameSegment& s : pending.segments) {
    // After 500 bytes at offset 0, a segment at 600 leaves a gap, so the frame is zeroed before
    // the copy.
    if (s.offset != frameLength) covered = false;
    frameLength = std::max(frameLength, s.offset + s.size);
  }
  auto out = std::make_unique<Packet>();
  out->StreamId = DWORD(-1);
  out->Discontinuity = pending.discontinuity;
  out->SyncPoint = pending.syncPoint;
  out->Start = pending.start;
  out->Stop = pending.start + 1;
  HRESULT hr = E_OUTOFMEMORY;
  if (out->TakePayload(SplitterFilter()->PacketBuffers(), 1 + 8 * count + frameLength)) {
    BYTE* p = out->GetData();
    p[0] = BYTE(count - 1);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t one = 1, offset = pending.merged ? 0 : pending.segments[i].offset;
      memcpy(p + 1 + 8 * i, &one, 4);
      memcpy(p + 5 + 8 * i, &offset, 4);
    }
    BYTE* frame = p + 1 + 8 * count;
    if (!covered) memset(frame, 0, frameLength);
    for (const FrameSegment& s : pending.segments)
      if (s.size) memcpy(frame + s.offset, s.bytes, s.size);
    hr = SendDownstream(std::move(out));
  }
  ClearPending();
  return hr;
}

// Cuts a packet into its AAC units: two bytes, a table of big-endian 16-bit lengths, then the
// units themselves.
HRESULT CRealMediaSplitterOutputPin::DeliverAac(std::unique_ptr<Packet> packet) {
  const BYTE* data = packet->GetData();
  const size_t size = packet->GetCount();
  std::vector<uint16_t> lengths;
  int64_t sum = 0;
  // The table's end is found by adding up: reading stops once the lengths account for all bytes
  // behind the table. For 308 bytes and lengths 100, 120 and 80, the sum 300 equals 308 - 2 - 6
  // after the third.
  for (size_t at = 2; at + 2 <= size && sum < int64_t(size) - 2 - 2 * int64_t(lengths.size()); at += 2) {
    lengths.push_back(Be16(data + at));
    sum += lengths.back();
  }
  const WAVEFORMATEX* wfe = m_mt.formattype == FORMAT_WaveFormatEx && m_mt.FormatLength() >= sizeof(WAVEFORMATEX)
                                ? reinterpret_cast<const WAVEFORMATEX*>(m_mt.Format())
                                : nullptr;
  REFERENCE_TIME duration = 0;
  if (wfe && wfe->nSamplesPerSec) {
    // The time of 1024 samples in 100 ns units, 232199 at 44100 Hz. More than two extra format
    // bytes double it to 2048 samples.
    duration = REFERENCE_TIME(10240000000ull / wfe->nSamplesPerSec);
    if (wfe->cbSize > 2) duration *= 2;
  }
  size_t at = 2 + 2 * lengths.size();
  REFERENCE_TIME time = packet->Start;
  HRESULT hr = S_OK;
  for (size_t i = 0; i < lengths.size() && at < size; ++i) {
    // A unit that runs past the packet's end is shortened to the bytes present.
    const size_t n = std::min<size_t>(lengths[i], size - at);
    auto unit = std::make_unique<Packet>();
    unit->StreamId = packet->StreamId;
    unit->Discontinuity = i == 0 ? packet->Discontinuity : FALSE;
    unit->SyncPoint = TRUE;
    unit->Start = time;
    // Only the packet has a time stamp, so each unit starts where the one before it stopped.
    unit->Stop = time = time + duration;
    unit->SetData(data + at, n);
    at += n;
    if ((hr = SendDownstream(std::move(unit))) != S_OK) break;
  }
  return hr;
}

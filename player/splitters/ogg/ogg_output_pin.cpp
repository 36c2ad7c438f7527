/*
 * Cuts the pages of one Ogg stream into timed packets and queues them until they are collected.
 * UnpackPage checks the sequence, joins pieces across pages and has the derived pin's UnpackPacket
 * fill each new packet; GetPacket hands the finished ones out in order. Both work on the queue
 * under packetLock, while runningTime and skipState carry the clock from packet to packet.
 * ResetState starts all of this afresh at a sequence break, a flush or a new segment. Comments
 * take a separate way, from AddComment to GetComment.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base_splitter.h"
#include "media_helpers.h"
#include "ogg_bit_reader.h"
#include "ogg_pins.h"

namespace {

constexpr REFERENCE_TIME kLongestPacket = 600000000;  // 60 s

// Only these six ASCII characters count, so the bytes of a multi-byte UTF-8 character, all 0x80 or
// above, are never trimmed away.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Trimmed(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && IsBlank(text[a])) ++a;
  while (b > a && IsBlank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

}  // namespace

int64_t OggMulDiv(int64_t value, int64_t mul, int64_t div) {
  if (div == 0) return 0;
  // Exact while the product fits; granule positions from damaged pages
  // can be anything, so the rest goes through floating point, clamped.
  int64_t product = 0;
  // INT64_MIN / -1 has no 64-bit result, so it takes the floating-point way too. In the plain case
  // 441 * 10000000 / 44100 gives 100000.
  if (!__builtin_mul_overflow(value, mul, &product) && !(product == INT64_MIN && div == -1)) return product / div;
  const double result = double(value) * double(mul) / double(div);
  // The limit lies just under 2^63, because converting a double outside the int64_t range is
  // undefined.
  if (result >= 9.2e18) return INT64_MAX;
  if (result <= -9.2e18) return INT64_MIN;
  return int64_t(result);
}

COggSplitterOutputPin::COggSplitterOutputPin(LPCWSTR name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseSplitterOutputPin(name, filter, lock, phr) {
  ResetState(-1);
}

COggSplitterOutputPin::~COggSplitterOutputPin() = default;

// The next page accepted is number sequence + 1, so -1 means page 0. Packets are marked skip until
// a granule position has set the clock again.
void COggSplitterOutputPin::ResetState(int32_t sequence) {
  CAutoLock lock(&packetLock);
  packets.clear();
  pending.reset();
  lastSequence = sequence;
  runningTime = 0;
  skipState = true;
}

HRESULT COggSplitterOutputPin::UnpackPage(const OggPage& page) {
  const int32_t sequence = int32_t(page.header.sequence);
  // The sum is unsigned so that it wraps instead of overflowing. After a gap the page is lost but
  // its number is kept: with 5 last seen, page 8 is dropped and page 9 accepted.
  if (sequence != int32_t(uint32_t(lastSequence) + 1)) {
    ResetState(sequence);
    return S_FALSE;
  }
  lastSequence = sequence;

  const std::vector<int>& sizes = page.segments;
  if (sizes.empty()) return S_OK;
  // Segments 255, 255, 10, 40, 255 give firstEnd 2 and lastEnd 3, and pieces of 520, 40 and 255
  // bytes, the last one unfinished. With nothing below 255 both stay at the final segment.
  size_t firstEnd = sizes.size() - 1, lastEnd = sizes.size() - 1;
  for (size_t k = 0; k < sizes.size(); ++k)
    if (sizes[k] < 255) {
      firstEnd = k;
      break;
    }
  for (size_t k = sizes.size(); k-- > 0;)
    if (sizes[k] < 255) {
      lastEnd = k;
      break;
    }

  size_t i = 0, j = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    const int v = sizes[k];
    j += size_t(v);
    if (v == 255 && k + 1 < sizes.size()) continue;
    // The body holds what the segment table announced (the page reader
    // sized it so); a body read without contents yields nothing here.
    if (j > page.body.size()) break;
    const BYTE* piece = page.body.data() + i;
    const size_t length = j - i;
    // The first piece of a continued page belongs to pending. Without one, as after a reset, it is
    // the tail of a lost packet and is passed over.
    if (k == firstEnd && (page.header.type & kOggContinued)) {
      if (pending) {
        const size_t had = pending->GetCount();
        if (pending->SetCountForOverwrite(had + length)) {
          if (length) memcpy(pending->GetData() + had, piece, length);
          if (v < 255) {
            CAutoLock lock(&packetLock);
            packets.push_back(std::move(pending));
          }
        } else {
          pending.reset();
        }
      }
    } else {
      auto packet = std::make_unique<OggPacket>();
      // The page's position sets the clock just before the last packet ending on the page is
      // unpacked; earlier packets go on from the old running time.
      if (k == lastEnd && page.header.granulePosition != kOggNoGranule) {
        packet->Discontinuity = skipState;
        const REFERENCE_TIME remembered = runningTime;
        runningTime = GranuleToTime(page.header.granulePosition);
        // A jump of exactly one granule unit is rounding: absorbed.
        const int32_t jump = int32_t(uint32_t(uint64_t(remembered) - uint64_t(runningTime)));
        if (std::abs(int64_t(jump)) == GranuleToTime(1)) runningTime = remembered;
        skipState = false;
      }
      packet->StreamId = page.header.serial;
      // Header packets, malformed ones and those longer than 60 s are dropped here, and
      // runningTime does not move to their end.
      if (UnpackPacket(*packet, piece, length) == S_OK && packet->Start <= packet->Stop &&
          uint64_t(packet->Stop) - uint64_t(packet->Start) <= uint64_t(kLongestPacket)) {
        CAutoLock lock(&packetLock);
        runningTime = packet->Stop;
        packet->skip = skipState;
        if (v < 255)
          packets.push_back(std::move(packet));
        else
          pending = std::move(packet);
      }
    }
    i = j;
  }
  return S_OK;
}

// Failure is not reported to the caller: UnpackOggDataPacket still returns S_OK, and the packet
// keeps its times with no bytes.
void COggSplitterOutputPin::SetPayload(Packet& packet, const BYTE* data, size_t length) {
  if (!packet.TakePayload(SplitterFilter()->PacketBuffers(), length)) {
    packet.SetCount(0);
    return;
  }
  if (length) memcpy(packet.GetData(), data, length);
}

std::unique_ptr<OggPacket> COggSplitterOutputPin::GetPacket() {
  CAutoLock lock(&packetLock);
  if (packets.empty()) return nullptr;
  std::unique_ptr<OggPacket> packet = std::move(packets.front());
  packets.pop_front();
  return packet;
}

void COggSplitterOutputPin::AddComment(const BYTE* data, size_t length) {
  OggBitReader bits(data, length);
  const uint32_t vendor = bits.Read(32);
  bits.Skip(int64_t(vendor) * 8);
  const int32_t count = int32_t(bits.Read(32));
  for (int32_t n = 0; n < count; ++n) {
    // Counts and lengths come from the data: a comment needs at least its
    // 4-byte length, and no text runs past the block.
    if (bits.BitsLeft() < 32) break;
    const int32_t size = int32_t(bits.Read(32));
    // A size of 0 or less passes, leaves the text empty and is dropped below for want of a '='.
    if (size > 0 && int64_t(size) * 8 > bits.BitsLeft()) break;
    std::string text;
    for (int32_t c = 0; c < size; ++c) text += char(bits.Read(8));
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    OggComment comment;
    comment.key = Utf8ToWide(Trimmed(text.substr(0, equals)).c_str());
    comment.key.MakeUpper();
    comment.value = Utf8ToWide(Trimmed(text.substr(equals + 1)).c_str());
    // A known three-letter code names the pin by its language, a known language name supplies the
    // code, and anything else becomes a plain NAME.
    if (comment.key == L"LANGUAGE") {
      const std::string value = WideToUtf8(comment.value);
      const CStringW name = LanguageNameFromIso6392(value.substr(0, 3).c_str());
      const CStringW code = Iso6392FromLanguageName(comment.value);
      if (comment.value.GetLength() == 3 && !name.IsEmpty()) {
        SetPinName(name);
        SetProperty(L"LANG", comment.value);
      } else if (!code.IsEmpty()) {
        SetPinName(comment.value);
        SetProperty(L"LANG", code);
      } else {
        SetPinName(comment.value);
        SetProperty(L"NAME", comment.value);
      }
    }
    comments.push_back(comment);
  }
}

// Stored keys are upper case, so the wanted one is raised to match. Two ARTIST comments A and B
// come back as "A;B", no match as an empty string.
CStringW COggSplitterOutputPin::GetComment(LPCWSTR key) const {
  CStringW wanted(key), joined;
  wanted.MakeUpper();
  for (const OggComment& c : comments)
    if (c.key == wanted) {
      if (!joined.IsEmpty()) joined += L";";
      joined += c.value;
    }
  return joined;
}

HRESULT COggSplitterOutputPin::DeliverEndFlush() {
  // Packets cut before the flush must not come out after it.
  ResetState(-1);
  return CBaseSplitterOutputPin::DeliverEndFlush();
}

HRESULT COggSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  ResetState(-1);
  return CBaseSplitterOutputPin::DeliverNewSegment(start, stop, rate);
}

HRESULT UnpackOggDataPacket(COggSplitterOutputPin& pin, OggPacket& packet, const BYTE* data, size_t length,
                            int64_t defaultDuration, REFERENCE_TIME start) {
  if (length == 0) return E_FAIL;
  const BYTE flags = data[0];
  if (flags & 0x01) return S_FALSE;
  // The top two bits give 0 to 3 and bit 1 adds 4, so k is at most 7 and the duration, at most 56
  // bits, cannot turn negative. Flags 0x48 mean k = 1 and a sync point; 0x42 gives k = 5.
  const size_t k = size_t((flags >> 6) | ((flags & 2) << 1));
  if (length < k + 1) return E_FAIL;
  int64_t duration = 0;
  // Lowest byte first: the bytes 0x10 0x27 make 0x2710, or 10000 granule units.
  for (size_t b = 0; b < k; ++b) duration |= int64_t(data[1 + b]) << (8 * b);
  packet.SyncPoint = (flags & 0x08) ? TRUE : FALSE;
  packet.Start = start;
  const REFERENCE_TIME length100ns = pin.GranuleToTime(k ? duration : defaultDuration);
  if (length100ns < 0) return E_FAIL;
  packet.Stop = OggAddTime(start, length100ns);
  pin.SetPayload(packet, data + k + 1, length - k - 1);
  return S_OK;
}

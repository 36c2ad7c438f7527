/*
 * Unwraps one MPEG sample in place by moving the caller's data pointer forward and shrinking its
 * length. The pin's method passes its connected media type to the free function, which works
 * through a Cursor bound by reference to both values. Headers are tried once each, in stream
 * order: pack, system, then PES. A sample without a matching start code passes unchanged.
 */
#include "decoder_input_pin.h"

#include <uuids.h>

namespace {

// {00002000-0000-0010-8000-00AA00389B71} and its DTS sibling: the wave
// format tags 0x2000 and 0x2001 as subtypes.
const GUID kWaveAc3 = {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kWaveDts = {0x00002001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

class Cursor {
 public:
  Cursor(BYTE*& data, long& length) : p(data), n(length) {}
  bool StartsWith(BYTE code) const { return n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code; }
  bool StartCode(BYTE& code) const {
    if (n < 4 || p[0] || p[1] || p[2] != 1) return false;
    code = p[3];
    return true;
  }
  // Bytes past the position; 0 when they are not there.
  BYTE At(long i) const { return i < n ? p[i] : 0; }
  // Clamping the count here lets callers pass header lengths read from the stream unchecked: a
  // header larger than the sample leaves the position at its end with n at 0.
  void Skip(long count) {
    if (count > n) count = n;
    p += count, n -= count;
  }
  BYTE*& p;
  long& n;
};

}  // namespace

void StripPacketHeaders(const GUID& majorType, const GUID& subtype, BYTE*& data, long& length) {
  if (!data || length <= 0) {
    if (length < 0) length = 0;
    return;
  }
  Cursor c(data, length);
  bool pes = majorType == MEDIATYPE_MPEG2_PES;
  if ((majorType == MEDIATYPE_MPEG2_PACK || majorType == MEDIATYPE_DVD_ENCRYPTED_PACK) && c.StartsWith(0xBA)) {
    // The stuffing count has to be read before the skip moves p.
    const long stuffing = c.n >= 14 ? c.p[13] & 7 : 0;
    c.Skip(14 + stuffing);
    pes = true;
  }
  if (pes && c.StartsWith(0xBB)) {
    const long headerLength = long(c.At(4)) << 8 | c.At(5);
    c.Skip(6 + headerLength);
  }
  BYTE id;
  if (pes && c.StartCode(id) &&
      ((id & 0xF0) == 0xE0 || (id & 0xE0) == 0xC0 || (id & 0xBD) == 0xBD)) {
    const long packetLength = c.n >= 6 ? long(c.p[4]) << 8 | c.p[5] : 0;
    c.Skip(6);
    const BYTE* base = c.p;
    for (int i = 0; i < 16 && c.n > 0 && c.p[0] == 0xFF; ++i) c.Skip(1);
    if (c.n > 0 && (c.p[0] & 0xC0) == 0x80) {
      const long dataLength = c.At(2);
      c.Skip(3);
      c.Skip(dataLength);
    } else if (c.n > 0) {
      if ((c.p[0] & 0xC0) == 0x40) c.Skip(2);
      const BYTE flags = c.At(0);
      c.Skip((flags & 0x30) == 0x30 ? 10 : (flags & 0x30) == 0x20 ? 5 : 1);
    }
    if ((id & 0xBD) == 0xBD) {
      c.Skip(1);
      if (subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO)
        c.Skip(6);
      else if (subtype == MEDIASUBTYPE_DOLBY_AC3 || subtype == MEDIASUBTYPE_DTS || subtype == kWaveAc3 ||
               subtype == kWaveDts)
        c.Skip(3);
    }
    if (packetLength) {
      // base is the first byte the packet length counts, so base - c.p is minus the header bytes
      // already consumed. A length of 18 with 8 consumed leaves 10, and whatever follows the
      // packet is cut off. A packet length of 0 sets no limit.
      const long left = long(base - c.p) + packetLength;
      if (left < c.n) c.n = left;
    }
  }
  // A packet length smaller than its own headers makes the remainder negative.
  if (length < 0) length = 0;
}

void CDecoderInputPin::StripPacketHeaders(BYTE*& data, long& length) {
  ::StripPacketHeaders(m_mt.majortype, m_mt.subtype, data, length);
}

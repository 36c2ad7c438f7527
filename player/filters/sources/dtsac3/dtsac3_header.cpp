/*
 * Recognises a DTS, AC-3 or E-AC-3 frame by its sync bytes and derives its rates, frame size,
 * duration and DVD identifiers from the header. ParseHeader clears the result, picks the parser
 * and first puts byte-swapped AC-3 in order. Codes that the tables or range checks rule out give
 * false; the result may then be partly filled, so it counts only on true. Durations are in units
 * of 100 ns.
 */
#include "dtsac3_header.h"

#include <algorithm>

#include "dvd_audio.h"

namespace dtsac3 {

namespace {

constexpr uint32_t kDtsSampleRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050,
                                          44100, 0, 0, 12000, 24000, 48000, 0, 0};
constexpr uint32_t kDtsBitRates[32] = {32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
                                       256000,  320000,  384000,  448000,  512000,  576000,  640000,  754500,
                                       960000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
                                       1509750, 1920000, 2048000, 3072000, 3840000, 0,       0,       0};
constexpr uint32_t kAc3BitRates[19] = {32000,  40000,  48000,  56000,  64000,  80000,  96000,
                                       112000, 128000, 160000, 192000, 224000, 256000, 320000,
                                       384000, 448000, 512000, 576000, 640000};
constexpr uint32_t kAc3SampleRates[4] = {48000, 44100, 32000, 48000};
constexpr uint32_t kEac3HalfRates[3] = {24000, 22050, 16000};
constexpr int64_t kEac3Durations[4] = {53333, 106667, 160000, 320000};

bool ParseDts(const uint8_t* h, size_t size, Format& out) {
  if (size < kHeaderBytes) return false;
  // A 14-bit field holding the size minus one: h[6] = 0x7D and h[7] = 0xB0, with the low two bits
  // of h[5] clear, give 2011 + 1 = 2012.
  const uint32_t frameSize = (uint32_t(h[5] & 3) << 12 | uint32_t(h[6]) << 4 | h[7] >> 4) + 1;
  const uint32_t rate = kDtsBitRates[(h[8] & 3) << 3 | h[9] >> 5];
  out.samplesPerSec = kDtsSampleRates[(h[8] >> 2) & 15];
  // Zero table entries mark codes without a usable rate; refusing them here also prevents a
  // division by zero below.
  if (rate == 0 || out.samplesPerSec == 0) return false;
  out.kind = Kind::Dts;
  out.frameSize = frameSize;
  out.avgBytesPerSec = (rate + 4) / 8;
  // 2012-byte frames at 1509750 bit/s last 106666 units as 2013-byte ones.
  out.frameDuration = int64_t(frameSize == 2012 ? 2013 : frameSize) * 80000000 / rate;
  out.substream = dvdaudio::kSubstreamDts;
  out.tag = dvdaudio::kTagDts;
  return true;
}

bool ParseAc3Family(const uint8_t* h, Format& out) {
  const uint8_t a = h[4], b = h[5];
  const int bsid = b >> 3;
  if (bsid <= 8) {
    const int frmsizecod = a & 63;
    // Two codes share each bit rate, so 38 codes cover the 19 entries. Code 28 gives 384000 bit/s,
    // 48000 bytes a second, a 1536-byte frame and 320000 units.
    if (frmsizecod >= 38) return false;
    const uint32_t rate = kAc3BitRates[frmsizecod / 2];
    out.kind = Kind::Ac3;
    out.samplesPerSec = kAc3SampleRates[a >> 6];
    out.avgBytesPerSec = (rate + 4) / 8;
    out.frameSize = out.avgBytesPerSec * 32 / 1000;  // 1536 samples at 48 kHz
    out.frameDuration = int64_t(out.frameSize) * 80000000 / rate;
    out.substream = dvdaudio::kSubstreamAc3;
  } else if (bsid >= 11 && bsid <= 16) {
    const int fscod = a >> 6;
    int numblkscod = (a >> 4) & 3;
    // Here the next two bits choose a halved sample rate instead of the block count, which is then
    // taken as code 3, the longest duration.
    if (fscod == 3) {
      if (numblkscod == 3) return false;  // reserved
      out.samplesPerSec = kEac3HalfRates[numblkscod];
      numblkscod = 3;
    } else {
      out.samplesPerSec = kAc3SampleRates[fscod];
    }
    out.kind = Kind::Eac3;
    // The field holds the number of 16-bit words minus one: 0x2FF gives 768 words or 1536 bytes,
    // which over 320000 units is 48000 bytes a second.
    out.frameSize = ((uint32_t(h[2] & 7) << 8 | h[3]) + 1) * 2;
    out.frameDuration = kEac3Durations[numblkscod];
    // Not in the header: the rate the frame size and duration give.
    out.avgBytesPerSec = uint32_t(int64_t(out.frameSize) * 10000000 / out.frameDuration);
    out.substream = dvdaudio::kSubstreamEac3;
  } else {
    return false;
  }
  out.tag = dvdaudio::kTagAc3;
  return true;
}

}  // namespace

bool ParseHeader(const uint8_t* bytes, size_t size, Format& out) {
  out = Format();
  if (size >= 4 && bytes[0] == 0x7F && bytes[1] == 0xFE && bytes[2] == 0x80 && bytes[3] == 0x01)
    return ParseDts(bytes, size, out);
  if (size < 6) return false;
  // The swap is done on a copy: the caller's bytes stay as they are, and byteSwapped reports their
  // order.
  uint8_t h[6];
  std::copy(bytes, bytes + 6, h);
  if (h[0] == 0x77 && h[1] == 0x0B) {
    for (int i = 0; i < 6; i += 2) std::swap(h[i], h[i + 1]);
    out.byteSwapped = true;
  } else if (!(h[0] == 0x0B && h[1] == 0x77)) {
    return false;
  }
  return ParseAc3Family(h, out);
}

}  // namespace dtsac3

// The AC-3 (liba52) and DTS (libdca) paths: frames cut from the input
// buffer by the libraries' sync search, then passed through as S/PDIF
// bursts (a negative speaker configuration) or decoded into the configured
// speaker layout, reordered to the WAVEFORMATEXTENSIBLE channel order.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <a52.h>
#include <dca.h>
}

#include "mpadec_filter.h"
#include "mpadec_paths.h"

namespace {

struct ChannelMap {
  WORD channels;
  BYTE from[6];
  DWORD mask;
};

// By (layout, limited to the last plain layout) + the LFE rows.
const ChannelMap kAc3Map[22] = {
    {2, {0, 1}, 0},                    // dual mono
    {1, {0}, 0},                       // mono
    {2, {0, 1}, 0},                    // stereo
    {3, {0, 2, 1}, 0x7},               // 3F
    {3, {0, 1, 2}, 0x103},             // 2F1R
    {4, {0, 2, 1, 3}, 0x107},          // 3F1R
    {4, {0, 1, 2, 3}, 0x33},           // 2F2R
    {5, {0, 2, 1, 3, 4}, 0x37},        // 3F2R
    {1, {0}, 0},                       // channel 1
    {1, {0}, 0},                       // channel 2
    {2, {0, 1}, 0},                    // Dolby surround
    {3, {1, 2, 0}, 0xB},               // dual mono + LFE
    {2, {1, 0}, 0xC},                  // mono + LFE
    {3, {1, 2, 0}, 0xB},               // stereo + LFE
    {4, {1, 3, 2, 0}, 0xF},            // 3F + LFE
    {4, {1, 2, 0, 3}, 0x10B},          // 2F1R + LFE
    {5, {1, 3, 2, 0, 4}, 0x10F},       // 3F1R + LFE
    {5, {1, 2, 0, 3, 4}, 0x3B},        // 2F2R + LFE
    {6, {1, 3, 2, 0, 4, 5}, 0x3F},     // 3F2R + LFE
    {2, {1, 0}, 0xC},                  // channel 1 + LFE
    {2, {1, 0}, 0xC},                  // channel 2 + LFE
    {3, {1, 2, 0}, 0xB},               // Dolby surround + LFE
};

const ChannelMap kDtsMap[20] = {
    {1, {0}, 0},                       // mono
    {2, {0, 1}, 0},                    // dual channel
    {2, {0, 1}, 0},                    // stereo
    {2, {0, 1}, 0},                    // sum-difference
    {2, {0, 1}, 0},                    // stereo total
    {3, {1, 2, 0}, 0x7},               // 3F
    {3, {0, 1, 2}, 0x103},             // 2F1R
    {4, {1, 2, 0, 3}, 0x107},          // 3F1R
    {4, {0, 1, 2, 3}, 0x33},           // 2F2R
    {5, {1, 2, 0, 3, 4}, 0x37},        // 3F2R
    {2, {0, 1}, 0xC},                  // mono + LFE
    {3, {0, 1, 2}, 0xB},               // dual channel + LFE
    {3, {0, 1, 2}, 0xB},               // stereo + LFE
    {3, {0, 1, 2}, 0xB},               // sum-difference + LFE
    {3, {0, 1, 2}, 0xB},               // stereo total + LFE
    {4, {1, 2, 0, 3}, 0xF},            // 3F + LFE
    {4, {0, 1, 3, 2}, 0x10B},          // 2F1R + LFE
    {5, {1, 2, 0, 4, 3}, 0x10F},       // 3F1R + LFE
    {5, {0, 1, 4, 2, 3}, 0x3B},        // 2F2R + LFE
    {6, {1, 2, 0, 5, 3, 4}, 0x3F},     // 3F2R + LFE
};

const ChannelMap& Ac3Row(int flags) {
  int row = flags & A52_CHANNEL_MASK;
  if (row > A52_DOLBY) row = A52_DOLBY;
  return kAc3Map[row + (flags & A52_LFE ? 11 : 0)];
}

const ChannelMap& DtsRow(int flags) {
  int row = flags & DCA_CHANNEL_MASK;
  if (row > 9) row = 9;  // 4F2R and beyond are not mapped
  return kDtsMap[row + (flags & DCA_LFE ? 10 : 0)];
}

// The libraries' bit readers fetch whole words ahead of what they parse:
// each frame is decoded from a copy with zeros behind it, never from the
// input buffer's edge.
constexpr size_t kFramePadding = 64;

const BYTE* PaddedFrame(std::vector<BYTE>& work, const BYTE* frame, size_t size) {
  work.assign(size + kFramePadding, 0);
  std::memcpy(work.data(), frame, size);
  return work.data();
}

thread_local std::vector<BYTE> t_frame;

// One 256-sample block of the library's planes into `out`, interleaved in
// the map's order. The level is divided out through its reciprocal (one
// multiply a value instead of a division); the channel count is a constant
// of each copy of the loop.
template <int N>
void InterleaveN(const sample_t* samples, const BYTE* from, double scale, float* out) {
  const sample_t* planes[N];
  for (int c = 0; c < N; ++c) planes[c] = samples + from[c] * 256;
  for (int j = 0; j < 256; ++j)
    for (int c = 0; c < N; ++c) *out++ = float(planes[c][j] * scale);
}

void Interleave(const sample_t* samples, const ChannelMap& map, double level, float* out) {
  const double scale = 1 / level;
  switch (map.channels) {
    case 1: return InterleaveN<1>(samples, map.from, scale, out);
    case 2: return InterleaveN<2>(samples, map.from, scale, out);
    case 3: return InterleaveN<3>(samples, map.from, scale, out);
    case 4: return InterleaveN<4>(samples, map.from, scale, out);
    case 5: return InterleaveN<5>(samples, map.from, scale, out);
    default: return InterleaveN<6>(samples, map.from, scale, out);
  }
}

}  // namespace

void* MakeA52() { return a52_init(0); }
void FreeA52(void* state) { a52_free(static_cast<a52_state_t*>(state)); }
void* MakeDca() { return dca_init(0); }
void FreeDca(void* state) { dca_free(static_cast<dca_state_t*>(state)); }

HRESULT CMpaDecFilter::DecodeAc3() {
  auto* state = static_cast<a52_state_t*>(m_a52);
  size_t p = 0;
  while (m_buffer.size() - p >= 7) {
    int flags = 0, rate = 0, bitRate = 0;
    const int size = a52_syncinfo(m_buffer.data() + p, &flags, &rate, &bitRate);
    if (size <= 0) {
      ++p;
      continue;
    }
    if (size_t(size) > m_buffer.size() - p) break;  // the frame's end has not arrived
    const int config = GetSpeakerConfig(kCodecAc3);
    HRESULT hr = S_OK;
    if (config < 0) {
      hr = DeliverSpdifBurst(m_buffer.data() + p, size, bitRate, 1);
    } else if (state) {
      const BYTE* frame = PaddedFrame(t_frame, m_buffer.data() + p, size_t(size));
      flags = (config & 0x1F) | A52_ADJUST_LEVEL;
      sample_t level = 1.0;
      if (a52_frame(state, const_cast<uint8_t*>(frame), &flags, &level, 0) == 0) {
        if (GetDynamicRangeControl(kCodecAc3)) a52_dynrng(state, nullptr, nullptr);
        const ChannelMap& map = Ac3Row(flags);
        m_block.resize(size_t(map.channels) * 6 * 256);
        bool decoded = level != 0;
        for (int b = 0; decoded && b < 6; ++b) {
          if (a52_block(state)) {
            decoded = false;
            break;
          }
          Interleave(a52_samples(state), map, level, m_block.data() + size_t(b) * 256 * map.channels);
        }
        if (decoded) hr = DeliverPcm(m_block, DWORD(rate), map.channels, map.mask);
      }
    }
    if (hr != S_OK) {
      ConsumeBuffer(p);
      return hr;
    }
    p += size_t(size);
  }
  ConsumeBuffer(p);
  return S_OK;
}

HRESULT CMpaDecFilter::DecodeDts() {
  auto* state = static_cast<dca_state_t*>(m_dca);
  if (!state) {
    EmptyBuffer();
    return S_OK;
  }
  size_t p = 0;
  while (m_buffer.size() - p >= 14) {
    int flags = 0, rate = 0, bitRate = 0, frameLength = 0;
    // The header is read from a padded copy: its length depends on the
    // stream's word format.
    BYTE header[32] = {};
    std::memcpy(header, m_buffer.data() + p, std::min<size_t>(sizeof header, m_buffer.size() - p));
    const int size = dca_syncinfo(state, header, &flags, &rate, &bitRate, &frameLength);
    if (size <= 0) {
      ++p;
      continue;
    }
    if (size_t(size) > m_buffer.size() - p) break;
    const int config = GetSpeakerConfig(kCodecDts);
    HRESULT hr = S_OK;
    if (config < 0) {
      hr = DeliverSpdifBurst(m_buffer.data() + p, size, bitRate, 11);
    } else {
      const BYTE* frame = PaddedFrame(t_frame, m_buffer.data() + p, size_t(size));
      flags = (config & 0xBF) | DCA_ADJUST_LEVEL;
      level_t level = 1.0;
      if (dca_frame(state, const_cast<uint8_t*>(frame), &flags, &level, 0) == 0) {
        if (GetDynamicRangeControl(kCodecDts)) dca_dynrng(state, nullptr, nullptr);
        const ChannelMap& map = DtsRow(flags);
        const int blocks = dca_blocks_num(state);
        bool decoded = level != 0 && blocks > 0 && blocks <= 16;
        if (decoded) m_block.resize(size_t(map.channels) * size_t(blocks) * 256);
        for (int b = 0; decoded && b < blocks; ++b) {
          if (dca_block(state)) {
            decoded = false;
            break;
          }
          Interleave(dca_samples(state), map, level, m_block.data() + size_t(b) * 256 * map.channels);
        }
        if (decoded) hr = DeliverPcm(m_block, DWORD(rate), map.channels, map.mask);
      }
    }
    if (hr != S_OK) {
      ConsumeBuffer(p);
      return hr;
    }
    p += size_t(size);
  }
  ConsumeBuffer(p);
  return S_OK;
}

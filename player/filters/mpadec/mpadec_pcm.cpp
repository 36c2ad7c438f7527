// The uncompressed and simple paths: DVD LPCM (16-bit big-endian stereo),
// PS2 PCM (16-bit little-endian, channel-interleaved blocks) and PS2 ADPCM
// (16-byte units of 28 samples, channel-interleaved blocks). The PS2 streams
// carry "SShd" header chunks and an "SSbd" body mark in band; blocks before
// the body mark are silent.
#include <cstring>

#include "mpadec_filter.h"
#include "mpadec_paths.h"

namespace {

constexpr DWORD kHeaderChunk = 0x64685353;  // "SShd"
constexpr DWORD kBodyChunk = 0x64625353;    // "SSbd"

// Coefficients of the five prediction filters, in 64ths.
const double kAdpcmFilters[5][2] = {
    {0.0, 0.0}, {60.0 / 64, 0.0}, {115.0 / 64, -52.0 / 64}, {98.0 / 64, -55.0 / 64}, {122.0 / 64, -60.0 / 64}};

DWORD ReadLe32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

}  // namespace

void DecodePs2AdpcmUnit(const BYTE* unit, double history[2], float* out) {
  const int filter = unit[0] >> 4, shift = unit[0] & 15;
  if (filter >= 5) {
    // No such filter: the unit is silence and the history stays.
    std::memset(out, 0, 28 * sizeof(float));
    return;
  }
  const double f0 = kAdpcmFilters[filter][0], f1 = kAdpcmFilters[filter][1];
  for (int i = 0; i < 28; ++i) {
    const int nibble = (unit[2 + i / 2] >> ((i & 1) * 4)) & 15;
    const int value = int16_t(uint16_t(nibble << 12)) >> shift;
    const double v = value + f0 * history[0] + f1 * history[1];
    history[1] = history[0];
    history[0] = v;
    out[i] = float(v / 32767.0);
  }
}

HRESULT CMpaDecFilter::DecodeLpcm() {
  const WAVEFORMATEX* wf = WaveFormat(InputType());
  if (!wf) return E_FAIL;
  const size_t frameBytes = 4;  // 16-bit stereo, checked at connection
  const size_t values = m_buffer.size() / frameBytes * 2;
  m_block.resize(values);
  for (size_t i = 0; i < values; ++i)
    m_block[i] = float(int16_t(uint16_t(m_buffer[2 * i] << 8 | m_buffer[2 * i + 1]))) / 32768.0f;
  ConsumeBuffer(values * 2);
  return DeliverPcm(m_block, wf->nSamplesPerSec, wf->nChannels, 0);
}

HRESULT CMpaDecFilter::DecodePs2Pcm() { return DecodePs2(false); }

HRESULT CMpaDecFilter::DecodePs2Adpcm() { return DecodePs2(true); }

HRESULT CMpaDecFilter::DecodePs2(bool adpcm) {
  const CMediaType& mt = InputType();
  const WAVEFORMATEX* wf = WaveFormat(mt);
  if (!wf || mt.cbFormat < 24) return E_FAIL;
  const size_t channels = wf->nChannels;
  const size_t interleave = ReadLe32(mt.pbFormat + 20);
  // Types that name no block (or more channels than the ADPCM history
  // holds, refused at connection) decode nothing.
  if (!channels || !interleave || (adpcm && channels > 2)) {
    EmptyBuffer();
    return S_OK;
  }
  const size_t block = channels * interleave;
  const size_t perChannel = adpcm ? interleave / 16 * 28 : interleave / 2;
  size_t pos = 0;
  HRESULT hr = S_OK;
  while (m_buffer.size() - pos >= block) {
    const BYTE* p = m_buffer.data() + pos;
    const size_t left = m_buffer.size() - pos;
    const DWORD word = left >= 4 ? ReadLe32(p) : 0;
    if (word == kHeaderChunk && left >= 8) {
      const size_t chunk = size_t(ReadLe32(p + 4)) + 8;
      if (chunk > left) break;  // the rest of the header has not arrived
      pos += chunk;
      continue;
    }
    if (word == kBodyChunk && left >= 8) {
      m_ps2Synchronized = true;
      pos += 8;
      continue;
    }
    m_block.assign(perChannel * channels, 0.0f);
    if (m_ps2Synchronized) {
      float unit[28];
      for (size_t c = 0; c < channels; ++c) {
        const BYTE* part = p + c * interleave;
        if (adpcm) {
          for (size_t u = 0; u < interleave / 16; ++u) {
            DecodePs2AdpcmUnit(part + 16 * u, m_adpcmHistory[c], unit);
            for (size_t i = 0; i < 28; ++i) m_block[(u * 28 + i) * channels + c] = unit[i];
          }
        } else {
          for (size_t i = 0; i < perChannel; ++i)
            m_block[i * channels + c] = float(int16_t(uint16_t(part[2 * i] | part[2 * i + 1] << 8))) / 32768.0f;
        }
      }
    }
    hr = DeliverPcm(m_block, wf->nSamplesPerSec, WORD(channels), 0);
    if (hr != S_OK) break;
    pos += block;
  }
  ConsumeBuffer(pos);
  return hr;
}

// The library paths of MPEG audio (libmad: a byte stream resynchronised by
// the library), AAC (faad2: one access unit a sample) and Vorbis (tremor:
// one packet a sample, the headers from the media type).
#include "mpadec_filter.h"

#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

extern "C" {
#include <mad.h>
#include <neaacdec.h>
#include <tremor/ivorbiscodec.h>
}

#include "mpadec_paths.h"

struct MpaVorbisState {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  int64_t packet = 0;
  bool headers = false;  // info and comment hold the stream's headers
  bool ready = false;    // dsp and block are initialised
};

namespace {

// libmad's bit reader may look past the data it is given (damaged frames
// in the unpatched library): the stream gets a copy with zeros behind it.
constexpr size_t kMadPadding = 4096;

struct VorbisMap {
  BYTE from[6];
  DWORD mask;
};

const VorbisMap kVorbisMap[6] = {
    {{0}, 0},
    {{0, 1}, 0},
    {{0, 2, 1}, 0x7},
    {{0, 1, 2, 3}, 0x33},
    {{0, 2, 1, 3, 4}, 0x37},
    {{0, 2, 1, 5, 3, 4}, 0x3F},
};

// faad2's channel positions as speaker bits.
const DWORD kAacSpeaker[10] = {0, 0x4, 0x1, 0x2, 0x200, 0x400, 0x10, 0x20, 0x100, 0x8};

void ClearVorbis(MpaVorbisState& v) {
  if (v.ready) {
    vorbis_block_clear(&v.block);
    vorbis_dsp_clear(&v.dsp);
  }
  if (v.headers) {
    vorbis_comment_clear(&v.comment);
    vorbis_info_clear(&v.info);
  }
  v.ready = v.headers = false;
}

// Feeds the three header packets of a Vorbis headers type; true when all
// three are taken. The packets are handed over exactly as long as the
// format block holds them.
bool ReadVorbisHeaders(MpaVorbisState& v, const CMediaType& mt) {
  ClearVorbis(v);
  vorbis_info_init(&v.info);
  vorbis_comment_init(&v.comment);
  v.headers = true;
  if (mt.subtype != MEDIASUBTYPE_VorbisHeaders || !mt.pbFormat || mt.cbFormat < 24) return false;
  DWORD sizes[3];
  std::memcpy(sizes, mt.pbFormat + 12, sizeof sizes);
  size_t at = 24;
  for (int i = 0; i < 3; ++i) {
    if (sizes[i] > mt.cbFormat - at) return false;
    ogg_packet op = {};
    op.packet = mt.pbFormat + at;
    op.bytes = long(sizes[i]);
    op.b_o_s = i == 0;
    op.packetno = i;
    if (vorbis_synthesis_headerin(&v.info, &v.comment, &op) != 0) return false;
    at += sizes[i];
  }
  v.packet = 3;
  return true;
}

}  // namespace

// Limiting after the conversion to float gives the same floats as limiting
// before it (rounding keeps the order, and a bound that does not fit a
// float rounds the same either way), which lets the stereo case convert
// and interleave four pairs at a time.
void FixedToFloats(const int* const* planes, unsigned channels, size_t length, int fractionBits, int low, int high,
                   float* out) {
  static_assert(std::is_same_v<mad_fixed_t, int> && std::is_same_v<ogg_int32_t, int>);
  const float scale = 1.0f / float(int64_t(1) << fractionBits);
  size_t done = 0;
#ifdef __SSE2__
  if (channels == 2) {
    const __m128 lows = _mm_set1_ps(float(low)), highs = _mm_set1_ps(float(high)), scales = _mm_set1_ps(scale);
    auto floats = [&](const int* in) {
      const __m128 x = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
      return _mm_mul_ps(_mm_min_ps(_mm_max_ps(x, lows), highs), scales);
    };
    for (; done + 4 <= length; done += 4) {
      const __m128 left = floats(planes[0] + done), right = floats(planes[1] + done);
      _mm_storeu_ps(out + 2 * done, _mm_unpacklo_ps(left, right));
      _mm_storeu_ps(out + 2 * done + 4, _mm_unpackhi_ps(left, right));
    }
  }
#endif
  // A channel at a time: each plane is read straight through.
  for (unsigned c = 0; c < channels; ++c) {
    const int* in = planes[c];
    for (size_t i = done; i < length; ++i) out[i * channels + c] = float(std::clamp(in[i], low, high)) * scale;
  }
}

bool VorbisHeadersDecode(const CMediaType& mt) {
  MpaVorbisState v;
  const bool ok = ReadVorbisHeaders(v, mt);
  ClearVorbis(v);
  return ok;
}

void VorbisFormat(const MpaVorbisState* state, DWORD* rate, WORD* channels) {
  if (!state || !state->ready) return;
  *rate = DWORD(state->info.rate);
  *channels = WORD(state->info.channels);
}

// ---------------------------------------------------------------- libmad

void CMpaDecFilter::StartMad() {
  StopMad();
  m_madStream = new mad_stream;
  m_madFrame = new mad_frame;
  m_madSynth = new mad_synth;
  mad_stream_init(m_madStream);
  mad_frame_init(m_madFrame);
  mad_synth_init(m_madSynth);
}

void CMpaDecFilter::StopMad() {
  if (m_madFrame) mad_frame_finish(m_madFrame);
  if (m_madStream) mad_stream_finish(m_madStream);
  delete m_madStream;
  delete m_madFrame;
  delete m_madSynth;
  m_madStream = nullptr;
  m_madFrame = nullptr;
  m_madSynth = nullptr;
}

HRESULT CMpaDecFilter::DecodeMpegAudio(bool endOfStream) {
  const WAVEFORMATEX* wf = WaveFormat(InputType());
  if (!m_madStream || !wf) return E_FAIL;
  const size_t size = m_buffer.size();
  m_madInput.resize(size + kMadPadding);
  std::memcpy(m_madInput.data(), m_buffer.data(), size);
  std::memset(m_madInput.data() + size, 0, kMadPadding);
  const BYTE* base = m_madInput.data();
  // At the end of the stream the padding stands for the bytes libmad wants
  // to see after the last frame.
  mad_stream_buffer(m_madStream, base, endOfStream ? size + MAD_BUFFER_GUARD : size);
  for (;;) {
    if (mad_frame_decode(m_madFrame, m_madStream) == -1) {
      if (m_madStream->error == MAD_ERROR_BUFLEN) break;
      if (!MAD_RECOVERABLE(m_madStream->error)) return E_FAIL;
      continue;
    }
    mad_synth_frame(m_madSynth, m_madFrame);
    const mad_pcm& pcm = m_madSynth->pcm;
    if (pcm.channels != wf->nChannels || pcm.samplerate != wf->nSamplesPerSec) continue;
    const size_t length = std::min<size_t>(pcm.length, 1152);
    m_block.resize(length * pcm.channels);
    const mad_fixed_t* const planes[2] = {pcm.samples[0], pcm.samples[1]};
    FixedToFloats(planes, pcm.channels, length, 28, -(1 << 28), (1 << 28) - 1, m_block.data());
    const HRESULT hr = DeliverPcm(m_block, pcm.samplerate, WORD(pcm.channels), 0);
    if (hr != S_OK) {
      // The delivered frame and those before it are done.
      const BYTE* next = m_madStream->next_frame;
      if (next >= base && next <= base + size) ConsumeBuffer(size_t(next - base));
      return hr;
    }
  }
  // Keep the incomplete frame; a position the library reports outside our
  // copy is not trusted (everything is kept then, and the cap bounds it).
  const BYTE* next = m_madStream->next_frame;
  if (next >= base && next <= base + size) ConsumeBuffer(size_t(next - base));
  return S_OK;
}

// ---------------------------------------------------------------- faad2

void CMpaDecFilter::OpenAac() {
  CloseAac();
  m_aac = NeAACDecOpen();
  m_aacDownMatrix = -1;
  if (!m_aac) return;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_aac);
  config->outputFormat = FAAD_FMT_FLOAT;
  NeAACDecSetConfiguration(m_aac, config);
}

void CMpaDecFilter::CloseAac() {
  if (m_aac) NeAACDecClose(m_aac);
  m_aac = nullptr;
}

bool CMpaDecFilter::InitAac(const CMediaType& mt) {
  if (PathOf(mt.subtype) != MpaPath::kAac) return true;
  OpenAac();
  const WAVEFORMATEX* wf = WaveFormat(mt);
  if (!m_aac || !wf || mt.cbFormat < sizeof(WAVEFORMATEX)) return false;
  const size_t extra = std::min<size_t>(wf->cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
  unsigned long rate = 0;
  unsigned char channels = 0;
  if (NeAACDecInit2(m_aac, mt.pbFormat + sizeof(WAVEFORMATEX), (unsigned long)extra, &rate, &channels) >= 0)
    return true;
  // faad2 has no filter bank for a handle it could not set up, and decoding
  // with one reads through a null pointer: no handle rather than that one.
  CloseAac();
  return false;
}

void AacFormat(const CMediaType& mt, DWORD* rate, WORD* channels) {
  const WAVEFORMATEX* wf = WaveFormat(mt);
  if (!wf || mt.cbFormat < sizeof(WAVEFORMATEX)) return;
  const size_t extra = std::min<size_t>(wf->cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
  NeAACDecHandle decoder = NeAACDecOpen();
  if (!decoder) return;
  unsigned long r = 0;
  unsigned char c = 0;
  if (NeAACDecInit2(decoder, mt.pbFormat + sizeof(WAVEFORMATEX), (unsigned long)extra, &r, &c) >= 0 && r && c) {
    *rate = DWORD(r);
    *channels = WORD(c);
  }
  NeAACDecClose(decoder);
}

HRESULT CMpaDecFilter::DecodeAac() {
  if (m_buffer.empty()) return S_OK;
  if (!m_aac) {
    EmptyBuffer();
    return E_FAIL;  // no decoder could be set up for the stream's configuration: refused
  }
  // The configuration is set again only when the setting has changed.
  const int downMatrix = BYTE(GetSpeakerConfig(kCodecAac));
  if (downMatrix != m_aacDownMatrix) {
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_aac);
    config->downMatrix = BYTE(downMatrix);
    NeAACDecSetConfiguration(m_aac, config);
    m_aacDownMatrix = downMatrix;
  }
  NeAACDecFrameInfo info = {};
  const auto* samples = static_cast<const float*>(
      NeAACDecDecode(m_aac, &info, m_buffer.data(), (unsigned long)m_buffer.size()));
  EmptyBuffer();  // one access unit a sample
  if (info.error) {
    InitAac(InputType());
    return S_OK;
  }
  if (!samples || !info.samples || !info.channels) return S_OK;
  const unsigned channels = info.channels;
  if (info.samples % channels) return E_FAIL;
  BYTE positions[64];
  std::memcpy(positions, info.channel_position, sizeof positions);
  if (channels == 2 && positions[1] == UNKNOWN_CHANNEL)
    positions[0] = FRONT_CHANNEL_LEFT, positions[1] = FRONT_CHANNEL_RIGHT;
  DWORD mask = 0;
  for (unsigned c = 0; c < channels; ++c) {
    if (positions[c] == UNKNOWN_CHANNEL || positions[c] > LFE_CHANNEL) return E_FAIL;
    mask |= kAacSpeaker[positions[c]];
  }
  // Two channels on one speaker would share an output index.
  if (unsigned(std::popcount(mask)) != channels) return E_FAIL;
  unsigned index[64];
  for (unsigned c = 0; c < channels; ++c) index[c] = unsigned(std::popcount(mask & (kAacSpeaker[positions[c]] - 1)));
  bool inOrder = true;
  for (unsigned c = 0; c < channels; ++c) inOrder = inOrder && index[c] == c;
  // Converted straight from the decoder's buffer (which stays valid until
  // the next decode), placed in the output order as it goes.
  return DeliverPcm(samples, info.samples, DWORD(info.samplerate), WORD(channels), channels > 2 ? mask : 0,
                    inOrder ? nullptr : index);
}

// ---------------------------------------------------------------- tremor

bool CMpaDecFilter::InitVorbis(const CMediaType& mt) {
  if (mt.subtype != MEDIASUBTYPE_VorbisHeaders) return true;
  if (!m_vorbis) m_vorbis = new (std::nothrow) MpaVorbisState;
  if (!m_vorbis) return false;
  if (!ReadVorbisHeaders(*m_vorbis, mt)) return false;
  vorbis_synthesis_init(&m_vorbis->dsp, &m_vorbis->info);
  vorbis_block_init(&m_vorbis->dsp, &m_vorbis->block);
  m_vorbis->ready = true;
  return true;
}

void CMpaDecFilter::FreeVorbis() {
  if (m_vorbis) ClearVorbis(*m_vorbis);
  delete m_vorbis;
  m_vorbis = nullptr;
}

HRESULT CMpaDecFilter::DecodeVorbis() {
  if (!m_vorbis || !m_vorbis->ready) {
    EmptyBuffer();
    return S_OK;
  }
  MpaVorbisState& v = *m_vorbis;
  const int channels = v.info.channels;
  if (channels < 1 || channels > 6) return E_FAIL;
  if (m_buffer.empty()) return S_OK;
  ogg_packet op = {};
  op.packet = m_buffer.data();
  op.bytes = long(m_buffer.size());
  op.granulepos = -1;
  op.packetno = v.packet++;
  HRESULT hr = S_OK;
  if (vorbis_synthesis(&v.block, &op) == 0) {
    vorbis_synthesis_blockin(&v.dsp, &v.block);
    const VorbisMap& map = kVorbisMap[channels - 1];
    ogg_int32_t** pcm = nullptr;
    int n;
    while ((n = vorbis_synthesis_pcmout(&v.dsp, &pcm)) > 0) {
      m_block.resize(size_t(n) * channels);
      // Above 2^24 - 1 becomes 2^24 and below -(2^24 - 1) becomes -2^24:
      // the limits -2^24..2^24.
      const ogg_int32_t* planes[6];
      for (int c = 0; c < channels; ++c) planes[c] = pcm[map.from[c]];
      FixedToFloats(planes, unsigned(channels), size_t(n), 24, -(1 << 24), 1 << 24, m_block.data());
      hr = DeliverPcm(m_block, DWORD(v.info.rate), WORD(channels), map.mask);
      if (hr != S_OK) break;
      vorbis_synthesis_read(&v.dsp, n);
    }
  }
  EmptyBuffer();
  return hr;
}

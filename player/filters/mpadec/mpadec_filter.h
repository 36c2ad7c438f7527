// CMpaDecFilter: the player's audio decoder. A transform filter between the
// splitters and the audio switcher that turns MPEG-1/2 audio (layers I to
// III, libmad), AC-3 (liba52), DTS (libdca), AAC (faad2), Vorbis (tremor),
// DVD LPCM, PS2 PCM and PS2 ADPCM into interleaved PCM or float samples, or
// passes AC-3 and DTS on as IEC 61937 bursts for S/PDIF.
//
// Pins: "In" (CMpaDecInputPin: elementary data, or DVD packs / MPEG-2 packs
// / PES packets whose headers it strips) and "Out".
//
// Receive keeps one input buffer across samples and one output clock: a
// sample's start time is taken only when it differs from the running clock
// by more than 0.1 s (or after a discontinuity); otherwise the clock runs on
// by the decoded durations. Each decoding path ends in DeliverPcm or
// DeliverSpdifBurst (mpadec_output.cpp), which change the output type and
// grow the output buffers as the decoded blocks need.
//
// Settings (IMpaDecFilter) persist in HKEY_CURRENT_USER
// "Software\Tolvane\Filters\MPEG Audio Decoder": read at construction,
// written at destruction.
//
// Locks: the transform filter's receive lock, then the settings lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "decoder_input_pin.h"
#include "dshow/baseclasses.h"

struct MpaVorbisState;
struct mad_stream;
struct mad_frame;
struct mad_synth;

inline constexpr CLSID CLSID_MpaDecFilter = {0x3D446B6F, 0x71DE, 0x4437, {0xBE, 0x15, 0x8C, 0xE4, 0x71, 0x74, 0x34, 0x0F}};
inline constexpr IID IID_IMpaDecFilter = {0x2F8D5A43, 0x9C1B, 0x4E57, {0xA6, 0x3E, 0x51, 0x0B, 0xC2, 0x7D, 0x84, 0x19}};

// Wave format tags as subtypes, and the subtypes of this decoder's own.
inline constexpr GUID WaveSubtype(DWORD tag) {
  return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
inline constexpr GUID MEDIASUBTYPE_PS2_PCM = WaveSubtype(0xF521);
inline constexpr GUID MEDIASUBTYPE_PS2_ADPCM = WaveSubtype(0xF522);
inline constexpr GUID MEDIASUBTYPE_VorbisHeaders = {0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}};

// Output sample formats.
enum MpaSampleFormat { kSample16 = 0, kSample24 = 1, kSample32 = 2, kSampleFloat = 3 };
// Codec indexes of the speaker and dynamic range settings.
enum MpaCodec : unsigned { kCodecAc3 = 0, kCodecDts = 1, kCodecAac = 2 };

struct IMpaDecFilter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetSampleFormat(int format) = 0;
  virtual int STDMETHODCALLTYPE GetSampleFormat() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNormalize(bool normalize) = 0;
  virtual bool STDMETHODCALLTYPE GetNormalize() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSpeakerConfig(unsigned codec, int config) = 0;
  virtual int STDMETHODCALLTYPE GetSpeakerConfig(unsigned codec) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDynamicRangeControl(unsigned codec, bool on) = 0;
  virtual bool STDMETHODCALLTYPE GetDynamicRangeControl(unsigned codec) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoost(float boost) = 0;
  virtual float STDMETHODCALLTYPE GetBoost() = 0;
};

// The output media types (shared with tests).
CMediaType MakePcmType(int sampleFormat, DWORD rate, WORD channels, DWORD channelMask);
CMediaType MakeSpdifType();

// Writes `count` floats as the sample format's bytes: gain applied, limited
// to -1..1, integers rounded half away from zero. `out` holds count x
// (bits / 8) bytes.
void ConvertSamples(const float* in, size_t count, int sampleFormat, float gain, BYTE* out);

// ConvertSamples over `frames` frames of `channels` interleaved values, the
// value of channel c of each frame written at place order[c] of its frame
// (`order` a permutation of 0..channels - 1).
void ConvertFrames(const float* in, size_t frames, unsigned channels, const unsigned* order, int sampleFormat,
                   float gain, BYTE* out);

// Fixed-point planes (`channels` of them, `length` values each, with
// `fractionBits` fraction bits) into `length` x `channels` interleaved
// floats: each value limited to low..high and scaled by 2^-fractionBits.
// libmad's output takes 28 bits and -2^28..2^28 - 1, tremor's 24 bits and
// -2^24..2^24.
void FixedToFloats(const int* const* planes, unsigned channels, size_t length, int fractionBits, int low, int high,
                   float* out);

// The burst length in bytes of a frame of `size` bytes at `bitRate`.
long SpdifBurstLength(long size, long bitRate);

// One 16-byte PS2 ADPCM unit into 28 values, the history (previous, second
// previous) carried; filter indexes past the table give silence.
void DecodePs2AdpcmUnit(const BYTE* unit, double history[2], float* out);

class CMpaDecInputPin : public CDecoderInputPin {
 public:
  CMpaDecInputPin(CTransformFilter* filter, HRESULT* phr);
};

class CMpaDecFilter : public CTransformFilter, public IMpaDecFilter {
 public:
  CMpaDecFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CMpaDecFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  CBasePin* GetPin(int n) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;

  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IMpaDecFilter
  HRESULT STDMETHODCALLTYPE SetSampleFormat(int format) override;
  int STDMETHODCALLTYPE GetSampleFormat() override;
  HRESULT STDMETHODCALLTYPE SetNormalize(bool normalize) override;
  bool STDMETHODCALLTYPE GetNormalize() override;
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(unsigned codec, int config) override;
  int STDMETHODCALLTYPE GetSpeakerConfig(unsigned codec) override;
  HRESULT STDMETHODCALLTYPE SetDynamicRangeControl(unsigned codec, bool on) override;
  bool STDMETHODCALLTYPE GetDynamicRangeControl(unsigned codec) override;
  HRESULT STDMETHODCALLTYPE SetBoost(float boost) override;
  float STDMETHODCALLTYPE GetBoost() override;

  // The input buffer's cap: without a frame found in this many bytes the
  // oldest bytes are dropped, so damaged input cannot grow it.
  static constexpr size_t kMaxBuffer = 4 << 20;
  static constexpr size_t kKeptAfterCap = 1 << 20;

 private:
  // Output (mpadec_output.cpp).
  // `count` values, frames of `channels` in the decoder's order, placed in
  // the output as ConvertFrames places them (null: as they are).
  HRESULT DeliverPcm(const float* values, size_t count, DWORD rate, WORD channels, DWORD mask,
                     const unsigned* order = nullptr);
  HRESULT DeliverPcm(const std::vector<float>& block, DWORD rate, WORD channels, DWORD mask) {
    return DeliverPcm(block.data(), block.size(), rate, channels, mask);
  }
  HRESULT DeliverSpdifBurst(const BYTE* frame, long size, long bitRate, WORD type);
  HRESULT EnsureOutputBuffers(long frames, const CMediaType& type);
  HRESULT TakeOutputSample(IMediaSample** sample, BYTE** data);
  HRESULT Stamp(IMediaSample* sample, REFERENCE_TIME duration, bool attachType, const CMediaType& type,
                bool* dropped);

  // Decoding paths (mpadec_mpeg.cpp, mpadec_ac3dts.cpp, mpadec_pcm.cpp).
  HRESULT DecodeMpegAudio(bool endOfStream);
  HRESULT DecodeAac();
  HRESULT DecodeVorbis();
  HRESULT DecodeAc3();
  HRESULT DecodeDts();
  HRESULT DecodeLpcm();
  HRESULT DecodePs2Pcm();
  HRESULT DecodePs2Adpcm();
  HRESULT DecodePs2(bool adpcm);
  bool InitAac(const CMediaType& mt);
  bool InitVorbis(const CMediaType& mt);
  void FreeVorbis();
  void OpenAac();
  void CloseAac();
  void StartMad();
  void StopMad();

  const CMediaType& InputType() { return m_pInput->CurrentMediaType(); }
  void EmptyBuffer() { m_buffer.clear(); }
  void ConsumeBuffer(size_t bytes);
  // Drops the oldest bytes of a buffer over the cap.
  void CapBuffer();
  void LoadSettings();
  void SaveSettings();

  // Decoding state, under the receive lock.
  void* m_a52 = nullptr;  // a52_state_t
  void* m_dca = nullptr;  // dca_state_t
  void* m_aac = nullptr;  // NeAACDecHandle
  int m_aacDownMatrix = -1;  // the value m_aac's configuration holds (-1: not set yet)
  mad_stream* m_madStream = nullptr;
  mad_frame* m_madFrame = nullptr;
  mad_synth* m_madSynth = nullptr;
  MpaVorbisState* m_vorbis = nullptr;  // owned
  bool m_ps2Synchronized = false;
  double m_adpcmHistory[2][2] = {};
  std::vector<BYTE> m_buffer;
  std::vector<float> m_block;    // the decoded block being built
  std::vector<BYTE> m_madInput;  // libmad's padded copy of the buffer
  struct PcmKey {
    int format = -1;
    DWORD rate = 0;
    WORD channels = 0;
    DWORD mask = 0;
    bool operator==(const PcmKey&) const = default;
  };
  PcmKey m_pcmKey;        // of the last PCM block delivered
  CMediaType m_pcmType;   // its output type
  REFERENCE_TIME m_nextTime = 0;
  bool m_discontinuity = false;
  float m_peak = 0.1f;

  // Settings.
  CCritSec m_settingsLock;
  int m_sampleFormat = kSample16;
  std::atomic<bool> m_normalize = false;  // read by the delivery without the lock
  std::atomic<float> m_boost = 1.0f;
  int m_speakerConfig[3] = {2, 2, 1};
  bool m_dynamicRange[3] = {false, false, false};
  bool m_loaded = false;
};

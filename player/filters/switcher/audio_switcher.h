// The audio form of the stream switcher, in front of the audio renderer:
// besides choosing one of several audio inputs it routes input channels to
// speakers by a user-defined map, can bring material above 44.1 kHz down to
// 44.1 kHz, normalize the level with a slowly recovering peak follower,
// boost it, and shift every time stamp (audio delay). It keeps no settings
// of its own: whoever creates it sets them through IAudioSwitcherFilter.
//
// Speaker map: 18 x 18 channel sets. Row r applies to inputs of r + 1
// channels; column s is the speaker of WAVEFORMATEXTENSIBLE mask bit 1 << s;
// the word is the set of input channels summed into that speaker. With
// custom mapping on, an input's row gives the output channels, in speaker
// order, of a WAVEFORMATEXTENSIBLE output; an empty row leaves the format
// alone and the output silent. Inputs of more than 18 channels have no row
// and pass unmapped.
//
// The output type follows the settings on the next sample (the stream
// switcher delivers it without reconnection); the map and the resampling
// flag change with the graph paused, the active input deselected, and a
// seek back to where it was, so upstream sends again through the change.
//
// Peak of the normalizer: starts at 0.1 (most gain) and rises to the
// loudest value met; reset to 0.1 on a new segment, at the end of a flush,
// after a stream switch, on a discontinuity, on an output type change and
// when normalizing is switched on or off.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "audio_mixing.h"
#include "audio_switcher_settings.h"
#include "channel_resampler.h"
#include "stream_switcher.h"

inline constexpr CLSID CLSID_AudioSwitcher = {0x18C16B08, 0x6497, 0x420E, {0xAD, 0x14, 0x22, 0xD2, 0x1C, 0x2C, 0xEA, 0x7D}};

class CAudioSwitcherFilter : public CStreamSwitcherFilter, public IAudioSwitcherFilter {
 public:
  CAudioSwitcherFilter(LPUNKNOWN owner, HRESULT* phr);
  ~CAudioSwitcherFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT AcceptsInputType(const CMediaType* mt) override;
  HRESULT TransformSample(IMediaSample* in, IMediaSample* out) override;
  CMediaType MakeOutputType(CMediaType in, long* bufferSize) override;
  void OnOutputTypeChanged(const CMediaType& in, const CMediaType& out) override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  STDMETHODIMP Enable(LONG index, DWORD flags) override;

  // IAudioSwitcherFilter
  HRESULT STDMETHODCALLTYPE GetInputSpeakerConfig(DWORD* mask) override;
  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(bool* custom, SpeakerMap map) override;
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(bool custom, SpeakerMap map) override;
  int STDMETHODCALLTYPE GetNumberOfInputChannels() override;
  bool STDMETHODCALLTYPE IsResampleTo44100() override { return m_resample; }
  HRESULT STDMETHODCALLTYPE SetResampleTo44100(bool resample) override;
  REFERENCE_TIME STDMETHODCALLTYPE GetAudioTimeShift() override { return m_timeShift; }
  HRESULT STDMETHODCALLTYPE SetAudioTimeShift(REFERENCE_TIME shift) override;
  HRESULT STDMETHODCALLTYPE GetNormalizeBoost(bool* normalize, bool* recover, float* boost) override;
  HRESULT STDMETHODCALLTYPE SetNormalizeBoost(bool normalize, bool recover, float boost) override;

  double Peak() const { return m_peak; }

 private:
  void ResetPeak() { m_peak = kInitialPeak; }
  // Resamples each output channel of `frames` interleaved frames in place;
  // returns false when the scratch buffer cannot be had.
  bool Downsample(BYTE* data, int channels, int bytes, size_t framesIn, size_t framesOut);

  // The single-precision 0.1 widened, as the level follower starts.
  static constexpr double kInitialPeak = double(0.1f);

  // Settings: written by the application, read by the streaming thread.
  CCritSec m_csMap;
  std::atomic<bool> m_custom{false};
  SpeakerMap m_map = {};  // guarded by m_csMap
  std::atomic<bool> m_resample{false};
  std::atomic<REFERENCE_TIME> m_timeShift{0};
  std::atomic<bool> m_normalize{false}, m_recover{false};
  std::atomic<float> m_boost{1.0f};
  std::atomic<double> m_peak{kInitialPeak};

  // Streaming state, under m_csStream: only one input streams at a time,
  // but two may overlap around a switch.
  CCritSec m_csStream;
  std::array<std::vector<SpeakerRoute>, 18> m_routes;  // by input channel count - 1
  std::vector<std::unique_ptr<ChannelResampler>> m_resamplers;  // one per output channel
  std::vector<BYTE> m_scratch;
  REFERENCE_TIME m_nextStart = 0, m_nextStop = 1;
};

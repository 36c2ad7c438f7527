// The settings interface of the player's audio switcher, shared by the
// switcher, which implements it, and the graph builder, which sets fixed
// values on any filter that answers it as the filter joins the graph.
#pragma once

#include <windows.h>
#include <strmif.h>

inline constexpr IID IID_IAudioSwitcherFilter = {
    0xCEDB2890, 0x53AE, 0x4231, {0x91, 0xA3, 0xB0, 0xAA, 0xFC, 0xD1, 0xDB, 0xDE}};

// 18 input channel counts by 18 output speakers: a channel mask for each.
using SpeakerMap = DWORD[18][18];

struct IAudioSwitcherFilter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInputSpeakerConfig(DWORD* mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSpeakerConfig(bool* custom, SpeakerMap map) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSpeakerConfig(bool custom, SpeakerMap map) = 0;
  virtual int STDMETHODCALLTYPE GetNumberOfInputChannels() = 0;
  virtual bool STDMETHODCALLTYPE IsResampleTo44100() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetResampleTo44100(bool resample) = 0;
  virtual REFERENCE_TIME STDMETHODCALLTYPE GetAudioTimeShift() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAudioTimeShift(REFERENCE_TIME shift) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNormalizeBoost(bool* normalize, bool* recover, float* boost) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNormalizeBoost(bool normalize, bool recover, float boost) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IAudioSwitcherFilter, 0xCEDB2890, 0x53AE, 0x4231, 0x91, 0xA3, 0xB0, 0xAA, 0xFC, 0xD1, 0xDB, 0xDE)
#endif

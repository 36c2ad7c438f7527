// CMpeg2DecFilter: the player's MPEG-1/MPEG-2 video decoder filter.
//
// Pins: 0 "Video" (CMpeg2DecInputPin: DVD packs, MPEG-2 packs, PES packets
// or elementary data; headers stripped), 1 "Output" (the base video
// filter's, converting to the negotiated format), 2 "SubPicture"
// (CSubpicInputPin) and 3 "~CC" (DVD closed captions from the stream's
// user data, Line 21 GOP packets).
//
// Each input sample goes through the decoding core (CMpeg2Dec); every
// picture it releases for display is deinterlaced, colour-adjusted and
// stamped (start from the input sample that began it, else the previous
// picture's stop; length nb_fields x frame time / 2, or / 1 for a field
// pair), rescaled by the DVD rate change and delivered. Nothing is shown
// before the first I picture after a reset; B pictures are not decoded
// while the renderer reports more than 100 ms lateness. End of stream
// flushes the last reference picture out (a sequence end code is fed).
//
// Settings (IMpeg2DecFilter, under the settings lock) persist in
// HKEY_CURRENT_USER "Software\Tolvane\Filters\MPEG Video Decoder": read at
// construction, written at destruction.
//
// Locks: the base's receive lock, then the settings lock or the input
// pin's rate lock (never one inside the other), then the subpicture lock.
#pragma once

#include <windows.h>

#include <climits>
#include <memory>

#include "base_video_filter.h"
#include "decoder_input_pin.h"
#include "dshow/baseclasses.h"

namespace mpeg2 {
class CMpeg2Dec;
}

inline constexpr CLSID CLSID_Mpeg2DecFilter = {0x39F498AF, 0x1A09, 0x4275, {0xB1, 0x93, 0x67, 0x3B, 0x0B, 0xA3, 0xD4, 0x78}};
inline constexpr IID IID_IMpeg2DecFilter = {0x72F84AC1, 0x351F, 0x4686, {0xB9, 0x01, 0x66, 0x20, 0x13, 0x1B, 0xDB, 0x90}};

// Setters answer S_OK and take any value; getters answer the value.
struct IMpeg2DecFilter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetDeinterlaceMethod(int method) = 0;
  virtual int STDMETHODCALLTYPE GetDeinterlaceMethod() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBrightness(float brightness) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetContrast(float contrast) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHue(float hue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSaturation(float saturation) = 0;
  virtual float STDMETHODCALLTYPE GetBrightness() = 0;
  virtual float STDMETHODCALLTYPE GetContrast() = 0;
  virtual float STDMETHODCALLTYPE GetHue() = 0;
  virtual float STDMETHODCALLTYPE GetSaturation() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetForcedSubtitles(bool forced) = 0;
  virtual bool STDMETHODCALLTYPE IsForcedSubtitles() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPlanarYUV(bool planar) = 0;
  virtual bool STDMETHODCALLTYPE IsPlanarYUV() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInterlaced(bool interlaced) = 0;
  virtual bool STDMETHODCALLTYPE IsInterlaced() = 0;
};

// Rate-change properties of the DVD time-stamp set.
enum : DWORD {
  kRateSimpleRateChange = 1,
  kRateMaxFullDataRate = 3,
  kRateUseRateVersion = 5,
  kRateQueryFullFrameRate = 6,
  kRateQueryLastRateSegPTS = 7,
  kRateCorrectTS = 8,
};

// Type-specific sample flags of interlaced video.
#ifndef AM_VIDEO_FLAG_FIELD1FIRST
enum : DWORD {
  AM_VIDEO_FLAG_FIELD1FIRST = 0x0004,
  AM_VIDEO_FLAG_WEAVE = 0x0008,
  AM_VIDEO_FLAG_P_SAMPLE = 0x0010,
  AM_VIDEO_FLAG_B_SAMPLE = 0x0020,
  AM_VIDEO_FLAG_REPEAT_FIELD = 0x0040,
};
#endif

struct RateChange {  // AM_SimpleRateChange
  REFERENCE_TIME startTime;
  LONG rate;
};

class CMpeg2DecFilter;

class CMpeg2DecInputPin : public CDecoderInputPin, public IKsPropertySet {
 public:
  CMpeg2DecInputPin(CTransformFilter* filter, HRESULT* phr, LPCWSTR name);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                   DWORD dataLength) override;
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data, DWORD dataLength,
                   DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  LONG Rate();

 private:
  LONG m_correctTS = 0;
  CCritSec m_rateLock;
  LONG m_rate = 10000;
};

class CClosedCaptionOutputPin : public CBaseOutputPin {
 public:
  CClosedCaptionOutputPin(CMpeg2DecFilter* filter, CCritSec* lock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // Line 21 data ("CC" 01 F8 ...) behind a user_data start code; S_FALSE
  // when it is not that or the pin is unconnected.
  HRESULT DeliverUserData(const BYTE* data, DWORD length);
};

class CSubpicInputPin;

class CMpeg2DecFilter : public CBaseVideoFilter, public IMpeg2DecFilter {
 public:
  CMpeg2DecFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CMpeg2DecFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 4; }
  CBasePin* GetPin(int n) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin) override;
  bool IsOutputInterlaced() override { return IsInterlaced(); }
  HRESULT TransformSample(IMediaSample* in) override;

  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT EndOfStream() override;
  HRESULT AlterQuality(Quality q);

  // IMpeg2DecFilter
  HRESULT STDMETHODCALLTYPE SetDeinterlaceMethod(int method) override;
  int STDMETHODCALLTYPE GetDeinterlaceMethod() override;
  HRESULT STDMETHODCALLTYPE SetBrightness(float brightness) override;
  HRESULT STDMETHODCALLTYPE SetContrast(float contrast) override;
  HRESULT STDMETHODCALLTYPE SetHue(float hue) override;
  HRESULT STDMETHODCALLTYPE SetSaturation(float saturation) override;
  float STDMETHODCALLTYPE GetBrightness() override;
  float STDMETHODCALLTYPE GetContrast() override;
  float STDMETHODCALLTYPE GetHue() override;
  float STDMETHODCALLTYPE GetSaturation() override;
  HRESULT STDMETHODCALLTYPE SetForcedSubtitles(bool forced) override;
  bool STDMETHODCALLTYPE IsForcedSubtitles() override;
  HRESULT STDMETHODCALLTYPE SetPlanarYUV(bool planar) override;
  bool STDMETHODCALLTYPE IsPlanarYUV() override;
  HRESULT STDMETHODCALLTYPE SetInterlaced(bool interlaced) override;
  bool STDMETHODCALLTYPE IsInterlaced() override;

  // Delivers the work frame again (after a subpicture highlight change),
  // under the receive lock.
  HRESULT RedeliverWorkFrame();

  // Tables the setters build, for tests.
  void ColourTables(BYTE luma[256], const BYTE** u, const BYTE** v);

 private:
  struct WorkFrames {
    int width = 0, height = 0, pitch = 0;
    BYTE* block = nullptr;  // owned
    BYTE* a[3] = {};
    BYTE* b[3] = {};
  };

  void ResetDecoder();
  HRESULT Decode(const BYTE* data, long length, REFERENCE_TIME start);
  HRESULT ShowPicture();
  bool AllocateWorkFrames(int width, int height, int pitch);
  void FreeWorkFrames();
  int ChooseDeinterlace();
  HRESULT DeliverDirect();
  HRESULT DeliverPicture();
  HRESULT DeliverWorkFrame();
  HRESULT StampAndDeliver(IMediaSample* out);
  void SetTypeSpecificFlags(IMediaSample* out);
  bool OutputIsInterlacedVideoInfo2();
  bool UpstreamIsDvdNavigator();
  bool NeutralAdjustments();
  void ApplyColorAdjustments();
  void BuildLumaTable();
  void BuildChromaTables();
  void LoadSettings();
  void SaveSettings();

  CSubpicInputPin* m_subpicPin = nullptr;            // owned
  CClosedCaptionOutputPin* m_ccPin = nullptr;        // owned
  std::unique_ptr<mpeg2::CMpeg2Dec> m_decoder;       // between StartStreaming and StopStreaming
  REFERENCE_TIME m_avgTimePerFrame = 0;
  bool m_waitForKeyFrame = true;
  WorkFrames m_work;
  REFERENCE_TIME m_pictureStart = 0, m_pictureStop = 0;
  // Input times not yet given to a picture, with where their sample's bytes
  // began in the decoder's count: [1] the newest sample's, [0] the one
  // before (a picture begun in it may be reported during the next one).
  struct PendingTime {
    REFERENCE_TIME start;
    uint64_t at;
    bool used;
  };
  PendingTime m_pending[2] = {{LLONG_MIN, 0, true}, {LLONG_MIN, 0, true}};
  uint32_t m_deliveredFlags = 0;
  int m_pictureMethod = 1;
  bool m_film = false;
  REFERENCE_TIME m_rateStart = 0;
  LONG m_rate = 10000;
  bool m_late = false;
  CCritSec m_settingsLock;
  int m_deinterlaceMethod = 0;
  float m_brightness = 0, m_contrast = 1, m_hue = 0, m_saturation = 1;
  BYTE m_lumaTable[256];
  std::unique_ptr<BYTE[]> m_uTable, m_vTable;  // 65536 each
  bool m_forcedSubtitles = true, m_planarYUV = true, m_interlaced = false;
  bool m_loaded = false;  // settings read; only then written back
};

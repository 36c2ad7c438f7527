// CRealVideoDecoder: RealVideo 2, 3 and 4 through the codec library of a
// RealMedia installation ("drv23260.dll", "drv33260.dll", "drv43260.dll",
// older "drv2.dll", "drvc.dll", "drvi.dll"), driven through five entry
// points. Its input is the splitter's frame sample (segment table, then the
// frame) with the stream's RealVideo header after the video format block;
// the codec's I420 picture is deinterlaced when the frame says so, scaled
// up to the output size when smaller, and delivered.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "base_video_filter.h"
#include "real_codec_library.h"

inline constexpr CLSID CLSID_RealVideoDecoder = {0x238D0F23, 0x5DC9, 0x45A6, {0x9B, 0xE2, 0x66, 0x61, 0x60, 0xC3, 0x24, 0xDD}};

// Records the codec library is given and fills.
struct RvCodecInit {
  uint16_t eleven, width, height, zero16;
  uint32_t zero32, subFormat, one, format;
};
struct RvSizeListMessage {
  uint32_t id;  // 36
  uint32_t count;
  uint32_t* values;  // 2 x count
};
struct RvFrameIn {
  uint32_t dataLength, zero, segmentCountField;
  const BYTE* segmentTable;
  uint32_t flags, timestamp;
};
struct RvFrameOut {
  uint32_t flags, unused, timestamp, width, height;
};

struct RealVideoEntryPoints {
  using Message = HRESULT(WINAPI*)(void* message, void* instance);
  using Free = HRESULT(WINAPI*)(void* instance);
  using Init = HRESULT(WINAPI*)(RvCodecInit* init, void** instance);
  using Transform = HRESULT(WINAPI*)(const BYTE* in, BYTE* out, RvFrameIn* frameIn, RvFrameOut* frameOut, void* instance);
  Message customMessage = nullptr;
  Free free = nullptr;
  Message hiveMessage = nullptr;
  Init init = nullptr;
  Transform transform = nullptr;
};

// Resamples n samples (source stride sstride) into m (target stride
// tstride) linearly; the last target is the last source sample.
void ScaleLine(const BYTE* source, int n, int sstride, BYTE* target, int m, int tstride);
// Scales an I420 picture sw x sh in picture up to dw x dh (both buffers
// dw x dh x 3 / 2 bytes); returns the buffer holding the result, or null
// when the picture is not smaller than the target in a way handled here.
BYTE* ScalePlanes(BYTE* picture, int sw, int sh, BYTE* target, int dw, int dh);

class CRealVideoDecoder : public CBaseVideoFilter {
 public:
  CRealVideoDecoder(LPUNKNOWN outer, HRESULT* phr);
  ~CRealVideoDecoder() override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT TransformSample(IMediaSample* in) override;
  // A quality message from downstream: more than half a second late skips
  // frames that follow their predecessor by 1 ms; on time again stops it.
  HRESULT AlterQuality(const Quality& q);

 protected:
  HRESULT InitCodec(const CMediaType* mt);
  void FreeCodec();

  RealVideoEntryPoints entry;
  CodecModule library;
  void* instance = nullptr;
  REFERENCE_TIME segmentStart = 0;
  std::unique_ptr<BYTE[]> buffers[2];
  size_t bufferBytes = 0;
  uint32_t lastTimestamp = uint32_t(-1);
  std::atomic<bool> late{false};
};

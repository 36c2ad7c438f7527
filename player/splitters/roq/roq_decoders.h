// The RoQ decoders: transform filters over whole chunks from the RoQ
// splitter, header included. The video decoder rebuilds 4:2:0 pictures
// from the vector-quantisation codebooks and motion from the previous
// picture, and converts the latest into YV12, I420, YUY2 or RGB; the audio
// decoder turns DPCM bytes into 16-bit PCM.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "dshow/baseclasses.h"

inline constexpr CLSID CLSID_RoQVideoDecoder = {0xFBEFC5EC, 0xABA0, 0x4E6C, {0xAC, 0xA3, 0xD0, 0x5F, 0xDF, 0xEF, 0xB8, 0x53}};
inline constexpr CLSID CLSID_RoQAudioDecoder = {0x226FAF85, 0xE358, 0x4502, {0x8C, 0x98, 0xF4, 0x22, 0x4B, 0xE7, 0x69, 0x53}};

namespace roq {

// A 4:2:0 picture: Y (width x height), then U and V (width/2 x height/2),
// between guard bytes that no block may touch (tests check them).
struct Picture {
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;
  std::vector<uint8_t> buffer;
  uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
  void Allocate(int width, int height);
  void Clear();  // black: Y 0, U and V 128
  bool GuardsIntact() const;
};

struct Cell2x2 {
  uint8_t y[4];  // top-left, top-right, bottom-left, bottom-right
  uint8_t u, v;
};

// The picture decoding, apart from the filter so that tests can drive it.
class VqDecoder {
 public:
  void Start(int width, int height);
  void Stop();
  void Blank();
  // A codebook chunk's payload and argument.
  void LoadCodebook(const uint8_t* data, size_t size, uint16_t argument);
  // A VQ chunk into the target picture; then the target becomes the
  // reference (copied over it when `first`, else the two swap).
  void DecodeFrame(const uint8_t* data, size_t size, uint16_t argument, bool first);
  const Picture& Reference() const { return *reference; }
  bool GuardsIntact() const { return pictures[0].GuardsIntact() && pictures[1].GuardsIntact(); }
  int Width() const { return width; }
  int Height() const { return height; }

 private:
  void ApplyCell2x2(int x, int y, const Cell2x2& cell);
  void ApplyCell2x2Scaled(int x, int y, const Cell2x2& cell);
  // `size` is 8 or 4: the rows are copied as whole words.
  template <int size>
  void MotionCompensate(int x, int y, uint8_t motion, int meanX, int meanY);
  bool Inside(int x, int y, int size) const { return x >= 0 && y >= 0 && x + size <= width && y + size <= height; }

  Picture pictures[2];
  Picture* target = &pictures[0];
  Picture* reference = &pictures[1];
  int width = 0, height = 0, pitch = 0;
  Cell2x2 cells2x2[256] = {};
  uint8_t cells4x4[256][4] = {};
};

}  // namespace roq

class CRoQVideoDecoder : public CTransformFilter {
 public:
  CRoQVideoDecoder(LPUNKNOWN outer, HRESULT* phr);

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  // The reference picture into the output buffer; the bytes written.
  long ConvertFrameToOutput(BYTE* out, long outSize);
  bool InputSize(int& width, int& height);

  CCritSec receiveLock;
  REFERENCE_TIME segmentStart = 0;
  roq::VqDecoder decoder;
};

class CRoQAudioDecoder : public CTransformFilter {
 public:
  CRoQAudioDecoder(LPUNKNOWN outer, HRESULT* phr);

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
};

namespace roq {
// DPCM bytes into samples: one predictor per channel (1 or 2), started from
// the chunk's argument; stops when `out` (in samples) is full and, for two
// channels, at the last whole pair. Returns the samples written.
size_t DecodeSound(const uint8_t* data, size_t size, uint16_t argument, int channels, int16_t* out, size_t room);
}  // namespace roq

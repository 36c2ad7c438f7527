// The RoQ video decoder. Pictures are planar 4:2:0; a frame is decoded in
// 16x16 macroblocks of four 8x8 blocks, each kept, moved from the previous
// picture, drawn from a 4x4 codebook cell scaled by two, or split into four
// 4x4 blocks with the same choices at half size. Every read and write stays
// inside the pictures and the chunk: blocks that would leave the picture
// (sizes not a multiple of 16, motion pointing outside) are skipped, and a
// chunk that ends early ends the frame.

#include <algorithm>
#include <cstring>

#include "blitters.h"
#include "media_helpers.h"
#include "null_text_renderer.h"
#include "roq_decoders.h"
#include "roq_format.h"
#include "roq_splitter.h"

#include <dvdmedia.h>

using namespace roq;

namespace roq {

// Larger pictures than any RoQ file holds are refused before allocating.
constexpr int kMaxDimension = 8192;

// Lays the three planes out in one buffer between two guard areas: 32x32 gives 1024 luma bytes,
// then 256 for U and 256 for V. The whole buffer is first filled with the guard byte, then Clear
// overwrites the planes only, for which the pointers must already be set. They point into the
// buffer, so they hold only until it is reallocated.
void Picture::Allocate(int width, int height) {
  const size_t luma = size_t(width) * size_t(height), chroma = size_t(width / 2) * size_t(height / 2);
  buffer.assign(kGuard + luma + 2 * chroma + kGuard, kGuardByte);
  y = buffer.data() + kGuard;
  u = y + luma;
  v = u + chroma;
  Clear();
}

void Picture::Clear() {
  if (buffer.empty()) return;
  memset(y, 0, size_t(u - y));
  // Fills U and V in one go with 128, which is no colour. The length runs from u to the start of
  // the rear guard, and relies on V following U directly.
  memset(u, 128, buffer.size() - kGuard - size_t(u - buffer.data()));
}

// Walks inwards from both ends of the buffer at once, so a write just before the luma plane or
// just after the V plane shows up as a changed byte.
bool Picture::GuardsIntact() const {
  if (buffer.empty()) return true;
  for (size_t i = 0; i < kGuard; ++i)
    if (buffer[i] != kGuardByte || buffer[buffer.size() - 1 - i] != kGuardByte) return false;
  return true;
}

// Sets up the two pictures that DecodeFrame alternates between. The luma pitch equals the width,
// with no padding, and the methods that draw derive the chroma pitch as half of it. An allocation
// failure passes up to StartStreaming as an exception.
void VqDecoder::Start(int w, int h) {
  width = w, height = h, pitch = w;
  pictures[0].Allocate(w, h);
  pictures[1].Allocate(w, h);
  target = &pictures[0];
  reference = &pictures[1];
}

// Frees both pictures and zeroes the size, which makes a later DecodeFrame return at once.
void VqDecoder::Stop() {
  pictures[0] = Picture();
  pictures[1] = Picture();
  width = height = pitch = 0;
}

// Clears the pictures but leaves the codebooks as they are. It may be called before Start, as
// Clear does nothing on an empty buffer.
void VqDecoder::Blank() {
  pictures[0].Clear();
  pictures[1].Clear();
}

// The argument's high byte counts the 2x2 cells, with 0 standing for 256. The low byte counts the
// 4x4 cells, where 0 means 256 only if bytes remain after the 2x2 cells. With argument 0, 1536
// bytes (256 * 6) load no 4x4 cells, while 2560 bytes load 256 of each. Cells that are not loaded
// keep their earlier contents.
void VqDecoder::LoadCodebook(const uint8_t* data, size_t size, uint16_t argument) {
  const size_t count2 = (argument >> 8) ? (argument >> 8) : 256;
  size_t count4 = argument & 0xFF;
  if (count4 == 0 && size > 6 * count2) count4 = 256;
  size_t pos = 0;
  for (size_t i = 0; i < count2 && pos + 6 <= size; ++i, pos += 6) {
    memcpy(cells2x2[i].y, data + pos, 4);
    cells2x2[i].u = data[pos + 4];
    cells2x2[i].v = data[pos + 5];
  }
  for (size_t i = 0; i < count4 && pos + 4 <= size; ++i, pos += 4) memcpy(cells4x4[i], data + pos, 4);
}

// Writes four luma samples and the single U and V sample they share. At x 6, y 4 and pitch 32 the
// luma offset is 4 * 32 + 6 = 134 and the chroma offset 2 * 16 + 3 = 35.
void VqDecoder::ApplyCell2x2(int x, int y, const Cell2x2& cell) {
  if (!Inside(x, y, 2)) return;
  uint8_t* row = target->y + size_t(y) * pitch + x;
  row[0] = cell.y[0], row[1] = cell.y[1];
  row[pitch] = cell.y[2], row[pitch + 1] = cell.y[3];
  const size_t c = size_t(y / 2) * (pitch / 2) + x / 2;
  target->u[c] = cell.u;
  target->v[c] = cell.v;
}

// Draws the cell at double size: each luma sample fills a 2x2 square, and the one U and V pair
// fills the 2x2 chroma samples under the 4x4 block.
void VqDecoder::ApplyCell2x2Scaled(int x, int y, const Cell2x2& cell) {
  if (!Inside(x, y, 4)) return;
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = target->y + size_t(y + (i >> 1) * 2) * pitch + x + (i & 1) * 2;
    p[0] = p[1] = p[pitch] = p[pitch + 1] = cell.y[i];
  }
  const int cpitch = pitch / 2;
  const size_t c = size_t(y / 2) * cpitch + x / 2;
  target->u[c] = target->u[c + 1] = target->u[c + cpitch] = target->u[c + cpitch + 1] = cell.u;
  target->v[c] = target->v[c + 1] = target->v[c + cpitch] = target->v[c + cpitch + 1] = cell.v;
}

template <int size>
void VqDecoder::MotionCompensate(int x, int y, uint8_t motion, int meanX, int meanY) {
  static_assert(size == 8 || size == 4);
  // The high four bits of the motion byte give x and the low four y, each as 8 minus the value,
  // less the frame's mean. With means of 0, 0x88 stays in place, and 0x5A moves a block at 16,16
  // to the source 19,14.
  const int sx = x + 8 - (motion >> 4) - meanX, sy = y + 8 - (motion & 15) - meanY;
  if (!Inside(x, y, size) || !Inside(sx, sy, size)) return;
  // Copies of a size known here are single moves rather than calls.
  for (int r = 0; r < size; ++r)
    memcpy(target->y + size_t(y + r) * pitch + x, reference->y + size_t(sy + r) * pitch + sx, size_t(size));
  constexpr int half = size / 2;
  const int cpitch = pitch / 2;
  // An odd sx is rounded up and an odd sy down, so the source 19,14 takes chroma from 10,7.
  const int cx = (sx + 1) / 2, cy = sy / 2;
  // Rounding up can leave the chroma plane although the luma block fitted: at width 33, an 8x8
  // source at x 25 gives cx 13, and 13 + 4 exceeds 16. The luma copied above stays and the chroma
  // is left as it was.
  if (cx + half > width / 2 || cy + half > height / 2) return;
  for (int r = 0; r < half; ++r) {
    const size_t to = size_t(y / 2 + r) * cpitch + x / 2, from = size_t(cy + r) * cpitch + cx;
    memcpy(target->u + to, reference->u + from, size_t(half));
    memcpy(target->v + to, reference->v + from, size_t(half));
  }
}

// Decodes one VQ chunk into target, then makes the result available as reference. Codes and their
// argument bytes share one stream, read in order through the lambdas below. Once either of them
// runs out of data it sets ended, which stops all the loops, and what was drawn so far stands.
void VqDecoder::DecodeFrame(const uint8_t* data, size_t size, uint16_t argument, bool first) {
  if (!width || !height) return;
  // Both means are signed bytes: 0xFE is -2 and moves the source two samples further right or
  // down.
  const int meanX = int8_t(argument >> 8), meanY = int8_t(argument & 0xFF);
  size_t pos = 0;
  uint16_t word = 0;
  int codesLeft = 0;
  bool ended = false;
  // Hands out 2-bit codes from the top of a 16-bit word, eight to a word. The bytes E4 00 form
  // 0x00E4 and give 0, 0, 0, 0, 3, 2, 1, 0. The next word is fetched only when a ninth code is
  // asked for, so it lies after the argument bytes of the eight codes before it.
  auto code = [&]() {
    if (codesLeft == 0) {
      if (pos + 2 > size) return ended = true, 0;
      word = uint16_t(data[pos] | data[pos + 1] << 8);
      pos += 2;
      codesLeft = 8;
    }
    --codesLeft;
    return (word >> (codesLeft * 2)) & 3;
  };
  auto byte = [&]() -> uint8_t {
    if (pos >= size) return ended = true, 0;
    return data[pos++];
  };
  // A 4x4 cell is four indices into the 2x2 cells, in reading order. Scaled, they cover an 8x8
  // block in steps of 4; otherwise a 4x4 block in steps of 2.
  auto drawCell4 = [&](int bx, int by, uint8_t index, bool scaled) {
    const uint8_t* cell = cells4x4[index];
    const int step = scaled ? 4 : 2;
    for (int i = 0; i < 4 && !ended; ++i) {
      const int qx = bx + (i & 1) * step, qy = by + (i >> 1) * step;
      if (scaled)
        ApplyCell2x2Scaled(qx, qy, cells2x2[cell[i]]);
      else
        ApplyCell2x2(qx, qy, cells2x2[cell[i]]);
    }
  };
  int x = 0, y = 0;
  // Stopping when the bytes are used up loses nothing, even with codes left in the word: nothing
  // is drawn without at least one more byte.
  while (!ended && pos < size && y < height) {
    for (int block = 0; block < 4 && !ended; ++block) {
      const int bx = x + (block & 1) * 8, by = y + (block >> 1) * 8;
      switch (code()) {
        // The block keeps what target already holds. As the pictures are swapped after each later
        // frame, that is normally the picture from two frames back, not the one in reference.
        case 0: break;
        case 1: {
          const uint8_t m = byte();
          if (!ended) MotionCompensate<8>(bx, by, m, meanX, meanY);
          break;
        }
        case 2: {
          const uint8_t index = byte();
          if (!ended) drawCell4(bx, by, index, true);
          break;
        }
        case 3:
          // The codes for the 4x4 blocks come from the same word as those of the 8x8 blocks, so
          // the order of calls to code() must follow the stream.
          for (int sub = 0; sub < 4 && !ended; ++sub) {
            const int sx = bx + (sub & 1) * 4, sy = by + (sub >> 1) * 4;
            switch (code()) {
              case 0: break;
              case 1: {
                const uint8_t m = byte();
                if (!ended) MotionCompensate<4>(sx, sy, m, meanX, meanY);
                break;
              }
              case 2: {
                const uint8_t index = byte();
                if (!ended) drawCell4(sx, sy, index, false);
                break;
              }
              case 3:
                for (int i = 0; i < 4 && !ended; ++i) {
                  const uint8_t index = byte();
                  if (!ended) ApplyCell2x2(sx + (i & 1) * 2, sy + (i >> 1) * 2, cells2x2[index]);
                }
                break;
            }
          }
          break;
      }
    }
    x += 16;
    if (x >= width) {
      x -= width;
      y += 16;
    }
  }
  // Either way reference ends up as the finished picture. The first frame is copied rather than
  // swapped, so that blocks kept in the next frame find it in target too. Only the bytes are
  // copied, since each picture's plane pointers must go on pointing into its own buffer.
  if (first)
    memcpy(reference->buffer.data(), target->buffer.data(), target->buffer.size());
  else
    std::swap(target, reference);
}

}  // namespace roq

// --- the filter -------------------------------------------------------------

namespace {

struct OutputFormat {
  const GUID* subtype;
  WORD planes, bits;
  DWORD compression;
};

// GetMediaType offers these by position, so their order is the order in which a downstream filter
// sees them.
const OutputFormat kOutputs[] = {
    {&MEDIASUBTYPE_YV12, 3, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {nullptr, 3, 12, MAKEFOURCC('I', '4', '2', '0')},  // FOURCC subtype "I420"
    {&MEDIASUBTYPE_IYUV, 3, 12, MAKEFOURCC('I', 'Y', 'U', 'V')},
    {&MEDIASUBTYPE_YUY2, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_RGB},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_BITFIELDS},
};

// FOURCC subtypes differ from the PCM subtype only in Data1, so replacing that field gives the
// wanted GUID.
GUID FourccSubtype(DWORD fourcc) {
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = fourcc;
  return g;
}

}  // namespace

CRoQVideoDecoder::CRoQVideoDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(NAME("CRoQVideoDecoder"), outer, CLSID_RoQVideoDecoder) {
  if (phr) *phr = S_OK;
}

HRESULT CRoQVideoDecoder::CheckInputType(const CMediaType* in) {
  return in && in->majortype == MEDIATYPE_Video && in->subtype == MEDIASUBTYPE_RoQV ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRoQVideoDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!out) return VFW_E_TYPE_NOT_ACCEPTED;
  // Once connected, a new type must keep the picture height, though its sign may change. The width
  // may differ, because ConvertFrameToOutput takes it as the row stride.
  if (m_pOutput && m_pOutput->IsConnected()) {
    BITMAPINFOHEADER now{}, proposed{};
    if (ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &now) && ExtractBitmapInfoHeader(out, &proposed) &&
        std::abs(now.biHeight) != std::abs(proposed.biHeight))
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (CheckInputType(in) != S_OK || out->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const GUID accepted[] = {MEDIASUBTYPE_YUY2,   MEDIASUBTYPE_YV12,  FourccSubtype(MAKEFOURCC('I', '4', '2', '0')),
                           MEDIASUBTYPE_IYUV,   MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24,
                           MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555};
  for (const GUID& g : accepted)
    if (out->subtype == g) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

bool CRoQVideoDecoder::InputSize(int& width, int& height) {
  BITMAPINFOHEADER bih{};
  if (!m_pInput || !m_pInput->IsConnected() || !ExtractBitmapInfoHeader(&m_pInput->CurrentMediaType(), &bih))
    return false;
  width = bih.biWidth;
  height = std::abs(bih.biHeight);
  return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

HRESULT CRoQVideoDecoder::GetMediaType(int position, CMediaType* pmt) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position >= int(std::size(kOutputs))) return VFW_S_NO_MORE_ITEMS;
  int width = 0, height = 0;
  if (!InputSize(width, height)) return E_UNEXPECTED;
  const OutputFormat& o = kOutputs[position];
  pmt->InitMediaType();
  pmt->majortype = MEDIATYPE_Video;
  pmt->subtype = o.subtype ? *o.subtype : FourccSubtype(o.compression);
  pmt->formattype = FORMAT_VideoInfo;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  memset(vih, 0, sizeof *vih);
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = o.planes;
  vih->bmiHeader.biBitCount = o.bits;
  vih->bmiHeader.biCompression = o.compression;
  vih->bmiHeader.biSizeImage = DWORD(width * height * o.bits / 8);
  FixVideoFormatBlock(pmt);
  return S_OK;
}

HRESULT CRoQVideoDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  BITMAPINFOHEADER bih{};
  if (!ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih)) return E_UNEXPECTED;
  request->cBuffers = 1;
  request->cbBuffer = LONG(bih.biSizeImage);
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CRoQVideoDecoder::StartStreaming() {
  int width = 0, height = 0;
  if (!InputSize(width, height)) return E_FAIL;
  // The exception must not leave the filter through a COM call, so it becomes a result code.
  try {
    decoder.Start(width, height);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CRoQVideoDecoder::StopStreaming() {
  decoder.Stop();
  return S_OK;
}

HRESULT CRoQVideoDecoder::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // The lock is the one Transform takes, so the pictures are not blanked in the middle of a frame.
  CAutoLock lock(&receiveLock);
  segmentStart = start;
  decoder.Blank();
  return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT CRoQVideoDecoder::Transform(IMediaSample* in, IMediaSample* out) {
  CAutoLock lock(&receiveLock);
  AM_MEDIA_TYPE* changed = nullptr;
  // A type attached to the output sample announces a format change. It has to be set before the
  // conversion below, which reads the pin's current type to choose layout and stride.
  if (out->GetMediaType(&changed) == S_OK && changed) {
    m_pOutput->SetMediaType(static_cast<CMediaType*>(changed));
    DeleteMediaType(changed);
  }
  BYTE* data = nullptr;
  HRESULT hr = in->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = in->GetActualDataLength();
  if (length <= 0) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  in->GetTime(&start, &stop);
  if (in->IsPreroll() == S_OK || start < 0) return S_OK;
  BYTE* output = nullptr;
  if (FAILED(hr = out->GetPointer(&output))) return hr;
  if (length < kHeaderSize) return E_UNEXPECTED;
  const ChunkHeader h = ParseHeader(data);
  // The payload is what the sample holds, whatever the header says.
  const size_t payload = size_t(length - kHeaderSize);
  if (h.id == kCodebook) {
    decoder.LoadCodebook(data + kHeaderSize, payload, h.argument);
    // S_FALSE tells the base class to deliver no output sample: a codebook only prepares the VQ
    // chunk after it.
    return S_FALSE;
  }
  if (h.id != kQuadVq) return E_UNEXPECTED;
  // Sample times count from the segment's start, so the sum is the time in the file. After a seek
  // to 10000000 a sample at 0 gives 10000000 and is not taken for the first frame.
  decoder.DecodeFrame(data + kHeaderSize, payload, h.argument, segmentStart + start == 0);
  const long written = ConvertFrameToOutput(output, out->GetSize());
  if (written > 0) out->SetActualDataLength(written);
  out->SetTime(&start, &stop);
  return S_OK;
}

long CRoQVideoDecoder::ConvertFrameToOutput(BYTE* out, long outSize) {
  BITMAPINFOHEADER bih{};
  if (!ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih)) return 0;
  const Picture& p = decoder.Reference();
  const int w = decoder.Width(), h = decoder.Height(), stride = bih.biWidth;
  if (!w || !h || stride < w) return 0;
  const DWORD c = bih.biCompression;
  // For 128x96 this gives 24576 bytes for YUY2, 18432 for the planar forms and 49152 for 32-bit
  // RGB. An unknown compression leaves 0 and is refused below.
  uint64_t needed = 0;
  if (c == MAKEFOURCC('Y', 'U', 'Y', '2'))
    needed = uint64_t(stride) * 2 * h;
  else if (c == MAKEFOURCC('I', '4', '2', '0') || c == MAKEFOURCC('I', 'Y', 'U', 'V') || c == MAKEFOURCC('Y', 'V', '1', '2'))
    needed = uint64_t(stride) * h * 3 / 2;
  else if (c == BI_RGB || c == BI_BITFIELDS)
    needed = uint64_t(stride) * bih.biBitCount / 8 * h;
  if (needed == 0 || needed > uint64_t(std::max(outSize, 0L))) return 0;  // never past the buffer
  if (c == MAKEFOURCC('Y', 'U', 'Y', '2')) {
    BlitI420ToYUY2(w, h, out, stride * 2, p.y, p.u, p.v, w, false);
  } else if (c == BI_RGB || c == BI_BITFIELDS) {
    int pitch = stride * bih.biBitCount / 8;
    BYTE* first = out;
    // A positive height means the bottom row comes first in memory, so writing starts at the last
    // row and steps back. For 128x96 at 32 bits the pitch is 512 and the first row goes to offset
    // 48640.
    if (bih.biHeight > 0) {
      first = out + size_t(pitch) * (h - 1);
      pitch = -pitch;
    }
    // If the blitter refuses the bit depth, the rows are filled with zeros, so the sample does not
    // carry old buffer contents.
    if (!BlitI420ToRGB(w, h, first, pitch, bih.biBitCount, p.y, p.u, p.v, w))
      for (int r = 0; r < h; ++r) memset(first + ptrdiff_t(r) * pitch, 0, size_t(std::abs(pitch)));
  } else {
    BYTE* y = out;
    // The second plane follows the luma and the third lies a quarter of the luma size further on:
    // 12288 and 15360 for 128x96. YV12 stores V before U, so the two destinations change places.
    BYTE* second = out + size_t(h) * stride;
    BYTE* third = out + size_t(h) * stride * 5 / 4;
    const bool yv12 = c == MAKEFOURCC('Y', 'V', '1', '2');
    BlitI420ToI420(w, h, y, yv12 ? third : second, yv12 ? second : third, stride, p.y, p.u, p.v, w);
  }
  return long(needed);
}

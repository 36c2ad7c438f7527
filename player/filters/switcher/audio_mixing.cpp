/*
 * Does the arithmetic on interleaved samples for channel routing and for gain. Samples are loaded
 * byte by byte or with memcpy, so the buffers need no alignment. Routing sums integers as
 * integers, while gain takes each value through a -1..1 double and back. Nothing is kept between
 * calls except the peak, which the caller owns and hands in again with the next block.
 */
#include "audio_mixing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxRoutedChannels = 18;

// Reads and writes one sample as a signed integer (8-bit as its offset
// from 128) or as a double.
int64_t ReadInt(const BYTE* p, SampleFormat format) {
  switch (format) {
    case SampleFormat::kUnsigned8:
      return int64_t(p[0]) - 128;
    case SampleFormat::kInt16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case SampleFormat::kInt24: {
      // The three bytes fill the top of the word so that the shift back down extends the sign: FF
      // FF FF becomes FFFFFF00, then -1.
      const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
      return v >> 8;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

int64_t FullScale(SampleFormat format) {
  switch (format) {
    case SampleFormat::kUnsigned8:
      return 127;
    case SampleFormat::kInt16:
      return 32767;
    case SampleFormat::kInt24:
      return 8388607;
    default:
      return 2147483647;
  }
}

void WriteInt(BYTE* p, SampleFormat format, int64_t v) {
  // The negative side reaches one step further than FullScale: for 16 bits 40000 becomes 32767 and
  // -40000 becomes -32768.
  v = std::clamp<int64_t>(v, -FullScale(format) - 1, FullScale(format));
  switch (format) {
    case SampleFormat::kUnsigned8:
      p[0] = BYTE(v + 128);
      break;
    case SampleFormat::kInt16: {
      const int16_t s = int16_t(v);
      std::memcpy(p, &s, 2);
      break;
    }
    case SampleFormat::kInt24:
      p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16);
      break;
    default: {
      const int32_t s = int32_t(v);
      std::memcpy(p, &s, 4);
    }
  }
}

bool IsFloat(SampleFormat format) { return format == SampleFormat::kFloat32 || format == SampleFormat::kFloat64; }

double ReadFloat(const BYTE* p, SampleFormat format) {
  if (format == SampleFormat::kFloat32) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

void WriteFloat(BYTE* p, SampleFormat format, double v) {
  if (format == SampleFormat::kFloat32) {
    const float f = float(v);
    std::memcpy(p, &f, 4);
  } else {
    std::memcpy(p, &v, 8);
  }
}

double ToUnit(const BYTE* p, SampleFormat format) {
  return IsFloat(format) ? ReadFloat(p, format) : double(ReadInt(p, format)) / double(FullScale(format));
}

}  // namespace

bool SampleFormatOf(int bits, bool isFloat, SampleFormat* format) {
  if (isFloat) {
    if (bits != 32 && bits != 64) return false;
    *format = bits == 32 ? SampleFormat::kFloat32 : SampleFormat::kFloat64;
    return true;
  }
  switch (bits) {
    case 8:
      *format = SampleFormat::kUnsigned8;
      return true;
    case 16:
      *format = SampleFormat::kInt16;
      return true;
    case 24:
      *format = SampleFormat::kInt24;
      return true;
    case 32:
      *format = SampleFormat::kInt32;
      return true;
  }
  return false;
}

int BytesOf(SampleFormat format) {
  switch (format) {
    case SampleFormat::kUnsigned8:
      return 1;
    case SampleFormat::kInt16:
      return 2;
    case SampleFormat::kInt24:
      return 3;
    case SampleFormat::kFloat64:
      return 8;
    default:
      return 4;
  }
}

// Each target is written before the next one reads the same input frame, so `in` and `out` must
// not overlap. Two 16-bit channels at 30000 routed to one speaker sum to 60000 and are limited to
// 32767; a route that matches no usable channel writes silence.
void RouteChannels(const BYTE* in, int inChannels, BYTE* out, const std::vector<SpeakerRoute>& routes, size_t frames,
                   SampleFormat format) {
  const size_t b = size_t(BytesOf(format));
  const int usable = std::min(inChannels, kMaxRoutedChannels);
  const size_t inStride = size_t(inChannels) * b, outStride = routes.size() * b;
  for (size_t f = 0; f < frames; ++f) {
    const BYTE* frame = in + f * inStride;
    for (size_t i = 0; i < routes.size(); ++i) {
      BYTE* target = out + f * outStride + i * b;
      if (IsFloat(format)) {
        double sum = 0;
        for (int j = 0; j < usable; ++j)
          if (routes[i].channels & (1u << j)) sum += ReadFloat(frame + size_t(j) * b, format);
        WriteFloat(target, format, std::clamp(sum, -1.0, 1.0));
      } else {
        int64_t sum = 0;
        for (int j = 0; j < usable; ++j)
          if (routes[i].channels & (1u << j)) sum += ReadInt(frame + size_t(j) * b, format);
        WriteInt(target, format, sum);
      }
    }
  }
}

void ApplyGain(BYTE* data, size_t count, SampleFormat format, const GainSettings& settings, int64_t duration,
               double* peak) {
  const size_t b = size_t(BytesOf(format));
  double m = 1.0;
  if (settings.normalize) {
    // The whole block is scanned before any of it is scaled, so its loudest value is already in
    // the factor: a peak of 0.25 gives 4. `*peak` must be above zero on entry, because a silent
    // block leaves it unchanged and it is the divisor.
    for (size_t i = 0; i < count; ++i) *peak = std::max(*peak, std::min(std::fabs(ToUnit(data + i * b, format)), 1.0));
    m = 1.0 / *peak;
    // Recovery acts on the next block, as this one's factor is already fixed: one second
    // (10000000) lowers the peak by 0.05.
    if (settings.recover) *peak -= double(duration) / 200000000.0;
    if (*peak < 0.1) *peak = 0.1;
  }
  // A boost of 10 doubles the level, since log10(10) is 1.
  if (settings.boost > 1.0f) m *= 1.0 + std::log10(double(settings.boost));
  for (size_t i = 0; i < count; ++i) {
    BYTE* p = data + i * b;
    // Limiting comes before the conversion, so a 16-bit result lies within -32767..32767, its
    // fraction cut off toward zero.
    const double y = std::clamp(ToUnit(p, format) * m, -1.0, 1.0);
    if (IsFloat(format))
      WriteFloat(p, format, y);
    else
      WriteInt(p, format, int64_t(y * double(FullScale(format))));
  }
}

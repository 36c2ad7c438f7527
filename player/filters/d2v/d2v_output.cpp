// Frame assembly and YUY2 output of CD2VDecoder.
//
// Decode(n) finds the pictures that give frame n's two fields, then either
// streams (the next frame in order after a GOP boundary: decode the next
// picture straight into the destination), seeks (another GOP: decode from
// its I picture, filling the frame cache up to the picture asked for), or
// serves the current GOP from the cache, decoding forward only as far as
// needed. Frames whose fields come from two pictures are composed from the
// cache, or while streaming through the saved frame that carries a field
// from one call to the next.
//
// OutputFrame turns a decoded picture into YUY2: optional luminance gain
// and offset, 4:2:0 chroma upsampled to 4:2:2 (a progressive or an
// interlaced filter), the crop, and packing Y U Y V.
#include <algorithm>
#include <cstring>

#include "d2v_decoder.h"
#include "d2v_yuy2.h"

namespace d2v {

void CD2VDecoder::OutputFrame(const Frame& frame, uint8_t* destination, int pitch) {
  errorCode_ = 0;
  const Project& p = project_;
  const uint8_t* y = frame.plane[0];
  if (p.LuminanceAdjusted()) {
    const size_t first = size_t(codedWidth_) * p.cropTop, count = size_t(codedWidth_) * clipHeight_;
    uint8_t* out = luma_.get();
    for (size_t i = first; i < first + count; ++i) {
      const uint32_t t = (((uint32_t(p.luminanceGain) * y[i]) & 0xFFFF) + 64) & 0xFFFF;
      const int16_t s = int16_t(uint16_t(((t >> 7) + uint32_t(p.luminanceOffset)) & 0xFFFF));
      out[i] = uint8_t(std::clamp<int>(s, 0, 255));
    }
    y = out;
  }
  const uint8_t *u = frame.plane[1], *v = frame.plane[2];
  if (chromaFormat_ == 1) {
    const auto upsample = frame.progressive ? UpsampleProgressive : UpsampleInterlaced;
    upsample(u, chroma422_[0].get(), codedWidth_ / 2, codedHeight_ / 2);
    upsample(v, chroma422_[1].get(), codedWidth_ / 2, codedHeight_ / 2);
    u = chroma422_[0].get();
    v = chroma422_[1].get();
  }
  const int halfWidth = codedWidth_ / 2;
  for (int row = 0; row < clipHeight_; ++row) {
    const size_t line = size_t(p.cropTop + row);
    const uint8_t* ly = y + line * codedWidth_ + p.cropLeft;
    const uint8_t* lu = u + line * halfWidth + p.cropLeft / 2;
    const uint8_t* lv = v + line * halfWidth + p.cropLeft / 2;
    uint8_t* out = destination + size_t(row) * pitch;
    const int pairs = clipWidth_ / 2;
    PackYuy2Row(out, ly, lu, lv, pairs);
    if (clipWidth_ & 1) {  // an odd last pixel: its luma and U fill the row
      out[4 * pairs] = ly[2 * pairs];
      out[4 * pairs + 1] = lu[pairs];
    }
  }
}

void CD2VDecoder::CopyField(uint8_t* caller, uint8_t* internal, int pitch, int field, bool intoInternal) {
  const size_t rowBytes = size_t(2) * clipWidth_;
  for (int k = 0; k < clipHeight_ / 2; ++k) {
    const int row = field + 2 * k;
    uint8_t* c = caller + size_t(row) * pitch;
    uint8_t* i = internal + size_t(row) * rowBytes;
    if (intoInternal)
      std::memcpy(i, c, rowBytes);
    else
      std::memcpy(c, i, rowBytes);
  }
}

// Headers already read: decodes that picture, and a second field after a
// first one, with output into `destination`.
void CD2VDecoder::DecodeFrameWithOutput(uint8_t* destination, int pitch) {
  DecodeNextPicture(true, destination, pitch);
  if (pictureStructure_ != 3 && ReadPictureHeaders()) DecodeNextPicture(true, destination, pitch);
}

bool CD2VDecoder::ResizeCache(uint32_t size) {
  const size_t bytes = size_t(3) * clipWidth_ * clipHeight_;
  if (cache_.size() > size) cache_.resize(size);
  while (cache_.size() < size) {
    AlignedBytes frame;
    // Every cache frame is written (both fields) before it is read.
    if (!frame.Allocate(bytes, false)) {
      cache_.clear();
      return false;
    }
    cache_.push_back(std::move(frame));
  }
  return true;
}

bool CD2VDecoder::Decode(uint8_t* d, uint32_t n, int pitch) {
  const Project& p = project_;
  if (n >= FrameCount() || p.gops.empty()) return false;
  const FrameRecord& fr = p.frames[n];
  int fieldCase = 0;
  uint32_t picture = fr.top, key = n;
  if (p.fieldOperation == 1) {
    key = picture;
  } else if (fr.top < fr.bottom) {
    fieldCase = 1;
  } else if (fr.top > fr.bottom) {
    fieldCase = 2;
    picture = fr.bottom;
  }
  // A picture before the first GOP has no GOP to decode it from.
  if (picture < p.gops[0].firstPicture) return false;
  const auto next = std::upper_bound(p.gops.begin(), p.gops.end(), picture,
                                     [](uint32_t v, const Gop& g) { return v < g.firstPicture; });
  const uint32_t g = uint32_t(next - p.gops.begin()) - 1;
  const uint32_t gopEnd = g + 1 < p.gops.size() ? p.gops[g + 1].firstPicture : p.pictureCount;
  const uint32_t s = gopEnd - p.gops[g].firstPicture + 1;
  uint32_t r = picture - p.gops[g].firstPicture + (fieldCase != 0 ? 1 : 0);
  const int rowPitch = 2 * clipWidth_;
  const int savedField = p.topFieldFirst ? 0 : 1;

  auto nextFrameInto = [&](uint8_t* out, int outPitch) {
    if (ReadPictureHeaders()) DecodeFrameWithOutput(out, outPitch);
  };
  auto copyFrame = [&](uint8_t* internal, bool intoInternal) {
    CopyField(d, internal, pitch, 0, intoInternal);
    CopyField(d, internal, pitch, 1, intoInternal);
  };

  if (g != currentGop_ && key == lastFrameKey_ + 1) {
    // Streaming: the next pictures of the stream, no seek.
    if (p.fullFrame) {
      nextFrameInto(d, pitch);
    } else if (fieldCase == 0) {
      if (!fr.sharesWithPrevious) {
        nextFrameInto(d, pitch);
        if (fr.sharesWithNext) CopyField(d, saved_.get(), pitch, savedField, true);
      } else {
        copyFrame(saved_.get(), false);
      }
    } else {
      const int first = fieldCase == 1 ? 0 : 1;
      CopyField(d, saved_.get(), pitch, first, false);
      nextFrameInto(saved_.get(), rowPitch);
      CopyField(d, saved_.get(), pitch, 1 - first, false);
    }
    cache_.clear();
    currentGop_ = uint32_t(p.gops.size());
    lastFrameKey_ = key;
    return true;
  }

  uint32_t remaining = 0;
  bool decoded = false;
  if (g != currentGop_) {
    ++counters_.seeks;
    currentGop_ = uint32_t(p.gops.size());
    if (!ResizeCache(s)) return false;
    SeekFile(p.gops[g].file, p.gops[g].position);
    ResetBitReader();
    secondField_ = false;
    do {
      if (!ReadPictureHeaders()) return false;
    } while (pictureCodingType_ != 1);
    DecodeNextPicture(false, nullptr, 0);
    do {
      if (!ReadPictureHeaders()) return false;
    } while (pictureCodingType_ == 3);
    if (pictureStructure_ != 3) {
      DecodeNextPicture(false, nullptr, 0);
      if (!ReadPictureHeaders()) return false;
    }
    DecodeFrameWithOutput(d, pitch);
    copyFrame(Cached(0), true);
    currentGop_ = g;
    remaining = r;
    decoded = true;
  } else if (r > lastDecoded_) {
    remaining = r - lastDecoded_;
    decoded = true;
  }
  if (decoded) {
    // Frames already decoded stay in the cache; only newer ones are decoded.
    lastDecoded_ = r;
    for (; remaining > 0; --remaining) {
      nextFrameInto(d, pitch);
      copyFrame(Cached(r - remaining + 1), true);
    }
    if (!p.fullFrame && r + 2 >= s) copyFrame(saved_.get(), true);
  }

  switch (fieldCase) {
    case 0: copyFrame(Cached(r), false); break;
    case 1:
      CopyField(d, Cached(r - 1), pitch, 0, false);
      CopyField(d, Cached(r), pitch, 1, false);
      break;
    default:
      CopyField(d, Cached(r), pitch, 0, false);
      CopyField(d, Cached(r - 1), pitch, 1, false);
      break;
  }
  lastFrameKey_ = key;
  return true;
}

}  // namespace d2v

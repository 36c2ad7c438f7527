// FlicFile: an 8-bit FLI or FLC animation, indexed by frame and decoded into
// a picture of palette indices and a 256-colour palette, and beside it the
// same picture as 0x00RRGGBB pixels: drawn whole the first time it is asked
// for, then packet by packet (a run costs a fill, not a lookup a pixel) and
// redrawn whole only when the palette changes. No window code: the source filter (flic_source.h) copies that
// picture into its RGB32 samples.
//
// File layout (little-endian):
//   128-byte header: magic at 4 (0xAF11 FLI, 0xAF12 FLC), width at 8,
//     height at 10, depth at 12 (8), speed at 16 (FLI: 1/70 s, FLC: ms).
//   an optional prefix chunk (16-byte header, type 0xF100), skipped.
//   frame chunks: 16-byte header (size 32, type 0xF1FA, subchunk count 16,
//     8 reserved), then subchunks: size 32, type 16, data.
//
// Invariants: every index entry lies wholly inside the file; the picture is
// width x height bytes (and pixels), and nothing a packet says writes
// outside it (pixels past the end of a line or below the picture are
// dropped); unless stale, each pixel is its index's palette colour.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "picture_store.h"
#include "read_ahead_file.h"

namespace flic {

struct FrameEntry {
  int64_t position = 0;    // first subchunk
  uint16_t subchunks = 0;  // announced by the frame chunk
  bool key = false;        // decodable without the frames before it
};

class FlicFile {
 public:
  enum class OpenResult { Ok, Unreadable, NotFlic, OutOfMemory };

  OpenResult Open(const wchar_t* path);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool IsFlc() const { return flc_; }
  int64_t FrameDuration() const { return frameDuration_; }  // 100-ns units
  int FrameCount() const { return int(frames_.size()); }
  const FrameEntry& Frame(int n) const { return frames_[size_t(n)]; }

  // Brings the picture and palette to frame `f` (clamped to the last frame),
  // decoding from the nearest key frame or from the last frame decoded.
  // `cancelled` is asked between frames; a cancelled catch-up stops early.
  void GoTo(int f, const std::function<bool()>& cancelled = {});
  int LastDecoded() const { return lastDecoded_; }

  const uint8_t* Picture() const { return picture_; }
  const uint32_t* Palette() const { return palette_; }  // 0x00RRGGBB
  // The picture in the palette's colours, row after row. From the first call
  // on, decoding keeps it up to date as it goes.
  const uint32_t* PictureRgb32();

  // One frame applied to the current picture and palette.
  void DecodeFrame(int n);

 private:
  bool Index();
  bool ReadAt(int64_t position, void* buffer, uint32_t size);

  ReadAheadFile file_;
  int64_t fileSize_ = 0;
  int width_ = 0, height_ = 0;
  bool flc_ = false;
  int64_t frameDuration_ = 0;
  std::vector<FrameEntry> frames_;
  int lastDecoded_ = -1;
  uint32_t palette_[256] = {};
  PictureStore pictures_;  // both pictures, the indices first
  uint32_t* rgb_ = nullptr;
  uint8_t* picture_ = nullptr;
  bool rgbDrawn_ = false;  // rgb_ has been asked for, and decoding draws it too
  bool rgbStale_ = false;  // the palette changed since rgb_ was drawn
  std::vector<uint8_t> chunk_;  // the subchunk being decoded
};

}  // namespace flic

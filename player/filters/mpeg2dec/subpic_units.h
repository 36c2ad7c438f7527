// Subpicture units of the decoder's subpicture pin: DVD subpictures, CVD
// subpictures and SVCD subtitles. Each unit keeps its bytes as they arrive,
// parses what it has so far (a unit cut over several samples fails until
// its last piece is in) and blends itself into an I420 picture.
//
// Nothing here touches the pins or the graph: the units are plain data
// parsers, driven and locked by CSubpicInputPin. Every read stays inside
// the unit's bytes and every written pixel inside the picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace subpic {

using Time = int64_t;  // 100 ns
inline constexpr Time kOpenStop = INT64_MAX;

// The highlight record of the DVD subpicture property set (24 bytes).
// colCon[0]: colour indexes for pixel values 3 (high nibble) and 2;
// colCon[1]: for 1 (high) and 0; colCon[2] and [3]: the contrasts alike.
struct SubpictureHighlight {
  uint16_t hliss;
  uint16_t reserved;
  uint32_t startPTM, endPTM;  // 90 kHz
  uint16_t startX, startY, stopX, stopY;
  uint8_t colCon[4];
};
static_assert(sizeof(SubpictureHighlight) == 24, "the property's layout");

// One colour of a unit: contrast 0 (invisible) to 15, Y, then the bytes
// blended into the V and U planes.
struct Colour {
  uint8_t contrast, y, cr, cb;
};

// A palette entry as the property set sends it: reserved, Y, V byte, U byte.
using PaletteEntry = uint8_t[4];

// An I420 picture: planes Y, U, V, luma pitch (chroma pitch / 2), height.
struct Picture {
  uint8_t* planes[3];
  int pitch, height;
};

struct Rect {
  int left, top, right, bottom;
};

// Moves one pixel (and, on even lines, its chroma sample) toward the colour
// by contrast / 16.
void BlendSubpicturePixel(const Picture& p, int x, int y, const Colour& c);
// Blends n pixels from (x, y), cut to the clip rectangle.
void DrawSubpictureRun(const Picture& p, const Colour& c, int n, int x, int y, const Rect& clip);

class spu {
 public:
  spu(Time start, const uint8_t* data, size_t length);
  virtual ~spu() = default;

  // False while the unit is incomplete or malformed.
  virtual bool Parse() = 0;
  virtual void Render(Time t, const Picture& p, const PaletteEntry* palette, bool paletteSet) = 0;

  // Appends a further piece; refused past the largest unit (64 KiB).
  bool Append(const uint8_t* data, size_t length);

  std::vector<uint8_t> data;
  bool forced = false;
  Time start, stop = kOpenStop;
  uint32_t offset[2] = {};         // top and bottom field data
  SubpictureHighlight sphli = {};  // the display area and current colours
  std::unique_ptr<SubpictureHighlight> highlight;
};

class dvdspu : public spu {
 public:
  using spu::spu;
  bool Parse() override;
  void Render(Time t, const Picture& p, const PaletteEntry* palette, bool paletteSet) override;

  struct Record {
    Time time;
    SubpictureHighlight sphli;
  };
  std::vector<Record> records;  // one per display control sequence
};

class cvdspu : public spu {
 public:
  using spu::spu;
  bool Parse() override;
  void Render(Time t, const Picture& p, const PaletteEntry* palette, bool paletteSet) override;

  Colour normal[4] = {}, highlighted[4] = {};
};

class svcdspu : public spu {
 public:
  using spu::spu;
  bool Parse() override;
  void Render(Time t, const Picture& p, const PaletteEntry* palette, bool paletteSet) override;

  Colour colours[4] = {};
};

// 90 kHz ticks to 100 ns.
inline Time FromPts(int64_t ticks) { return ticks * 10000 / 90; }

}  // namespace subpic

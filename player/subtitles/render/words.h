// Rendered words: a run of styled text (CText), a vector drawing (CPolygon)
// or a clip mask made from a drawing (CClipper). Each word is a Rasterizer:
// it traces its outline into the path, transforms it (shear, scale, rotation
// about three axes with perspective), and has it scan-converted, widened and
// blurred into a mask that the line draws.
//
// Units: metrics (width, ascent, descent), positions and origins in 1/8
// pixel; path points in 1/64 pixel. Text is traced with fonts 64 times the
// screen size: a word's style carries fontSize and fontSpacing in 1/64
// screen pixel and outline widths in 1/8 pixel. Karaoke times are
// milliseconds from the entry's start.
//
// Words are made, prepared and drawn only under the provider's lock; the
// shared text DC has no lock of its own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rasterizer.h"
#include "sts_style.h"

// One memory DC (text mapping mode, transparent background, white text)
// shared by every rendering document: the first user makes it, the last one
// deletes it.
extern HDC sharedTextDC;
void AddSharedTextDCUser();
void ReleaseSharedTextDCUser();

// A font made from a style for one use; the font is deleted with the object.
class StyleFont {
 public:
  explicit StyleFont(const STSStyle& style);
  ~StyleFont();
  StyleFont(const StyleFont&) = delete;
  StyleFont& operator=(const StyleFont&) = delete;

  HFONT font = nullptr;
  int ascent = 0, descent = 0;  // 1/8 pixel
};

// Selects a font into a DC for a scope and selects the old one back.
class SelectedFont {
 public:
  SelectedFont(HDC dc, HFONT font) : dc_(dc), old_(font ? SelectObject(dc, font) : nullptr) {}
  ~SelectedFont() {
    if (old_) SelectObject(dc_, old_);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

class CPolygon;

class CWord : public Rasterizer {
 public:
  ~CWord() override;

  virtual bool BuildPath() = 0;
  virtual CWord* Clone() const = 0;
  virtual bool TryAppend(CWord* following);

  // Makes the mask ready for drawing at `position`; `origin` is the centre
  // of rotation. Both in 1/8 pixel.
  void Prepare(POINT position, POINT origin);
  // Transforms the path points about the origin (relative to the word's
  // position, 1/64 pixel).
  void Transform(POINT origin);

  bool isPrepared = false;
  POINT preparedAt{0x7FFFFFFF, 0x7FFFFFFF};
  std::wstring text;
  bool isWhitespace = false, isLineBreak = false;
  STSStyle style;
  std::unique_ptr<CPolygon> opaqueBox;  // made on first use for border style 1
  int32_t karaokeType = 0, karaokeStart = 0, karaokeEnd = 0;
  int32_t width = 0, ascent = 0, descent = 0;

 protected:
  CWord(const STSStyle& style, const std::wstring& text, int karaokeType, int karaokeStart, int karaokeEnd);
  bool BuildOpaqueBox();
};

class CText : public CWord {
 public:
  CText(const STSStyle& style, const std::wstring& text, int karaokeType, int karaokeStart, int karaokeEnd);
  bool BuildPath() override;
  CWord* Clone() const override;
  bool TryAppend(CWord* following) override;
};

class CPolygon : public CWord {
 public:
  CPolygon(const STSStyle& style, const std::wstring& drawing, int karaokeType, int karaokeStart, int karaokeEnd,
           double scaleX, double scaleY, int baselineOffset);
  bool BuildPath() override;
  CWord* Clone() const override;
  bool TryAppend(CWord* following) override;

  double scaleX, scaleY;
  int32_t baselineOffset;
  std::vector<BYTE> commandTypes;
  std::vector<POINT> commandPoints;  // drawing units until parsed, then 1/64 pixel

 protected:
  bool ParseDrawing();
};

class CClipper : public CPolygon {
 public:
  CClipper(const std::wstring& drawing, int maskWidth, int maskHeight, double scaleX, double scaleY, bool inverse);
  CWord* Clone() const override;
  bool TryAppend(CWord* following) override;

  SIZE maskSize{0, 0};
  bool inverse = false;
  // width x height bytes, 0 (hides) to 64 (lets through); empty when none.
  std::vector<BYTE> alphaMask;

  // The largest clip mask made, in bytes: a surface of 8192 x 8192.
  static constexpr uint64_t kMaxMaskBytes = 8192ull * 8192;
};

// (int)(v + 0.5), truncated toward zero, saturating at the int range and 0
// for NaN: widths, depths and coordinates come from files.
int RoundHalfUp(double v);
// (int)v, saturating likewise.
int32_t TruncatedInt(double v);

// The drawing commands' number reader: a base-10 integer as wcstol reads it,
// removed from the front of `text`; false when nothing could be read.
bool ReadDrawingNumber(std::wstring& text, int& value);

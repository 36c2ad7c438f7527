// A test double of QuickTime drawing a movie off screen: QuickTime itself
// cannot run on this machine, so tests of what receives its frames use this
// instead. It keeps the bitmap the way the player's movie window makes it (a
// 32-bit top-down DIB section with the colour masks 0xFF0000, 0xFF00 and
// 0xFF, selected into a memory DC compatible with the screen) and draws
// numbered frames into it with GDI, as QuickTime would before its
// drawing-complete callback.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qm::quicktime {

class MovieFramesDouble {
 public:
  MovieFramesDouble(int width, int height);
  ~MovieFramesDouble();
  MovieFramesDouble(const MovieFramesDouble&) = delete;
  MovieFramesDouble& operator=(const MovieFramesDouble&) = delete;

  bool ok() const { return bits_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The bitmap as the movie window hands it on (GetObjectW of the section).
  BITMAP Describe() const;
  // Draws frame n: a background colour of its own with a bar whose place
  // moves with n.
  void DrawFrame(int n);
  // The colour (0x00RRGGBB) DrawFrame(n) leaves at (x, y).
  static uint32_t ExpectedPixel(int width, int n, int x, int y);

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP section_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;  // the section's; freed with it
};

}  // namespace qm::quicktime

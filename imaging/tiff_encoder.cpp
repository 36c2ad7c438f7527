/*
 * Saves an image as an uncompressed TIFF with one page for each frame. TiffEncoder::Encode runs
 * EncodeFile under the guard and afterwards passes on the error text libtiff left if the save
 * failed. EncodeFile holds the open TIFF handle and gives it with one frame at a time to
 * WritePage, which sets the page's tags first, then writes its rows and ends its directory.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/tiff_codec.h"
#include "imaging/tiff_library.h"
#include "seh/seh_guard.h"

namespace {

// 1-bit pages: the bits are written as they are, so the photometric follows
// the palette (a white entry 0 is WhiteIsZero).
uint16_t BilevelPhotometric(const CImage* frame) {
  const RgbaColor& zero = frame->palette[0];
  const RgbaColor& one = frame->palette[1];
  return zero.red + zero.green + zero.blue > one.red + one.green + one.blue ? PHOTOMETRIC_MINISWHITE
                                                                            : PHOTOMETRIC_MINISBLACK;
}

// Blue-green-red pixels to the file's red-green-blue. A loop per pixel size,
// with no test inside, runs about half again as fast as one loop for both;
// a converted camera picture spends a fifth of its save here.
void SwapRedBlue3(const uint8_t* in, uint8_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
    const uint8_t blue = in[0], green = in[1], red = in[2];
    out[0] = red;
    out[1] = green;
    out[2] = blue;
  }
}

// The mask keeps bytes 1 and 3 and the shifts exchange bytes 0 and 2: hex bytes 10 20 30 40 load
// as 0x40302010, become 0x40102030 and are stored as 30 20 10 40. Going through memcpy allows rows
// of any alignment.
void SwapRedBlue4(const uint8_t* in, uint8_t* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, in, 4);
    pixel = (pixel & 0xff00ff00u) | ((pixel >> 16) & 0xffu) | ((pixel & 0xffu) << 16);
    std::memcpy(out, &pixel, 4);
  }
}

bool WritePage(TIFF* tif, const CImage* frame) {
  const int32_t bpp = frame->bitsPerPixel;
  if (frame->IsEmpty() || (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32)) return false;
  // Both of these depths read the palette further down, so a frame without one is refused before a
  // tag is set.
  if (bpp <= 8 && (!frame->palette || frame->colorCount < 1)) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(frame->width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(frame->height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bpp == 1 ? 1 : bpp / 8));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bpp == 1 ? 1 : 8));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (bpp == 1) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, BilevelPhotometric(frame));
  } else if (bpp == 8) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // Entries past the palette are black.
    std::vector<uint16_t> map(3 * 256, 0);
    for (int32_t i = 0; i < frame->colorCount && i < 256; ++i) {
      // Multiplying by 257 spreads 8 bits over the 16 that a TIFF colour map holds: 255 becomes
      // 65535 and 128 becomes 32896.
      map[i] = uint16_t(frame->palette[i].red * 257);
      map[256 + i] = uint16_t(frame->palette[i].green * 257);
      map[512 + i] = uint16_t(frame->palette[i].blue * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  const int32_t samples = bpp / 8;
  // Only 24 and 32-bit rows need the swap buffer; 1 and 8-bit scan lines go to libtiff directly.
  std::vector<uint8_t> row(bpp >= 24 ? size_t(frame->width) * samples : 0);
  for (int32_t y = 0; y < frame->height; ++y) {
    uint8_t* line = frame->GetScanLine(y, true);
    if (bpp == 24) {
      SwapRedBlue3(line, row.data(), frame->width);
      line = row.data();
    } else if (bpp == 32) {
      SwapRedBlue4(line, row.data(), frame->width);
      line = row.data();
    }
    if (TIFFWriteScanline(tif, line, uint32_t(y), 0) < 0) return false;
  }
  // Ends this page, so the next frame's tags go into a new directory of the same file.
  return TIFFWriteDirectory(tif) != 0;
}

bool EncodeFile(const wchar_t* path, CImage* image) {
  TIFF* tif = TIFFOpenW(path, "w");
  if (!tif) return false;
  bool ok = true;
  for (int32_t i = 0; ok && i < image->GetFrameCount(); ++i) ok = WritePage(tif, image->GetFrame(i));
  TIFFClose(tif);
  return ok;
}

}  // namespace

bool TiffEncoder::Encode(const wchar_t* path, CImage* image) {
  // Has to come before the save: it clears text left by an earlier call on this thread, which
  // could otherwise be reported for this one.
  TiffSilence();
  bool ok = qm::seh::Guarded([&] { return EncodeFile(path, image); }, false);
  SetErrorText(ok ? "" : TiffLastError());
  return ok;
}

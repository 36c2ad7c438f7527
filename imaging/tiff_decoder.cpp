#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/tiff_codec.h"
#include "imaging/tiff_library.h"

namespace {

// What one page (directory) says about itself.
struct Page {
  uint32_t width = 0, height = 0;
  uint16_t bitsPerSample = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  int32_t bits = 1;   // bits per sample, 16 counted as 8
  int32_t depth = 1;  // bits x samples
  bool fax = false;   // each file row fills two image rows
};

bool ReadPage(TIFF* tif, Page& p) {
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height))
    return false;
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample)) p.bitsPerSample = 1;
  if (!TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples)) p.samples = 1;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric)) p.photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sampleFormat);
  p.bits = p.bitsPerSample == 16 ? 8 : p.bitsPerSample;
  p.depth = p.bits * p.samples;
  float xres = 0, yres = 0;
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
  // Without resolution tags both are 0; that is no fax page.
  p.fax = p.depth == 1 && yres > 0 && (xres == 2 * yres || (xres == 204 && yres == 98));
  return true;
}

void FillPalette(TIFF* tif, const Page& p, CImage* image) {
  if (image->bitsPerPixel == 1) {
    if (p.photometric == PHOTOMETRIC_MINISWHITE) {
      image->palette[0] = RgbaColor{255, 255, 255, 255};
      image->palette[1] = RgbaColor{0, 0, 0, 255};
    }
    return;
  }
  if (image->bitsPerPixel != 8) return;
  const int32_t n = std::min<int32_t>(image->colorCount, 1 << std::min(p.bits, 8));
  if (p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK) {
    const int32_t step = n > 1 ? 255 / (n - 1) : 255;
    for (int32_t i = 0; i < n; ++i) {
      uint8_t v = uint8_t(i * step);
      image->palette[p.photometric == PHOTOMETRIC_MINISBLACK ? i : n - 1 - i] = RgbaColor{v, v, v, 255};
    }
    return;
  }
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (p.photometric != PHOTOMETRIC_PALETTE || !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return;
  bool wide = false;  // any value above 255: a 16-bit map
  for (int32_t i = 0; i < n; ++i) wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
  auto channel = [wide](uint16_t v) { return uint8_t(wide ? v * 255 / 65535 : v & 0xFF); };
  for (int32_t i = 0; i < n; ++i) image->palette[i] = RgbaColor{channel(blue[i]), channel(green[i]), channel(red[i]), 255};
}

// One scanline of a 1- or 8-bit image from the library's packed samples.
void UnpackRow(const uint8_t* in, uint8_t* out, const Page& p, int32_t width, int32_t imageBpp) {
  if (imageBpp == 1 || (p.bitsPerSample == 8 && p.samples == 1)) {
    std::copy(in, in + (imageBpp == 1 ? (width + 7) / 8 : width), out);
    return;
  }
  if (p.bitsPerSample == 16) {  // the high byte of the first sample of each pixel
    const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
    for (int32_t x = 0; x < width; ++x) out[x] = uint8_t(s[size_t(x) * p.samples] >> 8);
    return;
  }
  // 2- or 4-bit samples (the samples of one pixel read as one packed value);
  // the line buffer has two spare bytes, so the second byte is always there.
  const int32_t bitsPerPixel = p.depth, mask = (1 << bitsPerPixel) - 1;
  for (int32_t x = 0; x < width; ++x) {
    const int64_t bit = int64_t(x) * bitsPerPixel;
    const int32_t pair = in[bit >> 3] << 8 | in[(bit >> 3) + 1];
    out[x] = uint8_t((pair >> (16 - bitsPerPixel - int32_t(bit & 7))) & mask);
  }
}

// Scanlines of a tiled page, put together from one row of tiles at a time:
// the library reads scanlines of stripped pages only. Like a scanline read,
// a line holds the samples of the first plane.
class TiledLines {
 public:
  explicit TiledLines(TIFF* tif) : tif_(tif) {
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength_);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width_);
    lineBytes_ = size_t(std::max<tmsize_t>(TIFFScanlineSize(tif), 0));
    tileRowBytes_ = size_t(std::max<tmsize_t>(TIFFTileRowSize(tif), 0));
    const uint64_t pixelBits = uint64_t(bits) * (planar == PLANARCONFIG_SEPARATE ? 1 : samples);
    // Tiles start on whole bytes of the line (their width is a multiple of
    // 16 in any file that keeps the format's rule); others are refused.
    const uint64_t bandBytes = uint64_t(tileLength_) * lineBytes_;
    const tmsize_t tileBytes = TIFFTileSize(tif);
    usable_ = tileWidth_ > 0 && tileLength_ > 0 && lineBytes_ > 0 && tileRowBytes_ > 0 &&
              tileWidth_ * pixelBits % 8 == 0 && bandBytes <= kMaxPixelBytes && tileBytes > 0 &&
              uint64_t(tileBytes) <= kMaxPixelBytes && uint64_t(tileBytes) >= uint64_t(tileLength_) * tileRowBytes_;
    if (!usable_) return;
    tileStep_ = size_t(tileWidth_ * pixelBits / 8);
    band_.resize(size_t(bandBytes));
    tile_.resize(size_t(tileBytes));
  }

  // Copies row `row` into `line` (TIFFScanlineSize bytes); false when no tile
  // of its row of tiles could be read. Tiles that fail stay zero.
  bool Read(uint32_t row, uint8_t* line) {
    if (!usable_) return false;
    const uint32_t top = row - row % tileLength_;
    if (top != bandTop_) {
      bandTop_ = top;
      bandRead_ = ReadBand(top);
    }
    if (!bandRead_) return false;
    const uint8_t* from = &band_[size_t(row - top) * lineBytes_];
    std::copy(from, from + lineBytes_, line);
    return true;
  }

 private:
  bool ReadBand(uint32_t top) {
    std::fill(band_.begin(), band_.end(), uint8_t(0));
    bool any = false;
    size_t at = 0;  // where the tile's columns start in a line
    for (uint32_t x = 0; x < width_ && at < lineBytes_; x += tileWidth_, at += tileStep_) {
      if (TIFFReadTile(tif_, tile_.data(), x, top, 0, 0) < 0) continue;
      any = true;
      const size_t bytes = std::min(tileRowBytes_, lineBytes_ - at);
      for (uint32_t r = 0; r < tileLength_; ++r)
        std::copy_n(&tile_[size_t(r) * tileRowBytes_], bytes, &band_[size_t(r) * lineBytes_ + at]);
    }
    return any;
  }

  TIFF* tif_;
  uint32_t tileWidth_ = 0, tileLength_ = 0, width_ = 0;
  size_t lineBytes_ = 0, tileRowBytes_ = 0, tileStep_ = 0;
  bool usable_ = false;
  uint32_t bandTop_ = UINT32_MAX;
  bool bandRead_ = false;
  std::vector<uint8_t> band_, tile_;
};

}  // namespace

namespace {

// The per-page work, with the decoder's reporting passed in.
class PageReader {
 public:
  PageReader(TIFF* tif, const Page& page, CImage* image, CImage* first, DecodeCallback callback)
      : tif_(tif), p_(page), image_(image), first_(first), callback_(callback) {}

  // False: nothing of the page could be read (an RGBA read or an allocation
  // that failed, or not one row, strip or tile).
  bool Read() {
    const bool rgbScanlines = image_->bitsPerPixel == 24 && p_.photometric == PHOTOMETRIC_RGB &&
                              p_.bitsPerSample == 8 && p_.samples == 3 && p_.planar == PLANARCONFIG_CONTIG &&
                              !TIFFIsTiled(tif_);
    // A page of which nothing could be read would show blank as if decoded.
    if (image_->bitsPerPixel <= 8 || rgbScanlines)
      return Scanlines(rgbScanlines) > 0 || p_.height == 0 || image_->cancelled || first_->cancelled;
    // The library's RGBA reader takes floating-point samples for integers
    // (pictures come out white): those are read here, 0.0 black, 1.0 full,
    // in strips or tiles, with samples interleaved or in planes.
    const bool floats = p_.sampleFormat == SAMPLEFORMAT_IEEEFP && (p_.bitsPerSample == 32 || p_.bitsPerSample == 64) &&
                        image_->bitsPerPixel == 32 &&
                        (p_.photometric == PHOTOMETRIC_MINISBLACK || p_.photometric == PHOTOMETRIC_RGB);
    if (floats) return FloatRows();
    // The RGBA reader premultiplies unassociated alpha, and what it rounds
    // away cannot be had back: 8-bit RGB with its own alpha is read here.
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    const bool straightAlpha = image_->bitsPerPixel == 32 && p_.photometric == PHOTOMETRIC_RGB &&
                               p_.bitsPerSample == 8 && p_.samples == 4 && p_.sampleFormat == SAMPLEFORMAT_UINT &&
                               TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount == 1 &&
                               extra[0] == EXTRASAMPLE_UNASSALPHA;
    if (straightAlpha) return SampleRows(1);
    return Rgba();
  }

 private:
  void Rows(int32_t first, int32_t count) {
    image_->rowsDecoded = image_->rowsDecoded + count;
    if (callback_) callback_(image_, DecodeRows, first, count);
  }

  // The rows read (written into the image).
  uint32_t Scanlines(bool rgb) {
    std::vector<uint8_t> line(size_t(std::max<tmsize_t>(TIFFScanlineSize(tif_), 1)) + 2);
    std::unique_ptr<TiledLines> tiles = TIFFIsTiled(tif_) ? std::make_unique<TiledLines>(tif_) : nullptr;
    const int32_t width = image_->width;
    const bool ownCancel = image_->bitsPerPixel == 8;  // the 8-bit path tests the page's own flag
    uint32_t read = 0;
    for (uint32_t row = 0; row < p_.height; ++row) {
      if ((ownCancel ? image_ : first_)->cancelled) return read;
      if (tiles ? !tiles->Read(row, line.data()) : TIFFReadScanline(tif_, line.data(), row, 0) < 0) {
        if (rgb) continue;  // a bad RGB row stays unwritten
        return read;        // a bad 1- or 8-bit row ends the page
      }
      ++read;
      const int32_t top = p_.fax ? int32_t(row) * 2 : int32_t(row);
      uint8_t* out = image_->GetScanLine(top, true);
      if (rgb) {
        for (int32_t x = 0; x < width; ++x) {
          out[3 * x] = line[3 * x + 2];
          out[3 * x + 1] = line[3 * x + 1];
          out[3 * x + 2] = line[3 * x];
        }
      } else {
        UnpackRow(line.data(), out, p_, width, image_->bitsPerPixel);
      }
      if (p_.fax) std::copy(out, out + image_->stride, image_->GetScanLine(top + 1, true));
      Rows(top, p_.fax ? 2 : 1);
    }
    return read;
  }

  // Rows [y, y + rows) of any layout as interleaved samples of `bytes` each,
  // into band (rows x width x samples); parts that fail to read stay zero.
  // The strips or tiles read; -1 when the layout cannot be read at all.
  int ReadBand(uint32_t y, uint32_t rows, size_t bytes, std::vector<uint8_t>& band) {
    const size_t width = p_.width, samples = p_.samples, pixel = samples * bytes;
    std::fill(band.begin(), band.end(), uint8_t(0));
    const bool planes = p_.planar == PLANARCONFIG_SEPARATE && samples > 1;
    const uint16_t planeCount = planes ? p_.samples : 1;
    const size_t unit = planes ? bytes : pixel;  // bytes of one pixel in one plane
    int pieces = 0;
    if (!TIFFIsTiled(tif_)) {
      // Whole strips, one per plane: compressed planes cannot be read a row
      // of each plane at a time (the codec would have to go back).
      std::vector<uint8_t>& strip = scratch_;
      strip.assign(size_t(std::max<tmsize_t>(TIFFStripSize(tif_), 1)), 0);
      if (strip.size() < rows * width * unit) return -1;
      for (uint16_t s = 0; s < planeCount; ++s) {
        if (TIFFReadEncodedStrip(tif_, TIFFComputeStrip(tif_, y, s), strip.data(), tmsize_t(strip.size())) < 0)
          continue;
        ++pieces;
        for (size_t i = 0; i < rows * width; ++i) std::memcpy(&band[i * pixel + s * bytes], &strip[i * unit], unit);
      }
      return pieces;
    }
    uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileLength);
    std::vector<uint8_t>& tile = scratch_;
    tile.assign(size_t(std::max<tmsize_t>(TIFFTileSize(tif_), 1)), 0);
    if (tileWidth == 0 || tileLength == 0 || tile.size() < uint64_t(tileWidth) * tileLength * unit) return -1;
    for (uint32_t tx = 0; tx < p_.width; tx += tileWidth) {
      const size_t columns = std::min<size_t>(tileWidth, width - tx);
      for (uint16_t s = 0; s < planeCount; ++s) {
        if (TIFFReadTile(tif_, tile.data(), tx, y, 0, s) < 0) continue;
        ++pieces;
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* in = &tile[size_t(r) * tileWidth * unit];
          uint8_t* out = &band[(size_t(r) * width + tx) * pixel + s * bytes];
          for (size_t c = 0; c < columns; ++c) std::memcpy(out + c * pixel, in + c * unit, unit);
        }
      }
    }
    return pieces;
  }

  bool FloatRows() { return SampleRows(p_.bitsPerSample == 64 ? 8 : 4); }

  // Grey or RGB samples of 1 byte (taken as they are) or floating-point ones
  // of 4 or 8 (0.0 black, 1.0 full), a fourth (or second) sample as alpha.
  // False when not one strip or tile of the page could be read.
  bool SampleRows(size_t bytes) {
    const bool rgb = p_.photometric == PHOTOMETRIC_RGB && p_.samples >= 3;
    const uint32_t colours = rgb ? 3 : 1, samples = p_.samples;
    const bool wide = bytes == 8;
    // A band is a strip or a row of tiles.
    uint32_t bandRows = 0;
    if (TIFFIsTiled(tif_)) {
      TIFFGetField(tif_, TIFFTAG_TILELENGTH, &bandRows);
    } else {
      TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &bandRows);
    }
    if (bandRows == 0 || p_.height == 0) return p_.height == 0;
    bandRows = std::min(bandRows, p_.height);
    const uint64_t bandBytes = uint64_t(bandRows) * p_.width * samples * bytes;
    if (bandBytes > kMaxPixelBytes) return false;
    std::vector<uint8_t> band(static_cast<size_t>(bandBytes));
    bool anyRead = false;
    const uint8_t* line = nullptr;
    auto sample = [&](size_t i) {
      if (bytes == 1) return line[i];
      double v;
      if (wide) {
        std::memcpy(&v, line + i * 8, 8);
      } else {
        float f;
        std::memcpy(&f, line + i * 4, 4);
        v = f;
      }
      if (!(v > 0)) return uint8_t(0);  // NaN too
      return v >= 1 ? uint8_t(255) : uint8_t(v * 255 + 0.5);
    };
    for (uint32_t y = 0; y < p_.height; y += bandRows) {
      const uint32_t rows = std::min(bandRows, p_.height - y);
      const int pieces = first_->cancelled ? -1 : ReadBand(y, rows, bytes, band);
      if (pieces < 0) break;
      if (pieces == 0) continue;  // nothing of the band: its rows stay unwritten
      anyRead = true;
      for (uint32_t r = 0; r < rows; ++r) {
        line = band.data() + size_t(r) * p_.width * samples * bytes;
        uint8_t* out = image_->GetScanLine(int32_t(y + r), true);
        for (int32_t x = 0; x < image_->width; ++x, out += 4) {
          const size_t at = size_t(x) * samples;
          out[2] = sample(at);
          out[1] = colours == 3 ? sample(at + 1) : out[2];
          out[0] = colours == 3 ? sample(at + 2) : out[2];
          out[3] = samples > colours ? sample(at + colours) : uint8_t(255);
        }
      }
      Rows(int32_t(y), int32_t(rows));
    }
    return anyRead || first_->cancelled;
  }

  bool Rgba() {
    const uint64_t count = uint64_t(p_.width) * p_.height;
    if (count * 4 > kMaxPixelBytes) return false;
    uint32_t* raster = static_cast<uint32_t*>(_TIFFmalloc(tmsize_t(count * 4)));
    if (!raster) return false;
    if (!TIFFReadRGBAImage(tif_, p_.width, p_.height, raster, 0)) {
      _TIFFfree(raster);
      return false;
    }
    const bool alpha = image_->bitsPerPixel == 32;
    for (int32_t y = 0; y < image_->height; ++y) {
      if (first_->cancelled) break;
      const uint32_t* in = raster + size_t(p_.height - 1 - uint32_t(y)) * p_.width;  // bottom row first
      uint8_t* out = image_->GetScanLine(y, true);
      for (int32_t x = 0; x < image_->width; ++x, out += alpha ? 4 : 3) {
        out[0] = uint8_t(TIFFGetB(in[x]));
        out[1] = uint8_t(TIFFGetG(in[x]));
        out[2] = uint8_t(TIFFGetR(in[x]));
        if (alpha) out[3] = uint8_t(TIFFGetA(in[x]));
      }
      Rows(y, 1);
    }
    _TIFFfree(raster);
    return true;
  }

  TIFF* tif_;
  const Page& p_;
  CImage* image_;
  CImage* first_;
  DecodeCallback callback_;
  std::vector<uint8_t> scratch_;  // a strip line or a tile
};

}  // namespace

bool TiffDecoder::Decode(const wchar_t* path, CImage* image) {
  TiffSilence();
  bool ok = DecodePages(path, image);
  if (!ok) SetErrorText(TiffLastError());
  return ok;
}

bool TiffDecoder::DecodePages(const wchar_t* path, CImage* image) {
  nDB::File file(path, nDB::kFileReadOnly);
  if (!file.IsOpen()) return false;
  StoreFileFacts(file, image);
  TIFF* tif = TiffOpenOverFile(&file);
  if (!tif) return false;
  int32_t pages = 0;
  bool firstRead = true;
  for (;;) {
    CImage* page = pages == 0 ? image : new CImage();
    Page p;
    if (!ReadPage(tif, p)) {
      if (page != image) page->Release();
      TIFFClose(tif);
      return false;
    }
    const uint32_t shownHeight = p.fax ? p.height * 2 : p.height;
    page->format = kFormatTiff;
    page->fullWidth = int32_t(p.width);
    page->fullHeight = int32_t(shownHeight);
    page->SignalProgress();
    if (page->headerOnly) {
      TIFFClose(tif);
      return true;
    }
    if (p.width > 0x7FFFFFFF || shownHeight > 0x7FFFFFFF || image->cancelled ||
        !page->CreateWithDepth(int32_t(p.width), int32_t(shownHeight), p.depth, 0)) {
      if (page != image) page->Release();
      TIFFClose(tif);
      return false;
    }
    page->fullWidth = int32_t(p.width);
    page->fullHeight = int32_t(shownHeight);
    FillPalette(tif, p, page);
    if (!page->UpdateColorTable()) {
      if (page != image) page->Release();
      TIFFClose(tif);
      return false;
    }
    page->SignalReady();
    Report(page, DecodeCreated);
    if (page != image) image->frames.push_back(page);
    // A page of which nothing could be read keeps its place in the list with
    // no rows decoded, so it is not drawn, and the pages after it are still
    // read; only the first page, the one the file opens on, fails the decode.
    if (!PageReader(tif, p, page, image, callback).Read() && pages == 0) firstRead = false;
    ++pages;
    if (lastPage == pages || image->cancelled || !TIFFReadDirectory(tif)) break;
  }
  TIFFClose(tif);
  if (image->cancelled || !firstRead) return false;
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}

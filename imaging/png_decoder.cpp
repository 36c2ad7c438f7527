/*
 * Decodes a PNG from a C stream or from memory through one shared routine. Decode and DecodeMemory
 * check the 8 signature bytes, fill a zeroed Job and call Run, which reads the header, picks a
 * layout, creates the image and its palette, then has libpng write straight into the image's rows.
 * A libpng error after that routine has set its jump point brings control back there, so what must
 * be released is held in the Job or by the callers.
 */
#include <cstdlib>

#include "imaging/c_stream.h"
#include "imaging/png_codec.h"
#include "imaging/png_library.h"
#include "seh/seh_guard.h"

// Plain data only: libpng's errors jump back into Run.
struct PngDecoder::Job {
  PngErrorJump error;
  FILE* file;         // the source: a C stream, or
  PngMemory memory;   // bytes in memory when `file` is null
  CImage* image;
  // The Job lives on the heap, so fields assigned after the jump point is set keep their values
  // across a jump; changed locals need not.
  png_structp png;
  png_infop info;
};

namespace {

struct Layout {
  int32_t bpp = 0;     // image depth; 0: refused
  int32_t colors = 0;  // palette entries for 1 and 8 bits
};

// Chooses the image depth and asks libpng for the transformations that
// deliver rows of that depth.
Layout Configure(png_structp png, png_infop info, int colorType, int bitDepth) {
  Layout l;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      if (bitDepth == 1) return {1, 2};
      // Unpacks 2-bit and 4-bit samples to one byte each without scaling them, so a 2-bit grey
      // pixel stays 0 to 3 and its brightness comes from the palette.
      if (bitDepth < 8) png_set_packing(png);
      if (bitDepth == 16) png_set_strip_16(png);
      return {8, bitDepth < 8 ? 1 << bitDepth : 256};
    case PNG_COLOR_TYPE_PALETTE:
      if (bitDepth == 1) return {1, 2};
      if (bitDepth < 8) png_set_packing(png);
      return {8, 256};
    case PNG_COLOR_TYPE_RGB:
      png_set_bgr(png);
      png_set_strip_16(png);
      // A transparent colour becomes alpha, which needs a 4-byte pixel.
      if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        return {32, 0};
      }
      return {24, 0};
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(png);
      png_set_strip_16(png);
      return {32, 0};
    case PNG_COLOR_TYPE_RGB_ALPHA:
      png_set_bgr(png);
      png_set_strip_16(png);
      return {32, 0};
    default:
      return l;
  }
}

void FillPalette(png_structp png, png_infop info, CImage* image, int colorType, int bitDepth) {
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8 && image->bitsPerPixel == 8) {
    const int n = image->colorCount;
    for (int i = 0; i < n; ++i) {
      // Spreads the entries evenly over 0..255: n = 4 gives 0, 85, 170, 255, and n = 16 gives
      // steps of 17.
      uint8_t v = uint8_t(i * 255 / (n - 1));
      image->palette[i] = RgbaColor{v, v, v, 255};
    }
  }
  if (colorType != PNG_COLOR_TYPE_PALETTE) return;
  png_colorp entries = nullptr;
  int count = 0;
  if (!png_get_PLTE(png, info, &entries, &count)) return;
  // PLTE may hold fewer entries than the image's table; those past count are left as they were.
  for (int i = 0; i < count && i < image->colorCount; ++i)
    image->palette[i] = RgbaColor{entries[i].blue, entries[i].green, entries[i].red, 255};
}

}  // namespace

bool PngDecoder::Decode(const wchar_t* path, CImage* image) {
  {
    nDB::File facts(path, nDB::kFileReadOnly);
    if (!facts.IsOpen()) return false;
    StoreFileFacts(facts, image);
  }
  FILE* file = OpenCFile(path, L"rb");
  if (!file) return false;
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    return false;
  }
  Job* job = static_cast<Job*>(std::calloc(1, sizeof(Job)));
  bool ok = false;
  if (job) {
    job->file = file;
    job->image = image;
    ok = Run(job);
    if (!ok) SetErrorText(job->error.message);
    std::free(job);
  }
  std::fclose(file);
  return ok;
}

bool PngDecoder::DecodeMemory(const uint8_t* data, size_t size, CImage* image) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  Job* job = static_cast<Job*>(std::calloc(1, sizeof(Job)));
  if (!job) return false;
  // Reading starts at 8 because the signature was checked in place; file stays null from calloc,
  // which makes Run choose this source.
  job->memory = PngMemory{data, size, 8};
  job->image = image;
  const bool ok = Run(job);
  std::free(job);
  return ok;
}

bool PngDecoder::Run(Job* job) {
  CImage* image = job->image;
  job->png = PngCreateRead(&job->error);
  if (!job->png) return false;
  job->info = png_create_info_struct(job->png);
  // libpng errors in the calls below come back here as a non-zero result; the structures are freed
  // through job and Run returns false.
  if (!job->info || QM_PNG_FAILED(&job->error)) {
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return false;
  }
  png_structp png = job->png;
  png_infop info = job->info;
  if (job->file)
    PngUseFile(png, job->file, false);
  else
    PngUseMemory(png, &job->memory);
  // Both sources already stand past the signature; without this call libpng would look for it
  // again.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

  image->format = kFormatPng;
  image->fullWidth = int32_t(width);
  image->fullHeight = int32_t(height);
  image->SignalProgress();
  if (image->headerOnly) {
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return true;
  }
  // Transformations have to be requested after the header is read and before png_read_update_info
  // settles the row format.
  Layout layout = Configure(png, info, colorType, bitDepth);
  if (image->cancelled || layout.bpp == 0 ||
      !image->Create(int32_t(width), int32_t(height), layout.bpp, layout.colors)) {
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return false;
  }
  image->fullWidth = int32_t(width);
  image->fullHeight = int32_t(height);
  FillPalette(png, info, image, colorType, bitDepth);
  if (!image->UpdateColorTable()) {
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return false;
  }
  image->SignalReady();
  Report(image, DecodeCreated);

  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Adam7 takes 7 passes, other files 1. Each pass goes over the same rows again, because libpng
  // adds its pixels to those the earlier passes left there.
  for (int pass = 0; pass < passes; ++pass)
    for (int32_t y = 0; y < image->height; ++y) {
      png_read_row(png, image->GetScanLine(y, true), nullptr);
      if (passes == 1) ReportRows(image, y, 1);
    }
  if (passes > 1) ReportRows(image, 0, image->height);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&job->png, &job->info, nullptr);
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}

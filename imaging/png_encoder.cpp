/*
 * Writes an image to a PNG file through libpng. EncodeFile checks the image, then opens and owns
 * the stream and the job; WritePng picks the colour type, sends the header, palette and rows, and
 * frees libpng's objects on success and on error alike. The result is true only if the encoding,
 * the flush and the close all succeed.
 */
#include <cstdlib>
#include <string>

#include "imaging/c_stream.h"
#include "imaging/png_codec.h"
#include "imaging/png_library.h"
#include "seh/seh_guard.h"

namespace {

// Plain data only: libpng's errors jump back into WritePng.
struct EncodeJob {
  PngErrorJump error;
  FILE* file;
  const CImage* image;
  bool interlace;
  png_structp png;
  png_infop info;
  // Kept here, not in a local, so Release can still free it after an error jump.
  png_colorp palette;
};

void Release(EncodeJob* job) {
  // png_free needs the live write structure, so the palette goes first.
  if (job->palette) png_free(job->png, job->palette);
  job->palette = nullptr;
  png_destroy_write_struct(&job->png, &job->info);
}

bool WritePng(EncodeJob* job) {
  const CImage* image = job->image;
  job->png = PngCreateWrite(&job->error);
  if (!job->png) return false;
  job->info = png_create_info_struct(job->png);
  if (!job->info || QM_PNG_FAILED(&job->error)) {
    Release(job);
    return false;
  }
  png_structp png = job->png;
  png_infop info = job->info;
  PngUseFile(png, job->file, true);
  png_set_benign_errors(png, 1);
  int colorType = PNG_COLOR_TYPE_PALETTE, bitDepth = 8;
  switch (image->bitsPerPixel) {
    case 1: bitDepth = 1; break;
    // A grey ramp's indexes are written directly as grey samples, with no palette.
    case 8: if (image->IsGrayscale()) colorType = PNG_COLOR_TYPE_GRAY; break;
    case 24: colorType = PNG_COLOR_TYPE_RGB; break;
    default: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
  }
  png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), bitDepth, colorType,
               job->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    job->palette = static_cast<png_colorp>(png_malloc(png, sizeof(png_color) * size_t(image->colorCount)));
    for (int32_t i = 0; i < image->colorCount; ++i)
      job->palette[i] = png_color{image->palette[i].red, image->palette[i].green, image->palette[i].blue};
    png_set_PLTE(png, info, job->palette, image->colorCount);
  }
  png_write_info(png, info);
  // The image's rows hold blue first while PNG wants red first; palette and grey pictures have one
  // sample per pixel and need no swap.
  if (image->bitsPerPixel >= 24) png_set_bgr(png);
  const int passes = job->interlace ? png_set_interlace_handling(png) : 1;
  // Every pass sends all rows; libpng picks the pixels that belong to it.
  for (int pass = 0; pass < passes; ++pass)
    for (int32_t y = 0; y < image->height; ++y) png_write_row(png, image->GetScanLine(y, true));
  png_write_end(png, info);
  Release(job);
  return true;
}

bool EncodeFile(const PngEncoder& options, const wchar_t* path, CImage* image, std::string& error) {
  const int32_t bpp = image->bitsPerPixel;
  // These checks come before the open, since mode wb would empty an existing file even for a
  // picture that is then refused.
  if (image->IsEmpty() || (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32)) return false;
  if (bpp <= 8 && (!image->palette || image->colorCount < 1)) return false;
  FILE* file = OpenCFile(path, L"wb");
  if (!file) return false;
  EncodeJob* job = static_cast<EncodeJob*>(std::calloc(1, sizeof(EncodeJob)));
  bool ok = false;
  if (job) {
    job->file = file;
    job->image = image;
    job->interlace = options.interlace != 0;
    ok = WritePng(job);
    // The text is copied out before the job that holds it is freed.
    if (!ok) error = job->error.message;
    std::free(job);
  }
  // The library's last bytes may still sit in the stream's buffer: a full
  // disk shows only when they are written out.
  bool written = std::fflush(file) == 0 && !std::ferror(file);
  bool closed = std::fclose(file) == 0;
  return ok && written && closed;
}

}  // namespace

bool PngEncoder::Encode(const wchar_t* path, CImage* image) {
  std::string error;
  bool ok = qm::seh::Guarded([&] { return EncodeFile(*this, path, image, error); }, false);
  SetErrorText(error.c_str());
  return ok;
}

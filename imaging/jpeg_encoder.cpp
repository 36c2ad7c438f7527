/*
 * Saves a picture as a JPEG file through the library. Encode runs EncodeFile under the guard; that
 * turns 1-bit and paletted pictures into a converted copy, fills a zeroed heap job and hands it to
 * WriteJpeg, which feeds the library row by row. What must survive a library error sits in the
 * job, so EncodeFile can read the message and give back the block memory whether WriteJpeg
 * finished or was jumped back into.
 */
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/depth_filters.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_library.h"
#include "seh/seh_guard.h"

namespace {

// Plain data only: the library's error exit jumps back into WriteJpeg.
struct EncodeJob {
  jpeg_compress_struct info;
  JpegErrorManager error;
  FILE* file;
  const CImage* picture;
  int quality;
  bool optimize;
  bool progressive;
  // True while `info` needs destroying. Kept in the job because a local changed after the jump
  // point is set may have lost its value after the jump.
  bool created;
  JpegBlockStore blocks;
};

bool WriteJpeg(EncodeJob* job) {
  jpeg_compress_struct* info = &job->info;
  const CImage* picture = job->picture;
  info->err = JpegInitErrorManager(&job->error);
  if (QM_JPEG_FAILED(&job->error)) {
    if (job->created) jpeg_destroy_compress(info);
    job->created = false;
    return false;
  }
  jpeg_create_compress(info);
  job->created = true;
  // Optimised coding (and progressive output) keeps every quantised block
  // of the picture between the library's passes: 72 MB for 24 megapixels.
  JpegBorrowBlockMemory(reinterpret_cast<j_common_ptr>(info), &job->blocks);
  jpeg_stdio_dest(info, job->file);
  info->image_width = JDIMENSION(picture->width);
  info->image_height = JDIMENSION(picture->height);
  switch (picture->bitsPerPixel) {
    case 8: info->input_components = 1; info->in_color_space = JCS_GRAYSCALE; break;
    // The library reads our blue-green-red(-alpha) order itself; alpha is ignored.
    case 32: info->input_components = 4; info->in_color_space = JCS_EXT_BGRX; break;
    default: info->input_components = 3; info->in_color_space = JCS_EXT_BGR; break;
  }
  jpeg_set_defaults(info);
  jpeg_set_quality(info, job->quality, FALSE);
  info->optimize_coding = job->optimize ? TRUE : FALSE;
  if (job->progressive) jpeg_simple_progression(info);
  jpeg_start_compress(info, TRUE);
  for (int32_t y = 0; y < picture->height; ++y) {
    JSAMPROW row = picture->GetScanLine(y, true);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  job->created = false;
  return true;
}

bool EncodeFile(const JpegEncoder& options, const wchar_t* path, CImage* image, std::string& error) {
  if (image->IsEmpty()) return false;
  const int32_t bpp = image->bitsPerPixel;
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  FILE* file = OpenCFile(path, L"wb");
  if (!file) return false;
  CImage* converted = nullptr;
  // WriteJpeg writes 8-bit rows as grey levels, so palette indexes would come out as shades, and
  // it has no case for 1-bit rows.
  if (bpp == 1 || (bpp == 8 && !image->IsGrayscale())) {
    converted = new CImage(image->path, nullptr);
    FilterRGBColor toRgb;
    if (!toRgb.Apply(converted, image)) {
      converted->Release();
      std::fclose(file);
      return false;
    }
  }
  EncodeJob* job = new EncodeJob{};
  job->file = file;
  job->picture = converted ? converted : image;
  // Clamped to 0..100: -5 gives 0, 75 stays 75, 250 gives 100.
  job->quality = options.quality < 1 ? 0 : options.quality > 99 ? 100 : options.quality;
  job->optimize = options.optimize != 0;
  job->progressive = options.baseline == 0;
  bool ok = WriteJpeg(job);
  if (!ok) error = job->error.message;
  // Must follow WriteJpeg, which destroys the library object on success and on error: until then
  // the object's block arrays lie in this memory. If nothing was borrowed, this only clears the
  // store.
  JpegReturnBlockMemory(&job->blocks);
  delete job;
  // A short write (a full disk) may show only at the close.
  bool closed = std::fclose(file) == 0;
  if (converted) converted->Release();
  return ok && closed;
}

}  // namespace

bool JpegEncoder::Encode(const wchar_t* path, CImage* image) {
  std::string error;
  bool ok = qm::seh::Guarded([&] { return EncodeFile(*this, path, image, error); }, false);
  // Runs on success too, then with an empty text; a refusal before the library starts also leaves
  // it empty.
  SetErrorText(error.c_str());
  return ok;
}

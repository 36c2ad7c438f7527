/*
 * Turns JPEG bytes already in memory into a DIB. Decode gets the bytes from the thread's kept
 * buffer or a file mapping, and DecodeStream hands them to Run inside a heap-allocated Job. Run
 * reads the header, settles scale and colour space, creates the image, then pulls rows one by one.
 * A library error jumps back into Run, so what must be freed then is reached through the Job and
 * Release.
 */
#include <cstdlib>

#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_eighth_scan.h"
#include "imaging/jpeg_library.h"
#include "imaging/read_buffer.h"
#include "seh/seh_guard.h"

namespace {

constexpr int32_t kRowBatch = 32;

}  // namespace

// Everything the decode needs across the library's error jump: plain data
// only, so that a jump back to Run leaves nothing half-destroyed.
struct JpegDecoder::Job {
  jpeg_decompress_struct info;
  JpegErrorManager error;
  const uint8_t* data;
  size_t size;
  CImage* image;
  uint8_t* rowBuffer;  // CMYK pictures only
  // Kept here with rowBuffer, not in locals of Run: locals changed after the jump point is set
  // have no reliable value after a jump.
  bool created;
  bool eighthScan;      // the fast 1/8 scan decodes this pass
  JpegEighthScan scan;
};

namespace {

// Works at any stage and may be repeated, because both the buffer pointer and the flag are cleared
// after use.
void Release(jpeg_decompress_struct* info, bool* created, uint8_t** rowBuffer) {
  std::free(*rowBuffer);
  *rowBuffer = nullptr;
  if (*created) jpeg_destroy_decompress(info);
  *created = false;
}

// jpeg_finish_decompress with its errors ignored (the rows are all there).
void FinishQuietly(jpeg_decompress_struct* info, JpegErrorManager* error) {
  // Moves the jump target here, so an error while finishing doesn't land in Run's handler, which
  // would turn a complete picture into a failure.
  if (QM_JPEG_FAILED(error)) return;
  jpeg_finish_decompress(info);
}

void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    // The stored values act as brightness, not ink: C = 200 with K = 128 gives red 200 * 128 / 255
    // = 100, and K = 0 gives black.
    unsigned k = cmyk[3];
    bgr[0] = uint8_t(cmyk[2] * k / 255);
    bgr[1] = uint8_t(cmyk[1] * k / 255);
    bgr[2] = uint8_t(cmyk[0] * k / 255);
  }
}

}  // namespace

int32_t JpegDecoder::ChooseDenominator(int32_t fullWidth, int32_t fullHeight) const {
  double wanted = scale;
  // A scale of 0 means none was set; the box then counts only if neither side is -1.
  if (wanted == 0.0 && requestedWidth != -1 && requestedHeight != -1) {
    int32_t boxWidth = requestedWidth, boxHeight = requestedHeight;
    wanted = FitSizeInBox(fullWidth, fullHeight, &boxWidth, &boxHeight);
  }
  if (wanted == 0.0) wanted = 1.0;
  // Picks the smallest decode not below the wanted size, down to the 1/8 floor: 0.2 gives 4 (0.25
  // of full size), while exactly 0.25 gives 2.
  if (wanted < 0.125) return 8;
  if (wanted < 0.25) return 4;
  if (wanted < 0.5) return 2;
  return 1;
}

bool JpegDecoder::Decode(const wchar_t* path, CImage* image) {
  if (KeptReadBuffer* kept = ThreadReadBuffer()) {
    nDB::File file;
    if (!file.Open(path, nDB::kFileReadOnly)) return false;
    uint32_t size = 0;
    if (const uint8_t* data = kept->ReadWhole(file, &size)) {
      StoreFileFacts(file, image);
      nDB::Stream stream(const_cast<uint8_t*>(data), size, size);
      return DecodeStream(&stream, image);
    }
    // Too big for the kept buffer (or unreadable that way): mapped below.
  }
  // The mapping must outlive DecodeStream, which reads straight from it.
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  nDB::Stream stream(file.GetData(), image->fileSize, image->fileSize);
  return DecodeStream(&stream, image);
}

bool JpegDecoder::DecodeStream(nDB::Stream* stream, CImage* image) {
  return qm::seh::Guarded(
      [&] {
        // Zeroed memory makes created false and rowBuffer null, so Release is valid even if the
        // first library call fails.
        Job* job = static_cast<Job*>(std::calloc(1, sizeof(Job)));
        if (!job) return false;
        job->data = stream->GetData() + stream->GetPosition();
        job->size = stream->GetSize() - stream->GetPosition();
        job->image = image;
        bool ok = Run(job);
        if (!ok) SetErrorText(job->error.message);
        std::free(job);
        return ok;
      },
      false);
}

bool JpegDecoder::Run(Job* job) {
  jpeg_decompress_struct* info = &job->info;
  CImage* image = job->image;
  info->err = JpegInitErrorManager(&job->error);
  if (QM_JPEG_FAILED(&job->error)) {
    Release(info, &job->created, &job->rowBuffer);
    return false;
  }
  jpeg_create_decompress(info);
  // Set only once creation has returned, so an error inside it doesn't lead to destroying a
  // half-made object.
  job->created = true;
  JpegMemorySource(info, job->data, job->size);
  jpeg_read_header(info, TRUE);
  progressive = info->progressive_mode ? 1 : 0;

  info->scale_num = 1;
  info->scale_denom = JDIMENSION(ChooseDenominator(int32_t(info->image_width), int32_t(info->image_height)));
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  const bool grey = info->jpeg_color_space == JCS_GRAYSCALE;
  // The library has no CMYK to BGR conversion, so those rows come out as CMYK and CmykToBgr
  // finishes them.
  info->out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_calc_output_dimensions(info);

  image->format = kFormatJpeg;
  image->width = int32_t(info->output_width);
  image->height = int32_t(info->output_height);
  image->fullWidth = int32_t(info->image_width);
  image->fullHeight = int32_t(info->image_height);
  image->SignalProgress();
  if (image->headerOnly || image->cancelled) {
    bool ok = image->headerOnly && !image->cancelled;
    Release(info, &job->created, &job->rowBuffer);
    return ok;
  }
  if (!image->CreateWithDepth(int32_t(info->output_width), int32_t(info->output_height), grey ? 8 : 24, 0) ||
      !image->UpdateColorTable()) {
    Release(info, &job->created, &job->rowBuffer);
    return false;
  }
  // Create keeps a full size already set; this decode's full size wins.
  image->fullWidth = int32_t(info->image_width);
  image->fullHeight = int32_t(info->image_height);
  image->SignalReady();
  Report(image, DecodeCreated);

  jpeg_start_decompress(info);
  // Must follow jpeg_start_decompress, which sets up the entropy decoder this replaces, and
  // precede the first row read.
  job->eighthScan = JpegInstallEighthScan(info, &job->scan);
  if (cmyk) {
    job->rowBuffer = static_cast<uint8_t*>(std::malloc(size_t(info->image_width) * 4));
    if (!job->rowBuffer) {
      Release(info, &job->created, &job->rowBuffer);
      return false;
    }
  }
  int32_t pending = 0;
  // Rows already reported: a second pass after a failed fast scan writes
  // them again (the same rows, from the same good data before the fault)
  // but does not report them twice.
  int32_t reported = 0;
  for (int32_t y = 0; y < image->height; ++y) {
    if (image->cancelled) {
      Release(info, &job->created, &job->rowBuffer);
      return false;
    }
    JSAMPROW row = job->rowBuffer ? job->rowBuffer : image->GetScanLine(y, true);
    jpeg_read_scanlines(info, &row, 1);
    // The fast scan raises no library error on bad data; rows keep coming, and this flag is the
    // only sign.
    if (job->eighthScan && job->scan.failed) {
      // Damaged data: the whole picture again through the library's own
      // decoder, which makes what it makes of such files.
      job->eighthScan = false;
      pending = 0;
      // Abort keeps the object but drops its state, and rereading the header resets the scale and
      // colour space, so both are set again.
      jpeg_abort_decompress(info);
      JpegMemorySource(info, job->data, job->size);
      jpeg_read_header(info, TRUE);
      info->scale_num = 1;
      info->scale_denom = JDIMENSION(ChooseDenominator(int32_t(info->image_width), int32_t(info->image_height)));
      info->out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
      jpeg_start_decompress(info);
      // The loop's increment brings this back to row 0. If 64 rows were reported, rows 0 to 63 are
      // rewritten silently and counting resumes at 64.
      y = -1;
      continue;
    }
    if (job->rowBuffer) CmykToBgr(job->rowBuffer, image->GetScanLine(y, true), info->output_width);
    if (y < reported) continue;
    if (++pending == kRowBatch) {
      ReportRows(image, y + 1 - pending, pending);
      reported = y + 1;
      pending = 0;
    }
  }
  // The last partial batch: with 100 rows, 4 remain, starting at row 96.
  if (pending) ReportRows(image, image->height - pending, pending);
  std::free(job->rowBuffer);
  job->rowBuffer = nullptr;
  if (image->cancelled) {
    Release(info, &job->created, &job->rowBuffer);
    return false;
  }
  FinishQuietly(info, &job->error);
  Release(info, &job->created, &job->rowBuffer);
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}

#include "imaging/jpeg_transform.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "imaging/jpeg_library.h"
#include "seh/seh_guard.h"
#include "storage/safe_replace.h"

extern "C" {
#include <transupp.h>
}

namespace {

std::atomic<TransformedFileFlushed> g_flushedHook{nullptr};

// Plain data only: the library's error exit jumps back into Transform.
struct TransformJob {
  jpeg_decompress_struct source;
  jpeg_compress_struct destination;
  JpegErrorManager error;  // shared by both objects, as they fail together
  jpeg_transform_info request;
  FILE* in;
  FILE* out;
  bool sourceCreated, destinationCreated;
  JpegBlockStore blocks;  // the coefficients read and the turned ones
};

void Release(TransformJob* job) {
  if (job->destinationCreated) jpeg_destroy_compress(&job->destination);
  if (job->sourceCreated) jpeg_destroy_decompress(&job->source);
  job->destinationCreated = job->sourceCreated = false;
}

// An edge is partial when the picture holds at least one whole iMCU along
// it and its size there is not a multiple of the iMCU.
bool PartialEdge(JDIMENSION size, int maxSampling) {
  const JDIMENSION iMcu = JDIMENSION(DCTSIZE * maxSampling);
  return size >= iMcu && size % iMcu != 0;
}

// The edges each transform fills from a partial source edge, tested on the
// source: a quarter turn moves the source's height (90) or width (270) onto
// the destination's moved edge, with the sampling factors transposed.
bool Lossless(const jpeg_decompress_struct& source, JXFORM_CODE code) {
  const bool right = PartialEdge(source.image_width, source.max_h_samp_factor);
  const bool bottom = PartialEdge(source.image_height, source.max_v_samp_factor);
  switch (code) {
    case JXFORM_FLIP_H: return !right;
    case JXFORM_FLIP_V: return !bottom;
    case JXFORM_ROT_180: return !right && !bottom;
    case JXFORM_ROT_90: return !bottom;
    case JXFORM_ROT_270: return !right;
    default: return false;
  }
}

bool Transform(TransformJob* job, JXFORM_CODE code) {
  jpeg_decompress_struct* source = &job->source;
  jpeg_compress_struct* destination = &job->destination;
  source->err = destination->err = JpegInitErrorManager(&job->error);
  if (QM_JPEG_FAILED(&job->error)) {
    Release(job);
    return false;
  }
  jpeg_create_decompress(source);
  job->sourceCreated = true;
  jpeg_create_compress(destination);
  job->destinationCreated = true;
  // Every coefficient array (the file's and the transform's workspace) is
  // requested through the reading object; the writer reads them from there.
  JpegBorrowBlockMemory(reinterpret_cast<j_common_ptr>(source), &job->blocks);
  JpegShareBlockMemory(reinterpret_cast<j_common_ptr>(destination), &job->blocks);
  source->mem->max_memory_to_use = destination->mem->max_memory_to_use;

  jpeg_stdio_src(source, job->in);
  jcopy_markers_setup(source, JCOPYOPT_ALL);
  jpeg_read_header(source, TRUE);
  job->request.transform = code;
  job->request.trim = TRUE;
  job->request.perfect = FALSE;  // our own rule decides, below
  job->request.force_grayscale = FALSE;
  if (!jtransform_request_workspace(source, &job->request)) {
    Release(job);
    return false;
  }
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(source);
  jpeg_copy_critical_parameters(source, destination);
  if (!Lossless(*source, code)) {
    Release(job);
    return false;
  }
  jvirt_barray_ptr* written = jtransform_adjust_parameters(source, destination, coefficients, &job->request);

  jpeg_stdio_dest(destination, job->out);
  jpeg_write_coefficients(destination, written);
  jcopy_markers_execute(source, destination, JCOPYOPT_ALL);
  jtransform_execute_transform(source, destination, coefficients, &job->request);
  jpeg_finish_compress(destination);
  jpeg_destroy_compress(destination);
  job->destinationCreated = false;
  jpeg_finish_decompress(source);
  jpeg_destroy_decompress(source);
  job->sourceCreated = false;
  return true;
}

bool TransformCode(int32_t operation, int32_t angle, JXFORM_CODE* code) {
  switch (operation) {
    case FilterJpegTran::kFlipHorizontal: *code = JXFORM_FLIP_H; return true;
    case FilterJpegTran::kFlipVertical: *code = JXFORM_FLIP_V; return true;
    case FilterJpegTran::kRotate:
      if (angle == 90) *code = JXFORM_ROT_90;
      else if (angle == 180) *code = JXFORM_ROT_180;
      else if (angle == 270) *code = JXFORM_ROT_270;
      else return false;
      return true;
    default: return false;
  }
}

// A read-only destination is turned all the same, as the user asked.
void ClearReadOnly(const wchar_t* destinationPath) {
  DWORD attributes = GetFileAttributesW(destinationPath);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(destinationPath, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

bool TransformFiles(int32_t operation, int32_t angle, const wchar_t* destinationPath, const wchar_t* sourcePath) {
  JXFORM_CODE code;
  if (!TransformCode(operation, angle, &code)) return false;
  FILE* in = OpenCFile(sourcePath, L"rb");
  if (!in) return false;
  // The turned file is made beside the destination, so that its last step
  // is a rename on one volume.
  nDB::SafeReplace replace(destinationPath);
  FILE* out = replace.Ready() ? OpenCFile(replace.TemporaryPath(), L"wb") : nullptr;
  if (!out) {
    std::fclose(in);
    return false;
  }
  TransformJob* job = static_cast<TransformJob*>(std::calloc(1, sizeof(TransformJob)));
  bool ok = false;
  if (job) {
    job->in = in;
    job->out = out;
    ok = Transform(job, code);
    JpegReturnBlockMemory(&job->blocks);
    std::free(job);
  }
  std::fclose(in);
  // A short write (a full disk) shows at the close.
  ok = std::fflush(out) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  // The destination goes only once its replacement is complete on disk: a
  // crash right after the rename must not leave a partial picture under the
  // user's name.
  if (ok) ok = replace.Flush();
  if (ok) {
    if (TransformedFileFlushed hook = g_flushedHook.load()) hook(replace.TemporaryPath(), destinationPath);
    ClearReadOnly(destinationPath);
    ok = replace.Replace();
  }
  return ok;
}

}  // namespace

TransformedFileFlushed SetTransformedFileFlushedHook(TransformedFileFlushed hook) { return g_flushedHook.exchange(hook); }

bool FilterJpegTran::Apply(CImage*, const CImage*) { return false; }

bool FilterJpegTran::TransformFile(const wchar_t* destinationPath, const wchar_t* sourcePath) {
  return qm::seh::Guarded([&] { return TransformFiles(operation, angle, destinationPath, sourcePath); }, false);
}

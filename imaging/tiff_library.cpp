/*
 * Lets libtiff read through an nDB::File and keeps its error messages. TiffOpenOverFile passes the
 * file as the client handle, which libtiff hands back to the callbacks here. TiffSilence installs
 * KeepError, which stores the latest message in a per-thread buffer that TiffLastError returns.
 */
#include "imaging/tiff_library.h"

#include <cstdarg>
#include <cstdio>

namespace {

nDB::File* FileOf(thandle_t handle) { return static_cast<nDB::File*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  // The size is narrowed to 32 bits below, so a larger request fails instead of being cut.
  if (size < 0 || size > 0x7FFFFFFF) return -1;
  return FileOf(handle)->Read(buffer, uint32_t(size));
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (size < 0 || size > 0x7FFFFFFF) return -1;
  return FileOf(handle)->Write(buffer, uint32_t(size));
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  nDB::File* file = FileOf(handle);
  int64_t at = file->Seek(int64_t(offset), whence);
  if (at < 0) return toff_t(-1);
  return toff_t(whence == SEEK_SET ? int64_t(offset) : file->GetPosition());
}

// TIFFClose calls this, so closing the TIFF handle also closes the caller's file.
int CloseProc(thandle_t handle) {
  FileOf(handle)->Close();
  return 0;
}

toff_t SizeProc(thandle_t handle) { return toff_t(FileOf(handle)->GetSize()); }

// Returning 0 tells libtiff that nothing is mapped, so it uses ReadProc instead.
int MapProc(thandle_t, void**, toff_t*) { return 0; }

void UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* TiffOpenOverFile(nDB::File* file) {
  return TIFFClientOpen("TIFF IMAGE", "r", file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                        UnmapProc);
}

namespace {

thread_local char g_lastError[256];

void KeepError(const char* module, const char* format, va_list args) {
  int n = module && *module ? std::snprintf(g_lastError, sizeof(g_lastError), "%s: ", module) : 0;
  // A module name that would fill the buffer is dropped, and the message is written from the
  // start.
  if (n < 0 || size_t(n) >= sizeof(g_lastError)) n = 0;
  std::vsnprintf(g_lastError + n, sizeof(g_lastError) - size_t(n), format, args);
}

}  // namespace

void TiffSilence() {
  g_lastError[0] = 0;
  TIFFSetErrorHandler(KeepError);
  TIFFSetWarningHandler(nullptr);
}

const char* TiffLastError() { return g_lastError; }

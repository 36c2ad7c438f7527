/*
 * Connects libpng to this program's streams, memory blocks and error jump. The create functions
 * register the error handler, and PngUseFile or PngUseMemory then attaches the callbacks that move
 * bytes. Short reads and failed writes go to png_error, which does not return, so control leaves
 * through ErrorJump to the caller's jump point.
 */
#include "imaging/png_library.h"

#include <cstring>

namespace {

void ErrorJump(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngErrorJump*>(png_get_error_ptr(png));
  // Longer messages are cut to 127 characters; strncpy adds no terminator then, so the next line
  // does.
  std::strncpy(error->message, message ? message : "", sizeof(error->message) - 1);
  error->message[sizeof(error->message) - 1] = 0;
  __builtin_longjmp(error->jump, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ReadFromFile(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<FILE*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, file) != length) png_error(png, "read past the end of the file");
}

void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
  auto* memory = static_cast<PngMemory*>(png_get_io_ptr(png));
  // As long as at starts within size, the subtraction cannot wrap: with size 100 and at 96, a
  // request for 8 bytes fails.
  if (memory->size - memory->at < length) png_error(png, "read past the end of the data");
  std::memcpy(data, memory->data + memory->at, length);
  memory->at += length;
}

void WriteToFile(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<FILE*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, file) != length) png_error(png, "write failed");
}

void FlushFile(png_structp png) {
  if (std::fflush(static_cast<FILE*>(png_get_io_ptr(png))) != 0) png_error(png, "write failed");
}

}  // namespace

png_structp PngCreateRead(PngErrorJump* error) {
  error->message[0] = 0;
  return png_create_read_struct(PNG_LIBPNG_VER_STRING, error, ErrorJump, IgnoreWarning);
}

png_structp PngCreateWrite(PngErrorJump* error) {
  error->message[0] = 0;
  return png_create_write_struct(PNG_LIBPNG_VER_STRING, error, ErrorJump, IgnoreWarning);
}

void PngUseFile(png_structp png, FILE* file, bool writing) {
  if (writing)
    png_set_write_fn(png, file, WriteToFile, FlushFile);
  else
    png_set_read_fn(png, file, ReadFromFile);
}

void PngUseMemory(png_structp png, PngMemory* memory) { png_set_read_fn(png, memory, ReadFromMemory); }

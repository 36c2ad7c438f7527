// The one place that speaks to libpng's error and I/O hooks. libpng's error
// function must not return: ours records the message and jumps
// (__builtin_longjmp, no unwinding) to the jump point the caller set with
// QM_PNG_FAILED in a function whose locals are all trivially destructible.
// Warnings are ignored. Reads and writes go through our own C stream
// callbacks, so no C stream crosses into the library.
#pragma once

#include <cstdio>

#include <png.h>

struct PngErrorJump {
  void* jump[5];      // __builtin_setjmp buffer
  char message[128];  // the last error's text
};

// Read and write structures whose errors jump to `error`.
png_structp PngCreateRead(PngErrorJump* error);
png_structp PngCreateWrite(PngErrorJump* error);
// Reads from / writes to a C stream.
void PngUseFile(png_structp png, FILE* file, bool writing);
// Reads from bytes in memory (an icon's entry); `memory` outlives the read.
struct PngMemory {
  const unsigned char* data;
  size_t size, at;
};
void PngUseMemory(png_structp png, PngMemory* memory);

#define QM_PNG_FAILED(error) (__builtin_setjmp((error)->jump) != 0)

// The one place that speaks to libjpeg (libjpeg-turbo through its version-7
// interface): the error manager that turns the library's error exit into a
// jump back to our code, and the in-memory source manager of the decoder.
//
// The error contract: libjpeg's error_exit must not return. Ours jumps
// (__builtin_longjmp, no unwinding) to the jump point that the caller set
// with QM_JPEG_TRY in a function whose locals are all trivially destructible,
// so the jump never crosses a C++ object with a destructor. The library's
// message is kept in the error manager for the caller. Warnings and trace
// messages are swallowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imaging/c_stream.h"

extern "C" {
#include <jpeglib.h>
}

struct JpegErrorManager {
  jpeg_error_mgr pub;            // first: the library sees a jpeg_error_mgr*
  void* jump[5];                 // __builtin_setjmp buffer
  char message[JMSG_LENGTH_MAX];  // the last error's text
};

// Installs the standard error manager with our exit; returns what goes into
// the library object's `err` field.
jpeg_error_mgr* JpegInitErrorManager(JpegErrorManager* manager);

// Sets the jump point: evaluates to true once the library raised an error.
// Use only in a function whose locals have no destructors.
#define QM_JPEG_FAILED(manager) (__builtin_setjmp((manager)->jump) != 0)

// The decoder's source over bytes held in memory: the whole remaining data is
// handed over at once; reads past the end get an end-of-image marker (so a
// cut-off file decodes with the library's fill for the missing part).
void JpegMemorySource(j_decompress_ptr info, const uint8_t* data, size_t size);

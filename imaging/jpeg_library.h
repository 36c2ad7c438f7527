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

// Block memory borrowed from the bitmap pool for the library's whole-picture
// coefficient arrays (optimised or progressive encoding, reading a file's
// coefficients for a lossless transform): three bytes a pixel at the usual
// sampling, 72 MB for 24 megapixels. Fresh memory of that size costs several
// times the work itself to touch, so the arrays of one object live in one
// piece of the pool's memory, given back with JpegReturnBlockMemory: the
// next save or transform, or the next picture of a shape the pool holds,
// reuses the pages. Arrays the library asks to be zeroed are zeroed; the
// others hold whatever was there, as the library's own would.
struct JpegBlockArray;
struct JpegBlockStore {
  JpegBlockArray* arrays;  // requested, newest first
  void* bitmap;            // the borrowed DIB section (HBITMAP), or null
  uint8_t* bits;
  uint64_t bytes;
  jvirt_barray_ptr (*requestArray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
  void (*realizeArrays)(j_common_ptr);
  JBLOCKARRAY (*accessArray)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
};

// Puts the store behind the virtual block arrays of `info` (which owns its
// client_data from then on). Call right after the object is created.
void JpegBorrowBlockMemory(j_common_ptr info, JpegBlockStore* store);
// Lets a second object (the writer of a transform) reach the arrays of the
// one the store is installed in.
void JpegShareBlockMemory(j_common_ptr reader, JpegBlockStore* store);
// Gives the borrowed memory back to the pool (or the system); call after
// the objects are destroyed, also when the library failed.
void JpegReturnBlockMemory(JpegBlockStore* store);

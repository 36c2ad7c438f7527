// The one place that speaks to libtiff's I/O and message hooks: a TIFF
// handle over an nDB::File (client I/O, no mapping), and the silencing of the
// library's process-wide error and warning handlers. libtiff reports errors
// by return values, so no jump is needed.
#pragma once

#include <tiffio.h>

#include "storage/ndb_file.h"

// Opens a TIFF reader over an open file; null when libtiff refuses it.
TIFF* TiffOpenOverFile(nDB::File* file);
// No libtiff message is ever shown or printed; the last error text of the
// calling thread is kept instead (and cleared here).
void TiffSilence();
// The kept text ("" when libtiff reported no error on this thread).
const char* TiffLastError();

// The codec factory: a new decoder or encoder for a format id, by the codec
// columns of the format table (image_format.h). Every user that picks a
// codec by format (the application's image cache and saving, the tests)
// goes through it. qm_imaging_codecs; it links every codec, the camera RAW
// decoder included.
#pragma once

#include "imaging/codec.h"
#include "imaging/image_format.h"

// A new decoder for the format (the metafile decoder for EMF and WMF), or
// null when the table names none. The caller deletes it.
Decoder* NewImageDecoder(ImageFormat format);
// A new encoder with its default options, or null. The caller deletes it.
Encoder* NewImageEncoder(ImageFormat format);

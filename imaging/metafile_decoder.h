// EMF (format id 8) and WMF (format id 43): EmfDecoder opens vector pictures
// as an enhanced metafile that the views play at whatever size they draw.
// No pixels are made: the image receives the metafile, its header and a
// pixel size from the picture frame at the screen's resolution, and reports
// format 8 for both kinds.
//
// Windows metafiles are converted against the screen with MM_ANISOTROPIC:
// plain ones with extents 1000 x 1000 (0.01 mm), placeable ones with their
// bounding box at their units per inch. Placeable header (22 bytes, LE):
//   u32 key 0x9AC6CDD7; u16 handle; i16 left, top, right, bottom;
//   u16 units per inch; u32 reserved; u16 checksum; the metafile follows.
#pragma once

#include "imaging/codec.h"

class EmfDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodeBody(const wchar_t* path, CImage* image);
};

// The pixel size of a picture frame (0.01 mm) on a device of the given
// resolution (pixels) and size (mm): rounded toward zero.
void MetafilePixelSize(const RECTL& frame, int horzRes, int vertRes, int horzSizeMm, int vertSizeMm,
                       int32_t* width, int32_t* height);

// JPEG (format id 15) over libjpeg. JpegDecoder reads files (mapped, not
// read) and JPEG data held in memory, decoding straight at 1/2, 1/4 or 1/8
// of the size when the caller will show the picture smaller (the library's
// scaled IDCT), so thumbnails of large photographs never allocate the full
// bitmap. Greyscale pictures become 8-bit grey-ramp images, CMYK ones 24-bit
// (red = C x K / 255 of the stored values), all others 24-bit. Rows go
// straight into the DIB section in blue-green-red order (the library's
// extended colour spaces), reported every 32 rows.
//
// JpegEncoder writes a baseline or progressive JFIF file; 24-, 32-bit
// (alpha dropped) and grey 8-bit pictures are written as they are, 1-bit and
// other 8-bit pictures are converted to 24 bits first.
#pragma once

#include "imaging/codec.h"

class JpegDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;
  // Decodes the JPEG data from the stream's position to its end.
  virtual bool DecodeStream(nDB::Stream* stream, CImage* image);

  // The scale denominator (1, 2, 4 or 8) for a picture of this full size.
  int32_t ChooseDenominator(int32_t fullWidth, int32_t fullHeight) const;

  // Set by a load that read the header: the file's scans are progressive.
  uint8_t progressive = 0;

 private:
  struct Job;
  bool Run(Job* job);
};

class JpegEncoder : public Encoder {
 public:
  bool Encode(const wchar_t* path, CImage* image) override;

  int32_t quality = 75;
  uint8_t optimize = 1;      // optimised Huffman tables
  uint8_t baseline = 1;      // 0: progressive
  uint8_t keepMetadata = 1;  // read by the saver, not here
};

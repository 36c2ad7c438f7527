// The format-to-decoder factory: which decoder class reads each format id.
#include "app/pictures/image_cache.h"

#include <new>

#include "imaging/bmp_codec.h"
#include "imaging/gif_codec.h"
#include "imaging/ico_decoder.h"
#include "imaging/j2k_codec.h"
#include "imaging/jbig_codec.h"
#include "imaging/jpeg_codec.h"
#include "imaging/mng_decoder.h"
#include "imaging/pcd_decoder.h"
#include "imaging/pcx_decoder.h"
#include "imaging/png_codec.h"
#include "imaging/psd_codec.h"
#include "imaging/psp_decoder.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/sun_codec.h"
#include "imaging/tga_decoder.h"
#include "imaging/tiff_codec.h"
#include "imaging/wbmp_codec.h"

namespace {

// Gives every decoder class a creation function of the same signature, so that the table can hold
// plain function pointers. T must derive from Decoder and need no constructor arguments; a failed
// allocation gives null instead of throwing.
template <class T>
Decoder* Make() {
  return new (std::nothrow) T();
}

// Both ends of the id range are inclusive; an entry for a single format repeats its id.
struct DecoderEntry {
  ImageFormat first;
  ImageFormat last;
  Decoder* (*make)();
};

// Format ids 1..44 of the format table; EMF (8), WMF (43), 0 and ids above
// 44 have no decoder here (metafiles are decoded on the calling thread).
constexpr DecoderEntry kDecoders[] = {
    {kFormatBmp, kFormatBmp, Make<BmpDecoder>},
    {kFormatGif, kFormatGif, Make<GifDecoder>},
    {kFormatIco, kFormatIco, Make<IcoDecoder>},
    {kFormatMng, kFormatMng, Make<MngDecoder>},
    {kFormatPng, kFormatPng, Make<PngDecoder>},
    {kFormatJbig, kFormatJbig, Make<JbigDecoder>},
    {kFormatJp2, kFormatJp2, Make<Jp2Decoder>},
    {28, 33, Make<Jp2Decoder>},  // PBM, PGM, PPM, PNM, PAM, PM
    {kFormatJpeg, kFormatJpeg, Make<JpegDecoder>},
    {kFormatPcd, kFormatPcd, Make<PcdDecoder>},
    {kFormatPcx, kFormatPcx, Make<PcxDecoder>},
    {kFormatPsd, kFormatPsd, Make<PsdDecoder>},
    {kFormatPsp, kFormatPsp, Make<PspDecoder>},
    {kFormatRas, kFormatRas, Make<RasDecoder>},
    {kFormatTga, kFormatTga, Make<TgaDecoder>},
    {kFormatTiff, kFormatTiff, Make<TiffDecoder>},
    {kFormatWbmp, kFormatWbmp, Make<WBmpDecoder>},
};

// The camera RAW ids.
bool IsRawId(ImageFormat format) {
  // These ids all share RawDecoder, so they are kept as a list here instead of as table entries. A
  // new RAW id must be added here, or it goes on to the table search.
  switch (format) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 9: case 16: case 18: case 19: case 20: case 21:
    case 22: case 25: case 34: case 36: case 37: case 38: case 39: case 44:
      return true;
    default:
      return false;
  }
}

}  // namespace

// RAW ids are settled before the table is searched. Id 30, for example, is not RAW, fails the
// single-format entries and matches the range 28 to 33, which makes a Jp2Decoder.
Decoder* CreateImageDecoder(ImageFormat format) {
  if (IsRawId(format)) return Make<RawDecoder>();
  for (const DecoderEntry& entry : kDecoders) {
    // The first matching entry wins, so ranges should not overlap.
    if (format >= entry.first && format <= entry.last) return entry.make();
  }
  return nullptr;
}

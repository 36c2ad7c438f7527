/*
 * Picks a codec class in two steps: the format table maps a format id to a codec kind, and a
 * switch here constructs the class for that kind. Reading and writing use separate lookups, so a
 * format can have a decoder and no encoder. The caller holds a base-class pointer and can delete
 * through it because both bases have virtual destructors. Null means either that the table names
 * no codec or that memory ran out.
 */
#include "imaging/codec_factory.h"

#include <new>

#include "imaging/bmp_codec.h"
#include "imaging/gif_codec.h"
#include "imaging/ico_decoder.h"
#include "imaging/j2k_codec.h"
#include "imaging/jbig_codec.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metafile_decoder.h"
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

template <class T>
T* Make() {
  // The nothrow form turns a failed allocation of the object into null, which the factories hand
  // on unchanged. An exception thrown inside the codec's own constructor still reaches the caller.
  return new (std::nothrow) T();
}

}  // namespace

Decoder* NewImageDecoder(ImageFormat format) {
  // Without a default label, compilers that warn about unhandled enumerators point here when a
  // kind is added.
  switch (GetImageDecoderKind(format)) {
    case DecoderKind::kNone: return nullptr;
    case DecoderKind::kRaw: return Make<RawDecoder>();
    case DecoderKind::kBmp: return Make<BmpDecoder>();
    case DecoderKind::kMetafile: return Make<EmfDecoder>();
    case DecoderKind::kGif: return Make<GifDecoder>();
    case DecoderKind::kPng: return Make<PngDecoder>();
    case DecoderKind::kIco: return Make<IcoDecoder>();
    case DecoderKind::kJbig: return Make<JbigDecoder>();
    case DecoderKind::kJp2: return Make<Jp2Decoder>();
    case DecoderKind::kJpeg: return Make<JpegDecoder>();
    case DecoderKind::kMng: return Make<MngDecoder>();
    case DecoderKind::kPcd: return Make<PcdDecoder>();
    case DecoderKind::kPcx: return Make<PcxDecoder>();
    case DecoderKind::kPsd: return Make<PsdDecoder>();
    case DecoderKind::kPsp: return Make<PspDecoder>();
    case DecoderKind::kRas: return Make<RasDecoder>();
    case DecoderKind::kTga: return Make<TgaDecoder>();
    case DecoderKind::kTiff: return Make<TiffDecoder>();
    case DecoderKind::kWbmp: return Make<WBmpDecoder>();
  }
  return nullptr;
}

Encoder* NewImageEncoder(ImageFormat format) {
  switch (GetImageEncoderKind(format)) {
    case EncoderKind::kNone: return nullptr;
    case EncoderKind::kBmp: return Make<BmpEncoder>();
    case EncoderKind::kGif: return Make<GifEncoder>();
    case EncoderKind::kPng: return Make<PngEncoder>();
    case EncoderKind::kJp2: return Make<Jp2Encoder>();
    case EncoderKind::kJpeg: return Make<JpegEncoder>();
    case EncoderKind::kPsd: return Make<PsdEncoder>();
    case EncoderKind::kRas: return Make<RasEncoder>();
    case EncoderKind::kTiff: return Make<TiffEncoder>();
    case EncoderKind::kWbmp: return Make<WBmpEncoder>();
  }
  return nullptr;
}

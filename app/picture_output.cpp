/*
 * Saves a picture in the format its path calls for. WritePictureFile derives the format from the
 * path, gets a matching encoder from CreateImageEncoder, runs it once and deletes it. JPEG is the
 * one format whose encoder is set up from the application settings.
 */
#include "app/picture_output.h"

#include <new>

#include "app/application.h"
#include "imaging/bmp_codec.h"
#include "imaging/gif_codec.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"
#include "imaging/tiff_codec.h"

// Encoders of the image library that are still being added join as their
// headers land, like the decoders of the decoder factory.
#if __has_include("imaging/psd_codec.h")
#include "imaging/psd_codec.h"
// Defined only when the header exists, so that without it the matching case below drops out and
// the format ends at the null default.
#define QM_HAVE_PSD_ENCODER 1
#endif
#if __has_include("imaging/sun_codec.h")
#include "imaging/sun_codec.h"
#define QM_HAVE_RAS_ENCODER 1
#endif
#if __has_include("imaging/wbmp_codec.h")
#include "imaging/wbmp_codec.h"
#define QM_HAVE_WBMP_ENCODER 1
#endif

Encoder* CreateImageEncoder(ImageFormat format) {
  switch (format) {
    case kFormatBmp: return new (std::nothrow) BmpEncoder();
    case kFormatGif: return new (std::nothrow) GifEncoder();
    case kFormatJpeg: {
      JpegEncoder* encoder = new (std::nothrow) JpegEncoder();
      if (encoder) {
        const AppSettings& s = theApp.Settings();
        // The settings are copied when the encoder is made, so a later change reaches only
        // encoders created after it.
        encoder->quality = s.jpegQuality;
        encoder->optimize = s.jpegOptimizeCoding ? 1 : 0;
        encoder->baseline = s.jpegBaseline ? 1 : 0;
        encoder->keepMetadata = s.jpegPreserveMetadata ? 1 : 0;
      }
      return encoder;
    }
    case kFormatPng: return new (std::nothrow) PngEncoder();
    case kFormatTiff: return new (std::nothrow) TiffEncoder();
#ifdef QM_HAVE_PSD_ENCODER
    case kFormatPsd: return new (std::nothrow) PsdEncoder();
#endif
#ifdef QM_HAVE_RAS_ENCODER
    case kFormatRas: return new (std::nothrow) RasEncoder();
#endif
#ifdef QM_HAVE_WBMP_ENCODER
    case kFormatWbmp: return new (std::nothrow) WBmpEncoder();
#endif
    default: return nullptr;
  }
}

bool WritePictureFile(CImage* image, const wchar_t* path) {
  Encoder* encoder = CreateImageEncoder(GetImageFormatFromPath(path));
  // Null means either a format without an encoder or a failed allocation; both report false before
  // Encode is called.
  if (!encoder) return false;
  bool ok = encoder->Encode(path, image);
  delete encoder;
  return ok;
}

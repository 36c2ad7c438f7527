#include "app/pictures/picture_output.h"

#include <new>

#include "app/application.h"
#include "imaging/bmp_codec.h"
#include "imaging/gif_codec.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"
#include "imaging/psd_codec.h"
#include "imaging/sun_codec.h"
#include "imaging/tiff_codec.h"
#include "imaging/wbmp_codec.h"

Encoder* CreateImageEncoder(ImageFormat format) {
  switch (format) {
    case kFormatBmp: return new (std::nothrow) BmpEncoder();
    case kFormatGif: return new (std::nothrow) GifEncoder();
    case kFormatJpeg: {
      JpegEncoder* encoder = new (std::nothrow) JpegEncoder();
      if (encoder) {
        const AppSettings& s = theApp.Settings();
        encoder->quality = s.jpegQuality;
        encoder->optimize = s.jpegOptimizeCoding ? 1 : 0;
        encoder->baseline = s.jpegBaseline ? 1 : 0;
        encoder->keepMetadata = s.jpegPreserveMetadata ? 1 : 0;
      }
      return encoder;
    }
    case kFormatPng: return new (std::nothrow) PngEncoder();
    case kFormatTiff: return new (std::nothrow) TiffEncoder();
    case kFormatPsd: return new (std::nothrow) PsdEncoder();
    case kFormatRas: return new (std::nothrow) RasEncoder();
    case kFormatWbmp: return new (std::nothrow) WBmpEncoder();
    default: return nullptr;
  }
}

bool WritePictureFile(CImage* image, const wchar_t* path) {
  Encoder* encoder = CreateImageEncoder(GetImageFormatFromPath(path));
  if (!encoder) return false;
  bool ok = encoder->Encode(path, image);
  delete encoder;
  return ok;
}

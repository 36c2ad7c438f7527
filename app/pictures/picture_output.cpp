/*
 * Picks an encoder by format, gives a JPEG one the application's current options, and encodes a
 * picture through it into a temporary file that is then committed to the target path.
 */
#include "app/pictures/picture_output.h"

#include <memory>
#include <new>

#include "app/application.h"
#include "imaging/codec_factory.h"
#include "imaging/jpeg_codec.h"
#include "storage/safe_replace.h"

Encoder* CreateImageEncoder(ImageFormat format) {
  Encoder* encoder = NewImageEncoder(format);
  // The kind check is what makes the downcast valid; a null encoder skips the block and is
  // returned as null.
  if (encoder && GetImageEncoderKind(format) == EncoderKind::kJpeg) {
    auto* jpeg = static_cast<JpegEncoder*>(encoder);
    const AppSettings& s = theApp.Settings();
    jpeg->quality = s.jpegQuality;
    jpeg->optimize = s.jpegOptimizeCoding ? 1 : 0;
    jpeg->baseline = s.jpegBaseline ? 1 : 0;
    jpeg->keepMetadata = s.jpegPreserveMetadata ? 1 : 0;
  }
  return encoder;
}

bool WritePictureFile(CImage* image, const wchar_t* path) {
  std::unique_ptr<Encoder> encoder(CreateImageEncoder(GetImageFormatFromPath(path)));
  if (!encoder) return false;
  // A file of that name is replaced only by a complete picture.
  nDB::SafeReplace replace(path);
  // The order matters: encoding needs the temporary file ready, and a failed Encode stops the
  // chain before Commit.
  return replace.Ready() && encoder->Encode(replace.TemporaryPath(), image) && replace.Commit();
}

/*
 * Decodes JPEG-2000 and anymap files into a CImage. Decode looks at the first bytes and sends the
 * file either to the anymap reader or to OpenJPEG, which reads through callbacks over the open
 * file. Both paths publish the size first, stop there for a header-only request, and then describe
 * their samples as Planes. Emitter turns one or three planes into 8-bit grey or 24-bit rows and
 * signals the image's states in order. Sample memory stays with the path that made it, so it has
 * to outlive the Emit call.
 */
#include <cstring>
#include <string>

#include <openjpeg.h>

#include "imaging/j2k_codec.h"
#include "imaging/pnm_reader.h"

namespace {

constexpr int32_t kRowBatch = 32;

// One component as the emitter sees it, from OpenJPEG or from the anymap reader.
struct Plane {
  uint32_t width = 0, height = 0, precision = 0, maxValue = 0;
  // Borrowed from the OpenJPEG image or the anymap picture; rows follow each other without
  // padding, width samples apiece.
  const int32_t* samples = nullptr;
};

// A sample brought to 8 bits: shifted when the component uses its full bit
// range, otherwise scaled (low precisions, odd anymap maxima).
struct ToByte {
  // Built from the first plane and used for all three, which holds because Emit takes the colour
  // path only when the precisions agree.
  explicit ToByte(const Plane& first) {
    shift = first.precision > 8 ? int(first.precision - 8) : 0;
    // A 12-bit component with maximum 4095 is full and shifts by 4, so 4095 becomes 255. A maximum
    // of 1000 needs 10 bits but isn't 1023, so it is scaled. Precision 32 is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    full = first.precision >= 8 && first.maxValue == (first.precision >= 32 ? 0xFFFFFFFFu : (1u << first.precision) - 1);
    // Keeps the division below from dividing by zero.
    maxValue = first.maxValue ? first.maxValue : 1;
  }
  uint8_t operator()(int32_t v) const {
    if (full) return uint8_t(v >> shift);
    if (v <= 0) return 0;
    if (uint32_t(v) >= maxValue) return 255;
    // With maximum 15, a sample of 7 gives 7 * 255 / 15 = 119. The product is taken in 64 bits so
    // that it can't overflow.
    return uint8_t(uint64_t(v) * 255 / maxValue);
  }
  int shift;
  bool full;
  uint32_t maxValue;
};

// ---- OpenJPEG over an nDB::File ----

nDB::File* FileOf(void* user) { return static_cast<nDB::File*>(user); }

// Read reports its count as an int32_t, hence the cap. OpenJPEG expects -1, not 0, at the end of
// the data or on failure.
OPJ_SIZE_T ReadProc(void* buffer, OPJ_SIZE_T count, void* user) {
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  int32_t n = FileOf(user)->Read(buffer, uint32_t(count));
  return n > 0 ? OPJ_SIZE_T(n) : OPJ_SIZE_T(-1);
}

// Returns the distance really moved, measured from the file position, or -1 when the seek fails.
// Origin 1 counts from the current position, origin 0 in SeekProc from the start.
OPJ_OFF_T SkipProc(OPJ_OFF_T count, void* user) {
  nDB::File* file = FileOf(user);
  int64_t before = file->GetPosition();
  return file->Seek(count, 1) < 0 ? -1 : OPJ_OFF_T(file->GetPosition() - before);
}

OPJ_BOOL SeekProc(OPJ_OFF_T offset, void* user) { return FileOf(user)->Seek(offset, 0) >= 0 ? OPJ_TRUE : OPJ_FALSE; }

void Quiet(const char*, void*) {}

// Keeps the library's last error text (it ends in a line break).
void KeepError(const char* message, void* text) {
  // The string belongs to Decode and outlives the codec; each new message replaces the one before.
  std::string& kept = *static_cast<std::string*>(text);
  kept = message ? message : "";
  while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
}

// The codec the data is, by its first bytes: 0 none.
OPJ_CODEC_FORMAT DetectJpeg2000(const uint8_t* head, size_t size) {
  static const uint8_t kJp2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const uint8_t kJ2k[] = {0xFF, 0x4F, 0xFF, 0x51};
  // The size checks keep a very short file from matching on the zeros that pad the caller's
  // buffer.
  if (size >= sizeof(kJp2) && std::memcmp(head, kJp2, sizeof(kJp2)) == 0) return OPJ_CODEC_JP2;
  if (size >= sizeof(kJ2k) && std::memcmp(head, kJ2k, sizeof(kJ2k)) == 0) return OPJ_CODEC_J2K;
  return OPJ_CODEC_UNKNOWN;
}

// The OpenJPEG objects of one decode, released together.
struct OpenJpeg {
  // Runs on every early return too, when some of the pointers may still be null. Destroying the
  // image frees the component samples the planes point to.
  ~OpenJpeg() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
};

// sYCC (JPEG-2000 colour space 18) to RGB, in place, for equal components.
void SyccToRgb(opj_image_t* image) {
  const size_t n = size_t(image->comps[0].w) * image->comps[0].h;
  // For 8 bits: maximum 255, and 128 is the chroma value that means no colour.
  const int32_t maxValue = (1 << image->comps[0].prec) - 1, half = 1 << (image->comps[0].prec - 1);
  auto clamp = [maxValue](double v) { return int32_t(v < 0 ? 0 : v > maxValue ? maxValue : v + 0.5); };
  int32_t *y = image->comps[0].data, *cb = image->comps[1].data, *cr = image->comps[2].data;
  for (size_t i = 0; i < n; ++i) {
    // All three samples are read before any is overwritten, since the result goes into the same
    // arrays. Y 100, Cb 128, Cr 228 gives Cr = 100 after centring, and so red 240, green 29, blue
    // 100.
    const double Y = y[i], Cb = cb[i] - half, Cr = cr[i] - half;
    y[i] = clamp(Y + 1.402 * Cr);
    cb[i] = clamp(Y - 0.344136 * Cb - 0.714136 * Cr);
    cr[i] = clamp(Y + 1.772 * Cb);
  }
  image->color_space = OPJ_CLRSPC_SRGB;
}

}  // namespace

namespace {

// Fills the image from 1 or 3 planes (the decoder's rows and reports).
class Emitter {
 public:
  Emitter(CImage* image, DecodeCallback callback) : image_(image), callback_(callback) {}

  bool Emit(const Plane* planes, int count) {
    if (count != 1 && count != 3) return false;
    // One sample index and one ToByte serve all three planes, so they must agree in size and
    // precision; otherwise only the first plane is shown, in grey.
    const bool colour = count == 3 && planes[1].width == planes[0].width && planes[2].width == planes[0].width &&
                        planes[1].height == planes[0].height && planes[2].height == planes[0].height &&
                        planes[1].precision == planes[0].precision && planes[2].precision == planes[0].precision;
    const Plane& first = planes[0];
    if (image_->cancelled || !image_->CreateWithDepth(int32_t(first.width), int32_t(first.height), colour ? 24 : 8, 0) ||
        !image_->UpdateColorTable())
      return false;
    // Only now do the bitmap and its colour table exist, so views may start drawing while the rows
    // arrive.
    image_->SignalReady();
    Report(DecodeCreated, -1, -1);
    const ToByte toByte(first);
    int32_t pending = 0;
    for (uint32_t y = 0; y < first.height; ++y) {
      // A cancelled decode leaves the rows written so far and never reaches MarkComplete.
      if (image_->cancelled) return false;
      uint8_t* out = image_->GetScanLine(int32_t(y), true);
      const size_t row = size_t(y) * first.width;
      if (colour) {
        for (uint32_t x = 0; x < first.width; ++x, out += 3) {
          // Planes come as red, green, blue, but the pixel holds blue first.
          out[0] = toByte(planes[2].samples[row + x]);
          out[1] = toByte(planes[1].samples[row + x]);
          out[2] = toByte(planes[0].samples[row + x]);
        }
        if (++pending == kRowBatch) {
          // At y = 31 this reports rows 0 to 31, at y = 63 rows 32 to 63; a colour picture of 70
          // rows leaves 6 for the call after the loop.
          Rows(int32_t(y) + 1 - pending, pending);
          pending = 0;
        }
      } else {
        for (uint32_t x = 0; x < first.width; ++x) out[x] = toByte(first.samples[row + x]);
      }
    }
    if (pending) Rows(int32_t(first.height) - pending, pending);
    // Set before the final report, so the callback already finds the image complete.
    image_->MarkComplete();
    Report(DecodeFinished, -1, -1);
    return true;
  }

 private:
  void Report(int32_t state, int32_t a, int32_t b) {
    if (callback_) callback_(image_, state, a, b);
  }
  void Rows(int32_t firstRow, int32_t count) {
    // Raised after the pixels are written and before the callback, which can therefore rely on the
    // new count.
    image_->rowsDecoded = image_->rowsDecoded + count;
    Report(DecodeRows, firstRow, count);
  }
  CImage* image_;
  DecodeCallback callback_;
};

// Wakes those waiting for the size before any pixels exist, so a picture refused later has still
// published its dimensions.
void StoreSize(CImage* image, uint32_t width, uint32_t height) {
  image->format = kFormatJp2;
  image->width = image->fullWidth = int32_t(width);
  image->height = image->fullHeight = int32_t(height);
  image->SignalProgress();
}

bool DecodeAnymap(const wchar_t* path, CImage* image, DecodeCallback callback) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  PnmPicture picture;
  if (!ReadPnm(static_cast<const uint8_t*>(file.GetData()), size_t(file.GetSize()), &picture)) return false;
  StoreSize(image, picture.width, picture.height);
  if (image->headerOnly) return true;
  // Grey with alpha and RGB with alpha (P7 depths 2 and 4) are refused like
  // 2- and 4-component JPEG-2000 pictures.
  if (picture.planes.size() != 1 && picture.planes.size() != 3) return false;
  Plane planes[3];
  for (size_t i = 0; i < picture.planes.size(); ++i) {
    // Finds the fewest bits that hold the maximum, up to 16: 255 gives 8, 100 gives 7 and is then
    // scaled, not shifted.
    uint32_t precision = 1;
    while (precision < 16 && (1u << precision) - 1 < picture.maxValue) ++precision;
    planes[i] = Plane{picture.width, picture.height, precision, picture.maxValue, picture.planes[i].data()};
  }
  return Emitter(image, callback).Emit(planes, int(picture.planes.size()));
}

bool DecodeJpeg2000(nDB::File& file, OPJ_CODEC_FORMAT format, CImage* image, DecodeCallback callback,
                    std::string* error) {
  OpenJpeg j;
  j.stream = opj_stream_create(1 << 16, OPJ_TRUE);
  j.codec = opj_create_decompress(format);
  if (!j.stream || !j.codec) return false;
  // The null is the free function: the file stays the caller's and is not closed with the stream.
  opj_stream_set_user_data(j.stream, &file, nullptr);
  opj_stream_set_user_data_length(j.stream, OPJ_UINT64(file.GetSize()));
  opj_stream_set_read_function(j.stream, ReadProc);
  opj_stream_set_skip_function(j.stream, SkipProc);
  opj_stream_set_seek_function(j.stream, SeekProc);
  // Installed before the header is read, so errors from that step are kept as well.
  opj_set_error_handler(j.codec, KeepError, error);
  opj_set_warning_handler(j.codec, Quiet, nullptr);
  opj_set_info_handler(j.codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(j.codec, &parameters) || !opj_read_header(j.stream, j.codec, &j.image) ||
      j.image->numcomps < 1)
    return false;
  const opj_image_comp_t& first = j.image->comps[0];
  StoreSize(image, first.w, first.h);
  if (image->headerOnly) return true;
  if (j.image->numcomps != 1 && j.image->numcomps != 3) return false;
  // The whole picture is decoded at once: bound it before the library allocates.
  uint64_t samples = 0;
  // Each decoded sample takes 4 bytes, so the 1 GiB limit allows 268,435,456 samples, about 89
  // million pixels with three components.
  for (uint32_t i = 0; i < j.image->numcomps; ++i) samples += uint64_t(j.image->comps[i].w) * j.image->comps[i].h;
  if (samples * sizeof(int32_t) > kMaxPixelBytes) return false;
  if (!opj_decode(j.codec, j.stream, j.image) || !opj_end_decompress(j.codec, j.stream)) return false;
  Plane planes[3];
  for (uint32_t i = 0; i < j.image->numcomps; ++i) {
    const opj_image_comp_t& c = j.image->comps[i];
    if (!c.data) return false;
    planes[i] = Plane{c.w, c.h, c.prec, c.prec >= 32 ? 0xFFFFFFFFu : (1u << c.prec) - 1, c.data};
  }
  // SyccToRgb walks the three arrays with one index, so subsampled chroma must not reach it; such
  // pictures go on unconverted and Emit shows their first component in grey.
  if (j.image->numcomps == 3 && j.image->color_space == OPJ_CLRSPC_SYCC && first.prec <= 8 &&
      planes[1].width == first.w && planes[2].width == first.w && planes[1].height == first.h &&
      planes[2].height == first.h)
    SyccToRgb(j.image);
  return Emitter(image, callback).Emit(planes, int(j.image->numcomps));
}

}  // namespace

bool Jp2Decoder::Decode(const wchar_t* path, CImage* image) {
  nDB::File file(path, nDB::kFileReadOnly);
  if (!file.IsOpen()) return false;
  StoreFileFacts(file, image);
  uint8_t head[12] = {};
  const int32_t got = file.Read(head, sizeof(head));
  if (got <= 0) return false;
  if (LooksLikePnm(head, size_t(got))) {
    // The anymap path opens the file again by name, as a mapping, so this handle is given up
    // first.
    file.Close();
    return DecodeAnymap(path, image, callback);
  }
  const OPJ_CODEC_FORMAT format = DetectJpeg2000(head, size_t(got));
  // The signature test consumed the first bytes, and the codec has to read them again from the
  // start.
  if (format == OPJ_CODEC_UNKNOWN || file.Seek(0, 0) != 0) return false;
  std::string error;
  bool ok = DecodeJpeg2000(file, format, image, callback, &error);
  // The text is passed on only on failure, and it is empty when the refusal came from the checks
  // here and not from the library.
  if (!ok) SetErrorText(error.c_str());
  return ok;
}

// Image codec libraries: JPEG (with the lossless-transform helper), PNG,
// TIFF, JPEG 2000 and JBIG, each through a small round trip.
#include <windows.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <transupp.h>
#include <png.h>
#include <tiffio.h>
#include <openjpeg.h>
#include <jbig.h>

#include "support/qmtest.h"

namespace {

// Passes small images through several codecs and compares what comes back: exactly for PNG, TIFF
// and JBIG, within a tolerance for JPEG. For JPEG 2000, codec objects are only created and the
// decoders set up. One gradient feeds the JPEG, PNG and TIFF tests. The JPEG helpers form a chain
// in which the encoder's bytes go to the decoder directly or by way of the transpose. A libjpeg
// error jumps back into the helper that was running and comes out as false.
static_assert(JPEG_LIB_VERSION == 70, "the code is written for the libjpeg version-7 interface");

// The sides differ so that swapped dimensions show after the transpose, and both are multiples of
// 8, so the picture consists of whole DCT blocks.
constexpr int kWidth = 16, kHeight = 8;

// A horizontal gradient: easy to compare after lossy coding.
std::vector<unsigned char> Gradient() {
  std::vector<unsigned char> pixels(kWidth * kHeight);
  // The brightest column is 15 * 16 = 240, which still fits a byte.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = static_cast<unsigned char>(x * 16);
  return pixels;
}

// libjpeg reports errors by calling error_exit, which must not return.
struct JpegError {
  // This must stay the first member: the library hands back a pointer to it, which JpegErrorExit
  // casts to the whole struct.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// Control resumes at the setjmp of the helper that owns this error struct, where the second
// return, with the value 1, leads into the clean-up branch.
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

// Only trivially destructible locals live across the setjmp below.
bool EncodeGrayJpeg(const unsigned char* pixels, int width, int height, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // Set after jpeg_std_error, which fills in all the handlers and would overwrite this one.
  err.mgr.error_exit = JpegErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // When the caller passes a null pointer and a zero size, the library allocates the buffer with
  // malloc and stores its address and length at the end; the caller has to free it.
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so that has to be set first.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, although compressing only reads the rows. The library
    // itself moves next_scanline on, which is what ends the loop.
    JSAMPROW row = const_cast<unsigned char*>(pixels + cinfo.next_scanline * width);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool DecodeGrayJpeg(const unsigned char* data, unsigned long size, int* width, int* height,
                    unsigned char* pixels, size_t capacity) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  *width = cinfo.output_width;
  *height = cinfo.output_height;
  // The output dimensions are known only once decompression has started, and this check has to
  // come before the first row is written. The 16 by 8 grey image needs 128 bytes; with three
  // components it would need 384 and be refused.
  if (size_t(cinfo.output_width) * cinfo.output_height * cinfo.output_components > capacity) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + cinfo.output_scanline * cinfo.output_width;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Transposes a JPEG without decoding it, the way the lossless rotations do.
bool TransposeJpeg(const unsigned char* data, unsigned long size, unsigned char** out, unsigned long* outSize) {
  // Both halves share one error manager, as jpegtran does.
  jpeg_decompress_struct src;
  jpeg_compress_struct dst;
  JpegError err;
  src.err = dst.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  jpeg_transform_info transform;
  // Zeroing leaves the other options, such as trimming and cropping, switched off.
  std::memset(&transform, 0, sizeof transform);
  transform.transform = JXFORM_TRANSPOSE;
  jpeg_create_decompress(&src);
  jpeg_create_compress(&dst);
  // Placed after both create calls, so that the clean-up finds two objects it can destroy.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    return false;
  }
  jpeg_mem_src(&src, data, size);
  // Markers are kept only if this is asked for before the header is read; otherwise there would be
  // nothing to copy later.
  jcopy_markers_setup(&src, JCOPYOPT_ALL);
  jpeg_read_header(&src, TRUE);
  // This call reports a failure by its return value, so it is sent down the same path as a library
  // error and the clean-up stays in one place.
  if (!jtransform_request_workspace(&src, &transform)) longjmp(err.jump, 1);
  // Reads the quantized DCT coefficients without turning them into pixels, which is why nothing is
  // lost.
  jvirt_barray_ptr* srcCoefs = jpeg_read_coefficients(&src);
  jpeg_copy_critical_parameters(&src, &dst);
  // Swaps the dimensions for the output and returns the arrays to write from. For a transpose
  // these are the workspace requested above, not the source arrays.
  jvirt_barray_ptr* dstCoefs = jtransform_adjust_parameters(&src, &dst, srcCoefs, &transform);
  jpeg_mem_dest(&dst, out, outSize);
  // No image data is written yet; the blocks are taken when the compression is finished. That
  // leaves room to copy the markers after the header and to fill the workspace with the transposed
  // blocks.
  jpeg_write_coefficients(&dst, dstCoefs);
  jcopy_markers_execute(&src, &dst, JCOPYOPT_ALL);
  jtransform_execute_transform(&src, &dst, srcCoefs, &transform);
  jpeg_finish_compress(&dst);
  jpeg_destroy_compress(&dst);
  // The source is finished last because both sets of coefficient arrays live in its memory pool,
  // and the compressor reads from them until it is done.
  jpeg_finish_decompress(&src);
  jpeg_destroy_decompress(&src);
  return true;
}

TEST(Jpeg, EncodesDecodesAndTransposesLosslessly) {
  std::vector<unsigned char> pixels = Gradient();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  ASSERT_TRUE(EncodeGrayJpeg(pixels.data(), kWidth, kHeight, &jpeg, &jpegSize));
  ASSERT_GT(jpegSize, 100u);

  std::vector<unsigned char> decoded(kWidth * kHeight);
  int width = 0, height = 0;
  ASSERT_TRUE(DecodeGrayJpeg(jpeg, jpegSize, &width, &height, decoded.data(), decoded.size()));
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  // Quantization shifts the values a little even at quality 95, hence a tolerance and no exact
  // comparison.
  for (size_t i = 0; i < pixels.size(); ++i) ASSERT_NEAR(decoded[i], pixels[i], 6) << "pixel " << i;

  unsigned char* transposed = nullptr;
  unsigned long transposedSize = 0;
  ASSERT_TRUE(TransposeJpeg(jpeg, jpegSize, &transposed, &transposedSize));
  std::vector<unsigned char> turned(kWidth * kHeight);
  ASSERT_TRUE(DecodeGrayJpeg(transposed, transposedSize, &width, &height, turned.data(), turned.size()));
  // The decoded width must now be 8 and the height 16.
  EXPECT_EQ(width, kHeight);
  EXPECT_EQ(height, kWidth);
  // A lossless transpose moves the coefficients untouched; only the inverse
  // DCT's rounding, which runs rows and columns in a fixed order, may differ.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_NEAR(turned[x * kHeight + y], decoded[y * kWidth + x], 1);

  // A truncated stream is an error value, not an exit.
  EXPECT_FALSE(DecodeGrayJpeg(jpeg, 20, &width, &height, turned.data(), turned.size()));
  // Both buffers came from the library's malloc, so free is the matching release.
  free(transposed);
  free(jpeg);
}

TEST(Png, RoundTripsThroughMemory) {
  std::vector<unsigned char> pixels = Gradient();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // With a null buffer the call only works out the size. The second call writes into a vector of
  // that size, and the row stride of 0 means rows packed without gaps.
  ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<unsigned char> png(size);
  ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));

  png_image back;
  std::memset(&back, 0, sizeof back);
  back.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&back, png.data(), size)) << back.message;
  EXPECT_EQ(back.width, png_uint_32(kWidth));
  EXPECT_EQ(back.height, png_uint_32(kHeight));
  // Reading the header filled in the file's own format. Setting the wanted one here, before the
  // size is computed, decides both the buffer size and the conversion in the final call.
  back.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> decoded(PNG_IMAGE_SIZE(back));
  ASSERT_TRUE(png_image_finish_read(&back, nullptr, decoded.data(), 0, nullptr)) << back.message;
  EXPECT_EQ(decoded, pixels);
}

TEST(Tiff, RoundTripsDeflateAndHasOnlyZlibAndJpegCodecs) {
  EXPECT_TRUE(TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE));
  EXPECT_TRUE(TIFFIsCODECConfigured(COMPRESSION_JPEG));
  // These depend on how the library was built, so a build that brings in further codecs fails
  // here.
  EXPECT_FALSE(TIFFIsCODECConfigured(COMPRESSION_LZMA));
  EXPECT_FALSE(TIFFIsCODECConfigured(COMPRESSION_ZSTD));
  EXPECT_FALSE(TIFFIsCODECConfigured(COMPRESSION_JBIG));

  qmtest::TempDir dir;
  std::string path = qmtest::Narrow(dir.File(L"gradient.tif"));
  std::vector<unsigned char> pixels = Gradient();
  TIFF* out = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // All eight rows go into a single strip. The tags must be in place before the first scanline,
  // because the library lays out its strips from them.
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, kHeight);
  for (int y = 0; y < kHeight; ++y) ASSERT_EQ(TIFFWriteScanline(out, &pixels[y * kWidth], y, 0), 1);
  // Closing writes the directory with the tags, so the file can't be read back before this.
  TIFFClose(out);

  TIFF* in = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  // TIFFGetField takes untyped arguments, so the compiler can't check them: the dimensions need
  // 32-bit variables and the compression a 16-bit one, or memory is written wrongly.
  uint32_t width = 0, height = 0;
  uint16_t compression = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(in, TIFFTAG_COMPRESSION, &compression);
  EXPECT_EQ(width, uint32_t(kWidth));
  EXPECT_EQ(height, uint32_t(kHeight));
  EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
  std::vector<unsigned char> decoded(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) ASSERT_EQ(TIFFReadScanline(in, &decoded[y * kWidth], y, 0), 1);
  TIFFClose(in);
  EXPECT_EQ(decoded, pixels);
}

TEST(OpenJpeg, CreatesAndSetsUpEncoderAndDecoders) {
  // The calls below belong to the version 2 interface, so only the major number is checked.
  EXPECT_EQ(std::strncmp(opj_version(), "2.", 2), 0) << opj_version();
  for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_J2K, OPJ_CODEC_JP2}) {
    opj_codec_t* decoder = opj_create_decompress(format);
    ASSERT_NE(decoder, nullptr);
    opj_dparameters_t params;
    // Fills in the whole struct, which is otherwise uninitialised when the decoder takes it.
    opj_set_default_decoder_parameters(&params);
    EXPECT_TRUE(opj_setup_decoder(decoder, &params));
    opj_destroy_codec(decoder);
  }
  // The encoder is only created and destroyed; it is given no parameters or image.
  opj_codec_t* encoder = opj_create_compress(OPJ_CODEC_J2K);
  ASSERT_NE(encoder, nullptr);
  opj_destroy_codec(encoder);
}

// The encoder calls this once for each piece of output, in order. The last argument is the pointer
// given to jbg_enc_init, here the vector that the pieces are appended to.
void CollectJbig(unsigned char* start, size_t len, void* file) {
  auto* bytes = static_cast<std::vector<unsigned char>*>(file);
  bytes->insert(bytes->end(), start, start + len);
}

TEST(Jbig, EncodesAndDecodesABitmap) {
  // 32x4 one-bit image, rows of alternating bit patterns.
  constexpr int kBitsWide = 32, kRows = 4, kRowBytes = kBitsWide / 8;
  unsigned char bitmap[kRowBytes * kRows];
  // i / 4 is the row, so bytes 0 to 3 are 0x0F, bytes 4 to 7 are 0xAA, and so on in turn.
  for (int i = 0; i < kRowBytes * kRows; ++i) bitmap[i] = (i / kRowBytes) % 2 ? 0xAA : 0x0F;
  unsigned char* planes[] = {bitmap};
  std::vector<unsigned char> encoded;
  jbg_enc_state enc;
  jbg_enc_init(&enc, kBitsWide, kRows, 1, planes, CollectJbig, &encoded);
  jbg_enc_out(&enc);
  jbg_enc_free(&enc);
  // A JBIG stream opens with a 20-byte header, so a larger size means that coded data follows it.
  ASSERT_GT(encoded.size(), 20u);

  jbg_dec_state dec;
  jbg_dec_init(&dec);
  size_t used = 0;
  // The whole stream is given in one call, so the decoder must report completion and not ask for
  // more.
  EXPECT_EQ(jbg_dec_in(&dec, encoded.data(), encoded.size(), &used), JBG_EOK);
  EXPECT_EQ(jbg_dec_getwidth(&dec), static_cast<unsigned long>(kBitsWide));
  EXPECT_EQ(jbg_dec_getheight(&dec), static_cast<unsigned long>(kRows));
  ASSERT_EQ(jbg_dec_getsize(&dec), size_t(sizeof bitmap));
  // The image belongs to the decoder, so it is compared before the state is freed. Its size is 4
  // bytes a row times 4 rows, 16 in all.
  EXPECT_EQ(std::memcmp(jbg_dec_getimage(&dec, 0), bitmap, sizeof bitmap), 0);
  jbg_dec_free(&dec);
}

}  // namespace

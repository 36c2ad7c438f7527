// The picture decoders under mutated files, each through its file path as
// the program opens a picture: our own decoders (GIF, ICO, PCX, PSD, PSP,
// the PNM family, Sun raster, TGA, WBMP, PCD, BMP, EMF and WMF; cursors are
// refused at the ICO decoder's type field) and our code around the
// libraries (PNG, TIFF, the full JPEG path, JPEG-2000, JBIG). Seeds are pictures of Debian packages (the image
// library's corpus: game textures, icon themes, documentation figures) and
// the fixtures made by ImageMagick, netpbm and the libraries' own tools.
//
// A decode that succeeds leaves a complete picture; one that fails leaves
// none marked complete: a refused file never passes for a picture.
#include <windows.h>

#include <memory>

#include "fuzz_harness.h"
#include "imaging/codec_factory.h"
#include "imaging/image.h"
#include "tests/support/qmtest.h"

namespace fuzz {
namespace {

bool DecodePicture(ImageFormat format, const wchar_t* extension, const uint8_t* data, size_t size,
                   const std::wstring& file) {
  const std::wstring path = file.substr(0, file.rfind(L'.')) + extension;
  if (!WriteTemp(path, data, size)) return false;
  std::unique_ptr<Decoder> decoder(NewImageDecoder(format));
  if (!decoder) return false;
  CImage* image = new CImage();
  const bool ok = decoder->Decode(path.c_str(), image);
  if (ok) {
    // A metafile's picture is its handle, drawn when shown.
    EXPECT_TRUE(image->complete && (!image->IsEmpty() || image->metafile) && image->width > 0 && image->height > 0)
        << "a decode that succeeded left no whole picture: " << image->width << "x" << image->height
        << (image->IsEmpty() ? ", no pixels" : "") << (image->complete ? "" : ", not complete");
  } else {
    EXPECT_FALSE(image->complete) << "a refused file was marked a complete picture";
  }
  image->Release();
  return ok;
}

template <ImageFormat Format>
bool Picture(const uint8_t* data, size_t size, const std::wstring& file) {
  return DecodePicture(Format, GetImageFormatExtension(Format), data, size, file);
}

// An enhanced metafile as the system's own GDI writes one: shapes, text, a
// bitmap, a clip region and a path.
std::vector<Bytes> Metafiles() {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, nullptr, L"fuzz\0seed\0");
  if (!dc) return {};
  Rectangle(dc, 2, 2, 60, 40);
  Ellipse(dc, 10, 10, 50, 30);
  TextOutW(dc, 4, 4, L"Seed", 4);
  HRGN clip = CreateRectRgn(0, 0, 30, 30);
  SelectClipRgn(dc, clip);
  DeleteObject(clip);
  BeginPath(dc);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 40, 20);
  EndPath(dc);
  StrokePath(dc);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, 8, 1, 24, BI_RGB};
  uint8_t pixels[8 * 8 * 3];
  for (size_t i = 0; i < sizeof(pixels); i++) pixels[i] = uint8_t(i * 7);
  StretchDIBits(dc, 20, 20, 16, 16, 0, 0, 8, 8, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
  HENHMETAFILE emf = CloseEnhMetaFile(dc);
  Bytes bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, UINT(bytes.size()), bytes.data());
  DeleteEnhMetaFile(emf);
  return {bytes};
}

// Every chunk's CRC made right again: libpng refuses a chunk whose CRC is
// wrong before our code sees its data.
void MendPngCrcs(Bytes& b) {
  static uint32_t table[256];
  if (!table[1])
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint64_t length = uint64_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    if (length > b.size() - at - 12) break;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = at + 4; i < at + 8 + length; i++) crc = table[(crc ^ b[i]) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; i++) b[at + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

constexpr char kImg[] = "imaging";

std::vector<Reader> ImageReaders() {
  return {
      {"gif", {{kImg, "corpus/*.gif"}, {kImg, "anim.gif"}, {kImg, "interlaced.gif"}, {kImg, "map.gif"}},
       Picture<kFormatGif>, 0, 2500},
      {"ico", {{kImg, "corpus/*.ico"}, {kImg, "ico32.ico"}, {kImg, "icon4.ico"}, {kImg, "icon_png.ico"}},
       Picture<kFormatIco>, 0, 2500},
      {"pcx", {{kImg, "corpus/*.pcx"}, {kImg, "*.pcx"}}, Picture<kFormatPcx>, 0, 2500},
      {"psd", {{kImg, "corpus/*.psd"}, {kImg, "psd_*.psd"}}, Picture<kFormatPsd>, 0, 2000},
      {"psp", {{kImg, "*.psp"}}, Picture<kFormatPsp>, 0, 2000},
      {"pnm",
       {{kImg, "corpus/*.pbm"}, {kImg, "corpus/*.pgm"}, {kImg, "corpus/*.ppm"}, {kImg, "n_*.pbm"},
        {kImg, "n_*.pgm"}, {kImg, "n_*.ppm"}, {kImg, "n_*.pam"}},
       Picture<kFormatPnm>, 0, 2500},
      {"sun_raster", {{kImg, "*.ras"}}, Picture<kFormatRas>, 0, 1000},
      {"tga", {{kImg, "corpus/*.tga"}, {kImg, "tga*.tga"}, {kImg, "nb_tga*.tga"}}, Picture<kFormatTga>, 0, 2500},
      {"wbmp", {{kImg, "*.wbmp"}}, Picture<kFormatWbmp>, 0, 2500},
      {"pcd", {{kImg, "pcd_base.pcd"}}, Picture<kFormatPcd>, 0, 300},
      {"bmp", {{kImg, "corpus/*.bmp"}, {kImg, "*.bmp"}}, Picture<kFormatBmp>, 0, 2500},
      {"emf", {{kImg, "bad_emf_bitmap.emf"}}, Picture<kFormatEmf>, 0, 1500, Metafiles},
      {"wmf", {{kImg, "placeable.wmf"}, {kImg, "plain.wmf"}}, Picture<kFormatWmf>, 0, 1500},
  };
}

std::vector<Reader> LibraryImageReaders() {
  return {
      {"png", {{kImg, "corpus/*.png"}, {kImg, "p_*.png"}}, Picture<kFormatPng>, 0, 2500, {}, 4096, SIZE_MAX,
       MendPngCrcs},
      {"tiff", {{kImg, "corpus/*.tif"}, {kImg, "corpus/*.tiff"}, {kImg, "tf_*.tif"}}, Picture<kFormatTiff>, 0, 2000},
      {"jpeg",
       {{kImg, "corpus/*.jpg"}, {kImg, "j_base.jpg"}, {kImg, "j_444.jpg"}, {kImg, "j_gray.jpg"},
        {kImg, "j_cmyk.jpg"}, {kImg, "j_prog.jpg"}, {kImg, "j_arith.jpg"}, {kImg, "t_prog422.jpg"}},
       Picture<kFormatJpeg>, 0, 2000},
      {"jpeg2000", {{kImg, "*.jp2"}, {kImg, "*.j2k"}}, Picture<kFormatJp2>, 0, 800},
      {"jbig", {{kImg, "*.jbg"}}, Picture<kFormatJbig>, 0, 1500},
  };
}

}  // namespace

QM_FUZZ_READERS(Images, ImageReaders);
QM_FUZZ_READERS(ImageLibraries, LibraryImageReaders);

}  // namespace fuzz

// The format table: ids, display names and extensions. Tables are data: the
// functions below only walk it.
#include "imaging/image_format.h"

#include <cwchar>
#include <cwctype>

namespace {

constexpr bool R = true;   // camera RAW
constexpr bool E = true;   // encodable in place

const ImageFormatInfo kFormats[] = {
    {1, L"", {L".3fr"}, R, false},
    {2, L"ARW", {L".arw"}, R, false},
    {3, L"BMP", {L".bmp"}, false, E},
    {4, L"CR2", {L".cr2"}, R, false},
    {5, L"CRW", {L".crw"}, R, false},
    {6, L"DCR", {L".dcr"}, R, false},
    {7, L"DNG", {L".dng"}, R, false},
    {8, L"EMF", {L".emf"}, false, false},
    {9, L"ERF", {L".erf"}, R, false},
    {10, L"GIF", {L".gif"}, false, E},
    {11, L"PNG", {L".png"}, false, E},
    {12, L"ICO", {L".ico"}, false, false},
    {13, L"JBIG", {L".jbig", L".jbg"}, false, false},
    {14, L"JP2", {L".jp2", L".jpx", L".j2k"}, false, false},
    {15, L"JPEG", {L".jpg", L".jpeg", L".jpe"}, false, E},
    {16, L"MEF", {L".mef"}, R, false},
    {17, L"MNG", {L".mng"}, false, false},
    {18, L"MOS", {L".mos"}, R, false},
    {19, L"MRW", {L".mrw"}, R, false},
    {20, L"NEF", {L".nef"}, R, false},
    {21, L"KDC", {L".kdc"}, R, false},
    {22, L"ORF", {L".orf"}, R, false},
    {23, L"PCD", {L".pcd"}, false, false},
    {24, L"PCX", {L".pcx"}, false, false},
    {25, L"PEF", {L".pef"}, R, false},
    {26, L"PSD", {L".psd"}, false, E},
    {27, L"PSP", {L".psp"}, false, false},
    {28, L"PBM", {L".pbm"}, false, false},
    {29, L"PGM", {L".pgm"}, false, false},
    {30, L"PPM", {L".ppm"}, false, false},
    {31, L"PNM", {L".pnm"}, false, false},
    {32, L"PAM", {L".pam"}, false, false},
    {33, L"PM", {L".pm"}, false, false},
    {34, L"RAF", {L".raf"}, R, false},
    {35, L"RAS", {L".ras"}, false, E},
    {36, L"RAW", {L".raw"}, R, false},
    {37, L"", {L".rw2"}, R, false},
    {38, L"SRF", {L".srf"}, R, false},
    {39, L"SR2", {L".sr2"}, R, false},
    {40, L"TGA", {L".tga", L".vda", L".icb", L".vst"}, false, false},
    {41, L"TIFF", {L".tif", L".tiff", L".fax"}, false, E},
    {42, L"WBMP", {L".wbmp", L".wbm"}, false, E},
    {43, L"WMF", {L".wmf"}, false, false},
    {44, L"", {L".x3f"}, R, false},
};
constexpr int kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);
static_assert(kFormatCount == kFormatLast);

// Output-format setting 1..11 of the convert and output dialogs.
const ImageFormat kOutputFormats[] = {kFormatBmp, kFormatGif,  kFormatMng,  kFormatPng,  kFormatPsd, kFormatRas,
                                      kFormatJbig, kFormatJp2, kFormatJpeg, kFormatTiff, kFormatWbmp};

const ImageFormatInfo* Find(ImageFormat id) {
  if (id < 1 || id > kFormatCount) return nullptr;
  return &kFormats[id - 1];
}

bool SameNoCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  return *a == *b;
}

// The extension of the last path component, from its last dot; null when it has none.
const wchar_t* ExtensionOf(const wchar_t* path) {
  const wchar_t* ext = nullptr;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'\\' || *p == L'/' || *p == L':') ext = nullptr;
    else if (*p == L'.') ext = p;
  }
  return ext;
}

}  // namespace

const ImageFormatInfo* GetImageFormatTable(int* count) {
  if (count) *count = kFormatCount;
  return kFormats;
}

ImageFormat GetImageFormatFromPath(const wchar_t* path) {
  if (!path) return kFormatNone;
  const wchar_t* ext = ExtensionOf(path);
  if (!ext) return kFormatNone;
  for (const ImageFormatInfo& f : kFormats)
    for (const wchar_t* e : f.extensions)
      if (e && SameNoCase(ext, e)) return f.id;
  return kFormatNone;
}

const wchar_t* GetImageFormatName(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f ? f->name : L"";
}

const wchar_t* GetImageFormatExtension(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f ? f->extensions[0] : nullptr;
}

bool IsRawImageFormat(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f && f->raw;
}

bool IsEncodableFormat(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f && f->encodable;
}

ImageFormat ImageFormatFromOutputIndex(int index) {
  if (index < 1 || index > int(sizeof(kOutputFormats) / sizeof(kOutputFormats[0]))) return kFormatNone;
  return kOutputFormats[index - 1];
}

// The format table: ids, display names and extensions. Tables are data: the
// functions below only walk it.
#include "imaging/image_format.h"

#include <cwchar>
#include <cwctype>

namespace {

constexpr bool R = true;   // camera RAW
constexpr bool E = true;   // encodable in place
using D = DecoderKind;
using N = EncoderKind;

// Find takes the row at id - 1, so a row's place is part of its meaning: JPEG, id 15, has to be
// kFormats[14]. Put a new format at the end with the next id and raise kFormatLast with it.
// Extensions are written in lower case with their dot, since they are compared with text that
// starts at the dot.
const ImageFormatInfo kFormats[] = {
    {1, L"", {L".3fr"}, R, false, D::kRaw, N::kNone},
    {2, L"ARW", {L".arw"}, R, false, D::kRaw, N::kNone},
    {3, L"BMP", {L".bmp"}, false, E, D::kBmp, N::kBmp},
    {4, L"CR2", {L".cr2"}, R, false, D::kRaw, N::kNone},
    {5, L"CRW", {L".crw"}, R, false, D::kRaw, N::kNone},
    {6, L"DCR", {L".dcr"}, R, false, D::kRaw, N::kNone},
    {7, L"DNG", {L".dng"}, R, false, D::kRaw, N::kNone},
    {8, L"EMF", {L".emf"}, false, false, D::kMetafile, N::kNone},
    {9, L"ERF", {L".erf"}, R, false, D::kRaw, N::kNone},
    {10, L"GIF", {L".gif"}, false, E, D::kGif, N::kGif},
    {11, L"PNG", {L".png"}, false, E, D::kPng, N::kPng},
    {12, L"ICO", {L".ico"}, false, false, D::kIco, N::kNone},
    {13, L"JBIG", {L".jbig", L".jbg"}, false, false, D::kJbig, N::kNone},
    {14, L"JP2", {L".jp2", L".jpx", L".j2k"}, false, false, D::kJp2, N::kJp2},
    {15, L"JPEG", {L".jpg", L".jpeg", L".jpe"}, false, E, D::kJpeg, N::kJpeg},
    {16, L"MEF", {L".mef"}, R, false, D::kRaw, N::kNone},
    {17, L"MNG", {L".mng"}, false, false, D::kMng, N::kNone},
    {18, L"MOS", {L".mos"}, R, false, D::kRaw, N::kNone},
    {19, L"MRW", {L".mrw"}, R, false, D::kRaw, N::kNone},
    {20, L"NEF", {L".nef"}, R, false, D::kRaw, N::kNone},
    {21, L"KDC", {L".kdc"}, R, false, D::kRaw, N::kNone},
    {22, L"ORF", {L".orf"}, R, false, D::kRaw, N::kNone},
    {23, L"PCD", {L".pcd"}, false, false, D::kPcd, N::kNone},
    {24, L"PCX", {L".pcx"}, false, false, D::kPcx, N::kNone},
    {25, L"PEF", {L".pef"}, R, false, D::kRaw, N::kNone},
    {26, L"PSD", {L".psd"}, false, E, D::kPsd, N::kPsd},
    {27, L"PSP", {L".psp"}, false, false, D::kPsp, N::kNone},
    {28, L"PBM", {L".pbm"}, false, false, D::kJp2, N::kNone},
    {29, L"PGM", {L".pgm"}, false, false, D::kJp2, N::kNone},
    {30, L"PPM", {L".ppm"}, false, false, D::kJp2, N::kNone},
    {31, L"PNM", {L".pnm"}, false, false, D::kJp2, N::kNone},
    {32, L"PAM", {L".pam"}, false, false, D::kJp2, N::kNone},
    {33, L"PM", {L".pm"}, false, false, D::kJp2, N::kNone},
    {34, L"RAF", {L".raf"}, R, false, D::kRaw, N::kNone},
    {35, L"RAS", {L".ras"}, false, E, D::kRas, N::kRas},
    {36, L"RAW", {L".raw"}, R, false, D::kRaw, N::kNone},
    {37, L"", {L".rw2"}, R, false, D::kRaw, N::kNone},
    {38, L"SRF", {L".srf"}, R, false, D::kRaw, N::kNone},
    {39, L"SR2", {L".sr2"}, R, false, D::kRaw, N::kNone},
    {40, L"TGA", {L".tga", L".vda", L".icb", L".vst"}, false, false, D::kTga, N::kNone},
    {41, L"TIFF", {L".tif", L".tiff", L".fax"}, false, E, D::kTiff, N::kTiff},
    {42, L"WBMP", {L".wbmp", L".wbm"}, false, E, D::kWbmp, N::kWbmp},
    {43, L"WMF", {L".wmf"}, false, false, D::kMetafile, N::kNone},
    {44, L"", {L".x3f"}, R, false, D::kRaw, N::kNone},
};
constexpr int kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);
// Catches a row added or dropped without the enum following; it can't see two rows that changed
// places.
static_assert(kFormatCount == kFormatLast);

// Output-format setting 1..11 of the convert and output dialogs.
const ImageFormat kOutputFormats[] = {kFormatBmp, kFormatGif,  kFormatMng,  kFormatPng,  kFormatPsd, kFormatRas,
                                      kFormatJbig, kFormatJp2, kFormatJpeg, kFormatTiff, kFormatWbmp};

// Gate for the look-ups by id: 0, negative ids and ids above 44 give null, which each caller turns
// into its own "unknown" value. Id 11 gives kFormats[10], PNG.
const ImageFormatInfo* Find(ImageFormat id) {
  if (id < 1 || id > kFormatCount) return nullptr;
  return &kFormats[id - 1];
}

// The browser asks this of every item each time a folder changes, so the
// common case stays out of the runtime's locale-aware towlower: ASCII letters
// are folded here, and only other characters go to towlower (some of which
// fold onto ASCII letters).
wchar_t FoldCase(wchar_t c) {
  // 'G' (0x47) becomes 0x47 + 0x20 = 0x67, 'g'; digits and the dot pass unchanged.
  if (c < 0x80) return c >= L'A' && c <= L'Z' ? wchar_t(c + (L'a' - L'A')) : c;
  return wchar_t(std::towlower(c));
}

bool SameNoCase(const wchar_t* a, const wchar_t* b) {
  // Equal characters skip the folding, and the loop stops at the end of the shorter string.
  for (; *a && *b; ++a, ++b)
    if (*a != *b && FoldCase(*a) != FoldCase(*b)) return false;
  // Both strings must have ended together: ".jp" against ".jpg" leaves a terminator against 'g'
  // and is no match.
  return *a == *b;
}

// The extension of the last path component, from its last dot; null when it has none.
const wchar_t* ExtensionOf(const wchar_t* path) {
  const wchar_t* ext = nullptr;
  for (const wchar_t* p = path; *p; ++p) {
    // A separator drops the dot found so far, so a dot in a folder name doesn't count:
    // "C:\a.b\photo" has no extension, while "C:\a.b\photo.png" gives ".png".
    if (*p == L'\\' || *p == L'/' || *p == L':') ext = nullptr;
    else if (*p == L'.') ext = p;
  }
  return ext;
}

}  // namespace

// The table is static, so the pointer stays valid and must not be freed; count may be null.
const ImageFormatInfo* GetImageFormatTable(int* count) {
  if (count) *count = kFormatCount;
  return kFormats;
}

ImageFormat GetImageFormatFromPath(const wchar_t* path) {
  if (!path) return kFormatNone;
  const wchar_t* ext = ExtensionOf(path);
  if (!ext) return kFormatNone;
  // The first match wins, so an extension should stand in one row only. Unused extension slots are
  // null and must be skipped, because SameNoCase reads through both pointers. "Photo.JPE" matches
  // the third extension of row 15.
  for (const ImageFormatInfo& f : kFormats)
    for (const wchar_t* e : f.extensions)
      if (e && SameNoCase(ext, e)) return f.id;
  return kFormatNone;
}

// An empty result doesn't prove the id unknown: ids 1, 37 and 44 are valid and have empty names.
const wchar_t* GetImageFormatName(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f ? f->name : L"";
}

// Going from a path to an id and back yields the default extension, not the original one: ".fax"
// gives id 41, which gives ".tif".
const wchar_t* GetImageFormatExtension(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f ? f->extensions[0] : nullptr;
}

bool IsRawImageFormat(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f && f->raw;
}

// Not the same question as having an encoder kind: JP2 names kJp2 as its encoder but is not
// encodable.
bool IsEncodableFormat(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f && f->encodable;
}

// Several ids can share a decoder: EMF and WMF both give kMetafile, and the anymap ids 28 to 33
// give kJp2.
DecoderKind GetImageDecoderKind(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f ? f->decoder : DecoderKind::kNone;
}

EncoderKind GetImageEncoderKind(ImageFormat id) {
  const ImageFormatInfo* f = Find(id);
  return f ? f->encoder : EncoderKind::kNone;
}

// The setting is a position in kOutputFormats, not a format id: 9 gives entry 8, JPEG, whose id is
// 15. Reordering that list would change what a stored setting means. A result doesn't promise an
// encoder either: 3 gives MNG, whose row has kNone.
ImageFormat ImageFormatFromOutputIndex(int index) {
  if (index < 1 || index > int(sizeof(kOutputFormats) / sizeof(kOutputFormats[0]))) return kFormatNone;
  return kOutputFormats[index - 1];
}

/*
 * Ends unwanted text and subpicture streams in a filter with one input pin, and completes
 * uncompressed video format blocks. The pin only decides which types may connect; sample handling
 * is left to CBaseInputPin. The video half expands kRows once into a table for both header forms,
 * which FixVideoFormatBlock searches by subtype and compression.
 */
#include "null_text_renderer.h"

#include <cstring>

CNullTextRenderer::CTextInputPin::CTextInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(NAME("CTextInputPin"), filter, lock, phr, L"In") {}

// Subpictures are recognised by subtype alone, whatever major type they arrive under.
HRESULT CNullTextRenderer::CTextInputPin::CheckMediaType(const CMediaType* mt) {
  if (mt->majortype == MEDIATYPE_Text || mt->majortype == MEDIATYPE_ScriptCommand ||
      mt->majortype == MEDIATYPE_Subtitle || mt->subtype == MEDIASUBTYPE_DVD_SUBPICTURE ||
      mt->subtype == MEDIASUBTYPE_CVD_SUBPICTURE || mt->subtype == MEDIASUBTYPE_SVCD_SUBPICTURE)
    return S_OK;
  return E_FAIL;
}

// The filter is its own CCritSec, so it passes itself as the lock and shares that lock with its
// pin.
CNullTextRenderer::CNullTextRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("CNullTextRenderer"), outer, this, CLSID_NullTextRenderer, phr) {
  m_pInput = std::make_unique<CTextInputPin>(this, this, phr);
}

CNullTextRenderer::~CNullTextRenderer() = default;

namespace {

// The first character lands in the lowest byte: YUY2 becomes 0x32595559. The BYTE casts prevent
// sign extension.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

const GUID kMediaSubtypeI420 = {FourCC('I', '4', '2', '0'), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Subtype and compression together identify a row; the masks are filled only for BI_BITFIELDS.
struct Row {
  const GUID* subtype;
  WORD bitCount;
  DWORD compression;
  DWORD masks[3];
};

// The same rows serve the VIDEOINFOHEADER and VIDEOINFOHEADER2 forms.
const Row kRows[14] = {
    {&MEDIASUBTYPE_YUY2, 16, FourCC('Y', 'U', 'Y', '2'), {}},
    {&MEDIASUBTYPE_YV12, 12, FourCC('Y', 'V', '1', '2'), {}},
    {&kMediaSubtypeI420, 12, FourCC('I', '4', '2', '0'), {}},
    {&MEDIASUBTYPE_IYUV, 12, FourCC('I', 'Y', 'U', 'V'), {}},
    {&MEDIASUBTYPE_RGB32, 32, BI_RGB, {}},
    {&MEDIASUBTYPE_RGB32, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}},
    {&MEDIASUBTYPE_ARGB32, 32, BI_RGB, {}},
    {&MEDIASUBTYPE_ARGB32, 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}},
    {&MEDIASUBTYPE_RGB24, 24, BI_RGB, {}},
    {&MEDIASUBTYPE_RGB24, 24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}},
    {&MEDIASUBTYPE_RGB565, 16, BI_RGB, {}},
    {&MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS, {0xF800, 0x7E0, 0x1F}},
    {&MEDIASUBTYPE_RGB555, 16, BI_RGB, {}},
    {&MEDIASUBTYPE_RGB555, 16, BI_BITFIELDS, {0x7C00, 0x3E0, 0x1F}},
};

// Builds the table of both forms once.
struct KnownFormats {
  KnownVideoFormat vih[14];
  KnownVideoFormat vih2[14];
  KnownFormats() {
    for (int form = 0; form < 2; ++form) {
      // Header sizes and bitmap offsets of VIDEOINFOHEADER and VIDEOINFOHEADER2. The larger one
      // plus 12 bytes of masks is 124, exactly the size of the block array.
      DWORD header = form == 0 ? 88 : 112;
      DWORD bihOffset = form == 0 ? 48 : 72;
      for (int i = 0; i < 14; ++i) {
        KnownVideoFormat& f = form == 0 ? vih[i] : vih2[i];
        memset(&f, 0, sizeof(f));
        BITMAPINFOHEADER bih = {};
        bih.biSize = sizeof(bih);
        bih.biBitCount = kRows[i].bitCount;
        bih.biCompression = kRows[i].compression;
        memcpy(f.block + bihOffset, &bih, sizeof(bih));
        bool masks = kRows[i].compression == BI_BITFIELDS;
        // Kept apart from the block; FixVideoFormatBlock appends them behind the header.
        memcpy(f.masks, kRows[i].masks, sizeof(f.masks));
        f.blockSize = header + (masks ? 12 : 0);
        f.subtype = kRows[i].subtype;
        f.bitCount = kRows[i].bitCount;
        f.compression = kRows[i].compression;
      }
    }
  }
};

const KnownFormats& Table() {
  // Built on first use and kept until the program ends, so pointers into it stay valid and callers
  // free nothing.
  static const KnownFormats table;
  return table;
}

}  // namespace

const KnownVideoFormat* KnownVideoFormats(bool videoInfo2) { return videoInfo2 ? Table().vih2 : Table().vih; }

// Rebuilds the block as the existing header plus the table's masks where the row has them. An
// 88-byte RGB565 block with BI_BITFIELDS grows to 100 bytes, with F800, 7E0 and 1F at offset 88.
// Anything else behind the header is cut off, and a type without a matching row stays unchanged.
void FixVideoFormatBlock(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  bool vih2;
  if (mt->formattype == FORMAT_VideoInfo)
    vih2 = false;
  else if (mt->formattype == FORMAT_VideoInfo2)
    vih2 = true;
  else
    return;
  DWORD header = vih2 ? 112 : 88, bihOffset = vih2 ? 72 : 48;
  // A block too short for its own header cannot be completed.
  if (!mt->pbFormat || mt->cbFormat < header) return;
  BITMAPINFOHEADER bih;
  memcpy(&bih, mt->pbFormat + bihOffset, sizeof(bih));
  const KnownVideoFormat* rows = KnownVideoFormats(vih2);
  for (int i = 0; i < 14; ++i) {
    if (*rows[i].subtype != mt->subtype || rows[i].compression != bih.biCompression) continue;
    // The new block is built in a copy because the old one is still read below; if allocation
    // fails, mt is left as it was.
    CMediaType copy(*mt);
    BYTE* block = copy.AllocFormatBuffer(rows[i].blockSize);
    if (!block) return;
    memcpy(block, rows[i].block, header);
    if (rows[i].blockSize > header) memcpy(block + header, rows[i].masks, 12);
    memcpy(block, mt->pbFormat, header);
    // Released only after its header has been copied, and before CopyMediaType overwrites the
    // pointer.
    FreeMediaType(*mt);
    CopyMediaType(mt, &copy);
    return;
  }
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "imaging/byte_reader.h"
#include "imaging/metafile_decoder.h"
#include "seh/seh_guard.h"

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeader = 22;

// The records that name objects of the metafile's object table, and how
// many of their first parameters are such indexes.
int ObjectIndexes(uint16_t function) {
  switch (function) {
    case 0x012D:  // select object
    case 0x01F0:  // delete object
    case 0x0234:  // select palette
    case 0x012C:  // select clip region
    case 0x012A:  // invert region
    case 0x012B:  // paint region
      return 1;
    case 0x0228:  // fill region: region, brush
    case 0x0429:  // frame region: region, brush
      return 2;
  }
  return 0;
}

// The record chain of a Windows metafile stays inside its bytes, every
// object a record names inside the header's object table, and brushes made
// from records are plain ones: the system converter trusts every record
// size, object index and brush it meets.
bool RecordsFit(const uint8_t* bits, size_t size) {
  const ByteReader in(bits, size);
  constexpr size_t kHeader = 18;
  if (!in.Has(0, kHeader) || in.U16(2) != 9 || uint64_t(in.U32(6)) * 2 > size) return false;
  const uint16_t objects = in.U16(10);
  for (size_t at = kHeader; in.Has(at, 6);) {
    const uint64_t bytes = uint64_t(in.U32(at)) * 2;
    if (bytes < 6 || !in.Has(at, size_t(std::min<uint64_t>(bytes, SIZE_MAX)))) return false;
    const uint16_t function = in.U16(at + 4);
    if (function == 0) return true;  // the end record
    // A brush record's pattern styles carry a handle, not data: the
    // converter would follow it.
    if (function == 0x02FC && (bytes < 8 || in.U16(at + 6) > 2)) return false;  // not solid, null or hatched
    const int indexes = ObjectIndexes(function);
    if (bytes < 6 + 2 * uint64_t(indexes)) return false;
    for (int i = 0; i < indexes; ++i) {
      const uint16_t index = in.U16(at + 6 + 2 * size_t(i));
      if (index >= objects && !(function == 0x012C && index == 0)) return false;  // clip region 0: none
    }
    at += size_t(bytes);
  }
  return false;
}

// A Windows metafile's records as an enhanced metafile for the screen.
HENHMETAFILE ConvertWindowsMetafile(const uint8_t* bits, UINT size, LONG xExt, LONG yExt) {
  if (!RecordsFit(bits, size)) return nullptr;
  METAFILEPICT picture{MM_ANISOTROPIC, xExt, yExt, nullptr};
  HDC screen = GetDC(nullptr);
  HENHMETAFILE result = SetWinMetaFileBits(size, bits, screen, &picture);
  ReleaseDC(nullptr, screen);
  return result;
}

HENHMETAFILE OpenWindowsMetafile(const wchar_t* path) {
  {
    nDB::MMFile file;
    if (!file.Map(path, nDB::kFileReadOnly) || !RecordsFit(file.GetData(), size_t(file.GetSize()))) return nullptr;
  }
  HMETAFILE wmf = GetMetaFileW(path);
  if (!wmf) return nullptr;
  HENHMETAFILE result = nullptr;
  UINT size = GetMetaFileBitsEx(wmf, 0, nullptr);
  if (size > 0) {
    std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[size]);
    if (bits && GetMetaFileBitsEx(wmf, size, bits.get()) == size)
      result = ConvertWindowsMetafile(bits.get(), size, 1000, 1000);
  }
  DeleteMetaFile(wmf);
  return result;
}

// A Windows metafile behind a placeable header, which the system does not open.
HENHMETAFILE OpenPlaceableMetafile(const wchar_t* path) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return nullptr;
  const ByteReader in(file.GetData(), size_t(file.GetSize()));
  if (!in.Has(0, kPlaceableHeader) || in.U32(0) != kPlaceableKey) return nullptr;
  const LONG left = int16_t(in.U16(6)), top = int16_t(in.U16(8));
  const LONG right = int16_t(in.U16(10)), bottom = int16_t(in.U16(12));
  const LONG unitsPerInch = in.U16(14);
  if (unitsPerInch == 0) return nullptr;  // no scale: nothing sensible to draw
  return ConvertWindowsMetafile(in.At(kPlaceableHeader), UINT(in.size() - kPlaceableHeader),
                                (right - left) * 2540 / unitsPerInch, (bottom - top) * 2540 / unitsPerInch);
}

}  // namespace

void MetafilePixelSize(const RECTL& frame, int horzRes, int vertRes, int horzSizeMm, int vertSizeMm,
                       int32_t* width, int32_t* height) {
  *width = int32_t(float(horzRes) * float(frame.right) / (float(horzSizeMm) * 100.0f));
  *height = int32_t(float(vertRes) * float(frame.bottom) / (float(vertSizeMm) * 100.0f));
}

bool EmfDecoder::Decode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return DecodeBody(path, image); }, false);
}

bool EmfDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  if (!image->AllocMetafileHeader()) return false;
  bool placeable = false;
  {
    nDB::File file;
    if (!file.Open(path, nDB::kFileReadOnly)) return false;
    StoreFileFacts(file, image);
    uint8_t key[4] = {};
    placeable = file.Read(key, 4) == 4 && ByteReader(key, 4).U32(0) == kPlaceableKey;
  }
  // A placeable metafile goes straight to our own reading: Windows opens it
  // as neither kind, and Wine's converter trusts its record sizes.
  HENHMETAFILE metafile = placeable ? nullptr : GetEnhMetaFileW(path);
  if (!metafile && !placeable) metafile = OpenWindowsMetafile(path);
  if (!metafile) metafile = OpenPlaceableMetafile(path);
  if (!metafile) return false;
  if (image->metafile) DeleteEnhMetaFile(image->metafile);
  image->metafile = metafile;  // owned by the image from here on

  image->metafileHeader->nSize = sizeof(ENHMETAHEADER);
  if (GetEnhMetaFileHeader(metafile, sizeof(ENHMETAHEADER), image->metafileHeader) == 0) return false;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!memory) return false;
  int32_t width, height;
  MetafilePixelSize(image->metafileHeader->rclFrame, GetDeviceCaps(memory, HORZRES), GetDeviceCaps(memory, VERTRES),
                    GetDeviceCaps(memory, HORZSIZE), GetDeviceCaps(memory, VERTSIZE), &width, &height);
  DeleteDC(memory);
  if (width <= 0 || height <= 0) return false;  // a frame with no area is no picture

  image->width = image->fullWidth = width;
  image->height = image->fullHeight = height;
  image->format = kFormatEmf;
  image->rowsDecoded = height;
  image->SignalReady();
  Report(image, DecodeCreated);
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}

// CImage: the one in-memory picture of the system, shared by reference count
// between the image cache, the thread that decodes it and the views that show
// it (which draw it while it is still being decoded).
//
// Pixels: a top-down DIB section of 1, 8, 24 or 32 bits per pixel; row r
// starts at bits + r * stride, stride = ((width * bpp + 31) / 32) * 4.
// 24-bit pixels are blue, green, red; 32-bit blue, green, red, alpha; 8-bit
// palette indices; 1-bit rows hold 8 pixels a byte, leftmost in the top bit.
// Palette entries are blue, green, red, reserved (reserved takes part in look-ups).
//
// Production states (flags and events):
//   constructed (loading 1) -> size known (sizeEvent, SignalProgress)
//   -> ready (bitmap exists; readyEvent, SignalReady) -> rows arriving
//   (rowsDecoded grows, in topDown order) -> complete (MarkComplete).
//   Destroy returns to "before ready" with both events reset.
// Invariants: pixel memory and DIB section exist together or not at all;
// Create works only on an image without pixels and palette; frames never hold
// the image itself; refCount >= 1 while anyone holds the image.
//
// Threads: the decoding thread writes pixels, rowsDecoded and the flags
// without taking `lock`; views take `lock` while they read or draw. Nothing in
// the image library takes `lock`. `cancelled` is written by the owner and
// polled by producers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/ndb_file.h"
#include "imaging/colors.h"
#include "imaging/image_format.h"

// Pictures whose pixel memory would exceed this are refused by Create rather
// than allocating gigabytes on the word of a file header.
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 30;
// Pixel memory of this many whole MiB or more lives in a page-file mapping.
constexpr uint32_t kPageFileBackingMiB = 20;

// How the last read of a file's metadata ended.
enum class MetadataRead : uint8_t {
  kNotRead,  // never read, or the read failed: the next LoadMetadata reads again
  kRead,     // read; `image` holds what the file has (it may hold no datum)
  kNone,     // read, and the file holds nothing the library reads (no such
             // file, a format without metadata)
  kFailed,   // the file could not be read or its metadata is damaged, or no
             // reader was registered
};

// Exif, IPTC and XMP metadata of a file, shared by an image and its copies.
// The count changes only by interlocked increment and decrement. `image` and
// `read` change only under the metadata lock of CImage::LoadMetadata (or
// while one owner holds the holder alone): a filled holder is never emptied
// by a read, so a reader on another thread sees null or the whole object.
struct MetadataHolder {
  volatile LONG count = 1;
  void* image = nullptr;                 // the metadata library's image object, owned
  void (*deleteImage)(void*) = nullptr;  // how to delete `image`
  MetadataRead read = MetadataRead::kNotRead;
  // The file the holder describes, set by its first read: copies that share
  // the holder under another name read that file again after a failure.
  std::wstring source;

  LONG AddRef() { return InterlockedIncrement(&count); }
  LONG Release();
  // Reads the metadata of the file at `path` through the registered loader;
  // true when `image` holds it. `read` tells a failure from a file without
  // metadata.
  bool Load(const wchar_t* path);
  void Reset();
};

// The metadata reader of a picture file: returns the library's image object
// (and how to delete it), or null with *failed set when the file could not
// be read or its metadata is damaged, clear when it holds none. Registered
// by the metadata layer, which reads as much of the file as the library
// needs; until one is registered every read fails.
using MetadataLoader = void* (*)(const wchar_t* path, void (**deleter)(void*), bool* failed);
MetadataLoader SetMetadataLoader(MetadataLoader loader);

class CImage {
 public:
  CImage();
  explicit CImage(const wchar_t* path, MetadataHolder* metadataHolder = nullptr);
  explicit CImage(const CImage& other);
  CImage& operator=(const CImage&) = delete;
  virtual ~CImage();

  int32_t AddRef() { return ++refCount; }
  int32_t Release();

  // Creating pixels.
  bool Create(int32_t w, int32_t h, int32_t bpp, int32_t colors);
  bool CreateWithDepth(int32_t w, int32_t h, int32_t depth, int32_t colors);
  bool CreateLike(const CImage* other);
  void CopyFrom(const CImage* other);
  void Destroy();
  // Copies the other image's palette entries (as many as both have).
  void CopyPalette(const CImage* other);
  bool UpdateColorTable();

  // Access.
  uint8_t* GetScanLine(int32_t row, bool fromTop) const;
  uint8_t* GetPixel24(int32_t x, int32_t y, bool fromTop) const { return GetScanLine(y, fromTop) + x * 3; }
  uint8_t* GetPixel32(int32_t x, int32_t y, bool fromTop) const { return GetScanLine(y, fromTop) + x * 4; }
  int32_t GetFrameCount() const { return 1 + int32_t(frames.size()); }
  CImage* GetFrame(int32_t index);
  ImageFormat GetFormat() const;
  const wchar_t* GetFormatName() const;
  bool IsGrayscale() const;
  int32_t FindPaletteIndex(const RgbaColor& color) const;
  void SetModified(bool value);
  int32_t GetStride() const { return stride; }
  uint32_t GetImageSize() const { return uint32_t(stride) * uint32_t(height); }
  bool IsEmpty() const { return bits == nullptr; }
  bool HasAlpha() const { return hasAlpha != 0; }
  bool HasFillColor() const { return hasFillColor != 0; }
  void SetPath(const wchar_t* newPath);
  HBITMAP DetachBitmap();
  bool IsCompleteAtFullSize() const { return !loading && width == fullWidth && height == fullHeight; }
  bool IsLoadingOrDecoded() const { return loading || rowsDecoded > 0; }

  // Editing and compositing.
  bool Fill(const RgbaColor& color);
  bool CopyRect(int32_t x, int32_t y, int32_t w, int32_t h, const CImage* src, int32_t sx, int32_t sy);
  bool CopyRectTransparent(int32_t x, int32_t y, int32_t w, int32_t h, const CImage* src, int32_t sx, int32_t sy,
                           const RgbaColor& key, int32_t keyIndex);
  void PremultiplyAlpha();

  // Production signalling.
  void SignalProgress() { SetEvent(sizeEvent); }
  void SignalReady();
  void MarkComplete() { complete = 1; loading = 0; }
  void MarkLoading() { loading = 1; }

  // Reads the file's metadata into the holder once (any thread); true when
  // the holder has it. A failed read is not kept: the next call reads again.
  bool LoadMetadata();
  // True when the last LoadMetadata could not read metadata the file may
  // hold: a save must not write the file without it.
  bool MetadataReadFailed() const;
  // The zeroed ENHMETAHEADER block of a vector picture (kept when it exists).
  bool AllocMetafileHeader();

  // Fields, in their specified order.
  CRITICAL_SECTION lock;
  FILETIME fileTime{};
  int32_t width = 0, height = 0;
  uint8_t headerOnly = 0;
  int32_t fullWidth = 0, fullHeight = 0;
  int32_t bitsPerPixel = 0;
  int32_t stride = 0;
  int32_t colorCount = 0;
  RgbaColor* palette = nullptr;  // colorCount entries, owned
  uint8_t* bits = nullptr;       // memory of the DIB section
  int32_t refCount = 1;
  HBITMAP bitmap = nullptr;          // owns the pixel memory
  BITMAPINFO* bitmapInfo = nullptr;  // header and colour table, owned
  uint8_t modified = 0;
  wchar_t path[MAX_PATH] = {};
  uint32_t fileSize = 0;
  uint32_t frameDelay = 0;
  uint8_t hasAlpha = 0;
  uint8_t hasFillColor = 0;
  COLORREF fillColor = 0;
  std::vector<CImage*> frames;  // frames 2 onward, owned
  ImageFormat format = kFormatNone;
  HENHMETAFILE metafile = nullptr;            // owned
  ENHMETAHEADER* metafileHeader = nullptr;    // owned
  MetadataHolder* metadata = nullptr;         // shared
  HANDLE sizeEvent = nullptr;   // manual reset
  HANDLE readyEvent = nullptr;  // manual reset
  volatile int32_t rowsDecoded = 0;
  volatile uint8_t ready = 0;
  volatile uint8_t complete = 0;
  volatile uint8_t cancelled = 0;
  uint8_t topDown = 1;
  uint8_t animated = 0;
  volatile uint8_t loading = 1;
  HANDLE decodeThread = nullptr;  // owned
  nDB::MMFile pixelFile;          // page-file mapping behind large pictures

 private:
  void Init();
  bool CreatePalette();
  bool CreateBitmap();
};

// Free converters shared by codecs and filters. The destination is an empty image.
// 1-bit source -> 8-bit grey image of the source's palette colours.
bool ConvertBitsToGray(CImage* destination, const CImage* source);
// 8-bit source -> 24-bit image of the palette colours.
bool ConvertPaletteToRgb(CImage* destination, const CImage* source);
// The grey level of a colour (weights 19/183/54 over 256), as the grey filters use.
inline uint8_t GrayOf(uint8_t blue, uint8_t green, uint8_t red) {
  return uint8_t((19 * blue + 183 * green + 54 * red) >> 8);
}

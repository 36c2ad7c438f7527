/*
 * Keeps a picture's pixels in a top-down DIB section that both GDI and direct row access can use.
 * Create sets up the palette, the info block and the bitmap together, and Destroy hands the bitmap
 * to a pool or deletes it; CopyFrom is built on both. The palette exists three times, in
 * `palette`, in the info block and inside GDI, so code that edits `palette` must call
 * UpdateColorTable afterwards. Images and metadata holders are reference-counted, and a copied
 * image shares its holder with the source.
 */
#include "imaging/image.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "imaging/bitmap_pool.h"

namespace {

// Atomic because the loader can be exchanged while another thread is loading metadata.
std::atomic<MetadataLoader> g_metadataLoader{nullptr};
std::mutex g_metadataLock;  // CImage::LoadMetadata's reads

// A screen-compatible memory DC, deleted at scope end.
class MemoryDc {
 public:
  MemoryDc() : dc_(CreateCompatibleDC(nullptr)) {}
  ~MemoryDc() { if (dc_) DeleteDC(dc_); }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// Gives 0 for 1-bit images, so callers must rule those out first.
int BytesPerPixel(int32_t bpp) { return bpp / 8; }

}  // namespace

// ---- MetadataHolder ----

MetadataLoader SetMetadataLoader(MetadataLoader loader) { return g_metadataLoader.exchange(loader); }

// The count is kept in a local because the object may be gone by the time it is returned.
LONG MetadataHolder::Release() {
  LONG n = InterlockedDecrement(&count);
  if (n == 0) {
    Reset();
    delete this;
  }
  return n;
}

// The payload is freed by the function that came with it, since its type is unknown here.
void MetadataHolder::Reset() {
  if (image && deleteImage) deleteImage(image);
  image = nullptr;
  deleteImage = nullptr;
}

// Records the outcome in `read`: kNone means the file has no metadata, kFailed that reading did
// not work. CImage::LoadMetadata tries again after a failure but not after kNone.
bool MetadataHolder::Load(const wchar_t* path) {
  MetadataLoader loader = g_metadataLoader.load();
  if (!loader) {
    read = MetadataRead::kFailed;
    return false;
  }
  void (*deleter)(void*) = nullptr;
  bool failed = false;
  void* loaded = loader(path, &deleter, &failed);
  if (!loaded) {
    read = failed ? MetadataRead::kFailed : MetadataRead::kNone;
    return false;
  }
  // The old payload is dropped once the new one is in hand, so a failed load leaves it in place.
  Reset();
  image = loaded;
  deleteImage = deleter;
  read = MetadataRead::kRead;
  return true;
}

// ---- CImage: lifetime ----

void CImage::Init() {
  InitializeCriticalSection(&lock);
  // Both events are manual-reset and start unsignalled: once set, they let through every waiter,
  // including late ones, until Destroy resets them.
  sizeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CImage::CImage() { Init(); }

CImage::CImage(const wchar_t* sourcePath, MetadataHolder* metadataHolder) {
  Init();
  SetPath(sourcePath);
  if (metadataHolder) {
    metadataHolder->AddRef();
    metadata = metadataHolder;
  }
}

CImage::CImage(const CImage& other) {
  Init();
  // Set here as well because CopyFrom returns before its own assignment when it fails.
  loading = 0;
  CopyFrom(&other);
}

CImage::~CImage() {
  // Must run first: it resets the two events, whose handles are closed next, and may pass
  // `pixelFile` to the pool along with the bitmap.
  Destroy();
  if (sizeEvent) CloseHandle(sizeEvent);
  if (readyEvent) CloseHandle(readyEvent);
  if (decodeThread) CloseHandle(decodeThread);
  if (metafile) DeleteEnhMetaFile(metafile);
  std::free(metafileHeader);
  pixelFile.Close();
  DeleteCriticalSection(&lock);
}

int32_t CImage::Release() {
  int32_t n = --refCount;
  if (n == 0) delete this;
  return n;
}

// ---- CImage: creating pixels ----

bool CImage::Create(int32_t w, int32_t h, int32_t bpp, int32_t colors) {
  // Existing pixels are not replaced; the caller must call Destroy first.
  if (bits || palette) return false;
  width = w;
  height = h;
  // A full size recorded earlier is kept, so it may differ from the size of the pixels created
  // here.
  if (fullWidth == 0) fullWidth = w;
  if (fullHeight == 0) fullHeight = h;
  bitsPerPixel = bpp;
  if (bpp == 1) {
    colorCount = 2;
  } else if (bpp == 8) {
    if (colors == 0) colors = 256;
    if (colors < 2 || colors > 256) return false;
    colorCount = colors;
  } else {
    colorCount = 0;
  }
  if (!CreatePalette()) return false;
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits and take 16 bytes. The 64-bit
  // arithmetic keeps large widths from overflowing. A stride of 0 marks a size that is not allowed
  // and leads to the cleanup below.
  int64_t rowBytes = ((int64_t(w) * bpp + 31) / 32) * 4;
  stride = rowBytes > 0 && rowBytes * h <= int64_t(kMaxPixelBytes) ? int32_t(rowBytes) : 0;
  if (stride > 0 && CreateBitmap()) return true;
  // Leave no half-made palette behind: a later Create must be able to run.
  std::free(palette);
  palette = nullptr;
  std::free(bitmapInfo);
  bitmapInfo = nullptr;
  colorCount = 0;
  stride = 0;
  return false;
}

bool CImage::CreatePalette() {
  if (colorCount == 0) return true;
  // Palettes of 3 to 255 colours start as zeros, and the caller fills them in.
  palette = static_cast<RgbaColor*>(std::calloc(colorCount, sizeof(RgbaColor)));
  if (!palette) return false;
  if (colorCount == 2) {
    palette[0] = {0, 0, 0, 255};
    palette[1] = {255, 255, 255, 255};
  } else if (colorCount == 256) {
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  }
  return true;
}

bool CImage::CreateBitmap() {
  if (width <= 0 || height <= 0) return false;
  if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  uint64_t bytes = uint64_t(stride) * uint64_t(height);
  if (bytes > kMaxPixelBytes) return false;

  size_t infoSize = sizeof(BITMAPINFOHEADER) + size_t(colorCount) * sizeof(RGBQUAD);
  bitmapInfo = static_cast<BITMAPINFO*>(std::calloc(1, infoSize));
  if (!bitmapInfo) return false;
  BITMAPINFOHEADER& hdr = bitmapInfo->bmiHeader;
  hdr.biSize = sizeof(BITMAPINFOHEADER);
  hdr.biWidth = width;
  hdr.biHeight = -height;  // top-down rows
  hdr.biPlanes = 1;
  hdr.biBitCount = WORD(bitsPerPixel);
  hdr.biCompression = BI_RGB;
  hdr.biClrUsed = DWORD(colorCount);
  // These palettes already have their default colours. Smaller 8-bit ones are still blank, so
  // their table is set later by UpdateColorTable.
  if (bitsPerPixel == 1 || (bitsPerPixel == 8 && colorCount == 256))
    std::memcpy(bitmapInfo->bmiColors, palette, size_t(colorCount) * sizeof(RGBQUAD));

  // Bitmaps with a palette are not taken from the pool, so no colour table of an earlier picture
  // can come along.
  if ((bitsPerPixel == 24 || bitsPerPixel == 32) && CBitmapPool::Poolable(width, height, bitsPerPixel, bytes)) {
    HBITMAP kept = nullptr;
    uint8_t* keptBits = nullptr;
    if (BitmapPool().Take(width, height, bitsPerPixel, &kept, &keptBits)) {
      bitmap = kept;
      bits = keptBits;
      return true;
    }
  }

  HANDLE section = nullptr;
  // Large pictures get their memory from a mapping made without a file name, and the DIB section
  // is placed on it. For smaller ones `section` stays null and GDI allocates the memory.
  if (bytes / (1024 * 1024) >= kPageFileBackingMiB) {
    pixelFile.Close();
    pixelFile.SetMappingSize(uint32_t(bytes));
    if (!pixelFile.Map(nullptr, 0)) return false;
  }
  if (pixelFile.GetMappingHandle() != INVALID_HANDLE_VALUE && pixelFile.GetMappingHandle() != nullptr)
    section = pixelFile.GetMappingHandle();

  MemoryDc dc;
  void* pixels = nullptr;
  bitmap = CreateDIBSection(dc.get(), bitmapInfo, DIB_RGB_COLORS, &pixels, section, 0);
  if (!bitmap || !pixels) {
    // A bitmap without a pixel pointer is useless here, so it is deleted and the call fails.
    if (bitmap) DeleteObject(bitmap);
    bitmap = nullptr;
    return false;
  }
  bits = static_cast<uint8_t*>(pixels);
  return true;
}

// Rounds the depth up to one that can be stored: 4 becomes 8 bits with 16 colours, 16 becomes 24
// bits. A depth below 1 gives 256 colours, and a nonzero `colors` overrides the count derived from
// the depth.
bool CImage::CreateWithDepth(int32_t w, int32_t h, int32_t depth, int32_t colors) {
  if (depth == 1) return Create(w, h, 1, 2);
  if (depth <= 8) return Create(w, h, 8, colors != 0 ? colors : (1 << (depth < 1 ? 8 : depth)));
  if (depth <= 24) return Create(w, h, 24, 0);
  return Create(w, h, 32, 0);
}

// Matches size, depth and palette but copies no pixels, and GDI's colour table is left for the
// caller to update.
bool CImage::CreateLike(const CImage* other) {
  if (!Create(other->width, other->height, other->bitsPerPixel, other->colorCount)) return false;
  if (bitsPerPixel == 1 || bitsPerPixel == 8) CopyPalette(other);
  return true;
}

void CImage::CopyPalette(const CImage* other) {
  if (!palette || !other->palette) return;
  // Copies as many entries as both palettes have; further entries here keep their colours.
  int32_t n = colorCount < other->colorCount ? colorCount : other->colorCount;
  std::memcpy(palette, other->palette, size_t(n) * sizeof(RgbaColor));
}

// `other` must not be this image, because its pixels are destroyed first. Later frames are not
// copied, and on failure the image is left empty, which callers test with IsEmpty.
void CImage::CopyFrom(const CImage* other) {
  Destroy();
  if (!CreateLike(other)) {
    Destroy();
    return;
  }
  if (other->metadata) {
    other->metadata->AddRef();
    metadata = other->metadata;
  }
  fileTime = other->fileTime;
  // One block copy is enough: both images have the same size and depth, hence the same stride.
  if (other->bits) std::memcpy(bits, other->bits, GetImageSize());
  UpdateColorTable();
  frameDelay = other->frameDelay;
  rowsDecoded = other->rowsDecoded;
  topDown = other->topDown;
  animated = other->animated;
  ready = other->ready;
  complete = other->complete;
  fullWidth = other->fullWidth;
  fullHeight = other->fullHeight;
  hasAlpha = other->hasAlpha;
  hasFillColor = other->hasFillColor;
  fillColor = other->fillColor;
  loading = 0;
}

// Frees pixels, palette, frames and the metadata reference, so Create can run again. The path and
// the format are kept.
void CImage::Destroy() {
  // The pixels go to the pool for the next picture of this size, or away.
  if (bitmap && !BitmapPool().Keep(bitmap, &pixelFile)) DeleteObject(bitmap);
  width = height = fullWidth = fullHeight = stride = 0;
  hasAlpha = hasFillColor = 0;
  fillColor = 0;
  bitmap = nullptr;
  bits = nullptr;
  std::free(palette);
  palette = nullptr;
  colorCount = 0;
  std::free(bitmapInfo);
  bitmapInfo = nullptr;
  // A frame leaves the list before it is released, so the list never holds a dead pointer.
  while (!frames.empty()) {
    CImage* last = frames.back();
    frames.pop_back();
    last->Release();
  }
  if (metadata) metadata->Release();
  metadata = nullptr;
  if (readyEvent) ResetEvent(readyEvent);
  if (sizeEvent) ResetEvent(sizeEvent);
  fileTime = FILETIME{};
}

bool CImage::UpdateColorTable() {
  if (bitsPerPixel != 1 && bitsPerPixel != 8) return true;
  if (!bitmap || !palette) return false;
  // Keep the info block in step so that code drawing from it sees the palette.
  if (bitmapInfo) std::memcpy(bitmapInfo->bmiColors, palette, size_t(colorCount) * sizeof(RGBQUAD));
  MemoryDc dc;
  if (!dc.get()) return false;
  // SetDIBColorTable works on the bitmap selected into the DC. The old object is selected back
  // before the DC is deleted, since a bitmap must not stay selected.
  HGDIOBJ old = SelectObject(dc.get(), bitmap);
  UINT set = SetDIBColorTable(dc.get(), 0, UINT(colorCount), reinterpret_cast<const RGBQUAD*>(palette));
  SelectObject(dc.get(), old);
  // A table that was set only in part counts as a failure.
  return set == UINT(colorCount);
}

// ---- CImage: access ----

uint8_t* CImage::GetScanLine(int32_t row, bool fromTop) const {
  // Memory is top-down, so counting from the bottom is flipped: in a height of 10, row 0 becomes
  // 9. The row is not checked, so it must lie in 0 to height - 1 and the pixels must exist.
  int32_t r = fromTop ? row : height - 1 - row;
  return bits + size_t(r) * size_t(stride);
}

CImage* CImage::GetFrame(int32_t index) {
  // Index 0 is the picture itself and index n is `frames[n - 1]`. No reference is added for the
  // caller.
  if (index == 0) return this;
  if (index < 0 || size_t(index) > frames.size()) return nullptr;
  return frames[size_t(index) - 1];
}

ImageFormat CImage::GetFormat() const { return format != kFormatNone ? format : GetImageFormatFromPath(path); }

const wchar_t* CImage::GetFormatName() const { return GetImageFormatName(GetImageFormatFromPath(path)); }

bool CImage::IsGrayscale() const {
  if (bitsPerPixel != 8 || colorCount != 256 || !palette) return false;
  // The palette must be the identity ramp, so that a pixel's index equals its grey level. Alpha is
  // not compared.
  for (int i = 0; i < 256; ++i)
    if (palette[i].red != i || palette[i].green != i || palette[i].blue != i) return false;
  return true;
}

// Returns the first exact match, or -1 when there is none or no palette.
int32_t CImage::FindPaletteIndex(const RgbaColor& color) const {
  for (int32_t i = 0; palette && i < colorCount; ++i)
    if (palette[i] == color) return i;
  return -1;
}

void CImage::SetModified(bool value) {
  modified = value ? 1 : 0;
  // The stored size and time describe the file, which an edited picture no longer matches.
  // Clearing the flag does not bring them back.
  if (value) {
    fileSize = 0;
    fileTime = FILETIME{};
  }
}

void CImage::SetPath(const wchar_t* newPath) {
  path[0] = 0;
  if (newPath) wcsncpy(path, newPath, MAX_PATH - 1);
  // wcsncpy writes no terminator when the source is too long, so the last slot is set here. Longer
  // paths are cut to MAX_PATH - 1 characters.
  path[MAX_PATH - 1] = 0;
}

// Ownership passes to the caller, and Destroy will no longer free the bitmap. `bits` still points
// into it and is valid for as long as the caller keeps it.
HBITMAP CImage::DetachBitmap() {
  HBITMAP b = bitmap;
  bitmap = nullptr;
  return b;
}

// ---- CImage: editing and compositing ----

bool CImage::Fill(const RgbaColor& color) {
  // The fill colour is recorded even when there are no pixels to paint or the palette lacks the
  // colour.
  hasFillColor = 1;
  fillColor = color.ToColorRef();
  if (!bits) return false;
  if (bitsPerPixel == 8) {
    int32_t index = palette ? FindPaletteIndex(color) : -1;
    if (index < 0) return false;
    for (int32_t y = 0; y < height; ++y) std::memset(GetScanLine(y, true), index, size_t(width));
    return true;
  }
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  int bpp = BytesPerPixel(bitsPerPixel);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = GetScanLine(y, true);
    for (int32_t x = 0; x < width; ++x, p += bpp) {
      p[0] = color.blue;
      p[1] = color.green;
      p[2] = color.red;
      if (bpp == 4) p[3] = color.alpha;
    }
  }
  return true;
}

namespace {

// The arguments widen to 64 bits before the sums, so x + w cannot wrap around and pass the test.
// An empty rectangle is accepted.
bool RectInside(int64_t x, int64_t y, int64_t w, int64_t h, const CImage* img) {
  return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= img->width && y + h <= img->height;
}

}  // namespace

// Nothing is clipped or converted: the depths must match and both rectangles must fit, otherwise
// no pixel changes.
bool CImage::CopyRect(int32_t x, int32_t y, int32_t w, int32_t h, const CImage* src, int32_t sx, int32_t sy) {
  if (!src || !bits || !src->bits || src->bitsPerPixel != bitsPerPixel) return false;
  if (!RectInside(x, y, w, h, this) || !RectInside(sx, sy, w, h, src)) return false;
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  int bpp = BytesPerPixel(bitsPerPixel);
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(GetScanLine(y + r, true) + size_t(x) * bpp, src->GetScanLine(sy + r, true) + size_t(sx) * bpp,
                size_t(w) * bpp);
  return true;
}

bool CImage::CopyRectTransparent(int32_t x, int32_t y, int32_t w, int32_t h, const CImage* src, int32_t sx,
                                 int32_t sy, const RgbaColor& key, int32_t keyIndex) {
  if (!src || !bits || !src->bits || src->bitsPerPixel != bitsPerPixel) return false;
  if (!RectInside(x, y, w, h, this) || !RectInside(sx, sy, w, h, src)) return false;
  if (bitsPerPixel == 8) {
    int32_t k = keyIndex;
    // An index of -1 asks for a search by colour, with alpha 255. Other negative values, or a
    // colour that is not found, fail before anything is drawn.
    if (k == -1) k = src->FindPaletteIndex(RgbaColor{key.blue, key.green, key.red, 255});
    if (k < 0) return false;
    for (int32_t r = 0; r < h; ++r) {
      uint8_t* d = GetScanLine(y + r, true) + x;
      const uint8_t* s = src->GetScanLine(sy + r, true) + sx;
      for (int32_t c = 0; c < w; ++c)
        if (s[c] != k) d[c] = s[c];
    }
    return true;
  }
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  int bpp = BytesPerPixel(bitsPerPixel);
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* d = GetScanLine(y + r, true) + size_t(x) * bpp;
    const uint8_t* s = src->GetScanLine(sy + r, true) + size_t(sx) * bpp;
    for (int32_t c = 0; c < w; ++c, d += bpp, s += bpp) {
      // Alpha plays no part in the match; a matching pixel leaves the destination as it was.
      if (s[0] == key.blue && s[1] == key.green && s[2] == key.red) continue;
      std::memcpy(d, s, size_t(bpp));
    }
  }
  return true;
}

void CImage::PremultiplyAlpha() {
  if (!hasAlpha || bitsPerPixel != 32 || !bits) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = GetScanLine(y, true);
    for (int32_t x = 0; x < width; ++x, p += 4) {
      unsigned a = p[3];
      // Rounds down: 200 at alpha 128 becomes 25600 / 255 = 100. `hasAlpha` stays set, so a second
      // call would darken the picture again.
      p[0] = uint8_t(p[0] * a / 255);
      p[1] = uint8_t(p[1] * a / 255);
      p[2] = uint8_t(p[2] * a / 255);
    }
  }
}

// ---- CImage: production and metadata ----

void CImage::SignalReady() {
  if (bitsPerPixel == 32) hasAlpha = 1;
  // The flag is set before the event, so a thread woken by it finds the picture ready.
  ready = 1;
  SetEvent(readyEvent);
}

bool CImage::AllocMetafileHeader() {
  // Allocated once, zero-filled, and freed by the destructor rather than by Destroy.
  if (!metafileHeader) metafileHeader = static_cast<ENHMETAHEADER*>(std::calloc(1, sizeof(ENHMETAHEADER)));
  return metafileHeader != nullptr;
}

bool CImage::LoadMetadata() {
  // One read at a time: the properties pane, a save on the UI thread and a
  // batch worker may ask for the same picture's (or a copy's shared) holder
  // at once, and none may take a read still under way for "no metadata".
  std::lock_guard<std::mutex> hold(g_metadataLock);
  if (!metadata) metadata = new MetadataHolder();
  if (metadata->image) return true;
  // A file known to have no metadata is not opened again.
  if (metadata->read == MetadataRead::kNone) return false;
  // An edited copy carries no decoder's format: its file's name tells it.
  ImageFormat kind = GetFormat();
  if (kind == kFormatJpeg || kind == kFormatTiff || kind == kFormatPsd) {
    // The path of the first attempt stays in the shared holder, so copies that were given another
    // path still read the original file.
    if (metadata->source.empty()) metadata->source = path;
    metadata->Load(metadata->source.c_str());
  } else {
    metadata->read = MetadataRead::kNone;
  }
  return metadata->image != nullptr;
}

bool CImage::MetadataReadFailed() const {
  std::lock_guard<std::mutex> hold(g_metadataLock);
  return metadata && !metadata->image && metadata->read == MetadataRead::kFailed;
}

// ---- Free converters ----

bool ConvertBitsToGray(CImage* destination, const CImage* source) {
  if (!source || source->bitsPerPixel != 1 || !source->bits) return false;
  // The destination must be empty, since Create refuses to replace pixels. UpdateColorTable passes
  // the default grey ramp on to GDI.
  if (!destination->Create(source->width, source->height, 8, 256) || !destination->UpdateColorTable()) return false;
  // Each bit becomes the grey of its palette colour (with the usual palette,
  // 0 black and 1 white), so the grey picture looks like the source.
  uint8_t grey[2] = {0, 255};
  for (int i = 0; i < 2 && source->palette; ++i)
    grey[i] = GrayOf(source->palette[i].blue, source->palette[i].green, source->palette[i].red);
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* s = source->GetScanLine(y, true);
    uint8_t* d = destination->GetScanLine(y, true);
    // The leftmost pixel is the high bit: x = 10 reads byte 1 shifted right by 5.
    for (int32_t x = 0; x < source->width; ++x) d[x] = grey[(s[x >> 3] >> (7 - (x & 7))) & 1];
  }
  destination->rowsDecoded = destination->height;
  destination->SignalReady();
  destination->MarkComplete();
  return true;
}

bool ConvertPaletteToRgb(CImage* destination, const CImage* source) {
  if (!source || source->bitsPerPixel != 8 || !source->bits || !source->palette || source->colorCount < 1)
    return false;
  if (!destination->Create(source->width, source->height, 24, 0) || !destination->UpdateColorTable()) return false;
  // Indexes past the palette are clamped to its last entry: with 16 colours, pixel 200 takes entry
  // 15.
  int32_t last = source->colorCount - 1;
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* s = source->GetScanLine(y, true);
    uint8_t* d = destination->GetScanLine(y, true);
    for (int32_t x = 0; x < source->width; ++x, d += 3) {
      const RgbaColor& c = source->palette[s[x] < last ? s[x] : last];
      d[0] = c.blue;
      d[1] = c.green;
      d[2] = c.red;
    }
  }
  // The row count is set before readiness is signalled, so a waiting thread sees all rows as
  // present.
  destination->rowsDecoded = destination->height;
  destination->SignalReady();
  destination->MarkComplete();
  return true;
}

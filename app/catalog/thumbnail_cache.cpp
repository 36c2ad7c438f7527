// Making thumbnails and the thumbnail cache in the catalog (record layout in
// thumbnail_cache.h). Every table operation runs under the catalog lock;
// making a thumbnail holds no catalog lock.
#include "app/catalog/thumbnail_cache.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/application.h"
#include "app/catalog/folder_index.h"
#include "app/items/item_list.h"
#include "app/pictures/open_here.h"
#include "app/tags/tag_catalog.h"
#include "imaging/filter_resize.h"

namespace {

constexpr uint32_t kRecordSizeBytes = 24;  // time and the four sizes
constexpr int kThumbnailTable = 3;
// ParseRecord checks sides against this before creating an image, so a damaged record cannot ask
// for a huge bitmap.
constexpr int32_t kMaxThumbnailSide = 0x8000;

bool IsMetafileFormat(ImageFormat format) { return format == kFormatEmf || format == kFormatWmf; }

// The entry key of a file and class as stored (UTF-16LE with terminator);
// empty when it would be longer than a key may be.
std::wstring ClassKey(const wchar_t* fileKey, int sizeClass) {
  // File key "#7#a.jpg" and class 2 give "#7#a.jpg,2". The 16 extra units leave room for the comma
  // and the class after the longest file key.
  wchar_t key[kFolderKeyChars + 16];
  _snwprintf(key, kFolderKeyChars + 16, L"%s,%d", fileKey, sizeClass);
  key[kFolderKeyChars + 15] = L'\0';
  std::wstring text = key;
  if ((text.size() + 1) * sizeof(wchar_t) > kMaxThumbnailKeyBytes) return std::wstring();
  return text;
}

// GetFileKey numbers a folder it does not know yet, so even a plain cache lookup through here may
// add an entry to the folder index.
std::wstring EntryKey(const wchar_t* path, int sizeClass) {
  wchar_t fileKey[kFolderKeyChars];
  theApp.FolderIndex().GetFileKey(path, fileKey);
  return ClassKey(fileKey, sizeClass);
}

// The key's bytes as the table sees them (terminator included).
struct KeyStream : nDB::Stream {
  // The stream works directly on the string's buffer, so the string must outlive it. "#7#a.jpg,2"
  // has 10 units and is passed as 22 bytes with its terminator.
  explicit KeyStream(const std::wstring& key)
      : nDB::Stream(const_cast<wchar_t*>(key.c_str()), uint32_t((key.size() + 1) * 2),
                    uint32_t((key.size() + 1) * 2)) {}
};

nDB::Table* ThumbnailTable() { return theApp.CatalogTable(kThumbnailTable); }

// Reads an entry's record: whole (`prefix` 0) or only its first `prefix` bytes.
bool ReadRecord(const std::wstring& key, nDB::Stream* value, uint32_t prefix) {
  // ClassKey returns an empty key when the name is too long; such a file counts as not cached.
  if (key.empty()) return false;
  CriticalSectionLock hold(theApp.CatalogLock());
  nDB::Table* table = ThumbnailTable();
  if (!table) return false;
  KeyStream k(key);
  if (prefix) {
    // A fixed buffer of the prefix size limits what is fetched. The callers check the size they
    // got, since a damaged record may hold less.
    if (!value->Allocate(prefix)) return false;
  } else {
    value->ResetGrowable();
  }
  return table->Get(k, *value);
}

bool EntryExists(const std::wstring& key) {
  if (key.empty()) return false;
  CriticalSectionLock hold(theApp.CatalogLock());
  nDB::Table* table = ThumbnailTable();
  if (!table) return false;
  KeyStream k(key);
  return table->Contains(k);
}

// Whether a stored record's pixel format is one this build writes.
bool PlausibleHeader(int32_t width, int32_t height, uint8_t bpp) {
  return width > 0 && height > 0 && width <= kMaxThumbnailSide && height <= kMaxThumbnailSide &&
         (bpp == 1 || bpp == 8 || bpp == 24 || bpp == 32);
}

// Parses a whole record into a new image; null on any damage.
CImage* ParseRecord(nDB::Stream& record) {
  uint32_t size = record.GetSize();
  // The shortest header is the 24 bytes of time and sizes plus one byte each for pixel depth and
  // alpha. The fields after that must be read in the order StoreThumbnail writes them.
  if (size < kRecordSizeBytes + 2) return nullptr;
  CImage* image = new (std::nothrow) CImage();
  if (!image) return nullptr;
  record.Seek(0, 0);
  image->fileTime.dwLowDateTime = record.ReadInt32LE();
  image->fileTime.dwHighDateTime = record.ReadInt32LE();
  int32_t width = int32_t(record.ReadInt32LE());
  int32_t height = int32_t(record.ReadInt32LE());
  image->fullWidth = int32_t(record.ReadInt32LE());
  image->fullHeight = int32_t(record.ReadInt32LE());
  uint8_t bpp = 0, alpha = 0, fill = 0;
  record.Read(&bpp, 1);
  record.Read(&alpha, 1);
  image->hasAlpha = alpha == 1;
  // Only depths other than 32 carry the fill flag, and the colour follows only when the flag is 1.
  // Reading either one unconditionally would shift everything after it.
  if (bpp != 32) {
    record.Read(&fill, 1);
    image->hasFillColor = fill == 1;
    if (image->hasFillColor) image->fillColor = record.ReadInt32LE();
  }
  uint32_t colors = 0;
  if (bpp == 1 || bpp == 8) colors = record.ReadInt32LE();
  uint32_t maxColors = bpp == 1 ? 2 : bpp == 8 ? 256 : 0;
  // The checks run left to right: sizes, depth and colour count are proved before Create uses
  // them, and the palette must lie wholly inside the record before it is copied. The sum is made
  // in 64 bits so that it cannot wrap.
  if (!PlausibleHeader(width, height, bpp) || colors > maxColors ||
      uint64_t(record.GetPosition()) + uint64_t(colors) * 4 > size ||
      !image->Create(width, height, bpp, int32_t(colors))) {
    delete image;
    return nullptr;
  }
  if (colors) {
    record.Read(image->palette, colors * 4);
    image->UpdateColorTable();
  }
  uLongf raw = image->GetImageSize();
  uint32_t at = record.GetPosition();
  // The rest of the record is one zlib stream. On entry raw is the room in the bitmap, on return
  // the bytes unpacked; a stream that ends early leaves raw smaller and the image is rejected.
  if (at >= size || uncompress(image->bits, &raw, record.GetData() + at, size - at) != Z_OK ||
      raw != image->GetImageSize()) {
    delete image;
    return nullptr;
  }
  return image;
}

// Marks a thumbnail read from the cache as a finished bitmap.
void MarkFinished(CImage* image) {
  image->format = kFormatBmp;
  image->rowsDecoded = image->height;
  image->SignalProgress();
  image->SignalReady();
  image->MarkComplete();
}

}  // namespace

// ---------------------------------------------------------------------------
// Making thumbnails

CImage* RenderMetafileThumbnail(CImage* source, int32_t width, int32_t height, COLORREF background) {
  // The metafile is drawn over a filled background because it paints only its own shapes, and a
  // 24-bit bitmap has no alpha to leave the rest transparent. The new image records the source's
  // size as its full size.
  CImage* image = new (std::nothrow) CImage();
  if (!image) return nullptr;
  image->fullWidth = source->width;
  image->fullHeight = source->height;
  if (!image->Create(width, height, 24, 0)) {
    delete image;
    return nullptr;
  }
  // The source stays locked while its metafile is played, so that another thread taking the same
  // lock cannot change it midway.
  CriticalSectionLock hold(&source->lock);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, image->bitmap);
  RECT rect = {0, 0, width, height};
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
  if (source->metafile) PlayEnhMetaFile(dc, source->metafile, &rect);
  // GDI may batch drawing calls; flushing completes them before the bitmap's bits are read
  // directly. The bitmap is then taken out of the device context before that is deleted.
  GdiFlush();
  SelectObject(dc, old);
  DeleteDC(dc);
  image->rowsDecoded = height;
  image->MarkComplete();
  return image;
}

// Fits a source picture into the requested box. The source is only read and stays the caller's to
// release. Null means that there was nothing to draw or that creating the result failed.
CImage* MakeThumbnailImage(const CThumbnailRequest& request) {
  CImage* source = request.source;
  // Waits until the source is fully decoded, so this must not run on that decoder thread itself:
  // it would wait for its own end.
  if (source->decodeThread) WaitForSingleObject(source->decodeThread, INFINITE);
  if (source->width == 0 || source->height == 0 || (source->IsEmpty() && !source->metafile)) return nullptr;
  int32_t w = request.width, h = request.height;
  if (IsMetafileFormat(source->GetFormat())) {
    // The two sizes go in as the box and come back as the fitted size, which keeps the picture's
    // proportions.
    FitSizeInBox(source->width, source->height, &w, &h);
    return RenderMetafileThumbnail(source, w, h, request.background);
  }
  // A source may have been decoded at reduced size; fullWidth and fullHeight then hold the
  // picture's real size. Where they are 0 the source's own size stands in.
  int32_t fullWidth = source->fullWidth ? source->fullWidth : source->width;
  int32_t fullHeight = source->fullHeight ? source->fullHeight : source->height;
  double scale = FitSizeInBox(fullWidth, fullHeight, &w, &h);
  CImage* result = request.destination ? request.destination : new (std::nothrow) CImage();
  if (!result) return nullptr;
  bool ok;
  if (scale == 1.0) {
    result->CopyFrom(source);
    ok = !result->IsEmpty();
  } else {
    FilterResize resize;
    resize.mode = FilterResize::kExactSize;
    resize.width = w;
    resize.height = h;
    ok = resize.Apply(result, source);
  }
  if (!ok) {
    // Only an image created here is deleted on failure; a destination passed in remains the
    // caller's.
    if (result != request.destination) delete result;
    return nullptr;
  }
  // StoreThumbnail writes this time into the record, and StoredForAnotherTime later compares it
  // with the file's. Without it a fresh thumbnail would look out of date.
  result->fileTime = source->fileTime;
  result->fileSize = source->fileSize;
  result->fullWidth = fullWidth;
  result->fullHeight = fullHeight;
  result->hasFillColor = source->hasFillColor;
  result->fillColor = source->fillColor;
  if (source->GetFormat() == kFormatTga && source->bitsPerPixel == 32) result->hasAlpha = 1;
  return result;
}

CImage* LoadScaledImage(const wchar_t* path, int32_t width, int32_t height, COLORREF background,
                        CImage* destination) {
  // On this thread: thumbnails are made by kept workers, and a decoder
  // thread per picture would only add its start-up.
  CImage* picture = OpenImageHere(path, width, height);
  if (!picture) return nullptr;
  CThumbnailRequest request;
  request.source = picture;
  request.width = width;
  request.height = height;
  request.background = background;
  request.destination = destination;
  CImage* thumbnail = MakeThumbnailImage(request);
  // The picture can be released now, because the thumbnail has pixels of its own. This also runs
  // when no thumbnail could be made.
  theApp.ReleaseImage(picture);
  return thumbnail;
}

bool GetFileWriteTime(const wchar_t* path, FILETIME* time) {
  nDB::File file;
  if (!file.Open(path, nDB::kFileReadOnly)) return false;
  bool ok = GetFileTime(static_cast<HANDLE>(file.GetHandle()), nullptr, nullptr, time) != FALSE;
  file.Close();
  return ok;
}

// ---------------------------------------------------------------------------
// Size classes

bool CApplication::GetCustomThumbnailSize(int32_t* width, int32_t* height) {
  // Both sides must be set for a custom size to exist. On false the outputs are not written, so
  // callers must test the result before using them.
  if (m_customThumbWidth <= 0 || m_customThumbHeight <= 0) return false;
  *width = m_customThumbWidth;
  *height = m_customThumbHeight;
  return true;
}

// Picks the class a new thumbnail is filed under, which can differ from the class of the requested
// size. A picture small enough to be kept unreduced goes to class 0, so a reader asking for a
// smaller class finds it only by trying the other classes.
int CApplication::GetThumbnailStoreClass(const CImage* thumbnail, int32_t requestedWidth, int32_t requestedHeight) {
  if (requestedWidth == 0 || requestedHeight == 0 || requestedWidth >= kStandardThumbnailSize ||
      requestedHeight >= kStandardThumbnailSize)
    return 0;
  if (thumbnail->width == thumbnail->fullWidth && thumbnail->height == thumbnail->fullHeight) return 0;
  if (thumbnail->width >= kStandardThumbnailSize || thumbnail->height >= kStandardThumbnailSize) return 0;
  return GetThumbnailSizeClass(requestedWidth, requestedHeight);
}

// The tests are ordered and the first match wins. One matching side is enough for classes 0, 1 and
// 2, while the custom class 3 needs both; a custom size that shares its width with the explorer
// thumbnails is therefore class 1. Sizes that match nothing fall into class 2.
int CApplication::GetThumbnailSizeClass(int32_t width, int32_t height) {
  if (width == 0 || height == 0 || width == kStandardThumbnailSize || height == kStandardThumbnailSize) return 0;
  if (width == m_settings.explorerThumbnailWidth || height == m_settings.explorerThumbnailHeight) return 1;
  if (width == m_settings.explorerCompactThumbnailWidth || height == m_settings.explorerCompactThumbnailHeight)
    return 2;
  int32_t cw, ch;
  // The size test must stay behind the call, since cw and ch have no value when it returns false.
  if (GetCustomThumbnailSize(&cw, &ch) && cw == width && ch == height) return 3;
  return 2;
}

// ---------------------------------------------------------------------------
// Storing and reading

bool CApplication::StoreThumbnail(const wchar_t* path, CImage* thumbnail, int32_t requestedWidth,
                                  int32_t requestedHeight) {
  if (!thumbnail || thumbnail->IsEmpty()) return false;
  std::wstring key = EntryKey(path, GetThumbnailStoreClass(thumbnail, requestedWidth, requestedHeight));
  if (key.empty()) return false;
  nDB::Stream record;
  // Time and sizes come first so that ReadRecord can fetch them as a 24-byte prefix, without the
  // pixels. This order and ParseRecord's must change together, and records already stored would no
  // longer be readable.
  record.WriteInt32LE(thumbnail->fileTime.dwLowDateTime);
  record.WriteInt32LE(thumbnail->fileTime.dwHighDateTime);
  record.WriteInt32LE(uint32_t(thumbnail->width));
  record.WriteInt32LE(uint32_t(thumbnail->height));
  record.WriteInt32LE(uint32_t(thumbnail->fullWidth));
  record.WriteInt32LE(uint32_t(thumbnail->fullHeight));
  int32_t bpp = thumbnail->bitsPerPixel;
  record.WriteByte(uint8_t(bpp));
  record.WriteByte(thumbnail->hasAlpha ? 1 : 0);
  if (bpp != 32) {
    record.WriteByte(thumbnail->hasFillColor ? 1 : 0);
    if (thumbnail->hasFillColor) record.WriteInt32LE(thumbnail->fillColor);
  }
  if (bpp == 1 || bpp == 8) {
    record.WriteInt32LE(uint32_t(thumbnail->colorCount));
    record.Write(thumbnail->palette, uint32_t(thumbnail->colorCount) * 4);
  }
  // The packed pixels start here. A 32-bit image has a head of 26 bytes, a 24-bit one 27, or 31
  // with a fill colour, and an 8-bit one with 256 colours and no fill 27 + 4 + 1024 = 1055.
  uint32_t head = record.GetSize();
  uint32_t raw = thumbnail->GetImageSize();
  // compress writes straight into the record's buffer, so the room is reserved first and the data
  // pointer is fetched only afterwards. SetSize then cuts the record to what was really used.
  if (!record.Reserve(head + raw)) return false;
  uLongf packed = raw;
  // Output that would not fit in the raw size fails: such a record is not kept.
  if (compress(record.GetData() + head, &packed, thumbnail->bits, raw) != Z_OK) return false;
  record.SetSize(head + uint32_t(packed));

  // The lock is taken only now, so that packing the pixels does not hold up other threads that
  // need the catalog.
  CriticalSectionLock hold(m_catalog.Lock());
  nDB::Table* table = ThumbnailTable();
  if (!table) return false;
  SetCatalogDirty(true);
  KeyStream k(key);
  return table->Put(k, record);
}

// The lock is held for the read alone; unpacking happens after it is released. The image is
// returned without its ready signals, which GetCachedThumbnail adds.
CImage* CApplication::ReadThumbnailImage(const wchar_t* entryKey) {
  nDB::Stream record;
  if (!ReadRecord(entryKey, &record, 0)) return nullptr;
  return ParseRecord(record);
}

CImage* CApplication::GetCachedThumbnail(const wchar_t* path, int32_t width, int32_t height, COLORREF background,
                                         bool tryOtherClasses) {
  // Metafiles bypass the cache: they are opened and drawn anew on each call, in the given
  // background colour. IsThumbnailCachedForSize answers true for them for the same reason.
  if (IsMetafileFormat(GetImageFormatFromPath(path))) {
    CImage* picture = OpenImage(path, -1, -1, 0.0, false, false, true);
    if (!picture) return nullptr;
    CThumbnailRequest request;
    request.source = picture;
    request.width = width;
    request.height = height;
    request.background = background;
    CImage* thumbnail = MakeThumbnailImage(request);
    ReleaseImage(picture);
    return thumbnail;
  }
  int first = GetThumbnailSizeClass(width, height);
  CImage* image = ReadThumbnailImage(EntryKey(path, first).c_str());
  // With the first choice being class 2, the order is 2, 0, 1. A thumbnail from another class can
  // have a different size from the one asked for, so the caller must be ready to scale it.
  for (int c = 0; !image && tryOtherClasses && c <= 2; c++) {
    if (c != first) image = ReadThumbnailImage(EntryKey(path, c).c_str());
  }
  if (image) MarkFinished(image);
  return image;
}

// Lists file names in a folder that have a stored thumbnail of the given size's class, in key
// order, or in reverse key order with fromEnd. It reads keys only and does not check that the
// files still exist. False means that no name was found.
bool ListStoredThumbnails(const wchar_t* folder, int32_t width, int32_t height, size_t count, bool fromEnd,
                          std::vector<std::wstring>* names) {
  names->clear();
  wchar_t prefix[kFolderKeyChars];
  if (count == 0 || !folder || !theApp.FolderIndex().GetFolderKey(folder, prefix)) return false;
  wchar_t suffix[16];
  _snwprintf(suffix, 16, L",%d", theApp.GetThumbnailSizeClass(width, height));
  suffix[15] = L'\0';
  const size_t prefixChars = wcslen(prefix), suffixChars = wcslen(suffix);
  // The folder's keys all start with "#N#"; "#N$" lies just past the last.
  std::wstring bound = prefix;
  // Raising the closing '#' by one gives '$': for folder 7 the walk back starts from "#7$" instead
  // of "#7#".
  if (fromEnd) bound.back() = wchar_t(bound.back() + 1);
  // The size leaves out the terminator, which stored keys have at their end; with it the bound
  // would no longer be a prefix of the folder's keys.
  nDB::STREAM boundKey = {reinterpret_cast<uint8_t*>(bound.data()), uint32_t(bound.size() * 2),
                          uint32_t(bound.size() * 2), 0};
  // Other classes' records of the same files lie between: a bounded walk.
  size_t steps = count * 4 + 16;
  CriticalSectionLock hold(theApp.CatalogLock());
  nDB::Table* table = ThumbnailTable();
  nDB::Cursor* cursor = table ? table->CreateCursor() : nullptr;
  if (!cursor) return false;
  cursor->Seek(&boundKey);
  nDB::STREAM key = {nullptr, 0, nDB::kGrowable, 0};
  auto readKey = [&]() {
    // Each key is read into a fresh growable buffer, so the one before is freed first. The last
    // buffer is freed after the loop.
    std::free(key.data);
    key = {nullptr, 0, nDB::kGrowable, 0};
    return cursor->GetKey(&key) && key.data;
  };
  bool more = cursor->IsPositioned() && readKey();
  // Seek may stand on a neighbour outside the range.
  if (more && !fromEnd && nDB::CompareBytes(&key, &boundKey) < 0) more = cursor->MoveNext() && readKey();
  if (more && fromEnd && nDB::CompareBytes(&key, &boundKey) >= 0) more = cursor->MovePrevious() && readKey();
  while (more && names->size() < count && steps-- > 0) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(key.data);
    size_t chars = wcsnlen(text, key.size / 2);
    // The first key without the "#N#" prefix belongs to another folder and ends the walk.
    if (chars < prefixChars || wmemcmp(text, prefix, prefixChars) != 0) break;
    std::wstring name(text + prefixChars, chars - prefixChars);
    // With suffix ",1" the key "#7#a.jpg,1" yields "a.jpg", while "#7#a.jpg,2" is passed over. The
    // length test refuses a key that has no name before its suffix.
    if (name.size() > suffixChars && name.compare(name.size() - suffixChars, suffixChars, suffix) == 0) {
      name.resize(name.size() - suffixChars);
      names->push_back(std::move(name));
    }
    more = (fromEnd ? cursor->MovePrevious() : cursor->MoveNext()) && readKey();
  }
  std::free(key.data);
  table->ReleaseCursor(cursor);
  return !names->empty();
}

bool CApplication::IsThumbnailCached(const wchar_t* path, bool tryOtherClasses) {
  return IsThumbnailCachedForSize(path, kStandardThumbnailSize, kStandardThumbnailSize, tryOtherClasses);
}

bool CApplication::IsThumbnailCachedForSize(const wchar_t* path, int32_t, int32_t, bool tryOtherClasses) {
  if (IsMetafileFormat(GetImageFormatFromPath(path))) return true;
  if (EntryExists(EntryKey(path, 0))) return true;
  for (int c = 0; tryOtherClasses && c <= 2; c++) {
    if (EntryExists(EntryKey(path, c))) return true;
  }
  return false;
}

// width and height work both ways: they go in as the wanted size, which picks the class, and come
// back as the stored thumbnail's size. When nothing is found all outputs keep their values. Only
// the record's head is read, so no pixels are unpacked.
bool CApplication::LookupCachedThumbnail(const wchar_t* path, int32_t* width, int32_t* height, int32_t* fullWidth,
                                         int32_t* fullHeight, FILETIME* fileTime, bool tryOtherClasses) {
  int first = GetThumbnailSizeClass(*width, *height);
  nDB::Stream record;
  bool found = ReadRecord(EntryKey(path, first), &record, kRecordSizeBytes);
  for (int c = 0; !found && tryOtherClasses && c <= 2; c++) {
    if (c != first) found = ReadRecord(EntryKey(path, c), &record, kRecordSizeBytes);
  }
  if (!found || record.GetSize() < kRecordSizeBytes) return false;
  FILETIME time;
  time.dwLowDateTime = record.ReadInt32LE();
  time.dwHighDateTime = record.ReadInt32LE();
  *width = int32_t(record.ReadInt32LE());
  *height = int32_t(record.ReadInt32LE());
  *fullWidth = int32_t(record.ReadInt32LE());
  *fullHeight = int32_t(record.ReadInt32LE());
  if (fileTime) *fileTime = time;
  return true;
}

bool CApplication::ReadCachedThumbnailInfo(const wchar_t* path, int32_t* width, int32_t* height, int32_t* fullWidth,
                                           int32_t* fullHeight, bool tryOtherClasses) {
  return LookupCachedThumbnail(path, width, height, fullWidth, fullHeight, nullptr, tryOtherClasses);
}

// ---------------------------------------------------------------------------
// Following renames and changes

bool CApplication::RenameCachedThumbnails(const wchar_t* oldPath, const wchar_t* newPath) {
  // All six keys are built before the table is touched; building them may add the new folder to
  // the index.
  std::wstring oldKeys[3], newKeys[3];
  for (int c = 0; c <= 2; c++) {
    oldKeys[c] = EntryKey(oldPath, c);
    newKeys[c] = EntryKey(newPath, c);
  }
  CriticalSectionLock hold(m_catalog.Lock());
  nDB::Table* table = ThumbnailTable();
  if (!table) return false;
  SetCatalogDirty(true);
  bool moved = false;
  for (int c = 0; c <= 2; c++) {
    if (oldKeys[c].empty() || newKeys[c].empty()) continue;
    KeyStream from(oldKeys[c]), to(newKeys[c]);
    nDB::Stream record;
    record.ResetGrowable();
    if (!table->Get(from, record)) continue;
    // The old record goes before the new one is put: if both paths give the same key, the opposite
    // order would delete what was just stored.
    table->Delete(from);
    if (table->Put(to, record)) moved = true;
  }
  return moved;
}

namespace {

// True when an entry of the keys (class 0, else the first smaller class: a
// file thumbnailed only at a configured size must lose its entries when it
// changes too) holds a write time other than the file's now; with `force`,
// when there is an entry at all.
bool StoredForAnotherTime(const std::wstring (&keys)[3], const wchar_t* path, bool force) {
  nDB::Stream record;
  bool found = false;
  for (int c = 0; c <= 2 && !found; c++) found = ReadRecord(keys[c], &record, kRecordSizeBytes);
  // Without an entry there is nothing to compare, and the caller deletes nothing.
  if (!found || record.GetSize() < 8) return false;
  FILETIME stored;
  stored.dwLowDateTime = record.ReadInt32LE();
  stored.dwHighDateTime = record.ReadInt32LE();
  if (force) return true;
  FILETIME now;
  // A file whose time cannot be read, because it is gone or cannot be opened, counts as unchanged
  // and keeps its entries.
  return GetFileWriteTime(path, &now) && CompareFileTime(&now, &stored) != 0;
}

// Deletes the entries of size classes 0 to 2 (an empty key is none).
void DeleteEntries(const std::wstring (&keys)[3]) {
  CriticalSectionLock hold(theApp.CatalogLock());
  nDB::Table* table = ThumbnailTable();
  if (!table) return;
  theApp.SetCatalogDirty(true);
  for (const std::wstring& key : keys) {
    if (key.empty()) continue;
    KeyStream k(key);
    table->Delete(k);
  }
}

}  // namespace

// Without checkTime the entries are deleted unconditionally and force has no effect. With it they
// go only if the stored time differs from the file's, or, with force, if an entry exists at all.
void CApplication::RemoveCachedThumbnails(const wchar_t* path, bool checkTime, bool force) {
  {
    // Leaving early when there is no table avoids building keys, which could add the folder to the
    // index for nothing.
    CriticalSectionLock hold(m_catalog.Lock());
    if (!ThumbnailTable()) return;
  }
  std::wstring keys[3];
  for (int c = 0; c <= 2; c++) keys[c] = EntryKey(path, c);
  if (checkTime && !StoredForAnotherTime(keys, path, force)) return;
  DeleteEntries(keys);
}

void CApplication::RemoveCachedItemThumbnails(CItems* list, int index, bool checkTime) {
  wchar_t itemKey[kFolderKeyChars];
  // GetItemKey also covers files held inside a tag catalogue, which have no path of their own to
  // build a key from.
  FolderIndex().GetItemKey(list, index, itemKey);
  std::wstring keys[3];
  for (int c = 0; c <= 2; c++) keys[c] = ClassKey(itemKey, c);
  if (checkTime) {
    // A file held inside its tag catalogue has no write time of its own to
    // differ: its entries stay.
    auto* tags = list->GetKind() == kTagItems ? static_cast<CTagItemsData*>(list) : nullptr;
    if (tags && tags->catalog && tags->catalog->EmbedsFiles()) return;
    wchar_t path[MAX_PATH] = L"";
    {
      // The path is copied out under the list's lock, which is released before the file is opened
      // and the catalog is read.
      ItemsLock hold(list);
      list->GetItemPath(path, MAX_PATH, index);
    }
    if (!StoredForAnotherTime(keys, path, false)) return;
  }
  DeleteEntries(keys);
}

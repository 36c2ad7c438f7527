#include "app/pictures/picture_metadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "app/pictures/jpeg_head.h"
#include "imaging/filter_geometry.h"
#include "imaging/image.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_transform.h"
#include "storage/ndb_file.h"
#include "storage/ndb_stream.h"
#include "storage/safe_replace.h"

namespace {

void DeleteExivImage(void* image) { delete static_cast<Exiv2::Image*>(image); }

// The first read of a picture file: the whole of most JPEGs' heads, and of
// small files.
constexpr size_t kFirstRead = 64 * 1024;
// A head that grows past this (a damaged file, or one with megabytes of
// metadata segments) is left to the mapped file instead.
constexpr size_t kMaxHeadRead = 16 * 1024 * 1024;

// The bytes of a picture file that the library reads its metadata from: a
// JPEG's segments up to the scan, read into memory; a small file whole, read;
// any other file mapped whole. Under Wine mapping a file costs several times
// reading its first blocks, and the library stops at a JPEG's scan anyway.
class PictureBytes {
 public:
  bool Read(const wchar_t* path);
  // After a failed Read: the file was there and held no byte.
  bool Empty() const { return empty_; }
  const uint8_t* data() const { return mapped_.GetData() ? mapped_.GetData() : head_.data(); }
  size_t size() const { return size_; }

 private:
  bool ReadTo(nDB::File& file, size_t want);

  std::vector<uint8_t> head_;
  nDB::MMFile mapped_;
  size_t size_ = 0;
  bool ended_ = false;
  bool empty_ = false;
};

// Reads on until `head_` holds `want` bytes or the file ends.
bool PictureBytes::ReadTo(nDB::File& file, size_t want) {
  size_t have = head_.size();
  head_.resize(want);
  while (have < want) {
    int32_t got = file.Read(head_.data() + have, uint32_t(want - have));
    if (got < 0) return false;
    if (got == 0) {  // shortened while being read
      ended_ = true;
      break;
    }
    have += size_t(got);
  }
  head_.resize(have);
  return true;
}

bool PictureBytes::Read(const wchar_t* path) {
  nDB::File file;
  if (!file.Open(path, nDB::kFileReadOnly)) return false;
  int64_t total = file.GetSize();
  empty_ = total == 0;
  if (total <= 0) return false;
  if (!ReadTo(file, size_t(std::min<uint64_t>(uint64_t(total), kFirstRead)))) return false;
  while (!ended_ && head_.size() < uint64_t(total)) {
    JpegHead head = FindJpegHead(head_.data(), head_.size());
    if (head.status == JpegHeadStatus::kEnd) {
      size_ = head.size;
      return true;
    }
    size_t want = std::max(head.size, 2 * head_.size());
    if (head.status == JpegHeadStatus::kWhole || want > kMaxHeadRead) {
      // Mapped, like any other file.
      file.Close();
      std::vector<uint8_t>().swap(head_);
      if (!mapped_.Map(path, nDB::kFileReadOnly) || mapped_.GetSize() <= 0) return false;
      size_ = size_t(mapped_.GetSize());
      return true;
    }
    if (!ReadTo(file, size_t(std::min<uint64_t>(uint64_t(total), want)))) return false;
  }
  size_ = head_.size();  // all of the file
  return size_ > 0;
}

// Opens the bytes as a picture of the library (it reads them in place, and
// only while readMetadata runs) and reads its metadata; null when the bytes
// are no picture it knows (*damaged clear) or when it refuses them (set).
Exiv2::Image* OpenExivImage(const uint8_t* data, size_t size, bool* damaged) {
  *damaged = false;
  try {
    // The type checks read past the end of a few bytes and throw: those
    // bytes are no picture either.
    if (Exiv2::ImageFactory::getType(data, long(size)) == Exiv2::ImageType::none) return nullptr;
  } catch (...) {
    return nullptr;
  }
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, long(size));
    if (!image.get()) return nullptr;
    image->readMetadata();
    return image.release();
  } catch (...) {
    *damaged = true;
    return nullptr;
  }
}

// A file that is not there holds no metadata; one that is there but cannot
// be read (shared away, a failing disk) may hold some.
bool FileIsMissing(const wchar_t* path) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

void* LoadMetadataFromFile(const wchar_t* path, void (**deleter)(void*), bool* failed) {
  Exiv2::Image* image = nullptr;
  bool damaged = false;
  try {
    PictureBytes bytes;
    if (!bytes.Read(path)) {
      *failed = !FileIsMissing(path) && !bytes.Empty();
      return nullptr;
    }
    image = OpenExivImage(bytes.data(), bytes.size(), &damaged);
  } catch (...) {  // no memory for the head
    *failed = true;
    return nullptr;
  }
  *failed = damaged;
  if (image) *deleter = DeleteExivImage;
  return image;
}

// Copies `from` past `offset` to the end onto `to`, through one small buffer.
bool CopyFileTail(nDB::File& from, int64_t offset, nDB::File& to) {
  if (from.Seek(offset, 0) != offset) return false;
  std::vector<uint8_t> buffer(256 * 1024);
  for (;;) {
    int32_t got = from.Read(buffer.data(), uint32_t(buffer.size()));
    if (got <= 0) return got == 0;
    if (to.Write(buffer.data(), uint32_t(got)) != got) return false;
  }
}

// ---- Turned metadata ----

// True when the filter turns or mirrors the picture; `exchanges` tells
// whether the sides change places (quarter turns).
bool IsTurn(const Filter& edit, bool* exchanges) {
  *exchanges = false;
  if (dynamic_cast<const FilterFlip*>(&edit)) return true;
  if (const auto* rotate = dynamic_cast<const FilterRotate*>(&edit)) {
    *exchanges = rotate->angle == 90.0 || rotate->angle == 270.0 || rotate->angle == -90.0;
    return true;
  }
  return false;
}

// A picture file's bytes, read whole; empty when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const wchar_t* path) {
  std::vector<uint8_t> bytes;
  nDB::File file;
  if (!file.Open(path, nDB::kFileReadOnly)) return bytes;
  int64_t size = file.GetSize();
  if (size <= 0 || size > (int64_t(64) << 20)) return bytes;
  bytes.resize(size_t(size));
  if (file.Read(bytes.data(), uint32_t(size)) != int32_t(size)) bytes.clear();
  return bytes;
}

// The JPEG thumbnail turned by the filter, re-encoded; empty when it cannot
// be decoded or encoded.
std::vector<uint8_t> TurnThumbnail(const uint8_t* data, size_t size, Filter& turn) {
  std::vector<uint8_t> turned;
  std::vector<uint8_t> copy(data, data + size);
  nDB::Stream stream(copy.data(), uint32_t(copy.size()), uint32_t(copy.size()));
  CImage* decoded = new (std::nothrow) CImage();
  CImage* out = new (std::nothrow) CImage();
  JpegDecoder decoder;
  // The filters keep no state between pictures: the caller's filter is
  // applied as it stands.
  if (decoded && out && decoder.DecodeStream(&stream, decoded) && turn.Apply(out, decoded)) {
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    if (GetTempPathW(MAX_PATH, folder) && GetTempFileNameW(folder, L"qmt", 0, name)) {
      JpegEncoder encoder;
      encoder.quality = 90;
      if (encoder.Encode(name, out)) turned = ReadWholeFile(name);
      DeleteFileW(name);
    }
  }
  if (decoded) decoded->Release();
  if (out) out->Release();
  return turned;
}

// Rewrites the data as the turned picture's; true when anything changed.
bool TurnExivData(Exiv2::ExifData& exif, Exiv2::XmpData& xmp, Filter& turn, bool exchanges) {
  bool changed = false;
  for (const char* key : {"Exif.Image.Orientation", "Exif.Thumbnail.Orientation"}) {
    auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found != exif.end() && found->toLong() != 1) {
      found->setValue("1");
      changed = true;
    }
  }
  auto xmpFound = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
  if (xmpFound != xmp.end() && xmpFound->toString() != "1") {
    xmpFound->setValue("1");
    changed = true;
  }
  if (exchanges) {
    auto x = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
    auto y = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
    if (x != exif.end() && y != exif.end()) {
      long width = x->toLong(), height = y->toLong();
      if (width != height) {
        x->setValue(std::to_string(height));
        y->setValue(std::to_string(width));
        changed = true;
      }
    }
  }
  Exiv2::ExifThumbC thumbnail(exif);
  if (std::string(thumbnail.mimeType()) == "image/jpeg") {
    Exiv2::DataBuf bytes = thumbnail.copy();
    if (bytes.size_ > 0) {
      std::vector<uint8_t> turned = TurnThumbnail(bytes.pData_, size_t(bytes.size_), turn);
      if (!turned.empty()) {
        Exiv2::ExifThumb(exif).setJpegThumbnail(turned.data(), long(turned.size()));
        changed = true;
      }
    }
  }
  return changed;
}

// A holder for data that belongs to no file: an image of the library kept
// in memory.
MetadataHolder* HolderOf(const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc, const Exiv2::XmpData& xmp) {
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg);
  if (!image.get()) return nullptr;
  image->setExifData(exif);
  image->setIptcData(iptc);
  image->setXmpData(xmp);
  auto* holder = new MetadataHolder();
  holder->image = image.release();
  holder->deleteImage = DeleteExivImage;
  holder->read = MetadataRead::kRead;
  return holder;
}


}  // namespace

void InstallMetadataReader() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The XMP toolkit must be set up before two threads may use it.
    Exiv2::XmpParser::initialize();
    SetMetadataLoader(LoadMetadataFromFile);
  });
}

bool HasPictureMetadata(const MetadataHolder* holder) {
  if (!holder || !holder->image) return false;
  Exiv2::Image* image = static_cast<Exiv2::Image*>(holder->image);
  return !image->exifData().empty() || !image->iptcData().empty() || !image->xmpData().empty() ||
         !image->xmpPacket().empty();
}

bool CarryPictureMetadata(MetadataHolder* holder, std::vector<uint8_t>* bytes) {
  if (!holder || !holder->image || !bytes || bytes->empty()) return false;
  Exiv2::Image* source = static_cast<Exiv2::Image*>(holder->image);
  Exiv2::Image* target = nullptr;
  try {
    Exiv2::ExifData exif = source->exifData();
    Exiv2::IptcData iptc = source->iptcData();
    Exiv2::XmpData xmp = source->xmpData();
    Exiv2::Image::AutoPtr opened = Exiv2::ImageFactory::open(bytes->data(), long(bytes->size()));
    if (!opened.get()) return false;
    opened->setExifData(exif);
    opened->setIptcData(iptc);
    opened->setXmpData(xmp);
    opened->writeMetadata();
    Exiv2::BasicIo& io = opened->io();
    if (io.open() != 0) return false;
    Exiv2::DataBuf written = io.read(long(io.size()));
    io.close();
    if (written.size_ <= 0) return false;
    bytes->assign(written.pData_, written.pData_ + written.size_);
    target = opened.release();
  } catch (...) {
    delete target;
    return false;
  }
  holder->Reset();
  holder->image = target;
  holder->deleteImage = DeleteExivImage;
  return true;
}

bool WriteJpegWithMetadata(MetadataHolder* holder, const wchar_t* encoded, const wchar_t* target) {
  std::vector<uint8_t> head;
  size_t cut = 0;
  try {
    PictureBytes bytes;
    if (!bytes.Read(encoded)) return false;
    head.assign(bytes.data(), bytes.data() + bytes.size());
    cut = bytes.size();
  } catch (...) {  // no memory for the head
    return false;
  }
  if (!CarryPictureMetadata(holder, &head)) return false;
  nDB::File from, to;
  if (!from.Open(encoded, nDB::kFileReadOnly) || !to.Open(target, nDB::kFileWriteOnly | nDB::kFileTruncate))
    return false;
  bool ok = to.Write(head.data(), uint32_t(head.size())) == int32_t(head.size()) &&
            CopyFileTail(from, int64_t(cut), to);
  return to.Close() && ok;
}

CImage* NewEditedPicture(const wchar_t* path, CImage* source, Filter& edit) {
  bool exchanges = false;
  source->LoadMetadata();
  MetadataHolder* shared = source->metadata;
  if (!IsTurn(edit, &exchanges) || !HasPictureMetadata(shared)) return new CImage(path, shared);
  MetadataHolder* turned = nullptr;
  try {
    auto* image = static_cast<Exiv2::Image*>(shared->image);
    Exiv2::ExifData exif = image->exifData();
    Exiv2::XmpData xmp = image->xmpData();
    TurnExivData(exif, xmp, edit, exchanges);
    turned = HolderOf(exif, image->iptcData(), xmp);
  } catch (...) {
    turned = nullptr;
  }
  // Data the library cannot copy stays as the source has it.
  if (!turned) return new CImage(path, shared);
  CImage* picture = new CImage(path, turned);
  turned->Release();
  return picture;
}

bool TurnJpegFileMetadata(const wchar_t* path, int operation, int angle) {
  std::unique_ptr<Filter> turn;
  if (operation == FilterJpegTran::kRotate) {
    auto* rotate = new FilterRotate;
    rotate->angle = angle;
    turn.reset(rotate);
  } else {
    auto* flip = new FilterFlip;
    flip->direction = operation == FilterJpegTran::kFlipVertical ? 1 : 0;
    turn.reset(flip);
  }
  bool exchanges = false;
  IsTurn(*turn, &exchanges);
  MetadataHolder holder;
  if (!holder.Load(path)) return holder.read != MetadataRead::kFailed;
  auto* image = static_cast<Exiv2::Image*>(holder.image);
  try {
    Exiv2::ExifData exif = image->exifData();
    Exiv2::XmpData xmp = image->xmpData();
    if (!TurnExivData(exif, xmp, *turn, exchanges)) return true;
    image->setExifData(exif);
    image->setXmpData(xmp);
  } catch (...) {
    return false;
  }
  nDB::SafeReplace replace(path);
  return replace.Ready() && WriteJpegWithMetadata(&holder, path, replace.TemporaryPath()) && replace.Commit();
}

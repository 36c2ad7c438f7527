#include "app/pictures/picture_metadata.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

#include "imaging/image.h"

namespace {

void DeleteExivImage(void* image) { delete static_cast<Exiv2::Image*>(image); }

// Opens the bytes as a picture of the library (it copies them) and reads its
// metadata; null when the bytes are no picture it knows or are damaged.
Exiv2::Image* OpenExivImage(const uint8_t* data, size_t size) {
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, long(size));
    if (!image.get()) return nullptr;
    image->readMetadata();
    return image.release();
  } catch (...) {
    return nullptr;
  }
}

void* LoadMetadataFromBytes(const uint8_t* data, size_t size, void (**deleter)(void*)) {
  Exiv2::Image* image = OpenExivImage(data, size);
  if (image) *deleter = DeleteExivImage;
  return image;
}

}  // namespace

void InstallMetadataReader() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The XMP toolkit must be set up before two threads may use it.
    Exiv2::XmpParser::initialize();
    SetMetadataLoader(LoadMetadataFromBytes);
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

// GifEncoder: one picture as a single-frame GIF89a with a 256-entry global
// table, compressed by a hashing LZW coder (open addressing over 5003 slots
// with a secondary probe), codes 9 to 12 bits wide.
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/depth_filters.h"
#include "imaging/gif_codec.h"
#include "seh/seh_guard.h"

namespace {

constexpr int kHashSize = 5003;
constexpr int kInitialBits = 9;
constexpr int kClear = 256, kEnd = 257, kFirstFree = 258;
constexpr int kMaxBits = 12, kMaxMaxCode = 1 << kMaxBits;

class LzwEncoder {
 public:
  explicit LzwEncoder(std::vector<uint8_t>& out) : out_(out) {}

  void Compress(const CImage* picture) {
    ClearHash();
    bool first = true;
    int prefix = 0;
    for (int32_t y = 0; y < picture->height; ++y) {
      const uint8_t* row = picture->GetScanLine(y, true);
      for (int32_t x = 0; x < picture->width; ++x) {
        int p = row[x];
        if (first) {
          prefix = p;
          first = false;
          Output(kClear);
          continue;
        }
        prefix = Step(prefix, p);
      }
    }
    Output(prefix);
    Output(kEnd);
  }

 private:
  void ClearHash() {
    for (int32_t& k : keys_) k = -1;
  }

  // Returns the new prefix after pixel p.
  int Step(int prefix, int p) {
    int32_t key = (int32_t(p) << 12) + prefix;
    int h = (p << 4) ^ prefix;
    if (keys_[h] == key) return codes_[h];
    if (keys_[h] >= 0) {
      int d = h == 0 ? 1 : kHashSize - h;
      do {
        h -= d;
        if (h < 0) h += kHashSize;
        if (keys_[h] == key) return codes_[h];
      } while (keys_[h] >= 0);
    }
    Output(prefix);
    if (nextFree_ < kMaxMaxCode) {
      codes_[h] = uint16_t(nextFree_++);
      keys_[h] = key;
    } else {
      ClearHash();
      nextFree_ = kFirstFree;
      clearPending_ = true;
      Output(kClear);
    }
    return p;
  }

  void Output(int code) {
    accumulator_ &= (1u << bits_) - 1;
    accumulator_ |= uint32_t(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      Byte(uint8_t(accumulator_));
      accumulator_ >>= 8;
      bits_ -= 8;
    }
    if (clearPending_) {
      width_ = kInitialBits;
      maxCode_ = (1 << width_) - 1;
      clearPending_ = false;
    } else if (nextFree_ > maxCode_) {
      ++width_;
      maxCode_ = width_ == kMaxBits ? kMaxMaxCode : (1 << width_) - 1;
    }
    if (code == kEnd) {
      while (bits_ > 0) {
        Byte(uint8_t(accumulator_));
        accumulator_ >>= 8;
        bits_ -= 8;
      }
      Flush();
    }
  }

  void Byte(uint8_t b) {
    packet_[packetLength_++] = b;
    if (packetLength_ >= 254) Flush();
  }

  void Flush() {
    if (packetLength_ == 0) return;
    out_.push_back(uint8_t(packetLength_));
    out_.insert(out_.end(), packet_, packet_ + packetLength_);
    packetLength_ = 0;
  }

  std::vector<uint8_t>& out_;
  int32_t keys_[kHashSize];
  uint16_t codes_[kHashSize] = {};
  int width_ = kInitialBits;
  int maxCode_ = (1 << kInitialBits) - 1;
  int nextFree_ = kFirstFree;
  bool clearPending_ = false;
  uint32_t accumulator_ = 0;
  int bits_ = 0;
  uint8_t packet_[256];
  int packetLength_ = 0;
};

void PutU16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// The 8-bit picture to write: the image itself, or a converted copy (owned by `holder`).
const CImage* ChoosePicture(CImage* image, CImage*& holder) {
  holder = nullptr;
  if (image->bitsPerPixel == 8) return image;
  if (image->bitsPerPixel != 1 && image->bitsPerPixel != 24 && image->bitsPerPixel != 32) return nullptr;
  holder = new CImage(image->path);
  bool ok = image->bitsPerPixel == 1 ? ConvertBitsToGray(holder, image) : FilterQuantize().Apply(holder, image);
  if (!ok) {
    holder->Release();
    holder = nullptr;
    return nullptr;
  }
  return holder;
}

bool EncodeBody(const wchar_t* path, CImage* image) {
  if (!image || !image->bits) return false;
  CImage* converted = nullptr;
  const CImage* picture = ChoosePicture(image, converted);
  if (!picture) return false;
  struct Release {
    CImage* i;
    ~Release() { if (i) i->Release(); }
  } release{converted};

  std::vector<uint8_t> out;
  out.reserve(size_t(picture->width) * picture->height / 2 + 1024);
  const char* signature = "GIF89a";
  out.insert(out.end(), signature, signature + 6);
  PutU16(out, uint32_t(picture->width));
  PutU16(out, uint32_t(picture->height));
  out.push_back(0x87);  // global table of 256 entries, not sorted
  out.push_back(0);     // background index
  out.push_back(0);     // aspect
  for (int32_t i = 0; i < 256; ++i) {
    // Entries past the picture's palette are written as zeros so that the
    // table spans 768 bytes whatever the file held before.
    RgbaColor c = i < picture->colorCount && picture->palette ? picture->palette[i] : RgbaColor{};
    out.insert(out.end(), {c.red, c.green, c.blue});
  }
  out.push_back(0x2C);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU16(out, uint32_t(picture->width));
  PutU16(out, uint32_t(picture->height));
  out.push_back(0);  // no local table, not interlaced
  out.push_back(8);  // LZW minimum code size
  {
    auto lzw = std::make_unique<LzwEncoder>(out);
    lzw->Compress(picture);
  }
  out.push_back(0);     // end of the image data
  out.push_back(0x3B);  // trailer

  nDB::File file;
  if (!file.Open(path, nDB::kFileWriteOnly | nDB::kFileCreate)) return false;
  StoreFileTime(file, const_cast<CImage*>(picture));
  bool ok = file.Write(out.data(), uint32_t(out.size())) == int32_t(out.size());
  // Written over in place: cut off what an older, longer file left.
  if (ok) ok = file.SetSize(int64_t(out.size()));
  file.Close();
  return ok;
}

}  // namespace

bool GifEncoder::Encode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return EncodeBody(path, image); }, false);
}

/*
 * Walks the blocks of a memory-mapped GIF with one read position, `pos_`, which the LZW decoder
 * also advances through a pointer. A graphic control extension leaves its disposal, transparency
 * and delay in members for the image that follows. That image is decoded into a temporary 8-bit
 * frame and then composed: the first one becomes the caller's image and marks it ready, later ones
 * are appended to its frames as full screens. The callbacks run after the trailer is reached, so
 * they report a file that was read to its end.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/byte_reader.h"
#include "imaging/gif_codec.h"
#include "imaging/gif_lzw.h"
#include "seh/seh_guard.h"

namespace {

// Releases a frame image unless it was handed on.
struct ImageHolder {
  CImage* image;
  explicit ImageHolder(CImage* i) : image(i) {}
  ~ImageHolder() { if (image) image->Release(); }
  // Gives up ownership: the pointer is cleared, so the destructor no longer releases the image.
  CImage* Take() { CImage* i = image; image = nullptr; return i; }
  CImage* operator->() const { return image; }
};

struct Descriptor {
  int32_t left, top, width, height;
  bool interlaced;
};

class GifReader {
 public:
  GifReader(CImage* image, const uint8_t* data, size_t size, DecodeCallback callback)
      : image_(image), in_(data, size), callback_(callback) {}
  bool Run();

 private:
  bool Byte(uint8_t* b) {
    if (!in_.Has(pos_, 1)) return false;
    *b = in_.U8(pos_++);
    return true;
  }
  bool SkipSubBlocks();
  bool ReadExtension();
  bool ReadImage();
  bool DecodePixels(CImage* frame, const Descriptor& d);
  bool Compose(CImage* frame, const Descriptor& d);
  bool ComposeFirst(CImage* frame, const Descriptor& d);
  void Draw(CImage* canvas, CImage* frame, const Descriptor& d);
  void Report(int32_t state, int32_t first = -1, int32_t count = -1) {
    if (callback_) callback_(image_, state, first, count);
  }

  CImage* image_;
  ByteReader in_;
  DecodeCallback callback_;
  size_t pos_ = 0;
  int32_t screenWidth_ = 0, screenHeight_ = 0;
  uint8_t background_ = 0;
  uint8_t globalTable_[256 * 3] = {};
  int32_t globalCount_ = 0;
  bool transparent_ = false;
  uint8_t transparentIndex_ = 0;
  uint32_t delay_ = 0;
  int disposal_ = 0, previousDisposal_ = 0;
  uint64_t frameBytes_ = 0;  // pixel memory of all frames, bounded like one picture
  // Kept on the heap because its tables take over 16 KB and the reader itself lives on the stack.
  // One decoder serves all images; Start resets it.
  std::unique_ptr<GifLzwDecoder> lzw_ = std::make_unique<GifLzwDecoder>();
};

// Leaves `pos_` just past the zero length byte. For the bytes 2, a, b, 0 it advances by 4. A
// sequence cut off by the end of the file fails.
bool GifReader::SkipSubBlocks() {
  for (;;) {
    uint8_t length;
    if (!Byte(&length)) return false;
    if (length == 0) return true;
    if (!in_.Has(pos_, length)) return false;
    pos_ += length;
  }
}

bool GifReader::ReadExtension() {
  uint8_t label;
  if (!Byte(&label)) return false;
  if (label == 0xF9) {
    // Six bytes follow the label: the size 4, four data bytes and the terminator 0, so both ends
    // are checked before any member changes.
    if (!in_.Has(pos_, 6) || in_.U8(pos_) != 4 || in_.U8(pos_ + 5) != 0) return false;
    uint8_t packed = in_.U8(pos_ + 1);
    // The disposal of the earlier picture decides what the next one is drawn on, so the old value
    // is saved before it is overwritten.
    previousDisposal_ = disposal_;
    disposal_ = (packed >> 2) & 7;
    transparent_ = packed & 1;
    // Hundredths of a second become milliseconds: 7 gives 70. The largest value, 65535, gives
    // 655350 and fits easily.
    delay_ = uint32_t(in_.U16(pos_ + 2)) * 10;
    transparentIndex_ = in_.U8(pos_ + 4);
    pos_ += 6;
    return true;
  }
  if (label == 0xFF) {
    if (!in_.Has(pos_, 12) || in_.U8(pos_) != 11) return false;
    const uint8_t* id = in_.At(pos_ + 1);
    pos_ += 12;
    if (std::memcmp(id, "NETSCAPE2.0", 11) != 0 && std::memcmp(id, "ANIMEXTS1.0", 11) != 0) return SkipSubBlocks();
    uint8_t size, subId, terminator;
    if (!Byte(&size) || !Byte(&subId)) return false;
    size_t extra = (subId & 7) == 1 ? 2 : (subId & 7) == 2 ? 4 : 0;  // loop count or buffer size, not kept
    if (!in_.Has(pos_, extra)) return false;
    pos_ += extra;
    return Byte(&terminator) && terminator == 0;
  }
  return SkipSubBlocks();  // comment, plain text and unknown extensions
}

bool GifReader::Run() {
  // 13 bytes are the 6-byte signature and version plus the 7-byte screen descriptor, so the fixed
  // offsets below need no further checks.
  if (!in_.Has(0, 13) || std::memcmp(in_.At(0), "GIF", 3) != 0) return false;
  if (std::memcmp(in_.At(3), "87a", 3) != 0 && std::memcmp(in_.At(3), "89a", 3) != 0) return false;
  screenWidth_ = in_.U16(6);
  screenHeight_ = in_.U16(8);
  uint8_t packed = in_.U8(10);
  background_ = in_.U8(11);
  pos_ = 13;
  if (packed & 0x80) {
    // 3 bits give 2 to 256 entries (n = 7: 2 << 7 = 256), so the copy below cannot exceed the 768
    // bytes of `globalTable_`.
    globalCount_ = 2 << (packed & 7);
    if (!in_.Has(pos_, size_t(globalCount_) * 3)) return false;
    std::memcpy(globalTable_, in_.At(pos_), size_t(globalCount_) * 3);
    pos_ += size_t(globalCount_) * 3;
  }
  for (;;) {
    uint8_t b;
    if (!Byte(&b)) return false;  // no trailer
    // Stray zero bytes between blocks are tolerated.
    if (b == 0) continue;
    if (b == 0x21) {
      if (!ReadExtension()) return false;
    } else if (b == 0x2C) {
      if (!ReadImage()) return false;
      if (image_->headerOnly) return true;
    } else if (b == 0x3B) {
      break;
    } else {
      return false;
    }
  }
  // A file that ends before any picture is refused, not shown as an empty one.
  if (!image_->ready) return false;
  image_->animated = image_->frames.empty() ? 0 : 1;
  Report(DecodeCreated);
  image_->rowsDecoded = image_->height;
  Report(DecodeRows, 0, image_->height);
  image_->MarkComplete();
  Report(DecodeFinished);
  return true;
}

bool GifReader::ReadImage() {
  if (!in_.Has(pos_, 9)) return false;
  Descriptor d{in_.U16(pos_), in_.U16(pos_ + 2), in_.U16(pos_ + 4), in_.U16(pos_ + 6), false};
  // A header-only request ends here, before any pixel memory is allocated; Run then returns
  // without reporting.
  if (image_->headerOnly) {
    image_->format = kFormatGif;
    image_->fullWidth = d.width;
    image_->fullHeight = d.height;
    image_->SignalProgress();
    return true;
  }
  uint8_t packed = in_.U8(pos_ + 8);
  pos_ += 9;
  d.interlaced = packed & 0x40;
  const bool local = packed & 0x80;
  const int32_t count = local ? (2 << (packed & 7)) : globalCount_;
  if (image_->cancelled) return false;

  ImageHolder frame(new CImage());
  // A count of 0, when there is neither a local nor a global table, makes CreateWithDepth choose
  // 256 colours, whose default palette is a grey ramp. A zero width or height fails here.
  if (!frame->CreateWithDepth(d.width, d.height, 8, count)) return false;
  const uint8_t* table = globalCount_ > 0 ? globalTable_ : nullptr;
  if (local) {
    if (!in_.Has(pos_, size_t(count) * 3)) return false;
    table = in_.At(pos_);
    pos_ += size_t(count) * 3;
  }
  // The file stores red, green, blue while RgbaColor starts with blue, hence the reversed indexes.
  // Without a table the grey ramp stays.
  if (table)
    for (int32_t i = 0; i < count; ++i)
      frame->palette[i] = RgbaColor{table[3 * i + 2], table[3 * i + 1], table[3 * i], 255};
  frame->UpdateColorTable();

  uint8_t minCodeSize;
  if (!Byte(&minCodeSize) || !lzw_->Start(&in_, &pos_, minCodeSize)) return false;
  if (!DecodePixels(frame.image, d)) return false;
  frame->rowsDecoded = frame->height;
  frame->frameDelay = delay_;
  if (!Compose(frame.image, d)) return false;
  // The LZW decoder moves `pos_` past a whole sub-block when it loads it, so `pos_` is at a length
  // byte here even if some loaded bytes were not used. This skips the rest and the terminator.
  return SkipSubBlocks();
}

bool GifReader::DecodePixels(CImage* frame, const Descriptor& d) {
  // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4, then 2, 6,
  // then 1, 3, 5, 7, 9.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  if (!d.interlaced) {
    for (int32_t y = 0; y < d.height; ++y)
      if (!lzw_->DecodeRow(frame->GetScanLine(y, true), d.width)) return false;
    return true;
  }
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t y = kStart[pass]; y < d.height; y += kStep[pass])
      if (!lzw_->DecodeRow(frame->GetScanLine(y, true), d.width)) return false;
  return true;
}

// Draws the frame at its offset, clipped to the screen (a frame reaching past
// the screen still shows its visible part).
void GifReader::Draw(CImage* canvas, CImage* frame, const Descriptor& d) {
  // With a screen 100 wide, a frame 20 wide at left 90 is cut to 10 columns. A frame wholly
  // outside gives zero or less and draws nothing. CopyRect refuses rectangles that do not fit, so
  // the clipping must come first.
  int32_t w = std::min(d.width, canvas->width - d.left), h = std::min(d.height, canvas->height - d.top);
  if (w <= 0 || h <= 0) return;
  if (transparent_)
    canvas->CopyRectTransparent(d.left, d.top, w, h, frame, 0, 0, RgbaColor{}, transparentIndex_);
  else
    canvas->CopyRect(d.left, d.top, w, h, frame, 0, 0);
}

bool GifReader::ComposeFirst(CImage* frame, const Descriptor& d) {
  image_->format = kFormatGif;
  const bool full = d.width == screenWidth_ && d.height == screenHeight_;
  if (full && !transparent_) {
    image_->CopyFrom(frame);
    // CopyFrom returns nothing; an empty image is the sign that it failed.
    if (image_->IsEmpty()) return false;
  } else {
    if (!image_->CreateWithDepth(screenWidth_, screenHeight_, 8, frame->colorCount)) return false;
    image_->CopyPalette(frame);
    image_->rowsDecoded = frame->rowsDecoded;
    image_->frameDelay = delay_;
    if (!image_->UpdateColorTable()) return false;
    // The screen is cleared before drawing, so areas the frame leaves uncovered or transparent
    // show the background. An index beyond the palette is ignored and the canvas keeps its initial
    // pixels.
    if (background_ < image_->colorCount) image_->Fill(image_->palette[background_]);
    Draw(image_, frame, d);
  }
  return true;
}

bool GifReader::Compose(CImage* frame, const Descriptor& d) {
  // `ready` tells the first picture from later ones; SignalReady below sets it, so this branch
  // runs once per file.
  if (!image_->ready) {
    FILETIME written = image_->fileTime;  // CopyFrom would take the frame's (empty) time
    if (!ComposeFirst(frame, d)) return false;
    image_->fileTime = written;
    frameBytes_ += image_->GetImageSize();
    image_->SignalReady();
    return true;
  }
  // Rows are padded to 4 bytes: a width of 10 takes 12. The budget is checked before allocating,
  // so a small file with many frames cannot claim unlimited memory.
  const uint64_t screenBytes = uint64_t((int64_t(screenWidth_) * 8 + 31) / 32 * 4) * uint64_t(screenHeight_);
  if (frameBytes_ + screenBytes > kMaxPixelBytes) return false;

  ImageHolder next(new CImage());
  const bool full = d.width == screenWidth_ && d.height == screenHeight_;
  // `frames` does not hold the first picture, which is GetFrame(0), so GetFrame(held) is the
  // latest screen. With 2 held, the latest is GetFrame(2) and the one before it GetFrame(1).
  const size_t held = image_->frames.size();
  if (full && !transparent_) {
    next->CopyFrom(frame);
  } else {
    if (previousDisposal_ <= 1) {
      next->CopyFrom(image_->GetFrame(int32_t(held)));
    } else if (previousDisposal_ == 3 && held >= 2) {
      // Disposal 3 undoes the latest picture, so drawing starts from the screen before it.
      next->CopyFrom(image_->GetFrame(int32_t(held) - 1));
    } else {
      if (!next->CreateWithDepth(screenWidth_, screenHeight_, 8, frame->colorCount)) return false;
      next->CopyPalette(frame);
      next->frameDelay = delay_;
      if (!next->UpdateColorTable()) return false;
      if (background_ < image_->colorCount) next->Fill(image_->palette[background_]);
    }
    if (next->IsEmpty()) return false;
    Draw(next.image, frame, d);
  }
  if (next->IsEmpty()) return false;
  next->rowsDecoded = next->height;
  // CopyFrom may have brought along the delay of an earlier frame, so this picture's own is set
  // last.
  next->frameDelay = delay_;
  frameBytes_ += next->GetImageSize();
  // The list now holds the reference, which CImage::Destroy releases.
  image_->frames.push_back(next.Take());
  return true;
}

}  // namespace

bool GifDecoder::Decode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded(
      [&] {
        nDB::MMFile file;
        if (!file.Map(path, nDB::kFileReadOnly)) return false;
        // Must come before the reader is built, which takes the data size from `image->fileSize`.
        // The mapping has to outlive the reader, which reads straight from it.
        StoreFileFacts(file, image);
        GifReader reader(image, file.GetData(), image->fileSize, callback);
        return reader.Run();
      },
      false);
}

// The bases every picture codec and editing filter derives from, and the
// small shared pieces they use.
//
// Decoder contract (each Decode keeps it):
//   1. read the file; store its last write time and size in the image;
//   2. parse the header; store format, full size (and reduced size);
//      SignalProgress;
//   3. headerOnly -> return true; cancelled -> return false;
//   4. create the bitmap, fill and apply the palette, SignalReady, DecodeCreated;
//   5. write rows (from the top, or from the bottom after clearing topDown);
//      after each batch add it to rowsDecoded and report DecodeRows; stop with
//      false when cancelled is set;
//   6. MarkComplete, DecodeFinished, true.
// Failures return false; nothing a decoder meets in a file (a C++ exception
// or a processor fault) may leave it: every entry runs under qm::seh.
#pragma once

#include <cstdint>
#include <string>

#include "storage/ndb_file.h"
#include "storage/ndb_stream.h"
#include "imaging/image.h"

enum DecodeState : int32_t {
  DecodeCreated = 2,   // the bitmap exists (after SignalReady)
  DecodeFinished = 3,  // finished successfully (after MarkComplete)
  DecodeRows = 4,      // (first row, count) were written
  DecodeFailed = 5,    // from Decoder::Load only: neither cancelled nor ready
};

// Progress callback of a decoder, called on the decoding thread; the result is ignored.
using DecodeCallback = void (*)(CImage* image, int32_t state, int32_t first, int32_t count);

class Decoder {
 public:
  Decoder() = default;
  virtual ~Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The per-format work; called through Load (or by decoders embedding another).
  virtual bool Decode(const wchar_t* path, CImage* image) = 0;

  // The one entry the application uses: Decode under the guard, then clear
  // loading and report DecodeFailed when the image is neither cancelled nor ready.
  bool Load(const wchar_t* path, CImage* image);

  // The codec library's own words for the last failure ("" when it gave
  // none), for the caller to pass on with its own message.
  const std::string& ErrorText() const { return errorText_; }

  DecodeCallback callback = nullptr;
  int32_t requestedWidth = -1;   // -1: any
  int32_t requestedHeight = -1;  // -1: any
  double scale = 0.0;            // 0: derive from the requested size
  int32_t lastPage = -1;         // -1: all pages
  uint8_t preview = 0;           // an embedded preview may stand for the picture

 protected:
  void Report(CImage* image, int32_t state, int32_t first = -1, int32_t count = -1) const {
    if (callback) callback(image, state, first, count);
  }
  void SetErrorText(const char* text) { errorText_ = text ? text : ""; }
  // Adds a batch of rows to rowsDecoded and reports it.
  void ReportRows(CImage* image, int32_t first, int32_t count) const {
    image->rowsDecoded = image->rowsDecoded + count;
    Report(image, DecodeRows, first, count);
  }
 private:
  std::string errorText_;
};

class Encoder {
 public:
  Encoder() = default;
  virtual ~Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Writes the whole picture to the file at the path, creating or replacing it.
  virtual bool Encode(const wchar_t* path, CImage* image) = 0;

  // The codec library's own words for the last failure ("" when it gave none).
  const std::string& ErrorText() const { return errorText_; }

 protected:
  void SetErrorText(const char* text) { errorText_ = text ? text : ""; }

 private:
  std::string errorText_;
};

// Progress callback of a filter: (argument chosen by the filter, 0, first row, width, row count).
using FilterCallback = void (*)(const void* argument, int32_t zero, int32_t firstRow, int32_t width, int32_t rows);

class Filter {
 public:
  Filter() = default;
  virtual ~Filter() = default;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // As a rule the destination is empty; the filter creates and fills it. On
  // success it has rowsDecoded = height, is ready and complete. The source is
  // not changed.
  virtual bool Apply(CImage* destination, const CImage* source) = 0;

  FilterCallback callback = nullptr;
};

// Sets a byte flag for the length of a scope (a modal command is running).
class CBusyGuard {
 public:
  CBusyGuard(uintptr_t owner, uint8_t* flag) : owner_(owner), flag_(flag) { *flag_ = 1; }
  ~CBusyGuard() { *flag_ = 0; }
  CBusyGuard(const CBusyGuard&) = delete;
  CBusyGuard& operator=(const CBusyGuard&) = delete;

 private:
  uintptr_t owner_;
  uint8_t* flag_;
};

// A byte stream read as bits, most significant first (counts up to 25 bits).
class CBitStream : public nDB::Stream {
 public:
  using nDB::Stream::Stream;
  // The next `count` bits; 0 at the end of the data.
  uint32_t ReadBits(int count);
  bool FillBits(int count);

 private:
  int32_t bitCount_ = 0;
  uint32_t accumulator_ = 0;
};

// One 1-bit row, as the filters hold it.
class CBits : public nDB::Stream {
 public:
  using nDB::Stream::Stream;
};

// The file's last write time into CImage::fileTime; with the size too into
// CImage::fileSize (decoders store both, encoders the time).
void StoreFileTime(nDB::File& file, CImage* image);
void StoreFileFacts(nDB::File& file, CImage* image);

// Fits a picture into a box without enlarging it; a box side of -1 is free.
// The box receives the fitted size; the result is the scale.
double FitSizeInBox(int32_t width, int32_t height, int32_t* boxWidth, int32_t* boxHeight);

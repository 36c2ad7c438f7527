// Helpers of the RAW decoder's tests: the core over a file, the fixtures'
// expected mosaics, a small TIFF builder for parser cases, and PSNR.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/raw/raw_core.h"
#include "support/qmtest.h"

namespace rawtest {

inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath("imaging/raw", name); }

// A RawCore reading one file; the stream is closed with it. A file that
// cannot be opened (a fixture that was not made) fails the test, and the
// core reads the empty device instead: a test that goes on to identify()
// without checking ok() sees an empty file, not a null stream.
struct CoreOnFile {
  RawCore core;
  explicit CoreOnFile(const std::wstring& path) {
    core.input = _wfopen(path.c_str(), L"rb");
    opened_ = core.input != nullptr;
    if (!opened_) {
      ADD_FAILURE() << "cannot open " << qmtest::Narrow(path) << " (a fixture that was not made?)";
      core.input = _wfopen(L"NUL", L"rb");
      return;
    }
    fseek(core.input, 0, SEEK_END);
    core.fileLength = ftell(core.input);
    fseek(core.input, 0, SEEK_SET);
  }
  ~CoreOnFile() {
    if (core.input) fclose(core.input);
  }
  CoreOnFile(const CoreOnFile&) = delete;
  CoreOnFile& operator=(const CoreOnFile&) = delete;
  bool ok() const { return opened_; }
  // Identification, then the loader at full size into a fresh working image.
  void IdentifyAndLoad() {
    if (!opened_) return;
    core.identify();
    core.halfScale = 0;
    core.workWidth = core.pictureWidth;
    core.workHeight = core.pictureHeight;
    core.allocate_pixels();
    core.seek(core.rawDataOffset);
    core.load_raw();
  }

 private:
  bool opened_ = false;
};

// rows x cols u16 values (and an optional count of values per position).
struct Expected {
  uint32_t rows = 0, cols = 0;
  std::vector<uint16_t> values;
};

inline Expected ReadExpected(const std::wstring& path, int perPosition) {
  Expected e;
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  if (bytes.size() < 8) return e;
  memcpy(&e.rows, bytes.data(), 4);
  memcpy(&e.cols, bytes.data() + 4, 4);
  size_t n = size_t(e.rows) * e.cols * perPosition;
  if (bytes.size() != 8 + n * 2) return Expected();
  e.values.resize(n);
  memcpy(e.values.data(), bytes.data() + 8, n * 2);
  return e;
}

// A TIFF file made in a test: directories of entries, blobs after them.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian) { bytes_.resize(8, 0); }
  uint32_t Blob(const std::vector<uint8_t>& data) {
    if (bytes_.size() & 1) bytes_.push_back(0);
    uint32_t at = uint32_t(bytes_.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> value;  // the value's bytes in the file's order
  };
  Entry Short(uint16_t tag, std::vector<uint16_t> v) {
    Entry e{tag, 3, uint32_t(v.size()), {}};
    for (uint16_t x : v) Put(e.value, x, 2);
    return e;
  }
  Entry Long(uint16_t tag, std::vector<uint32_t> v) {
    Entry e{tag, 4, uint32_t(v.size()), {}};
    for (uint32_t x : v) Put(e.value, x, 4);
    return e;
  }
  Entry Ascii(uint16_t tag, const std::string& text) {
    Entry e{tag, 2, uint32_t(text.size() + 1), std::vector<uint8_t>(text.begin(), text.end())};
    e.value.push_back(0);
    return e;
  }
  Entry Bytes(uint16_t tag, uint16_t type, std::vector<uint8_t> v) { return Entry{tag, type, uint32_t(v.size()), v}; }
  // Adds a directory; returns its offset.
  uint32_t Directory(std::vector<Entry> entries, uint32_t next = 0) {
    std::vector<uint8_t> out;
    Put(out, entries.size(), 2);
    std::vector<uint32_t> later;
    uint32_t at = uint32_t(bytes_.size() + (bytes_.size() & 1));
    if (bytes_.size() & 1) bytes_.push_back(0);
    uint32_t dataAt = at + 2 + 12 * uint32_t(entries.size()) + 4;
    std::vector<uint8_t> data;
    for (const Entry& e : entries) {
      Put(out, e.tag, 2);
      Put(out, e.type, 2);
      Put(out, e.count, 4);
      if (e.value.size() <= 4) {
        std::vector<uint8_t> v = e.value;
        v.resize(4, 0);
        out.insert(out.end(), v.begin(), v.end());
      } else {
        Put(out, dataAt + data.size(), 4);
        data.insert(data.end(), e.value.begin(), e.value.end());
        if (data.size() & 1) data.push_back(0);
      }
    }
    Put(out, next, 4);
    bytes_.insert(bytes_.end(), out.begin(), out.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }
  void First(uint32_t at) {
    std::vector<uint8_t> head;
    head.push_back(big_ ? 'M' : 'I');
    head.push_back(big_ ? 'M' : 'I');
    Put(head, 42, 2);
    Put(head, at, 4);
    memcpy(bytes_.data(), head.data(), 8);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void Put(std::vector<uint8_t>& out, uint64_t v, int n) const {
    for (int i = 0; i < n; ++i) out.push_back(uint8_t(big_ ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
  }
  bool big_;
  std::vector<uint8_t> bytes_;
};

// Peak signal-to-noise ratio of two same-sized sample arrays with the given peak.
template <class T>
double Psnr(const std::vector<T>& a, const std::vector<T>& b, double peak) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (sum == 0) return 99;
  return 10 * log10(peak * peak / (sum / a.size()));
}

}  // namespace rawtest

namespace rawtest {

// A RawCore over bytes written to a file of a temporary folder.
struct CoreOnBytes {
  qmtest::TempDir dir;
  std::wstring path;
  CoreOnFile* file = nullptr;
  explicit CoreOnBytes(const std::vector<uint8_t>& bytes) : path(dir.File(L"data.bin")) {
    qmtest::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    file = new CoreOnFile(path);
  }
  ~CoreOnBytes() { delete file; }
  RawCore& core() { return file->core; }
};

}  // namespace rawtest

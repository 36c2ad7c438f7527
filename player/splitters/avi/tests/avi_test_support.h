// Shared by the AVI tests: the fixture folder, ffprobe's packets, RIFF bytes
// built in the test, and the splitter driven on the test's thread over
// bytes in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "avi_splitter.h"
#include "player/framework/tests/memory_reader.h"
#include "support/qmtest.h"

namespace avitest {

inline const char kFixtureLibrary[] = "player/splitters/avi";

inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kFixtureLibrary, name); }
inline std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

inline std::vector<BYTE> ReadFile(const std::string& name) {
  std::ifstream in(Narrow(Fixture(name)), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

struct Probe {
  int stream;
  double pts;  // seconds
  long size;
  int64_t pos;  // payload position
  bool key;
  std::string md5;
};

// ffprobe's packets of NAME (NAME.packets) in its order.
inline std::vector<Probe> ReadProbe(const std::string& name) {
  std::vector<Probe> out;
  std::ifstream in(Narrow(Fixture(name + ".packets")));
  EXPECT_TRUE(in) << name << ".packets is missing";
  for (std::string line; std::getline(in, line);) {
    std::stringstream s(line);
    std::vector<std::string> f;
    for (std::string w; std::getline(s, w, ',');) f.push_back(w);
    if (f.size() < 6 || f.back().rfind("MD5:", 0) != 0) {
      ADD_FAILURE() << name << ": " << line;
      continue;
    }
    out.push_back({std::stoi(f[0]), f[1] == "N/A" ? -1.0 : std::stod(f[1]), std::stol(f[2]), std::stoll(f[3]),
                   f[4][0] == 'K', f.back().substr(4)});
  }
  return out;
}

inline std::map<int, std::vector<Probe>> ByStream(const std::vector<Probe>& all) {
  std::map<int, std::vector<Probe>> out;
  for (const Probe& p : all) out[p.stream].push_back(p);
  return out;
}

// The chunks that hold data (ffprobe lists no empty packets).
inline std::vector<avi::AviChunk> NonEmpty(const std::vector<avi::AviChunk>& chunks) {
  std::vector<avi::AviChunk> out;
  for (const avi::AviChunk& c : chunks)
    if (c.size) out.push_back(c);
  return out;
}

// RIFF bytes: chunks and lists, sizes filled in when a list closes.
class RiffWriter {
 public:
  RiffWriter& Chunk(const char* id, const void* data, size_t size) {
    Put(id, 4);
    Put32(uint32_t(size));
    Put(data, size);
    if (size & 1) bytes.push_back(0);
    return *this;
  }
  RiffWriter& Chunk(const char* id, const std::vector<BYTE>& data) { return Chunk(id, data.data(), data.size()); }
  RiffWriter& Open(const char* kind, const char* type) {
    open_.push_back(bytes.size());
    Put(kind, 4);
    Put32(0);
    Put(type, 4);
    return *this;
  }
  RiffWriter& Close() {
    const size_t at = open_.back();
    open_.pop_back();
    const uint32_t size = uint32_t(bytes.size() - at - 8);
    memcpy(&bytes[at + 4], &size, 4);
    return *this;
  }
  void Put(const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  void Put32(uint32_t v) { Put(&v, 4); }
  size_t Size() const { return bytes.size(); }

  std::vector<BYTE> bytes;

 private:
  std::vector<size_t> open_;
};

template <class T>
std::vector<BYTE> Bytes(const T& value) {
  std::vector<BYTE> out(sizeof value);
  memcpy(out.data(), &value, sizeof value);
  return out;
}

// The splitter with its demultiplexing steps callable from the test's
// thread (no pins are connected, so nothing is delivered).
class OpenSplitter : public CAviSplitterFilter {
 public:
  OpenSplitter() : CAviSplitterFilter(nullptr, &hr_) {}
  using CAviSplitterFilter::CreateOutputPins;
  using CAviSplitterFilter::InitDemux;
  using CAviSplitterFilter::RunDemuxLoop;
  using CAviSplitterFilter::SeekDemux;
  size_t PinCount() const { return m_pOutputs.size(); }
  const std::vector<uint32_t>& Next() const { return nextChunk; }

 private:
  HRESULT hr_ = S_OK;
};

}  // namespace avitest

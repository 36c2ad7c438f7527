// Shared by the Ogg tests: Ogg pages written in the test (with their CRC,
// so other readers take them too), the fixture folder, and the splitter
// driven on the test's thread over bytes in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ogg_pins.h"
#include "ogg_splitter.h"
#include "player/framework/tests/memory_reader.h"
#include "support/qmtest.h"

namespace oggtest {

inline const char kFixtureLibrary[] = "player/splitters/ogg";
inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kFixtureLibrary, name); }
inline std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
inline std::vector<BYTE> ReadFile(const std::string& name) {
  std::ifstream in(Narrow(Fixture(name)), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

using Bytes = std::vector<BYTE>;
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
template <class T>
Bytes Le(T value, size_t count = sizeof(T)) {
  Bytes out;
  for (size_t k = 0; k < count; ++k) out.push_back(BYTE(uint64_t(value) >> (8 * k)));
  return out;
}

inline uint32_t OggCrc(const Bytes& data) {
  static uint32_t table[256];
  if (!table[1])
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
      table[i] = r;
    }
  uint32_t crc = 0;
  for (BYTE b : data) crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

// One page: the lacing values as given (segments), the body their sum.
inline Bytes Page(BYTE type, int64_t granule, uint32_t serial, uint32_t sequence, const std::vector<int>& segments,
                  const Bytes& body) {
  Bytes page = Text("OggS") + Bytes{0, type} + Le(granule) + Le(serial) + Le(sequence) + Le(uint32_t(0)) +
               Bytes{BYTE(segments.size())};
  for (int v : segments) page.push_back(BYTE(v));
  page = page + body;
  const uint32_t crc = OggCrc(page);
  memcpy(&page[22], &crc, 4);
  return page;
}

// Lacing values for whole packets (a packet of 255 bytes gets its 0).
inline std::vector<int> Lacing(const std::vector<size_t>& sizes) {
  std::vector<int> out;
  for (size_t s : sizes) {
    for (; s >= 255; s -= 255) out.push_back(255);
    out.push_back(int(s));
  }
  return out;
}

// A page holding whole packets.
inline Bytes PacketsPage(BYTE type, int64_t granule, uint32_t serial, uint32_t sequence, const std::vector<Bytes>& packets) {
  std::vector<size_t> sizes;
  Bytes body;
  for (const Bytes& p : packets) {
    sizes.push_back(p.size());
    body = body + p;
  }
  return Page(type, granule, serial, sequence, Lacing(sizes), body);
}

// The parsed form of a page written above.
inline OggPage ParsedPage(const Bytes& bytes) {
  OggPage page;
  memcpy(&page.header, bytes.data(), sizeof page.header);
  for (int k = 0; k < page.header.segments; ++k) page.segments.push_back(bytes[27 + k]);
  page.body.assign(bytes.begin() + 27 + page.header.segments, bytes.end());
  return page;
}

// A "video", "audio" or "text" stream header (57 bytes and any extra).
struct StreamHeaderFields {
  std::string type = "video";
  std::string subtype = "XVID";
  int32_t size = 56;
  int64_t timeUnit = 400000, samplesPerUnit = 1;
  uint32_t defaultLength = 1, bufferSize = 65536;
  uint16_t bitsPerSample = 24;
  int32_t a = 320, b = 240;  // video: width, height; audio: channels | block align << 16, bytes per second
  Bytes extra;
};
inline Bytes StreamHeader(const StreamHeaderFields& f) {
  Bytes type = Text(f.type);
  type.resize(8, 0);
  Bytes sub = Text(f.subtype);
  sub.resize(4, 0);
  return Bytes{1} + type + sub + Le(f.size) + Le(f.timeUnit) + Le(f.samplesPerUnit) + Le(f.defaultLength) +
         Le(f.bufferSize) + Le(f.bitsPerSample) + Le(uint16_t(0)) + Le(f.a) + Le(f.b) + Le(uint32_t(0)) + f.extra;
}

// A Vorbis identification header (30 bytes).
inline Bytes VorbisId(BYTE channels, uint32_t rate, BYTE blockSizes = 0xB8) {
  return Bytes{1} + Text("vorbis") + Le(uint32_t(0)) + Bytes{channels} + Le(rate) + Le(uint32_t(0)) +
         Le(uint32_t(128000)) + Le(uint32_t(0)) + Bytes{blockSizes, 1};
}

// A comment header: vendor, then KEY=value texts.
inline Bytes CommentHeader(const std::vector<std::string>& comments, const std::string& vendor = "test") {
  Bytes out = Bytes{3} + Text("vorbis") + Le(uint32_t(vendor.size())) + Text(vendor) + Le(uint32_t(comments.size()));
  for (const std::string& c : comments) out = out + Le(uint32_t(c.size())) + Text(c);
  return out + Bytes{1};
}

// The splitter with its demultiplexing steps callable from the test's
// thread (no pins connected: nothing is delivered).
class OpenSplitter : public COggSplitterFilter {
 public:
  OpenSplitter() : COggSplitterFilter(nullptr, &hr_) {}
  using COggSplitterFilter::CreateOutputPins;
  using COggSplitterFilter::InitDemux;
  using COggSplitterFilter::RunDemuxLoop;
  using COggSplitterFilter::SeekDemux;
  size_t PinCount() const { return m_pOutputs.size(); }
  COggSplitterOutputPin* Pin(size_t i) const { return static_cast<COggSplitterOutputPin*>(m_pOutputs[i].get()); }
  COggFile* File() const { return file.get(); }
  REFERENCE_TIME Duration() const { return m_rtDuration; }

 private:
  HRESULT hr_ = S_OK;
};

}  // namespace oggtest

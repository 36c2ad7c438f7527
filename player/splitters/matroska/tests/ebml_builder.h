// Builds EBML bytes for the reader tests: elements from IDs and contents,
// with sizes coded in their shortest form unless given.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ebmltest {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Id(uint32_t id) {
  Bytes out;
  for (int shift = 24; shift >= 0; shift -= 8)
    if ((id >> shift) || !out.empty()) out.push_back(uint8_t(id >> shift));
  return out;
}

// The shortest coding of n (never the all-ones "unknown" value).
inline Bytes Size(uint64_t n) {
  int length = 1;
  while (length < 8 && n >= (uint64_t(1) << (7 * length)) - 1) ++length;
  Bytes out(static_cast<size_t>(length), 0);
  for (int i = length - 1; i >= 0; --i, n >>= 8) out[size_t(i)] = uint8_t(n);
  out[0] |= uint8_t(0x80 >> (length - 1));
  return out;
}

inline Bytes El(uint32_t id, const Bytes& content) { return Cat({Id(id), Size(content.size()), content}); }
inline Bytes El(uint32_t id, std::initializer_list<Bytes> children) { return El(id, Cat(children)); }

inline Bytes BigEndian(uint64_t v, int bytes) {
  Bytes out(static_cast<size_t>(bytes), 0);
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) out[size_t(i)] = uint8_t(v);
  return out;
}

inline Bytes U(uint32_t id, uint64_t v) {
  int bytes = 1;
  while (bytes < 8 && (v >> (8 * bytes))) ++bytes;
  return El(id, BigEndian(v, bytes));
}

inline Bytes F(uint32_t id, double v) {
  uint64_t bits;
  memcpy(&bits, &v, 8);
  return El(id, BigEndian(bits, 8));
}

inline Bytes S(uint32_t id, const std::string& text) { return El(id, Bytes(text.begin(), text.end())); }

inline Bytes EbmlHeader(const std::string& docType = "matroska", uint64_t readVersion = 2) {
  return El(0x1A45DFA3, {U(0x4286, 1), U(0x42F7, 1), S(0x4282, docType), U(0x4287, 4), U(0x4285, readVersion)});
}

// A Segment whose children are laid out as given; SeekHead entries are
// computed for the listed IDs (an 8-byte position each, so the layout does
// not move).
inline Bytes SegmentOf(const std::vector<std::pair<uint32_t, Bytes>>& children, const std::vector<uint32_t>& listed) {
  auto seekHead = [&](const std::vector<uint64_t>& positions) {
    Bytes seeks;
    for (size_t i = 0; i < listed.size(); ++i)
      seeks = Cat({seeks, El(0x4DBB, {El(0x53AB, Id(listed[i])), El(0x53AC, BigEndian(positions[i], 8))})});
    return El(0x114D9B74, seeks);
  };
  std::vector<uint64_t> positions(listed.size(), 0);
  Bytes head = listed.empty() ? Bytes{} : seekHead(positions);
  uint64_t at = head.size();
  for (const auto& [id, bytes] : children) {
    for (size_t i = 0; i < listed.size(); ++i)
      if (listed[i] == id && positions[i] == 0) positions[i] = at;
    at += bytes.size();
  }
  Bytes content = listed.empty() ? Bytes{} : seekHead(positions);
  for (const auto& child : children) content = Cat({content, child.second});
  return El(0x18538067, content);
}

// A SimpleBlock of track 1 (one-byte number) at a relative timecode.
inline Bytes SimpleBlock(int16_t timecode, uint8_t flags, const Bytes& payload) {
  return El(0xA3, Cat({{0x81}, BigEndian(uint16_t(timecode), 2), {flags}, payload}));
}

}  // namespace ebmltest

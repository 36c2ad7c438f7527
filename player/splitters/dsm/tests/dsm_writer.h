// A test-only writer of DSM files, byte by byte:
//
//   packet   "DSMS"; one byte: type (5 bits) << 3 | (n - 1) (3 bits); the
//            payload length in n big-endian bytes (the fewest that hold it,
//            or as asked); the payload
//   0 file   version byte, then properties
//   1 stream stream id byte, then properties
//            properties: a 4-byte key, a UTF-8 value and a zero byte, each
//   2 type   stream id byte; major type, subtype (16 bytes each: Data1,
//            Data2, Data3 least significant byte first, then Data4); a
//            32-bit big-endian word: fixed size (bit 31), temporal
//            compression (bit 30), sample size (30 bits); format type (16
//            bytes); the format block
//   3 chapters  per chapter: sign (bit 7) | time bytes s (bits 6-4); s
//            big-endian bytes of the time since the previous chapter (its
//            magnitude); the UTF-8 name and a zero byte
//   4 sample stream id byte; sync (bit 7) | sign (bit 6) | time bytes s
//            (bits 5-3) | duration bytes d (bits 2-0); s bytes of the
//            start's magnitude, d bytes of the duration, big-endian; the
//            data. Sign 1 with s 0: no time stamp.
//   5 seek points  per point: sign (bit 7) | time bytes s (bits 6-4) |
//            position bytes p (bits 3-1); s bytes of the time step, p bytes
//            of the position step (both from the previous point, from 0)
//   6 resource  compression (bits 7-6) byte; name, description and MIME
//            type, each UTF-8 and a zero byte; the data
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dsmtest {

using Bytes = std::vector<BYTE>;

// The fewest bytes that hold v (0 for 0).
inline int BytesFor(uint64_t v) {
  int n = 0;
  while (v) ++n, v >>= 8;
  return n;
}

inline void PutBe(Bytes& out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(BYTE(v >> (8 * i)));
}

inline void PutGuid(Bytes& out, const GUID& g) {
  for (int i = 0; i < 4; ++i) out.push_back(BYTE(g.Data1 >> (8 * i)));
  for (int i = 0; i < 2; ++i) out.push_back(BYTE(g.Data2 >> (8 * i)));
  for (int i = 0; i < 2; ++i) out.push_back(BYTE(g.Data3 >> (8 * i)));
  out.insert(out.end(), g.Data4, g.Data4 + 8);
}

inline void PutString(Bytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

using Props = std::vector<std::pair<std::string, std::string>>;

class DsmWriter {
 public:
  Bytes bytes;

  // lengthBytes 0: the fewest that hold the length (at least 1).
  DsmWriter& Packet(int type, const Bytes& payload, int lengthBytes = 0) {
    const int n = lengthBytes ? lengthBytes : std::max(1, BytesFor(payload.size()));
    bytes.insert(bytes.end(), {'D', 'S', 'M', 'S'});
    bytes.push_back(BYTE(type << 3 | (n - 1)));
    PutBe(bytes, payload.size(), n);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
  static Bytes PropertyBytes(const Props& props) {
    Bytes out;
    for (const auto& [key, value] : props) {
      out.insert(out.end(), key.begin(), key.begin() + 4);
      PutString(out, value);
    }
    return out;
  }
  DsmWriter& FileInfo(const Props& props, int version = 1) {
    Bytes p = {BYTE(version)};
    const Bytes list = PropertyBytes(props);
    p.insert(p.end(), list.begin(), list.end());
    return Packet(0, p);
  }
  DsmWriter& StreamInfo(int id, const Props& props) {
    Bytes p = {BYTE(id)};
    const Bytes list = PropertyBytes(props);
    p.insert(p.end(), list.begin(), list.end());
    return Packet(1, p);
  }
  DsmWriter& MediaType(int id, const GUID& major, const GUID& sub, bool fixed, bool temporal, uint32_t sampleSize,
                       const GUID& formatType, const Bytes& format) {
    Bytes p = {BYTE(id)};
    PutGuid(p, major);
    PutGuid(p, sub);
    PutBe(p, uint64_t(fixed) << 31 | uint64_t(temporal) << 30 | (sampleSize & 0x3FFFFFFF), 4);
    PutGuid(p, formatType);
    p.insert(p.end(), format.begin(), format.end());
    return Packet(2, p);
  }
  // A sample; `timed` false writes sign 1 with no time bytes (no stamp).
  DsmWriter& Sample(int id, bool sync, bool timed, int64_t start, int64_t duration, const Bytes& data) {
    const uint64_t magnitude = timed ? uint64_t(start < 0 ? -start : start) : 0;
    const int s = BytesFor(magnitude), d = BytesFor(uint64_t(duration));
    Bytes p = {BYTE(id), BYTE((sync ? 0x80 : 0) | ((!timed || start < 0) ? 0x40 : 0) | s << 3 | d)};
    PutBe(p, magnitude, s);
    PutBe(p, uint64_t(duration), d);
    p.insert(p.end(), data.begin(), data.end());
    return Packet(4, p);
  }
  // Points as absolute (time, position); stored as steps.
  DsmWriter& SeekPoints(const std::vector<std::pair<int64_t, int64_t>>& points) {
    Bytes p;
    int64_t t = 0, at = 0;
    for (const auto& [time, position] : points) {
      const int64_t dt = time - t;
      const uint64_t mt = uint64_t(dt < 0 ? -dt : dt), dp = uint64_t(position - at);
      const int s = BytesFor(mt), n = BytesFor(dp);
      p.push_back(BYTE((dt < 0 ? 0x80 : 0) | s << 4 | n << 1));
      PutBe(p, mt, s);
      PutBe(p, dp, n);
      t = time, at = position;
    }
    return Packet(5, p);
  }
  DsmWriter& Chapters(const std::vector<std::pair<int64_t, std::string>>& chapters) {
    Bytes p;
    int64_t t = 0;
    for (const auto& [time, name] : chapters) {
      const int64_t dt = time - t;
      const uint64_t m = uint64_t(dt < 0 ? -dt : dt);
      const int s = BytesFor(m);
      p.push_back(BYTE((dt < 0 ? 0x80 : 0) | s << 4));
      PutBe(p, m, s);
      PutString(p, name);
      t = time;
    }
    return Packet(3, p);
  }
  DsmWriter& Resource(const std::string& name, const std::string& description, const std::string& mime,
                      const Bytes& data, int compression = 0) {
    Bytes p = {BYTE(compression << 6)};
    PutString(p, name);
    PutString(p, description);
    PutString(p, mime);
    p.insert(p.end(), data.begin(), data.end());
    return Packet(6, p);
  }
};

}  // namespace dsmtest

// Shared by the RealMedia tests: fixtures and ffprobe's packets, the dump
// lines by pin, the splitter driven on the test's thread, and RmWriter, a
// writer of what no Debian tool writes (RV30/RV40 segments of every type,
// RealAudio headers of versions 4 and 5, index and text chunks, several
// data sections, file-info properties).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "player/framework/tests/memory_reader.h"
#include "rm_splitter.h"
#include "support/qmtest.h"

namespace rmtest {

inline const char kFixtureLibrary[] = "player/splitters/realmedia";

inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kFixtureLibrary, name); }
// Each wide character is cut down to one char, so this suits ASCII paths only.
inline std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// A file that cannot be opened gives an empty vector and no test failure.
inline std::vector<BYTE> ReadFile(const std::wstring& path) {
  std::ifstream in(Narrow(path), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

struct Probe {
  int stream;
  double pts;
  long size;
  bool key;
  std::string md5;
};

// ffprobe's packets of NAME.rm by stream.
inline std::map<int, std::vector<Probe>> ReadProbe(const std::string& name) {
  std::map<int, std::vector<Probe>> out;
  std::ifstream in(Narrow(Fixture(name + ".packets")));
  // A missing list is reported here but does not end the test; the map comes back empty, which is
  // why callers assert that it is not.
  EXPECT_TRUE(in) << name << ".packets is missing";
  for (std::string line; std::getline(in, line);) {
    std::stringstream s(line);
    std::vector<std::string> f;
    for (std::string w; std::getline(s, w, ',');) f.push_back(w);
    // A usable line has at least six fields and ends with one that starts with "MD5:". Others are
    // reported and skipped, so the numbers below are not parsed from a broken line.
    if (f.size() < 6 || f.back().rfind("MD5:", 0) != 0) {
      ADD_FAILURE() << name << ": " << line;
      continue;
    }
    // The fields used are stream, time in seconds, size, and flags whose first letter K marks a
    // key frame. The checksum is taken from the end of the line, so extra fields before it do no
    // harm; substr(4) drops "MD5:".
    out[std::stoi(f[0])].push_back({std::stoi(f[0]), std::stod(f[1]), std::stol(f[2]), f[4][0] == 'K', f.back().substr(4)});
  }
  return out;
}

struct Line {
  long long start;
  long size;
  bool sync, discontinuity;
  std::string md5;
};

// PacketDump lines by pin name ("Output 00 (The Video Stream)"); a pin name
// may hold spaces, so the six fields are taken from the end.
inline std::map<std::string, std::vector<Line>> ByPin(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<Line>> out;
  for (const std::string& text : lines) {
    std::vector<std::string> words;
    std::stringstream s(text);
    for (std::string w; s >> w;) words.push_back(w);
    // One word of pin name and the six fields are the least a line can have; the indexes counted
    // from the end below rely on it.
    if (words.size() < 7) {
      ADD_FAILURE() << text;
      continue;
    }
    const size_t n = words.size();
    std::string pin = words[0];
    // "Output 00 (The Video Stream)" is five words, so n is 11 and words 1 to 4 are joined to word
    // 0. Runs of spaces in a name come out as one.
    for (size_t i = 1; i + 6 < n; ++i) pin += " " + words[i];
    // A start of "-" is stored as -1. The field after the start, words[n - 5], is not kept.
    out[pin].push_back({words[n - 6] == "-" ? -1 : std::stoll(words[n - 6]), std::stol(words[n - 4]),
                        words[n - 3] == "1", words[n - 2] == "1", words[n - 1]});
  }
  return out;
}

// The splitter with its demultiplexing steps callable from the test's
// thread (no pin is connected, so nothing is delivered).
class OpenSplitter : public CRealMediaSplitterFilter {
 public:
  // Held once by itself: the object lives on the stack, and a reference
  // handed out and released (QueryPinInfo) must not delete it.
  OpenSplitter() : CRealMediaSplitterFilter(nullptr, &hr_) { AddRef(); }
  using CRealMediaSplitterFilter::CreateOutputPins;
  using CRealMediaSplitterFilter::InitDemux;
  using CRealMediaSplitterFilter::RunDemuxLoop;
  using CRealMediaSplitterFilter::SeekDemux;
  size_t PinCount() const { return m_pOutputs.size(); }
  // The pointer is borrowed: the filter's own list keeps the pin, so it must not be used after the
  // splitter is gone.
  CBaseSplitterOutputPin* Pin(size_t i) const { return m_pOutputs[i].get(); }
  CRMFile* File() const { return file.get(); }
  const Cursor& Where() const { return cursor; }
  REFERENCE_TIME Duration() const { return m_rtDuration; }

 private:
  HRESULT hr_ = S_OK;
};

// ---- RmWriter ------------------------------------------------------------

inline void PutBe(std::vector<BYTE>& out, uint64_t v, int bytes) {
  // Writes the highest of the chosen bytes first, so 150 in two bytes is 00 96. Bits above the
  // chosen width are dropped without notice.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(BYTE(v >> (8 * i)));
}
inline void PutText(std::vector<BYTE>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

// One RealVideo segment: type 0x00 (offset), 0x40 (whole), 0x80 (distance
// from the frame end) or 0xC0 (time stamp); values in 2 bytes when they fit
// in 14 bits unless wide is set.
struct Segment {
  BYTE type;
  // What value means depends on the type: an offset, a distance from the frame's end or a time
  // stamp. A whole-frame segment (0x40) writes neither field.
  uint32_t frameLength = 0, value = 0;
  std::vector<BYTE> bytes;
  // merged sets the top bit of the written frame length; wide forces the 4-byte form even for
  // small numbers, so both forms can be tested with the same values.
  bool merged = false, wide = false;
};

// Bit 0x4000 of the first two bytes tells the forms apart: it is set in the short form and clear
// in the long one, which therefore holds 30 bits. 150 becomes 40 96, or 00 00 00 96 when wide; top
// adds 0x80 to the first byte.
inline void PutVar(std::vector<BYTE>& out, uint32_t v, bool wide, bool top = false) {
  if (!wide && v < 0x4000) {
    PutBe(out, 0x4000 | v | (top ? 0x8000 : 0), 2);
  } else {
    PutBe(out, (v & 0x3FFFFFFF) | (top ? 0x80000000u : 0), 4);
  }
}

// Puts the segments one after another into a packet's payload. {0x80, 150, 50, b} becomes 81 05 40
// 96 40 32 07 and then the bytes of b.
inline std::vector<BYTE> Segments(const std::vector<Segment>& list) {
  std::vector<BYTE> out;
  for (const Segment& s : list) {
    out.push_back(BYTE(s.type | 0x01));
    // A whole frame needs no length or position: its bytes start after two bytes, 41 00, so such a
    // segment has to be the last in its packet.
    if (s.type == 0x40) {
      out.push_back(0);
    } else {
      if (s.type != 0xC0) out.push_back(0x05);  // packet number
      PutVar(out, s.frameLength, s.wide, s.merged);
      PutVar(out, s.value, s.wide);
      out.push_back(0x07);  // sequence number
    }
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  return out;
}

// Type-specific data of a RealVideo stream.
inline std::vector<BYTE> RealVideoHeader(const char* fourcc, int width, int height, double fps = 25,
                                         uint32_t subFormat = 0x10003000, uint32_t format = 0x30202002,
                                         std::vector<BYTE> more = {}) {
  std::vector<BYTE> out;
  // The size counts itself: the fixed fields up to and including format add up to 34 bytes. fourcc
  // has to be four characters long for that to hold.
  PutBe(out, 34 + more.size(), 4);
  PutText(out, "VIDO");
  PutText(out, fourcc);
  PutBe(out, width, 2);
  PutBe(out, height, 2);
  PutBe(out, 12, 2);
  PutBe(out, 0, 4);
  // The frame rate is 16.16 fixed point: 25 is written as 00 19 00 00.
  PutBe(out, uint32_t(fps * 65536), 4);
  PutBe(out, subFormat, 4);
  PutBe(out, format, 4);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

struct AudioSpec {
  int version = 5;
  std::string fourcc = "cook";
  uint16_t flavor = 3;
  uint32_t codedFrameSize = 600;
  uint16_t subPacketHeight = 2, frameSize = 600, subPacketSize = 300;
  uint16_t rate = 44100, bits = 16, channels = 2;
  std::vector<BYTE> codecData;
};

// Type-specific data of a RealAudio stream (".ra" header version 4 or 5).
inline std::vector<BYTE> RealAudioHeader(const AudioSpec& a) {
  std::vector<BYTE> out;
  PutText(out, ".ra");
  out.push_back(0xFD);
  PutBe(out, a.version, 2);
  PutBe(out, 0, 2);
  PutText(out, ".ra4");
  PutBe(out, 0, 4);
  PutBe(out, a.version, 2);
  PutBe(out, 0, 4);
  PutBe(out, a.flavor, 2);
  PutBe(out, a.codedFrameSize, 4);
  // The fields so far take 28 bytes; the zeros put subPacketHeight at offset 40 for both versions.
  out.resize(40, 0);
  PutBe(out, a.subPacketHeight, 2);
  PutBe(out, a.frameSize, 2);
  PutBe(out, a.subPacketSize, 2);
  PutBe(out, 0, 2);
  // The layouts part at offset 48. Version 4 has the rate there and stores its two codes with a
  // length byte in front; the other branch has six more bytes first, so its rate is at 54, and
  // stores the codes bare, which needs a fourcc of exactly four characters.
  if (a.version == 4) {
    PutBe(out, a.rate, 2);
    PutBe(out, 0, 2);
    PutBe(out, a.bits, 2);
    PutBe(out, a.channels, 2);
    out.push_back(4);
    PutText(out, "Int4");
    out.push_back(BYTE(a.fourcc.size()));
    PutText(out, a.fourcc);
    PutBe(out, 0, 3);
  } else {
    PutBe(out, 0, 6);
    PutBe(out, a.rate, 2);
    PutBe(out, 0, 2);
    PutBe(out, a.bits, 2);
    PutBe(out, a.channels, 2);
    PutText(out, "genr");
    PutText(out, a.fourcc);
    PutBe(out, 0, 4);
  }
  // The length is written even when there is no codec data, so the header then ends with four zero
  // bytes.
  PutBe(out, a.codecData.size(), 4);
  out.insert(out.end(), a.codecData.begin(), a.codecData.end());
  return out;
}

// Type-specific data of a "logical-fileinfo" stream.
inline std::vector<BYTE> FileInfo(const std::vector<std::pair<std::string, std::string>>& properties) {
  std::vector<BYTE> out(8, 0);
  PutBe(out, properties.size(), 4);
  for (const auto& [name, value] : properties) {
    // A property's size covers its fixed fields, 4 + 1 + 2 + 4 + 2 = 13, plus both texts: a name
    // of 5 characters and a value of 3 give 21.
    PutBe(out, 13 + name.size() + value.size(), 4);
    out.push_back(0);
    PutBe(out, name.size(), 2);
    PutText(out, name);
    PutBe(out, 2, 4);
    PutBe(out, value.size(), 2);
    PutText(out, value);
  }
  return out;
}

struct StreamSpec {
  uint16_t number;
  std::string mime, name;
  std::vector<BYTE> typeSpecific;
  uint32_t duration = 0, maxPacketSize = 1000;
};

class RmWriter {
 public:
  // The size is written as given and not corrected by Close. 18 is the 10-byte chunk header and
  // two 4-byte fields; with 16 the last field shrinks to 2 bytes. Other values would not match
  // what is written.
  RmWriter& FileHeader(uint32_t size = 18) {
    Chunk(".RMF", size, 0);
    PutBe(bytes, 0, 4);
    PutBe(bytes, 3, size == 16 ? 2 : 4);
    return *this;
  }
  RmWriter& Properties(uint32_t durationMs, uint16_t streams) {
    // 50 is the 10-byte chunk header, nine 4-byte fields and two 2-byte ones. The duration is the
    // sixth of the nine; the rest stay 0.
    Chunk("PROP", 50, 0);
    for (int i = 0; i < 9; ++i) PutBe(bytes, i == 5 ? durationMs : 0, 4);
    PutBe(bytes, streams, 2);
    PutBe(bytes, 0, 2);
    return *this;
  }
  RmWriter& Stream(const StreamSpec& s) {
    const size_t at = Chunk("MDPR", 0, 0);
    PutBe(bytes, s.number, 2);
    for (uint32_t v : {0u, 0u, s.maxPacketSize, 0u, 0u, 0u, s.duration}) PutBe(bytes, v, 4);
    // Name and MIME type have a one-byte length, so neither may be longer than 255 characters.
    bytes.push_back(BYTE(s.name.size()));
    PutText(bytes, s.name);
    bytes.push_back(BYTE(s.mime.size()));
    PutText(bytes, s.mime);
    PutBe(bytes, s.typeSpecific.size(), 4);
    bytes.insert(bytes.end(), s.typeSpecific.begin(), s.typeSpecific.end());
    return Close(at);
  }
  RmWriter& Content(const std::string& title, const std::string& author, const std::string& copyright,
                    const std::string& comment) {
    const size_t at = Chunk("CONT", 0, 0);
    for (const std::string* s : {&title, &author, &copyright, &comment}) {
      PutBe(bytes, s->size(), 2);
      PutText(bytes, *s);
    }
    return Close(at);
  }
  // Opens a section whose packet count is still 0; 18 bytes lie between its start and the first
  // packet. Only one section can be open, since data_ and packets_ are reset here.
  RmWriter& BeginData() {
    data_ = Chunk("DATA", 0, 0);
    PutBe(bytes, 0, 4);
    PutBe(bytes, 0, 4);
    packets_ = 0;
    return *this;
  }
  // The packet's position is noted before its header is written, so offsets can serve as index
  // entries or to edit a packet later. The length field includes the 12-byte header and has 16
  // bits, which limits the payload to 65523 bytes.
  RmWriter& Packet(uint16_t stream, uint32_t timeMs, bool key, const std::vector<BYTE>& payload) {
    offsets.push_back(uint32_t(bytes.size()));
    PutBe(bytes, 0, 2);
    PutBe(bytes, 12 + payload.size(), 2);
    PutBe(bytes, stream, 2);
    PutBe(bytes, timeMs, 4);
    bytes.push_back(0);
    bytes.push_back(key ? 2 : 0);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    ++packets_;
    return *this;
  }
  RmWriter& EndData() {
    Close(data_);
    const uint32_t count = packets_;
    // The packet count sits right behind the 10-byte chunk header and is known only now, so it is
    // written over the zeros from BeginData.
    for (int i = 0; i < 4; ++i) bytes[data_ + 10 + i] = BYTE(count >> (24 - 8 * i));
    return *this;
  }
  struct IndexEntry {
    uint32_t time, offset, packet;
  };
  // Entries are written as given, without a check against the packets, so a test can also describe
  // an index that does not fit the file.
  RmWriter& Index(uint16_t stream, const std::vector<IndexEntry>& entries) {
    const size_t at = Chunk("INDX", 0, 0);
    PutBe(bytes, entries.size(), 4);
    PutBe(bytes, stream, 2);
    PutBe(bytes, 0, 4);
    for (const IndexEntry& e : entries) {
      PutBe(bytes, 0, 2);
      PutBe(bytes, e.time, 4);
      PutBe(bytes, e.offset, 4);
      PutBe(bytes, e.packet, 4);
    }
    return Close(at);
  }
  RmWriter& Texts(const std::vector<std::pair<std::string, std::string>>& entries) {
    const size_t at = Chunk(".SUB", 0, 0);
    // Each entry is the name, a zero, the data's length in decimal, a zero and the data: "first",
    // "5", "hello". The data may hold zeros because it is counted; the name may not.
    for (const auto& [name, data] : entries) {
      PutText(bytes, name);
      bytes.push_back(0);
      PutText(bytes, std::to_string(data.size()));
      bytes.push_back(0);
      PutText(bytes, data);
    }
    return Close(at);
  }
  // A chunk header; size 0 is filled in by Close.
  size_t Chunk(const char* id, uint32_t size, uint16_t version) {
    const size_t at = bytes.size();
    PutText(bytes, std::string(id, 4));
    PutBe(bytes, size, 4);
    PutBe(bytes, version, 2);
    return at;
  }
  // The size runs from the chunk's header to the present end of bytes, so Close has to come before
  // anything else is appended.
  RmWriter& Close(size_t at) {
    const uint32_t size = uint32_t(bytes.size() - at);
    for (int i = 0; i < 4; ++i) bytes[at + 4 + i] = BYTE(size >> (24 - 8 * i));
    return *this;
  }
  // Writes to the temporary folder, whose path ends in a backslash, and replaces a file of the
  // same name from an earlier run.
  std::wstring Save(const std::wstring& name) const {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + name;
    std::ofstream out(Narrow(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::vector<BYTE> bytes;
  std::vector<uint32_t> offsets;  // of every packet written

 private:
  size_t data_ = 0;
  uint32_t packets_ = 0;
};

}  // namespace rmtest

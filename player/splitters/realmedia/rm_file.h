// CRMFile: the RealMedia file reader. A file is a chain of chunks, each
// headed by a 4-character id, a big-endian size (header included) and an
// object version:
//
//   ".RMF" file header, "PROP" file properties, "MDPR" one per stream,
//   "CONT" title/author/copyright/comment, "DATA" media packets (several
//   sections may follow one another), "INDX" key-frame index of one stream,
//   ".SUB" embedded text entries (name\0, decimal length\0, bytes).
//
// The constructor walks the header chunks once and keeps what it found;
// the splitter then reads media packets through ReadMediaPacket. Packet:
//
//   0 u16 version (0 or 1)   2 u16 length, header included   4 u16 stream
//   6 u32 time stamp (ms)   10 u8 reserved   11 u8 flags (0x02 key frame)
//
// Every length read from the file is checked against the chunk that holds
// it; a stream whose lengths run past its chunk is dropped.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "splitter_file.h"

inline constexpr uint32_t RmId(char a, char b, char c, char d) {
  return uint32_t(BYTE(a)) << 24 | uint32_t(BYTE(b)) << 16 | uint32_t(BYTE(c)) << 8 | BYTE(d);
}

struct RmChunkHeader {
  uint32_t id = 0, size = 0;
  uint16_t version = 0;
};
struct RmFileHeader {
  uint32_t version = 0, headers = 0;
};
struct RmContentInfo {
  std::string title, author, copyright, comment;
};
struct RmFileProperties {
  uint32_t maxBitRate = 0, avgBitRate = 0, maxPacketSize = 0, avgPacketSize = 0, packets = 0;
  uint32_t duration = 0, preroll = 0, indexOffset = 0, dataOffset = 0;
  uint16_t streams = 0;
  uint32_t flags = 0;
};
struct RmStreamProperties {
  uint16_t stream = 0;
  uint32_t maxBitRate = 0, avgBitRate = 0, maxPacketSize = 0, avgPacketSize = 0;
  uint32_t start = 0, preroll = 0, duration = 0;
  std::string name, mime;
  std::vector<BYTE> typeSpecific;  // big-endian, as in the file
  uint32_t codedWidth = 0, codedHeight = 0;  // RV40/RV41 only; 0 = the header's size
};
struct RmDataSection {
  int64_t firstPacket = 0;
  uint32_t packets = 0, next = 0;
};
struct RmIndexEntry {
  uint32_t time = 0, offset = 0, packet = 0;
};
struct RmTextEntry {
  std::string name, data;
};
struct RmMediaPacket {
  uint16_t length = 0, stream = 0xFFFF;
  uint32_t time = 0;
  BYTE reserved = 0;
  uint32_t flags = 0;
  std::vector<BYTE> payload;
};

inline constexpr char kRealVideoMime[] = "video/x-pn-realvideo";
inline constexpr char kRealAudioMime[] = "audio/x-pn-realaudio";
inline constexpr char kFileInfoMime[] = "logical-fileinfo";

class CRMFile : public CBaseSplitterFile {
 public:
  CRMFile(IAsyncReader* reader, HRESULT& hr);

  HRESULT ReadChunkHeader(RmChunkHeader& header);
  HRESULT ReadMediaPacket(RmMediaPacket& packet, bool withPayload);
  // The header of the media packet here, leaving the file at its payload of
  // `payload` bytes (0 for a packet version this reader skips, which has
  // no stream): the demultiplexer reads the payload straight into the
  // buffer it delivers.
  HRESULT ReadMediaPacketHeader(RmMediaPacket& packet, int& payload);
  int GetIndexedStream() const;

  HRESULT ReadUInt32(uint32_t& v);
  HRESULT ReadUInt16(uint16_t& v);
  HRESULT ReadUInt8(BYTE& v);

  RmFileHeader header;
  RmContentInfo content;
  RmFileProperties properties;
  std::vector<std::unique_ptr<RmStreamProperties>> streams;
  std::vector<RmDataSection> sections;
  std::vector<RmIndexEntry> index;
  std::vector<RmTextEntry> texts;

  // A key frame that codes no size of its own is looked for over at most
  // this many bytes after a data chunk's header.
  static constexpr int64_t kProbeBytes = 8 << 20;

 private:
  HRESULT ReadHeaders();
  HRESULT ReadStream(int64_t end);
  HRESULT ReadString(std::string& s, uint32_t length, int64_t end);
  HRESULT ReadIndex(int64_t end);
  HRESULT ReadTexts(uint32_t size);
  void ProbeCodedPictureSize();
};

// The header of the media packet at the file's position, as
// CRMFile::ReadMediaPacketHeader, from any reader over the file.
HRESULT ReadRmPacketHeader(CBaseSplitterFile& file, RmMediaPacket& packet, int& payload);

// ---- RealVideo segments and picture headers ------------------------------

// One segment header at the start of a RealVideo packet's remaining bytes.
struct RvSegmentHeader {
  BYTE type = 0;        // h & 0xC0
  bool merged = false;  // bit 0x8000 of the frame-length field
  uint32_t frameLength = 0, offset = 0, time = 0;
  size_t headerSize = 0;
};
// Reads the header at data; false when the bytes end inside it. For type
// 0x40 the frame length is the rest of the bytes; for 0x80 the offset is
// already frame length minus the coded distance; for 0xC0 it is 0.
bool ReadRvSegmentHeader(const BYTE* data, size_t size, RvSegmentHeader& h);

struct RvPictureHeader {
  uint32_t width = 0, height = 0;
  bool flag1 = false, flag2 = false, flag3 = false;  // flag1: interlaced
};
bool ReadRealVideo40PictureSize(const BYTE* data, size_t size, RvPictureHeader& out);
bool ReadRealVideo41PictureHeader(const BYTE* data, size_t size, RvPictureHeader& out);

// The first 48 bytes of a RealVideo stream's type-specific data, converted.
struct RealVideoFormatHeader {
  uint32_t fourcc = 0;  // little-endian value of the characters ("RV40" = 0x30345652)
  uint16_t width = 0, height = 0, bitCount = 0;
  uint32_t frameRate = 0;  // 16.16
  uint32_t subFormat = 0, format = 0;
};
RealVideoFormatHeader ReadRealVideoFormatHeader(const BYTE* data, size_t size);

// The RealAudio header inside a stream's type-specific data.
struct RealAudioFormatHeader {
  size_t at = 0;  // offset of ".ra" in the data
  uint16_t version = 0, flavor = 0;
  uint32_t codedFrameSize = 0;
  uint16_t subPacketHeight = 0, frameSize = 0, subPacketSize = 0;
  uint16_t sampleRate = 0, sampleSize = 0, channels = 0;
  uint32_t fourcc = 0;  // characters in file order as a little-endian value; 0 when absent
  size_t codecDataLengthAt = 0;  // offset in the data of the 4-byte codec-data length; 0 when absent
};
// False when no ".ra" is found, the version is neither 4 nor 5, or the data
// ends inside the version's layout.
bool ReadRealAudioFormatHeader(const BYTE* data, size_t size, RealAudioFormatHeader& out);

inline uint32_t Be32(const BYTE* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint16_t Be16(const BYTE* p) { return uint16_t(p[0] << 8 | p[1]); }

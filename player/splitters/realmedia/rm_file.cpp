/*
 * Parses RealMedia files: the chunk headers, the packets and the format and picture headers inside
 * them. Construction runs the chunk walk, which fills the file's properties, stream list, data
 * sections, index and texts. Streams have to be read before the data and index chunks, because the
 * picture size probe and the choice of indexed stream look them up. Packets are then read one
 * after another from the current file position, which all the reading methods share and move. The
 * free functions at the end work on bytes already in memory, and the probe uses them to find the
 * size a video stream is really coded in.
 */
#include "rm_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kRmf = RmId('.', 'R', 'M', 'F');
constexpr uint32_t kProp = RmId('P', 'R', 'O', 'P');
constexpr uint32_t kMdpr = RmId('M', 'D', 'P', 'R');
constexpr uint32_t kCont = RmId('C', 'O', 'N', 'T');
constexpr uint32_t kData = RmId('D', 'A', 'T', 'A');
constexpr uint32_t kIndx = RmId('I', 'N', 'D', 'X');
constexpr uint32_t kSub = RmId('.', 'S', 'U', 'B');
constexpr uint32_t kBareRealAudio = RmId('.', 'r', 'a', char(0xFD));
// Id 4, size 4, version 2. A chunk's size field counts these ten bytes too.
constexpr int kChunkHeaderSize = 10;
// Version 2, length 2, stream 2, time 4, then one byte each for reserved and flags. A packet's
// length field counts these twelve bytes too.
constexpr int kPacketHeaderSize = 12;

// "RV40" and "RV41" with the first letter in the lowest byte, the way ReadRealVideoFormatHeader
// assembles its fourcc. The chunk ids above are compared with big-endian values instead.
constexpr uint32_t kRv40 = 0x30345652, kRv41 = 0x31345652;

}  // namespace

// The header walk is part of construction, so hr tells whether the object can be used. If the base
// class fails, nothing is parsed.
CRMFile::CRMFile(IAsyncReader* reader, HRESULT& hr) : CBaseSplitterFile(reader, hr, 2048, true, false) {
  if (SUCCEEDED(hr)) hr = ReadHeaders();
}

// Unless the read gives exactly S_OK, v becomes 0, so a short read never leaves stray bytes in it.
HRESULT CRMFile::ReadUInt32(uint32_t& v) {
  BYTE b[4];
  HRESULT hr = ReadBytes(b, 4);
  v = hr == S_OK ? Be32(b) : 0;
  return hr;
}

HRESULT CRMFile::ReadUInt16(uint16_t& v) {
  BYTE b[2];
  HRESULT hr = ReadBytes(b, 2);
  v = hr == S_OK ? Be16(b) : 0;
  return hr;
}

HRESULT CRMFile::ReadUInt8(BYTE& v) {
  v = 0;
  return ReadBytes(&v, 1);
}

HRESULT CRMFile::ReadChunkHeader(RmChunkHeader& h) {
  HRESULT hr;
  if ((hr = ReadUInt32(h.id)) != S_OK || (hr = ReadUInt32(h.size)) != S_OK || (hr = ReadUInt16(h.version)) != S_OK)
    return hr;
  return S_OK;
}

// The end is a file position, not a length. Text that would run past it is refused before the
// string is resized, so a damaged length allocates nothing and the position stays at the start of
// the text.
HRESULT CRMFile::ReadString(std::string& s, uint32_t length, int64_t end) {
  s.clear();
  if (!length) return S_OK;
  if (GetPosition() + length > end) return E_FAIL;
  s.resize(length);
  return ReadBytes(reinterpret_cast<BYTE*>(&s[0]), length);
}

// Only a first chunk other than .RMF, a bare RealAudio id further on or a failure inside a chunk
// fails the walk. An unreadable chunk header or a chunk cut off by the end of the file stops it
// with S_OK, keeping what was parsed so far. Chunks with a version other than 0 are stepped over
// by their size.
HRESULT CRMFile::ReadHeaders() {
  Seek(0);
  bool first = true;
  RmChunkHeader h;
  while (GetRemaining() && ReadChunkHeader(h) == S_OK) {
    const int64_t start = GetPosition() - kChunkHeaderSize;
    if (first && h.id != kRmf) return E_FAIL;
    first = false;
    // A data chunk may claim more than the file holds, since the packets that are there can still
    // be read.
    if (start + int64_t(h.size) > GetAvailableLength() && h.id != kData) break;
    if (h.id == kBareRealAudio) return E_FAIL;
    // A non-data chunk lies inside the available bytes (checked above); a
    // data chunk's own header fields end at start + 18.
    const int64_t end = start + int64_t(h.size);
    HRESULT hr = S_OK;
    if (h.version == 0) {
      switch (h.id) {
        case kRmf:
          if ((hr = ReadUInt32(header.version)) != S_OK) return hr;
          // A 16-byte chunk has room for a 2-byte count only: 10 for the chunk header, 4 for the
          // version, 2 left.
          if (h.size == 16) {
            uint16_t count;
            hr = ReadUInt16(count);
            header.headers = count;
          } else {
            hr = ReadUInt32(header.headers);
          }
          break;
        case kProp: {
          // The array lists the fields in file order, so its order decides which value lands in
          // which property.
          uint32_t* fields[] = {&properties.maxBitRate, &properties.avgBitRate, &properties.maxPacketSize,
                                &properties.avgPacketSize, &properties.packets,   &properties.duration,
                                &properties.preroll,       &properties.indexOffset, &properties.dataOffset};
          for (uint32_t* f : fields)
            if ((hr = ReadUInt32(*f)) != S_OK) return hr;
          uint16_t flags = 0;
          if ((hr = ReadUInt16(properties.streams)) != S_OK || (hr = ReadUInt16(flags)) != S_OK) return hr;
          properties.flags = flags;
          break;
        }
        case kMdpr:
          hr = ReadStream(end);
          break;
        case kCont: {
          std::string* fields[] = {&content.title, &content.author, &content.copyright, &content.comment};
          for (std::string* f : fields) {
            uint16_t length;
            if ((hr = ReadUInt16(length)) != S_OK) return hr;
            // The size of this chunk is wrong in some files (see below), so
            // its strings are bounded by the file.
            if (ReadString(*f, length, GetAvailableLength()) != S_OK) break;
          }
          break;
        }
        case kData: {
          RmDataSection section;
          if ((hr = ReadUInt32(section.packets)) != S_OK || (hr = ReadUInt32(section.next)) != S_OK) return hr;
          section.firstPacket = GetPosition();
          sections.push_back(section);
          // This comes after firstPacket is taken and puts the position back when done. It sees
          // only the streams whose chunks came before this one.
          ProbeCodedPictureSize();
          break;
        }
        case kIndx:
          hr = ReadIndex(end);
          break;
        case kSub:
          if (h.size > kChunkHeaderSize) hr = ReadTexts(h.size - kChunkHeaderSize);
          break;
        default:
          break;
      }
      if (FAILED(hr)) return hr;
    }
    int64_t chunkEnd = end;
    // If the DATA id stands right after the strings, the walk goes on from there and ignores the
    // stated size, which could otherwise carry it past the packets.
    if (h.id == kCont && uint32_t(ReadBits(32, true)) == kData) chunkEnd = GetPosition();
    // Seeks go forward only. A chunk whose size is smaller than what was read from it leaves the
    // position alone, so each round advances by at least its ten header bytes and the walk ends.
    if (GetPosition() < chunkEnd) Seek(chunkEnd);
  }
  return S_OK;
}

// The record joins the list only once all of it is read, so the list never holds half a stream.
// Dropping a stream returns S_OK, while a failed read returns its error and ends the walk.
HRESULT CRMFile::ReadStream(int64_t end) {
  auto s = std::make_unique<RmStreamProperties>();
  HRESULT hr;
  if ((hr = ReadUInt16(s->stream)) != S_OK) return hr;
  uint32_t* fields[] = {&s->maxBitRate, &s->avgBitRate, &s->maxPacketSize, &s->avgPacketSize,
                        &s->start,      &s->preroll,    &s->duration};
  for (uint32_t* f : fields)
    if ((hr = ReadUInt32(*f)) != S_OK) return hr;
  BYTE length;
  if ((hr = ReadUInt8(length)) != S_OK) return hr;
  // Lengths past the chunk: the stream is dropped, the walk goes on.
  if (ReadString(s->name, length, end) != S_OK) return S_OK;
  if ((hr = ReadUInt8(length)) != S_OK) return hr;
  if (ReadString(s->mime, length, end) != S_OK) return S_OK;
  uint32_t typeLength;
  if ((hr = ReadUInt32(typeLength)) != S_OK) return hr;
  if (typeLength) {
    if (GetPosition() + int64_t(typeLength) > end) return S_OK;
    s->typeSpecific.resize(typeLength);
    if ((hr = ReadBytes(s->typeSpecific.data(), typeLength)) != S_OK) return hr;
  }
  streams.push_back(std::move(s));
  return S_OK;
}

// The first video stream wins, and audio counts only when there is no video. The -1 for neither
// equals no 16-bit stream number, so ReadIndex then keeps no entries.
int CRMFile::GetIndexedStream() const {
  for (const char* mime : {kRealVideoMime, kRealAudioMime})
    for (const auto& s : streams)
      if (s->mime == mime) return s->stream;
  return -1;
}

HRESULT CRMFile::ReadIndex(int64_t end) {
  uint32_t count, next;
  uint16_t stream;
  HRESULT hr;
  if ((hr = ReadUInt32(count)) != S_OK || (hr = ReadUInt16(stream)) != S_OK || (hr = ReadUInt32(next)) != S_OK)
    return hr;
  const int wanted = GetIndexedStream();
  for (uint32_t i = 0; i < count && GetPosition() + 2 <= end; ++i) {
    uint16_t version;
    if ((hr = ReadUInt16(version)) != S_OK) return hr;
    if (version != 0) continue;
    RmIndexEntry e;
    if ((hr = ReadUInt32(e.time)) != S_OK || (hr = ReadUInt32(e.offset)) != S_OK || (hr = ReadUInt32(e.packet)) != S_OK)
      return hr;
    // Entries of other streams are read all the same, to keep the position in step, and then
    // dropped.
    if (stream == wanted) index.push_back(e);
  }
  return S_OK;
}

// Each entry is a zero-terminated name, a zero-terminated decimal length and that many bytes of
// data: "a", 0, "5", 0, "Hello" gives five bytes, and the next name follows at once. A name or
// length without its zero ends the list, and the entries before it stay.
HRESULT CRMFile::ReadTexts(uint32_t size) {
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (!buffer) return E_OUTOFMEMORY;
  HRESULT hr = ReadBytes(buffer.get(), size);
  if (hr != S_OK) return hr;
  const BYTE* p = buffer.get();
  const BYTE* const end = p + size;
  auto zeroTerminated = [&](std::string& out) {
    const BYTE* z = static_cast<const BYTE*>(memchr(p, 0, size_t(end - p)));
    if (!z) return false;
    out.assign(reinterpret_cast<const char*>(p), size_t(z - p));
    p = z + 1;
    return true;
  };
  while (p < end) {
    RmTextEntry e;
    std::string lengthText;
    if (!zeroTerminated(e.name) || p >= end || !zeroTerminated(lengthText)) break;
    // A length past the chunk keeps what the chunk holds and ends the list.
    const unsigned long long length = strtoull(lengthText.c_str(), nullptr, 10);
    const size_t n = size_t(std::min<unsigned long long>(length, uint64_t(end - p)));
    e.data.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    texts.push_back(std::move(e));
    if (n < length) break;
  }
  return S_OK;
}

HRESULT CRMFile::ReadMediaPacket(RmMediaPacket& p, bool withPayload) {
  // The payload's buffer is kept for this packet: callers read packet
  // after packet into one record.
  std::vector<BYTE> buffer = std::move(p.payload);
  buffer.clear();
  int payload = 0;
  // This resets the whole record, which is why the buffer was moved out first.
  HRESULT hr = ReadMediaPacketHeader(p, payload);
  p.payload = std::move(buffer);
  if (hr != S_OK || payload == 0) return hr;
  if (withPayload) {
    p.payload.resize(size_t(payload));
    return ReadBytes(p.payload.data(), payload);
  }
  Seek(GetPosition() + payload);
  return S_OK;
}

HRESULT CRMFile::ReadMediaPacketHeader(RmMediaPacket& p, int& payload) { return ReadRmPacketHeader(*this, p, payload); }

HRESULT ReadRmPacketHeader(CBaseSplitterFile& file, RmMediaPacket& p, int& payload) {
  p = RmMediaPacket();
  payload = 0;
  // The whole header in one read (this runs once a packet); near the end
  // of the data, or at something that is no packet, the version first.
  BYTE header[kPacketHeaderSize];
  const BYTE* h = header + 2;
  const int64_t at = file.GetPosition();
  HRESULT hr = file.ReadBytes(header, sizeof header);
  // The second try starts again at the same position. A version above 1 then returns S_OK with
  // length 0 and only two bytes consumed, so callers must check the length, and calling again
  // searches on two bytes further.
  if (hr != S_OK || Be16(header) > 1) {
    file.Seek(at);
    if ((hr = file.ReadBytes(header, 2)) != S_OK) return hr;
    if (Be16(header) > 1) return S_OK;
    if ((hr = file.ReadBytes(header + 2, kPacketHeaderSize - 2)) != S_OK) return hr;
  }
  p.length = Be16(h);
  p.stream = Be16(h + 2);
  p.time = Be32(h + 4);
  p.reserved = h[8];
  p.flags = h[9];
  // A length of 112 leaves 100 bytes of payload. A length below 12 gives 0 instead of a negative
  // count.
  payload = std::max(int(p.length) - kPacketHeaderSize, 0);
  return S_OK;
}

// For each RV40 or RV41 stream, reads packets from the start of the data until one yields a
// picture header, within kProbeBytes. A coded size of 0 means that none was found or that it
// equals the format header's size.
void CRMFile::ProbeCodedPictureSize() {
  const int64_t begin = GetPosition();
  for (auto& s : streams) {
    if (s->mime != kRealVideoMime) continue;
    s->codedWidth = s->codedHeight = 0;
    const RealVideoFormatHeader fh = ReadRealVideoFormatHeader(s->typeSpecific.data(), s->typeSpecific.size());
    if (fh.fourcc != kRv40 && fh.fourcc != kRv41) continue;
    Seek(begin);
    RmMediaPacket p;
    while (GetRemaining() && GetPosition() - begin < kProbeBytes && ReadMediaPacket(p, true) == S_OK) {
      if (p.stream != s->stream || !p.length || !(p.flags & 2)) continue;
      RvSegmentHeader seg;
      if (!ReadRvSegmentHeader(p.payload.data(), p.payload.size(), seg)) continue;
      const size_t rest = p.payload.size() - seg.headerSize;
      // Signed arithmetic makes an offset beyond the frame's end come out negative, so that packet
      // is skipped. The frame length also keeps bytes after this frame out of the parser.
      const int64_t piece = std::min<int64_t>(rest, int64_t(seg.frameLength) - int64_t(seg.offset));
      if (piece <= 0) continue;
      RvPictureHeader ph;
      const BYTE* data = p.payload.data() + seg.headerSize;
      const bool ok = fh.fourcc == kRv41 ? ReadRealVideo41PictureHeader(data, size_t(piece), ph)
                                         : ReadRealVideo40PictureSize(data, size_t(piece), ph);
      if (ok && (ph.width != fh.width || ph.height != fh.height)) {
        s->codedWidth = ph.width;
        s->codedHeight = ph.height;
      }
      break;
    }
  }
  Seek(begin);
}

// ---- segments, picture headers, format headers ----------------------------

namespace {

// A 2- or 4-byte value: bit 0x4000 of the first 16 bits says 2 bytes (14
// bits of value), else 30 bits over 4 bytes. Bit 0x8000 is left to the caller.
bool ReadVarValue(const BYTE* data, size_t size, size_t& at, uint32_t& value, bool* top = nullptr) {
  if (at + 2 > size) return false;
  // 0x4123 gives 0x123 and uses two bytes. 0x00012345 lacks the 0x4000 bit, so all four bytes are
  // used and give 0x12345. On failure the position does not move.
  const uint32_t first = Be16(data + at);
  if (top) *top = (first & 0x8000) != 0;
  if (first & 0x4000) {
    value = first & 0x3FFF;
    at += 2;
    return true;
  }
  if (at + 4 > size) return false;
  value = Be32(data + at) & 0x3FFFFFFF;
  at += 4;
  return true;
}

}  // namespace

bool ReadRvSegmentHeader(const BYTE* data, size_t size, RvSegmentHeader& h) {
  h = RvSegmentHeader();
  if (size < 2) return false;
  h.type = data[0] & 0xC0;
  size_t at = 1;
  switch (h.type) {
    case 0x40:
      at = 2;
      h.frameLength = uint32_t(size - at);
      break;
    case 0x00:
    case 0x80: {
      ++at;  // packet number
      uint32_t coded = 0;
      if (!ReadVarValue(data, size, at, h.frameLength, &h.merged) || !ReadVarValue(data, size, at, coded)) return false;
      // Type 0x80 codes the offset as a distance from the frame's end: length 1000 and coded 300
      // give offset 700.
      h.offset = h.type == 0x80 ? h.frameLength - coded : coded;
      if (at + 1 > size) return false;
      ++at;  // sequence number
      break;
    }
    default:
      if (!ReadVarValue(data, size, at, h.frameLength, &h.merged) || !ReadVarValue(data, size, at, h.time)) return false;
      if (at + 1 > size) return false;
      ++at;
      break;
  }
  // Never more than size, so callers can subtract it from the payload size.
  h.headerSize = at;
  return true;
}

namespace {

// Bits most significant first over a bounded buffer; reads past the end
// give zero bits.
class MsbBits {
 public:
  MsbBits(const BYTE* data, size_t size) : data_(data), size_(size) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit_) {
      const size_t byte = bit_ >> 3;
      const uint32_t b = byte < size_ ? (data_[byte] >> (7 - (bit_ & 7))) & 1 : 0;
      v = v << 1 | b;
    }
    return v;
  }
  // Parsers can read freely and ask once at the end. With two bytes, 16 bits read is still within
  // the buffer and the 17th is an overrun.
  bool Overrun() const { return (bit_ + 7) / 8 > size_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t bit_ = 0;
};

// A byte of 255 means another follows: 255 then 45 gives 4 * 300 = 1200.
uint32_t SumOfQuads(MsbBits& b) {
  uint32_t total = 0, v;
  do {
    v = b.Read(8);
    total += 4 * v;
  } while (v == 255 && !b.Overrun());
  return total;
}

void ReadPictureSize(MsbBits& b, RvPictureHeader& out) {
  static const uint32_t widths[8] = {160, 176, 240, 320, 352, 640, 704, 0};
  static const uint32_t heights[8] = {120, 132, 144, 240, 288, 480, 0, 0};
  static const uint32_t moreHeights[4] = {180, 360, 576, 0};
  out.width = widths[b.Read(3)];
  if (!out.width) out.width = SumOfQuads(b);
  uint32_t c = b.Read(3);
  out.height = heights[c];
  if (!out.height) {
    // Codes 6 and 7 take one more bit, and the low two bits pick the row: 110 then 1 gives 360,
    // 111 then 0 gives 576, and 111 then 1 falls through to the summed form.
    c = ((c << 1) | b.Read(1)) & 3;
    out.height = moreHeights[c];
    if (!out.height) out.height = SumOfQuads(b);
  }
}

}  // namespace

bool ReadRealVideo40PictureSize(const BYTE* data, size_t size, RvPictureHeader& out) {
  out = RvPictureHeader();
  MsbBits b(data, size);
  b.Read(13);
  b.Read(13);
  ReadPictureSize(b, out);
  return !b.Overrun();
}

// The optional fields move the size: it starts at bit 26 without them, at bit 31 with them, and at
// bit 33 when the two extra bits are there too.
bool ReadRealVideo41PictureHeader(const BYTE* data, size_t size, RvPictureHeader& out) {
  out = RvPictureHeader();
  MsbBits b(data, size);
  b.Read(9);
  if (b.Read(1)) {
    out.flag1 = b.Read(1) != 0;
    out.flag2 = b.Read(1) != 0;
    out.flag3 = b.Read(1) != 0;
    b.Read(1);
    if (b.Read(1)) b.Read(2);
  }
  b.Read(16);
  ReadPictureSize(b, out);
  return !b.Overrun();
}

RealVideoFormatHeader ReadRealVideoFormatHeader(const BYTE* data, size_t size) {
  // Data shorter than the header leaves zeros in the missing fields, so no length check is needed
  // below.
  BYTE h[48] = {};
  memcpy(h, data, std::min<size_t>(size, sizeof h));
  RealVideoFormatHeader f;
  f.fourcc = uint32_t(h[8]) | uint32_t(h[9]) << 8 | uint32_t(h[10]) << 16 | uint32_t(h[11]) << 24;
  f.width = Be16(h + 12);
  f.height = Be16(h + 14);
  f.bitCount = Be16(h + 16);
  f.frameRate = Be32(h + 22);
  f.subFormat = Be32(h + 26);
  f.format = Be32(h + 30);
  return f;
}

// The offsets below count from the ".ra" mark, which need not be at the start of the data. On
// false, out may already hold some fields.
bool ReadRealAudioFormatHeader(const BYTE* data, size_t size, RealAudioFormatHeader& out) {
  out = RealAudioFormatHeader();
  if (size < 5) return false;
  size_t at = 0;
  while (at + 5 <= size && !(data[at] == '.' && data[at + 1] == 'r' && data[at + 2] == 'a')) ++at;
  if (at + 5 > size) return false;
  const BYTE* h = data + at;
  const size_t n = size - at;
  if (n < 48) return false;
  out.at = at;
  out.version = Be16(h + 16);
  out.flavor = Be16(h + 22);
  out.codedFrameSize = Be32(h + 24);
  out.subPacketHeight = Be16(h + 40);
  out.frameSize = Be16(h + 42);
  out.subPacketSize = Be16(h + 44);
  if (out.version == 4) {
    if (n < 57) return false;
    out.sampleRate = Be16(h + 48);
    out.sampleSize = Be16(h + 52);
    out.channels = Be16(h + 54);
    // Two strings with a length byte each follow, so later offsets vary. With both 4 long, the
    // second length is at 61, the fourcc at 62 and the codec data length at 69, after three more
    // bytes.
    size_t p = 56 + 1 + size_t(h[56]);
    if (p + 1 > n) return false;
    const size_t f = h[p];
    if (p + 1 + f > n) return false;
    if (f == 4) out.fourcc = uint32_t(h[p + 1]) | uint32_t(h[p + 2]) << 8 | uint32_t(h[p + 3]) << 16 | uint32_t(h[p + 4]) << 24;
    p += 1 + f + 3;
    if (p + 4 <= n) out.codecDataLengthAt = at + p;
    return true;
  }
  if (out.version == 5) {
    if (n < 70) return false;
    out.sampleRate = Be16(h + 54);
    out.sampleSize = Be16(h + 58);
    out.channels = Be16(h + 60);
    out.fourcc = uint32_t(h[66]) | uint32_t(h[67]) << 8 | uint32_t(h[68]) << 16 | uint32_t(h[69]) << 24;
    // Stored relative to the caller's data, not to the mark, and set only when all four bytes of
    // the length are present.
    if (n >= 78) out.codecDataLengthAt = at + 74;
    return true;
  }
  return false;
}

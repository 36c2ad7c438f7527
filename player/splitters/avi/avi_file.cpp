/*
 * Parses the RIFF tree into headers and streams and turns the file's index chunks into per-stream
 * chunk lists. The constructor runs Open, which walks the file with ParseChunks and calls
 * LoadIndex afterwards, because the raw index copies can be divided among the streams once these
 * are known. AMV chunks are listed during the walk instead, and LoadIndex is not run for them. The
 * AviStream arithmetic converts between chunks and time, using the running byte counts of the
 * index for audio and chunk numbers for the rest.
 */
#include "avi_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace avi {

namespace {

constexpr uint32_t kAvih = Fourcc("avih"), kAmvh = Fourcc("amvh"), kStrh = Fourcc("strh"), kStrf = Fourcc("strf"),
                   kStrn = Fourcc("strn"), kIndx = Fourcc("indx"), kDmlh = Fourcc("dmlh"), kIdx1 = Fourcc("idx1");

constexpr uint32_t kInfoTags[] = {
    Fourcc("IARL"), Fourcc("IART"), Fourcc("ICMS"), Fourcc("ICMT"), Fourcc("ICOP"), Fourcc("ICRD"),
    Fourcc("ICRP"), Fourcc("IDIM"), Fourcc("IDPI"), Fourcc("IENG"), Fourcc("IGNR"), Fourcc("IKEY"),
    Fourcc("ILGT"), Fourcc("IMED"), Fourcc("INAM"), Fourcc("IPLT"), Fourcc("IPRD"), Fourcc("ISBJ"),
    Fourcc("ISFT"), Fourcc("ISHP"), Fourcc("ISRC"), Fourcc("ISRF"), Fourcc("ITCH"),
};

// Assembled byte by byte, so the pointer needs no alignment; index entries are read from arbitrary
// offsets.
uint32_t Get32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Get64(const BYTE* p) { return Get32(p) | uint64_t(Get32(p + 4)) << 32; }

uint64_t Extent(uint64_t size) { return size + (size & 1) + 8; }

// The header copy of an index chunk: FOURCC, size, then the data.
std::vector<BYTE> WithHeader(uint32_t id, uint32_t size, std::vector<BYTE>&& data) {
  std::vector<BYTE> out(8 + data.size());
  memcpy(out.data(), &id, 4);
  memcpy(out.data() + 4, &size, 4);
  if (!data.empty()) memcpy(out.data() + 8, data.data(), data.size());
  return out;
}

}  // namespace

// --- stream arithmetic -----------------------------------------------------

uint16_t AviStream::BlockAlign() const {
  // The alignment occupies bytes 12 and 13, so 14 bytes suffice. Callers must check for 0 before
  // dividing by it.
  if (format.size() < 14) return 0;
  return uint16_t(format[12] | format[13] << 8);
}

// Rounds audio up to whole blocks, so 1001 bytes in 4-byte blocks count as 1004; other streams
// keep the size as it is. An alignment of 0 gives 0 instead of a division by zero.
uint32_t AviStream::PaddedSize(uint32_t size) const {
  if (!IsAudio()) return size;
  const uint32_t align = BlockAlign();
  if (align == 0) return 0;
  return (size + align - 1) / align * align;  // 32-bit, as the streams' totals were always kept
}

// Counts audio in blocks before the chunk and other streams in chunks, then multiplies by the
// seconds per unit. Chunk 50 at scale 1 and rate 25 starts at 20000000, two seconds in 100 ns
// units. Passing the chunk count and totalSize gives the end of the stream.
REFERENCE_TIME AviStream::TimeOfChunk(uint64_t chunk, int64_t bytesBefore) const {
  double units;
  if (IsAudio()) {
    const uint16_t align = BlockAlign();
    units = align ? double(bytesBefore) / align : 0.0;
  } else {
    units = double(chunk);
  }
  const double perUnit = header.dwRate ? double(header.dwScale) / header.dwRate : 0.0;
  // Single precision on purpose: frame times must convert back to their
  // frame exactly as they always have (a 29.97 fps frame 30000 is
  // 10009999573, not 10010000000).
  const float u = float(units), s = float(perUnit);
  const double t = double(s) * double(u) * 10000000.0 + 0.5;
  // Converting a double outside the 64-bit range is undefined, so such times are clamped first.
  if (!(t < 9.2e18) || !(t > -9.2e18)) return t > 0 ? INT64_MAX : INT64_MIN;
  return REFERENCE_TIME(t);
}

// Audio looks for the last chunk that starts at or before the target byte; other streams round to
// the nearest frame. At 25 frames a second, 19900000 is 49.75 frames and gives chunk 50.
int64_t AviStream::ChunkAtTime(REFERENCE_TIME time) const {
  const float perSecond = header.dwScale ? float(double(header.dwRate) / header.dwScale) : 0.0f;
  const int64_t count = int64_t(chunks.size());
  int64_t result;
  if (IsAudio()) {
    const double target = double(BlockAlign()) * perSecond * double(time) / 10000000.0 + 0.5;
    const int64_t bytes = target >= 9.2e18 ? INT64_MAX : target <= -9.2e18 ? INT64_MIN : int64_t(target);
    int64_t i = 0;
    while (i < count && int64_t(chunks[size_t(i)].bytesBefore) <= bytes) ++i;
    // With chunks starting at bytes 0, 4000 and 8000, target 5000 stops the walk at 2 and gives
    // chunk 1. Target 9000 runs through to 3, which the range check below brings back to 2.
    result = i < count ? i - 1 : i;
  } else {
    const double frame = double(time) * perSecond / 10000000.0 + 0.5;
    // Truncated to 32 bits; a value outside them is no chunk of the stream.
    result = frame >= 2147483648.0 || frame <= -2147483649.0 ? -1 : int64_t(int32_t(frame));
  }
  // The unsigned comparison catches negative results as well as those past the end; both become
  // the last chunk, or -1 when there is none.
  if (uint64_t(result) >= uint64_t(count)) result = count - 1;
  return result;
}

int64_t AviStream::KeyChunkAtTime(REFERENCE_TIME time) const {
  // An index of -1 from an empty stream passes through, since the loop reads a chunk only above 0.
  int64_t i = ChunkAtTime(time);
  while (i > 0 && !chunks[size_t(i)].keyFrame) --i;
  return i;
}

// The chunk must exist. The difference of neighbouring running totals is compared with the padded
// size from the chunk's own header before delivery.
uint64_t AviStream::ExpectedPaddedSize(size_t chunk) const {
  const uint64_t before = chunks[chunk].bytesBefore;
  const uint64_t next = chunk + 1 < chunks.size() ? uint64_t(chunks[chunk + 1].bytesBefore) : totalSize;
  return next - before;
}

// --- opening ---------------------------------------------------------------

CAviFile::CAviFile(IAsyncReader* reader, HRESULT& hr) : CBaseSplitterFile(reader, hr, kCacheSize, true, false) {
  if (SUCCEEDED(hr)) hr = Open();
}

CAviFile::~CAviFile() = default;

HRESULT CAviFile::Read32(uint32_t& value) {
  BYTE b[4] = {};
  // The value is 0 after a failed read. LoadOldIndex ignores the result and depends on that when
  // it compares ids.
  value = 0;
  if (ReadBytes(b, 4) != S_OK) return E_FAIL;
  value = Get32(b);
  return S_OK;
}

// On failure out is left empty, never half filled, because the data goes into a local vector
// first. A position beyond the end counts as no bytes left.
HRESULT CAviFile::ReadData(std::vector<BYTE>& out, uint64_t size) {
  out.clear();
  const int64_t position = GetPosition();
  if (size > uint64_t(std::max<int64_t>(GetAvailableLength() - position, 0))) return E_FAIL;
  std::vector<BYTE> data;
  try {
    data.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (size && ReadBytes(data.data(), int64_t(size)) != S_OK) return E_FAIL;
  out = std::move(data);
  return S_OK;
}

HRESULT CAviFile::Open() {
  BYTE head[12] = {};
  Seek(0);
  if (ReadBytes(head, 12) != S_OK) return E_FAIL;
  const uint32_t form = Get32(head + 8);
  if (Get32(head) != kRiff || (form != kFormAvi && form != kFormAvix && form != kFormAmv)) return E_FAIL;
  isAmv = form == kFormAmv;

  // The walk starts over at 0 so that ParseChunks meets the outer RIFF chunk as a list like the
  // others and can go on to any RIFF chunks after it.
  Seek(0);
  ParseChunks(0, uint64_t(GetAvailableLength()), 0);  // whatever was read before damage stays
  if (moviPositions.empty()) return E_FAIL;
  // A header that gives no stream count takes the parsed one; any other disagreement refuses the
  // file.
  if (mainHeader.dwStreams == 0 && !streams.empty()) mainHeader.dwStreams = uint32_t(streams.size());
  if (streams.size() != mainHeader.dwStreams) return E_FAIL;

  // MPEG audio written with one "sample" a second: time it per frame.
  for (auto& s : streams) {
    if (!s->IsAudio() || s->format.size() < 16) continue;
    const uint16_t tag = uint16_t(s->format[0] | s->format[1] << 8);
    const uint32_t rate = Get32(s->format.data() + 4);
    // The new pair makes one 1152-byte block last 1152 / rate seconds, about 26 ms at 44100.
    if (tag == 0x55 && s->BlockAlign() == 1152 && s->header.dwScale == 1 && s->header.dwRate != rate) {
      s->header.dwScale = 1152;
      s->header.dwRate = rate;
    }
  }
  // A broken index does not fail the opening; the indexes are merely left empty. LoadIndex starts
  // by clearing them, so it must not run on AMV, whose chunks ParseChunks has already listed.
  if (!isAmv && FAILED(LoadIndex())) ClearIndex();
  return S_OK;
}

// Reads chunks from the current position to end and calls itself for nested lists. Each call has
// its own pending stream, which the header, format, name and super index chunks of one list fill
// in together. A return on damage drops a stream still pending.
HRESULT CAviFile::ParseChunks(uint32_t parentType, uint64_t end, int depth) {
  std::unique_ptr<AviStream> pending;
  HRESULT hr = S_OK;
  auto Pending = [&]() -> AviStream& {
    if (!pending) pending = std::make_unique<AviStream>();
    return *pending;
  };
  while (hr == S_OK && uint64_t(GetPosition()) < end) {
    const uint64_t pos = uint64_t(GetPosition());
    uint32_t id = 0, size = 0;
    if (Read32(id) != S_OK || id == 0) return E_FAIL;
    uint64_t extent;
    if (id == kRiff || id == kList) {
      uint32_t type = 0;
      if (Read32(size) != S_OK || Read32(type) != S_OK) return E_FAIL;
      uint64_t listSize = size;
      if (isAmv) {
        // AMV list sizes are not trusted: a list reaches to 12 bytes
        // before the end of its parent. A list header too close to that
        // end would reach backwards; the range ends there.
        if (end < pos + 20) break;
        // With end 1000 and pos 100 this is 880, an extent of 888, and the walk resumes at 988.
        // The check above keeps the unsigned subtraction from wrapping.
        listSize = end - (pos + 12) - 8;
      }
      extent = Extent(listSize);
      if (type == kMovi) {
        // The contents of an AVI "movi" list are not entered here, only its position is kept for
        // LoadOldIndex.
        moviPositions.push_back(int64_t(pos));
        if (isAmv) ScanAmvChunks();
      } else if (depth < kMaxListDepth) {
        hr = ParseChunks(type, pos + extent, depth + 1);
      }
    } else {
      if (Read32(size) != S_OK) return E_FAIL;
      extent = Extent(size);
      if (parentType == kInfo && size > 0 && std::find(std::begin(kInfoTags), std::end(kInfoTags), id) != std::end(kInfoTags)) {
        std::vector<BYTE> text;
        if (ReadData(text, size) != S_OK) return E_FAIL;
        infoTags[id].assign(text.begin(), text.end());
      } else if (id == kAvih || id == kAmvh) {
        mainHeader = {};
        if (ReadBytes(reinterpret_cast<BYTE*>(&mainHeader), sizeof mainHeader) != S_OK) return E_FAIL;
      } else if (id == kStrh) {
        StreamHeader& h = Pending().header;
        h = {};
        if (ReadBytes(reinterpret_cast<BYTE*>(&h), sizeof h) != S_OK) return E_FAIL;
        if (isAmv) {
          // The first stream is taken as video and later ones as kAmva, which IsAudio does not
          // match, so they are timed by chunk number. A dwReserved[0] of 16 gives 16000 / 1000, 16
          // chunks a second.
          h.fccType = streams.empty() ? kVids : kAmva;
          h.dwRate = mainHeader.dwReserved[0] * 1000;
          h.dwScale = 1000;
        }
      } else if (id == kStrf) {
        AviStream& s = Pending();
        if (ReadData(s.format, size) != S_OK) return E_FAIL;
        if (isAmv) {
          if (s.header.fccType == kVids) {
            // Growing the format fills it with zeros, and fields not set below keep what the file
            // held.
            s.format.resize(40);
            BITMAPINFOHEADER bih;
            memcpy(&bih, s.format.data(), 40);
            bih.biSize = 40;
            bih.biWidth = LONG(mainHeader.dwWidth);
            bih.biHeight = LONG(mainHeader.dwHeight);
            bih.biPlanes = 1;
            bih.biBitCount = 24;
            bih.biCompression = Fourcc("AMVV");
            bih.biSizeImage = DWORD(mainHeader.dwWidth * mainHeader.dwHeight * 3);
            memcpy(s.format.data(), &bih, 40);
          }
          // An AMV stream is complete at its format. Adding it now makes the next header start a
          // new stream and find the list no longer empty.
          streams.push_back(std::move(pending));
        }
      } else if (id == kStrn) {
        std::vector<BYTE> text;
        if (ReadData(text, size) != S_OK) return E_FAIL;
        Pending().name.assign(text.begin(), text.end());
      } else if (id == kIndx) {
        AviStream& s = Pending();
        if (size < 0xFFFFFFF7u) {
          std::vector<BYTE> data;
          if (ReadData(data, size) != S_OK) return E_FAIL;
          s.superIndex = WithHeader(id, size, std::move(data));
        }
      } else if (id == kDmlh) {
        uint32_t frames = 0;
        if (Read32(frames) != S_OK) return E_FAIL;
      } else if (id == kIdx1) {
        std::vector<BYTE> data;
        if (ReadData(data, size) != S_OK) return E_FAIL;
        oldIndex = WithHeader(id, size, std::move(data));
      }
    }
    // The next chunk is found from pos, not from where reading stopped, so a header chunk longer
    // or shorter than its struct does not shift the walk.
    Seek(int64_t(std::min<uint64_t>(pos + extent, uint64_t(INT64_MAX))));
    if (uint64_t(GetPosition()) <= pos) break;  // the file ends here
  }
  if (pending) streams.push_back(std::move(pending));
  return hr;
}

// Lists the chunks up to the first failed read, stepping by the size alone without a pad byte. The
// caller then seeks to the end of the list, wherever this stopped.
void CAviFile::ScanAmvChunks() {
  const uint32_t kVideo = Fourcc("00dc"), kAudio = Fourcc("01wb");
  for (;;) {
    uint32_t id = 0, size = 0;
    if (Read32(id) != S_OK || Read32(size) != S_OK) return;
    const int64_t payload = GetPosition();
    const size_t stream = id == kVideo ? 0 : id == kAudio ? 1 : SIZE_MAX;
    // Rejects foreign ids, which map to SIZE_MAX, and also streams whose headers have not been
    // parsed yet.
    if (stream < streams.size()) {
      AviChunk c{};
      c.keyFrame = 1;
      c.hasHeader = 0;
      c.bytesBefore = size;
      c.filePosition = uint64_t(payload);
      c.size = size;
      streams[stream]->chunks.push_back(c);
    }
    Seek(payload + int64_t(size));
    if (GetPosition() < payload + 1 && size > 0) return;
  }
}

// --- index -----------------------------------------------------------------

void CAviFile::ClearIndex() {
  // The mutex is not recursive, so callers must not hold it.
  std::lock_guard<std::mutex> lock(indexLock);
  for (auto& s : streams) {
    s->chunks.clear();
    s->chunks.shrink_to_fit();
    s->totalSize = 0;
  }
}

// OpenDML is used only if every stream's super index holds its 24-byte fixed part and counts at
// least one entry. The raw copies are freed afterwards, so a second call would find no source and
// leave the indexes empty. Having no source at all still returns S_OK.
HRESULT CAviFile::LoadIndex() {
  ClearIndex();
  bool openDml = !streams.empty();
  for (auto& s : streams)
    if (s->superIndex.size() < 8 + 24 || Get32(s->superIndex.data() + 8 + 4) == 0) openDml = false;
  HRESULT hr = S_OK;
  if (openDml)
    hr = LoadOpenDmlIndex();
  else if (!oldIndex.empty())
    LoadOldIndex();
  oldIndex.clear();
  oldIndex.shrink_to_fit();
  for (auto& s : streams) {
    s->superIndex.clear();
    s->superIndex.shrink_to_fit();
  }
  return hr;
}

HRESULT CAviFile::LoadOpenDmlIndex() {
  const uint64_t available = uint64_t(GetAvailableLength());
  const bool headersToo = !oldIndex.empty();
  // Built aside, so that an error in any stream returns before one index has been replaced.
  std::vector<std::vector<AviChunk>> built(streams.size());
  for (size_t n = 0; n < streams.size(); ++n) {
    AviStream& s = *streams[n];
    const BYTE* data = s.superIndex.data() + 8;
    // Entries beyond the copy of the chunk are not there.
    const uint64_t room = (s.superIndex.size() - 8 - 24) / 16;
    const uint64_t entries = std::min<uint64_t>(Get32(data + 4), room);
    std::vector<AviChunk>& chunks = built[n];
    uint64_t running = 0;
    for (uint64_t e = 0; e < entries; ++e) {
      const BYTE* entry = data + 24 + e * 16;
      const uint64_t offset = Get64(entry);
      const uint32_t size = Get32(entry + 8);
      // The chunk header and fixed part take 32 bytes; anything shorter would make the fields read
      // below, and the subtraction of 32, run outside the data.
      if (offset > available || size < 32) return E_FAIL;
      Seek(int64_t(offset));
      std::vector<BYTE> index;
      if (ReadData(index, size) != S_OK) return E_FAIL;
      // Entries counted past the end of their chunk are not read.
      const uint64_t count = std::min<uint64_t>(Get32(index.data() + 12), (index.size() - 32) / 8);
      const uint64_t base = Get64(index.data() + 20);
      for (uint64_t i = 0; i < count; ++i) {
        const BYTE* p = index.data() + 32 + i * 8;
        const uint32_t raw = Get32(p + 4);
        AviChunk c{};
        c.bytesBefore = running;
        c.filePosition = base + Get32(p);
        // The top bit marks a chunk that is not a key frame and the rest is the size: 0x80001000
        // is 4096 bytes without a key. Audio chunks all count as keys.
        c.keyFrame = !(raw & 0x80000000u) || s.IsAudio();
        c.hasHeader = 0;
        c.size = raw & 0x7FFFFFFFu;
        // The offsets point at payloads. When the file also has "idx1", they are moved back 8
        // bytes to the chunk header, so the demultiplexing loop can verify it.
        if (headersToo) {
          c.filePosition -= 8;
          c.hasHeader = 1;
        }
        running += s.PaddedSize(c.size);
        chunks.push_back(c);
      }
    }
  }
  std::lock_guard<std::mutex> lock(indexLock);
  for (size_t n = 0; n < streams.size(); ++n) {
    uint64_t total = 0;
    if (!built[n].empty()) {
      const AviChunk& last = built[n].back();
      total = last.bytesBefore + streams[n]->PaddedSize(last.size);
    }
    streams[n]->chunks = std::move(built[n]);
    streams[n]->totalSize = total;
  }
  return S_OK;
}

void CAviFile::LoadOldIndex() {
  const BYTE* data = oldIndex.data() + 8;
  const size_t entries = (oldIndex.size() - 8) / 16;
  if (entries == 0) return;
  // Offsets count from the "movi" type itself, 8 bytes into the list, so the first chunk has
  // offset 4. Open has made sure that a position exists.
  uint64_t base = uint64_t(moviPositions.front()) + 8;
  const uint32_t firstOffset = Get32(data + 8);
  // With base 2048, a first offset of 4 is relative without a test. A first offset of 2052 is
  // tried at 4100, and if the id there differs from the entry's, the offsets are absolute.
  if (firstOffset > base) {
    Seek(int64_t(base + firstOffset));
    uint32_t id = 0;
    Read32(id);
    if (id != Get32(data)) base = 0;  // absolute file positions
  }
  std::lock_guard<std::mutex> lock(indexLock);
  for (size_t n = 0; n < streams.size(); ++n) {
    AviStream& s = *streams[n];
    size_t count = 0;
    for (size_t e = 0; e < entries; ++e) count += StreamNumberOf(Get32(data + e * 16)) == int(n);
    s.chunks.reserve(count);
    uint64_t running = 0;
    for (size_t e = 0; e < entries; ++e) {
      const BYTE* entry = data + e * 16;
      if (StreamNumberOf(Get32(entry)) != int(n)) continue;
      const uint32_t offset = Get32(entry + 8), size = Get32(entry + 12);
      AviChunk c{};
      c.bytesBefore = running;
      c.filePosition = base + offset;
      // The stream's first chunk is a key frame whatever its flag, so that a seek has somewhere to
      // start.
      c.keyFrame = (Get32(entry + 4) & 0x10) || s.IsAudio() || s.chunks.empty();
      // An entry sharing its offset with the next (a zero-size entry) is
      // read as a bare payload.
      c.hasHeader = e + 1 == entries || Get32(entry + 16 + 8) != offset;
      c.size = size;
      running += s.PaddedSize(size);
      s.chunks.push_back(c);
    }
    s.totalSize = running;
  }
}

REFERENCE_TIME CAviFile::TotalDuration() const {
  std::lock_guard<std::mutex> lock(indexLock);
  REFERENCE_TIME longest = 0;
  for (auto& s : streams) longest = std::max(longest, s->TimeOfChunk(s->chunks.size(), int64_t(s->totalSize)));
  // Without an index the header decides: 40000 microseconds a frame and 250 frames give 100000000,
  // ten seconds.
  if (longest == 0) longest = REFERENCE_TIME(uint64_t(mainHeader.dwMicroSecPerFrame) * 10 * mainHeader.dwTotalFrames);
  return longest;
}

}  // namespace avi

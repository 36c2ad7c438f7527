// CAviFile: an AVI file (RIFF form "AVI "), an OpenDML file with its "AVIX"
// forms, or an AMV file (form "AMV ", whose list and chunk sizes are not
// trusted), parsed into the main header, one AviStream per stream with its
// header, format, name and chunk index, the INFO tags and the positions of
// the "movi" lists. It delivers nothing itself: the splitter's
// demultiplexing thread reads chunk payloads through the index built here.
//
// Chunk index: one AviChunk per data chunk, in stream order. bytesBefore is
// the sum of the padded sizes of the stream's earlier chunks; the stream's
// totalSize the sum over all. filePosition points at the chunk's 8-byte
// header (hasHeader, verified before the payload is read) or at the payload.
//
// Index sources, in order of preference: the OpenDML super indexes when
// every stream has one, else "idx1" (offsets relative to "movi" or absolute,
// settled on its first entry), else none (the splitter rescans the file).
// Every size read from the file is checked against the file's length before
// anything is allocated for it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "splitter_file.h"

namespace avi {

constexpr uint32_t Fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t kRiff = Fourcc("RIFF"), kList = Fourcc("LIST");
constexpr uint32_t kFormAvi = Fourcc("AVI "), kFormAvix = Fourcc("AVIX"), kFormAmv = Fourcc("AMV ");
constexpr uint32_t kMovi = Fourcc("movi"), kRec = Fourcc("rec "), kInfo = Fourcc("INFO");
constexpr uint32_t kVids = Fourcc("vids"), kAuds = Fourcc("auds"), kMids = Fourcc("mids"), kTxts = Fourcc("txts"),
                   kIavs = Fourcc("iavs"), kAmva = Fourcc("amva");

// Stream number of a data chunk id ("01wb" is 1): the two leading bytes
// read as digits without checking them; anything out of range matches no
// stream.
inline int StreamNumberOf(uint32_t id) { return (int(id & 0xFF) - 48) * 10 + (int((id >> 8) & 0xFF) - 48); }

#pragma pack(push, 1)
struct MainHeader {  // "avih" / "amvh", 56 bytes
  uint32_t dwMicroSecPerFrame, dwMaxBytesPerSec, dwPaddingGranularity, dwFlags, dwTotalFrames, dwInitialFrames,
      dwStreams, dwSuggestedBufferSize, dwWidth, dwHeight, dwReserved[4];
};
struct StreamHeader {  // "strh", 56 bytes
  uint32_t fccType, fccHandler, dwFlags;
  uint16_t wPriority, wLanguage;
  uint32_t dwInitialFrames, dwScale, dwRate, dwStart, dwLength, dwSuggestedBufferSize, dwQuality, dwSampleSize;
  int16_t rcFrame[4];
};
#pragma pack(pop)
static_assert(sizeof(MainHeader) == 56 && sizeof(StreamHeader) == 56);

struct AviChunk {
  uint64_t keyFrame : 1;
  uint64_t hasHeader : 1;
  uint64_t bytesBefore : 62;
  uint64_t filePosition;
  uint32_t size;
};

struct AviStream {
  StreamHeader header{};
  std::vector<BYTE> format;
  std::string name;
  std::vector<BYTE> superIndex;  // "indx", size, data; emptied once indexed
  std::vector<AviChunk> chunks;
  uint64_t totalSize = 0;

  bool IsAudio() const { return header.fccType == kAuds; }
  // nBlockAlign of the WAVEFORMATEX; 0 when the format is too short to hold it.
  uint16_t BlockAlign() const;
  uint32_t PaddedSize(uint32_t size) const;
  REFERENCE_TIME TimeOfChunk(uint64_t chunk, int64_t bytesBefore) const;
  // The chunk playing at a time; the last chunk for a time past the end
  // (chunk count - 1, so -1 for a stream without chunks).
  int64_t ChunkAtTime(REFERENCE_TIME time) const;
  // ChunkAtTime stepped back to a key frame; chunk 0 whatever its flag.
  int64_t KeyChunkAtTime(REFERENCE_TIME time) const;
  bool IsSingleChunkText() const { return header.fccType == kTxts && chunks.size() == 1; }
  // The size the index expects of a chunk: its share of the padded stream.
  uint64_t ExpectedPaddedSize(size_t chunk) const;
};

class CAviFile : public CBaseSplitterFile {
 public:
  // Large enough that a chunk header and most payloads come from one fill:
  // every fill is a trip through the upstream reader.
  static constexpr int kCacheSize = 1 << 16;

  CAviFile(IAsyncReader* reader, HRESULT& hr);
  ~CAviFile() override;

  REFERENCE_TIME TotalDuration() const;
  void ClearIndex();
  HRESULT LoadIndex();

  MainHeader mainHeader{};
  std::vector<std::unique_ptr<AviStream>> streams;
  std::map<uint32_t, std::string> infoTags;
  std::vector<BYTE> oldIndex;  // "idx1", size, data; emptied once indexed
  std::vector<int64_t> moviPositions;
  bool isAmv = false;

  // Guards the chunk indexes against readers on other threads (key-frame
  // and frame queries) while the demultiplexing thread rebuilds them. The
  // demultiplexing thread, the only writer, reads without it.
  mutable std::mutex indexLock;

 private:
  HRESULT Open();
  HRESULT ParseChunks(uint32_t parentType, uint64_t end, int depth);
  void ScanAmvChunks();
  HRESULT LoadOpenDmlIndex();
  void LoadOldIndex();
  // Reads `size` bytes of chunk data into `out`, refusing sizes the file
  // cannot hold before allocating.
  HRESULT ReadData(std::vector<BYTE>& out, uint64_t size);
  HRESULT Read32(uint32_t& value);
};

// The maximum nesting of lists followed; deeper lists are damage.
constexpr int kMaxListDepth = 32;

}  // namespace avi

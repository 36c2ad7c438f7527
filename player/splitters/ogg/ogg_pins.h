// The Ogg splitter's output pins, one per logical stream. The base turns
// the pages of its stream into OggPackets: sequence checks, packets cut
// along the segment table and joined across pages, times from the pages'
// granule positions. Each kind says how one packet is unpacked and how a
// granule position becomes a time. The pins also hold the stream's
// comments (KEY=value).
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "ogg_file.h"
#include "splitter_output_pin.h"

// value * mul / div in 64 bits without overflowing: results beyond the
// range saturate, and a divisor of 0 gives 0.
int64_t OggMulDiv(int64_t value, int64_t mul, int64_t div);
// a + b, saturating.
inline int64_t OggAddTime(int64_t a, int64_t b) {
  int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? INT64_MAX : INT64_MIN) : sum;
}

struct OggComment {
  CStringW key;  // upper case
  CStringW value;
};

class COggSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  COggSplitterOutputPin(LPCWSTR name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr);
  ~COggSplitterOutputPin() override;

  void ResetState(int32_t sequence);
  // S_FALSE when the page broke the sequence and was dropped.
  HRESULT UnpackPage(const OggPage& page);
  std::unique_ptr<OggPacket> GetPacket();
  void AddComment(const BYTE* data, size_t length);
  CStringW GetComment(LPCWSTR key) const;
  const std::vector<OggComment>& Comments() const { return comments; }

  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // S_OK: keep; S_FALSE: a header packet, not delivered; E_FAIL: malformed.
  virtual HRESULT UnpackPacket(OggPacket& packet, const BYTE* data, size_t length) = 0;
  virtual REFERENCE_TIME GranuleToTime(int64_t granule) = 0;
  // The packet's payload set to a copy of `length` bytes, in a buffer from
  // the filter's pool (a packet made here is freed on the delivery thread:
  // a heap block would take the heap's lock on both threads); empty when
  // out of memory.
  void SetPayload(Packet& packet, const BYTE* data, size_t length);

 protected:
  std::vector<OggComment> comments;
  CCritSec packetLock;
  std::deque<std::unique_ptr<OggPacket>> packets;
  std::unique_ptr<OggPacket> pending;  // its last segment was 255 long: goes on in the next page
  int32_t lastSequence = -1;
  REFERENCE_TIME runningTime = 0;
  bool skipState = true;
};

#pragma pack(push, 1)
struct OggVorbisIdHeader {  // from the identification packet's offset 7
  DWORD version;
  BYTE channels;
  DWORD sampleRate;
  DWORD maxBitrate, nominalBitrate, minBitrate;
  BYTE blockSizes;  // low nibble: log2 of the short block, high: of the long one
  BYTE framing;
};
struct OggStreamHeader {  // from the stream header's offset 1
  char streamType[8];
  char subtype[4];
  int32_t size;  // of the whole header; beyond 56 bytes: extra format data
  int64_t timeUnit;  // 100 ns units
  int64_t samplesPerUnit;
  DWORD defaultLength;
  DWORD bufferSize;
  WORD bitsPerSample;
  WORD unused;
  union {
    struct {
      int32_t width, height;
    } video;
    struct {
      WORD channels, blockAlign;
      DWORD avgBytesPerSec;
    } audio;
  };
  DWORD padding;
};
#pragma pack(pop)
static_assert(sizeof(OggVorbisIdHeader) == 23 && sizeof(OggStreamHeader) == 56);

class COggVorbisOutputPin : public COggSplitterOutputPin {
 public:
  COggVorbisOutputPin(const OggVorbisIdHeader& header, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                      HRESULT* phr);
  ~COggVorbisOutputPin() override;

  HRESULT UnpackInitPage(const OggPage& page);
  bool IsInitialized() const { return headers.size() >= 3; }
  const std::vector<bool>& ModeBlockFlags() const { return modeBlockFlags; }

  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT UnpackPacket(OggPacket& packet, const BYTE* data, size_t length) override;
  REFERENCE_TIME GranuleToTime(int64_t granule) override;

 private:
  void ReadModes(const BYTE* data, size_t length);

  std::vector<std::unique_ptr<OggPacket>> headers;
  DWORD sampleRate;
  DWORD blockSize[2];  // short, long
  DWORD previousBlockSize = 0;
  std::vector<bool> modeBlockFlags;  // true: the mode uses the long block
};

// Streams with a "video", "audio" or "text" header: packets carry their
// own durations in granule units of the header's time base.
class COggStreamOutputPin : public COggSplitterOutputPin {
 public:
  COggStreamOutputPin(const OggStreamHeader& header, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                      HRESULT* phr);
  HRESULT UnpackPacket(OggPacket& packet, const BYTE* data, size_t length) override;
  REFERENCE_TIME GranuleToTime(int64_t granule) override;

 protected:
  int64_t timeUnit;
  int64_t samplesPerUnit;
  DWORD defaultLength;
};

// The header is followed by its extra format data (header size - 56 bytes).
class COggVideoOutputPin : public COggStreamOutputPin {
 public:
  COggVideoOutputPin(const OggStreamHeader& header, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                     HRESULT* phr);
};
class COggAudioOutputPin : public COggStreamOutputPin {
 public:
  COggAudioOutputPin(const OggStreamHeader& header, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                     HRESULT* phr);
};
class COggTextOutputPin : public COggStreamOutputPin {
 public:
  COggTextOutputPin(const OggStreamHeader& header, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                    HRESULT* phr);
};

// A stream of DirectShow samples: the first packet holds a whole media type
// (major type at offset 52, format block from offset 124).
class COggDirectShowOutputPin : public COggSplitterOutputPin {
 public:
  // mediaType: the bytes from the header's offset 52, length of them.
  COggDirectShowOutputPin(const BYTE* mediaType, size_t length, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                          HRESULT* phr);
  HRESULT UnpackPacket(OggPacket& packet, const BYTE* data, size_t length) override;
  REFERENCE_TIME GranuleToTime(int64_t granule) override;
};

// Shared by the stream and DirectShow pins: a flag byte, k duration bytes,
// the payload. defaultDuration applies when k is 0.
HRESULT UnpackOggDataPacket(COggSplitterOutputPin& pin, OggPacket& packet, const BYTE* data, size_t length,
                            int64_t defaultDuration, REFERENCE_TIME start);

// The FLV splitter: one audio pin ("Audio", id 8) and one video pin
// ("Video", id 9) found among the first tags of a Flash Video file; every
// audio and video tag afterwards a packet on its pin, its header byte (and
// VP6's adjustment bytes) left out, timed by the tag's millisecond stamp.
// Seeks estimate the byte place from the duration, find a tag record there
// and walk to the last key frame and audio tag at or before the target.
// CFLVSourceFilter is the same filter opened by file name.
#pragma once

#include <cstdint>
#include <memory>

#include "base_splitter.h"
#include "splitter_file_ex.h"

inline constexpr CLSID CLSID_FLVSplitterFilter = {0x47E792CF, 0x0BBE, 0x4F7A, {0x85, 0x9C, 0x19, 0x4B, 0x07, 0x68, 0x65, 0x0A}};
inline constexpr CLSID CLSID_FLVSourceFilter = {0xC9ECE7B3, 0x1D8E, 0x41F5, {0x9F, 0x24, 0xB2, 0x55, 0xDF, 0x16, 0xC0, 0x87}};

class CFLVSplitterFilter : public CBaseSplitterFilter {
 public:
  CFLVSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CFLVSplitterFilter() override;

  struct FlvTag {
    uint32_t PreviousTagSize;
    uint8_t TagType;
    uint32_t DataSize;
    uint32_t TimeStamp;  // milliseconds
    uint32_t StreamID;
  };
  struct FlvAudioTag {
    uint8_t SoundFormat, SoundRate, SoundSize, SoundType;
  };
  struct FlvVideoTag {
    uint8_t FrameType, CodecID;
  };

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

  bool ReadTag(FlvTag& t);
  bool ReadAudioTag(FlvAudioTag& t);
  bool ReadVideoTag(FlvVideoTag& t);
  // Finds a tag record at or after `position`, whose size the next record's
  // previous-size field confirms (or which ends the file); the parser then
  // stands at it and `position` is its start.
  bool Sync(int64_t& position);

  // The media type of the stream whose first usable tag the parser stands in
  // (after the one-byte header); false when it makes none.
  bool AudioType(const FlvAudioTag& at, CMediaType& mt);
  bool VideoType(const FlvVideoTag& vt, bool& interFrame, CMediaType& mt);
  void ScanDuration();

  uint32_t DataOffset = 0;
  std::unique_ptr<CBaseSplitterFileEx> m_pFile;
};

class CFLVSourceFilter : public CFLVSplitterFilter {
 public:
  CFLVSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

// The MP4 splitter: ISO base media files (MP4, 3GP) and QuickTime movies
// as timed packets, one output pin a usable track, keyed by track id. Text
// tracks ("tx3g", "text") become SSA dialogue lines with a second pin of
// plain text; MPEG-4 system tracks of VobSub subpictures get an index
// header; chapters and iTunes-style metadata reach the bags. The next
// packet is always the connected track's whose next sample comes first.
// CMP4SourceFilter is the same filter opened by file name.
#pragma once

#include <memory>
#include <vector>

#include "base_splitter.h"
#include "mp4_media_types.h"
#include "mp4_splitter_file.h"

inline constexpr CLSID CLSID_MP4SplitterFilter = {0x61F47056, 0xE400, 0x43D3, {0xAF, 0x1E, 0xAB, 0x7D, 0xFF, 0xD4, 0xC4, 0xAD}};
inline constexpr CLSID CLSID_MP4SourceFilter = {0x3CCC052E, 0xBDEE, 0x408A, {0xBE, 0xA7, 0x90, 0x91, 0x4E, 0xF2, 0x96, 0x4B}};

// The start of a track's edit list in its media time scale (0 without
// one): the first edit that shows media, delayed by the empty edits before
// it. Edit lists past this size are not read.
constexpr uint64_t kMaxEditListBytes = 1 << 20;
int64_t Mp4EditListShift(KX3_Track& track);

// The id of a text track's plain-text pin.
inline constexpr DWORD kPlainTextIdMask = 0x80402010;

class CMP4SplitterFilter : public CBaseSplitterFilter {
 public:
  CMP4SplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CMP4SplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The sync samples of the first video track with a sync table. At most
  // `count` times are written; `count` comes back as the number written.
  STDMETHODIMP GetKeyFrameCount(UINT& count) override;
  STDMETHODIMP GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT& count) override;

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

  struct TrackPosition {
    DWORD id = 0;
    KX3_Track* track = nullptr;  // owned by the file's movie
    uint32_t index = 0;          // next sample to deliver
    int64_t timestamp = 0;       // its composition time, media time scale
    std::vector<uint32_t> sync;  // sync sample numbers, sorted
    // The edit list's start, media time scale: a sample shows at its
    // composition time plus this.
    int64_t shift = 0;
  };

  void AddTrackPosition(DWORD id, KX3_Track* track);
  KX3_Track* KeyFrameTrack();
  void ReadChaptersAndMetadata(KX3_Movie& movie);
  void DeliverSample(TrackPosition& p, CBaseSplitterOutputPin& pin, HRESULT& hr);
  // Uncompressed sound whose samples are single bytes or single frames:
  // many samples a packet.
  static constexpr size_t kFramesPerPacket = 1024;
  static constexpr uint32_t kLargestFrame = 64;  // 8 channels of 64 bits
  static bool IsFrameSample(const KX3_Sample& sample, const CMediaType& mt);
  void DeliverFrames(TrackPosition& p, CBaseSplitterOutputPin& pin, KX3_Sample sample, std::unique_ptr<Packet> packet,
                     HRESULT& hr);
  void DeliverText(TrackPosition& p, const KX3_Sample& sample, std::vector<uint8_t>& payload,
                   std::unique_ptr<Packet> packet, HRESULT& hr);
  bool ReadPayload(const KX3_Sample& sample, std::vector<uint8_t>& out);
  bool FetchSample(KX3_Track& track, uint32_t index, KX3_Sample& sample);

  std::unique_ptr<CMP4SplitterFile> m_pFile;
  // The tracks with pins in the order the demultiplexer visits them: by
  // track id modulo 17, the one added last first among equals.
  std::vector<TrackPosition> m_TrackPositions;
  Mp4FrameSize m_FrameSize;
  // Sample lookups move the tables' caches: the worker and the key-frame
  // queries of the application's thread take turns (never across a
  // delivery, which may wait while the graph is paused).
  CCritSec m_csTables;
};

class CMP4SourceFilter : public CMP4SplitterFilter {
 public:
  CMP4SourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

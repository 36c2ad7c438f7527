// The Matroska splitter: one output pin per playable track with the media
// types of its codec, the title, attachments, fonts and chapters in the
// base's bags, ITrackInfo for other components; and its demultiplexing
// thread side: cues built by scanning when the file has none, seeking to
// the key frame the cues name, and every block to its track's pin.
// CMatroskaSourceFilter is the same filter opened by file name.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "base_splitter.h"
#include "matroska_file.h"
#include "splitter_file.h"

class MatroskaPacket;

inline constexpr CLSID CLSID_MatroskaSplitter = {0x149D2E01, 0xC32E, 0x4939, {0x80, 0xF6, 0xC0, 0x7B, 0x81, 0x01, 0x5A, 0x7A}};
inline constexpr CLSID CLSID_MatroskaSource = {0x0A68C3B5, 0x9164, 0x4A54, {0xAF, 0xAF, 0x99, 0x5B, 0x2F, 0xF0, 0xE0, 0xD4}};
inline constexpr IID IID_ITrackInfo = {0x03E98D51, 0xDDE7, 0x43AA, {0xB7, 0x0C, 0x42, 0xEF, 0x84, 0xA3, 0xA2, 0x3D}};

#pragma pack(push, 1)
struct TrackSummary {
  WORD Size;  // set by the caller
  BYTE Type;
  BOOL FlagDefault, FlagLacing;
  UINT MinCache, MaxCache;
  CHAR Language[4];
};
struct TrackVideoDetails {
  WORD Size;
  BOOL Interlaced;
  UINT PixelWidth, PixelHeight, DisplayWidth, DisplayHeight;
  BYTE DisplayUnit, AspectRatioType;
};
struct TrackAudioDetails {
  WORD Size;
  FLOAT SamplingFrequency, OutputSamplingFrequency;
  UINT Channels, BitDepth;
};
#pragma pack(pop)

struct ITrackInfo : public IUnknown {
  virtual UINT STDMETHODCALLTYPE GetTrackCount() = 0;
  virtual BOOL STDMETHODCALLTYPE GetTrackSummary(UINT index, void* summary) = 0;
  // A TrackVideoDetails or TrackAudioDetails by the track's type.
  virtual BOOL STDMETHODCALLTYPE GetTrackFormatDetails(UINT index, void* details) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackCodecId(UINT index) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackName(UINT index) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackCodecName(UINT index) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackCodecInfoUrl(UINT index) = 0;
  virtual BSTR STDMETHODCALLTYPE GetTrackCodecDownloadUrl(UINT index) = 0;
};

// The reader core over the splitter's cached file on the upstream reader.
inline constexpr int kMatroskaReadCache = 512 << 10;
// The reader reads element and block headers a few bytes at a time and
// seeks between them several times a block; those go to a window of the
// bytes at hand, the position is kept here, and only frames the window does
// not hold are read from the cached file. The window is a header and a
// small frame (an audio frame of a few hundred bytes): any larger, and
// filling it costs more than the calls it saves.
inline constexpr int kMatroskaReadWindow = 256;
class CMatroskaReaderFile : public MatroskaReader::CMatroskaFile {
 public:
  CMatroskaReaderFile(IAsyncReader* reader, HRESULT& hr);
  HRESULT ReadBytes(void* data, int64_t count) override;
  void Seek(int64_t position) override;
  int64_t GetPosition() override { return m_pos; }
  int64_t GetAvailableLength() override { return m_length; }
  bool IsRandomAccess() override { return m_file.IsRandomAccess(); }

 private:
  // Reads taken from the cached file straight into the caller's buffer
  // rather than through the window.
  HRESULT ReadThrough(void* data, int64_t count);

  CBaseSplitterFile m_file;
  // The cached file is opened as a file, not a stream: its length is the
  // upstream reader's total, fixed when it is opened.
  int64_t m_length = 0;
  int64_t m_pos = 0;
  // The window holds m_windowLength bytes of the file at m_windowPos.
  int64_t m_windowPos = 0;
  int64_t m_windowLength = 0;
  BYTE m_window[kMatroskaReadWindow];
};

// The media types a track offers, by its codec; empty when it gets no pin.
bool MatroskaTrackMediaTypes(const MatroskaReader::TrackEntry& track, CAtlArray<CMediaType>& types);
// "English, Commentary (Audio 2)" and the like.
CStringW MatroskaPinName(const MatroskaReader::TrackEntry& track, const wchar_t* label);

class CMatroskaSplitterFilter : public CBaseSplitterFilter, public ITrackInfo {
 public:
  CMatroskaSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CMatroskaSplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IKeyFrameInfo
  STDMETHODIMP GetKeyFrameCount(UINT& frames) override;
  STDMETHODIMP GetKeyFrames(const GUID* format, REFERENCE_TIME* frames, UINT& count) override;

  // ITrackInfo
  UINT STDMETHODCALLTYPE GetTrackCount() override;
  BOOL STDMETHODCALLTYPE GetTrackSummary(UINT index, void* summary) override;
  BOOL STDMETHODCALLTYPE GetTrackFormatDetails(UINT index, void* details) override;
  BSTR STDMETHODCALLTYPE GetTrackCodecId(UINT index) override;
  BSTR STDMETHODCALLTYPE GetTrackName(UINT index) override;
  BSTR STDMETHODCALLTYPE GetTrackCodecName(UINT index) override;
  BSTR STDMETHODCALLTYPE GetTrackCodecInfoUrl(UINT index) override;
  BSTR STDMETHODCALLTYPE GetTrackCodecDownloadUrl(UINT index) override;

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

  void InstallEmbeddedFonts();
  void AddChapters(const char* language, MatroskaReader::ChapterAtom* atom, int depth,
                   std::vector<const MatroskaReader::ChapterAtom*>& walk);
  void SendVorbisHeaders();
  // The first frame of a track (its content decoded), looked for in the
  // first clusters; false when none is found there.
  bool ReadFirstFrame(const MatroskaReader::TrackEntry& track, MatroskaReader::CBinaryValue& frame);
  MatroskaReader::TrackEntry* Track(UINT index);
  // The track with a pin of that number, or null.
  const MatroskaReader::TrackEntry* PinnedTrack(DWORD number) const {
    if (number < tracksByNumber.size()) return tracksByNumber[number];
    // The last of a number named twice, as the pins are found.
    for (auto t = orderedTracks.rbegin(); t != orderedTracks.rend(); ++t)
      if (DWORD((*t)->TrackNumber.Get()) == number) return *t;
    return nullptr;
  }
  bool ReadFrames(MatroskaReader::CElementNode* node, const MatroskaReader::TrackEntry& track,
                  const MatroskaReader::Block& block, MatroskaPacket& packet);
  // The block at blockNode, of cluster time `clusterTime`, made a packet
  // with its frames read; false when it is dropped (unreadable, of a track
  // without a pin, or out of memory).
  bool ReadBlockPacket(int64_t clusterTime, MatroskaPacket& packet);
  // A parsed block with its key flag and duration (null: none) to `packet`.
  bool FillBlockPacket(int64_t clusterTime, const MatroskaReader::Block& block, bool sync,
                       const MatroskaReader::CUInt* duration, MatroskaPacket& packet);

  std::unique_ptr<MatroskaReader::CElementNode> segmentNode, clusterNode, blockNode;
  // A SimpleBlock is read into this one block (the demultiplexing thread's
  // only), its frame spans' storage kept from block to block; a BlockGroup
  // borrows the spans while it is read.
  MatroskaReader::Block simpleBlock;
  std::unique_ptr<CMatroskaReaderFile> file;
  // The tracks with pins (owned by file): in file order, and by number for
  // the small numbers blocks name (others are looked up in order).
  std::vector<MatroskaReader::TrackEntry*> orderedTracks;
  std::vector<const MatroskaReader::TrackEntry*> tracksByNumber;
  UINT distinctTracks = 0;  // numbers among them
};

class CMatroskaSourceFilter : public CMatroskaSplitterFilter {
 public:
  CMatroskaSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

// The raw MPEG-4 video splitter: a bare MPEG-4 visual elementary stream
// ("mp4v" without a container) as one packet a video object plane on the
// pin "Video", stamped at a fixed frame rate. The headers at the start of
// the file give the size, pixel aspect ratio and frame duration; there is
// no duration and no real seeking (every seek restarts at the first VOP at
// time 0). CMPEG4VideoSourceFilter is the same filter opened by file name.
#pragma once

#include <memory>

#include "base_splitter.h"
#include "splitter_file_ex.h"

inline constexpr CLSID CLSID_MPEG4VideoSplitterFilter = {
    0x5F3B9E2A, 0x8C41, 0x4D6E, {0xA1, 0x7B, 0x3E, 0x52, 0x90, 0xC4, 0x6D, 0x18}};
inline constexpr CLSID CLSID_MPEG4VideoSourceFilter = {
    0x9A4C2E71, 0x36D8, 0x4B05, {0x8F, 0x2A, 0x61, 0xD7, 0x0B, 0xE3, 0x95, 0x4C}};

// What the headers at the start of a stream give.
struct Mpeg4VideoHeaders {
  int width = 0, height = 0;
  int parX = 1, parY = 1;
  REFERENCE_TIME frameDuration = 400000;  // 25 frames a second unless the layer says
  int64_t headerLength = 0;               // position of the last VOP start code in the first 1024 bytes
};

class CMPEG4VideoSplitterFilter : public CBaseSplitterFilter {
 public:
  CMPEG4VideoSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CMPEG4VideoSplitterFilter() override;

  const Mpeg4VideoHeaders& Headers() const { return m_headers; }

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override { return true; }
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

  // Reads the visual object after its start code and, for a video
  // object, the video object layer that follows; false when the scan must
  // stop.
  bool ReadVisualObject();
  void SkipUserData();

  std::unique_ptr<CBaseSplitterFileEx> m_file;
  Mpeg4VideoHeaders m_headers;
};

class CMPEG4VideoSourceFilter : public CMPEG4VideoSplitterFilter {
 public:
  CMPEG4VideoSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

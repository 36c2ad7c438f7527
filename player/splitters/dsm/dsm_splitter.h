// The DSM splitter: one output pin per stream of a DSM file, in stream-id
// order, named "Output NN" or by the stream's name and language; the file's
// and streams' properties in the property bags, its TrueType fonts made
// available while it is open, its chapters; the sample packets delivered
// with times counted from the first sample. Seeking uses the seek points,
// or bisects the file when there are none; the key-frame list is the seek
// points. CDSMSourceFilter is the same filter opened by file name.
#pragma once

#include <memory>

#include "base_splitter.h"
#include "dsm_splitter_file.h"

inline constexpr CLSID CLSID_DSMSplitterFilter = {0x0912B4DD, 0xA30A, 0x4568, {0xB5, 0x90, 0x71, 0x79, 0xEB, 0xB4, 0x20, 0xEC}};
inline constexpr CLSID CLSID_DSMSourceFilter = {0x803E8280, 0xF3CE, 0x4201, {0x98, 0x2C, 0x8C, 0xD8, 0xFB, 0x51, 0x20, 0x04}};

class CDSMSplitterFilter : public CBaseSplitterFilter {
 public:
  CDSMSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CDSMSplitterFilter() override;

  // IKeyFrameInfo: the seek points' times.
  STDMETHODIMP GetKeyFrameCount(UINT& frames) override;
  STDMETHODIMP GetKeyFrames(const GUID* format, REFERENCE_TIME* frames, UINT& count) override;

  // For tests: the reader of the current source, or null.
  const CDSMSplitterFile* File() const { return m_pFile.get(); }

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

  std::unique_ptr<CDSMSplitterFile> m_pFile;
};

class CDSMSourceFilter : public CDSMSplitterFilter {
 public:
  CDSMSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

// The MPEG audio splitter: raw MPEG audio (MPEG-1, 2 and 2.5, layers I to
// III) and ADTS AAC files as one frame a sample on the pin "Audio", timed
// by counting frames; the ID3 title, artist, copyright and comment as the
// filter's properties. CMpaSourceFilter is the same filter opened by file
// name.
#pragma once

#include <memory>

#include "base_splitter.h"
#include "mpa_splitter_file.h"

inline constexpr CLSID CLSID_MpaSplitterFilter = {0x0E9D4BF7, 0xCBCB, 0x46C7, {0xBD, 0x80, 0x4E, 0xF2, 0x23, 0xA3, 0xDC, 0x2B}};
inline constexpr CLSID CLSID_MpaSourceFilter = {0x59A0DB73, 0x0287, 0x4C9A, {0x9D, 0x3C, 0x8C, 0xFF, 0x39, 0xF8, 0xE5, 0xDB}};

class CMpaSplitterFilter : public CBaseSplitterFilter {
 public:
  CMpaSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CMpaSplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The estimate follows the frames read so far.
  STDMETHODIMP GetDuration(LONGLONG* duration) override;

  // For tests: the parser of the current source, or null.
  mpeg::CMpaSplitterFile* File() const { return m_file.get(); }

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

  std::unique_ptr<mpeg::CMpaSplitterFile> m_file;
  REFERENCE_TIME m_rtCur = 0;
};

class CMpaSourceFilter : public CMpaSplitterFilter {
 public:
  CMpaSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

// The SSF splitter: one subtitle stream from an ssf file. Every top-level
// subtitle that has a time and a text becomes one packet holding that
// definition as ssf text (UTF-8), in order of start time; everything else
// in the file (styles, other definitions) travels once, as the header text
// of the "Output" pin's media type. Each run delivers from the first
// subtitle again; the base makes the times relative to the seek position.
// CSSFSourceFilter is the same filter opened by file name.
#pragma once

#include <memory>
#include <vector>

#include "base_splitter.h"
#include "splitter_file.h"
#include "ssf.h"

inline constexpr CLSID CLSID_SSFSplitterFilter = {0x2E8D1C54, 0x7A33, 0x4F1B, {0x9C, 0x52, 0x1D, 0x86, 0xE0, 0x4B, 0x3A, 0x71}};
inline constexpr CLSID CLSID_SSFSourceFilter = {0x5B7F0E92, 0xC4A8, 0x4D6E, {0xA1, 0x3F, 0x62, 0x0B, 0xD9, 0x85, 0x47, 0xC3}};

namespace ssf {

// The ssf parser's byte source over the splitter's reader (not owned). The
// source must begin with a byte-order mark.
class InputStreamBSF : public InputStream {
 public:
  explicit InputStreamBSF(CBaseSplitterFile* file) : m_pFile(file) {}
  int NextByte() override;

 private:
  CBaseSplitterFile* m_pFile;
};

}  // namespace ssf

class CSSFSplitterFilter : public CBaseSplitterFilter {
 public:
  CSSFSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CSSFSplitterFilter() override;

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override { return true; }
  void SeekDemux(REFERENCE_TIME) override {}
  bool RunDemuxLoop() override;

  struct Entry {
    ssf::Definition* def;  // owned by m_file
    float start, stop;
  };
  std::unique_ptr<CBaseSplitterFile> m_pFile;
  ssf::SubtitleFile m_file;
  std::vector<Entry> m_subs;  // by start time
};

class CSSFSourceFilter : public CSSFSplitterFilter {
 public:
  CSSFSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

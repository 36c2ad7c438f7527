// The Ogg splitter: finds the logical streams on the file's first pages,
// makes a pin for each stream it knows (Vorbis, "video"/"audio"/"text"
// stream headers, DirectShow samples), takes the duration from the last
// 64 KiB and the comments into the filter's properties and chapters, then
// hands the pages to their pins. COggSourceFilter is the same filter opened
// by file name.
#pragma once

#include <windows.h>

#include <memory>

#include "base_splitter.h"
#include "ogg_file.h"

inline constexpr CLSID CLSID_OggSplitter = {0x9FF48807, 0xE133, 0x40AA, {0x82, 0x6F, 0x9B, 0x29, 0x59, 0xE5, 0x23, 0x2D}};
inline constexpr CLSID CLSID_OggSource = {0x6D3688CE, 0x3E9D, 0x42F4, {0x92, 0xCA, 0x8A, 0x11, 0x11, 0x9D, 0x25, 0xCD}};
inline constexpr GUID MEDIASUBTYPE_Ogg = {0xD2855FA9, 0x61A7, 0x4DB0, {0xB9, 0x79, 0x71, 0xF2, 0x97, 0xC1, 0x7A, 0x04}};

class COggSplitterOutputPin;

class COggSplitterFilter : public CBaseSplitterFilter {
 public:
  COggSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~COggSplitterFilter() override;

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

  COggSplitterOutputPin* OggPin(DWORD serial);

  std::unique_ptr<COggFile> file;

 private:
  void ScanStreams();
  void FindDuration();
  void CopyProperties();
  void CopyChapters();
  int64_t ProbeTime(int64_t estimate, int64_t& pageEnd);
  void FindKeyFrame(int64_t estimate, REFERENCE_TIME target);
};

class COggSourceFilter : public COggSplitterFilter {
 public:
  COggSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

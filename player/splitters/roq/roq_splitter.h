// The RoQ splitter: checks the signature, indexes the codebook chunks (one
// per frame) with their video and audio times while making the "Video" and
// "Audio" pins, and delivers every media chunk, header included, as one
// packet. CRoQSourceFilter is the same filter opened by file name.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "base_splitter.h"
#include "splitter_file.h"

inline constexpr CLSID CLSID_RoQSplitter = {0xC73DF7C1, 0x21F2, 0x44C7, {0xA4, 0x30, 0xD3, 0x5F, 0xB9, 0xBB, 0x29, 0x8F}};
inline constexpr CLSID CLSID_RoQSource = {0x02B8E5C2, 0x4E1F, 0x45D3, {0x9A, 0x8E, 0xB8, 0xF1, 0xED, 0xE6, 0xDE, 0x09}};
inline constexpr GUID MEDIASUBTYPE_RoQ = {0x48B93619, 0xA959, 0x45D9, {0xB5, 0xFD, 0xE1, 0x2A, 0x67, 0xA9, 0x6C, 0xF1}};
inline constexpr GUID MEDIASUBTYPE_RoQV = {0x56516F52, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_RoQA = {0x41516F52, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

class CRoQSplitterFilter : public CBaseSplitterFilter {
 public:
  CRoQSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CRoQSplitterFilter() override;

  struct IndexEntry {
    REFERENCE_TIME videoTime, audioTime;
    int64_t position;  // of the codebook chunk's header
  };
  const std::vector<IndexEntry>& Index() const { return index; }

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

  std::unique_ptr<CBaseSplitterFile> file;
  std::vector<IndexEntry> index;
  size_t indexPosition = SIZE_MAX;  // none
};

class CRoQSourceFilter : public CRoQSplitterFilter {
 public:
  CRoQSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

// A test-only container of numbered packets and a splitter for it, written
// on the base splitter the way the real splitters are.
//
// File: "TOYS", u32 stream count, u32 packet count, then per packet:
// u32 stream id, i64 start, i64 stop, u32 size, size bytes (the packet's
// number in the first four). Every stream is RGB32 video of kToyWidth x
// kToyHeight, so the packets are frames a renderer can show.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base_splitter.h"
#include "splitter_file.h"

namespace toy {

constexpr int kToyWidth = 16;
constexpr int kToyHeight = 8;
constexpr uint32_t kFrameBytes = kToyWidth * kToyHeight * 4;

struct ToyPacket {
  uint32_t stream;
  int64_t start, stop;
  uint32_t size;  // at least 4
};

std::vector<unsigned char> MakeToyFile(uint32_t streams, const std::vector<ToyPacket>& packets);
// n frames per stream, interleaved, each frameTime long.
std::vector<ToyPacket> Frames(uint32_t streams, int n, int64_t frameTime);

const CLSID CLSID_ToySplitter = {0x5B3C1F10, 0x7A11, 0x4C0E, {0x9A, 0x61, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
const CLSID CLSID_ToySource = {0x5B3C1F11, 0x7A11, 0x4C0E, {0x9A, 0x61, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};

class CToySplitterFilter : public CBaseSplitterFilter {
 public:
  CToySplitterFilter(LPUNKNOWN outer, HRESULT* phr);

  int seekCalls = 0;
  bool failInit = false;  // the demultiplexer finds nothing to play

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

 private:
  struct Entry {
    int64_t position;
    int64_t start;
  };
  std::unique_ptr<CBaseSplitterFile> m_file;
  std::vector<Entry> m_index;
};

class CToySourceFilter : public CToySplitterFilter {
 public:
  CToySourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

}  // namespace toy

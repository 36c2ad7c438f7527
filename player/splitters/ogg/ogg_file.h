// COggFile: an Ogg file as a run of pages. It finds pages by their capture
// pattern and reads a page's header, segment table and (optionally) body;
// joining segments into packets is the output pins' job.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "packet.h"
#include "splitter_file.h"

#pragma pack(push, 1)
struct OggPageHeader {
  DWORD capture;  // "OggS"
  BYTE version;
  BYTE type;  // 0x01 continued packet, 0x02 first page of a stream
  int64_t granulePosition;  // -1: no position on this page
  DWORD serial;
  DWORD sequence;
  DWORD crc;  // read, never checked
  BYTE segments;
};
#pragma pack(pop)
static_assert(sizeof(OggPageHeader) == 27);

inline constexpr BYTE kOggContinued = 0x01;
inline constexpr BYTE kOggFirstPage = 0x02;
inline constexpr int64_t kOggNoGranule = -1;

struct OggPage {
  OggPageHeader header{};
  std::vector<int> segments;  // lacing values as stored
  std::vector<BYTE> body;
};

// A packet as the output pins make it; skip marks one unpacked before the
// pin's time line was re-established after a reset.
class OggPacket : public Packet {
 public:
  bool skip = false;
};

// What ends a search that may run through the whole file: true once the
// search must stop. The demultiplexer asks its worker's pending-command flag,
// which mirrors the request event without a kernel call per page.
using OggBreakTest = std::function<bool()>;

class COggFile : public CBaseSplitterFile {
 public:
  COggFile(IAsyncReader* reader, HRESULT& hr);

  // True with the position on the next "OggS" at or after it; false with
  // the position back where the search began. Without a break test the
  // search gives up after 65,536 offsets; with one it runs to the end,
  // asking the test every 65,536 offsets from the first.
  bool Sync(HANDLE breakEvent = nullptr);
  bool Sync(const OggBreakTest& broken);
  bool ReadHeader(OggPageHeader& header, HANDLE breakEvent = nullptr);
  bool ReadHeader(OggPageHeader& header, const OggBreakTest& broken);
  // With full false the body is skipped and the segment list left empty.
  bool ReadPage(OggPage& page, bool full = true, HANDLE breakEvent = nullptr);
  bool ReadPage(OggPage& page, bool full, const OggBreakTest& broken);
};

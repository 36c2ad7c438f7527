// The RealMedia output pin. What it delivers depends on the connected
// subtype: RealVideo segments are joined into whole frames, each sent with
// a segment table in front; AAC packets are cut into their access units
// with times of their own; AC-3 from a "DNET" stream has the bytes of each
// 16-bit word exchanged; everything else goes out as it came.
//
// Frame sample (little-endian):
//   0       u8   segment count - 1 (0 when merged)
//   1       8n   per segment: u32 1, u32 offset of the segment in the frame
//   1 + 8n  ...  the frame, every segment copied at its offset
#pragma once

#include <memory>
#include <vector>

#include "splitter_output_pin.h"

// The subtypes the pin treats specially.
bool IsRealVideoSubtype(const GUID& subtype);
bool IsRealAacSubtype(const GUID& subtype);

// A packet from the demultiplexer whose payload starts `lead` bytes into
// its data. The packets of a RealVideo pin are read in behind the room
// their frame table needs, so that a packet that is one whole frame becomes
// its sample where it lies.
class RmPacket : public Packet {
 public:
  size_t lead = 0;
  // The payload's words were exchanged as it was read, while its bytes
  // were still in this core's cache (AC-3 pins): the pin leaves them.
  bool wordsExchanged = false;
};

class CRealMediaSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  CRealMediaSplitterOutputPin(const CAtlArray<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                              HRESULT* phr);
  ~CRealMediaSplitterOutputPin() override;

  HRESULT DeliverEndFlush() override;
  HRESULT DeliverPacket(std::unique_ptr<Packet> packet) override;

  // A frame reaching past this many bytes is garbage: its segment is
  // dropped instead of being allocated.
  static constexpr uint32_t kMaxFrameBytes = 32 << 20;
  // The sample's table counts its segments in one byte.
  static constexpr size_t kMaxSegments = 256;
  // Room for the frame table before a video packet's payload: a one-entry
  // table is 9 bytes, the whole-frame segment header (the one every frame
  // of a stream of small frames has) 2.
  static constexpr size_t kFrameTableRoom = 7;
  // The lead the demultiplexer gives this pin's packets (RmPacket): the
  // frame table's room when connected as RealVideo, else none.
  size_t PayloadLead() const { return IsRealVideoSubtype(m_mt.subtype) ? kFrameTableRoom : 0; }
  // True when connected as AC-3: the words of every payload are exchanged.
  bool ExchangesWords() const;

 protected:
  // The base delivery; a seam for tests that record what leaves the pin.
  virtual HRESULT SendDownstream(std::unique_ptr<Packet> packet);
  HRESULT DeliverSegments();
  HRESULT DeliverVideo(std::unique_ptr<Packet> packet);
  // Turns a packet that is one whole frame in one segment (the usual packet
  // of a stream of small frames), its payload `lead` bytes in, into that
  // frame's sample in its own buffer: the table is written before the frame,
  // which moves only when the segment header and the lead together are not
  // the table's size, instead of being copied into a new packet. False,
  // leaving the packet as it was, for any other packet.
  bool BecomeWholeFrame(Packet& packet, size_t lead);
  HRESULT DeliverAac(std::unique_ptr<Packet> packet);
  void ClearPending();
  void DropSegments();

  // A segment's bytes stay in the packet that brought them (kept in the
  // pending frame) until the frame is put together.
  struct FrameSegment {
    uint32_t offset;
    const BYTE* bytes;
    size_t size;
  };
  struct PendingFrame {
    std::vector<FrameSegment> segments;
    std::vector<std::unique_ptr<Packet>> packets;  // owners of the segments' bytes
    uint64_t bytes = 0;                             // the segments' sizes summed
    REFERENCE_TIME start = 0;
    bool discontinuity = false, syncPoint = false, merged = false;
  };
  CCritSec pendingLock;
  PendingFrame pending;  // guarded by pendingLock
};

// Exchanges the two bytes of each 16-bit word; an odd last byte stays.
void SwapWordBytes(BYTE* p, size_t size);


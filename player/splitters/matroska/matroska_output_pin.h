// The Matroska output pin: holds each block until the next one of its
// track arrives, so a block without a duration stops where the next starts,
// then delivers it frame by frame with evenly spread times (and a WavPack
// block's additions as extra packets).
#pragma once

#include <memory>
#include <vector>

#include "matroska_records.h"
#include "splitter_output_pin.h"

// One block as the splitter hands it over: what its delivery needs of the
// block group, and its frames either in `frames` (read whole and decoded)
// or, read straight into their own packets' payloads, in `payloads` (one
// per frame, in order); with neither, the block is one frame, the packet's
// own payload, and the packet itself is delivered. A block is made on the
// demultiplexing thread and freed on the delivery thread, so it is one
// recycled allocation, kept small (each of its cache lines passes from one
// thread's core to the other's), with the payload list in the packets'
// recycled blocks; the group itself is read on the demultiplexing thread.
class MatroskaPacket : public Packet {
 public:
  size_t GetDataSize() override;
  // The block has a duration of its own; one without waits for the next
  // block of its track, where its stop is set.
  bool hasDuration = false;
  MatroskaReader::CElementList<MatroskaReader::CBinaryValue> frames;
  MatroskaReader::BlockAdditions additions;
  std::vector<std::unique_ptr<Packet>, PacketRecycledAllocator<std::unique_ptr<Packet>>> payloads;
};

class CMatroskaSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  CMatroskaSplitterOutputPin(REFERENCE_TIME defaultDuration, const CAtlArray<CMediaType>& types, LPCWSTR name,
                             CBaseFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CMatroskaSplitterOutputPin() override;

  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverPacket(std::unique_ptr<Packet> packet) override;

 protected:
  HRESULT DeliverBlock(std::unique_ptr<MatroskaPacket> packet);

  REFERENCE_TIME defaultDuration;
  CCritSec queueLock;
  // The last block without a duration of its own, held until the next
  // block of the track gives it its stop (at most one waits: the next one
  // always ends it).
  std::unique_ptr<MatroskaPacket> heldPacket;
};

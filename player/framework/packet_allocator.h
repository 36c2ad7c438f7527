// CPacketSampleAllocator: an allocator whose media samples own no memory of
// their own. A splitter output pin hands a packet to one of its samples,
// which then points at the packet's payload; the packet lives until the
// sample comes back from downstream, and its buffer then returns to the
// packet buffer pool. Downstream thus reads the bytes the demultiplexer
// wrote, with no copy in between.
//
// The properties set on it (count, size, alignment, prefix) are kept and
// reported as set; the count bounds the samples out at once, as with any
// allocator. A sample's size is its packet's length.
#pragma once

#include <memory>

#include "dshow/baseclasses.h"
#include "packet.h"

class CPacketSampleAllocator : public CBaseAllocator {
 public:
  // Payload buffers are the heap's: this alignment at least.
  static constexpr LONG kPayloadAlignment = 16;

  explicit CPacketSampleAllocator(HRESULT* phr);
  ~CPacketSampleAllocator() override;

  // A free sample carrying `packet` (times and flags are left to the
  // caller), as GetBuffer would give it: it waits for one to come back when
  // all are out. On failure the packet is destroyed.
  HRESULT GetPacketSample(std::unique_ptr<Packet> packet, IMediaSample** sample);

  STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

 protected:
  HRESULT Alloc() override;
  void Free() override;
};

// True when `offered` is the base classes' plain memory allocator: a
// downstream pin that offers one has nothing of its own riding on its
// buffers, so an output pin may use an allocator of its own instead.
bool IsPlainMemoryAllocator(IMemAllocator* offered);

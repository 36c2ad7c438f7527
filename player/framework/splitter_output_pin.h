// CBaseSplitterOutputPin: an output pin of a splitter with its own packet
// queue and delivery thread. The demultiplexing thread queues packets
// (QueuePacket); the delivery thread pops them and turns each into one media
// sample. The pin keeps bit-rate figures, joins flushes and new segments,
// forwards seeking to its filter and primes a downstream script-command
// renderer after each new segment.
//
// Delivery result: S_OK while delivering, S_FALSE during a flush, the
// failure that stopped delivery otherwise (kept until the next flush ends).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "atl/atl.h"
#include "dshow/baseclasses.h"
#include "dsm_bags.h"
#include "packet.h"
#include "packet_allocator.h"

class CBaseSplitterFilter;

struct SplitterBitrateStats {
  int64_t totalBytes = 0;           // completed windows
  REFERENCE_TIME totalTime = 0;     // completed windows
  int64_t windowBytes = 0;          // since the window began
  REFERENCE_TIME windowStart = INT64_MIN;  // Packet::NoTime: no window open
  DWORD currentBitrate = 0;
  DWORD averageBitrate = 0;
};

class CBaseSplitterOutputPin : public CBaseOutputPin,
                               public IDSMPropertyBagImpl,
                               protected CAMThread,
                               public IMediaSeeking,
                               public IBitRateInfo {
 public:
  // A queue holding more than this many bytes or packets holds the
  // demultiplexer back, whatever the other streams need.
  static constexpr int64_t kMaxQueuedBytes = 524288000;  // 500 MiB
  static constexpr size_t kMaxQueuedPackets = 20000;

  CBaseSplitterOutputPin(const CAtlArray<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                         HRESULT* phr, int buffers = 0);
  CBaseSplitterOutputPin(LPCWSTR name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, int buffers = 0);
  ~CBaseSplitterOutputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Base pin slots.
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Our own allocator of samples that carry the packets themselves, unless
  // downstream offers an allocator of its own kind or needs a prefix or an
  // alignment the payload buffers lack: then its allocator, and each packet
  // is copied into one of its samples.
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                            DWORD flags) override;
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

  // Own slots.
  // One packet, one sample: the sample carries the packet itself when the
  // connection uses our own allocator, else a copy of its payload.
  virtual HRESULT DeliverPacket(std::unique_ptr<Packet> packet);
  virtual bool IsSparseStream();

  HRESULT QueuePacket(std::unique_ptr<Packet> packet);
  HRESULT QueueEndOfStream();
  size_t GetQueuedPacketCount() { return m_queue.GetCount(); }
  int64_t GetQueuedByteCount() { return m_queue.GetSize(); }
  HRESULT SetPinName(LPCWSTR name);
  bool IsPathActive();
  bool IsDeliveryThreadRunning() const { return ThreadExists(); }
  // Asks the delivery thread to end after its current downstream call,
  // without waiting: the pin stops once it is inactive (which waits for the
  // thread). Packets still queued are not delivered.
  void RequestDeliveryEnd();
  void SetDeliveryThreadPriority(int priority);
  REFERENCE_TIME SegmentStart() const { return m_rtStart; }
  // True while QueuePacket waits because this queue passed its own byte or
  // packet bound: the demultiplexer is held back by this stream alone.
  bool IsHoldingBackDemux() const { return m_fHoldingBack.load(); }
  // True when delivered samples carry the packets themselves (no copy).
  bool DeliversPacketSamples() const;

  // IMediaSeeking: passed to the filter.
  DECLARE_IMEDIASEEKING_METHODS

  // IBitRateInfo
  STDMETHODIMP_(DWORD) GetCurrentBitrate() override { return m_stats.currentBitrate; }
  STDMETHODIMP_(DWORD) GetAverageBitrate() override { return m_stats.averageBitrate; }

 protected:
  DWORD ThreadProc() override;
  void StopDeliveryThread();
  void PrimeTextRenderer();
  CBaseSplitterFilter* SplitterFilter() const;
  // A sample of the connection's allocator that holds n bytes, its
  // buffers grown first when they are smaller.
  HRESULT GetCopySample(size_t n, IMediaSample** sample);
  IMediaSeeking* FilterSeeking() const;

  // The offered types. Guarded by a lock of their own rather than the
  // filter lock: the delivery thread changes them, and Inactive waits for
  // that thread while holding the filter lock.
  CCritSec m_csTypes;
  CAtlArray<CMediaType> m_mts;
  int m_nBuffers;
  CSplitterPacketQueue m_queue;
  std::atomic<HRESULT> m_hrDeliver{S_OK};
  std::atomic<bool> m_fFlushing{false};
  std::atomic<bool> m_fFlushed{false};
  // Waited on by the delivery thread only while a flush is pending.
  CAMEvent m_eEndFlush{TRUE};
  // Changed on every packet, so kept off kernel events: a packet queued or
  // the thread asked to end wakes the delivery thread; a flush ends
  // downstream only once the delivery thread is out of its downstream call.
  CStateSignal m_delivery;
  // Threads waiting on m_delivery: a change wakes it only when someone
  // waits (a delivery thread that keeps up is never asleep, and each wake
  // costs the lock and a trip through the kernel on both sides).
  std::atomic<int> m_deliveryWaiters{0};
  template <class Done>
  bool WaitForDelivery(Done&& done, DWORD timeout = INFINITE) {
    ++m_deliveryWaiters;  // counted before the state is looked at
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const bool result = m_delivery.WaitUntil(done, timeout);
    --m_deliveryWaiters;
    return result;
  }
  // After a change to the queue or to m_fInDelivery, made without the lock.
  void NotifyDeliveryWaiters();
  std::atomic<bool> m_fExitRequested{false};
  std::atomic<bool> m_fHoldingBack{false};
  // Written by the delivery thread for every packet, so kept on a cache
  // line of their own: beside the queue's counts and the delivery result,
  // which the demultiplexing thread reads for every packet, each write
  // would take the line from the other core and back.
  alignas(64) std::atomic<bool> m_fInDelivery{false};
  SplitterBitrateStats m_stats;
  alignas(64) REFERENCE_TIME m_rtStart = 0;
  // The connection's allocator when it is ours (m_pAllocator holds it).
  CPacketSampleAllocator* m_pPacketSamples = nullptr;
};

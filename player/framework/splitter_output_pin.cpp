#include "splitter_output_pin.h"

#include <climits>
#include <cstring>
#include <utility>

#include "base_splitter.h"
#include "graph_helpers.h"
#include "media_helpers.h"
#include "reference_time.h"

namespace {

// Milliseconds a delivery thread looks at its empty queue before sleeping.
constexpr int kLingerRounds = 4;

// A demultiplexer waiting for room is woken by a delivery thread when its
// queue is as low as CBaseSplitterFilter::NeedsMoreData asks data for (10
// packets or 100 KiB), and otherwise after every so many packets taken: a
// wake-up for each packet near the filter-wide bound would cost the
// delivery thread more than the packet.
constexpr size_t kLowQueuePackets = 10;
constexpr int64_t kLowQueueBytes = 102400;
constexpr unsigned kRemovalsPerWake = 64;

// A bit-rate window closes at the first packet more than this after its start.
constexpr REFERENCE_TIME kBitrateWindow = 10000000;  // 1 s

// bytes over time (longer than a window) in bits per second, held to 32 bits.
DWORD BitsPerSecond(int64_t bytes, REFERENCE_TIME time) {
  const double bits = double(bytes) * 8.0 * 10000000.0 / double(time);
  return bits >= 4294967295.0 ? DWORD(0xFFFFFFFF) : bits <= 0 ? 0 : DWORD(bits);
}

// Packets a delivery thread takes off its queue at once.
constexpr size_t kDeliveryBatch = 32;

// Vorbis in the player's own Vorbis format needs at least two buffers.
const GUID kMediaSubtypeVorbis2 = {0xCDDCA2D5, 0x6D75, 0x4F98, {0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6, 0x3B}};
const GUID kFormatVorbis2 = {0x6BDDFA7E, 0x9F22, 0x46A9, {0xAB, 0x5E, 0x88, 0x4E, 0xFF, 0x29, 0x4D, 0x9F}};

// The script-command renderer: downstream of a text stream it must see a
// sample right after each new segment.
const wchar_t kScriptCommandRenderer[] = L"{48025243-2D39-11CE-875D-00608CB78066}";

}  // namespace

CBaseSplitterOutputPin::CBaseSplitterOutputPin(const CAtlArray<CMediaType>& types, LPCWSTR name,
                                               CBaseFilter* filter, CCritSec* lock, HRESULT* phr, int buffers)
    : CBaseSplitterOutputPin(name, filter, lock, phr, buffers) {
  m_mts.Copy(types);
}

CBaseSplitterOutputPin::CBaseSplitterOutputPin(LPCWSTR name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                                               int buffers)
    : CBaseOutputPin(NAME("CBaseSplitterOutputPin"), filter, lock, phr, name),
      m_nBuffers(buffers > 0 ? buffers : 1) {}

CBaseSplitterOutputPin::~CBaseSplitterOutputPin() { StopDeliveryThread(); }

void CBaseSplitterOutputPin::RequestDeliveryEnd() {
  if (!ThreadExists()) return;
  // The thread sleeps on the signal, not on the command event.
  m_delivery.Change([this] { m_fExitRequested = true; });
}

void CBaseSplitterOutputPin::StopDeliveryThread() {
  RequestDeliveryEnd();
  Close();
}

STDMETHODIMP CBaseSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
  if (riid == IID_IPropertyBag2) return GetInterface(static_cast<IPropertyBag2*>(static_cast<IDSMPropertyBag*>(this)), ppv);
  if (riid == IID_IDSMPropertyBag) return GetInterface(static_cast<IDSMPropertyBag*>(this), ppv);
  if (riid == IID_IBitRateInfo) return GetInterface(static_cast<IBitRateInfo*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

CBaseSplitterFilter* CBaseSplitterOutputPin::SplitterFilter() const {
  return static_cast<CBaseSplitterFilter*>(m_pFilter);
}

IMediaSeeking* CBaseSplitterOutputPin::FilterSeeking() const { return static_cast<IMediaSeeking*>(SplitterFilter()); }

HRESULT CBaseSplitterOutputPin::SetPinName(LPCWSTR name) {
  if (!name) return E_POINTER;
  size_t n = wcslen(name) + 1;
  auto* copy = new (std::nothrow) WCHAR[n];
  if (!copy) return E_OUTOFMEMORY;
  wmemcpy(copy, name, n);
  delete[] m_pName;
  m_pName = copy;
  return S_OK;
}

HRESULT CBaseSplitterOutputPin::CheckMediaType(const CMediaType* pmt) {
  CAutoLock lock(&m_csTypes);
  for (size_t i = 0; i < m_mts.GetCount(); ++i)
    if (*pmt == m_mts[i]) return S_OK;
  return E_INVALIDARG;
}

HRESULT CBaseSplitterOutputPin::GetMediaType(int position, CMediaType* pmt) {
  CAutoLock lock(&m_csTypes);
  if (position < 0) return E_INVALIDARG;
  if (size_t(position) >= m_mts.GetCount()) return VFW_S_NO_MORE_ITEMS;
  *pmt = m_mts[size_t(position)];
  return S_OK;
}

HRESULT CBaseSplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = m_nBuffers;
  request->cbBuffer = LONG(m_mt.GetSampleSize() ? m_mt.GetSampleSize() : 1);
  if (request->cbBuffer < 1) request->cbBuffer = 1;
  if (m_mt.subtype == kMediaSubtypeVorbis2 && m_mt.formattype == kFormatVorbis2 && request->cBuffers < 2)
    request->cBuffers = 2;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CBaseSplitterOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  m_pPacketSamples = nullptr;
  if (!pin || !allocator) return E_POINTER;
  ALLOCATOR_PROPERTIES needs = {};
  pin->GetAllocatorRequirements(&needs);
  bool plain = true;
  {
    CComPtr<IMemAllocator> offered;
    if (SUCCEEDED(pin->GetAllocator(&offered)) && offered) plain = IsPlainMemoryAllocator(offered);
  }
  if (plain && needs.cbPrefix <= 0 && needs.cbAlign <= CPacketSampleAllocator::kPayloadAlignment) {
    HRESULT hr = S_OK;
    auto* own = new (std::nothrow) CPacketSampleAllocator(&hr);
    if (own) {
      own->NonDelegatingAddRef();
      ALLOCATOR_PROPERTIES props = needs;
      if (props.cbAlign <= 0) props.cbAlign = 1;
      if (SUCCEEDED(hr) && SUCCEEDED(DecideBufferSize(own, &props)) && SUCCEEDED(pin->NotifyAllocator(own, FALSE))) {
        if (*allocator) (*allocator)->Release();
        *allocator = own;  // the reference taken above
        m_pPacketSamples = own;
        return S_OK;
      }
      own->NonDelegatingRelease();
    }
  }
  return CBaseOutputPin::DecideAllocator(pin, allocator);
}

bool CBaseSplitterOutputPin::DeliversPacketSamples() const {
  return m_pPacketSamples && m_pAllocator == static_cast<IMemAllocator*>(m_pPacketSamples);
}

HRESULT CBaseSplitterOutputPin::Active() {
  CAutoLock lock(m_pLock);
  if (m_Connected && !ThreadExists()) {
    m_fExitRequested = false;
    Create();
  }
  return CBaseOutputPin::Active();
}

HRESULT CBaseSplitterOutputPin::Inactive() {
  CAutoLock lock(m_pLock);
  if (ThreadExists()) {
    // Release a delivery thread parked after a flush began.
    m_eEndFlush.Set();
    StopDeliveryThread();
  }
  m_queue.RemoveAll();
  SplitterFilter()->QueueRoomChanged();
  return CBaseOutputPin::Inactive();
}

HRESULT CBaseSplitterOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                                  REFERENCE_TIME* stop, DWORD flags) {
  return CBaseOutputPin::GetDeliveryBuffer(sample, start, stop, flags);
}

HRESULT CBaseSplitterOutputPin::Deliver(IMediaSample* sample) { return CBaseOutputPin::Deliver(sample); }

HRESULT CBaseSplitterOutputPin::DeliverEndOfStream() { return CBaseOutputPin::DeliverEndOfStream(); }

HRESULT CBaseSplitterOutputPin::QueuePacket(std::unique_ptr<Packet> packet) {
  if (!ThreadExists()) return S_FALSE;
  CBaseSplitterFilter* filter = SplitterFilter();
  // Held back while this queue is past its own bound or no stream needs
  // more data, until a delivery thread takes a packet or delivery ends.
  filter->WaitForQueueRoom([this, filter] {
    if (m_hrDeliver != S_OK) return true;
    bool wanted = filter->NeedsMoreData();
    bool full = m_queue.GetSize() > kMaxQueuedBytes || m_queue.GetCount() > kMaxQueuedPackets;
    if (full != m_fHoldingBack.load(std::memory_order_relaxed)) m_fHoldingBack = full;
    return wanted && !full;
  });
  // Stored only when it changes: the line is read by other threads.
  if (m_fHoldingBack.load(std::memory_order_relaxed)) m_fHoldingBack = false;
  HRESULT hr = m_hrDeliver;
  const bool end = !packet;
  // The packet is dropped; the end of a stream that downstream refused
  // still goes to the delivery thread, which passes it on.
  if (hr != S_OK && !(end && FAILED(hr))) return hr;
  m_queue.Add(std::move(packet));
  if (end)
    m_delivery.Change([] {});  // wakes a delivery thread that lingers as well
  else
    NotifyDeliveryWaiters();
  return hr;
}

void CBaseSplitterOutputPin::NotifyDeliveryWaiters() {
  // Pairs with the count in WaitForDelivery: a change made before this call
  // is seen by a waiter this call does not find.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (m_deliveryWaiters.load(std::memory_order_relaxed) > 0) m_delivery.Change([] {});
}

HRESULT CBaseSplitterOutputPin::QueueEndOfStream() { return QueuePacket(nullptr); }

void CBaseSplitterOutputPin::SetDeliveryThreadPriority(int priority) {
  if (HANDLE thread = GetThreadHandle()) SetThreadPriority(thread, priority);
}

DWORD CBaseSplitterOutputPin::ThreadProc() {
  ThreadPacketMemoryRelease releaseAtEnd;
  m_hrDeliver = S_OK;
  m_fFlushing = m_fFlushed = false;
  m_eEndFlush.Set();
  unsigned removedUnannounced = 0;
  // The batch taken last, delivered from batch[next] on; dropped whole once
  // the queue has been emptied since it was taken (a flush or a stop).
  std::unique_ptr<Packet> batch[kDeliveryBatch];
  size_t taken = 0, next = 0;
  uint64_t batchRemovals = 0;
  for (;;) {
    // An empty queue is looked at again a few times a millisecond apart
    // before the thread sleeps until woken: a demultiplexer that keeps up
    // then finds a batch each time instead of waking this thread for every
    // packet (each wake-up is a trip through the kernel on both sides).
    // The end of the stream and a request to end cut the wait short.
    const auto ready = [this] { return m_fExitRequested || m_queue.GetCount() > 0; };
    for (int i = 0; i < kLingerRounds && !ready(); ++i) {
      bool napped = false;  // one nap of at most a millisecond
      m_delivery.WaitUntil([&] { return ready() || std::exchange(napped, true); }, 1);
    }
    WaitForDelivery(ready);
    if (m_fExitRequested) return 0;
    while (!m_fExitRequested) {
      if (next == taken) {
        next = 0;
        taken = m_queue.RemoveBatch(batch, kDeliveryBatch, &batchRemovals);
        if (taken == 0) break;
        removedUnannounced += unsigned(taken);
        if (removedUnannounced >= kRemovalsPerWake || m_queue.GetCount() < kLowQueuePackets ||
            m_queue.GetSize() < kLowQueueBytes) {
          removedUnannounced = 0;
          SplitterFilter()->QueueRoomChanged();
        }
      }
      std::unique_ptr<Packet> packet = std::move(batch[next++]);
      // The next packet was written on the demultiplexer's core: its lines
      // are asked for while this one goes downstream.
      if (next < taken && batch[next]) {
        const char* ahead = reinterpret_cast<const char*>(batch[next].get());
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 64);
      }
      if (m_queue.Removals() != batchRemovals) {
        // Taken before a flush: the rest of the batch goes with this one.
        while (next < taken) batch[next++].reset();
        continue;
      }
      if (m_hrDeliver != S_OK) {
        // Dropped: a flush or a failure. The end of a stream that downstream
        // refused (a decoder that gave up on it) still goes on, so that the
        // stream ends there too and the graph can complete.
        if (!packet && FAILED(m_hrDeliver)) DeliverEndOfStream();
        continue;
      }
      if (m_fFlushed.load(std::memory_order_relaxed)) m_fFlushed = false;  // its line is the demultiplexer's
      m_fInDelivery = true;
      HRESULT hr = packet ? DeliverPacket(std::move(packet)) : DeliverEndOfStream();
      m_fInDelivery = false;
      NotifyDeliveryWaiters();
      // Hold still while downstream flushes.
      if (m_fFlushing) m_eEndFlush.Wait();
      if (hr != S_OK && !m_fFlushed) {
        m_hrDeliver = hr;
        SplitterFilter()->QueueRoomChanged();
      }
    }
  }
}

namespace {
constexpr DWORD kFlushDrainBoundMs = 5000;
}  // namespace

HRESULT CBaseSplitterOutputPin::DeliverBeginFlush() {
  m_eEndFlush.Reset();
  m_fFlushed = false;
  m_fFlushing = true;
  m_hrDeliver = S_FALSE;
  m_queue.RemoveAll();
  SplitterFilter()->QueueRoomChanged();
  HRESULT hr = IsConnected() ? GetConnected()->BeginFlush() : S_OK;
  if (hr != S_OK) m_eEndFlush.Set();
  return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverEndFlush() {
  if (!ThreadExists()) {
    // A flush begun while stopped still has to end downstream, or the next
    // run would find the downstream pin flushing and dropping samples.
    if (m_fFlushing && IsConnected()) GetConnected()->EndFlush();
    m_hrDeliver = S_OK;
    m_fFlushing = false;
    m_eEndFlush.Set();
    return S_FALSE;
  }
  // The begun flush makes a blocked Receive return; ending the flush before
  // it has returned lets a renderer that only looks now and then (Wine's
  // sound renderer, paused) miss the flush and keep waiting with its lock
  // held, which the EndFlush then waits for. The bound keeps a downstream
  // that never returns from hanging the seek here as well.
  WaitForDelivery([this] { return !m_fInDelivery; }, kFlushDrainBoundMs);
  HRESULT hr = IsConnected() ? GetConnected()->EndFlush() : S_OK;
  m_hrDeliver = S_OK;
  m_fFlushing = false;
  m_fFlushed = true;
  m_eEndFlush.Set();
  return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_stats.windowStart = Packet::NoTime;
  if (m_fFlushing) return S_FALSE;
  m_rtStart = start;
  if (!ThreadExists()) return S_FALSE;
  HRESULT hr = CBaseOutputPin::DeliverNewSegment(start, stop, rate);
  if (hr == S_OK) PrimeTextRenderer();
  return hr;
}

void CBaseSplitterOutputPin::PrimeTextRenderer() {
  const GUID renderer = GuidFromString(kScriptCommandRenderer);
  CComPtr<IPin> pin = static_cast<IPin*>(this);
  for (;;) {
    CComPtr<IPin> connected;
    if (FAILED(pin->ConnectedTo(&connected)) || !connected) return;
    IBaseFilter* filter = GetPinOwnerFilter(connected);
    if (!filter) return;
    if (GetFilterClsid(filter) == renderer) {
      auto packet = std::make_unique<Packet>();
      packet->StreamId = 0xFFFFFFFF;
      packet->Start = -1;
      packet->Stop = 0;
      packet->SyncPoint = FALSE;
      const BYTE space[2] = {' ', 0};
      packet->SetData(space, 2);
      QueuePacket(std::move(packet));
      return;
    }
    IPin* next = FindFirstPinByDirection(filter, PINDIR_OUTPUT);
    if (!next) return;
    pin = next;
  }
}

bool CBaseSplitterOutputPin::IsPathActive() {
  CComPtr<IPin> pin = static_cast<IPin*>(this);
  for (;;) {
    CComPtr<IPin> connected;
    if (FAILED(pin->ConnectedTo(&connected)) || !connected) return true;
    CComQIPtr<IStreamSwitcherInputPin, &IID_IStreamSwitcherInputPin> switcher(connected.p);
    if (switcher && !switcher->IsCurrentInput()) return false;
    IPin* next = FindFirstPinByDirection(GetPinOwnerFilter(connected), PINDIR_OUTPUT);
    if (!next) return true;
    pin = next;
  }
}

bool CBaseSplitterOutputPin::IsSparseStream() {
  const CMediaType& mt = m_mt;
  return mt.majortype == MEDIATYPE_Text || mt.majortype == MEDIATYPE_ScriptCommand ||
         mt.majortype == MEDIATYPE_Subtitle || mt.subtype == MEDIASUBTYPE_DVD_SUBPICTURE ||
         mt.subtype == MEDIASUBTYPE_SVCD_SUBPICTURE || mt.subtype == MEDIASUBTYPE_CVD_SUBPICTURE;
}

HRESULT CBaseSplitterOutputPin::DeliverPacket(std::unique_ptr<Packet> packet) {
  size_t n = packet->GetCount();
  if (n == 0) return S_OK;
  m_stats.windowBytes += int64_t(n);
  if (packet->Start != Packet::NoTime) {
    if (m_stats.windowStart == Packet::NoTime) {
      m_stats.windowStart = packet->Start;
      m_stats.windowBytes = int64_t(n);
    }
    // Times come from the file and may lie anywhere in the range: the
    // distance saturates, and a window closes only more than a second on,
    // so the divisions below never see a distance of 0.
    const REFERENCE_TIME d = reftime::Sub(packet->Start, m_stats.windowStart);
    if (d > kBitrateWindow) {
      m_stats.currentBitrate = BitsPerSecond(m_stats.windowBytes, d);
      m_stats.totalTime = reftime::Add(m_stats.totalTime, d);
      m_stats.totalBytes += m_stats.windowBytes;
      m_stats.averageBitrate = BitsPerSecond(m_stats.totalBytes, m_stats.totalTime);
      m_stats.windowStart = packet->Start;
      m_stats.windowBytes = 0;
    }
    double rate = 1.0;
    if (SUCCEEDED(FilterSeeking()->GetRate(&rate)) && rate > 0 && rate != 1.0) {
      packet->Start = reftime::FromDouble(double(packet->Start) / rate);
      if (packet->Stop != Packet::NoTime) packet->Stop = reftime::FromDouble(double(packet->Stop) / rate);
    }
  }

  // The packet itself rides in the sample (kept alive by it) or is copied.
  Packet* p = packet.get();
  CComPtr<IMediaSample> sample;
  HRESULT hr = S_OK;
  if (DeliversPacketSamples()) {
    if (FAILED(hr = m_pPacketSamples->GetPacketSample(std::move(packet), &sample))) return hr;
  } else {
    if (FAILED(hr = GetCopySample(n, &sample))) return hr;
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    if (FAILED(hr = sample->GetPointer(&data))) return hr;
    memcpy(data, p->GetData(), n);
  }

  if (p->NewMediaType) {
    if (FAILED(hr = sample->SetMediaType(p->NewMediaType))) return hr;
    p->Discontinuity = TRUE;
    CAutoLock lock(&m_csTypes);
    m_mts.RemoveAll();
    m_mts.Add(CMediaType(*p->NewMediaType));
  }

  if (FAILED(hr = sample->SetActualDataLength(LONG(n)))) return hr;
  bool timed = p->Start != Packet::NoTime;
  if (FAILED(hr = sample->SetTime(timed ? &p->Start : nullptr, timed ? &p->Stop : nullptr))) return hr;
  if (FAILED(hr = sample->SetMediaTime(nullptr, nullptr))) return hr;
  if (FAILED(hr = sample->SetDiscontinuity(p->Discontinuity))) return hr;
  if (FAILED(hr = sample->SetSyncPoint(p->SyncPoint))) return hr;
  if (FAILED(hr = sample->SetPreroll(timed && p->Start < 0))) return hr;
  return Deliver(sample);
}

HRESULT CBaseSplitterOutputPin::GetCopySample(size_t n, IMediaSample** result) {
  *result = nullptr;
  CComPtr<IMediaSample> sample;
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  if (hr != S_OK) return hr;
  if (uint64_t(n) > uint64_t(sample->GetSize())) {
    sample.Release();
    // Grow the buffers to one and a half times the packet; sizes in 64 bits
    // so a huge packet cannot wrap into a small request.
    uint64_t wanted = uint64_t(n) * 3 / 2;
    if (wanted > uint64_t(LONG_MAX)) return E_OUTOFMEMORY;
    ALLOCATOR_PROPERTIES props = {}, actual = {};
    if (FAILED(hr = m_pAllocator->GetProperties(&props))) return hr;
    props.cbBuffer = LONG(wanted);
    if (props.cBuffers > 1) {
      // Samples still downstream must come back before the buffers change.
      if (FAILED(hr = CBaseOutputPin::DeliverBeginFlush())) return hr;
      if (FAILED(hr = CBaseOutputPin::DeliverEndFlush())) return hr;
    }
    if (FAILED(hr = m_pAllocator->Decommit())) return hr;
    if (FAILED(hr = m_pAllocator->SetProperties(&props, &actual))) return hr;
    if (FAILED(hr = m_pAllocator->Commit())) return hr;
    if (FAILED(hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return hr;
    // The allocator may grant less than asked: never copy past its buffer.
    if (uint64_t(n) > uint64_t(sample->GetSize())) return VFW_E_BUFFER_OVERFLOW;
  }
  *result = sample.Detach();
  return S_OK;
}

// IMediaSeeking: the filter answers for all its pins.
STDMETHODIMP CBaseSplitterOutputPin::GetCapabilities(DWORD* c) { return FilterSeeking()->GetCapabilities(c); }
STDMETHODIMP CBaseSplitterOutputPin::CheckCapabilities(DWORD* c) { return FilterSeeking()->CheckCapabilities(c); }
STDMETHODIMP CBaseSplitterOutputPin::IsFormatSupported(const GUID* f) { return FilterSeeking()->IsFormatSupported(f); }
STDMETHODIMP CBaseSplitterOutputPin::QueryPreferredFormat(GUID* f) { return FilterSeeking()->QueryPreferredFormat(f); }
STDMETHODIMP CBaseSplitterOutputPin::GetTimeFormat(GUID* f) { return FilterSeeking()->GetTimeFormat(f); }
STDMETHODIMP CBaseSplitterOutputPin::IsUsingTimeFormat(const GUID* f) { return FilterSeeking()->IsUsingTimeFormat(f); }
STDMETHODIMP CBaseSplitterOutputPin::SetTimeFormat(const GUID* f) { return FilterSeeking()->SetTimeFormat(f); }
STDMETHODIMP CBaseSplitterOutputPin::GetDuration(LONGLONG* d) { return FilterSeeking()->GetDuration(d); }
STDMETHODIMP CBaseSplitterOutputPin::GetStopPosition(LONGLONG* s) { return FilterSeeking()->GetStopPosition(s); }
STDMETHODIMP CBaseSplitterOutputPin::GetCurrentPosition(LONGLONG* c) { return FilterSeeking()->GetCurrentPosition(c); }
STDMETHODIMP CBaseSplitterOutputPin::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
  return FilterSeeking()->ConvertTimeFormat(t, tf, s, sf);
}
STDMETHODIMP CBaseSplitterOutputPin::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
  return SplitterFilter()->SetPositionsById(this, c, cf, s, sf);
}
STDMETHODIMP CBaseSplitterOutputPin::GetPositions(LONGLONG* c, LONGLONG* s) { return FilterSeeking()->GetPositions(c, s); }
STDMETHODIMP CBaseSplitterOutputPin::GetAvailable(LONGLONG* e, LONGLONG* l) { return FilterSeeking()->GetAvailable(e, l); }
STDMETHODIMP CBaseSplitterOutputPin::SetRate(double r) { return FilterSeeking()->SetRate(r); }
STDMETHODIMP CBaseSplitterOutputPin::GetRate(double* r) { return FilterSeeking()->GetRate(r); }
STDMETHODIMP CBaseSplitterOutputPin::GetPreroll(LONGLONG* p) { return FilterSeeking()->GetPreroll(p); }

/*
 * Pulls a container file through an IAsyncReader, splits it on one worker thread and queues the
 * packets on one output pin per stream. Connecting the input pin, or Load when there is no input
 * pin, replaces the output pins for the new file. Pause from the stopped state starts the thread,
 * and each pass of ThreadProc seeks, opens a segment, demultiplexes through DeliverPacket and ends
 * the streams. A seek leaves its new times in m_rtNewStart and m_rtNewStop, then flushes the
 * outputs around a command to the thread. The thread fills m_pActivePins and uses it without a
 * lock, so code that reads it belongs on that thread.
 */
#include "base_splitter.h"

#include <algorithm>

#include "async_file_reader.h"
#include "reference_time.h"

// --- input pin -------------------------------------------------------------

CBaseSplitterInputPin::CBaseSplitterInputPin(LPCTSTR objectName, CBaseSplitterFilter* filter, CCritSec* lock,
                                             HRESULT* phr)
    : CBasePin(objectName, filter, lock, phr, L"Input", PINDIR_INPUT) {}

CBaseSplitterInputPin::~CBaseSplitterInputPin() = default;

STDMETHODIMP CBaseSplitterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// The splitter pulls its data, so an upstream pin without IAsyncReader is refused here, before any
// media type is negotiated.
HRESULT CBaseSplitterInputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  CComQIPtr<IAsyncReader, &IID_IAsyncReader> reader(pin);
  return reader ? S_OK : E_NOINTERFACE;
}

// The filter hears of the break first, while this pin still holds the reader: it takes down the
// output pins and lets go of its own reference. Only then is the pin's reader released.
HRESULT CBaseSplitterInputPin::BreakConnect() {
  HRESULT hr = CBasePin::BreakConnect();
  if (FAILED(hr)) return hr;
  static_cast<CBaseSplitterFilter*>(m_pFilter)->BreakPinConnection(PINDIR_INPUT, this);
  m_pAsyncReader.Release();
  return S_OK;
}

namespace {

// The system's file source serves each read through a wait object made for
// it (three server round trips a read under Wine, whatever its size). When
// the input comes from that source, the splitter reads the same file over
// a handle of its own instead; the connection stays as it is. Any other
// upstream filter, a file that cannot be opened, or one whose length is
// not the source's, is read through the pin.
CComPtr<IAsyncReader> OpenSourceFileDirectly(IPin* pin, IAsyncReader* upstream) {
  // QueryPinInfo hands back the filter with a reference already added. Attach takes that reference
  // over without adding another, so each return below releases it once.
  PIN_INFO info = {};
  if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return nullptr;
  CComPtr<IBaseFilter> filter;
  filter.Attach(info.pFilter);
  CLSID clsid = GUID_NULL;
  if (FAILED(filter->GetClassID(&clsid)) || clsid != CLSID_AsyncReader) return nullptr;
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(filter);
  // The name and the format block inside the media type are allocated by the source and are ours
  // to free, whether or not the file is then opened.
  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE mt = {};
  if (!source || FAILED(source->GetCurFile(&name, &mt))) return nullptr;
  FreeMediaType(mt);
  if (!name) return nullptr;
  HRESULT hr = S_OK;
  CComPtr<IAsyncReader> own(new CAsyncFileReader(name, hr));
  CoTaskMemFree(name);
  LONGLONG total = 0, available = 0, ownTotal = 0, ownAvailable = 0;
  // CAsyncFileReader answers its opening size for both figures. A source that has, say, 600 of
  // 1000 bytes available therefore never matches, and is read through its pin, which knows how to
  // wait for the rest.
  if (FAILED(hr) || FAILED(upstream->Length(&total, &available)) || FAILED(own->Length(&ownTotal, &ownAvailable)) ||
      total != ownTotal || available != ownAvailable)
    return nullptr;
  return own;
}

}  // namespace

HRESULT CBaseSplitterInputPin::CompleteConnect(IPin* pin) {
  HRESULT hr = CBasePin::CompleteConnect(pin);
  if (FAILED(hr)) return hr;
  if (!pin) return E_POINTER;
  // The reader of an earlier connection goes first, so a failure below cannot leave the pin with a
  // stale one.
  m_pAsyncReader.Release();
  CComQIPtr<IAsyncReader, &IID_IAsyncReader> reader(pin);
  if (!reader) return E_NOINTERFACE;
  CComPtr<IAsyncReader> own = OpenSourceFileDirectly(pin, reader);
  // Must be set before the filter is told: CompletePinConnection asks this pin for the reader
  // through GetAsyncReader and parses the file with it.
  m_pAsyncReader = own ? own.p : reader.p;
  return static_cast<CBaseSplitterFilter*>(m_pFilter)->CompletePinConnection(PINDIR_INPUT, this);
}

// The caller receives a reference of its own to release. With no reader, *reader is set to null
// and the answer is VFW_E_NOT_CONNECTED.
HRESULT CBaseSplitterInputPin::GetAsyncReader(IAsyncReader** reader) {
  if (!reader) return E_POINTER;
  *reader = m_pAsyncReader;
  if (!*reader) return VFW_E_NOT_CONNECTED;
  (*reader)->AddRef();
  return S_OK;
}

// --- filter ----------------------------------------------------------------

CBaseSplitterFilter::CBaseSplitterFilter(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, const CLSID& clsid)
    : CBaseFilter(name, outer, this, clsid), m_eEndFlush(FALSE) {
  if (phr) *phr = S_OK;
  // The filter is its own critical section: `this` goes to the base filter and to the pin as the
  // lock, so a pin operation and Stop, Pause or a seek exclude each other.
  m_pInput = std::make_unique<CBaseSplitterInputPin>(NAME("CBaseSplitterInputPin"), this, this, phr);
}

CBaseSplitterFilter::~CBaseSplitterFilter() {
  CAutoLock lock(this);
  // The worker uses the output pins, so it must be gone before they are freed. CallWorker returns
  // when the thread replies, and Close waits until it has ended.
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    Close();
  }
  m_pOutputs.clear();
  m_pRetiredOutputs.clear();
  m_fontinst.RemoveAllFonts();
}

STDMETHODIMP CBaseSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IFileSourceFilter) {
    // With an input pin the filter is a splitter fed from upstream and does not pass for a file
    // source. Only without one is Load reachable through this interface.
    if (m_pInput) return E_NOINTERFACE;
    return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  }
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IAMOpenProgress) return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
  if (riid == IID_IAMMediaContent) return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
  if (riid == IID_IAMExtendedSeeking) return GetInterface(static_cast<IAMExtendedSeeking*>(this), ppv);
  if (riid == IID_IKeyFrameInfo) return GetInterface(static_cast<IKeyFrameInfo*>(this), ppv);
  if (riid == IID_IBufferInfo) return GetInterface(static_cast<IBufferInfo*>(this), ppv);
  if (riid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
  if (riid == IID_IPropertyBag2)
    return GetInterface(static_cast<IPropertyBag2*>(static_cast<IDSMPropertyBag*>(this)), ppv);
  if (riid == IID_IDSMPropertyBag) return GetInterface(static_cast<IDSMPropertyBag*>(this), ppv);
  if (riid == IID_IDSMResourceBag) return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
  if (riid == IID_IDSMChapterBag) return GetInterface(static_cast<IDSMChapterBag*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CBaseSplitterFilter::GetPinCount() { return int(m_pOutputs.size()) + (m_pInput ? 1 : 0); }

// Outputs come first and the input last: with two outputs they are pins 0 and 1, and the input is
// pin 2. The input's index therefore moves as outputs are added or removed.
CBasePin* CBaseSplitterFilter::GetPin(int n) {
  CAutoLock lock(this);
  if (n >= 0 && size_t(n) < m_pOutputs.size()) return m_pOutputs[size_t(n)].get();
  if (n == int(m_pOutputs.size()) && m_pInput) return m_pInput.get();
  return nullptr;
}

// Null when no stream has this id. The pointer is borrowed: m_pOutputs owns the pin.
CBaseSplitterOutputPin* CBaseSplitterFilter::FindOutputPin(DWORD id) {
  CAutoLock lock(&m_csPinMap);
  CBaseSplitterOutputPin* pin = nullptr;
  m_pPinMap.Lookup(id, pin);
  return pin;
}

// The map is keyed by id, so the way back is a linear search. 0xFFFFFFFF means not found and so
// cannot serve as a stream id.
DWORD CBaseSplitterFilter::FindOutputPinId(CBaseSplitterOutputPin* pin) {
  CAutoLock lock(&m_csPinMap);
  for (POSITION pos = m_pPinMap.GetStartPosition(); pos;) {
    DWORD id;
    CBaseSplitterOutputPin* p;
    m_pPinMap.GetNextAssoc(pos, id, p);
    if (p == pin) return id;
  }
  return 0xFFFFFFFF;
}

// The list owns the pin and the map only points to it, so the map entry is made before the pin is
// moved away. An id already mapped now leads to the new pin. The new pin version tells pin
// enumerators that their view is out of date.
HRESULT CBaseSplitterFilter::AddOutputPin(DWORD id, std::unique_ptr<CBaseSplitterOutputPin> pin) {
  CAutoLock lock(&m_csPinMap);
  if (!pin) return E_INVALIDARG;
  m_pPinMap.SetAt(id, pin.get());
  m_pOutputs.push_back(std::move(pin));
  IncrementPinVersion();
  return S_OK;
}

// Lets a connected pin carry another stream, for instance a different audio track, without
// reconnecting. Downstream is asked about the new type before anything changes, so a refusal
// leaves the old mapping whole. The type waits in m_mtnew until DeliverPacket attaches it to the
// first packet of newId. Without `mt` only the mapping changes.
HRESULT CBaseSplitterFilter::RemapOutputPin(DWORD oldId, DWORD newId, const AM_MEDIA_TYPE* mt) {
  CAutoLock lock(&m_csPinMap);
  CBaseSplitterOutputPin* pin = nullptr;
  if (!m_pPinMap.Lookup(oldId, pin) || !pin) return E_FAIL;
  if (mt && pin->IsConnected() && pin->GetConnected()->QueryAccept(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  m_pPinMap.RemoveKey(oldId);
  m_pPinMap.SetAt(newId, pin);
  if (mt) {
    CAutoLock typeLock(&m_csmtnew);
    m_mtnew.SetAt(newId, CMediaType(*mt));
    // A copy of the map's size that DeliverPacket can test without taking m_csmtnew for each
    // packet.
    m_mtnewCount = m_mtnew.GetCount();
  }
  return S_OK;
}

void CBaseSplitterFilter::DropRetiredPins() { m_pRetiredOutputs.clear(); }

// Takes the filter back to having no file; it must be stopped. The pins are set aside rather than
// destroyed, because a base-class pin counts its references on the filter, so an IPin pointer
// still in use would not keep it alive. They are freed at the next removal, at the next completed
// output connection, or with the filter.
HRESULT CBaseSplitterFilter::RemoveOutputPins() {
  m_rtDuration = 0;
  DropRetiredPins();
  CAutoLock lock(this);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  for (auto& pin : m_pOutputs) {
    // Disconnect acts only on the pin it is called on, so both ends are told. The other end goes
    // first, while this pin still holds its reference to it.
    if (IPin* other = pin->GetConnected()) {
      other->Disconnect();
      pin->Disconnect();
    }
    m_pRetiredOutputs.push_back(std::move(pin));
  }
  m_pOutputs.clear();
  IncrementPinVersion();
  {
    // The pin map is locked before the types, the same order as in RemapOutputPin. Taking them the
    // other way round could deadlock the two.
    CAutoLock mapLock(&m_csPinMap);
    CAutoLock typeLock(&m_csmtnew);
    m_pPinMap.RemoveAll();
    m_mtnew.RemoveAll();
    m_mtnewCount = 0;
  }
  RemoveResources(0);
  RemoveAllChapters();
  m_fontinst.RemoveAllFonts();
  m_pSyncReader.Release();
  return S_OK;
}

// The output pins describe what was read through the input, so they go with it. An output pin that
// disconnects changes nothing here.
HRESULT CBaseSplitterFilter::BreakPinConnection(PIN_DIRECTION dir, CBasePin* pin) {
  if (!pin) return E_POINTER;
  if (dir == PINDIR_INPUT) {
    RemoveOutputPins();
    return S_OK;
  }
  return dir == PINDIR_OUTPUT ? S_OK : E_UNEXPECTED;
}

HRESULT CBaseSplitterFilter::CompletePinConnection(PIN_DIRECTION dir, CBasePin* pin) {
  if (!pin) return E_POINTER;
  if (dir == PINDIR_OUTPUT) {
    DropRetiredPins();
    return S_OK;
  }
  if (dir != PINDIR_INPUT) return E_UNEXPECTED;
  CComPtr<IAsyncReader> reader;
  HRESULT hr = m_pInput->GetAsyncReader(&reader);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = RemoveOutputPins())) return hr;
  if (FAILED(hr = CreateOutputPins(reader))) return hr;
  SortChapters();
  // Set last, since RemoveOutputPins above releases it.
  m_pSyncReader = reader.p;
  return S_OK;
}

// Routes one packet to its stream's pin. S_FALSE means the packet was dropped because its stream
// has no pin, or one that is unconnected or not active in this pass. Must run on the worker
// thread, which owns m_pActivePins.
HRESULT CBaseSplitterFilter::DeliverPacket(std::unique_ptr<Packet> packet) {
  DWORD id = packet->StreamId;
  CBaseSplitterOutputPin* pin = FindOutputPin(id);
  if (!pin || !pin->IsConnected() ||
      std::find(m_pActivePins.begin(), m_pActivePins.end(), pin) == m_pActivePins.end())
    return S_FALSE;
  // The position shown keeps the file's time, while the packet's times become relative to the
  // segment. With m_rtStart at 100,000,000 (10 s), a packet starting at 102,000,000 goes out at
  // 2,000,000 (0.2 s).
  if (packet->Start != Packet::NoTime) {
    m_rtCurrent.store(packet->Start, std::memory_order_relaxed);  // no fence for a figure only shown
    packet->Start = reftime::Sub(packet->Start, m_rtStart);
    if (packet->Stop != Packet::NoTime) packet->Stop = reftime::Sub(packet->Stop, m_rtStart);
  }
  if (m_mtnewCount.load() > 0) {
    CAutoLock lock(&m_csmtnew);
    CMediaType mt;
    // A type is attached once, to the first packet of the stream after the remapping, and then
    // forgotten.
    if (m_mtnew.Lookup(id, mt)) {
      packet->NewMediaType = CreateMediaType(&mt);
      m_mtnew.RemoveKey(id);
      m_mtnewCount = m_mtnew.GetCount();
    }
  }
  // The first packet of each stream in a run of the demux loop is marked as a discontinuity,
  // whatever the demuxer set.
  bool first = std::find(m_bDiscontinuitySent.begin(), m_bDiscontinuitySent.end(), id) == m_bDiscontinuitySent.end();
  if (first) packet->Discontinuity = TRUE;
  // Read now, because the packet is moved into the queue on the next line.
  bool discontinuity = packet->Discontinuity != FALSE;
  HRESULT hr = pin->QueuePacket(std::move(packet));
  if (hr != S_OK) {
    // One dead stream must not end the others; it ends itself, where
    // downstream refused it, so that the graph can still complete.
    if (FAILED(hr)) pin->QueueEndOfStream();
    // Anything but S_OK, S_FALSE included, takes the pin out until ThreadProc lists the pins again
    // after the next command. If one of three pins fails, the caller still gets S_OK; the pin's
    // own result comes back only when no active pin is left.
    m_pActivePins.erase(std::remove(m_pActivePins.begin(), m_pActivePins.end(), pin), m_pActivePins.end());
    return m_pActivePins.empty() ? hr : S_OK;
  }
  if (discontinuity && first) m_bDiscontinuitySent.push_back(id);
  return hr;
}

void CBaseSplitterFilter::SetDeliveryPriority(int priority) {
  for (auto& pin : m_pOutputs)
    if (pin->IsDeliveryThreadRunning()) pin->SetDeliveryThreadPriority(priority);
}

// Tells whether to go on reading. One starved pin outweighs the total limits: with 6,000,000 bytes
// of video queued and 8 audio packets the answer is still true, because the audio may lie further
// on in the file. Once both have 10 packets and 102,400 bytes, the same total exceeds 5,242,880
// and reading pauses. Sparse streams cannot ask for more, but their packets count in the totals.
bool CBaseSplitterFilter::NeedsMoreData() {
  int64_t packets = 0, bytes = 0;
  for (CBaseSplitterOutputPin* pin : m_pActivePins) {
    int64_t n = int64_t(pin->GetQueuedPacketCount()), size = pin->GetQueuedByteCount();
    if (!pin->IsSparseStream() && (n < 10 || size < 102400)) {
      // Below about a third of the per-pin floor the delivery threads are slowed so that reading
      // can catch up. They return to normal above two thirds of the total limits, and in between
      // stay as they are, which avoids constant switching. m_priority remembers the last choice,
      // 0xFFFFFFFF for below normal and 0 for normal.
      if (m_priority != 0xFFFFFFFF && (n < 3 || size < 34133)) {
        SetDeliveryPriority(THREAD_PRIORITY_BELOW_NORMAL);
        m_priority = 0xFFFFFFFF;
      }
      return true;
    }
    packets += n;
    bytes += size;
  }
  if (m_priority != 0 && (packets > 6666 || bytes > 3495253)) {
    SetDeliveryPriority(THREAD_PRIORITY_NORMAL);
    m_priority = 0;
  }
  return packets < 10000 && bytes < 5242880;
}

void CBaseSplitterFilter::QueueRoomChanged() {
  // Pairs with the fence in WaitForQueueRoom: the change made before this
  // call is seen by a waiter that this call does not find.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (m_queueRoomWaiters.load(std::memory_order_relaxed) > 0) m_queueRoom.Change([] {});
}

// The flag goes up before the pins flush, so that the worker's loops over the pins break off
// instead of delivering into the flush.
void CBaseSplitterFilter::BeginFlushOutputs() {
  m_fFlushing = true;
  for (auto& pin : m_pOutputs) pin->DeliverBeginFlush();
}

// The reverse order: the pins finish flushing, the flag falls, and only then does the event
// release a worker waiting to deliver. The event resets itself, so each Set lets one Wait through.
void CBaseSplitterFilter::EndFlushOutputs() {
  for (auto& pin : m_pOutputs) pin->DeliverEndFlush();
  m_fFlushing = false;
  m_eEndFlush.Set();
}

DWORD CBaseSplitterFilter::ThreadProc() {
  ThreadPacketMemoryRelease releaseAtEnd;
  // A reader that honours the break event can give up a blocked read when a command arrives for
  // this thread.
  if (m_pSyncReader) m_pSyncReader->SetBreakEvent(GetRequestHandle());
  if (!InitDemux()) {
    // Nothing to demultiplex (a damaged file): the thread only answers
    // commands, but the streams still end, at the start and after every
    // seek, or a graph playing the file would wait for ever.
    m_eEndFlush.Set();
    for (DWORD command = 0xFFFFFFFF;;) {
      if (command != 0xFFFFFFFF) Reply(S_OK);
      // After a seek this waits for EndFlushOutputs; an end of stream queued earlier would be lost
      // in the flush.
      m_eEndFlush.Wait();
      for (auto& pin : m_pOutputs) {
        if (m_fFlushing || CheckRequest(nullptr)) break;
        if (pin->IsConnected() && pin->IsPathActive()) pin->QueueEndOfStream();
      }
      command = GetRequest();
      if (command == CMD_EXIT) {
        Reply(S_OK);
        return 0;
      }
    }
  }
  // No flush precedes the first pass, so the event is set here to let its Wait through.
  m_eEndFlush.Set();
  // This value means that no command has come yet. The first pass must not reply, as nobody is
  // waiting for one.
  DWORD command = 0xFFFFFFFF;
  for (;;) {
    m_priority = 0;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    // The seeking thread is blocked in CallWorker until the Reply below, so the new times cannot
    // change while they are copied.
    m_rtStart = m_rtNewStart;
    m_rtStop = m_rtNewStop;
    SeekDemux(m_rtStart);
    if (command != 0xFFFFFFFF) Reply(S_OK);
    // The reply lets the seeker go on to EndFlushOutputs. Nothing may be delivered before that has
    // finished, or the new segment would fall into the old flush.
    m_eEndFlush.Wait();

    m_pActivePins.clear();
    for (auto& pin : m_pOutputs) {
      if (m_fFlushing) break;
      if (pin->IsConnected() && pin->IsPathActive()) {
        m_pActivePins.push_back(pin.get());
        // The segment goes out ahead of any packet, whose times DeliverPacket makes relative to
        // this same m_rtStart.
        pin->DeliverNewSegment(m_rtStart, m_rtStop, m_dRate);
      }
    }
    // A false result runs the loop again without a new seek. The list is cleared each time, so
    // every stream's first packet is marked as a discontinuity again.
    do {
      m_bDiscontinuitySent.clear();
    } while (!RunDemuxLoop());
    // Pins that DeliverPacket took out are not in this list; those that failed have had their end
    // already. A waiting command means a stop or a seek, and then the remaining ends are not sent.
    for (CBaseSplitterOutputPin* pin : m_pActivePins) {
      if (CheckRequest(nullptr)) break;
      pin->QueueEndOfStream();
    }
    // Blocks here after the end of the file too: the thread stays alive so that a seek can start
    // another pass.
    command = GetRequest();
    if (command == CMD_EXIT) {
      Reply(S_OK);
      return 0;
    }
  }
}

STDMETHODIMP CBaseSplitterFilter::Stop() {
  CAutoLock lock(this);
  // Flushing comes first because the worker may be held up at an output; it has to get free before
  // it can answer CMD_EXIT.
  BeginFlushOutputs();
  // Every thread is told to end before any is waited for, so that they
  // wind down together: each takes a wake-up through the kernel, paid once
  // rather than once per thread.
  for (auto& pin : m_pOutputs) pin->RequestDeliveryEnd();
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    Close();
  }
  EndFlushOutputs();
  HRESULT hr = CBaseFilter::Stop();
  return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CBaseSplitterFilter::Pause() {
  CAutoLock lock(this);
  // Read before the base class changes the state. Only the step from stopped starts the thread;
  // pausing from running finds it already there.
  FILTER_STATE previous = m_State;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  if (previous == State_Stopped) Create();
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(this);
  HRESULT hr = CBaseFilter::Run(start);
  return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CBaseSplitterFilter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  HRESULT hr = S_OK;
  // Opened before the old pins are removed, so a file that cannot be opened leaves the current one
  // in place.
  CComPtr<IAsyncReader> reader(new CAsyncFileReader(fileName, hr));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = RemoveOutputPins())) return hr;
  if (FAILED(hr = CreateOutputPins(reader))) return hr;
  SortChapters();
  m_fn = fileName;
  m_pSyncReader = reader.p;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  // Room for the terminating null as well: a name of 10 characters takes 22 bytes. The caller
  // frees it with CoTaskMemFree.
  size_t bytes = (size_t(m_fn.GetLength()) + 1) * sizeof(wchar_t);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  memcpy(*fileName, m_fn.GetString(), bytes);
  return S_OK;
}

// A graph passes one seek to several pins, and it must be carried out once. `requester` tells the
// callers apart. If A seeks and B then asks for the same times, B is only noted; if A asks for
// them again, that is a new seek and is carried out.
HRESULT CBaseSplitterFilter::SetPositionsById(const void* requester, LONGLONG* current, DWORD currentFlags,
                                              LONGLONG* stop, DWORD stopFlags) {
  CAutoLock lock(this);
  DWORD currentBits = currentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopBits = stopFlags & AM_SEEKING_PositioningBitsMask;
  if ((!current && !stop) || (currentBits == AM_SEEKING_NoPositioning && stopBits == AM_SEEKING_NoPositioning))
    return S_OK;
  // With a stop of 60 s and a seek to 30 s, a relative stop of 10 s gives 70 s, counted from the
  // old stop, while an incremental one gives 40 s, counted from the new start.
  REFERENCE_TIME newCurrent = m_rtCurrent, newStop = m_rtStop;
  if (current && currentBits != AM_SEEKING_NoPositioning)
    newCurrent = currentBits == AM_SEEKING_AbsolutePositioning ? *current : m_rtCurrent + *current;
  if (stop && stopBits != AM_SEEKING_NoPositioning) {
    if (stopBits == AM_SEEKING_AbsolutePositioning)
      newStop = *stop;
    else if (stopBits == AM_SEEKING_RelativePositioning)
      newStop = m_rtStop + *stop;
    else
      newStop = newCurrent + *stop;
  }
  if (newCurrent == m_rtCurrent && newStop == m_rtStop) return S_OK;
  if (newCurrent == m_rtLastStart && newStop == m_rtLastStop &&
      std::find(m_LastSeekers.begin(), m_LastSeekers.end(), requester) == m_LastSeekers.end()) {
    // The same request through another pin of the same graph.
    m_LastSeekers.push_back(requester);
    return S_OK;
  }
  m_rtLastStart = newCurrent;
  m_rtLastStop = newStop;
  m_LastSeekers.assign(1, requester);
  m_rtCurrent = m_rtNewStart = newCurrent;
  m_rtNewStop = newStop;
  // Without a thread the times are simply kept, and the first pass of the next one picks them up.
  // With one, the flush frees it to take the command, CallWorker returns once it has sought, and
  // ending the flush lets it deliver.
  if (ThreadExists()) {
    BeginFlushOutputs();
    CallWorker(CMD_SEEK);
    EndFlushOutputs();
  }
  return S_OK;
}

// --- IMediaSeeking ---------------------------------------------------------

namespace {
// Reading the current position is not among these, in line with GetCurrentPosition, which is not
// implemented.
constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                               AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}

STDMETHODIMP CBaseSplitterFilter::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = kSeekingCaps;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  if (*capabilities == 0) return S_OK;
  if ((*capabilities & kSeekingCaps) == 0) return E_FAIL;
  return *capabilities == kSeekingCaps ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseSplitterFilter::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseSplitterFilter::QueryPreferredFormat(GUID* format) { return GetTimeFormat(format); }

STDMETHODIMP CBaseSplitterFilter::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

STDMETHODIMP CBaseSplitterFilter::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CBaseSplitterFilter::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  *duration = m_rtDuration;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetStopPosition(LONGLONG* stop) { return GetDuration(stop); }

STDMETHODIMP CBaseSplitterFilter::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

STDMETHODIMP CBaseSplitterFilter::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) {
  return E_NOTIMPL;
}

STDMETHODIMP CBaseSplitterFilter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                               DWORD stopFlags) {
  return SetPositionsById(this, current, currentFlags, stop, stopFlags);
}

// The current position is the start of the last packet handed to an output, or the target of the
// last seek. It runs ahead of what is being played by whatever is queued.
STDMETHODIMP CBaseSplitterFilter::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) *current = m_rtCurrent;
  if (stop) *stop = m_rtStop;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  return GetDuration(latest);
}

// Only stored: the rate travels with DeliverNewSegment, so a change during playback takes effect
// at the next seek or start.
STDMETHODIMP CBaseSplitterFilter::SetRate(double rate) {
  if (rate <= 0) return E_INVALIDARG;
  m_dRate = rate;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = m_dRate;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// --- progress, content, markers, buffers -----------------------------------

STDMETHODIMP CBaseSplitterFilter::QueryProgress(LONGLONG* total, LONGLONG* current) {
  if (!total || !current) return E_POINTER;
  *total = 100;
  *current = m_nOpenProgress;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::AbortOperation() {
  m_fAbort = true;
  return S_OK;
}

// The content texts are entries in the filter's own property bag, under four-letter keys; a
// missing key gives whatever GetProperty answers.
HRESULT CBaseSplitterFilter::MediaContentText(LPCWSTR key, BSTR* text) { return GetProperty(key, text); }
STDMETHODIMP CBaseSplitterFilter::get_AuthorName(BSTR* text) { return MediaContentText(L"AUTH", text); }
STDMETHODIMP CBaseSplitterFilter::get_Title(BSTR* text) { return MediaContentText(L"TITL", text); }
STDMETHODIMP CBaseSplitterFilter::get_Rating(BSTR* text) { return MediaContentText(L"RTNG", text); }
STDMETHODIMP CBaseSplitterFilter::get_Description(BSTR* text) { return MediaContentText(L"DESC", text); }
STDMETHODIMP CBaseSplitterFilter::get_Copyright(BSTR* text) { return MediaContentText(L"CPYR", text); }

STDMETHODIMP CBaseSplitterFilter::get_ExSeekCapabilities(long* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = AM_EXSEEK_CANSEEK;
  if (GetChapterCount() > 0) *capabilities |= AM_EXSEEK_MARKERSEEK;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::get_MarkerCount(long* count) {
  if (!count) return E_POINTER;
  *count = long(GetChapterCount());
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::get_CurrentMarker(long* marker) {
  if (!marker) return E_POINTER;
  // FindChapter takes a pointer to the time, so it is given a copy and not the live position.
  REFERENCE_TIME t = m_rtCurrent;
  long index = FindChapter(&t, nullptr);
  if (index < 0) return E_FAIL;
  *marker = index + 1;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetMarkerTime(long marker, double* seconds) {
  if (!seconds) return E_POINTER;
  REFERENCE_TIME t;
  // Markers count from 1 and chapters from 0, so marker 3 is chapter 2. The test comes before the
  // cast, which would turn marker 0 into chapter 4,294,967,295. A time of 15,000,000 is returned
  // as 1.5 seconds.
  if (marker < 1 || FAILED(GetChapter(DWORD(marker - 1), &t, nullptr))) return E_FAIL;
  *seconds = double(t) / 10000000;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetMarkerName(long marker, BSTR* name) {
  if (!name) return E_POINTER;
  if (marker < 1) return E_INVALIDARG;
  return GetChapter(DWORD(marker - 1), nullptr, name);
}

STDMETHODIMP_(int) CBaseSplitterFilter::GetBufferCount() {
  CAutoLock lock(this);
  return int(m_pOutputs.size());
}

// The index is that of GetPin, outputs only. An unconnected pin still has its figures filled in,
// and S_FALSE tells it apart. The byte count is held at INT_MAX rather than wrapping.
STDMETHODIMP CBaseSplitterFilter::GetBufferStatus(int index, int& packets, int& bytes) {
  CAutoLock lock(this);
  if (index < 0 || size_t(index) >= m_pOutputs.size()) return E_INVALIDARG;
  CBaseSplitterOutputPin* pin = m_pOutputs[size_t(index)].get();
  packets = int(pin->GetQueuedPacketCount());
  int64_t size = pin->GetQueuedByteCount();
  bytes = size > INT_MAX ? INT_MAX : int(size);
  return pin->IsConnected() ? S_OK : S_FALSE;
}

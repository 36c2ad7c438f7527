/*
 * Takes in samples on several input pins and lets only the selected one feed the single output.
 * Upstream threads enter Receive; a pin that is not selected either holds its sender on an event
 * or refuses the sample, depending on what NameAfterUpstream found when the pin was connected. The
 * selected pin copies timing and flags to a buffer from the output's allocator, has the filter
 * transform the data, and delivers it, enlarging the buffers and announcing the new type first
 * when needed. The receive lock covers the data path and end of stream, while flushing stays
 * outside it so that it can free a sender stuck downstream.
 */
#include <evcode.h>

#include <algorithm>
#include <cstddef>

#include "graph_helpers.h"
#include "stream_switcher.h"

namespace {

// Splitters whose inputs must block rather than refuse: the system's AVI
// splitter and an outside splitter.
const CLSID kBlockingSplitters[] = {
    {0x1B544C20, 0xFD0B, 0x11CE, {0x8C, 0x63, 0x00, 0xAA, 0x00, 0x44, 0xB5, 0x1E}},
    {0xF07E245F, 0x5A1F, 0x4D1E, {0x8B, 0xFF, 0xDC, 0x31, 0xD8, 0x4A, 0x55, 0xAB}},
};

// The only upstream filter whose pins may talk to our IPinConnection (an
// outside filter that reconnects dynamically).
const CLSID kDynamicUpstream = {0x138130AF, 0xA79B, 0x45D5, {0xB4, 0xAA, 0x87, 0x69, 0x74, 0x57, 0xBA, 0x87}};

}  // namespace

CStreamSwitcherAllocator::CStreamSwitcherAllocator(CStreamSwitcherInputPin* pin, HRESULT* phr)
    : CMemAllocator(NAME("CStreamSwitcherAllocator"), nullptr, phr), m_pin(pin) {}

// The allocator is a member of its pin and cannot be deleted by its own count. Counting on the
// filter keeps the filter, and with it the pin and this object, alive while anyone holds the
// allocator.
ULONG STDMETHODCALLTYPE CStreamSwitcherAllocator::NonDelegatingAddRef() { return m_pin->GetFilter()->AddRef(); }

ULONG STDMETHODCALLTYPE CStreamSwitcherAllocator::NonDelegatingRelease() {
  return m_pin->GetFilter()->Release();
}

// The allocator receives the pin while the pin is still under construction, so the allocator's
// constructor may store that pointer but not use it.
CStreamSwitcherInputPin::CStreamSwitcherInputPin(CStreamSwitcherFilter* filter, HRESULT* phr, LPCWSTR name)
    : CSwitcherPin(filter->TypeLock(), NAME("CStreamSwitcherInputPin"), filter, filter->FilterLock(), phr, name),
      m_switcher(filter),
      m_allocator(this, phr) {
  // Without this the base class refuses a new connection unless the filter is stopped, and
  // ReceiveConnection could not take a new type during playback.
  m_bCanReconnectWhenActive = true;
  if (!m_blockEvent && phr) *phr = E_OUTOFMEMORY;
}

// The base destructor releases whatever m_pAllocator holds. By then the member allocator is
// already destroyed, and its Release would reach a filter that is being destroyed, so the pointer
// is cleared without a release.
CStreamSwitcherInputPin::~CStreamSwitcherInputPin() {
  // The own allocator is a member counted on the filter, which is going.
  if (m_pAllocator == static_cast<IMemAllocator*>(&m_allocator)) m_pAllocator = nullptr;
}

// IPinConnection is offered according to the present connection: the same pin refuses it while
// unconnected and grants it once the one accepted upstream filter is attached.
STDMETHODIMP CStreamSwitcherInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IStreamSwitcherInputPin) return GetInterface(static_cast<IStreamSwitcherInputPin*>(this), ppv);
  if (riid == IID_IPinConnection && m_Connected && GetPinFilterClsid(m_Connected) == kDynamicUpstream)
    return GetInterface(static_cast<IPinConnection*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Worked out from the filter at each call, so the pin has no flag of its own to keep in step with
// a switch.
bool CStreamSwitcherInputPin::IsSelected() { return m_switcher->ActiveInput() == this; }

// Quality messages from the renderer arrive here through the output pin. A sink set on this pin
// takes precedence over the connected upstream pin.
HRESULT CStreamSwitcherInputPin::PassNotify(const Quality& q) {
  if (m_pQSink) return m_pQSink->Notify(m_pFilter, q);
  CComQIPtr<IQualityControl> upstream(m_Connected);
  return upstream ? upstream->Notify(m_pFilter, q) : VFW_E_NOT_FOUND;
}

HRESULT CStreamSwitcherInputPin::CheckMediaType(const CMediaType* mt) { return m_switcher->AcceptsInputType(mt); }

// Connecting to the output of the same filter would feed the filter its own samples.
HRESULT CStreamSwitcherInputPin::CheckConnect(IPin* pin) {
  if (pin == static_cast<IPin*>(m_switcher->OutputPin())) return E_FAIL;
  return CBaseInputPin::CheckConnect(pin);
}

// With no output connection nothing can object, so every type passes. A refusal from the dynamic
// query is not final: the ordinary QueryAccept still decides.
HRESULT CStreamSwitcherInputPin::AskDownstreamAccept(const CMediaType* mt) {
  CStreamSwitcherOutputPin* out = m_switcher->OutputPin();
  if (!out || !out->IsConnected()) return S_OK;
  if (IPinConnection* downstream = out->DownstreamConnection())
    if (downstream->DynamicQueryAccept(mt) == S_OK) return S_OK;
  return out->GetConnected()->QueryAccept(mt);
}

STDMETHODIMP CStreamSwitcherInputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  HRESULT hr = CBaseInputPin::QueryAccept(pmt);
  if (hr != S_OK) return hr;
  CMediaType mt(*pmt);
  return AskDownstreamAccept(&mt);
}

// Downstream is asked before the pin lock is taken, so that call runs without it. Only the pin
// that is already connected may connect again; any other is turned away until a disconnect.
STDMETHODIMP CStreamSwitcherInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  if (!connector || !pmt) return E_POINTER;
  CMediaType mt(*pmt);
  if (AskDownstreamAccept(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  CAutoLock lock(m_pLock);
  if (m_Connected) {
    if (m_Connected != connector) return VFW_E_ALREADY_CONNECTED;
    // The same upstream pin connects again with a new type.
    m_Connected->Release();
    // The base class rejects a pin whose m_Connected is still set, so the old link is dropped here
    // without going through BreakConnect.
    m_Connected = nullptr;
  }
  HRESULT hr = CBaseInputPin::ReceiveConnection(connector, pmt);
  return FAILED(hr) ? E_FAIL : hr;
}

// Hands out the member allocator until NotifyAllocator has installed another. The first call adds
// two references: one for m_pAllocator and one for the caller.
STDMETHODIMP CStreamSwitcherInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_pAllocator) {
    m_pAllocator = &m_allocator;
    m_pAllocator->AddRef();
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CStreamSwitcherInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  HRESULT hr = CBaseInputPin::NotifyAllocator(allocator, readOnly);
  // Updated only on success, so a refused allocator leaves the earlier answer standing.
  if (SUCCEEDED(hr)) m_usingOwnAllocator = allocator == static_cast<IMemAllocator*>(&m_allocator);
  return hr;
}

// The gate starts according to the current selection: the chosen pin lets its sender through, the
// others hold theirs.
HRESULT CStreamSwitcherInputPin::Active() {
  m_released = false;
  if (IsSelected())
    Unblock();
  else
    Block();
  return S_OK;
}

// m_released must be set before the wake-up, or a woken sender could find no reason to leave its
// loop. The sender is freed before the base class decommits the allocator.
HRESULT CStreamSwitcherInputPin::Inactive() {
  m_released = true;
  Unblock();
  return CBaseInputPin::Inactive();
}

HRESULT CStreamSwitcherInputPin::CompleteConnect(IPin* pin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pin);
  if (FAILED(hr)) return hr;
  m_switcher->OnInputConnected(PINDIR_INPUT, this, pin);
  NameAfterUpstream();
  // An event registered during an earlier connection must not be signalled by the end of the new
  // stream.
  m_endOfStreamEvent = nullptr;
  return S_OK;
}

// Walks upstream to the file source: the pin takes the file's name (and the
// splitter's stream name), and learns whether it may block while inactive.
void CStreamSwitcherInputPin::NameAfterUpstream() {
  // canBlock ends up false only when some filter on the way has several inputs or outputs and no
  // listed splitter was met. For example, a source feeding a one-in, one-out decoder gives true,
  // while an unlisted splitter with two outputs gives false, and Receive then refuses samples
  // instead of waiting.
  bool canBlock = false, manyPins = false;
  CStringW streamName;
  IPin* upstream = m_Connected;
  const bool anyUpstream = upstream != nullptr;
  // The depth limit ends the walk even if the graph should lead back to itself.
  for (int depth = 0; upstream && depth < 64; ++depth) {
    IBaseFilter* filter = GetPinOwnerFilter(upstream);
    if (!filter) break;
    int inputs = 0, outputs = 0;
    CountFilterPins(filter, &inputs, &outputs, nullptr, nullptr);
    // Overwritten at each filter with several outputs, so the one nearest the source supplies the
    // final name.
    if (outputs > 1) streamName = QueryPinName(upstream);
    const CLSID clsid = GetFilterClsid(filter);
    for (const CLSID& splitter : kBlockingSplitters) canBlock |= clsid == splitter;
    manyPins |= inputs > 1 || outputs > 1;
    if (CComQIPtr<IFileSourceFilter> source = filter) {
      LPOLESTR file = nullptr;
      AM_MEDIA_TYPE mt = {};
      if (SUCCEEDED(source->GetCurFile(&file, &mt)) && file) {
        std::wstring path(file);
        // With one kind of separator a single search finds the last part: "C:\Media\film.avi"
        // gives "film.avi", and a stream called "Audio 2" makes it "film.avi / Audio 2".
        std::replace(path.begin(), path.end(), L'\\', L'/');
        const size_t slash = path.rfind(L'/');
        std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        // A path ending in a separator leaves nothing after it, so the whole path is used.
        if (name.empty()) name = path;
        if (!streamName.IsEmpty()) name += L" / " + std::wstring(streamName.GetString());
        delete[] m_pName;
        // The base class owns m_pName and frees it with delete[], so it must come from new[]. The
        // extra element holds the terminating null.
        m_pName = new WCHAR[name.size() + 1];
        std::copy(name.c_str(), name.c_str() + name.size() + 1, m_pName);
      }
      // GetCurFile hands over both the string and the format block, and the caller frees them. The
      // walk ends at the file source even when it has no file name.
      if (file) CoTaskMemFree(file);
      FreeMediaType(mt);
      break;
    }
    // Only the first input is followed; at a filter with several inputs the other branches have no
    // say.
    IPin* firstInput = FindFirstPinByDirection(filter, PINDIR_INPUT);
    upstream = firstInput ? GetUpstreamPin(filter, firstInput) : nullptr;
  }
  if (!manyPins || !anyUpstream) canBlock = true;
  m_canBlock = canBlock;
}

STDMETHODIMP CStreamSwitcherInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  AM_MEDIA_TYPE* attached = nullptr;
  if (sample->GetMediaType(&attached) == S_OK && attached) {
    CMediaType mt(*attached);
    DeleteMediaType(attached);
    // Done before the selection is checked, so a waiting pin already has the right type when a
    // switch selects it.
    SetMediaType(&mt);
  }
  // A switch to another input wakes every waiting sender with a pulse; the
  // sender waits on unless it was chosen, or the filter stopped or its pin
  // is flushing. A sender chosen by the switch cannot lose the race with
  // the pulse and drop its sample.
  while (m_canBlock) {
    m_blockEvent.Wait();
    if (IsSelected() || m_released) break;
  }
  // A blocking pin gets here unselected only after a stop or flush, and S_FALSE tells upstream to
  // cease sending. A pin that may not block fails at once.
  if (!IsSelected()) return m_canBlock ? S_FALSE : E_FAIL;
  // Taken only after the wait. Held during it, this lock would keep EndOfStream and
  // DynamicDisconnect out for as long as the pin is unselected.
  CAutoLock lock(&m_receiveLock);
  return ReceiveActive(sample);
}

HRESULT CStreamSwitcherInputPin::ReceiveActive(IMediaSample* in) {
  // The base class checks for flushing and stopping and fills m_SampleProps, on which the rest of
  // this path relies.
  HRESULT hr = CBaseInputPin::Receive(in);
  if (hr != S_OK) return hr;
  CStreamSwitcherOutputPin* out = m_switcher->OutputPin();
  if (!out) return E_FAIL;
  // Anything other than media data is passed on as it is, with no transform or copy.
  if (m_SampleProps.dwStreamId != AM_STREAM_MEDIA) return out->Deliver(in);

  long size = in->GetActualDataLength();
  const CMediaType previous = out->CurrentType();
  // size goes in as the length of the input data and may come back as the length the output needs.
  const CMediaType type = m_switcher->MakeOutputType(CurrentType(), &size);
  ALLOCATOR_PROPERTIES outProps = {};
  if (IMemAllocator* allocator = out->Allocator()) allocator->GetProperties(&outProps);
  // A larger sample counts as a change even if the type is the same: 6000 bytes against buffers of
  // 4096 leads to a resize.
  const bool changed = type != previous || size > outProps.cbBuffer;
  if (changed) {
    m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    ResizeOutputBuffers(type, size);
  }

  IMediaSample* sample = nullptr;
  hr = PrepareOutputSample(in, &sample);
  if (FAILED(hr)) {
    if (sample) sample->Release();
    return E_FAIL;
  }
  if (changed) {
    // The output's type is set only once a buffer is in hand. Had that failed, the next sample
    // would still see the difference and try again.
    out->SetMediaType(&type);
    m_switcher->OnOutputTypeChanged(CurrentType(), type);
    sample->SetMediaType(const_cast<CMediaType*>(&type));
  }
  hr = m_switcher->TransformSample(in, sample);
  if (hr == S_OK) {
    // A flush that began while this sample was on its way drops it.
    if (m_bFlushing || m_switcher->IsFlushingDownstream()) {
      sample->Release();
      return S_FALSE;
    }
    hr = out->Deliver(sample);
    m_sampleSkipped = false;
    sample->Release();
    return hr;
  }
  sample->Release();
  if (hr != S_FALSE) return hr;
  // A dropped sample cannot announce the new type: the next one must.
  if (changed) out->SetMediaType(&previous);
  // The next request for a buffer will report the gap to the allocator.
  m_sampleSkipped = true;
  // The flag keeps a run of dropped samples from sending the event for each one.
  if (!m_qualityChanged) {
    m_pFilter->NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
    m_qualityChanged = true;
  }
  // Dropping is not an error for upstream; S_FALSE here would tell it to stop sending.
  return S_OK;
}

// Starts from the input allocator's properties, then raises the buffer count to at least 8 for
// audio and the alignment to at least 1.
void CStreamSwitcherInputPin::ResizeOutputBuffers(const CMediaType& type, long size) {
  IMemAllocator* allocator = m_switcher->OutputPin()->Allocator();
  if (!allocator) return;
  ALLOCATOR_PROPERTIES request = {}, current = {}, actual = {};
  if (m_pAllocator) m_pAllocator->GetProperties(&request);
  allocator->GetProperties(&current);
  if (request.cBuffers < 8 && type.majortype == MEDIATYPE_Audio) request.cBuffers = 8;
  request.cbBuffer = size;
  if (request.cbAlign <= 0) request.cbAlign = 1;
  // Alignment and prefix must match exactly, while count and size need only suffice: 10 buffers of
  // 8192 serve a request for 8 of 6000, and playback goes on without a flush.
  if (current.cbAlign == request.cbAlign && current.cbPrefix == request.cbPrefix &&
      current.cBuffers >= request.cBuffers && current.cbBuffer >= request.cbBuffer)
    return;
  // Downstream gives its buffers back before they change. A flush begun
  // elsewhere meanwhile stays on: its EndFlush waits for this sender.
  m_switcher->FlushDownstream(true, true);
  // An allocator's properties can be changed only while it is decommitted and has no buffers
  // outstanding.
  allocator->Decommit();
  allocator->SetProperties(&request, &actual);
  allocator->Commit();
  m_switcher->FlushDownstream(false, true);
}

HRESULT CStreamSwitcherInputPin::PrepareOutputSample(IMediaSample* in, IMediaSample** result) {
  const AM_SAMPLE2_PROPERTIES& props = m_SampleProps;
  const bool timed = props.dwSampleFlags & AM_SAMPLE_TIMEVALID;
  const bool stopped = props.dwSampleFlags & AM_SAMPLE_STOPVALID;
  REFERENCE_TIME start = props.tStart, stop = props.tStop;
  DWORD flags = m_sampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  HRESULT hr = m_switcher->OutputPin()->GetDeliveryBuffer(result, timed ? &start : nullptr,
                                                          stopped ? &stop : nullptr, flags);
  if (FAILED(hr)) return hr;
  IMediaSample* out = *result;
  if (!out) return E_FAIL;

  const bool discontinuity = props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY;
  CComQIPtr<IMediaSample2> out2(out);
  if (out2) {
    AM_SAMPLE2_PROPERTIES outProps = {};
    // Reads only the fields before tStart, 16 bytes, which preserves the output sample's own
    // actual length. The write below covers the 32 bytes before dwStreamId, adding both times.
    if (SUCCEEDED(out2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&outProps)))) {
      outProps.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
      outProps.dwTypeSpecificFlags = props.dwTypeSpecificFlags;
      // The type-change bit stays as the output sample has it, because ReceiveActive decides that;
      // the remaining flags come from the input.
      outProps.dwSampleFlags =
          (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) | (props.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
      outProps.tStart = props.tStart;
      outProps.tStop = props.tStop;
      // Some samples take only whole property blocks, others none at all;
      // those get the properties one by one below.
      if (SUCCEEDED(out2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId),
                                        reinterpret_cast<const BYTE*>(&outProps)))) {
        if (discontinuity) m_sampleSkipped = false;
        return S_OK;
      }
    }
  }
  if (timed) out->SetTime(&start, stopped ? &stop : nullptr);
  if (props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) out->SetSyncPoint(TRUE);
  if (props.dwSampleFlags & AM_SAMPLE_PREROLL) out->SetPreroll(TRUE);
  if (discontinuity) {
    out->SetDiscontinuity(TRUE);
    m_sampleSkipped = false;
  }
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);
  return S_OK;
}

// The receive lock lets a sample under way finish before the end of stream is passed on. Inputs
// that are not selected report success without ending the output.
STDMETHODIMP CStreamSwitcherInputPin::EndOfStream() {
  CAutoLock lock(&m_receiveLock);
  CStreamSwitcherOutputPin* out = m_switcher->OutputPin();
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // A registered event takes the end of stream in place of the output, and only once.
  if (m_endOfStreamEvent) {
    SetEvent(m_endOfStreamEvent);
    m_endOfStreamEvent = nullptr;
    return S_OK;
  }
  return IsSelected() ? m_switcher->DeliverEndOfStream() : S_OK;
}

HRESULT CStreamSwitcherInputPin::FlushStep(bool begin) {
  // EndFlush first waits for a sender still in Receive: the BeginFlush
  // sent downstream has freed it, and no new one gets past the flushing
  // pin. No lock of ours is held while downstream is called.
  if (!begin) WaitForSender();
  bool downstream = false;
  {
    CAutoLock lock(m_pLock);
    CStreamSwitcherOutputPin* out = m_switcher->OutputPin();
    if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = begin ? CBaseInputPin::BeginFlush() : CBaseInputPin::EndFlush();
    if (FAILED(hr)) return hr;
    // If the filter was stopped during the flush, the pin stays released afterwards, so no sender
    // is caught on a stopped pin.
    m_released = begin || IsStopped();
    if (begin) {
      // Remembers whether this pin sent the flush, so the end matches the beginning even after a
      // switch: if A begins flushing and B is then selected, A's EndFlush still goes downstream.
      downstream = !m_flushedDownstream && IsSelected();
      m_flushedDownstream |= downstream;
    } else {
      downstream = m_flushedDownstream;
      m_flushedDownstream = false;
    }
    // While flushing, a pin that is not selected must let its waiting sender out; afterwards it
    // holds senders again.
    if (!IsSelected()) {
      if (m_released)
        Unblock();
      else
        Block();
    }
  }
  if (downstream) m_switcher->FlushDownstream(begin);
  return S_OK;
}

STDMETHODIMP CStreamSwitcherInputPin::BeginFlush() { return FlushStep(true); }

STDMETHODIMP CStreamSwitcherInputPin::EndFlush() { return FlushStep(false); }

STDMETHODIMP CStreamSwitcherInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // No receive lock: a seek sends the new segment from its own thread while
  // the sender may sit in a paused renderer's Receive.
  if (!IsConnected()) return S_OK;
  CStreamSwitcherOutputPin* out = m_switcher->OutputPin();
  if (!out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  return m_switcher->DeliverNewSegment(start, stop, rate);
}

STDMETHODIMP CStreamSwitcherInputPin::DynamicQueryAccept(const AM_MEDIA_TYPE* pmt) { return QueryAccept(pmt); }

STDMETHODIMP CStreamSwitcherInputPin::NotifyEndOfStream(HANDLE event) {
  // Whoever waits on the earlier event is woken before it is replaced, since nothing would signal
  // it later. A null event cancels the notification.
  if (m_endOfStreamEvent) SetEvent(m_endOfStreamEvent);
  m_endOfStreamEvent = event;
  return S_OK;
}

// The receive lock comes first, so a sample being processed finishes before the link goes.
// DisconnectInternal, unlike Disconnect, does not require a stopped filter.
STDMETHODIMP CStreamSwitcherInputPin::DynamicDisconnect() {
  CAutoLock receive(&m_receiveLock);
  CAutoLock lock(m_pLock);
  DisconnectInternal();
  return S_OK;
}

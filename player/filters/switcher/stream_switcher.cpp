/*
 * Keeps the list of input pins and the one output pin, changes which input is active, and passes
 * stream events on to the output. Enable drives a switch: it holds the graph, calls SwitchToInput,
 * seeks back and lets the graph run again. The active input is an atomic pointer into the list,
 * read without the pin-list lock, while a counter under its own lock merges overlapping flushes
 * into one downstream. The virtual transform and delivery methods here are plain defaults that a
 * subclass may replace.
 */
#include "stream_switcher.h"

#include <algorithm>
#include <cstring>

CStreamSwitcherFilter::CStreamSwitcherFilter(LPUNKNOWN owner, HRESULT* phr, const CLSID& clsid)
    : CBaseFilter(NAME("CStreamSwitcherFilter"), owner, &m_csFilter, clsid) {
  HRESULT hr = S_OK;
  auto input = std::make_unique<CStreamSwitcherInputPin>(this, &hr, L"Channel 1");
  if (SUCCEEDED(hr)) m_output = std::make_unique<CStreamSwitcherOutputPin>(this, &hr);
  if (FAILED(hr) || !m_output) {
    if (phr) *phr = E_FAIL;
    return;
  }
  CAutoLock lock(&m_csPins);
  // The list owns the pin through a unique_ptr, so this raw pointer stays valid when the vector
  // grows and moves its elements.
  m_active = input.get();
  m_inputs.push_back(std::move(input));
}

CStreamSwitcherFilter::~CStreamSwitcherFilter() {
  CAutoLock lock(&m_csPins);
  // Cleared first, because it would dangle once the list destroys its pins.
  m_active = nullptr;
  m_inputs.clear();
  m_output.reset();
}

STDMETHODIMP CStreamSwitcherFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAMStreamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CStreamSwitcherFilter::GetPinCount() {
  CAutoLock lock(&m_csPins);
  return int(m_inputs.size()) + 1;
}

CBasePin* CStreamSwitcherFilter::GetPin(int n) {
  CAutoLock lock(&m_csPins);
  // Pin 0 is the output and inputs start at 1, which is why GetPinCount adds one.
  if (n == 0) return m_output.get();
  if (n >= 1 && size_t(n) <= m_inputs.size()) return m_inputs[size_t(n) - 1].get();
  return nullptr;
}

int CStreamSwitcherFilter::CountConnectedInputs() {
  CAutoLock lock(&m_csPins);
  return int(std::count_if(m_inputs.begin(), m_inputs.end(), [](const auto& pin) { return pin->IsConnected(); }));
}

std::vector<CStreamSwitcherInputPin*> CStreamSwitcherFilter::ConnectedInputs() {
  CAutoLock lock(&m_csPins);
  std::vector<CStreamSwitcherInputPin*> pins;
  for (const auto& pin : m_inputs)
    if (pin->IsConnected()) pins.push_back(pin.get());
  return pins;
}

// The index counts connected inputs only, as Count and Info do: with the first and third of three
// pins connected, index 1 is the third pin.
CStreamSwitcherInputPin* CStreamSwitcherFilter::ConnectedInput(LONG index) {
  if (index < 0) return nullptr;
  std::vector<CStreamSwitcherInputPin*> pins = ConnectedInputs();
  return size_t(index) < pins.size() ? pins[size_t(index)] : nullptr;
}

void CStreamSwitcherFilter::SwitchToInput(CStreamSwitcherInputPin* pin) {
  // Must come before the wake-up below, or a woken sender could still find its input active and
  // deliver its sample.
  m_active = nullptr;
  std::vector<CStreamSwitcherInputPin*> inputs;
  {
    // Pins are never removed, so the pointers outlive the walk.
    CAutoLock lock(&m_csPins);
    for (const auto& input : m_inputs) {
      // Set releases the threads waiting now, and the reset makes later ones wait again.
      input->Unblock();
      input->Block();
      inputs.push_back(input.get());
    }
  }
  if (m_output) {
    // The flush frees a sender held downstream; none is let in again while
    // no input is active, so once each has left Receive the flush may end.
    FlushDownstream(true, true);
    // Done on the copied pointers with the pin-list lock released, since both the flush and this
    // wait can last as long as a sender stays in Receive.
    for (CStreamSwitcherInputPin* input : inputs) input->WaitForSender();
    FlushDownstream(false, true);
  }
  if (pin) {
    // Set before the unblocking, so that a sender freed by it finds its input active. A null pin
    // leaves all inputs inactive and blocked.
    m_active = pin;
    pin->Unblock();
  }
}

HRESULT CStreamSwitcherFilter::OnInputConnected(PIN_DIRECTION dir, CStreamSwitcherInputPin* pin, IPin*) {
  if (dir != PINDIR_INPUT) return S_OK;
  CAutoLock lock(&m_csPins);
  const int connected = int(std::count_if(m_inputs.begin(), m_inputs.end(),
                                          [](const auto& input) { return input->IsConnected(); }));
  // Only a sole connected input becomes active by itself; connecting further ones leaves the
  // user's choice alone.
  if (connected == 1) m_active = pin;
  if (size_t(connected) == m_inputs.size()) {
    // Raising the version tells pin enumerators that their list is out of date, and the new number
    // also names the pin. The base classes start at 1, so the first pin added is "Channel 2".
    IncrementPinVersion();
    wchar_t name[32];
    swprintf(name, std::size(name), L"Channel %ld", long(GetPinVersion()));
    HRESULT hr = S_OK;
    auto input = std::make_unique<CStreamSwitcherInputPin>(this, &hr, name);
    if (FAILED(hr)) return E_FAIL;
    m_inputs.push_back(std::move(input));
  }
  return S_OK;
}

STDMETHODIMP CStreamSwitcherFilter::Count(DWORD* count) {
  if (!count) return E_POINTER;
  *count = DWORD(CountConnectedInputs());
  return S_OK;
}

// Every entry reports the output pin's current type, not that of its own input. Each out pointer
// may be null; a negative index matches nothing and ends in E_INVALIDARG.
STDMETHODIMP CStreamSwitcherFilter::Info(LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid,
                                         DWORD* group, WCHAR** name, IUnknown** object, IUnknown** unk) {
  // The output's type is copied first: the type lock comes after the pin list.
  CMediaType outputType;
  if (type && m_output) outputType = m_output->CurrentType();
  CAutoLock lock(&m_csPins);
  CStreamSwitcherInputPin* pin = nullptr;
  LONG i = 0;
  for (const auto& input : m_inputs) {
    if (!input->IsConnected()) continue;
    if (i++ == index) {
      pin = input.get();
      break;
    }
  }
  if (!pin) return E_INVALIDARG;
  if (type) {
    *type = CreateMediaType(&outputType);
    if (!*type) return E_OUTOFMEMORY;
  }
  if (flags) *flags = pin == m_active ? AMSTREAMSELECTINFO_EXCLUSIVE : 0;
  if (lcid) *lcid = 0;
  if (group) *group = 0;
  if (name) {
    HRESULT hr = AMGetWideString(pin->Name(), name);
    if (FAILED(hr)) return hr;
  }
  if (object) *object = nullptr;
  if (unk) *unk = nullptr;
  return S_OK;
}

STDMETHODIMP CStreamSwitcherFilter::Enable(LONG index, DWORD flags) {
  if (flags != AMSTREAMSELECTENABLE_ENABLE) return E_NOTIMPL;
  GraphHold hold(GetFilterGraph());
  CStreamSwitcherInputPin* pin = ConnectedInput(index);
  if (!pin) {
    // Nothing was switched, so the graph resumes without a seek and without requiring
    // IMediaSeeking.
    hold.RunAgain(false);
    return E_INVALIDARG;
  }
  SwitchToInput(pin);
  // The switch has flushed what was queued downstream; seeking before running makes upstream send
  // that stretch again from the new input.
  hold.SeekBack();
  hold.RunAgain(true);
  return S_OK;
}

HRESULT CStreamSwitcherFilter::TransformSample(IMediaSample* in, IMediaSample* out) {
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  HRESULT hr = in->GetPointer(&source);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&target);
  if (FAILED(hr)) return hr;
  if (!source || !target) return S_FALSE;
  // Clipping to the output buffer prevents an overrun: 4608 bytes into a buffer of 4096 copies
  // 4096. An empty sample is still delivered, with length 0, whereas a null buffer above drops it.
  const long length = std::min(in->GetActualDataLength(), out->GetSize());
  if (length <= 0) {
    out->SetActualDataLength(0);
    return S_OK;
  }
  std::memcpy(target, source, size_t(length));
  out->SetActualDataLength(length);
  return S_OK;
}

CMediaType CStreamSwitcherFilter::MakeOutputType(CMediaType in, long*) { return in; }

void CStreamSwitcherFilter::OnOutputTypeChanged(const CMediaType&, const CMediaType&) {}

HRESULT CStreamSwitcherFilter::DeliverEndOfStream() {
  return m_output ? m_output->DeliverEndOfStream() : E_FAIL;
}

HRESULT CStreamSwitcherFilter::DeliverBeginFlush() { return m_output ? m_output->DeliverBeginFlush() : E_FAIL; }

HRESULT CStreamSwitcherFilter::DeliverEndFlush() { return m_output ? m_output->DeliverEndFlush() : E_FAIL; }

void CStreamSwitcherFilter::FlushDownstream(bool begin, bool own) {
  // Held during the delivery too, so that a begin and an end from different threads reach
  // downstream in the order they were counted.
  CAutoLock lock(&m_csFlush);
  if (begin) {
    // Example: a switch begins (0 to 1, sent), an input's flush begins (1 to 2) and ends (2 to 1)
    // silently, and the switch's end (1 to 0) is sent.
    if (m_downstreamFlushes++ > 0) return;
    if (own) {
      if (m_output) m_output->DeliverBeginFlush();
    } else {
      DeliverBeginFlush();
    }
    return;
  }
  // An end without a matching begin is ignored, which keeps the count from going negative.
  if (m_downstreamFlushes == 0 || --m_downstreamFlushes > 0) return;
  // The caller that ends last decides the route: with `own` the pin is called directly, otherwise
  // through the virtual method a subclass may override.
  if (own) {
    if (m_output) m_output->DeliverEndFlush();
  } else {
    DeliverEndFlush();
  }
}

bool CStreamSwitcherFilter::IsFlushingDownstream() {
  CAutoLock lock(&m_csFlush);
  return m_downstreamFlushes > 0;
}

HRESULT CStreamSwitcherFilter::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return m_output ? m_output->DeliverNewSegment(start, stop, rate) : E_FAIL;
}

GraphHold::GraphHold(IFilterGraph* graph) : m_control(graph), m_seeking(graph) {
  if (m_control) {
    // Waits up to a second for a state change in progress. m_state keeps the state from before the
    // pause; without IMediaControl it stays stopped, and the later calls do nothing.
    m_control->GetState(1000, &m_state);
    if (m_state == State_Running) m_control->Pause();
  }
  // Read after the pause, so that the position is no longer advancing.
  if (m_seeking) m_positionRead = SUCCEEDED(m_seeking->GetCurrentPosition(&m_position));
}

void GraphHold::SeekBack() {
  // A position that was read implies m_seeking is not null. A paused graph is sought as well,
  // though RunAgain leaves it paused.
  if (!m_positionRead || m_state == State_Stopped) return;
  m_seeking->SetPositions(&m_position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void GraphHold::RunAgain(bool needSeeking) {
  if (m_state != State_Running || !m_control || (needSeeking && !m_seeking)) return;
  m_control->Run();
}

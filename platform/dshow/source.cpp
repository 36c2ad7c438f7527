/*
 * Provides a source filter whose connected pins each produce samples on a worker thread. A pin
 * adds itself to the filter's array when built and removes itself when destroyed, both under the
 * state lock. Active commits the allocator, creates the thread and then calls Init and Pause;
 * Inactive decommits before it stops and ends the thread. Commands pass through the CAMThread
 * request and reply pair: ThreadProc waits for them when idle, and DoBufferProcessingLoop polls
 * for them between samples.
 */
#include "dshow/source.h"

#include <evcode.h>

CSource::CSource(LPCTSTR name, LPUNKNOWN outer, CLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_cStateLock, clsid, phr) {}

CSource::~CSource() {
  // Pins remove themselves from the array as they go.
  while (m_iPins > 0) delete m_paStreams[m_iPins - 1];
  delete[] m_paStreams;
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  return (n >= 0 && n < m_iPins) ? m_paStreams[n] : nullptr;
}

HRESULT CSource::AddPin(CSourceStream* pin) {
  CAutoLock lock(&m_cStateLock);
  auto** streams = new CSourceStream*[m_iPins + 1];
  for (int i = 0; i < m_iPins; ++i) streams[i] = m_paStreams[i];
  streams[m_iPins] = pin;
  delete[] m_paStreams;
  m_paStreams = streams;
  ++m_iPins;
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    if (m_paStreams[i] == pin) {
      for (int j = i + 1; j < m_iPins; ++j) m_paStreams[j - 1] = m_paStreams[j];
      --m_iPins;
      IncrementPinVersion();
      return S_OK;
    }
  }
  return S_FALSE;
}

CSourceStream::CSourceStream(LPCTSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName)
    : CAMThread(phr), CBaseOutputPin(objectName, filter, filter->pStateLock(), phr, pinName), m_pFilter(filter) {
  // The filter can hand out this pin from here on, although constructors of derived classes have
  // yet to run.
  m_pFilter->AddPin(this);
}

CSourceStream::~CSourceStream() { m_pFilter->RemovePin(this); }

STDMETHODIMP CSourceStream::QueryId(LPWSTR* id) {
  // Pins are known by their position: "1", "2", ...
  int index = 0;
  for (int i = 0, n = m_pFilter->GetPinCount(); i < n; ++i)
    if (m_pFilter->GetPin(i) == this) index = i + 1;
  if (index == 0) return VFW_E_NOT_FOUND;
  WCHAR text[16];
  wsprintfW(text, L"%d", index);
  return AMGetWideString(text, id);
}

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;
  // An unconnected pin reports success without a thread, so it doesn't keep the filter from
  // starting.
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (!Create()) return E_FAIL;
  hr = Init();
  if (FAILED(hr)) return hr;
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // Decommit first: a thread waiting for a buffer wakes up and stops.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
  return S_OK;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pmt) {
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mt;
  if (FAILED(GetMediaType(&mt))) return E_FAIL;
  return mt == *pmt ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* pmt) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (position < 0) return E_INVALIDARG;
  // This is a success code, so callers have to compare with S_OK to notice the end of the
  // one-entry list.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(pmt);
}

DWORD CSourceStream::ThreadProc() {
  DWORD command;
  do {
    command = GetRequest();
    if (command != CMD_INIT) Reply(DWORD(E_UNEXPECTED));
  } while (command != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    OnThreadDestroy();
    Reply(DWORD(hr));
    return 1;
  }
  Reply(S_OK);

  do {
    command = GetRequest();
    switch (command) {
      case CMD_EXIT:
      case CMD_STOP:
        Reply(S_OK);
        break;
      case CMD_PAUSE:
      case CMD_RUN:
        // The reply has to come before the loop: the sender waits for it, and the loop may run
        // until a stop command arrives.
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      default:
        Reply(DWORD(E_NOTIMPL));
        break;
    }
  } while (command != CMD_EXIT);

  OnThreadDestroy();
  return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  DWORD command;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        Sleep(1);
        continue;  // decommitted: the stop command is on its way
      }
      hr = FillBuffer(sample);
      // S_OK means a filled sample and S_FALSE the end of the stream; other results are treated as
      // errors and also reported as EC_ERRORABORT.
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        if (hr != S_OK) return S_OK;  // downstream refused: wait for a command
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    if (command == CMD_RUN || command == CMD_PAUSE) {
      Reply(S_OK);
    } else if (command != CMD_STOP) {
      Reply(DWORD(E_UNEXPECTED));
    }
  } while (command != CMD_STOP);
  // The stop request is left unanswered here: ThreadProc's next GetRequest returns it again and
  // sends the reply. An exit request arriving in the loop is refused with E_UNEXPECTED, which is
  // why Inactive calls Stop before Exit.
  return S_FALSE;
}

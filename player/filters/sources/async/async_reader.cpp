/*
 * Serves byte ranges of a stream to a downstream pin, either at once on the caller's thread or
 * through a queue worked off by one background thread. Both routes wrap the range in an item that
 * ends in Serve. Queued items move from the waiting list to the finished list under one mutex,
 * which is released while the stream is read; there the stream's own lock keeps the two routes
 * apart. A load must succeed before the pin has a type to offer, and stopping joins the thread
 * before the finished list is emptied.
 */
#include "async_reader.h"

#include <algorithm>

namespace {

// The request's byte range from a sample's times.
HRESULT SampleRange(IMediaSample* sample, LONGLONG& position, LONG& length, BYTE*& buffer) {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = sample->GetPointer(&buffer))) return hr;
  position = start / kByteTimeUnits;
  LONGLONG wanted = stop / kByteTimeUnits - position;
  // Start 20,480,000,000 and stop 40,960,000,000 give position 2048 and 2048 bytes. Bounding the
  // length by the sample's size keeps the read inside its buffer and makes the narrowing to LONG
  // lossless.
  if (position < 0 || wanted < 0 || wanted > sample->GetSize()) return E_INVALIDARG;
  length = LONG(wanted);
  return S_OK;
}

}  // namespace

// --- request queue -------------------------------------------------------

HRESULT CAsyncIo::Request(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer, void* context,
                          DWORD_PTR user) {
  // The flush test and the push share one hold of the mutex, so no request can slip in after
  // BeginFlush has emptied the queue. Only pointers are stored: buffer and context must stay valid
  // until the item is handed back.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_flushing) return VFW_E_WRONG_STATE;
  m_queue.push_back(Item{position, length, aligned, buffer, context, user, S_OK, 0});
  // After Stop the thread is joined and no longer joinable, so the next request starts a fresh
  // one.
  if (!m_thread.joinable()) {
    m_stop = false;
    m_thread = std::thread(&CAsyncIo::ThreadProc, this);
  }
  m_work.notify_one();
  return S_OK;
}

// Returns the item's own result, so a failure code may still come with a context. On a timeout or
// an empty flush the output arguments are left untouched.
HRESULT CAsyncIo::WaitForNext(DWORD timeout, void** context, DWORD_PTR* user, LONG* actual) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The in-service count matters during a flush: a read the thread has already taken is in neither
  // list, and without the count a waiter would give up before that item comes back.
  auto ready = [this] { return !m_finished.empty() || (m_flushing && m_queue.empty() && m_inService == 0); };
  if (timeout == INFINITE)
    m_done.wait(lock, ready);
  else if (!m_done.wait_for(lock, std::chrono::milliseconds(timeout), ready))
    return VFW_E_TIMEOUT;
  if (m_finished.empty()) return VFW_E_WRONG_STATE;  // flushing with nothing left to hand back
  Item item = m_finished.front();
  m_finished.pop_front();
  *context = item.context;
  *user = item.user;
  *actual = item.actual;
  return item.hr;
}

// Builds the same item as a queued request but never queues it, so a flush neither refuses nor
// fails it.
HRESULT CAsyncIo::SyncRead(LONGLONG position, LONG length, BYTE* buffer, LONG* actual) {
  Item item{position, length, FALSE, buffer, nullptr, 0, S_OK, 0};
  Serve(item);
  *actual = item.actual;
  return item.hr;
}

// Clips the request to the stream's end and reads it under the stream lock.
void CAsyncIo::Serve(Item& item) {
  item.actual = 0;
  LONGLONG available = 0;
  LONGLONG total = m_stream->Size(&available);
  LONGLONG end = total > 0 ? total : available;
  // With an end of 1000, position 900 and length 200 are cut to 100 bytes and the item ends in
  // S_FALSE. A position exactly at the end passes and asks for zero bytes; only one beyond it
  // fails here.
  if (item.position > end) {
    item.hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    return;
  }
  LONG length = LONG(std::min<LONGLONG>(item.length, end - item.position));
  // Seek and read need one hold of the lock, because the reader thread and synchronous callers
  // share the stream's single current position.
  m_stream->Lock();
  HRESULT hr = m_stream->SetPointer(item.position);
  DWORD read = 0;
  // S_FALSE from SetPointer also skips the read; a request for at least one byte then ends as
  // S_FALSE with no data, not as a failure.
  if (hr == S_OK) hr = m_stream->Read(item.buffer, DWORD(length), item.aligned, &read);
  m_stream->Unlock();
  item.actual = LONG(std::min<DWORD>(read, DWORD(length)));
  if (FAILED(hr))
    item.hr = hr;
  else
    item.hr = item.actual == item.length ? S_OK : S_FALSE;
}

void CAsyncIo::ThreadProc() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_work.wait(lock, [this] { return m_stop || !m_queue.empty(); });
    if (m_queue.empty()) return;  // stopping with nothing queued
    Item item = m_queue.front();
    m_queue.pop_front();
    // Counted in the same hold of the mutex as the pop, and uncounted in the same hold as the push
    // below, so a waiter never finds the item unaccounted for.
    ++m_inService;
    lock.unlock();
    Serve(item);
    lock.lock();
    --m_inService;
    m_finished.push_back(item);
    m_done.notify_all();
  }
}

// Does not wait for a read in progress: that item joins the finished list later with its real
// result. The failed ones line up behind those already finished, so their contexts still come back
// through WaitForNext.
void CAsyncIo::BeginFlush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_flushing = true;
  for (Item& item : m_queue) {
    item.hr = VFW_E_WRONG_STATE;
    item.actual = 0;
    m_finished.push_back(item);
  }
  m_queue.clear();
  m_done.notify_all();
}

void CAsyncIo::EndFlush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_flushing = false;
}

void CAsyncIo::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Item& item : m_queue) {
      item.hr = VFW_E_WRONG_STATE;
      m_finished.push_back(item);
    }
    m_queue.clear();
    m_stop = true;
    m_work.notify_all();
    m_done.notify_all();
  }
  // The join is outside the mutex because the thread needs it to store its last item and see the
  // stop flag; joining while holding it would deadlock.
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_finished.clear();
  m_stop = false;
}

// --- output pin ----------------------------------------------------------

CAsyncOutputPin::CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, CAsyncIo* io, CCritSec* lock)
    : CBasePin(NAME("Async output pin"), reader, lock, phr, L"Output", PINDIR_OUTPUT), m_reader(reader), m_io(io) {}

// Has a side effect: the query is noted so that CompleteConnect can tell whether the interface was
// asked for during this connection attempt.
STDMETHODIMP CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAsyncReader) {
    m_queriedForAsyncReader = true;
    return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  }
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncOutputPin::GetMediaType(int position, CMediaType* pmt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (!m_reader->OutputType()->IsValid()) return VFW_S_NO_MORE_ITEMS;  // nothing loaded
  return pmt->Set(*m_reader->OutputType());
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* pmt) {
  const CMediaType* ours = m_reader->OutputType();
  if (!ours->IsValid() || *pmt->Type() != *ours->Type()) return S_FALSE;
  // A stream whose kind is unknown here (GUID_NULL) lets the downstream
  // pin say what it reads.
  if (*ours->Subtype() == GUID_NULL || *pmt->Subtype() == GUID_NULL || *pmt->Subtype() == *ours->Subtype())
    return S_OK;
  return S_FALSE;
}

HRESULT CAsyncOutputPin::CheckConnect(IPin* pin) {
  m_queriedForAsyncReader = false;
  return CBasePin::CheckConnect(pin);
}

// A pin that never asked for IAsyncReader cannot pull from us.
HRESULT CAsyncOutputPin::CompleteConnect(IPin* pin) {
  if (!m_queriedForAsyncReader) return VFW_E_NO_TRANSPORT;
  return CBasePin::CompleteConnect(pin);
}

HRESULT CAsyncOutputPin::BreakConnect() {
  m_queriedForAsyncReader = false;
  return CBasePin::BreakConnect();
}

HRESULT CAsyncOutputPin::Inactive() {
  m_io->Stop();
  return CBasePin::Inactive();
}

STDMETHODIMP CAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                               IMemAllocator** actual) {
  if (!props || !actual) return E_POINTER;
  *actual = nullptr;
  ALLOCATOR_PROPERTIES wanted = *props;
  LONG alignment = LONG(m_reader->Stream()->Alignment());
  // With a stream alignment of 2048, a wish for 512 becomes 2048 and one for 4096 is kept.
  if (wanted.cbAlign == 0 || wanted.cbAlign % alignment != 0) wanted.cbAlign = alignment;
  ALLOCATOR_PROPERTIES got = {};
  if (preferred && SUCCEEDED(preferred->SetProperties(&wanted, &got)) && got.cbAlign % alignment == 0) {
    preferred->AddRef();
    *actual = preferred;
    return S_OK;
  }
  HRESULT hr = S_OK;
  auto* allocator = new (std::nothrow) CMemAllocator(NAME("Async reader allocator"), nullptr, &hr);
  if (!allocator) return E_OUTOFMEMORY;
  IMemAllocator* created = nullptr;
  // The new allocator starts with no references, so the one taken here is the only one: Release
  // destroys it on failure, and on success it passes to the caller.
  allocator->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&created));
  if (FAILED(hr) || FAILED(hr = created->SetProperties(&wanted, &got))) {
    created->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  *actual = created;
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user) {
  if (!sample) return E_POINTER;
  LONGLONG position = 0;
  LONG length = 0;
  BYTE* buffer = nullptr;
  HRESULT hr = SampleRange(sample, position, length, buffer);
  if (FAILED(hr)) return hr;
  return m_io->Request(position, length, FALSE, buffer, sample, user);
}

STDMETHODIMP CAsyncOutputPin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
  if (!sample || !user) return E_POINTER;
  *sample = nullptr;
  *user = 0;
  void* context = nullptr;
  LONG actual = 0;
  HRESULT hr = m_io->WaitForNext(timeout, &context, user, &actual);
  // The sample comes back with failed requests too; after a timeout the context is still null and
  // so is the output.
  if (context) {
    *sample = static_cast<IMediaSample*>(context);
    (*sample)->SetActualDataLength(actual);
  }
  return hr;
}

STDMETHODIMP CAsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  LONGLONG position = 0;
  LONG length = 0;
  BYTE* buffer = nullptr;
  HRESULT hr = SampleRange(sample, position, length, buffer);
  if (FAILED(hr)) return hr;
  LONG actual = 0;
  hr = m_io->SyncRead(position, length, buffer, &actual);
  sample->SetActualDataLength(actual);
  return hr;
}

STDMETHODIMP CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (!buffer && length > 0) return E_POINTER;
  if (position < 0 || length < 0) return E_INVALIDARG;
  LONG actual = 0;
  return m_io->SyncRead(position, length, buffer, &actual);
}

STDMETHODIMP CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
  if (!total || !available) return E_POINTER;
  *total = m_reader->Stream()->Size(available);
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::BeginFlush() {
  m_io->BeginFlush();
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::EndFlush() {
  m_io->EndFlush();
  return S_OK;
}

// --- filters ---------------------------------------------------------------

CAsyncReader::CAsyncReader(LPCTSTR name, LPUNKNOWN owner, CAsyncStream* stream, HRESULT* phr, const CLSID& clsid)
    : CBaseFilter(name, owner, &m_csFilter, clsid, phr), m_stream(stream), m_io(stream),
      m_OutputPin(phr, this, &m_io, &m_csFilter) {}

CAsyncReader::~CAsyncReader() { m_io.Stop(); }

int CAsyncReader::GetPinCount() { return 1; }

CBasePin* CAsyncReader::GetPin(int n) { return n == 0 ? &m_OutputPin : nullptr; }

CFileReaderFilter::CFileReaderFilter(LPCTSTR name, LPUNKNOWN owner, CAsyncStream* stream, HRESULT* phr,
                                     const CLSID& clsid)
    : CAsyncReader(name, owner, stream, phr, clsid) {}

STDMETHODIMP CFileReaderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFileReaderFilter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_csFilter);
  if (m_OutputPin.IsConnected()) return VFW_E_ALREADY_CONNECTED;
  // A filter that does not keep its type loses it before the open is tried, so after a failure its
  // pin offers nothing.
  if (!KeepsTypeOnFailedLoad()) m_mt = CMediaType();
  if (!OpenStream(fileName)) return E_FAIL;
  m_fileName = fileName;
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Stream);
  GUID subtype = OpenedSubtype();
  mt.SetSubtype(&subtype);
  m_mt = mt;
  return S_OK;
}

STDMETHODIMP CFileReaderFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  // A five-character name needs (5 + 1) * 2 = 12 bytes with its terminator. The caller frees the
  // block with CoTaskMemFree; before a load it holds an empty string.
  size_t bytes = (m_fileName.size() + 1) * sizeof(wchar_t);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  memcpy(*fileName, m_fileName.c_str(), bytes);
  return S_OK;
}

/*
 * Lends out a fixed pool of media samples that share one block of memory, and takes them back for
 * reuse. SetProperties stores the counts and sizes, Commit builds the samples through Alloc,
 * GetBuffer lends one from the free list, and a sample's last Release sends it back through
 * ReleaseBuffer. Allocator calls guard the free list, the waiter count and the state flags with
 * m_Lock; a sample's own fields have no lock. Properties must be set before the first Commit and
 * can change only while decommitted with every sample back.
 */
#include "dshow/allocator.h"

#include <climits>
#include <cstring>

#include "dshow/mediatype.h"

CMediaSample::CMediaSample(LPCTSTR name, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer, LONG length)
    : CBaseObject(name), m_pBuffer(buffer), m_cbBuffer(length), m_pAllocator(allocator) {
  if (length < 0 && phr) *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2)
    return GetInterface(static_cast<IMediaSample2*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CMediaSample::Release() {
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) {
    // Back to the free list, clean for the next user.
    m_dwFlags = 0;
    // The reset has to come before ReleaseBuffer: once on the free list, the sample may be handed
    // to another thread at once. Old times stay in their fields, but the cleared flags make them
    // invalid.
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    m_pAllocator->ReleaseBuffer(this);
  }
  // Returns the local copy because ReleaseBuffer may have deleted this sample, if it was the last
  // one out after a Decommit. Touch no member from here on.
  return ref;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = m_pBuffer;
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (!start || !end) return E_POINTER;
  *start = m_Start;
  // Without a stop time the end is made up as start + 1, so a start of 400000 gives 400001, and a
  // distinct success code tells the caller.
  if (m_dwFlags & AM_SAMPLE_STOPVALID) {
    *end = m_End;
    return S_OK;
  }
  *end = m_Start + 1;
  return VFW_S_NO_STOP_TIME;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // A null start clears both times, whatever end holds.
  if (!start) {
    m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    return S_OK;
  }
  m_Start = *start;
  m_dwFlags |= AM_SAMPLE_TIMEVALID;
  if (end) {
    m_End = *end;
    m_dwFlags |= AM_SAMPLE_STOPVALID;
  } else {
    // Drops a stop time left by an earlier call, which GetTime would otherwise pair with the new
    // start.
    m_dwFlags &= ~AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL sync) {
  if (sync)
    m_dwFlags |= AM_SAMPLE_SPLICEPOINT;
  else
    m_dwFlags &= ~AM_SAMPLE_SPLICEPOINT;
  return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL preroll) {
  if (preroll)
    m_dwFlags |= AM_SAMPLE_PREROLL;
  else
    m_dwFlags &= ~AM_SAMPLE_PREROLL;
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
  // The limit is inclusive: a 1024-byte buffer accepts 0 to 1024 and refuses 1025.
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  // S_FALSE with a null type means the format has not changed since the previous sample. Otherwise
  // the caller gets its own copy to free.
  if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || !m_pMediaType) {
    *type = nullptr;
    return S_FALSE;
  }
  *type = CreateMediaType(m_pMediaType);
  return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  if (!type) {
    m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
    return S_OK;
  }
  m_pMediaType = CreateMediaType(type);
  // The old type is already gone, so a failed copy leaves the sample with none and the flag must
  // say so.
  if (!m_pMediaType) {
    m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
    return E_OUTOFMEMORY;
  }
  m_dwFlags |= AM_SAMPLE_TYPECHANGED;
  return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  if (discontinuity)
    m_dwFlags |= AM_SAMPLE_DATADISCONTINUITY;
  else
    m_dwFlags &= ~AM_SAMPLE_DATADISCONTINUITY;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start || !end) return E_POINTER;
  if (!(m_dwFlags & kMediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = m_MediaStart;
  *end = m_MediaEnd;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start) {
    m_dwFlags &= ~kMediaTimeValid;
    return S_OK;
  }
  // Unlike SetTime, a start needs an end here. The check comes before any field is written, so a
  // refusal keeps the old times.
  if (!end) return E_POINTER;
  m_MediaStart = *start;
  m_MediaEnd = *end;
  m_dwFlags |= kMediaTimeValid;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetProperties(DWORD size, BYTE* properties) {
  if (!properties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES props = {};
  // A caller with a shorter structure gets only its leading bytes, and cbData reports how many
  // were filled.
  props.cbData = size < sizeof(props) ? size : DWORD(sizeof(props));
  props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  // kMediaTimeValid is an internal bit and must not leak out among the AM_SAMPLE_* flags.
  props.dwSampleFlags = m_dwFlags & ~kMediaTimeValid;
  props.lActual = m_lActual;
  props.tStart = m_Start;
  props.tStop = m_End;
  props.dwStreamId = m_dwStreamId;
  // This is the sample's own pointer, not a copy as in GetMediaType, so the caller must not free
  // it.
  props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
  props.pbBuffer = m_pBuffer;
  props.cbBuffer = m_cbBuffer;
  memcpy(properties, &props, props.cbData);
  return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD size, const BYTE* properties) {
  if (!properties) return E_POINTER;
  // Everything before pbBuffer is required. pbBuffer and cbBuffer may be left out and are ignored
  // if given, since the memory belongs to the allocator.
  if (size < offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer)) return E_INVALIDARG;
  AM_SAMPLE2_PROPERTIES props = {};
  memcpy(&props, properties, size < sizeof(props) ? size : sizeof(props));
  if (props.lActual < 0 || props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    HRESULT hr = SetMediaType(props.pMediaType);
    if (FAILED(hr)) return hr;
  }
  m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
  // The caller's flags replace ours, except the media time bit, which this structure cannot carry.
  m_dwFlags = (props.dwSampleFlags & ~kMediaTimeValid) | (m_dwFlags & kMediaTimeValid);
  // A caller can set the type-changed flag with a null type; SetMediaType has then dropped the
  // type, and the flag must go too.
  if (!m_pMediaType) m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
  m_lActual = props.lActual;
  m_Start = props.tStart;
  m_End = props.tStop;
  m_dwStreamId = props.dwStreamId;
  return S_OK;
}

CBaseAllocator::CBaseAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr) : CUnknown(name, outer, phr) {
  // Starts at zero so that a waiter blocks until ReleaseBuffer or Decommit releases it.
  m_hSem = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
  if (!m_hSem && phr) *phr = E_OUTOFMEMORY;
}

CBaseAllocator::~CBaseAllocator() {
  if (m_hSem) CloseHandle(m_hSem);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  CAutoLock lock(&m_Lock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // A sample still out points into the present block, so the layout may not change under it.
  if (LONG(m_Free.size()) != m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cBuffers <= 0 || request->cbBuffer < 0 || request->cbAlign <= 0 || request->cbPrefix < 0)
    return VFW_E_SIZENOTSET;
  m_lCount = request->cBuffers;
  m_lSize = request->cbBuffer;
  m_lAlignment = request->cbAlign;
  m_lPrefix = request->cbPrefix;
  // Makes the next Alloc rebuild the pool even if the count is the same.
  m_bChanged = true;
  *actual = *request;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  CAutoLock lock(&m_Lock);
  props->cBuffers = m_lCount;
  props->cbBuffer = m_lSize;
  props->cbAlign = m_lAlignment;
  props->cbPrefix = m_lPrefix;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
  CAutoLock lock(&m_Lock);
  if (m_bCommitted) return S_OK;
  // Committing again before the last sample is back cancels the pending free, and the existing
  // block stays in use.
  m_bDecommitInProgress = false;
  // Samples still out from before keep their buffers until they return.
  if (LONG(m_Free.size()) != m_lAllocated && m_bChanged) return VFW_E_BUFFERS_OUTSTANDING;
  if (m_lCount <= 0 || m_lSize < 0) return VFW_E_SIZENOTSET;
  HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bCommitted = true;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
  {
    CAutoLock lock(&m_Lock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = false;
    // With 4 samples allocated and 3 free, the memory must stay until the fourth comes back;
    // ReleaseBuffer then frees it.
    if (LONG(m_Free.size()) == m_lAllocated)
      Free();
    else
      m_bDecommitInProgress = true;
    // Wake whoever waits in GetBuffer: they find us decommitted.
    if (m_lWaiting) {
      ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
      m_lWaiting = 0;
    }
  }
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  for (;;) {
    {
      CAutoLock lock(&m_Lock);
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (!m_Free.empty()) {
        // Takes the sample returned most recently. Its count is set to 1 directly, since a free
        // sample has no holders.
        CMediaSample* s = m_Free.back();
        m_Free.pop_back();
        s->m_cRef = 1;
        s->m_lActual = 0;
        AddRef();  // released when the sample comes back
        *sample = s;
        return S_OK;
      }
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      // Counted under the lock, so a release that comes between unlocking and waiting is kept by
      // the semaphore and not lost.
      ++m_lWaiting;
    }
    // Waking promises nothing: the loop checks the state and the list again, as another thread may
    // have taken the sample.
    WaitForSingleObject(m_hSem, INFINITE);
  }
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  {
    CAutoLock lock(&m_Lock);
    m_Free.push_back(static_cast<CMediaSample*>(sample));
    if (m_lWaiting) {
      // Wakes all waiters for one sample. The losers count themselves again, which is why the
      // counter restarts at zero.
      ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
      m_lWaiting = 0;
    }
    if (m_bDecommitInProgress && LONG(m_Free.size()) == m_lAllocated) {
      m_bDecommitInProgress = false;
      Free();
    }
  }
  // Drops the reference GetBuffer took. It may destroy the allocator along with m_Lock, so it must
  // come after the lock is released.
  Release();
  return S_OK;
}

CMemAllocator::CMemAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr) : CBaseAllocator(name, outer, phr) {}

// Free must run here, because the base destructor can no longer reach this class's override.
CMemAllocator::~CMemAllocator() { Free(); }

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  // Alignment must be a power of two; the prefix is padded to it.
  if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1))) return VFW_E_BADALIGN;
  ALLOCATOR_PROPERTIES adjusted = *request;
  LONG align = adjusted.cbAlign;
  // Buffer and prefix are rounded up together, and the buffer takes the padding. With a buffer of
  // 1000, prefix 10 and alignment 16, 1010 becomes 1024 and the buffer 1014.
  LONGLONG total = LONGLONG(adjusted.cbBuffer) + adjusted.cbPrefix;
  LONGLONG rounded = (total + align - 1) / align * align;
  if (rounded > LONG_MAX) return E_OUTOFMEMORY;
  adjusted.cbBuffer = LONG(rounded - adjusted.cbPrefix);
  return CBaseAllocator::SetProperties(&adjusted, actual);
}

HRESULT CMemAllocator::Alloc() {
  // An unchanged pool is reused as it is, including when samples from before the Decommit are
  // still out.
  if (!m_bChanged && m_lAllocated == m_lCount && m_pBuffer) return S_OK;
  Free();
  LONGLONG stride = LONGLONG(m_lSize) + m_lPrefix;
  LONGLONG total = stride * m_lCount;
  // Refuses an empty stride, and a total too large for the address space, which matters in 32-bit
  // builds.
  if (stride <= 0 || total > LONGLONG(SIZE_MAX / 2)) return E_OUTOFMEMORY;
  m_pBuffer = static_cast<BYTE*>(VirtualAlloc(nullptr, SIZE_T(total), MEM_COMMIT, PAGE_READWRITE));
  if (!m_pBuffer) return E_OUTOFMEMORY;
  for (LONG i = 0; i < m_lCount; ++i) {
    HRESULT hr = S_OK;
    // Each sample's data starts after its prefix: with stride 1024 and prefix 10, sample 2 starts
    // at 2058.
    auto* sample = new CMediaSample(NAME("Default memory media sample"), this, &hr,
                                    m_pBuffer + i * stride + m_lPrefix, m_lSize);
    m_Free.push_back(sample);
    ++m_lAllocated;
  }
  // Cleared only on success, so a failed attempt is rebuilt in full next time.
  m_bChanged = false;
  return S_OK;
}

void CMemAllocator::Free() {
  // Only called with every sample back on the free list.
  for (CMediaSample* sample : m_Free) delete sample;
  m_Free.clear();
  m_lAllocated = 0;
  // MEM_RELEASE requires a size of 0 and gives back the whole block, so it follows the deletion of
  // the samples that point into it.
  if (m_pBuffer) VirtualFree(m_pBuffer, 0, MEM_RELEASE);
  m_pBuffer = nullptr;
}

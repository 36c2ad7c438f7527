#include "async_file_reader.h"

CAsyncFileReader::CAsyncFileReader(const wchar_t* fileName, HRESULT& hr) : CUnknown(nullptr, nullptr, &hr) {
  // Read only, shared with other readers.
  hr = Open(fileName, 0x01, 666) ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) m_len = uint64_t(GetSize());
}

STDMETHODIMP CAsyncFileReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  if (riid == IID_ISyncReader) return GetInterface(static_cast<ISyncReader*>(this), ppv);
  if (riid == IID_IFileHandle) return GetInterface(static_cast<IFileHandle*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CAsyncFileReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  // A negative position or length would turn into a huge unsigned end.
  if (position < 0 || length < 0) return E_FAIL;
  if (uint64_t(position) + uint64_t(length) > m_len) return E_FAIL;
  if (length == 0) return S_OK;
  if (!buffer) return E_POINTER;
  // The position goes with the read (one call, and no shared file pointer
  // for two threads to move under each other).
  OVERLAPPED at = {};
  at.Offset = DWORD(uint64_t(position));
  at.OffsetHigh = DWORD(uint64_t(position) >> 32);
  DWORD done = 0;
  if (!ReadFile(GetHandle(), buffer, DWORD(length), &done, &at)) {
    m_lOSError = LONG(GetLastError());
    return E_FAIL;
  }
  return done == DWORD(length) ? S_OK : S_FALSE;  // short: the file shrank
}

STDMETHODIMP CAsyncFileReader::Length(LONGLONG* total, LONGLONG* available) {
  if (total) *total = LONGLONG(m_len);
  if (available) *available = LONGLONG(m_len);
  return S_OK;
}

// CAsyncFileReader: a local file offered as an upstream source's
// IAsyncReader, synchronous reads only (SyncRead), plus ISyncReader and
// IFileHandle. Length reports the size taken when the file opens; reads go
// as far as the file goes when they are made, so a file still growing is
// read on. Each read carries its own position, so callers on several
// threads may share it.
#pragma once

#include <strmif.h>

#include <cstdint>

#include "dshow/unknown.h"
#include "dsm_interfaces.h"
#include "storage/ndb_file.h"

class CAsyncFileReader : public CUnknown, public nDB::File, public IAsyncReader, public ISyncReader, public IFileHandle {
 public:
  CAsyncFileReader(const wchar_t* fileName, HRESULT& hr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAsyncReader
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }

  // ISyncReader
  STDMETHODIMP_(void) SetBreakEvent(HANDLE event) override { m_hBreakEvent = event; }
  STDMETHODIMP_(bool) HasErrors() override { return m_lOSError != 0; }
  STDMETHODIMP_(void) ClearErrors() override { m_lOSError = 0; }

  // IFileHandle
  STDMETHODIMP_(HANDLE) GetFileHandle() override { return GetHandle(); }

 private:
  uint64_t m_len = ~uint64_t(0);   // the size at opening
  HANDLE m_hBreakEvent = nullptr;  // kept for the owner; not waited on here
  LONG m_lOSError = 0;
};

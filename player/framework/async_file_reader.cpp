#include "async_file_reader.h"

#include <winternl.h>

// Exported by ntdll; the import library has it, the headers do not.
extern "C" NTSTATUS NTAPI NtReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, void* apcContext,
                                     PIO_STATUS_BLOCK io, void* buffer, ULONG length, PLARGE_INTEGER offset,
                                     PULONG key);

namespace {
constexpr NTSTATUS kStatusEndOfFile = NTSTATUS(0xC0000011);
}  // namespace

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
  // Past the size at opening the file may have grown since (a recording
  // still being written): the end then is where the file ends now.
  const uint64_t end = uint64_t(position) + uint64_t(length);
  if (end > m_len) {
    const int64_t now = GetSize();
    if (now < 0 || end > uint64_t(now)) return E_FAIL;
  }
  if (length == 0) return S_OK;
  if (!buffer) return E_POINTER;
  // The position goes with the read (one call, and no shared file pointer
  // for two threads to move under each other). NtReadFile rather than
  // ReadFile with an OVERLAPPED: given one, ReadFile names it as the read's
  // completion context, and Wine then reports every read to its server in
  // case the handle has a completion port: a round trip per read. No event
  // and no context: the read is only the read.
  IO_STATUS_BLOCK io = {};
  LARGE_INTEGER at;
  at.QuadPart = position;
  const NTSTATUS status = NtReadFile(GetHandle(), nullptr, nullptr, nullptr, &io, buffer, ULONG(length), &at, nullptr);
  if (status < 0 && status != kStatusEndOfFile) {
    m_lOSError = LONG(RtlNtStatusToDosError(status));
    return E_FAIL;
  }
  const DWORD done = status == kStatusEndOfFile ? 0 : DWORD(io.Information);  // at the end: nothing read
  return done == DWORD(length) ? S_OK : S_FALSE;  // short: the file shrank
}

STDMETHODIMP CAsyncFileReader::Length(LONGLONG* total, LONGLONG* available) {
  if (total) *total = LONGLONG(m_len);
  if (available) *available = LONGLONG(m_len);
  return S_OK;
}

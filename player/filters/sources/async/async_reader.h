// CAsyncReader: a source filter with one output pin, "Output", that serves
// IAsyncReader from a CAsyncStream, so splitters read a network stream, a
// CD track or a disc's title set as they read a file.
//
// Queued requests (Request) go to a list that the reader thread serves in
// order; finished ones wait on a done list for WaitForNext. The thread
// starts with the first queued request and ends with the pin's Inactive or
// the filter. A flush fails every request still queued with
// VFW_E_WRONG_STATE and refuses new ones until EndFlush; WaitForNext then
// hands the failed ones back and, with none left, answers at once.
// Synchronous reads run on the caller's thread. Sample times carry byte
// positions times 10,000,000 (the IAsyncReader convention).
//
// CFileReaderFilter adds IFileSourceFilter: a reader filter opens the name
// through OpenStream and offers MEDIATYPE_Stream with its subtype.
#pragma once

#include <strmif.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "async_stream.h"
#include "dshow/baseclasses.h"

class CAsyncReader;

// Sample times of IAsyncReader requests: byte positions times this.
inline constexpr LONGLONG kByteTimeUnits = 10000000;

// The request queue and its reader thread.
class CAsyncIo {
 public:
  explicit CAsyncIo(CAsyncStream* stream) : m_stream(stream) {}
  ~CAsyncIo() { Stop(); }
  CAsyncIo(const CAsyncIo&) = delete;
  CAsyncIo& operator=(const CAsyncIo&) = delete;

  HRESULT Request(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer, void* context, DWORD_PTR user);
  HRESULT WaitForNext(DWORD timeout, void** context, DWORD_PTR* user, LONG* actual);
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer, LONG* actual);
  void BeginFlush();
  void EndFlush();
  void Stop();  // fails what is queued and ends the thread

 private:
  struct Item {
    LONGLONG position;
    LONG length;
    BOOL aligned;
    BYTE* buffer;
    void* context;
    DWORD_PTR user;
    HRESULT hr;
    LONG actual;
  };
  void ThreadProc();
  void Serve(Item& item);

  CAsyncStream* m_stream;  // owned by the filter
  std::mutex m_mutex;
  std::condition_variable m_work;  // queued items or stop
  std::condition_variable m_done;  // done items or flush
  std::deque<Item> m_queue;
  std::deque<Item> m_finished;
  int m_inService = 0;  // taken by the thread, not yet finished
  bool m_flushing = false;
  bool m_stop = false;
  std::thread m_thread;
};

class CAsyncOutputPin : public CBasePin, public IAsyncReader {
 public:
  CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, CAsyncIo* io, CCritSec* lock);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  // IAsyncReader. IPin's flush pair has the same signatures: downstream
  // never flushes an output pin, so both serve the reader's flush.
  STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                IMemAllocator** actual) override;
  STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
  STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

 private:
  CAsyncReader* m_reader;  // our owner
  CAsyncIo* m_io;          // owned by the filter
  bool m_queriedForAsyncReader = false;
};

class CAsyncReader : public CBaseFilter {
 public:
  CAsyncReader(LPCTSTR name, LPUNKNOWN owner, CAsyncStream* stream, HRESULT* phr, const CLSID& clsid);
  ~CAsyncReader() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  const CMediaType* OutputType() const { return &m_mt; }
  CAsyncStream* Stream() const { return m_stream; }

 protected:
  CCritSec m_csFilter;
  CMediaType m_mt;          // what the pin offers; empty before a load
  CAsyncStream* m_stream;   // owned by the derived filter
  CAsyncIo m_io;
  CAsyncOutputPin m_OutputPin;
};

class CFileReaderFilter : public CAsyncReader, public IFileSourceFilter, public IAMFilterMiscFlags {
 public:
  CFileReaderFilter(LPCTSTR name, LPUNKNOWN owner, CAsyncStream* stream, HRESULT* phr, const CLSID& clsid);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* pmt) override;
  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

 protected:
  // Opens the name in the stream; true on success.
  virtual bool OpenStream(LPCOLESTR fileName) = 0;
  // The subtype offered after a successful open.
  virtual GUID OpenedSubtype() = 0;
  // Whether a failed load leaves the previous output type in place.
  virtual bool KeepsTypeOnFailedLoad() { return true; }

 private:
  std::wstring m_fileName;
};

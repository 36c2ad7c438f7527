// An IAsyncReader over bytes in memory for the reader and parser tests.
#pragma once

#include <strmif.h>

#include <cstring>
#include <vector>

namespace {

// An IAsyncReader over bytes in memory; "available" may lag behind the
// data to play a source that is still arriving.
class MemoryReader : public IAsyncReader {
 public:
  // The size is taken from the member after the move, since the parameter is empty by then; data_
  // must therefore stay declared before available_.
  explicit MemoryReader(std::vector<BYTE> data) : data_(std::move(data)), available_(LONGLONG(data_.size())) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IAsyncReader) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
  // Reaching zero deletes nothing: whoever made the reader owns it, and it must outlive each
  // pointer handed out by QueryInterface.
  STDMETHODIMP_(ULONG) Release() override { return --ref_; }
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    // Counted before the range check, so refused reads count too.
    ++reads;
    // The limit is what has arrived, not the whole of data_, and a read is all or nothing: with 10
    // bytes available, 2 bytes at position 8 succeed, while 3 bytes there fail and leave the
    // buffer untouched. A test that sets available_ must keep it within data_.size().
    if (position < 0 || length < 0 || position + length > available_) return E_FAIL;
    memcpy(buffer, data_.data() + position, size_t(length));
    return S_OK;
  }
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
    // Streaming changes only the total reported here; SyncRead still goes by available_.
    if (total) *total = streaming ? 0 : LONGLONG(data_.size());
    if (available) *available = available_;
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }

  bool streaming = false;
  int reads = 0;
  std::vector<BYTE> data_;
  LONGLONG available_;

 private:
  ULONG ref_ = 1;
};

}  // namespace

// ReadAheadReader: an IAsyncReader in front of another that serves
// synchronous reads from blocks read ahead of them. The MPEG parser reads
// through a small cache whose every refill is one read of the source, a
// trip through the file system each time; behind this reader a refill is a
// copy from the block instead.
//
// A block is 64 KiB after a jump (a seek's probes read a little in many
// places) and doubles, up to 1 MiB, while the reads go on from where the
// last block ended or inside it: a walk through the file costs few reads
// of the source, each of them a call through the system.
//
// A read the block cannot serve whole goes to the reader behind as it was
// asked: reads larger than the largest block, reads past the data available, and
// every read whose block could not be read (a source that ends before the
// length it gave). So each read returns exactly what the reader behind
// would have returned for it, for the same bytes of a file.
//
// Reads come from one thread at a time (the parser's owner), as for the
// parser's own cache.
#pragma once

#include <strmif.h>

#include <atomic>
#include <memory>

#include "atl/atl.h"

namespace mpeg {

class ReadAheadReader final : public IAsyncReader {
 public:
  static constexpr LONG kBlock = 65536;         // after a jump
  static constexpr LONG kMaxBlock = 16 * kBlock;  // reading on

  // A new reader with no reference held (the first owner takes it), or
  // null when `inner` is null or the block cannot be allocated.
  static IAsyncReader* Wrap(IAsyncReader* inner);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                IMemAllocator** actual) override {
    return m_inner->RequestAllocator(preferred, props, actual);
  }
  STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override { return m_inner->Request(sample, user); }
  STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override {
    return m_inner->WaitForNext(timeout, sample, user);
  }
  STDMETHODIMP SyncReadAligned(IMediaSample* sample) override { return m_inner->SyncReadAligned(sample); }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  // The `length` bytes at `position` where they lie in the block, read
  // ahead as SyncRead would; valid until the next read. Null when SyncRead
  // would go to the reader behind for them (the caller reads them so).
  const BYTE* Peek(LONGLONG position, LONG length);
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override { return m_inner->Length(total, available); }
  STDMETHODIMP BeginFlush() override { return m_inner->BeginFlush(); }
  STDMETHODIMP EndFlush() override { return m_inner->EndFlush(); }

 private:
  ReadAheadReader(IAsyncReader* inner, std::unique_ptr<BYTE[]> block);
  // Whether the block holds the bytes, after reading it afresh from
  // `position` when it did not.
  bool Fill(LONGLONG position, LONG length);

  std::atomic<ULONG> m_ref{0};
  CComPtr<IAsyncReader> m_inner;
  std::unique_ptr<BYTE[]> m_block;
  LONGLONG m_blockPos = 0;
  LONG m_blockLen = 0;
  LONG m_next = kBlock;  // the length of the next block read
};

}  // namespace mpeg

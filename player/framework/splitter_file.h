// CBaseSplitterFile: the cached byte and bit reader every splitter parses
// its container with, over the IAsyncReader of its input. Small reads come
// from a cache; reads larger than the cache go straight to the reader. A
// streaming source (total length 0 while data arrives) is asked for its
// length again as reading goes on. Bits are read most significant first
// from a 64-bit buffer of bytes read ahead.
#pragma once

#include <strmif.h>

#include <cstdint>
#include <memory>

#include "atl/atl.h"

class CBaseSplitterFile {
 public:
  CBaseSplitterFile(IAsyncReader* reader, HRESULT& hr, int cacheLength = 2048, bool randomAccess = true,
                    bool streaming = false);
  virtual ~CBaseSplitterFile();

  virtual HRESULT Read(BYTE* data, int64_t length);
  virtual void OnSourceComplete() {}
  virtual void Seek(int64_t position);

  bool SetCacheSize(int cacheLength);
  bool IsStreaming() const { return m_fStreaming; }
  bool IsRandomAccess() const { return m_fRandomAccess; }
  int64_t GetPosition() const { return m_pos - (m_bitlen >> 3); }
  int64_t GetAvailableLength(bool refresh = false);
  int64_t QueryAvailableBytes();
  int64_t GetRemaining();

  HRESULT ReadBytes(BYTE* data, int64_t length);
  uint64_t ReadBits(int count, bool peek = false);
  void AlignToByte() { m_bitlen &= ~7; }
  void ResetBits() { m_bitbuff = 0, m_bitlen = 0; }
  uint64_t ReadExpGolomb();
  int64_t ReadSignedExpGolomb();
  HRESULT WaitForData(int64_t bytes = 1, DWORD milliseconds = 1);

 private:
  HRESULT SyncRead(int64_t position, int64_t length, BYTE* data);

  CComPtr<IAsyncReader> m_pAsyncReader;
  std::unique_ptr<BYTE[]> m_pCache;
  int64_t m_cachepos = 0, m_cachelen = 0, m_cachetotal = 0;
  bool m_fStreaming = false, m_fRandomAccess = false;
  int64_t m_pos = 0, m_len = 0;
  uint64_t m_bitbuff = 0;
  int m_bitlen = 0;
};

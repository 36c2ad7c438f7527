// CBaseSplitterFile: the cached byte and bit reader every splitter parses
// its container with, over the IAsyncReader of its input. Small reads come
// from a cache; reads larger than the cache go straight to the reader. A
// streaming source (total length 0 while data arrives) is asked for its
// length again as reading goes on. Bits are read most significant first
// from a 64-bit buffer of bytes read ahead.
//
// With read-ahead on (SetReadAhead), a fill of the cache that follows the
// one before it in the file starts the reads of the blocks after it, each
// on a worker of its own, so the next fills of a straight pass through the
// file find their bytes already read. Two blocks are read at once: a read
// of the file source costs a fixed wait on top of its copy, and the wait of
// one read passes while the other copies. A fill elsewhere (after a seek)
// reads as without it; a read-ahead that failed or came up short is read
// again in place, so errors and the end of the data reach the caller from
// that read, as without read-ahead. For random-access sources only.
//
// Every byte is copied twice on its way to a packet (source -> block,
// block -> packet). Reading each sample straight into its packet instead
// costs more than the second copy: Wine's file source spends about 17 us
// of CPU on a read besides its copy (a 1 GiB pass in 1 MiB reads takes
// 0.24 s of CPU, in 80 KiB reads, a video frame's size, 0.46 s), where the
// copy out of the block takes about 0.09 s.
#pragma once

#include <strmif.h>

#include <cstdint>
#include <memory>

#include "atl/atl.h"
#include "dshow/sync.h"

class CBaseSplitterFile {
 public:
  CBaseSplitterFile(IAsyncReader* reader, HRESULT& hr, int cacheLength = 2048, bool randomAccess = true,
                    bool streaming = false);
  virtual ~CBaseSplitterFile();

  virtual HRESULT Read(BYTE* data, int64_t length);
  virtual void OnSourceComplete() {}
  virtual void Seek(int64_t position);

  bool SetCacheSize(int cacheLength);
  // The upstream reader must take reads from a second thread.
  void SetReadAhead(bool on);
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
  // The cache filled with `length` bytes at `position`; starts the next
  // read-ahead when this fill follows the last one.
  HRESULT FillCache(int64_t position, int64_t length);
  struct AheadBlock;
  // Starts reading `length` bytes at `position` into `block`, which holds
  // no pending read; false when it cannot (no memory or thread).
  bool StartReadAhead(AheadBlock& block, int64_t position, int64_t length);
  void WaitForReadAhead(AheadBlock& block);
  void WaitForReadAhead();
  void StopReadAhead();
  void FreeReadAhead();
  // A block's reader: a worker thread taken from the pool CAMThread keeps,
  // so a file opened after another finds its readers already started (a new
  // thread takes milliseconds to start under Wine, and a straight pass waits
  // for its first block read ahead).
  class AheadWorker;

  CComPtr<IAsyncReader> m_pAsyncReader;
  std::unique_ptr<BYTE[]> m_pCache;
  int64_t m_cachepos = 0, m_cachelen = 0, m_cachetotal = 0;
  bool m_fStreaming = false, m_fRandomAccess = false;
  int64_t m_pos = 0, m_len = 0;
  uint64_t m_bitbuff = 0;
  int m_bitlen = 0;

  bool m_fReadAhead = false;
  // With read-ahead, the block the cache held before the last fill.
  std::unique_ptr<BYTE[]> m_pPrev;
  int64_t m_prevpos = 0, m_prevlen = 0;

  // A block read ahead: its buffer (the size of the cache), the range it
  // holds or is reading, and its worker. The state is handed over under
  // `signal` (a slim lock, not an event: an event costs a server round trip
  // for each set, reset and wait under Wine, three for every block).
  // `pending`: a read was started and not waited for (the parsing thread's
  // own flag).
  enum class AheadState { Idle, Requested, Done, Quit };
  struct AheadBlock {
    CBaseSplitterFile* file = nullptr;
    std::unique_ptr<BYTE[]> data;
    int64_t pos = 0, len = 0;
    HRESULT hr = E_FAIL;
    bool pending = false;
    AheadState state = AheadState::Idle;
    CStateSignal signal;
    std::unique_ptr<AheadWorker> worker;  // made with the first read ahead
  };
  static constexpr int kAheadBlocks = 2;
  AheadBlock m_ahead[kAheadBlocks];
};

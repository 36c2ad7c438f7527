#include "splitter_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

CBaseSplitterFile::CBaseSplitterFile(IAsyncReader* reader, HRESULT& hr, int cacheLength, bool randomAccess,
                                     bool streaming)
    : m_pAsyncReader(reader) {
  if (!reader) {
    hr = E_UNEXPECTED;
    return;
  }
  LONGLONG total = 0, available = 0;
  hr = reader->Length(&total, &available);
  m_fStreaming = total == 0 && available > 0;
  m_fRandomAccess = total > 0 && total == available;
  m_len = total;
  if (FAILED(hr) || (randomAccess && !m_fRandomAccess) || (!streaming && m_fStreaming) || m_len < 0) {
    hr = E_FAIL;
    return;
  }
  if (!SetCacheSize(cacheLength)) {
    hr = E_OUTOFMEMORY;
    return;
  }
  hr = S_OK;
}

CBaseSplitterFile::~CBaseSplitterFile() { StopReadAhead(); }

bool CBaseSplitterFile::SetCacheSize(int cacheLength) {
  // The read-ahead buffers go with the old size (once their reads are over).
  WaitForReadAhead();
  FreeReadAhead();
  m_pCache.reset();
  m_cachetotal = 0;
  m_cachepos = m_cachelen = 0;
  if (cacheLength <= 0) return true;
  m_pCache.reset(new (std::nothrow) BYTE[size_t(cacheLength)]);
  if (!m_pCache) return false;
  m_cachetotal = cacheLength;
  return true;
}

void CBaseSplitterFile::SetReadAhead(bool on) {
  if (!on) {
    StopReadAhead();
    FreeReadAhead();
  }
  m_fReadAhead = on;
}

void CBaseSplitterFile::FreeReadAhead() {
  for (AheadBlock& block : m_ahead) block.data.reset();
  m_pPrev.reset();
  m_prevpos = m_prevlen = 0;
}

class CBaseSplitterFile::AheadWorker : public CAMThread {
 public:
  explicit AheadWorker(AheadBlock& block) : m_block(block) {}

  // Reads what is requested until told to quit; a run per StartReadAhead
  // after the worker was stopped.
  DWORD ThreadProc() override {
    AheadBlock& block = m_block;
    for (;;) {
      AheadState state = AheadState::Idle;
      block.signal.WaitUntil([&] {
        state = block.state;
        return state == AheadState::Requested || state == AheadState::Quit;
      });
      if (state == AheadState::Quit) return 0;
      const HRESULT hr = block.file->SyncRead(block.pos, block.len, block.data.get());
      block.signal.Change([&] {
        block.hr = hr;
        if (block.state == AheadState::Requested) block.state = AheadState::Done;
      });
    }
  }

 private:
  AheadBlock& m_block;
};

bool CBaseSplitterFile::StartReadAhead(AheadBlock& block, int64_t position, int64_t length) {
  if (!block.data) {
    block.data.reset(new (std::nothrow) BYTE[size_t(m_cachetotal)]);
    if (!block.data) return false;  // reads go on without it
  }
  if (!block.worker) {
    block.worker.reset(new (std::nothrow) AheadWorker(block));
    if (!block.worker) return false;
  }
  if (!block.worker->ThreadExists()) {
    block.file = this;
    block.state = AheadState::Idle;
    if (!block.worker->Create()) return false;
  }
  block.signal.Change([&] {
    block.pos = position;
    block.len = length;
    block.hr = E_PENDING;
    block.state = AheadState::Requested;
  });
  block.pending = true;
  return true;
}

void CBaseSplitterFile::WaitForReadAhead(AheadBlock& block) {
  if (!block.pending) return;
  block.signal.WaitUntil([&] {
    if (block.state != AheadState::Done) return false;
    block.state = AheadState::Idle;
    return true;
  });
  block.pending = false;
}

void CBaseSplitterFile::WaitForReadAhead() {
  for (AheadBlock& block : m_ahead) WaitForReadAhead(block);
}

void CBaseSplitterFile::StopReadAhead() {
  for (AheadBlock& block : m_ahead) {
    WaitForReadAhead(block);
    if (!block.worker || !block.worker->ThreadExists()) continue;
    block.signal.Change([&] { block.state = AheadState::Quit; });
    block.worker->Close();
  }
}

HRESULT CBaseSplitterFile::FillCache(int64_t position, int64_t length) {
  if (m_fReadAhead && m_prevlen > 0 && m_prevpos <= position && position < m_prevpos + m_prevlen) {
    // Back in the block before: it is still here.
    m_pCache.swap(m_pPrev);
    std::swap(m_cachepos, m_prevpos);
    std::swap(m_cachelen, m_prevlen);
    return S_OK;
  }
  // A fill at or a little past the end of the last one: the file is being
  // read straight through (samples of several streams interleaved are read
  // a little out of order, so the next fill rarely starts exactly there).
  const int64_t end = m_cachepos + m_cachelen;
  const bool forward = m_cachelen > 0 && position >= end && position - end < m_cachetotal;
  if (m_fReadAhead && m_cachelen > 0) {
    // The block left behind is kept: samples of several streams take turns
    // on both sides of a block's end.
    if (!m_pPrev) m_pPrev.reset(new (std::nothrow) BYTE[size_t(m_cachetotal)]);
    if (m_pPrev) {
      m_pCache.swap(m_pPrev);
      m_prevpos = m_cachepos;
      m_prevlen = m_cachelen;
    }
  }
  // A read that fails may still have written part of the buffer: the old
  // range is no longer there.
  m_cachelen = 0;
  bool readAhead = false;
  for (AheadBlock& block : m_ahead) {
    if (!block.pending || position < block.pos || position >= block.pos + block.len) continue;
    WaitForReadAhead(block);
    // Only a whole block is taken; anything else is read again here, so a
    // failure or a short read comes from this read.
    if (block.hr == S_OK && block.len == std::min(GetAvailableLength() - block.pos, m_cachetotal)) {
      m_pCache.swap(block.data);
      m_cachepos = block.pos;
      m_cachelen = block.len;
      readAhead = true;
    }
    break;
  }
  if (!readAhead) {
    // Reads ahead elsewhere may still be running: they have buffers of
    // their own, and the reader takes reads from several threads.
    HRESULT hr = SyncRead(position, length, m_pCache.get());
    if (hr != S_OK) return hr;
    m_cachepos = position;
    m_cachelen = length;
  }
  if (m_fReadAhead && m_fRandomAccess && !m_fStreaming && (forward || readAhead)) {
    // The blocks after this one: those already being read go on, the
    // blocks left over start on the others.
    bool wanted[kAheadBlocks] = {};
    int64_t want[kAheadBlocks], wantLength[kAheadBlocks];
    int count = 0;
    for (int64_t next = m_cachepos + m_cachelen; count < kAheadBlocks; ++count) {
      const int64_t n = std::min(GetAvailableLength() - next, m_cachetotal);
      if (n <= 0) break;
      want[count] = next, wantLength[count] = n;
      next += n;
    }
    bool covered[kAheadBlocks] = {};
    for (int i = 0; i < count; ++i) {
      for (int k = 0; k < kAheadBlocks; ++k) {
        AheadBlock& block = m_ahead[k];
        if (!wanted[k] && block.pending && block.pos == want[i] && block.len == wantLength[i]) {
          wanted[k] = covered[i] = true;
          break;
        }
      }
    }
    for (int i = 0; i < count; ++i) {
      if (covered[i]) continue;
      for (int k = 0; k < kAheadBlocks; ++k) {
        if (wanted[k]) continue;
        WaitForReadAhead(m_ahead[k]);
        wanted[k] = true;
        StartReadAhead(m_ahead[k], want[i], wantLength[i]);
        break;
      }
    }
  }
  return S_OK;
}

int64_t CBaseSplitterFile::GetAvailableLength(bool refresh) {
  LONGLONG total = 0, available = 0;
  if (m_fStreaming) {
    if (SUCCEEDED(m_pAsyncReader->Length(&total, &available))) m_len = available;
  } else if (refresh) {
    if (SUCCEEDED(m_pAsyncReader->Length(&total, &available))) m_len = total;
  }
  return m_len;
}

int64_t CBaseSplitterFile::QueryAvailableBytes() {
  LONGLONG total = 0, available = 0;
  m_pAsyncReader->Length(&total, &available);
  return available;
}

int64_t CBaseSplitterFile::GetRemaining() { return std::max<int64_t>(GetAvailableLength() - GetPosition(), 0); }

void CBaseSplitterFile::Seek(int64_t position) {
  int64_t length = GetAvailableLength();
  m_pos = std::min(std::max<int64_t>(position, 0), length);
  ResetBits();
}

HRESULT CBaseSplitterFile::SyncRead(int64_t position, int64_t length, BYTE* data) {
  // The reader takes 32-bit lengths: callers pass at most the cache size or
  // a chunk of it.
  return m_pAsyncReader->SyncRead(position, LONG(length), data);
}

HRESULT CBaseSplitterFile::Read(BYTE* data, int64_t length) {
  if (!m_pAsyncReader) return E_NOINTERFACE;
  if (length < 0) return E_INVALIDARG;
  if (!m_fRandomAccess) {
    LONGLONG total = 0, available = -1;
    m_pAsyncReader->Length(&total, &available);
    if (total == available) {
      m_fRandomAccess = true;
      OnSourceComplete();
    }
  }
  if (m_cachetotal == 0 || !m_pCache) {
    // Without a cache, one read; split into pieces the reader can take.
    HRESULT hr = S_OK;
    while (length > 0) {
      int64_t chunk = std::min<int64_t>(length, LONG_MAX);
      hr = SyncRead(m_pos, chunk, data);
      if (hr != S_OK) return hr;
      m_pos += chunk;
      data += chunk;
      length -= chunk;
    }
    return hr;
  }

  if (m_cachepos <= m_pos && m_pos < m_cachepos + m_cachelen) {
    int64_t n = std::min(length, m_cachepos + m_cachelen - m_pos);
    memcpy(data, &m_pCache[size_t(m_pos - m_cachepos)], size_t(n));
    data += n;
    length -= n;
    m_pos += n;
  }
  while (length > m_cachetotal) {
    HRESULT hr = SyncRead(m_pos, m_cachetotal, data);
    if (hr != S_OK) return hr;
    data += m_cachetotal;
    length -= m_cachetotal;
    m_pos += m_cachetotal;
  }
  HRESULT hr = S_OK;
  while (length > 0) {
    int64_t chunk = std::min(GetAvailableLength() - m_pos, m_cachetotal);
    if (chunk <= 0) return S_FALSE;  // the data ends here
    // The fill may hold a block read ahead that begins before m_pos.
    hr = FillCache(m_pos, chunk);
    if (hr != S_OK) return hr;
    int64_t copy = std::min(length, m_cachepos + m_cachelen - m_pos);
    memcpy(data, &m_pCache[size_t(m_pos - m_cachepos)], size_t(copy));
    data += copy;
    length -= copy;
    m_pos += copy;
  }
  return hr;
}

HRESULT CBaseSplitterFile::ReadBytes(BYTE* data, int64_t length) {
  Seek(GetPosition());
  return Read(data, length);
}

uint64_t CBaseSplitterFile::ReadBits(int count, bool peek) {
  if (count <= 0 || count > 64) return 0;
  if (count > 56) {
    // Gathering whole bytes, a buffer already holding some bits would push
    // the oldest ones out of 64: read wide fields in two parts.
    int64_t pos = m_pos;
    uint64_t buffer = m_bitbuff;
    int length = m_bitlen;
    uint64_t high = ReadBits(count - 32);
    uint64_t value = (high << 32) | ReadBits(32);
    if (peek) {
      m_pos = pos;
      m_bitbuff = buffer;
      m_bitlen = length;
    }
    return value;
  }
  while (m_bitlen < count) {
    BYTE b = 0;
    if (Read(&b, 1) != S_OK) return 0;
    m_bitbuff = (m_bitbuff << 8) | b;
    m_bitlen += 8;
  }
  uint64_t mask = count == 64 ? ~uint64_t(0) : ((uint64_t(1) << count) - 1);
  uint64_t value = (m_bitbuff >> (m_bitlen - count)) & mask;
  if (!peek) {
    m_bitlen -= count;
    m_bitbuff &= m_bitlen == 0 ? 0 : (~uint64_t(0) >> (64 - m_bitlen));
  }
  return value;
}

uint64_t CBaseSplitterFile::ReadExpGolomb() {
  int zeros = 0;
  while (zeros < 64 && ReadBits(1) == 0) ++zeros;
  if (zeros == 0 || zeros >= 64) return 0;  // 64 zeros: no code (or no data)
  return (uint64_t(1) << zeros) - 1 + ReadBits(zeros);
}

int64_t CBaseSplitterFile::ReadSignedExpGolomb() {
  uint64_t v = ReadExpGolomb();
  int64_t magnitude = int64_t((v + 1) / 2);
  return (v & 1) ? magnitude : -magnitude;
}

HRESULT CBaseSplitterFile::WaitForData(int64_t bytes, DWORD milliseconds) {
  int64_t remaining = GetAvailableLength() - GetPosition();
  if (!m_fStreaming) return remaining > 0 ? S_OK : E_FAIL;
  if (remaining >= bytes) return S_OK;
  if (milliseconds > 0) Sleep(milliseconds);
  return S_FALSE;
}

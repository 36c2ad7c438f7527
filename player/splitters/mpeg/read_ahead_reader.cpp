/*
 * Keeps one block of the source in memory and answers reads from it. SyncRead and Peek both go
 * through Fill, which either leaves the block covering the request or returns false; SyncRead then
 * passes the request to the inner reader, and Peek gives null. They share the block and its growth
 * state without a lock.
 */
#include "read_ahead_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mpeg {

IAsyncReader* ReadAheadReader::Wrap(IAsyncReader* inner) {
  if (!inner) return nullptr;
  // Allocated once at the largest size, so growing blocks never need a new buffer.
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kMaxBlock]);
  if (!block) return nullptr;
  return new (std::nothrow) ReadAheadReader(inner, std::move(block));
}

ReadAheadReader::ReadAheadReader(IAsyncReader* inner, std::unique_ptr<BYTE[]> block)
    : m_inner(inner), m_block(std::move(block)) {}

STDMETHODIMP ReadAheadReader::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IAsyncReader) {
    *ppv = static_cast<IAsyncReader*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ReadAheadReader::AddRef() { return ++m_ref; }

STDMETHODIMP_(ULONG) ReadAheadReader::Release() {
  // Kept in a local because m_ref is gone after the delete.
  const ULONG left = --m_ref;
  if (left == 0) delete this;
  return left;
}

bool ReadAheadReader::Fill(LONGLONG position, LONG length) {
  if (position < 0 || length <= 0 || length > kMaxBlock) return false;
  if (m_blockLen > 0 && position >= m_blockPos && position + length <= m_blockPos + m_blockLen) return true;
  // Reading on from the block (or from inside it) doubles the next block;
  // a jump elsewhere starts small again.
  const bool on = m_blockLen > 0 && position >= m_blockPos && position <= m_blockPos + m_blockLen;
  m_next = on ? std::min(2 * m_next, kMaxBlock) : kBlock;
  LONGLONG total = 0, available = 0;
  if (FAILED(m_inner->Length(&total, &available))) return false;
  // Clipped at the data available: at 65536 with 100000 available, a planned 131072 becomes 34464.
  const LONG n = LONG(std::min<LONGLONG>(std::max(m_next, length), available - position));
  if (n < length) return false;
  // Emptied first, since a failed read may have overwritten part of the buffer; the next Fill then
  // restarts at kBlock.
  m_blockLen = 0;
  if (m_inner->SyncRead(position, n, m_block.get()) != S_OK) return false;
  m_blockPos = position;
  m_blockLen = n;
  return true;
}

STDMETHODIMP ReadAheadReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (!buffer || !Fill(position, length)) return m_inner->SyncRead(position, length, buffer);
  memcpy(buffer, &m_block[size_t(position - m_blockPos)], size_t(length));
  return S_OK;
}

const BYTE* ReadAheadReader::Peek(LONGLONG position, LONG length) {
  return Fill(position, length) ? &m_block[size_t(position - m_blockPos)] : nullptr;
}

}  // namespace mpeg

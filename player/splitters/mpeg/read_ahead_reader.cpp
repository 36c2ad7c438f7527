#include "read_ahead_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace mpeg {

IAsyncReader* ReadAheadReader::Wrap(IAsyncReader* inner) {
  if (!inner) return nullptr;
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
  const ULONG left = --m_ref;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP ReadAheadReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (position < 0 || length <= 0 || !buffer || length > kMaxBlock) return m_inner->SyncRead(position, length, buffer);
  if (m_blockLen > 0 && position >= m_blockPos && position + length <= m_blockPos + m_blockLen) {
    memcpy(buffer, &m_block[size_t(position - m_blockPos)], size_t(length));
    return S_OK;
  }
  // Reading on from the block (or from inside it) doubles the next block;
  // a jump elsewhere starts small again.
  const bool on = m_blockLen > 0 && position >= m_blockPos && position <= m_blockPos + m_blockLen;
  m_next = on ? std::min(2 * m_next, kMaxBlock) : kBlock;
  LONGLONG total = 0, available = 0;
  if (SUCCEEDED(m_inner->Length(&total, &available))) {
    const LONG n = LONG(std::min<LONGLONG>(std::max(m_next, length), available - position));
    if (n >= length) {
      m_blockLen = 0;
      if (m_inner->SyncRead(position, n, m_block.get()) == S_OK) {
        m_blockPos = position;
        m_blockLen = n;
        memcpy(buffer, m_block.get(), size_t(length));
        return S_OK;
      }
    }
  }
  return m_inner->SyncRead(position, length, buffer);
}

}  // namespace mpeg

/*
 * Walks its own copy of a format list for OLE, with a position that Next and Skip advance, Reset
 * rewinds and Clone carries over to an independent enumerator.
 */
#include <cstdint>

#include "ui/items/dragdrop/dragdrop.h"

CEnumFormatEtc::CEnumFormatEtc(const FORMATETC* formats, size_t count) : m_formats(formats, formats + count) {}

CEnumFormatEtc::CEnumFormatEtc(const std::vector<FORMATETC>& formats) : m_formats(formats) {}

STDMETHODIMP CEnumFormatEtc::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEnumFORMATETC) {
    *object = static_cast<IEnumFORMATETC*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumFormatEtc::AddRef() { return ++m_refCount; }

STDMETHODIMP_(ULONG) CEnumFormatEtc::Release() {
  ULONG left = --m_refCount;
  if (left == 0) delete this;
  return left;
}

// A short read still advances: at position 1 of 3, asking for 4 copies two records, sets fetched
// to 2 and returns S_FALSE. Without fetched the caller could not learn how many arrived, so only a
// count of 1 is accepted then.
STDMETHODIMP CEnumFormatEtc::Next(ULONG count, FORMATETC* records, ULONG* fetched) {
  if (fetched) *fetched = 0;
  LONG size = LONG(m_formats.size());
  if (count == 0 || !records || m_position >= size || (!fetched && count != 1)) return S_FALSE;
  ULONG copied = 0;
  while (copied < count && m_position < size) records[copied++] = m_formats[size_t(m_position++)];
  if (fetched) *fetched = copied;
  return copied == count ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumFormatEtc::Skip(ULONG count) {
  // Skipping exactly to the end fails, as callers of this enumerator expect.
  if (uint64_t(m_position) + count >= m_formats.size()) return S_FALSE;
  m_position += LONG(count);
  return S_OK;
}

STDMETHODIMP CEnumFormatEtc::Reset() {
  m_position = 0;
  return S_OK;
}

STDMETHODIMP CEnumFormatEtc::Clone(IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  auto* copy = new (std::nothrow) CEnumFormatEtc(m_formats);
  if (!copy) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  copy->m_position = m_position;
  // A new enumerator starts at a count of zero, so this is the one reference the caller receives.
  copy->AddRef();
  *out = copy;
  return S_OK;
}

/*
 * Holds clipboard and drag data in memory as two parallel lists, formats and media. SetData
 * appends a pair, GetData searches the formats and hands out a duplicate of the medium at the same
 * index, and EnumFormatEtc lists what is held. The object keeps its own media until it is
 * destroyed, so a receiver can release what it got without touching them.
 */
#include <cwchar>

#include "ui/items/dragdrop/dragdrop.h"

bool DuplicateMedium(STGMEDIUM* dest, const STGMEDIUM* source, CLIPFORMAT format) {
  // Clears the union first, so that an empty source medium gives an empty copy.
  dest->hGlobal = nullptr;
  switch (source->tymed) {
    case TYMED_HGLOBAL:
    case TYMED_GDI:
    case TYMED_MFPICT:
    case TYMED_ENHMF:
      // The handle members share one slot of the union.
      if (source->hGlobal) {
        // The format is passed along because OleDuplicateData chooses by it how to copy: a bitmap
        // or metafile handle is not a block of global memory.
        dest->hGlobal = HGLOBAL(OleDuplicateData(source->hGlobal, format, 0));
        if (!dest->hGlobal) return false;
      }
      break;
    case TYMED_FILE:
      // A file name is a task-allocated string (ReleaseStgMedium frees it
      // with CoTaskMemFree), not a handle OleDuplicateData could copy.
      if (source->lpszFileName) {
        // Counted in bytes with the terminating null: "a.txt" takes (5 + 1) * 2 = 12.
        size_t bytes = (wcslen(source->lpszFileName) + 1) * sizeof(wchar_t);
        dest->lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!dest->lpszFileName) return false;
        memcpy(dest->lpszFileName, source->lpszFileName, bytes);
      }
      break;
    case TYMED_ISTREAM:
      dest->pstm = source->pstm;
      if (dest->pstm) dest->pstm->AddRef();
      break;
    case TYMED_ISTORAGE:
      dest->pstg = source->pstg;
      if (dest->pstg) dest->pstg->AddRef();
      break;
    default:
      break;
  }
  dest->tymed = source->tymed;
  dest->pUnkForRelease = source->pUnkForRelease;
  if (dest->pUnkForRelease) dest->pUnkForRelease->AddRef();
  return true;
}

CIDataObject::CIDataObject(CIDropSource*) {}

CIDataObject::~CIDataObject() {
  for (STGMEDIUM& medium : m_media) ReleaseStgMedium(&medium);
}

STDMETHODIMP CIDataObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDataObject) {
    *object = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CIDataObject::AddRef() { return ++m_refCount; }

STDMETHODIMP_(ULONG) CIDataObject::Release() {
  ULONG left = --m_refCount;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP CIDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!format || !medium) return E_INVALIDARG;
  medium->hGlobal = nullptr;
  for (size_t i = 0; i < m_formats.size(); ++i) {
    const FORMATETC& stored = m_formats[i];
    // tymed is a set of bits, so one common medium type is enough: a request for HGLOBAL or
    // ISTREAM (1 | 4) matches an entry stored as HGLOBAL (1). Aspect and format must be equal. The
    // first match wins, so of two entries for one format the earlier is returned.
    if ((stored.tymed & format->tymed) && stored.dwAspect == format->dwAspect &&
        stored.cfFormat == format->cfFormat) {
      return DuplicateMedium(medium, &m_media[i], stored.cfFormat) ? S_OK : E_OUTOFMEMORY;
    }
  }
  return DV_E_FORMATETC;
}

STDMETHODIMP CIDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

STDMETHODIMP CIDataObject::QueryGetData(FORMATETC* format) {
  if (!format) return E_INVALIDARG;
  if (!(format->dwAspect & DVASPECT_CONTENT)) return DV_E_DVASPECT;
  // The answer without a match is the verdict on the last entry looked at.
  HRESULT verdict = DV_E_TYMED;
  for (const FORMATETC& stored : m_formats) {
    if (stored.tymed & format->tymed) {
      if (stored.cfFormat == format->cfFormat) return S_OK;
      verdict = DV_E_CLIPFORMAT;
    } else {
      verdict = DV_E_TYMED;
    }
  }
  return verdict;
}

STDMETHODIMP CIDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  if (!out) return E_INVALIDARG;
  return DATA_S_SAMEFORMATETC;
}

STDMETHODIMP CIDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
  if (!format || !medium) return E_INVALIDARG;
  try {
    // Room first, so that the two lists never differ in length.
    m_formats.reserve(m_formats.size() + 1);
    m_media.reserve(m_media.size() + 1);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  STGMEDIUM kept{};
  if (release) {
    // The structure copy takes over the caller's handles. On the error returns above nothing was
    // taken, and the medium is still the caller's.
    kept = *medium;
  } else if (!DuplicateMedium(&kept, medium, format->cfFormat)) {
    return E_OUTOFMEMORY;
  }
  // Neither push_back needs to allocate after the reserve calls, so no exception can leave a
  // format without its medium.
  m_formats.push_back(*format);
  m_media.push_back(kept);
  return S_OK;
}

STDMETHODIMP CIDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  // The enumerator works on its own copy of the formats; a later SetData does not change a listing
  // under way.
  auto* enumerator = new (std::nothrow) CEnumFormatEtc(m_formats);
  if (!enumerator) return E_OUTOFMEMORY;
  enumerator->AddRef();
  *out = enumerator;
  return S_OK;
}

STDMETHODIMP CIDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return OLE_E_ADVISENOTSUPPORTED; }
STDMETHODIMP CIDataObject::DUnadvise(DWORD) { return E_NOTIMPL; }
STDMETHODIMP CIDataObject::EnumDAdvise(IEnumSTATDATA**) { return OLE_E_ADVISENOTSUPPORTED; }

/*
 * Keeps three kinds of metadata lists in memory and serves them through COM calls. Text properties
 * sit in the inherited map, and the variant and bulk write paths both end in SetProperty.
 * Appending a resource or chapter adds a default element and then runs the matching Set method, so
 * the rules for null arguments exist once. Setting a chapter clears the sorted flag, and
 * FindChapter sorts again before it searches, which can renumber the chapters.
 */
#include "dsm_bags.h"

#include <algorithm>
#include <cstring>
#include <vector>

volatile LONG CDSMChapter::s_counter = 0;

CDSMResource::CDSMResource() : mime(L"application/octet-stream") {}

CDSMResource::CDSMResource(const CDSMResource& other) { *this = other; }

CDSMResource::CDSMResource(LPCWSTR name_, LPCWSTR description, LPCWSTR mime_, const BYTE* bytes, int length,
                           DWORD_PTR tag_)
    : tag(tag_), name(name_), desc(description), mime(mime_) {
  if (bytes && length > 0) {
    data.SetCount(size_t(length));
    memcpy(data.GetData(), bytes, size_t(length));
  }
}

CDSMResource& CDSMResource::operator=(const CDSMResource& other) {
  if (this != &other) {
    tag = other.tag;
    name = other.name;
    desc = other.desc;
    mime = other.mime;
    data.Copy(other.data);
  }
  return *this;
}

// Takes the value before the increment, so the first chapter gets 0. Copies keep the number of
// their source and do not draw a new one.
CDSMChapter::CDSMChapter() : order(InterlockedIncrement(&s_counter) - 1) {}

CDSMChapter::CDSMChapter(REFERENCE_TIME time, LPCWSTR name_)
    : order(InterlockedIncrement(&s_counter) - 1), rt(time), name(name_) {}

bool CDSMChapter::Less(const CDSMChapter& a, const CDSMChapter& b) {
  if (a.rt != b.rt) return a.rt < b.rt;
  return a.order < b.order;
}

// --- property bag ----------------------------------------------------------

STDMETHODIMP IDSMPropertyBagImpl::Read(ULONG, PROPBAG2* props, IErrorLog*, VARIANT* values, HRESULT* results) {
  if (!props || !values || !results) return E_POINTER;
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Write(ULONG count, PROPBAG2* props, VARIANT* values) {
  if (!props || !values) return E_POINTER;
  for (ULONG i = 0; i < count; ++i) SetPropertyVariant(props[i].pstrName, &values[i]);
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::CountProperties(ULONG* count) {
  if (!count) return E_POINTER;
  *count = ULONG(GetSize());
  return S_OK;
}

// Copies key names starting at pair first; the other PROPBAG2 fields are left as they were. The
// caller frees each name with CoTaskMemFree, including those already counted in filled when a
// later allocation fails.
STDMETHODIMP IDSMPropertyBagImpl::GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* props, ULONG* filled) {
  if (!props || !filled) return E_POINTER;
  *filled = 0;
  // Entries past the last pair are not filled.
  for (ULONG i = 0; i < count && first + i < ULONG(GetSize()); ++i) {
    const CStringW& key = GetKeyAt(int(first + i));
    // Includes the terminating null: TITL takes (4 + 1) * 2 = 10 bytes.
    size_t bytes = (size_t(key.GetLength()) + 1) * sizeof(wchar_t);
    props[i].pstrName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!props[i].pstrName) return E_FAIL;
    memcpy(props[i].pstrName, key.GetString(), bytes);
    ++*filled;
  }
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Read(LPCOLESTR key, VARIANT* value, IErrorLog*) {
  if (!value) return E_POINTER;
  // The caller must pass an empty variant, so no value it still owns gets overwritten.
  if (value->vt != VT_EMPTY) return E_INVALIDARG;
  CStringW stored = key ? Lookup(CStringW(key)) : CStringW();
  // A missing key and a key stored with empty text both end here, while GetProperty returns an
  // empty string for the latter.
  if (stored.IsEmpty()) return E_FAIL;
  value->bstrVal = stored.AllocSysString();
  value->vt = VT_BSTR;
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Write(LPCOLESTR key, VARIANT* value) { return SetPropertyVariant(key, value); }

STDMETHODIMP IDSMPropertyBagImpl::SetPropertyVariant(LPCWSTR key, const VARIANT* value) {
  if (!key || !value) return E_POINTER;
  if ((value->vt & (VT_BYREF | VT_BSTR)) != VT_BSTR) return E_INVALIDARG;
  // A null BSTR is by convention an empty string, and SetProperty would reject a null pointer.
  return SetProperty(key, value->bstrVal ? value->bstrVal : L"");
}

STDMETHODIMP IDSMPropertyBagImpl::SetProperty(LPCWSTR key, LPCWSTR value) {
  if (!key || !value) return E_POINTER;
  CStringW k(key);
  // Add is reached only for a new key, so a key occurs once and an overwritten one keeps its place
  // in the enumeration.
  if (FindKey(k) >= 0)
    SetAt(k, CStringW(value));
  else
    Add(k, CStringW(value));
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::GetProperty(LPCWSTR key, BSTR* value) {
  if (!key || !value) return E_POINTER;
  int i = FindKey(CStringW(key));
  if (i < 0) return E_FAIL;
  *value = GetValueAt(i).AllocSysString();
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::RemoveAllProperties() {
  RemoveAll();
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::RemoveProperty(LPCWSTR key) {
  if (!key) return E_POINTER;
  return Remove(CStringW(key)) ? S_OK : S_FALSE;
}

// --- resource bag ----------------------------------------------------------

STDMETHODIMP_(DWORD) IDSMResourceBagImpl::GetResourceCount() { return DWORD(m_resources.GetCount()); }

STDMETHODIMP IDSMResourceBagImpl::GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data,
                                              DWORD* length, DWORD_PTR* tag) {
  if (data && !length) return E_POINTER;
  if (index >= m_resources.GetCount()) return E_INVALIDARG;
  const CDSMResource& r = m_resources[index];
  if (name) *name = r.name.AllocSysString();
  if (description) *description = r.desc.AllocSysString();
  if (mime) *mime = r.mime.AllocSysString();
  if (data) {
    // An empty resource gets a one-byte block and a length of 0, so a null pointer can only mean
    // that the allocation failed.
    size_t n = r.data.GetCount();
    *data = static_cast<BYTE*>(CoTaskMemAlloc(n ? n : 1));
    if (!*data) return E_OUTOFMEMORY;
    if (n) memcpy(*data, r.data.GetData(), n);
    *length = DWORD(n);
  }
  if (tag) *tag = r.tag;
  return S_OK;
}

// Null strings leave the old text in place. Null data with a nonzero length keeps the old bytes, a
// length of 0 clears them, and the tag is replaced whenever the index is valid.
STDMETHODIMP IDSMResourceBagImpl::SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime,
                                              const BYTE* data, DWORD length, DWORD_PTR tag) {
  if (index >= m_resources.GetCount()) return E_INVALIDARG;
  CDSMResource& r = m_resources[index];
  if (name) r.name = name;
  if (description) r.desc = description;
  if (mime) r.mime = mime;
  if (data || length == 0) {
    r.data.SetCount(length);
    if (data && length) memcpy(r.data.GetData(), data, length);
  }
  r.tag = tag;
  return S_OK;
}

STDMETHODIMP IDSMResourceBagImpl::AppendResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                                                 DWORD length, DWORD_PTR tag) {
  // The default element matters here: with a null mime the new resource stays
  // application/octet-stream.
  size_t index = m_resources.Add(CDSMResource());
  return SetResource(DWORD(index), name, description, mime, data, length, tag);
}

STDMETHODIMP IDSMResourceBagImpl::RemoveResourceAt(DWORD index) {
  if (index >= m_resources.GetCount()) return E_INVALIDARG;
  m_resources.RemoveAt(index);
  return S_OK;
}

STDMETHODIMP IDSMResourceBagImpl::RemoveResources(DWORD_PTR tag) {
  // Tag 0 means everything, not just the resources tagged 0.
  if (tag == 0) {
    m_resources.RemoveAll();
    return S_OK;
  }
  // Runs from the end because RemoveAt moves later elements down; going forward, the neighbour of
  // a removed match would be skipped.
  for (size_t i = m_resources.GetCount(); i-- > 0;)
    if (m_resources[i].tag == tag) m_resources.RemoveAt(i);
  return S_OK;
}

// --- chapter bag -----------------------------------------------------------

STDMETHODIMP_(DWORD) IDSMChapterBagImpl::GetChapterCount() { return DWORD(m_chapters.GetCount()); }

STDMETHODIMP IDSMChapterBagImpl::GetChapter(DWORD index, REFERENCE_TIME* time, BSTR* name) {
  if (index >= m_chapters.GetCount()) return E_INVALIDARG;
  if (time) *time = m_chapters[index].rt;
  if (name) *name = m_chapters[index].name.AllocSysString();
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::SetChapter(DWORD index, REFERENCE_TIME time, LPCWSTR name) {
  if (index >= m_chapters.GetCount()) return E_INVALIDARG;
  m_chapters[index].rt = time;
  if (name) m_chapters[index].name = name;
  m_fSorted = false;
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::AppendChapter(REFERENCE_TIME time, LPCWSTR name) {
  size_t index = m_chapters.Add(CDSMChapter());
  return SetChapter(DWORD(index), time, name);
}

STDMETHODIMP IDSMChapterBagImpl::RemoveChapterAt(DWORD index) {
  if (index >= m_chapters.GetCount()) return E_INVALIDARG;
  // Removal keeps the remaining chapters in order, so the sorted flag stays valid.
  m_chapters.RemoveAt(index);
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::RemoveAllChapters() {
  m_chapters.RemoveAll();
  m_fSorted = false;
  return S_OK;
}

// Finds a chapter with the latest start not after *time, then replaces *time with that start. The
// returned index refers to the sorted array. -1 means there are no chapters or the time lies
// before the first, and *time is left alone.
STDMETHODIMP_(long) IDSMChapterBagImpl::FindChapter(REFERENCE_TIME* time, BSTR* name) {
  if (!time) return -1;
  SortChapters();
  long n = long(m_chapters.GetCount());
  REFERENCE_TIME t = *time;
  long answer = -1;
  if (n > 0 && t >= m_chapters[size_t(n - 1)].rt) {
    answer = n - 1;
  } else {
    long lo = 0, hi = n - 1;
    // answer follows the midpoints: at or before t it takes mid, after t it falls back to -1. With
    // starts 0, 10, 20, 30 and t = 15, mid 1 gives 1, mid 2 gives -1 and sets hi to 2, then mid 1
    // gives 1 again and moves lo to 2, which ends the loop.
    while (lo < hi) {
      long mid = (lo + hi) / 2;
      REFERENCE_TIME midTime = m_chapters[size_t(mid)].rt;
      if (t == midTime) {
        answer = mid;
        break;
      }
      if (t < midTime) {
        answer = -1;
        hi = hi == mid ? mid - 1 : mid;
      } else {
        answer = mid;
        lo = lo == mid ? mid + 1 : mid;
      }
    }
  }
  if (answer < 0) return -1;
  *time = m_chapters[size_t(answer)].rt;
  if (name) *name = m_chapters[size_t(answer)].name.AllocSysString();
  return answer;
}

STDMETHODIMP IDSMChapterBagImpl::SortChapters() {
  if (m_fSorted) return S_FALSE;
  std::vector<CDSMChapter> sorted;
  for (size_t i = 0; i < m_chapters.GetCount(); ++i) sorted.push_back(m_chapters[i]);
  std::stable_sort(sorted.begin(), sorted.end(), CDSMChapter::Less);
  for (size_t i = 0; i < sorted.size(); ++i) m_chapters[i] = sorted[i];
  m_fSorted = true;
  return S_OK;
}

CDSMChapterBag::CDSMChapterBag(LPUNKNOWN outer, HRESULT*) : CUnknown(L"CDSMChapterBag", outer) {}

STDMETHODIMP CDSMChapterBag::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IDSMChapterBag) return GetInterface(static_cast<IDSMChapterBag*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

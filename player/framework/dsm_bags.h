// Metadata bags: text properties (an ordered map of keys such as "TITL" to
// values), attached resources (fonts, pictures) and chapters. The Impl
// classes are mix-ins: the object they are mixed into answers the interface
// ids and owns the reference count. CDSMChapterBag is a stand-alone chapter
// list with its own COM identity.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "atl/atl.h"
#include "dshow/unknown.h"
#include "dsm_interfaces.h"

// A described block of bytes held by value: copying duplicates the data, so a copy does not depend
// on its source.
class CDSMResource {
 public:
  CDSMResource();
  CDSMResource(const CDSMResource& other);
  CDSMResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, int length, DWORD_PTR tag = 0);
  virtual ~CDSMResource() = default;
  CDSMResource& operator=(const CDSMResource& other);

  // Group number chosen by the caller. RemoveResources takes 0 as all resources, so those tagged 0
  // cannot be removed as a group.
  DWORD_PTR tag = 0;
  CStringW name, desc, mime;
  CAtlArray<BYTE> data;
};

class CDSMChapter {
 public:
  CDSMChapter();
  CDSMChapter(REFERENCE_TIME time, LPCWSTR name);
  CDSMChapter(const CDSMChapter& other) = default;
  CDSMChapter& operator=(const CDSMChapter& other) = default;

  // Chapter order: by time, then by insertion.
  static bool Less(const CDSMChapter& a, const CDSMChapter& b);

  // Creation number drawn from s_counter. Less uses it only when two times are equal, and copies
  // carry it along, so sorting through a temporary vector preserves it.
  int order;
  REFERENCE_TIME rt = 0;
  CStringW name;

 private:
  // Shared by all chapters of the module, so it is changed only with interlocked calls.
  static volatile LONG s_counter;
};

// IUnknown is inherited twice, through IDSMPropertyBag and IPropertyBag, so a host must cast to
// one of them first when it needs an IUnknown pointer. Both interfaces also bring a Read and a
// Write; the parameter lists tell them apart.
class IDSMPropertyBagImpl : public CSimpleMap<CStringW, CStringW>, public IDSMPropertyBag, public IPropertyBag {
 public:
  virtual ~IDSMPropertyBagImpl() { RemoveAll(); }

  // IPropertyBag2
  STDMETHODIMP Read(ULONG count, PROPBAG2* props, IErrorLog* log, VARIANT* values, HRESULT* results) override;
  STDMETHODIMP Write(ULONG count, PROPBAG2* props, VARIANT* values) override;
  STDMETHODIMP CountProperties(ULONG* count) override;
  STDMETHODIMP GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* props, ULONG* filled) override;
  STDMETHODIMP LoadObject(LPCOLESTR, DWORD, IUnknown*, IErrorLog*) override { return E_NOTIMPL; }
  // IPropertyBag
  STDMETHODIMP Read(LPCOLESTR key, VARIANT* value, IErrorLog* log) override;
  STDMETHODIMP Write(LPCOLESTR key, VARIANT* value) override;
  // IDSMPropertyBag
  STDMETHODIMP SetPropertyVariant(LPCWSTR key, const VARIANT* value) override;
  STDMETHODIMP SetProperty(LPCWSTR key, LPCWSTR value) override;
  STDMETHODIMP GetProperty(LPCWSTR key, BSTR* value) override;
  STDMETHODIMP RemoveAllProperties() override;
  STDMETHODIMP RemoveProperty(LPCWSTR key) override;
};

// Indexes are positions in m_resources and shift down after a removal; tags do not.
class IDSMResourceBagImpl : public IDSMResourceBag {
 public:
  virtual ~IDSMResourceBagImpl() = default;

  STDMETHODIMP_(DWORD) GetResourceCount() override;
  STDMETHODIMP GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data, DWORD* length,
                           DWORD_PTR* tag) override;
  STDMETHODIMP SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                           DWORD length, DWORD_PTR tag) override;
  STDMETHODIMP AppendResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                              DWORD_PTR tag) override;
  STDMETHODIMP RemoveResourceAt(DWORD index) override;
  STDMETHODIMP RemoveResources(DWORD_PTR tag) override;

  CAtlArray<CDSMResource> m_resources;
};

// An index holds only until the next sort, which FindChapter can trigger.
class IDSMChapterBagImpl : public IDSMChapterBag {
 public:
  virtual ~IDSMChapterBagImpl() = default;

  STDMETHODIMP_(DWORD) GetChapterCount() override;
  STDMETHODIMP GetChapter(DWORD index, REFERENCE_TIME* time, BSTR* name) override;
  STDMETHODIMP SetChapter(DWORD index, REFERENCE_TIME time, LPCWSTR name) override;
  STDMETHODIMP AppendChapter(REFERENCE_TIME time, LPCWSTR name) override;
  STDMETHODIMP RemoveChapterAt(DWORD index) override;
  STDMETHODIMP RemoveAllChapters() override;
  STDMETHODIMP_(long) FindChapter(REFERENCE_TIME* time, BSTR* name) override;
  STDMETHODIMP SortChapters() override;

  CAtlArray<CDSMChapter> m_chapters;
  // True only while m_chapters is known to be in Less order. The array is public, so code that
  // changes it directly must clear this flag, or FindChapter will search unsorted data.
  bool m_fSorted = false;
};

// Joins the mix-in to CUnknown, which handles the interface ids other than IID_IDSMChapterBag.
class CDSMChapterBag : public CUnknown, public IDSMChapterBagImpl {
 public:
  CDSMChapterBag(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
};

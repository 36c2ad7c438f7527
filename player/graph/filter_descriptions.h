// What the graph builder knows about a filter before it exists: class id,
// name, merit, the input types it takes and, for sources, the protocols,
// extensions and check-byte patterns it answers to. Each description can
// create its filter. CFGFilterList is the ordered candidate list the
// builder walks: it drops duplicates, sorts by group, merit and tie-breaks,
// and hides descriptions below the usable merit.
//
// Merits are unsigned 64-bit: bits 16 to 47 hold a DirectShow merit, the
// bits around it let a description rank itself between or above those.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <vector>

#include "atl/atl.h"

constexpr UINT64 FILTER_MERIT_USABLE = 0x0000002000010000ull;  // MERIT_DO_NOT_USE + 1
constexpr UINT64 FILTER_MERIT_BLOCKED = 0x0000002000000000ull;  // MERIT_DO_NOT_USE

// Puts a DirectShow merit into bits 16 to 47, keeping the other bits.
inline UINT64 WithDirectShowMerit(UINT64 merit, DWORD dsMerit) {
  return (merit & ~0x0000FFFFFFFF0000ull) | (UINT64(dsMerit) << 16);
}

class CFGFilter {
 public:
  CFGFilter(const CLSID& clsid, const CStringW& name, UINT64 merit);
  virtual ~CFGFilter();
  CFGFilter(const CFGFilter&) = delete;
  CFGFilter& operator=(const CFGFilter&) = delete;

  CLSID GetClassId() const { return m_clsid; }
  CStringW GetName() const { return m_name; }
  UINT64 GetMerit() const { return m_merit; }

  const CAtlArray<GUID>& GetMediaTypes() const { return m_types; }
  void AddMediaType(const GUID& major, const GUID& sub);
  // The given array is read as (major, subtype) pairs; true when one of
  // ours matches one of them. GUID_NULL is a wildcard only when loose.
  bool MatchesMediaTypes(const CAtlArray<GUID>& types, bool exact) const;

  // Returns the filter with one reference; may append objects that belong
  // with it, which the graph builder keeps while the filter is in its graph.
  virtual HRESULT CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>& extra) = 0;

  // Source filters only; filled by whoever builds the description.
  CAtlList<CStringW> m_protocols;
  CAtlList<CStringW> m_extensions;
  CAtlList<CStringW> m_checkBytes;

 protected:
  CLSID m_clsid;
  CStringW m_name;
  UINT64 m_merit;
  CAtlArray<GUID> m_types;
};

// A filter registered on the machine, known by a moniker or a class id.
class CFGFilterRegistry : public CFGFilter {
 public:
  CFGFilterRegistry(IMoniker* moniker, UINT64 merit = FILTER_MERIT_USABLE);
  CFGFilterRegistry(const CLSID& clsid, UINT64 merit = FILTER_MERIT_USABLE);
  // Another description of the same class as `read`, without reading the registry again.
  CFGFilterRegistry(const CFGFilterRegistry& read, bool) : CFGFilter(read.m_clsid, read.m_name, read.m_merit) {
    m_types.Copy(read.m_types);
  }

  IMoniker* GetMoniker() const { return m_moniker; }  // not AddRef'd
  CStringW GetDisplayName() const { return m_displayName; }
  HRESULT CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>& extra) override;

 private:
  void ReadFromRegistry();
  void ReadFilterData(const BYTE* data, size_t size);
  void ApplyMerit(UINT64 given);

  CStringW m_displayName;
  CComPtr<IMoniker> m_moniker;
};

// A system video renderer, created by class id; carries the video window.
class CFGFilterVideoRenderer : public CFGFilter {
 public:
  CFGFilterVideoRenderer(HWND wnd, const CLSID& clsid, const CStringW& name, UINT64 merit = FILTER_MERIT_USABLE);
  HWND GetWindow() const { return m_wnd; }
  HRESULT CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>& extra) override;

 private:
  HWND m_wnd;
};

class CFGFilterList {
 public:
  CFGFilterList() = default;
  ~CFGFilterList() { RemoveAll(); }
  CFGFilterList(const CFGFilterList&) = delete;
  CFGFilterList& operator=(const CFGFilterList&) = delete;

  // An owned description that is dropped as a duplicate is deleted at once.
  void Add(CFGFilter* filter, int group, bool exactMatch, bool owned);
  void RemoveAll();

  // The sorted, usable descriptions; built on first use after a change.
  const std::vector<CFGFilter*>& Sorted();
  size_t GetEntryCount() const { return m_entries.size(); }

 private:
  struct Entry {
    int index;
    CFGFilter* filter;
    int group;
    bool exactMatch;
    bool owned;
  };
  std::vector<Entry> m_entries;
  std::vector<CFGFilter*> m_sorted;
};

// Filter data as the registry keeps it (version 2 layout). Reads the
// DirectShow merit and the (major, subtype) pairs of the input pins; stops
// at the first field that doesn't fit. Returns whether a merit was read.
bool ParseFilterDataDirect(const BYTE* data, size_t size, DWORD& dsMerit, CAtlArray<GUID>& types);
// The same through the system filter mapper's parser, which reads version
// 1 data too; false when the mapper or its parser is not available or
// refuses the data.
bool ParseFilterDataWithMapper(const BYTE* data, size_t size, DWORD& dsMerit, CAtlArray<GUID>& types);
// Where that parser comes from: the system filter mapper, or a parser a
// test puts in its place (null puts the mapper back). The answers kept so
// far are forgotten.
struct IAMFilterData;
using FilterDataParserMaker = HRESULT (*)(IAMFilterData** parser);
void SetFilterDataParserMaker(FilterDataParserMaker maker);

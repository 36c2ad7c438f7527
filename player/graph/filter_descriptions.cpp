#include "filter_descriptions.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "dshow/interfaces.h"
#include "graph_helpers.h"
#include "media_helpers.h"
#include "reg_key.h"

// The device category under which DirectShow registers its filters.
static const wchar_t kInstanceKey[] = L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance";

// ---- CFGFilter ----

CFGFilter::CFGFilter(const CLSID& clsid, const CStringW& name, UINT64 merit)
    : m_clsid(clsid), m_name(name), m_merit(merit) {}

CFGFilter::~CFGFilter() = default;

void CFGFilter::AddMediaType(const GUID& major, const GUID& sub) {
  m_types.Add(major);
  m_types.Add(sub);
}

static bool PairMatches(const GUID& major1, const GUID& sub1, const GUID& major2, const GUID& sub2, bool exact) {
  if (exact)
    return major1 == major2 && major1 != GUID_NULL && sub1 == sub2 && sub1 != GUID_NULL;
  return (major1 == major2 || major1 == GUID_NULL || major2 == GUID_NULL) &&
         (sub1 == sub2 || sub1 == GUID_NULL || sub2 == GUID_NULL);
}

bool CFGFilter::MatchesMediaTypes(const CAtlArray<GUID>& types, bool exact) const {
  // Odd trailing elements on either side are not a pair and are ignored.
  for (size_t i = 0; i + 1 < m_types.GetCount(); i += 2)
    for (size_t j = 0; j + 1 < types.GetCount(); j += 2)
      if (PairMatches(m_types[i], m_types[i + 1], types[j], types[j + 1], exact)) return true;
  return false;
}

// ---- registry reading ----

namespace {

using qm_graph::RegKey;

// Reads a text value of at most `maxChars` characters. Values of another
// type, longer ones and failed reads leave `out` untouched; a value stored
// without its terminating zero is taken up to its stored length.
bool ReadRegText(HKEY key, const wchar_t* name, CStringW& out, DWORD maxChars = 0x8000) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  if (bytes / sizeof(wchar_t) > maxChars) return false;
  std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD got = DWORD(buf.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  size_t chars = std::min<size_t>(got / sizeof(wchar_t), buf.size() - 1);
  buf[chars] = L'\0';
  out = buf.data();
  return true;
}

bool ReadRegBinary(HKEY key, const wchar_t* name, std::vector<BYTE>& out) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_BINARY) return false;
  out.resize(bytes);
  DWORD got = bytes;
  if (RegQueryValueExW(key, name, nullptr, &type, out.data(), &got) != ERROR_SUCCESS || type != REG_BINARY)
    return false;
  out.resize(std::min<DWORD>(got, bytes));
  return true;
}

uint32_t ReadU32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// Filter data layout (all fields unsigned 32-bit little-endian, offsets from
// the start of the data):
//   header  +0 version (2), +4 merit, +8 pin count, +12 unused
//   pin     +0 signature, +4 flags (bit 3: output), +8 unused,
//           +12 media-type count, +16..+24 unused; its type records follow
//   type    +0 signature, +4 unused, +8 major-type GUID offset,
//           +12 subtype GUID offset
// Offsets point past the record into the data; a record whose GUIDs lie
// before its own end or outside the data is skipped.
bool ParseFilterDataDirect(const BYTE* data, size_t size, DWORD& dsMerit, CAtlArray<GUID>& types) {
  auto fits = [size](size_t at, size_t len) { return at <= size && len <= size - at; };
  if (!data || !fits(0, 4) || ReadU32(data) != 2) return false;
  if (!fits(4, 4)) return false;
  dsMerit = ReadU32(data + 4);
  types.RemoveAll();
  if (!fits(8, 4)) return true;
  uint32_t pins = ReadU32(data + 8);
  size_t at = 16;
  for (uint32_t p = 0; p < pins; p++) {
    if (!fits(at, 24)) break;
    bool output = (ReadU32(data + at + 4) & REG_PINFLAG_B_OUTPUT) != 0;
    uint32_t count = ReadU32(data + at + 12);
    at += 24;
    for (uint32_t t = 0; t < count; t++) {
      if (!fits(at, 16)) return true;
      size_t end = at + 16;
      uint32_t majorAt = ReadU32(data + at + 8), subAt = ReadU32(data + at + 12);
      if (!output && majorAt >= end && subAt >= end && fits(majorAt, 16) && fits(subAt, 16)) {
        GUID major, sub;
        memcpy(&major, data + majorAt, sizeof(GUID));
        memcpy(&sub, data + subAt, sizeof(GUID));
        types.Add(major);
        types.Add(sub);
      }
      at = end;
    }
  }
  return true;
}

// True when every record the header promises, and every GUID its type
// records point at, lies inside the data. The system parser follows the
// data's counts and offsets without such checks, so only whole data is
// handed to it. Version 1 data is laid out in the same records (the
// parser turns its pins into version 1 pin descriptions).
static bool FilterDataIsWhole(const BYTE* data, size_t size) {
  auto fits = [size](size_t at, size_t len) { return at <= size && len <= size - at; };
  if (!data || !fits(0, 16)) return false;
  const uint32_t version = ReadU32(data);
  if (version != 1 && version != 2) return false;
  uint32_t pins = ReadU32(data + 8);
  size_t at = 16;
  for (uint32_t p = 0; p < pins; p++) {
    if (!fits(at, 24)) return false;
    // The system parser follows the pin's other fields too (measured: a
    // nonzero +20 makes it read outside): +8 must be zero or lie inside,
    // +16 and +20 must be zero.
    uint32_t at8 = ReadU32(data + at + 8);
    if ((at8 && !fits(at8, 16)) || ReadU32(data + at + 16) != 0 || ReadU32(data + at + 20) != 0) return false;
    uint32_t count = ReadU32(data + at + 12);
    at += 24;
    for (uint32_t t = 0; t < count; t++) {
      if (!fits(at, 16) || !fits(ReadU32(data + at + 8), 16) || !fits(ReadU32(data + at + 12), 16)) return false;
      at += 16;
    }
  }
  return true;
}

template <class Pin>
static void AddPinTypes(const Pin& pin, CAtlArray<GUID>& types) {
  for (UINT i = 0; i < pin.nMediaTypes; i++) {
    const REGPINTYPES& t = pin.lpMediaType[i];
    if (!t.clsMajorType || !t.clsMinorType) break;
    types.Add(*t.clsMajorType);
    types.Add(*t.clsMinorType);
  }
}

namespace {

// The system parser's answer for one blob.
struct ParsedFilterData {
  bool answered = false;  // false: no mapper, or it could not be asked
  bool ok = false;
  DWORD merit = 0;
  std::vector<GUID> types;
};

HRESULT MakeSystemParser(IAMFilterData** parser) {
  return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IAMFilterData,
                          reinterpret_cast<void**>(parser));
}

std::atomic<FilterDataParserMaker> g_makeParser{MakeSystemParser};

ParsedFilterData AskMapper(const BYTE* data, size_t size) {
  ParsedFilterData r;
  CComPtr<IAMFilterData> parser;
  if (FAILED(g_makeParser.load()(&parser)) || !parser) return r;
  r.answered = true;
  // The parser only reads the buffer; the cast suits its signature.
  BYTE* out = nullptr;
  if (FAILED(parser->ParseFilterData(const_cast<BYTE*>(data), ULONG(size), &out)) || !out) return r;
  // The result is a pointer to the REGFILTER2 the parser allocated.
  REGFILTER2* rf = *reinterpret_cast<REGFILTER2**>(out);
  if (!rf) return r;
  CAtlArray<GUID> types;
  r.ok = true;
  r.merit = rf->dwMerit;
  if (rf->dwVersion == 1) {
    for (ULONG i = 0; rf->rgPins && i < rf->cPins; i++)
      if (!rf->rgPins[i].bOutput) AddPinTypes(rf->rgPins[i], types);
  } else if (rf->dwVersion == 2) {
    for (ULONG i = 0; rf->rgPins2 && i < rf->cPins2; i++)
      if (!(rf->rgPins2[i].dwFlags & REG_PINFLAG_B_OUTPUT)) AddPinTypes(rf->rgPins2[i], types);
  }
  CoTaskMemFree(rf);
  r.types.assign(types.GetData(), types.GetData() + types.GetCount());
  return r;
}

// Making the system mapper costs milliseconds (7.6 ms measured under Wine)
// and a graph build reads the same few registrations for every file, so
// the parser's answers are kept by the blob's bytes: a changed
// registration is a new key and is parsed again.
std::mutex g_parsedLock;
std::map<std::vector<BYTE>, ParsedFilterData> g_parsed;
constexpr size_t kMaxParsed = 512;

}  // namespace

void SetFilterDataParserMaker(FilterDataParserMaker maker) {
  std::lock_guard<std::mutex> lock(g_parsedLock);
  g_makeParser = maker ? maker : MakeSystemParser;
  g_parsed.clear();
}

bool ParseFilterDataWithMapper(const BYTE* data, size_t size, DWORD& dsMerit, CAtlArray<GUID>& types) {
  if (size > 0xFFFFFFFFu || !FilterDataIsWhole(data, size)) return false;
  std::vector<BYTE> key(data, data + size);
  ParsedFilterData r;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(g_parsedLock);
    auto it = g_parsed.find(key);
    if (it != g_parsed.end()) {
      r = it->second;
      known = true;
    }
  }
  if (!known) {
    r = AskMapper(data, size);
    if (!r.answered) return false;
    std::lock_guard<std::mutex> lock(g_parsedLock);
    if (g_parsed.size() >= kMaxParsed) g_parsed.clear();
    g_parsed.emplace(std::move(key), r);
  }
  if (!r.ok) return false;
  dsMerit = r.merit;
  for (const GUID& g : r.types) types.Add(g);
  return true;
}

// ---- filters registered under another name ----

namespace {

// The category's instance subkeys by the class id their "CLSID" value
// names. Walking every instance costs a registry open and read per filter
// (tens of milliseconds for a builder's blocked classes, which are mostly
// not registered at all), so the walk is kept and made again only when the
// key's last write time or its number of subkeys changes, which creating
// or deleting a registration does.
struct InstanceIndex {
  std::mutex lock;
  bool read = false;
  FILETIME written = {};
  DWORD subkeys = 0;
  std::map<std::wstring, std::wstring> byClsid;  // upper-case class id text -> subkey
};

InstanceIndex g_instances;

void IndexInstances(HKEY instances, InstanceIndex& index) {
  index.byClsid.clear();
  wchar_t sub[257];
  for (DWORD i = 0;; i++) {
    DWORD len = 257;
    LONG rc = RegEnumKeyExW(instances, i, sub, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    RegKey candidate;
    CStringW text;
    if (!candidate.Open(instances, sub) || !ReadRegText(candidate.Get(), L"CLSID", text, 256)) continue;
    GUID clsid = GuidFromString(text);
    if (clsid == GUID_NULL) continue;
    // The first subkey naming a class wins, as the walk in key order did.
    index.byClsid.emplace(GuidToString(clsid).MakeUpper().GetString(), sub);
  }
}

}  // namespace

static bool FindInstanceByClsidValue(HKEY instances, const CLSID& clsid, CStringW& subkey) {
  FILETIME written = {};
  DWORD subkeys = 0;
  if (RegQueryInfoKeyW(instances, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &written) != ERROR_SUCCESS)
    return false;
  std::lock_guard<std::mutex> hold(g_instances.lock);
  if (!g_instances.read || subkeys != g_instances.subkeys || CompareFileTime(&written, &g_instances.written) != 0) {
    IndexInstances(instances, g_instances);
    g_instances.read = true;
    g_instances.written = written;
    g_instances.subkeys = subkeys;
  }
  auto it = g_instances.byClsid.find(GuidToString(clsid).MakeUpper().GetString());
  if (it == g_instances.byClsid.end()) return false;
  subkey = it->second.c_str();
  return true;
}

// ---- CFGFilterRegistry ----

CFGFilterRegistry::CFGFilterRegistry(IMoniker* moniker, UINT64 merit)
    : CFGFilter(GUID_NULL, L"", merit), m_moniker(moniker) {
  if (!m_moniker) return;
  LPOLESTR display = nullptr;
  if (FAILED(m_moniker->GetDisplayName(nullptr, nullptr, &display)) || !display) return;
  m_name = m_displayName = display;
  CoTaskMemFree(display);

  CComPtr<IPropertyBag> bag;
  if (SUCCEEDED(m_moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
    VARIANT var;
    VariantInit(&var);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &var, nullptr)) && var.vt == VT_BSTR && var.bstrVal)
      m_name = var.bstrVal;
    VariantClear(&var);
    if (SUCCEEDED(bag->Read(L"CLSID", &var, nullptr)) && var.vt == VT_BSTR && var.bstrVal) {
      CLSID clsid;
      if (SUCCEEDED(CLSIDFromString(var.bstrVal, &clsid))) m_clsid = clsid;
    }
    VariantClear(&var);
    if (SUCCEEDED(bag->Read(L"FilterData", &var, nullptr)) && var.vt == (VT_ARRAY | VT_UI1) && var.parray) {
      SAFEARRAY* sa = var.parray;
      void* bytes = nullptr;
      if (SafeArrayGetDim(sa) == 1 && SUCCEEDED(SafeArrayAccessData(sa, &bytes))) {
        ReadFilterData(static_cast<const BYTE*>(bytes), size_t(sa->rgsabound[0].cElements) * sa->cbElements);
        SafeArrayUnaccessData(sa);
      }
    }
    VariantClear(&var);
  }
  ApplyMerit(merit);
}

CFGFilterRegistry::CFGFilterRegistry(const CLSID& clsid, UINT64 merit)
    : CFGFilter(clsid, L"", merit) {
  if (clsid == GUID_NULL) return;
  ReadFromRegistry();
  ApplyMerit(merit);
}

void CFGFilterRegistry::ReadFromRegistry() {
  CStringW guid = GuidToString(m_clsid);
  {
    RegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, CStringW(L"CLSID\\") + guid)) ReadRegText(key.Get(), nullptr, m_name);
  }
  RegKey instances;
  if (!instances.Open(HKEY_CLASSES_ROOT, kInstanceKey)) return;
  RegKey found;
  bool have = found.Open(instances.Get(), guid);
  if (!have) {
    // Registered under another subkey name: look for its CLSID value.
    CStringW sub;
    have = FindInstanceByClsidValue(instances.Get(), m_clsid, sub) && found.Open(instances.Get(), sub);
  }
  if (!have) return;
  ReadRegText(found.Get(), L"FriendlyName", m_name);
  std::vector<BYTE> data;
  if (ReadRegBinary(found.Get(), L"FilterData", data)) ReadFilterData(data.data(), data.size());
}

void CFGFilterRegistry::ReadFilterData(const BYTE* data, size_t size) {
  DWORD dsMerit = 0;
  CAtlArray<GUID> types;
  if (ParseFilterDataWithMapper(data, size, dsMerit, types)) {
    m_merit = WithDirectShowMerit(m_merit, dsMerit);
    m_types.Append(types);
    return;
  }
  types.Copy(m_types);
  if (ParseFilterDataDirect(data, size, dsMerit, types)) {
    m_merit = WithDirectShowMerit(m_merit, dsMerit);
    m_types.Copy(types);
  }
}

void CFGFilterRegistry::ApplyMerit(UINT64 given) {
  // A merit chosen by the caller wins over the registered one.
  if (given != FILTER_MERIT_USABLE) m_merit = given;
}

HRESULT CFGFilterRegistry::CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>&) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  if (m_moniker) {
    HRESULT hr = m_moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (SUCCEEDED(hr) && *filter) m_clsid = GetFilterClsid(*filter);
    return hr;
  }
  if (m_clsid == GUID_NULL) return E_FAIL;
  HRESULT hr = CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(filter));
  if (FAILED(hr) || !*filter) {
    *filter = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

// ---- CFGFilterVideoRenderer ----

CFGFilterVideoRenderer::CFGFilterVideoRenderer(HWND wnd, const CLSID& clsid, const CStringW& name, UINT64 merit)
    : CFGFilter(clsid, name, merit), m_wnd(wnd) {
  AddMediaType(MEDIATYPE_Video, GUID_NULL);
}

HRESULT CFGFilterVideoRenderer::CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>& extra) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  CComPtr<IBaseFilter> created;
  if (FAILED(CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&created))) ||
      !created)
    return E_FAIL;
  CComPtr<IEnumPins> pins;
  if (SUCCEEDED(created->EnumPins(&pins)) && pins) {
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      CComPtr<IUnknown> config;
      if (SUCCEEDED(pin->QueryInterface(IID_IMixerPinConfig, reinterpret_cast<void**>(&config))) && config) {
        extra.AddTail(config);
        break;
      }
    }
  }
  *filter = created.Detach();
  return S_OK;
}

// ---- CFGFilterList ----

void CFGFilterList::Add(CFGFilter* filter, int group, bool exactMatch, bool owned) {
  if (!filter) return;
  // The very same object is kept once; checked first so that an owned
  // object already in the list is never deleted as its own duplicate.
  for (const Entry& e : m_entries)
    if (e.filter == filter) return;
  if (auto* reg = dynamic_cast<CFGFilterRegistry*>(filter)) {
    for (const Entry& e : m_entries) {
      if (e.group != group) continue;
      auto* old = dynamic_cast<CFGFilterRegistry*>(e.filter);
      if (!old) continue;
      bool same = (reg->GetMoniker() && old->GetMoniker() && reg->GetMoniker()->IsEqual(old->GetMoniker()) == S_OK) ||
                  (reg->GetClassId() != GUID_NULL && reg->GetClassId() == old->GetClassId());
      if (same) {
        if (owned) delete filter;
        return;
      }
    }
  }
  m_entries.push_back({int(m_entries.size()), filter, group, exactMatch, owned});
  m_sorted.clear();
}

void CFGFilterList::RemoveAll() {
  for (const Entry& e : m_entries)
    if (e.owned) delete e.filter;
  m_entries.clear();
  m_sorted.clear();
}

const std::vector<CFGFilter*>& CFGFilterList::Sorted() {
  if (!m_sorted.empty() || m_entries.empty()) return m_sorted;
  std::vector<Entry> copy = m_entries;
  std::sort(copy.begin(), copy.end(), [](const Entry& a, const Entry& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.filter->GetMerit() != b.filter->GetMerit()) return a.filter->GetMerit() > b.filter->GetMerit();
    if (a.exactMatch != b.exactMatch) return a.exactMatch;
    return a.index < b.index;
  });
  for (const Entry& e : copy)
    if (e.filter->GetMerit() >= FILTER_MERIT_USABLE) m_sorted.push_back(e.filter);
  return m_sorted;
}

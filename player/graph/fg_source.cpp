// CFGManager: choosing and loading a source for a file or address, and
// rendering a whole file.
#include "fg_manager.h"

#include <cstdio>
#include <string>
#include <vector>

#include "trace/debug_trace.h"
#include "check_bytes.h"
#include "graph_build_turn.h"
#include "graph_helpers.h"
#include "internal_filters.h"
#include "media_helpers.h"
#include "source_candidates.h"

namespace {

// Stream types that only the system's own streaming-format reader
// (kStreamReader) handles; a source offering one of them is replaced by it.
const GUID kReplacedSubtypes[] = {
    {0x640999A0, 0xA946, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x640999A1, 0xA946, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0xD51BD5AE, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}},
};
const CLSID kStreamReader = {0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};

bool OffersReplacedSubtype(IBaseFilter* filter) {
  IPin* pin = FindFirstPinByDirection(filter, PINDIR_OUTPUT);
  CComPtr<IEnumMediaTypes> types;
  if (!pin || FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  bool found = false;
  AM_MEDIA_TYPE* mt = nullptr;
  while (!found && types->Next(1, &mt, nullptr) == S_OK && mt) {
    for (const GUID& sub : kReplacedSubtypes) found = found || mt->subtype == sub;
    DeleteMediaType(mt);
    mt = nullptr;
  }
  return found;
}

// A source description as a trace names it: ours by class, the machine's
// by its registered name or class id.
std::wstring SourceName(CFGFilter* description) {
  InternalFilterFactory ours;
  if (dynamic_cast<CFGFilterInternal*>(description) &&
      FindInternalFilterFactory(description->GetClassId(), ours)) {
    return std::wstring(ours.className) + L" (ours)";
  }
  CStringW name = description->GetName();
  if (name.IsEmpty()) name = GuidToString(description->GetClassId());
  return std::wstring(name.GetString()) + L" (machine)";
}

std::wstring HrText(HRESULT hr) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Why a file's graph was not built from its first candidate source: where
// the machine's filters stand in for ours, the trace says so.
void TraceFallback(LPCWSTR file, const std::wstring& refusals, CFGFilter* reader) {
  std::wstring line = L"Quillmarten graph builder: " + std::wstring(file) + L": " + refusals;
  line += reader ? L"; read by " + SourceName(reader) : std::wstring(L"; no source could render it");
  qm::trace::DebugLine(line);
}

std::vector<CComPtr<IPin>> OutputPins(IBaseFilter* filter) {
  std::vector<CComPtr<IPin>> outputs;
  CComPtr<IEnumPins> pins;
  if (SUCCEEDED(filter->EnumPins(&pins)) && pins)
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      PIN_DIRECTION direction;
      if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) outputs.push_back(pin);
    }
  return outputs;
}

// Whether a video stream is connected below a filter.
bool RendersVideo(IBaseFilter* filter) {
  for (IPin* pin : OutputPins(filter)) {
    CComPtr<IPin> to;
    if (FAILED(pin->ConnectedTo(&to)) || !to) continue;
    AM_MEDIA_TYPE mt{};
    if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
      const bool video = mt.majortype == MEDIATYPE_Video;
      FreeMediaType(mt);
      if (video) return true;
    }
    if (RendersVideo(GetPinOwnerFilter(to))) return true;
  }
  return false;
}

// A filter and every filter below it, each once.
void CollectDownstream(IBaseFilter* filter, std::vector<CComPtr<IBaseFilter>>& out) {
  for (IBaseFilter* seen : out)
    if (CComPtr<IUnknown>(seen).IsEqualObject(filter)) return;
  out.push_back(filter);
  for (IPin* pin : OutputPins(filter)) {
    CComPtr<IPin> to;
    if (SUCCEEDED(pin->ConnectedTo(&to)) && to) CollectDownstream(GetPinOwnerFilter(to), out);
  }
}

}  // namespace

HRESULT CFGManager::CollectSourceCandidates(LPCWSTR name, CFGFilterList& list) {
  std::vector<CFGFilter*> sources;
  for (const std::unique_ptr<CFGFilter>& f : m_source) sources.push_back(f.get());
  return ::CollectSourceCandidates(sources, name, list, &m_sourceRegistry);
}

bool CFGManager::MatchCheckBytes(HANDLE file, const CStringW& pattern) { return ::MatchCheckBytes(file, pattern); }

HRESULT CFGManager::LoadSourceFilter(CFGFilter* description, LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) {
  CAutoLock lock(this);
  return LoadSource(description, file, filterName, filter, true);
}

// The replacement load runs once at most: a replacement that itself offers
// one of those types is kept, so no pair of sources can recurse for ever.
HRESULT CFGManager::LoadSource(CFGFilter* description, LPCWSTR file, LPCWSTR filterName, IBaseFilter** out,
                               bool mayReplace) {
  if (!file || !out) return E_POINTER;
  *out = nullptr;
  if (!description) return E_POINTER;
  CComPtr<IBaseFilter> filter;
  CAtlList<CComPtr<IUnknown>> extra;
  HRESULT hr = description->CreateFilter(&filter, extra);
  if (FAILED(hr)) return hr;
  if (!filter) return E_FAIL;
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source = filter.p;
  if (!source) return E_NOINTERFACE;
  hr = Self()->AddFilter(filter, filterName);
  if (FAILED(hr)) return hr;

  const CAtlArray<GUID>& types = description->GetMediaTypes();
  CMediaType mt;
  const bool typed = types.GetCount() == 2 && !(types[0] == GUID_NULL && types[1] == GUID_NULL);
  if (typed) {
    mt.majortype = types[0];
    mt.subtype = types[1];
  }
  hr = source->Load(file, typed ? &mt : nullptr);
  if (FAILED(hr)) {
    Self()->RemoveFilter(filter);
    return hr;
  }

  if (mayReplace && OffersReplacedSubtype(filter)) {
    Self()->RemoveFilter(filter);
    CFGFilterRegistry reader(kStreamReader, FILTER_MERIT_USABLE);
    return LoadSource(&reader, file, filterName, out, false);
  }
  for (POSITION pos = extra.GetHeadPosition(); pos;) m_added.AddTail(extra.GetNext(pos));
  *out = filter.Detach();
  return S_OK;
}

HRESULT CFGManager::RenderWithSource(CFGFilter* description, LPCWSTR file, CComPtr<IBaseFilter>& source) {
  source.Release();
  HRESULT hr = LoadSourceFilter(description, file, file, &source);
  if (FAILED(hr)) return hr;
  m_path.RemoveAll();
  ClearDeadEnds();
  return Self()->ConnectFilterToPin(source, nullptr);
}

void CFGManager::UndoSource(IBaseFilter* source) {
  Self()->RemoveDownstreamFilters(source);
  Self()->RemoveFilter(source);
}

// The first render of a file, kept in the graph as it was made while the
// later candidates are tried for a whole render: its filters are left out
// of their connections.
void CFGManager::SetAside(IBaseFilter* source) {
  m_setAside.clear();
  CollectDownstream(source, m_setAside);
  m_wholeOnly = true;
}

void CFGManager::EndWholeSearch() {
  m_wholeOnly = false;
  m_setAside.clear();
}

bool CFGManager::IsSetAside(IBaseFilter* filter) const {
  for (IBaseFilter* f : m_setAside)
    if (CComPtr<IUnknown>(f).IsEqualObject(filter)) return true;
  return false;
}

// The system's parsers offer no subtitle streams we can show: the source
// set aside stays in the graph for its subtitle streams alone (what hangs
// below its other pins goes; they deliver nothing unconnected). Whether it
// stays.
bool CFGManager::KeepSubtitlesOnly(IBaseFilter* source) {
  bool kept = false;
  for (IPin* pin : OutputPins(source)) {
    if (Self()->CheckPinConnected(pin) != S_OK) continue;
    if (OffersSubtitles(pin)) {
      kept = true;
    } else {
      Self()->RemoveDownstreamFilters(pin);
    }
  }
  if (!kept) UndoSource(source);
  return kept;
}

// Candidates are tried in order, and the first that renders anything is
// kept. Where the builder prefers whole renders, a first render that leaves
// a video stream unrendered is set aside (kept in the graph, see SetAside)
// while the later candidates are tried for a whole render (a branch that
// leaves video over counts as not rendered then); the first whole render
// wins, and failing that the render set aside stands.
STDMETHODIMP CFGManager::RenderFile(LPCWSTR file, LPCWSTR /*playList*/) {
  GraphBuildTurn turn;  // the candidates' filters are made and ended here
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  m_path.RemoveAll();
  ClearDeadEnds();
  CFGFilterList candidates;
  HRESULT hr = CollectSourceCandidates(file, candidates);
  if (FAILED(hr)) return hr;

  std::vector<std::unique_ptr<CDeadEndRecord>> allAttempts, setAsideDeadEnds;
  std::wstring refusals;
  auto note = [&refusals](const std::wstring& text) { refusals += (refusals.empty() ? L"" : L"; ") + text; };
  auto refused = [&note](CFGFilter* description, const wchar_t* what, HRESULT result) {
    note(SourceName(description) + what + HrText(result));
  };
  CFGFilter* setAside = nullptr;  // rendered with a video stream left over
  CComPtr<IBaseFilter> setAsideSource;
  HRESULT setAsideResult = S_OK;
  // While a whole render is looked for, a source class is tried once: the
  // system's file reader comes with the type the registry gives the file
  // and again without one, and the second would give the same bytes to the
  // same parsers.
  std::vector<CLSID> loaded;
  auto triedBefore = [&loaded](const CLSID& clsid) {
    for (const CLSID& tried : loaded)
      if (tried == clsid) return true;
    return false;
  };
  hr = VFW_E_CANNOT_RENDER;
  for (CFGFilter* description : candidates.Sorted()) {
    if (description == setAside || (m_wholeOnly && triedBefore(description->GetClassId()))) continue;
    CComPtr<IBaseFilter> source;
    hr = RenderWithSource(description, file, source);
    if (!source) {
      refused(description, L" did not load it: ", hr);
      continue;
    }
    if (m_wholeOnly) loaded.push_back(description->GetClassId());
    // A whole render must show the video: a parser that cannot decode it
    // may offer the sound alone.
    if (SUCCEEDED(hr) && m_wholeOnly && (LeavesVideoUnrendered(source) || !RendersVideo(source)))
      hr = VFW_E_CANNOT_RENDER;
    if (SUCCEEDED(hr) && !m_wholeOnly && m_preferWholeRender && LeavesVideoUnrendered(source)) {
      note(SourceName(description) + L" left a video stream unrendered");
      setAside = description;
      setAsideSource = source;
      setAsideResult = hr;
      setAsideDeadEnds = std::move(m_deadEnds);
      ClearDeadEnds();
      SetAside(source);
      continue;
    }
    if (SUCCEEDED(hr)) {
      EndWholeSearch();
      if (setAsideSource && KeepSubtitlesOnly(setAsideSource)) note(SourceName(setAside) + L" reads its subtitles");
      if (!refusals.empty()) TraceFallback(file, refusals, description);
      return hr;
    }
    refused(description, L" could not render it: ", hr);
    if (IsStuck()) return VFW_E_TIMEOUT;  // nothing of this graph is touched again
    UndoSource(source);
    for (std::unique_ptr<CDeadEndRecord>& record : m_deadEnds) allAttempts.push_back(std::move(record));
    ClearDeadEnds();
  }
  EndWholeSearch();
  if (setAside) {
    note(L"no other source renders it whole");
    TraceFallback(file, refusals, setAside);
    m_deadEnds = std::move(setAsideDeadEnds);
    return setAsideResult;
  }
  m_deadEnds = std::move(allAttempts);
  if (!refusals.empty()) TraceFallback(file, refusals, nullptr);
  return hr;
}

STDMETHODIMP CFGManager::AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) {
  CAutoLock lock(this);
  CFGFilterList candidates;
  HRESULT hr = CollectSourceCandidates(file, candidates);
  if (FAILED(hr)) return hr;
  for (CFGFilter* description : candidates.Sorted())
    if (SUCCEEDED(LoadSourceFilter(description, file, filterName, filter))) return S_OK;
  return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
}

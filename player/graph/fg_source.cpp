// CFGManager: choosing and loading a source for a file or address, and
// rendering a whole file.
#include "fg_manager.h"

#include <cstdio>
#include <string>
#include <vector>

#include "trace/debug_trace.h"
#include "check_bytes.h"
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

bool HasSubtitleOutput(IBaseFilter* filter) {
  for (IPin* pin : OutputPins(filter))
    if (CFGManager::OffersSubtitles(pin)) return true;
  return false;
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

// The system's parsers offer no subtitle streams we can show: the source set
// aside joins the graph for its subtitle streams alone (its other pins stay
// unconnected and deliver nothing).
bool CFGManager::AddSubtitlesOf(CFGFilter* description, LPCWSTR file) {
  CComPtr<IBaseFilter> source;
  const std::wstring name = std::wstring(file) + L" (subtitles)";
  if (FAILED(LoadSourceFilter(description, file, name.c_str(), &source))) return false;
  bool connected = false;
  for (IPin* pin : OutputPins(source)) {
    if (!OffersSubtitles(pin)) continue;
    m_path.RemoveAll();
    m_path.AppendStep(source, pin);
    if (SUCCEEDED(Self()->Connect(pin, nullptr))) connected = true;
    if (IsStuck()) return false;
  }
  m_path.RemoveAll();
  ClearDeadEnds();
  if (!connected) UndoSource(source);
  return connected;
}

void CFGManager::UndoSource(IBaseFilter* source) {
  Self()->RemoveDownstreamFilters(source);
  Self()->RemoveFilter(source);
}

// Candidates are tried in order, and the first that renders anything is
// kept. Where the builder prefers whole renders, a first render that leaves
// a video stream unrendered is set aside while the later candidates are
// tried for a whole render (a branch that leaves video over counts as not
// rendered then); the first whole render wins, and failing that the file
// is rendered again by the source set aside.
STDMETHODIMP CFGManager::RenderFile(LPCWSTR file, LPCWSTR /*playList*/) {
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  m_path.RemoveAll();
  ClearDeadEnds();
  CFGFilterList candidates;
  HRESULT hr = CollectSourceCandidates(file, candidates);
  if (FAILED(hr)) return hr;

  std::vector<std::unique_ptr<CDeadEndRecord>> allAttempts;
  std::wstring refusals;
  auto note = [&refusals](const std::wstring& text) { refusals += (refusals.empty() ? L"" : L"; ") + text; };
  auto refused = [&note](CFGFilter* description, const wchar_t* what, HRESULT result) {
    note(SourceName(description) + what + HrText(result));
  };
  CFGFilter* setAside = nullptr;  // rendered with a video stream left over
  bool setAsideHasSubtitles = false;
  hr = VFW_E_CANNOT_RENDER;
  for (CFGFilter* description : candidates.Sorted()) {
    if (description == setAside) continue;
    CComPtr<IBaseFilter> source;
    hr = RenderWithSource(description, file, source);
    if (!source) {
      refused(description, L" did not load it: ", hr);
      continue;
    }
    // A whole render must show the video: a parser that cannot decode it
    // may offer the sound alone.
    if (SUCCEEDED(hr) && m_wholeOnly && (LeavesVideoUnrendered(source) || !RendersVideo(source)))
      hr = VFW_E_CANNOT_RENDER;
    if (SUCCEEDED(hr) && !m_wholeOnly && m_preferWholeRender && LeavesVideoUnrendered(source)) {
      note(SourceName(description) + L" left a video stream unrendered");
      setAside = description;
      setAsideHasSubtitles = HasSubtitleOutput(source);
      m_wholeOnly = true;
      hr = VFW_S_PARTIAL_RENDER;
    } else if (SUCCEEDED(hr)) {
      m_wholeOnly = false;
      if (setAsideHasSubtitles && AddSubtitlesOf(setAside, file)) note(SourceName(setAside) + L" reads its subtitles");
      if (!refusals.empty()) TraceFallback(file, refusals, description);
      return hr;
    } else {
      refused(description, L" could not render it: ", hr);
    }
    if (IsStuck()) return VFW_E_TIMEOUT;  // nothing of this graph is touched again
    UndoSource(source);
    for (std::unique_ptr<CDeadEndRecord>& record : m_deadEnds) allAttempts.push_back(std::move(record));
    ClearDeadEnds();
  }
  m_wholeOnly = false;
  if (setAside) {
    CComPtr<IBaseFilter> source;
    hr = RenderWithSource(setAside, file, source);
    if (SUCCEEDED(hr)) {
      note(L"no other source renders it whole");
      TraceFallback(file, refusals, setAside);
      return hr;
    }
    if (IsStuck()) return VFW_E_TIMEOUT;
    if (source) UndoSource(source);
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

// CFGManager: connecting output pins and rendering them. For each output
// pin the builder tries, in order: the given input pin, the pin's own
// stream builder, the inner graph's filter cache, the filters already in
// the graph, then its own descriptions merged with the registered filters.
// Every failed attempt is undone, so the graph is left as it was.
#include "fg_manager.h"

#include <control.h>
#include <d3d9.h>
#include <vmr9.h>

#include <atomic>
#include <memory>

#include "bounded_call.h"
#include "dshow/interfaces.h"
#include "graph_helpers.h"
#include "internal_filters.h"

namespace {

// A decoder class that must never be connected to the system's audio
// capture filter (it offers an input pin that takes the decoder's audio).
const CLSID kDecoderAvoidingCapture = {
    0x04FE9017, 0xF873, 0x410E, {0x87, 0x1E, 0xAB, 0x91, 0x66, 0x1A, 0x4E, 0xF7}};
const CLSID kAudioCapture = {0xE30629D2, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};

bool HiddenPin(IPin* pin) { return QueryPinName(pin).Left(1) == L"~"; }

// The pins of a filter in enumeration order, referenced.
std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<CComPtr<IPin>> out;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return out;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) out.push_back(pin);
  return out;
}

bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  return CComPtr<IUnknown>(a).IsEqualObject(b);
}

constexpr DWORD kParserConnectBoundMs = 10000;
std::atomic<DWORD> g_parserConnectBound{kParserConnectBoundMs};

// A byte-stream source (it hands out IAsyncReader) being connected to a
// parser that is not one of ours: the parser reads and parses the file
// before the connection returns.
bool IsMachineParserConnection(IPin* output, IBaseFilter* target) {
  CComPtr<IAsyncReader> reader;
  if (!target || FAILED(output->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)))) return false;
  InternalFilterFactory ours;
  return !FindInternalFilterFactory(GetFilterClsid(target), ours);
}

// Whether a pin offers a video stream.
bool OffersVideo(IPin* pin) {
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  bool video = false;
  AM_MEDIA_TYPE* mt = nullptr;
  while (!video && types->Next(1, &mt, nullptr) == S_OK && mt) {
    video = mt->majortype == MEDIATYPE_Video;
    DeleteMediaType(mt);
    mt = nullptr;
  }
  return video;
}

// A filter connected below an output that gives it the file's bytes (a
// parser), and that offers no video stream.
bool ParsesWithoutVideo(IPin* output, IBaseFilter* parser) {
  AM_MEDIA_TYPE mt{};
  if (FAILED(output->ConnectionMediaType(&mt))) return false;
  const bool bytes = mt.majortype == MEDIATYPE_Stream;
  FreeMediaType(mt);
  if (!bytes) return false;
  for (IPin* pin : PinsOf(parser)) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT && OffersVideo(pin)) return false;
  }
  return true;
}

}  // namespace

DWORD CFGManager::SetParserConnectBound(DWORD ms) { return g_parserConnectBound.exchange(ms); }

// With an input pin only S_OK means that pin was reached: S_FALSE is a
// filter with no outputs (a renderer) that never leads there, and taking it
// as success would report a connection that was not made and leave the
// renderer in. Without one, a renderer (S_FALSE) ends a branch, and so does
// a partial render, unless it leaves video over while only renders that
// show the video count.
bool CFGManager::Reached(HRESULT hr, IPin* input, IBaseFilter* below) const {
  if (input) return hr == S_OK;
  if (hr == VFW_S_PARTIAL_RENDER && m_wholeOnly) return !LeavesVideoUnrendered(below);
  return SUCCEEDED(hr);
}

// Whether a rendered source, or a filter below it, has an unconnected
// output pin that offers video.
bool CFGManager::LeavesVideoUnrendered(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return false;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    CComPtr<IPin> to;
    if (SUCCEEDED(pin->ConnectedTo(&to)) && to) {
      if (LeavesVideoUnrendered(GetPinOwnerFilter(to))) return true;
      continue;
    }
    if (QueryPinName(pin).Left(1) == L"~") continue;
    if (OffersVideo(pin)) return true;
  }
  return false;
}


// Whether a pin offers a subtitle stream (text or pictures).
bool CFGManager::OffersSubtitles(IPin* pin) {
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  bool found = false;
  AM_MEDIA_TYPE* mt = nullptr;
  while (!found && types->Next(1, &mt, nullptr) == S_OK && mt) {
    found = mt->majortype == MEDIATYPE_Text || mt->majortype == MEDIATYPE_Subtitle ||
            mt->subtype == MEDIASUBTYPE_DVD_SUBPICTURE || mt->subtype == MEDIASUBTYPE_SVCD_SUBPICTURE ||
            mt->subtype == MEDIASUBTYPE_CVD_SUBPICTURE;
    DeleteMediaType(mt);
    mt = nullptr;
  }
  return found;
}

// ---- pin checks ----

STDMETHODIMP CFGManager::CheckPinDirection(IPin* pin, PIN_DIRECTION dir) {
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  if (!pin) return E_POINTER;
  PIN_DIRECTION actual;
  if (FAILED(pin->QueryDirection(&actual))) return E_FAIL;
  return actual == dir ? S_OK : S_FALSE;
}

STDMETHODIMP CFGManager::CheckPinConnected(IPin* pin) {
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  if (!pin) return E_POINTER;
  CComPtr<IPin> other;
  return SUCCEEDED(pin->ConnectedTo(&other)) && other ? S_OK : S_FALSE;
}

// ---- direct connection with the upstream check ----

STDMETHODIMP CFGManager::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) {
  CAutoLock lock(this);
  CComPtr<IFilterGraph2> inner = Inner<IFilterGraph2>(IID_IFilterGraph2);
  if (!inner) return NoInner();
  // Never below itself, nor below another instance of its class anywhere
  // up the chain of first inputs.
  IBaseFilter* target = GetPinOwnerFilter(input);
  const CLSID targetClass = GetFilterClsid(target);
  for (IBaseFilter* up = GetPinOwnerFilter(output); up; up = GetUpstreamFilter(up)) {
    if (target && SameObject(up, target)) return VFW_E_CIRCULAR_GRAPH;
    if (target && GetFilterClsid(up) == targetClass) return VFW_E_CANNOT_CONNECT;
  }
  if (IsMachineParserConnection(output, target)) return ConnectWithinBound(inner, output, input, mt);
  return inner->ConnectDirect(output, input, mt);
}

HRESULT CFGManager::ConnectWithinBound(IFilterGraph2* inner, IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) {
  // The worker keeps what it uses for as long as it runs, which may be for ever.
  auto result = std::make_shared<std::atomic<HRESULT>>(VFW_E_TIMEOUT);
  auto type = mt ? std::make_shared<CMediaType>(*mt) : nullptr;
  CComPtr<IFilterGraph2> graph = inner;
  CComPtr<IPin> out = output, in = input;
  const bool ended = RunWithin([result, type, graph, out, in] { *result = graph->ConnectDirect(out, in, type.get()); },
                               g_parserConnectBound);
  if (ended) return *result;
  m_stuck = true;
  return VFW_E_TIMEOUT;
}

// ---- connecting an output pin ----

STDMETHODIMP CFGManager::Connect(IPin* output, IPin* input) {
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  if (!output) return E_POINTER;
  if (Self()->CheckPinDirection(output, PINDIR_OUTPUT) != S_OK ||
      (input && Self()->CheckPinDirection(input, PINDIR_INPUT) != S_OK))
    return VFW_E_INVALID_DIRECTION;
  if (Self()->CheckPinConnected(output) == S_OK || (input && Self()->CheckPinConnected(input) == S_OK))
    return VFW_E_ALREADY_CONNECTED;

  bool deadEnd = true;
  if (input) {
    if (SUCCEEDED(Self()->ConnectDirect(output, input, nullptr))) return S_OK;
  } else if (CComQIPtr<IStreamBuilder, &IID_IStreamBuilder> builder = output) {
    if (SUCCEEDED(builder->Render(output, Self()))) return S_OK;
    builder->Backout(output, Self());
  }
  HRESULT hr = ConnectCachedFilters(output, input, deadEnd);
  if (SUCCEEDED(hr)) return hr;
  hr = ConnectGraphFilters(output, input, deadEnd);
  if (SUCCEEDED(hr)) return hr;
  hr = ConnectDescriptions(output, input, deadEnd);
  if (SUCCEEDED(hr)) return hr;
  if (m_stuck) return VFW_E_TIMEOUT;
  if (deadEnd) RecordDeadEnd(output);
  return input ? VFW_E_CANNOT_CONNECT : VFW_E_CANNOT_RENDER;
}

// The three candidate steps return the success of ConnectFilterToPin when
// they connected, E_FAIL when nothing did.

// Breaks the connection of an output pin on both sides. Disconnecting the
// output pin alone would leave the pin below it believing it is still
// connected, so that filter could never be connected again.
void CFGManager::DisconnectBothSides(IPin* output) {
  if (m_stuck) return;  // the pin's filter is locked by the parser that did not return
  CComPtr<IPin> to;
  if (SUCCEEDED(output->ConnectedTo(&to)) && to) Self()->Disconnect(to);
  Self()->Disconnect(output);
}

HRESULT CFGManager::ConnectCachedFilters(IPin* output, IPin* input, bool& deadEnd) {
  CComQIPtr<IGraphConfig, &IID_IGraphConfig> config = GetOwner();
  if (!config) return E_FAIL;
  CComPtr<IEnumFilters> cached;
  if (FAILED(config->EnumCacheFilter(&cached)) || !cached) return E_FAIL;
  std::vector<CComPtr<IBaseFilter>> filters;
  for (CComPtr<IBaseFilter> f; cached->Next(1, &f, nullptr) == S_OK; f.Release()) filters.push_back(f);
  IBaseFilter* inputOwner = GetPinOwnerFilter(input);
  for (IBaseFilter* filter : filters) {
    if (m_stuck) return VFW_E_TIMEOUT;
    if (inputOwner && SameObject(filter, inputOwner)) continue;
    if (FAILED(config->RemoveFilterFromCache(filter))) continue;
    if (SUCCEEDED(Self()->ConnectPinToFilterDirect(output, filter, nullptr))) {
      if (!IsStreamEndFilter(filter)) deadEnd = false;
      HRESULT hr = Self()->ConnectFilterToPin(filter, input);
      if (Reached(hr, input, filter)) return hr;
      DisconnectBothSides(output);
    }
    config->AddFilterToCache(filter);
  }
  return E_FAIL;
}

HRESULT CFGManager::ConnectGraphFilters(IPin* output, IPin* input, bool& deadEnd) {
  IBaseFilter* outputOwner = GetPinOwnerFilter(output);
  IBaseFilter* inputOwner = GetPinOwnerFilter(input);
  const bool avoidCapture = GetFilterClsid(outputOwner) == kDecoderAvoidingCapture;
  std::vector<CComPtr<IBaseFilter>> filters;
  CComPtr<IEnumFilters> all;
  if (SUCCEEDED(Self()->EnumFilters(&all)) && all)
    for (CComPtr<IBaseFilter> f; all->Next(1, &f, nullptr) == S_OK; f.Release()) {
      if (SameObject(f, outputOwner) || (inputOwner && SameObject(f, inputOwner))) continue;
      if (avoidCapture && GetFilterClsid(f) == kAudioCapture) continue;
      if (m_wholeOnly && IsSetAside(f)) continue;
      filters.push_back(f);
    }
  for (IBaseFilter* filter : filters) {
    if (SUCCEEDED(Self()->ConnectPinToFilterDirect(output, filter, nullptr))) {
      if (!IsStreamEndFilter(filter)) deadEnd = false;
      HRESULT hr = Self()->ConnectFilterToPin(filter, input);
      if (Reached(hr, input, filter)) return hr;
    }
    if (m_stuck) return VFW_E_TIMEOUT;
    DisconnectBothSides(output);
  }
  return E_FAIL;
}

bool CFGManager::IsOwnSplitter(const CLSID& clsid) const {
  for (const CLSID& splitter : m_ownSplitters)
    if (splitter == clsid) return true;
  return false;
}

void CFGManager::CollectTransformCandidates(const CAtlArray<GUID>& wanted, bool needOutputs, CFGFilterList& candidates) {
  CAutoLock lock(this);
  for (const std::unique_ptr<CFGFilter>& f : m_transform)
    if (f->GetMerit() < FILTER_MERIT_USABLE || f->MatchesMediaTypes(wanted, false))
      candidates.Add(f.get(), 0, f->MatchesMediaTypes(wanted, true), false);
  if (!wanted.IsEmpty() && m_mapper && m_registeredTransforms) {
    CComPtr<IEnumMoniker> monikers;
    if (SUCCEEDED(m_mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                                DWORD(wanted.GetCount() / 2), wanted.GetData(), nullptr,
                                                nullptr, FALSE, needOutputs, 0, nullptr, nullptr,
                                                nullptr)) &&
        monikers)
      for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) {
        auto* description = new CFGFilterRegistry(m, FILTER_MERIT_USABLE);
        candidates.Add(description, 0, description->MatchesMediaTypes(wanted, true), true);
      }
  }
}

HRESULT CFGManager::ConnectDescriptions(IPin* output, IPin* input, bool& deadEnd) {
  CAtlArray<GUID> wanted;
  CollectMediaTypePairs(output, wanted);
  CFGFilterList candidates;
  CollectTransformCandidates(wanted, input != nullptr, candidates);

  for (CFGFilter* description : candidates.Sorted()) {
    // A whole render is looked for among the machine's parsers: ours read
    // what our sources read, and those have had their turn.
    if (m_wholeOnly && IsOwnSplitter(description->GetClassId())) continue;
    CComPtr<IBaseFilter> filter;
    CAtlList<CComPtr<IUnknown>> extra;
    if (FAILED(description->CreateFilter(&filter, extra)) || !filter) continue;
    if (FAILED(Self()->AddFilter(filter, description->GetName()))) continue;
    if (SUCCEEDED(Self()->ConnectPinToFilterDirect(output, filter, nullptr))) {
      if (!IsStreamEndFilter(filter)) deadEnd = false;
      // While a whole render is looked for, a parser that reads the file
      // and offers no video stream has no decoder for it, and the machine
      // has no decoder filter for the stream either (the first render
      // offered it to them all): the file's bytes go no further.
      if (m_wholeOnly && ParsesWithoutVideo(output, filter)) {
        Self()->RemoveFilter(filter);
        return E_FAIL;
      }
      HRESULT hr = Self()->ConnectFilterToPin(filter, input);
      if (Reached(hr, input, filter)) {
        for (POSITION pos = extra.GetHeadPosition(); pos;) {
          IUnknown* object = extra.GetNext(pos);
          m_added.AddTail(object);
          if (CComQIPtr<IMixerPinConfig> mixer = object)
            mixer->SetAspectRatioMode(AM_ARMODE_STRETCHED);
        }
        if (CComQIPtr<IVMRAspectRatioControl, &IID_IVMRAspectRatioControl> ar = filter.p)
          ar->SetAspectRatioMode(VMR_ARMODE_NONE);
        if (CComQIPtr<IVMRAspectRatioControl9, &IID_IVMRAspectRatioControl9> ar9 = filter.p)
          ar9->SetAspectRatioMode(VMR_ARMODE_NONE);
        return hr;
      }
      if (m_stuck) return VFW_E_TIMEOUT;
      // Only a render that left video over (while a whole one is looked
      // for) has anything below the filter: it goes with the filter.
      if (m_wholeOnly) Self()->RemoveDownstreamFilters(filter);
    }
    if (m_stuck) return VFW_E_TIMEOUT;
    Self()->RemoveFilter(filter);
  }
  return E_FAIL;
}

// ---- filters and pins ----

STDMETHODIMP CFGManager::ConnectFilterToPin(IBaseFilter* filter, IPin* input) {
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  if (!filter) return E_POINTER;
  if (input && Self()->CheckPinDirection(input, PINDIR_INPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  int tried = 0, rendered = 0;
  for (IPin* pin : PinsOf(filter)) {
    if (HiddenPin(pin) || Self()->CheckPinDirection(pin, PINDIR_OUTPUT) != S_OK ||
        Self()->CheckPinConnected(pin) == S_OK)
      continue;
    // While a whole render is looked for, subtitles come from our own source
    // (RenderFile): a system parser's subtitle stream held its video back.
    if (m_wholeOnly && OffersSubtitles(pin)) continue;
    m_path.AppendStep(filter, pin);
    HRESULT hr = Self()->Connect(pin, input);
    if (SUCCEEDED(hr)) {
      // Branches below this pin that failed earlier are rendered now.
      for (size_t i = m_deadEnds.size(); i-- > 0;)
        if (m_deadEnds[i]->IsSameBranch(m_path)) m_deadEnds.erase(m_deadEnds.begin() + ptrdiff_t(i));
      rendered++;
    }
    tried++;
    m_path.RemoveLastStep();
    if (SUCCEEDED(hr) && input) return S_OK;
  }
  if (tried == 0) return S_FALSE;
  if (rendered == tried) return S_OK;
  return rendered > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
}

STDMETHODIMP CFGManager::ConnectPinToFilter(IPin* output, IBaseFilter* filter) {
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  if (!output || !filter) return E_POINTER;
  if (Self()->CheckPinDirection(output, PINDIR_OUTPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  for (IPin* pin : PinsOf(filter)) {
    if (HiddenPin(pin) || Self()->CheckPinDirection(pin, PINDIR_INPUT) != S_OK ||
        Self()->CheckPinConnected(pin) == S_OK)
      continue;
    if (SUCCEEDED(Self()->Connect(output, pin))) return S_OK;
  }
  return VFW_E_CANNOT_CONNECT;
}

STDMETHODIMP CFGManager::ConnectPinToFilterDirect(IPin* output, IBaseFilter* filter, const AM_MEDIA_TYPE* mt) {
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  if (!output || !filter) return E_POINTER;
  if (Self()->CheckPinDirection(output, PINDIR_OUTPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  for (IPin* pin : PinsOf(filter)) {
    if (HiddenPin(pin) || Self()->CheckPinDirection(pin, PINDIR_INPUT) != S_OK ||
        Self()->CheckPinConnected(pin) == S_OK)
      continue;
    if (SUCCEEDED(Self()->ConnectDirect(output, pin, mt))) return S_OK;
  }
  return VFW_E_CANNOT_CONNECT;
}

STDMETHODIMP CFGManager::RemoveDownstreamFilters(IUnknown* object) {
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  if (CComQIPtr<IBaseFilter> filter = object) {
    for (IPin* pin : PinsOf(filter)) Self()->RemoveDownstreamFilters(pin);
    return S_OK;
  }
  CComQIPtr<IPin> pin = object;
  if (!pin) return E_INVALIDARG;
  CComPtr<IPin> to;
  if (Self()->CheckPinDirection(pin, PINDIR_OUTPUT) == S_OK && SUCCEEDED(pin->ConnectedTo(&to)) && to) {
    CComPtr<IBaseFilter> below = GetPinOwnerFilter(to);
    if (below) {
      Self()->RemoveDownstreamFilters(below);
      Self()->Disconnect(to);
      Self()->Disconnect(pin);
      Self()->RemoveFilter(below);
    }
  }
  return S_OK;
}

// ---- rendering ----

STDMETHODIMP CFGManager::Render(IPin* output) { return Self()->RenderEx(output, 0, nullptr); }

STDMETHODIMP CFGManager::RenderEx(IPin* output, DWORD flags, DWORD* context) {
  CAutoLock lock(this);
  if (m_stuck) return VFW_E_TIMEOUT;
  m_path.RemoveAll();
  ClearDeadEnds();
  if (!output || (flags & ~DWORD(AM_RENDEREX_RENDERTOEXISTINGRENDERERS)) || context) return E_INVALIDARG;
  if (!(flags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS)) return Self()->Connect(output, nullptr);

  std::vector<CComPtr<IBaseFilter>> renderers;
  CComPtr<IEnumFilters> all;
  if (SUCCEEDED(Self()->EnumFilters(&all)) && all)
    for (CComPtr<IBaseFilter> f; all->Next(1, &f, nullptr) == S_OK; f.Release()) {
      bool renderer = false;
      if (CComQIPtr<IAMFilterMiscFlags, &IID_IAMFilterMiscFlags> misc = f.p) {
        renderer = (misc->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
      } else {
        for (IPin* pin : PinsOf(f)) {
          IPin* none[1] = {};
          ULONG count = 1;
          if (SUCCEEDED(pin->QueryInternalConnections(none, &count)) && count == 0) {
            renderer = true;
            break;
          }
        }
      }
      if (renderer) renderers.push_back(f);
    }
  for (IBaseFilter* renderer : renderers)
    if (SUCCEEDED(Self()->ConnectPinToFilter(output, renderer))) return S_OK;
  return VFW_E_CANNOT_RENDER;
}

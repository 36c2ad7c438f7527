/*
 * Answers questions about a DirectShow filter by enumerating its pins and asking for their
 * direction, connection and media type. Pin searches and counts go through WalkPins, whose
 * callback returns true to stop. The pin and filter pointers returned are borrowed, their query
 * reference already released, so a caller that keeps one must AddRef it while the filter or
 * connection still holds it. Names, class ids and type lists are copies.
 */
#include "graph_helpers.h"

#include <control.h>
#include <uuids.h>

#include "dshow/mediatype.h"
#include "media_helpers.h"

namespace {

// Calls visit(pin) for each pin in enumeration order until it returns true;
// returns the pin it stopped at (borrowed) or null.
template <class Visit>
IPin* WalkPins(IBaseFilter* filter, Visit visit) {
  if (!filter) return nullptr;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  for (;;) {
    CComPtr<IPin> pin;
    // Any result but S_OK ends the walk, including the out-of-sync code an enumerator gives when
    // the pins change.
    if (pins->Next(1, &pin, nullptr) != S_OK) return nullptr;
    if (visit(pin.p)) return pin.p;  // borrowed: the filter keeps it alive
  }
}

bool IsConnected(IPin* pin) {
  CComPtr<IPin> other;
  return pin->ConnectedTo(&other) == S_OK && other;
}

}  // namespace

// Visits each pin, since the callback returns false throughout. Each output may be null, a null
// filter gives zeros, and a pin that fails to report its direction is not counted.
int CountFilterPins(IBaseFilter* filter, int* inputs, int* outputs, int* connectedInputs, int* connectedOutputs) {
  int in = 0, out = 0, cin = 0, cout = 0;
  WalkPins(filter, [&](IPin* pin) {
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir))) return false;
    bool connected = IsConnected(pin);
    if (dir == PINDIR_INPUT) {
      ++in;
      if (connected) ++cin;
    } else if (dir == PINDIR_OUTPUT) {
      ++out;
      if (connected) ++cout;
    }
    return false;
  });
  if (inputs) *inputs = in;
  if (outputs) *outputs = out;
  if (connectedInputs) *connectedInputs = cin;
  if (connectedOutputs) *connectedOutputs = cout;
  return in + out;
}

// More than one output makes a splitter. With connectedOnly, a filter with two outputs of which
// one is connected does not count.
bool IsSplitterFilter(IBaseFilter* filter, bool connectedOnly) {
  int outputs = 0, connectedOutputs = 0;
  CountFilterPins(filter, nullptr, &outputs, nullptr, &connectedOutputs);
  return (connectedOnly ? connectedOutputs : outputs) > 1;
}

bool IsStreamEndFilter(IBaseFilter* filter) {
  int outputs = 0;
  CountFilterPins(filter, nullptr, &outputs, nullptr, nullptr);
  return outputs == 0;
}

bool IsAudioRendererFilter(IBaseFilter* filter) {
  if (!filter) return false;
  int outputs = 0, connectedInputs = 0;
  CountFilterPins(filter, nullptr, &outputs, &connectedInputs, nullptr);
  CComQIPtr<IBasicAudio, &IID_IBasicAudio> audio(filter);
  if (connectedInputs > 0 && outputs == 0 && audio) {
    // -1 means no pin reported a connection type. Otherwise the first pin that did decides, and
    // the id list below is not consulted.
    int answer = -1;
    WalkPins(filter, [&](IPin* pin) {
      AM_MEDIA_TYPE mt = {};
      if (pin->ConnectionMediaType(&mt) != S_OK) return false;
      answer = mt.majortype == MEDIATYPE_Audio ? 1 : 0;
      FreeMediaType(mt);
      return true;
    });
    if (answer >= 0) return answer == 1;
  }
  // Fallback for filters the media type could not settle, such as a renderer that is not yet
  // connected.
  static const wchar_t* const kAudioRenderers[] = {
      L"{79376820-07D0-11CF-A24D-0020AFD79767}",  // DirectSound renderer
      L"{E30629D1-27E5-11CE-875D-00608CB78066}",  // waveOut renderer
      L"{9DC15360-914C-46B8-B9DF-BFE67FD36C6A}",  // an outside audio renderer
      L"{0C38BDFD-8C17-4E00-A344-F89397D3E22A}",  // null audio renderers
      L"{64A45125-7343-4772-9DA4-179FAC9D462C}",
  };
  CLSID clsid = GetFilterClsid(filter);
  for (const wchar_t* text : kAudioRenderers)
    if (clsid == GuidFromString(text)) return true;
  return false;
}

IPin* FindFirstPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir) {
  return WalkPins(filter, [&](IPin* pin) {
    PIN_DIRECTION d;
    return SUCCEEDED(pin->QueryDirection(&d)) && d == dir;
  });
}

IPin* FindFirstUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION dir) {
  return WalkPins(filter, [&](IPin* pin) {
    PIN_DIRECTION d;
    if (FAILED(pin->QueryDirection(&d)) || d != dir) return false;
    CComPtr<IPin> other;
    return pin->ConnectedTo(&other) != S_OK;
  });
}

// With a null input the first connected input pin is used; otherwise only the given pin is
// considered.
IPin* GetUpstreamPin(IBaseFilter* filter, IPin* input) {
  IPin* upstream = nullptr;
  WalkPins(filter, [&](IPin* pin) {
    if (input && pin != input) return false;
    PIN_DIRECTION d;
    if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_INPUT) return false;
    CComPtr<IPin> other;
    if (FAILED(pin->ConnectedTo(&other)) || !other) return false;
    upstream = other.p;  // borrowed: the connection keeps it alive
    return true;
  });
  return upstream;
}

IBaseFilter* GetUpstreamFilter(IBaseFilter* filter, IPin* input) {
  return GetPinOwnerFilter(GetUpstreamPin(filter, input));
}

IBaseFilter* GetPinOwnerFilter(IPin* pin) {
  if (!pin) return nullptr;
  PIN_INFO info = {};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  IBaseFilter* filter = info.pFilter;
  if (filter) filter->Release();  // borrowed: the pin belongs to it
  return filter;
}

CStringW QueryFilterName(IBaseFilter* filter) {
  if (!filter) return CStringW();
  FILTER_INFO info = {};
  if (FAILED(filter->QueryFilterInfo(&info))) return CStringW();
  // QueryFilterInfo adds a reference to the graph, which would keep it alive if not released. The
  // pointer is null for a filter outside any graph.
  if (info.pGraph) info.pGraph->Release();
  return CStringW(info.achName);
}

CStringW QueryPinName(IPin* pin) {
  if (!pin) return CStringW();
  PIN_INFO info = {};
  if (FAILED(pin->QueryPinInfo(&info))) return CStringW();
  if (info.pFilter) info.pFilter->Release();
  return CStringW(info.achName);
}

CLSID GetFilterClsid(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  if (filter && FAILED(filter->GetClassID(&clsid))) clsid = GUID_NULL;
  return clsid;
}

CLSID GetPinFilterClsid(IPin* pin) { return GetFilterClsid(GetPinOwnerFilter(pin)); }

// Fills pairs as a flat list, major type at even and subtype at odd positions, so two distinct
// types give four entries. Types that differ only in their format are listed once.
void CollectMediaTypePairs(IPin* pin, CAtlArray<GUID>& pairs) {
  pairs.RemoveAll();
  if (!pin) return;
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return;
  AM_MEDIA_TYPE* mt = nullptr;
  while (types->Next(1, &mt, nullptr) == S_OK) {
    bool known = false;
    // Written as i + 1 < count because count - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < pairs.GetCount(); i += 2)
      if (pairs[i] == mt->majortype && pairs[i + 1] == mt->subtype) known = true;
    if (!known) {
      pairs.Add(mt->majortype);
      pairs.Add(mt->subtype);
    }
    // The caller of Next owns each returned type, both the structure and its format block.
    DeleteMediaType(mt);
  }
}

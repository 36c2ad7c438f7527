// Free functions that inspect DirectShow graphs: pin counts and kinds,
// finding pins and upstream filters, names and class ids, and the media
// types a pin offers. Pins and filters they return are borrowed: no
// reference is added, they stay valid while their graph holds them.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "atl/atl.h"

int CountFilterPins(IBaseFilter* filter, int* inputs, int* outputs, int* connectedInputs, int* connectedOutputs);
bool IsSplitterFilter(IBaseFilter* filter, bool connectedOnly);
bool IsStreamEndFilter(IBaseFilter* filter);
bool IsAudioRendererFilter(IBaseFilter* filter);

IPin* FindFirstPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir);
IPin* FindFirstUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION dir);
IPin* GetUpstreamPin(IBaseFilter* filter, IPin* input = nullptr);
IBaseFilter* GetUpstreamFilter(IBaseFilter* filter, IPin* input = nullptr);
IBaseFilter* GetPinOwnerFilter(IPin* pin);

CStringW QueryFilterName(IBaseFilter* filter);
CStringW QueryPinName(IPin* pin);
CLSID GetFilterClsid(IBaseFilter* filter);
CLSID GetPinFilterClsid(IPin* pin);

// Major type and subtype of every type the pin offers, each pair once.
void CollectMediaTypePairs(IPin* pin, CAtlArray<GUID>& pairs);

// The graph builder's own interfaces beside the DirectShow graph ones.
// IGraphBuilder2 extends IFilterGraph2 with the pin and filter operations
// the builder uses while connecting, the store of objects that came with
// created filters, and the running-object-table registration.
// IGraphBuilderDeadEnd reports the branches the last render could not
// complete. Both are in-process interfaces: their lists are our own types.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "atl/atl.h"
#include "dshow/mediatype.h"

inline constexpr IID IID_IGraphBuilder2 = {
    0x165BE9D6, 0x0929, 0x4363, {0x9B, 0xA3, 0x58, 0x0D, 0x73, 0x5A, 0xA0, 0xF6}};
inline constexpr IID IID_IGraphBuilderDeadEnd = {
    0x43CDA93D, 0x6A4E, 0x4A07, {0xBD, 0x3E, 0x49, 0xD1, 0x61, 0x07, 0x3E, 0xE7}};

struct IGraphBuilder2 : public IFilterGraph2 {
  // S_OK same direction, S_FALSE the other, E_FAIL when the pin cannot tell.
  virtual HRESULT STDMETHODCALLTYPE CheckPinDirection(IPin* pin, PIN_DIRECTION dir) = 0;
  // S_OK connected, else S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE CheckPinConnected(IPin* pin) = 0;
  // Connects the output pin to the first free input pin of the filter that takes it.
  virtual HRESULT STDMETHODCALLTYPE ConnectPinToFilter(IPin* output, IBaseFilter* filter) = 0;
  // Connects every free output pin of the filter to `input`, or renders them when it is null.
  virtual HRESULT STDMETHODCALLTYPE ConnectFilterToPin(IBaseFilter* filter, IPin* input) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectPinToFilterDirect(IPin* output, IBaseFilter* filter,
                                                             const AM_MEDIA_TYPE* mt) = 0;
  // Removes everything connected below a filter or an output pin (not the object itself).
  virtual HRESULT STDMETHODCALLTYPE RemoveDownstreamFilters(IUnknown* filterOrPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAddedInterface(REFIID iid, void** object, BOOL remove) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterInRunningObjectTable() = 0;
  virtual HRESULT STDMETHODCALLTYPE RevokeFromRunningObjectTable() = 0;
};

struct IGraphBuilderDeadEnd : public IUnknown {
  virtual int STDMETHODCALLTYPE GetDeadEndCount() = 0;
  // The path as "filter::pin" texts, source first, and the types the failed pin offered.
  virtual HRESULT STDMETHODCALLTYPE GetDeadEnd(int index, CAtlList<CStringW>& path,
                                               CAtlList<CMediaType>& mediaTypes) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IGraphBuilder2, 0x165BE9D6, 0x0929, 0x4363, 0x9B, 0xA3, 0x58, 0x0D, 0x73, 0x5A, 0xA0, 0xF6)
__CRT_UUID_DECL(IGraphBuilderDeadEnd, 0x43CDA93D, 0x6A4E, 0x4A07, 0xBD, 0x3E, 0x49, 0xD1, 0x61, 0x07, 0x3E, 0xE7)
#endif

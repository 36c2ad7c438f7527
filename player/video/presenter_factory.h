// Making a presenter by class id, and asking a built graph whether it holds
// a windowless video mixing renderer.
#pragma once

#include <strmif.h>

#include "subpic_interfaces.h"

// The movie player's Direct3D 9 presenter.
inline constexpr CLSID CLSID_QT9AllocatorPresenter = {
    0x622A4032, 0x70CE, 0x4040, {0x82, 0x31, 0x0F, 0x24, 0xF2, 0x88, 0x66, 0x18}};
// The DirectShow graph's Direct3D 9 presenter, whose CreateRenderer makes
// its video renderer filter (presenter_renderer.h).
inline constexpr CLSID CLSID_DS9AllocatorPresenter = {
    0x8E5C0A41, 0x6B3F, 0x4D27, {0xA1, 0x90, 0x5C, 0x2E, 0x7B, 0x14, 0xD8, 0x36}};

// On success the caller owns one reference. A presenter whose construction
// failed is released again: the out pointer is null and the failure returned.
// E_FAIL for an unknown class id.
HRESULT CreateAllocatorPresenter9(REFCLSID clsid, HWND window, ISubPicAllocatorPresenter** presenter);

// True as soon as a filter of the graph, in the enumerator's order, answers
// the windowless control of the VMR-9 (respectively the VMR-7); any failure
// counts as none.
bool GraphHasVmr9Renderer(IFilterGraph* graph);
bool GraphHasVmr7Renderer(IFilterGraph* graph);

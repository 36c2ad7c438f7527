// The player view's own video renderer for DirectShow graphs: a description
// for the graph builder that makes the Direct3D 9 presenter on the view's
// window and hands out its renderer filter, the presenter going with it into
// the builder's added objects (where the view finds it after rendering).
//
// The presenter is made once per description, at the first video pin the
// builder tries it on, and kept for the following pins: a renderer that
// does not connect (a compressed or YUV pin) costs no device.
#pragma once

#include "filter_descriptions.h"
#include "subpic_interfaces.h"

class CFGFilterViewPresenter : public CFGFilter {
 public:
  CFGFilterViewPresenter(HWND window, UINT64 merit);
  HRESULT CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>& extra) override;

 private:
  HWND m_window;
  CComPtr<ISubPicAllocatorPresenter> m_presenter;
  bool m_failed = false;  // no presenter can be made on this machine
};

// The substitute graphs of the outside players (RealMedia and QuickTime).
// The RealMedia player is not wrapped yet: its graph reports at
// construction that the player is not available, so the view plays the file
// through its own DirectShow graph. Tests put graphs of their own in through
// the factory hook.
#pragma once

#include <windows.h>

#include "player/graph/base_graph.h"

namespace DSObjects {

class CRealMediaGraph : public CBaseGraph {
 public:
  CRealMediaGraph(HWND window, HRESULT* result);
  GraphEngine STDMETHODCALLTYPE GetEngine() override { return EngineRealMedia; }
};

}  // namespace DSObjects

// The graph object of an outside engine for a window, with one reference
// (null when it could not be allocated), and its construction result.
using OutsideGraphFactory = IUnknown* (*)(GraphEngine engine, HWND window, HRESULT* result);
IUnknown* CreateOutsideGraph(GraphEngine engine, HWND window, HRESULT* result);
// Returns the previous hook; null restores the built-in graphs.
OutsideGraphFactory SetOutsideGraphFactory(OutsideGraphFactory factory);

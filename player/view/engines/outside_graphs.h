// The substitute graphs of the outside players (RealMedia and QuickTime).
// A graph whose player is not installed reports so at construction, and the
// view plays the file through its own DirectShow graph. Tests put graphs of
// their own in through the factory hook.
#pragma once

#include <windows.h>

#include "player/graph/graph_engine.h"

// The graph object of an outside engine for a window, with one reference
// (null when it could not be allocated), and its construction result.
using OutsideGraphFactory = IUnknown* (*)(GraphEngine engine, HWND window, HRESULT* result);
IUnknown* CreateOutsideGraph(GraphEngine engine, HWND window, HRESULT* result);
// Returns the previous hook; null restores the built-in graphs.
OutsideGraphFactory SetOutsideGraphFactory(OutsideGraphFactory factory);

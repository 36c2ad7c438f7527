/*
 * Makes the graph for an outside engine: an installed hook decides alone, otherwise the engine
 * picks a built-in class, and another engine gives null with E_FAIL.
 */
#include "outside_graphs.h"

#include <new>

#include "quicktime_graph.h"
#include "realmedia_graph.h"

namespace {

OutsideGraphFactory g_factory = nullptr;

template <class Graph>
IUnknown* Make(HWND window, HRESULT* result) {
  Graph* graph = new (std::nothrow) Graph(window, result);
  if (!graph) return nullptr;
  IUnknown* unknown = nullptr;
  // Gives the caller its reference. A graph whose construction failed is returned too, so the
  // caller must check the result and release it.
  graph->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  return unknown;
}

}  // namespace

IUnknown* CreateOutsideGraph(GraphEngine engine, HWND window, HRESULT* result) {
  *result = E_FAIL;
  if (g_factory) return g_factory(engine, window, result);
  if (engine == EngineRealMedia) return Make<DSObjects::CRealMediaGraph>(window, result);
  if (engine == EngineQuickTime) return Make<DSObjects::CQuicktimeGraph>(window, result);
  return nullptr;
}

OutsideGraphFactory SetOutsideGraphFactory(OutsideGraphFactory factory) {
  OutsideGraphFactory old = g_factory;
  g_factory = factory;
  return old;
}

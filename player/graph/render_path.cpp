/*
 * Records steps as class ids and names, so a path holds no reference to its filters or pins.
 */
#include "render_path.h"

#include "graph_helpers.h"

void CRenderPath::AppendStep(IBaseFilter* filter, IPin* pin) {
  m_steps.push_back({GetFilterClsid(filter), QueryFilterName(filter), QueryPinName(pin)});
}

bool CRenderPath::IsSameBranch(const CRenderPath& other) const {
  const std::vector<Step>& theirs = other.m_steps;
  for (size_t i = 0; i < m_steps.size() && i < theirs.size(); i++) {
    const bool sameFilter = m_steps[i].filter == theirs[i].filter;
    if (sameFilter && m_steps[i].pin == theirs[i].pin) continue;
    return !sameFilter;
  }
  // An empty path, or one that begins the other, counts as the same branch.
  return true;
}

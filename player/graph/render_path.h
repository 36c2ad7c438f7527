// The chain of output pins being rendered, source first, and the record of
// a branch that could not be rendered (the chain at that moment plus every
// type the failed pin offered).
#pragma once

#include <windows.h>
#include <strmif.h>

#include <vector>

#include "atl/atl.h"
#include "dshow/mediatype.h"

class CRenderPath {
 public:
  struct Step {
    CLSID clsid;
    CStringW filter;
    CStringW pin;
  };

  void AppendStep(IBaseFilter* filter, IPin* pin);
  void RemoveLastStep() {
    if (!m_steps.empty()) m_steps.pop_back();
  }
  void RemoveAll() { m_steps.clear(); }
  // False only when, at the first position where the paths differ, the
  // filter names are equal and the pin names differ: a sibling branch.
  bool IsSameBranch(const CRenderPath& other) const;
  const std::vector<Step>& Steps() const { return m_steps; }

 private:
  std::vector<Step> m_steps;
};

class CDeadEndRecord : public CRenderPath {
 public:
  explicit CDeadEndRecord(const CRenderPath& path) : CRenderPath(path) {}
  std::vector<CMediaType> m_mts;
};

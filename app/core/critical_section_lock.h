// Holds a critical section for a scope (a null one is not taken). The
// sections themselves are owned by their type, ATL::CComAutoCriticalSection,
// which initialises one when it is made and deletes it when it goes.
#pragma once

#include <windows.h>

#include "atl/atl_base.h"

class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION* cs) : cs_(cs) {
    if (cs_) EnterCriticalSection(cs_);
  }
  explicit CriticalSectionLock(ATL::CComCriticalSection& cs) : CriticalSectionLock(&cs.m_sec) {}
  ~CriticalSectionLock() {
    if (cs_) LeaveCriticalSection(cs_);
  }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

// The message loop with message filters and idle handlers, and the
// application module that keeps one loop per thread.
#pragma once

#include "atl/atl_base.h"
#include "atl/atl_coll.h"

namespace WTL {

// Sees every message of its thread's loop before translation and dispatch;
// true consumes the message.
class CMessageFilter {
 public:
  virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

// Runs when the loop's queue has become empty.
class CIdleHandler {
 public:
  virtual BOOL OnIdle() = 0;
};

class CMessageLoop {
 public:
  BOOL AddMessageFilter(CMessageFilter* filter) { return m_aMsgFilter.Add(filter); }
  BOOL RemoveMessageFilter(CMessageFilter* filter) { return m_aMsgFilter.Remove(filter); }
  BOOL AddIdleHandler(CIdleHandler* handler) { return m_aIdleHandler.Add(handler); }
  BOOL RemoveIdleHandler(CIdleHandler* handler) { return m_aIdleHandler.Remove(handler); }

  // Runs until WM_QUIT; returns its exit code. After a message that counts
  // (IsIdleMessage) the idle handlers run once when the queue is empty.
  int Run();
  // Filters, the last added first; true when one consumed the message.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Every idle handler once, in the order added; FALSE (no more idle time).
  virtual BOOL OnIdle(int idleCount);
  // Mouse moves, paints and the caret-blink timer do not restart idle time.
  static BOOL IsIdleMessage(const MSG* pMsg);

  CSimpleArray<CMessageFilter*> m_aMsgFilter;
  CSimpleArray<CIdleHandler*> m_aIdleHandler;
  MSG m_msg = {};
};

// The program's module: the module state of ATL plus the registry of message
// loops by thread, through which windows find their thread's loop.
class CAppModule : public ATL::CComModule {
 public:
  BOOL AddMessageLoop(CMessageLoop* loop);
  BOOL RemoveMessageLoop();
  CMessageLoop* GetMessageLoop(DWORD threadId = ::GetCurrentThreadId()) const;
};

// The module object the program defines (`CAppModule _Module;`) registers
// itself here, so that library code reaches the loops without it.
CAppModule* AtlAppModule();

}  // namespace WTL

using namespace WTL;

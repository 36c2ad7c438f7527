/*
 * Pumps a thread's window messages and keeps the table that maps thread ids to loops. Run offers
 * messages to the filters, dispatches those no filter consumed, and calls the idle handlers once
 * the queue is empty. The table is shared by every CAppModule object and guarded by one mutex. It
 * holds bare pointers, so a loop must be removed, on its own thread, before it is destroyed.
 */
#include "atl/atl_app.h"

#include <map>
#include <mutex>

namespace WTL {
namespace {
std::mutex g_loopsLock;
std::map<DWORD, CMessageLoop*> g_loops;
CAppModule g_defaultModule;
}  // namespace

CAppModule* AtlAppModule() { return &g_defaultModule; }

int CMessageLoop::Run() {
  bool doIdle = true;
  int idleCount = 0;
  for (;;) {
    // PM_NOREMOVE leaves the message for GetMessageW below, which blocks once idle work is done.
    // An OnIdle override that returns TRUE is called again, with a count one higher, while the
    // queue stays empty.
    while (doIdle && !::PeekMessageW(&m_msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) doIdle = false;
    }
    BOOL ret = ::GetMessageW(&m_msg, nullptr, 0, 0);
    if (ret == -1) continue;
    if (!ret) break;  // WM_QUIT
    if (!PreTranslateMessage(&m_msg)) {
      ::TranslateMessage(&m_msg);
      ::DispatchMessageW(&m_msg);
    }
    if (IsIdleMessage(&m_msg)) {
      doIdle = true;
      idleCount = 0;
    }
  }
  return int(m_msg.wParam);
}

BOOL CMessageLoop::PreTranslateMessage(MSG* pMsg) {
  // A filter may remove itself (or others) while it runs: walk by index from
  // the end and re-check the bound each time.
  for (int i = m_aMsgFilter.GetSize() - 1; i >= 0; i--) {
    if (i >= m_aMsgFilter.GetSize()) continue;
    CMessageFilter* filter = m_aMsgFilter[i];
    if (filter && filter->PreTranslateMessage(pMsg)) return TRUE;
  }
  return FALSE;
}

BOOL CMessageLoop::OnIdle(int) {
  for (int i = 0; i < m_aIdleHandler.GetSize(); i++) {
    CIdleHandler* handler = m_aIdleHandler[i];
    if (handler) handler->OnIdle();
  }
  return FALSE;
}

BOOL CMessageLoop::IsIdleMessage(const MSG* pMsg) {
  switch (pMsg->message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case 0x0118:  // WM_SYSTIMER: the caret blink
      return FALSE;
    default:
      return TRUE;
  }
}

BOOL CAppModule::AddMessageLoop(CMessageLoop* loop) {
  std::lock_guard<std::mutex> guard(g_loopsLock);
  // emplace keeps an existing entry, so a second loop on the same thread gets FALSE.
  return g_loops.emplace(::GetCurrentThreadId(), loop).second;
}

BOOL CAppModule::RemoveMessageLoop() {
  std::lock_guard<std::mutex> guard(g_loopsLock);
  return g_loops.erase(::GetCurrentThreadId()) == 1;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD threadId) const {
  std::lock_guard<std::mutex> guard(g_loopsLock);
  auto it = g_loops.find(threadId);
  return it == g_loops.end() ? nullptr : it->second;
}

}  // namespace WTL

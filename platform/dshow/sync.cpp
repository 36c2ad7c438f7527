#include "dshow/sync.h"

CCritSec::CCritSec() { InitializeCriticalSection(&m_cs); }

CCritSec::~CCritSec() { DeleteCriticalSection(&m_cs); }

void CCritSec::Lock() {
  EnterCriticalSection(&m_cs);
  m_owner = GetCurrentThreadId();
  ++m_depth;
}

void CCritSec::Unlock() {
  if (--m_depth == 0) m_owner = 0;
  LeaveCriticalSection(&m_cs);
}

bool CCritSec::OwnedByCurrentThread() const { return m_owner == GetCurrentThreadId(); }

CAMEvent::CAMEvent(BOOL manualReset, HRESULT* phr) {
  m_hEvent = CreateEventW(nullptr, manualReset, FALSE, nullptr);
  if (!m_hEvent && phr) *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
  if (m_hEvent) CloseHandle(m_hEvent);
}

CAMThread::CAMThread(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread() { Close(); }

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (ThreadExists()) return FALSE;
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
  return m_hThread != nullptr;
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID param) {
  // COM calls on the worker (downstream filters, upstream readers) need an
  // apartment of their own.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  DWORD result = static_cast<CAMThread*>(param)->ThreadProc();
  if (SUCCEEDED(hr)) CoUninitialize();
  return result;
}

DWORD CAMThread::CallWorker(DWORD param) {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return DWORD(E_FAIL);
  m_dwParam = param;
  m_fPending.store(true, std::memory_order_release);
  m_EventSend.Set();
  // Wait for the reply, or for a worker that ended without one.
  HANDLE handles[2] = {m_EventComplete, m_hThread};
  DWORD wait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (wait != WAIT_OBJECT_0) {
    m_fPending.store(false);
    m_EventSend.Reset();
    return DWORD(E_FAIL);
  }
  return m_dwReturnVal;
}

void CAMThread::Close() {
  HANDLE thread = static_cast<HANDLE>(InterlockedExchangePointer(reinterpret_cast<PVOID*>(&m_hThread), nullptr));
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

DWORD CAMThread::GetRequest() {
  m_EventSend.Wait();
  return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* param) {
  if (!m_fPending.load(std::memory_order_acquire)) return FALSE;
  if (param) *param = m_dwParam;
  return TRUE;
}

void CAMThread::Reply(DWORD result) {
  m_dwReturnVal = result;
  m_fPending.store(false);
  m_EventSend.Reset();
  m_EventComplete.Set();
}

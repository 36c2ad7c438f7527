#include "dshow/sync.h"

#include <algorithm>
#include <atomic>
#include <vector>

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

CAMThread::CAMThread(HRESULT* phr)
    : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr), m_EventRunEnded(TRUE, phr) {}

CAMThread::~CAMThread() { Close(); }

// The kept threads. Each copy of this file (the program, and any DLL built
// on these classes) has its own pool. A worker is in the idle list exactly
// while it is parked and unclaimed: whoever removes it from the list (a
// Create, EndParkedWorkers, or the worker itself when its wait runs out)
// decides what it does next, so a worker whose wait ran out while a Create
// was claiming it waits for that Create's wake-up instead of ending.
namespace {

struct PooledWorker {
  HANDLE thread = nullptr;  // its own handle, closed by whoever ends it
  HANDLE wake = nullptr;    // auto reset: claimed by a new owner or told to end
  // The module this code is in, held while the thread lives: a DLL released
  // while one of its workers is parked stays loaded until the worker ends.
  HMODULE module = nullptr;
  CAMThread* owner = nullptr;  // null while parked
  bool end = false;            // set with wake: end, the ender deletes this
};

SRWLOCK g_workerPoolLock = SRWLOCK_INIT;
// Never freed: a worker whose wait runs out during the process's static
// destruction still finds it.
std::vector<PooledWorker*>* const g_parkedWorkers = new std::vector<PooledWorker*>;
std::atomic<DWORD> g_parkTime{5000};

PooledWorker* TakeParkedWorker() {
  AcquireSRWLockExclusive(&g_workerPoolLock);
  PooledWorker* worker = nullptr;
  if (!g_parkedWorkers->empty()) {
    worker = g_parkedWorkers->back();
    g_parkedWorkers->pop_back();
  }
  ReleaseSRWLockExclusive(&g_workerPoolLock);
  return worker;
}

void ParkWorker(PooledWorker* worker) {
  AcquireSRWLockExclusive(&g_workerPoolLock);
  g_parkedWorkers->push_back(worker);
  ReleaseSRWLockExclusive(&g_workerPoolLock);
}

// True when the worker was still parked and is now removed (it is then the
// remover's).
bool UnparkWorker(PooledWorker* worker) {
  AcquireSRWLockExclusive(&g_workerPoolLock);
  auto it = std::find(g_parkedWorkers->begin(), g_parkedWorkers->end(), worker);
  const bool found = it != g_parkedWorkers->end();
  if (found) g_parkedWorkers->erase(it);
  ReleaseSRWLockExclusive(&g_workerPoolLock);
  return found;
}

void FreeWorker(PooledWorker* worker) {
  if (worker->thread) CloseHandle(worker->thread);
  if (worker->wake) CloseHandle(worker->wake);
  delete worker;
}

}  // namespace

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (ThreadExists()) return FALSE;
  m_EventRunEnded.Reset();
  const HANDLE process = GetCurrentProcess();
  HANDLE handle = nullptr;
  if (PooledWorker* worker = TakeParkedWorker()) {
    if (!DuplicateHandle(process, worker->thread, process, &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      ParkWorker(worker);
      return FALSE;
    }
    worker->owner = this;
    m_hThread = handle;
    SetEvent(worker->wake);
    return TRUE;
  }
  auto* worker = new PooledWorker;
  worker->owner = this;
  worker->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Started suspended so that its handle is known before it can need it.
  if (worker->wake) worker->thread = CreateThread(nullptr, 0, InitialThreadProc, worker, CREATE_SUSPENDED, nullptr);
  if (!worker->thread ||
      !DuplicateHandle(process, worker->thread, process, &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    if (worker->thread) {
      worker->end = true;  // it returns at once, holding no module
      ResumeThread(worker->thread);
      WaitForSingleObject(worker->thread, INFINITE);
    }
    FreeWorker(worker);
    return FALSE;
  }
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(&CAMThread::InitialThreadProc), &worker->module);
  m_hThread = handle;
  ResumeThread(worker->thread);
  return TRUE;
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID param) {
  auto* worker = static_cast<PooledWorker*>(param);
  bool mine = false;  // the worker took itself out of the pool and frees itself
  while (!worker->end) {
    CAMThread* owner = worker->owner;
    const HANDLE runEnded = owner->m_EventRunEnded;
    // COM calls on the worker (downstream filters, upstream readers) need an
    // apartment of their own.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    owner->ThreadProc();
    if (SUCCEEDED(hr)) CoUninitialize();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    worker->owner = nullptr;
    // Parked before the owner hears of the end, so that an owner that starts
    // again at once finds this thread. The owner may be gone after SetEvent.
    ParkWorker(worker);
    SetEvent(runEnded);
    if (WaitForSingleObject(worker->wake, g_parkTime.load()) == WAIT_TIMEOUT) {
      mine = UnparkWorker(worker);
      if (mine) break;
      WaitForSingleObject(worker->wake, INFINITE);  // claimed meanwhile
    }
  }
  const HMODULE module = worker->module;
  if (mine) FreeWorker(worker);
  if (module) FreeLibraryAndExitThread(module, 0);
  return 0;
}

void CAMThread::EndParkedWorkers() {
  std::vector<PooledWorker*> parked;
  AcquireSRWLockExclusive(&g_workerPoolLock);
  parked.swap(*g_parkedWorkers);
  ReleaseSRWLockExclusive(&g_workerPoolLock);
  for (PooledWorker* worker : parked) {
    worker->end = true;
    SetEvent(worker->wake);
  }
  for (PooledWorker* worker : parked) {
    WaitForSingleObject(worker->thread, INFINITE);
    FreeWorker(worker);
  }
}

void CAMThread::SetParkTime(DWORD ms) { g_parkTime.store(ms); }

DWORD CAMThread::CallWorker(DWORD param) {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return DWORD(E_FAIL);
  m_dwParam = param;
  m_fPending.store(true, std::memory_order_release);
  m_EventSend.Set();
  // Wait for the reply, or for a worker that ended without one.
  HANDLE handles[2] = {m_EventComplete, m_EventRunEnded};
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
    m_EventRunEnded.Wait();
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

// Locks, events and the worker thread with its command channel, as the
// filters use them: a recursive critical section with an owner check, a
// scoped lock, a Win32 event holder, and CAMThread, whose creator sends
// numbered commands that the worker takes and answers one at a time.
#pragma once

#include <windows.h>

#include <atomic>

class CCritSec {
 public:
  CCritSec();
  ~CCritSec();
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  void Lock();
  void Unlock();
  // True when the calling thread holds the section.
  bool OwnedByCurrentThread() const;

 private:
  CRITICAL_SECTION m_cs;
  volatile DWORD m_owner = 0;
  LONG m_depth = 0;  // changed only by the owner
};

inline BOOL CritCheckIn(const CCritSec* cs) { return cs && cs->OwnedByCurrentThread(); }

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : m_pLock(lock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_pLock;  // not owned
};

class CAMEvent {
 public:
  explicit CAMEvent(BOOL manualReset = FALSE, HRESULT* phr = nullptr);
  ~CAMEvent();
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  operator HANDLE() const { return m_hEvent; }
  void Set() { SetEvent(m_hEvent); }
  void Reset() { ResetEvent(m_hEvent); }
  BOOL Wait(DWORD timeout = INFINITE) { return WaitForSingleObject(m_hEvent, timeout) == WAIT_OBJECT_0; }
  BOOL Check() { return Wait(0); }

 private:
  HANDLE m_hEvent;
};

// A state that other threads wait for, on Win32's slim lock and condition
// variable: changing it costs no kernel object when nobody waits. An event
// is a server round trip for every Set, Reset and zero wait under Wine,
// which adds up on paths taken once per media sample. The state itself is
// the caller's; Change runs its edit under the lock so a waiter that has
// just found the state unchanged cannot miss the wake-up.
class CStateSignal {
 public:
  CStateSignal() {
    InitializeSRWLock(&m_lock);
    InitializeConditionVariable(&m_changed);
  }
  CStateSignal(const CStateSignal&) = delete;
  CStateSignal& operator=(const CStateSignal&) = delete;

  template <class Edit>
  void Change(Edit&& edit) {
    AcquireSRWLockExclusive(&m_lock);
    edit();
    ReleaseSRWLockExclusive(&m_lock);
    WakeAllConditionVariable(&m_changed);
  }
  // Waits until done() holds (checked under the lock) or the time-out
  // passes; returns done().
  template <class Done>
  bool WaitUntil(Done&& done, DWORD timeout = INFINITE) {
    const ULONGLONG start = GetTickCount64();
    AcquireSRWLockExclusive(&m_lock);
    bool result;
    while (!(result = done())) {
      DWORD left = INFINITE;
      if (timeout != INFINITE) {
        const ULONGLONG spent = GetTickCount64() - start;
        if (spent >= timeout) break;
        left = DWORD(timeout - spent);
      }
      SleepConditionVariableSRW(&m_changed, &m_lock, left, 0);
    }
    ReleaseSRWLockExclusive(&m_lock);
    return result;
  }

 private:
  SRWLOCK m_lock;
  CONDITION_VARIABLE m_changed;
};

// A worker thread with a one-slot command channel. The creator calls
// CallWorker(command) and blocks until the worker answers with Reply; the
// worker takes commands with GetRequest (blocking) or CheckRequest (polling
// between pieces of work; the command stays pending until replied to).
// CheckRequest reads a flag kept beside the request event, so a streaming
// loop may poll it once per packet without a kernel call.
//
// A run is one call of ThreadProc, from Create to its return. The threads
// that make runs are kept: a finished one waits a few seconds for the next
// Create of any CAMThread in the module (a new thread costs milliseconds
// under Wine, paid by every pin each time a graph starts).
class CAMThread {
 public:
  explicit CAMThread(HRESULT* phr = nullptr);
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the worker; false when one already runs or creation fails.
  BOOL Create();
  // Sends a command and waits for the reply; E_FAIL when no worker runs.
  DWORD CallWorker(DWORD param);
  // Waits for the run to end and releases the thread's handle.
  void Close();
  BOOL ThreadExists() const { return m_hThread != nullptr; }
  // The thread making the run, from Create to Close (for its priority: the
  // next run starts at normal priority). The thread outlives the run: wait
  // for the run's end with Close, never on this handle.
  HANDLE GetThreadHandle() const { return m_hThread; }

  // Ends the threads kept for reuse now and waits until they are gone (for
  // counts of a process's threads). Runs in progress are not touched. Not
  // from a DLL's own code: the DLL may unload as its last worker ends.
  static void EndParkedWorkers();
  // How long a finished thread waits for its next run (INFINITE: until
  // EndParkedWorkers or the process's end).
  static void SetParkTime(DWORD ms);

  DWORD GetRequest();
  BOOL CheckRequest(DWORD* param);
  void Reply(DWORD result);
  // Signalled while a command waits for the worker; usable as a break event.
  HANDLE GetRequestHandle() const { return m_EventSend; }
  DWORD GetRequestParam() const { return m_dwParam; }

  virtual DWORD ThreadProc() = 0;

 protected:
  HANDLE m_hThread = nullptr;
  CCritSec m_AccessLock;  // one caller at a time
  CCritSec m_WorkerLock;  // held by a caller while it waits for the reply

 private:
  static DWORD WINAPI InitialThreadProc(LPVOID param);

  CAMEvent m_EventSend;      // manual reset: a command is pending
  CAMEvent m_EventComplete;  // the worker replied
  CAMEvent m_EventRunEnded;  // manual reset: ThreadProc returned
  std::atomic<bool> m_fPending{false};  // mirrors m_EventSend
  DWORD m_dwParam = 0;
  DWORD m_dwReturnVal = 0;
};

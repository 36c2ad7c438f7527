#include "bounded_call.h"

#include <objbase.h>

#include <memory>
#include <new>

namespace {

struct Call {
  std::function<void()> run;
};

DWORD WINAPI RunCall(void* param) {
  std::unique_ptr<Call> call(static_cast<Call*>(param));
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  call->run();
  call.reset();  // the captured references go while the thread's COM still stands
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace

// Serves sent messages only; posted ones stay queued for the caller's own
// loop. A mutex whose owner ended holding it is taken all the same.
bool WaitServingSentMessages(HANDLE object, DWORD boundMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const ULONGLONG spent = GetTickCount64() - start;
    const DWORD left = spent >= boundMs ? 0 : DWORD(boundMs - spent);
    const DWORD woken = MsgWaitForMultipleObjectsEx(1, &object, left, QS_SENDMESSAGE, 0);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_ABANDONED_0) return true;
    if (woken != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

bool RunWithin(std::function<void()> run, DWORD boundMs) {
  auto* call = new (std::nothrow) Call{std::move(run)};
  HANDLE thread = call ? CreateThread(nullptr, 0, RunCall, call, 0, nullptr) : nullptr;
  if (!thread) {
    // No thread to be had: the call is made here, unbounded, rather than not at all.
    if (call) {
      call->run();
      delete call;
    }
    return true;
  }
  // The thread's end, not just the call's: a thread still leaving counts
  // as the caller's.
  const bool ended = WaitServingSentMessages(thread, boundMs);
  CloseHandle(thread);
  return ended;
}

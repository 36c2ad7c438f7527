#include "seh/seh_guard.h"

#include <windows.h>

#include <atomic>

namespace qm::seh {
namespace {

// One active guarded call on a thread; they chain when guards nest.
struct GuardFrame {
  void* jump[5];  // __builtin_setjmp buffer: frame pointer, resume label, stack pointer
  GuardFrame* outer;
};

std::atomic<long> g_caught{0};

DWORD TlsSlot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

GuardFrame* CurrentFrame() { return static_cast<GuardFrame*>(TlsGetValue(TlsSlot())); }
void SetCurrentFrame(GuardFrame* frame) { TlsSetValue(TlsSlot(), frame); }

bool IsProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
      return true;
    default:
      // Stack overflow is left alone: the guard page is spent and resuming
      // on the same stack would fault again without it.
      return false;
  }
}

// The faulting thread resumes here, outside the exception dispatcher, on a
// stack slice below the faulting frame; it jumps back into Call.
[[noreturn]] __attribute__((noinline)) void Landing() {
  GuardFrame* frame = CurrentFrame();
  __builtin_longjmp(frame->jump, 1);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  if (!IsProcessorFault(info->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  if (CurrentFrame() == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT* ctx = info->ContextRecord;
#if defined(__x86_64__)
  // Leave the red zone and the faulting frame's data alone; enter Landing as
  // if called (stack 16-byte aligned before the return address slot).
  DWORD64 sp = ((ctx->Rsp - 512) & ~DWORD64(15)) - 8;
  ctx->Rsp = sp;
  ctx->Rip = reinterpret_cast<DWORD64>(&Landing);
#elif defined(__i386__)
  DWORD sp = ((ctx->Esp - 512) & ~DWORD(15)) - 4;
  ctx->Esp = sp;
  ctx->Eip = reinterpret_cast<DWORD>(&Landing);
#else
#error "guard landing not written for this processor"
#endif
  ++g_caught;
  return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallOnce() {
  static PVOID handler = AddVectoredExceptionHandler(1, OnException);
  (void)handler;
  (void)TlsSlot();
}

// C++ exceptions are caught here, in a frame of its own, so that Call's
// frame holds only the jump context.
__attribute__((noinline)) bool RunCatching(void (*fn)(void*), void* arg) {
  try {
    fn(arg);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool Call(void (*fn)(void*), void* arg) {
  InstallOnce();
  GuardFrame frame;
  frame.outer = CurrentFrame();
  if (__builtin_setjmp(frame.jump) != 0) {
    // Back from Landing after a fault: `frame` lives in memory, so it is intact.
    SetCurrentFrame(frame.outer);
    return false;
  }
  SetCurrentFrame(&frame);
  bool ok = RunCatching(fn, arg);
  SetCurrentFrame(frame.outer);
  return ok;
}

long CaughtFaults() { return g_caught.load(); }

}  // namespace qm::seh

// Why this exists: mingw-w64 has no __try/__except, and a C++ catch(...) does
// not catch processor faults (access violation, divide by zero, ...). Parsers
// of outside data run their body under this guard so that a fault in them
// becomes a failure value instead of taking the process down.
//
// How: one vectored exception handler is installed for the process. Each
// guarded call pushes a jump context on a per-thread chain. When a processor
// fault reaches the handler while the thread has an active context, the
// handler rewrites the faulting thread's registers to resume in a landing
// function that jumps (without unwinding) back into the guarded call, which
// then returns false. Faults on threads without an active guard are left to
// the usual handling.
//
// Caveat: frames between the guard and the fault are abandoned without their
// destructors running (memory they held leaks). That is the price of surviving
// a fault; code under the guard must not hold locks it would leave taken.
#pragma once

namespace qm::seh {

// Runs fn(arg). True when it returned normally; false when it raised a
// processor fault or let a C++ exception escape.
bool Call(void (*fn)(void*), void* arg);

// Runs f() under the guard and returns its result, or `failed` when f faulted
// or threw.
template <class R, class F>
R Guarded(F&& f, R failed) {
  struct Frame {
    F* f;
    R result;
  } frame{&f, failed};
  bool completed = Call(
      [](void* p) {
        auto* fr = static_cast<Frame*>(p);
        fr->result = (*fr->f)();
      },
      &frame);
  return completed ? frame.result : failed;
}

// Number of faults the guard has caught in this process (for tests and
// diagnostics).
long CaughtFaults();

}  // namespace qm::seh

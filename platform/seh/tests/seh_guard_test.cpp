// The guard must turn processor faults inside a guarded call into a false
// result, on any thread, nested, and as often as they happen.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "seh/seh_guard.h"

namespace {

// Reading through a volatile pointer forces the load to happen, so a bad address really faults
// here instead of being optimised away.
int ReadThrough(volatile int* p) { return *p; }

// The volatile operands keep the compiler from working out the quotient itself; with b = 0 the
// division reaches the processor.
int Divide(int a, int b) {
  volatile int x = a, y = b;
  return x / y;
}

TEST(SehGuard, AccessViolationInsideTheCallBecomesFalse) {
  long before = qm::seh::CaughtFaults();
  volatile int* bad = reinterpret_cast<int*>(uintptr_t(0x10));
  EXPECT_EQ(qm::seh::Guarded([&] { return ReadThrough(bad); }, -1), -1);
  // Writing to read-only memory of a mapped view faults too.
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(qm::seh::Guarded([&] { static_cast<volatile char*>(page)[0] = 1; return true; }, false));
  VirtualFree(page, 0, MEM_RELEASE);
  // The counter covers the whole process, so the test compares with its earlier value: one fault
  // from the read, one from the write.
  EXPECT_EQ(qm::seh::CaughtFaults(), before + 2);
}

TEST(SehGuard, DivideByZeroAndCppExceptionsBecomeFalse) {
  EXPECT_EQ(qm::seh::Guarded([] { return Divide(1, 0); }, -7), -7);
  // A thrown exception takes the other way to `failed`: the guard's catch block stops it, with no
  // jump through the landing function.
  EXPECT_FALSE(qm::seh::Guarded([]() -> bool { throw std::runtime_error("x"); }, false));
}

TEST(SehGuard, NormalCallsReturnTheirResult) {
  EXPECT_EQ(qm::seh::Guarded([] { return 42; }, -1), 42);
  EXPECT_TRUE(qm::seh::Call([](void*) {}, nullptr));
}

TEST(SehGuard, NestedGuardsCatchAtTheInnermostAndTheOuterGoesOn) {
  bool innerFailed = false;
  int outer = qm::seh::Guarded(
      [&] {
        innerFailed = !qm::seh::Guarded([] { return ReadThrough(nullptr) == 0; }, false);
        return 5;
      },
      -1);
  EXPECT_TRUE(innerFailed);
  EXPECT_EQ(outer, 5);
}

TEST(SehGuard, SurvivesManyFaultsOnSeveralThreads) {
  auto work = [] {
    int caught = 0;
    // The addresses run from 0 to 199 * 8 = 1592, inside the lowest 64 KB that Windows keeps
    // unmapped, so every read faults.
    for (int i = 0; i < 200; ++i)
      if (!qm::seh::Guarded([i] { return ReadThrough(reinterpret_cast<int*>(uintptr_t(i * 8))) != 0; }, false))
        ++caught;
    return caught;
  };
  int a = 0, b = 0;
  std::thread t1([&] { a = work(); });
  std::thread t2([&] { b = work(); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, 200);
  EXPECT_EQ(b, 200);
}

}  // namespace

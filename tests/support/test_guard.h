// How a test program's hangs and crashes fail its run, saying what ran.
//
// The test main keeps a watchdog thread for the whole life of the program.
// While tests run it ends a program whose one test (or set-up, or tear-down)
// runs past a bound; once main has returned it ends a program whose exit
// (exit handlers, static destructors, the start of ExitProcess) runs past
// another. A crash is reported by an unhandled-exception filter. Each first
// says on stderr what was running, then has the guard (qm_test_guard.exe, a
// process of its own) list the program's threads, then ends the program with
// TerminateProcess on itself: under Wine only a process that ends itself
// gives the Linux parent (ctest) its status; one ended from outside, once any
// of its threads has ever ended, reaches Linux with status 0.
//
// The last part of an exit runs after ExitProcess has ended every other
// thread, the watchdog too: DLL detach, then Wine's own exit on the Linux
// side. The guard watches it from outside: started when main returns, it
// lists the threads of a program that has not ended well after the
// watchdog's bound, and ends it with SIGKILL through its Linux process id, so
// that ctest sees a failure (linux_calls.h).
//
// Guard command line: qm_test_guard <process handle> <linux pid> <wait ms>
//                     <status> <expected status> now|shutdown
//                     [<thread> <pc> <sp>]
//   now:      lists the threads of the program and returns; a crashed
//             thread (its id, and the registers of its crash, in hex) is
//             shown where it crashed.
//   shutdown: waits up to <wait ms> for the program to end. If it ends with a
//             status other than <expected status> (the tests' result), says
//             so. If it does not end, lists its threads and ends it: with
//             SIGKILL when its Linux process id is known (not 0), else with
//             <status>.
// The process handle (hex) is inherited. A shutdown guard also writes the
// status the program's Windows side ended with into the file QM_END_MARK
// names, when set (the harness's session): once a process's last thread
// has ended, Wine's server gives its Linux process about half a second to
// finish and then sends SIGKILL, and the harness tells that from a kill of
// the guard's (which writes no mark) by the file.
#pragma once

#include <windows.h>

namespace qmtest {

// Statuses a program ends with when it hangs.
constexpr DWORD kTestHangStatus = 124;      // one test ran past its bound
constexpr DWORD kShutdownHangStatus = 125;  // the program did not end after its tests

// Environment variables that override the bounds, in seconds (0: no bound).
constexpr const char* kTestBoundVariable = "QM_TEST_TIMEOUT";
constexpr DWORD kDefaultTestBoundSeconds = 240;
constexpr const char* kExitBoundVariable = "QM_EXIT_TIMEOUT";
constexpr DWORD kDefaultExitBoundSeconds = 10;

// When the guard looks at a program that has not ended: once its watchdog
// has had its chance, and the time to list the threads.
inline DWORD GuardWaitMs(DWORD exitBoundMs) { return exitBoundMs + exitBoundMs / 2 + 2000; }

// A thread list that takes longer is cut short (a thread that cannot be
// suspended, say, in Wine's own exit).
constexpr DWORD kReportBoundMs = 30000;

}  // namespace qmtest

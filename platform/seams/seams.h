// Seams: the few places where the program would wait on a person or on the
// clock. Production code calls these instead of the system; tests install
// hooks so that no test ever blocks on a message box or a modal loop.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qm::seams {

// Message boxes. With no hook installed this is MessageBoxW.
using MessageBoxHook = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);  // returns the previous hook

// Modal loops (dialog boxes, property sheets, menus tracked modally). A modal
// caller asks ModalHook first: when a hook is installed it answers with the
// result the modal loop would have given, and the loop is not run.
using ModalHook = bool (*)(const wchar_t* what, HWND window, INT_PTR* result);
bool AnswerModal(const wchar_t* what, HWND window, INT_PTR* result);
ModalHook SetModalHook(ModalHook hook);

// Time. Tests that depend on elapsed time install a manual clock.
using ClockHook = uint64_t (*)();          // milliseconds since an arbitrary start
using SleepHook = void (*)(uint32_t ms);
uint64_t NowMs();
void SleepMs(uint32_t ms);
// Waits up to `ms` for the event; with a sleep hook installed the hook stands
// for the wait (tests count or shorten it) and the event is not waited on.
void WaitMs(HANDLE event, uint32_t ms);
ClockHook SetClockHook(ClockHook hook);
SleepHook SetSleepHook(SleepHook hook);

}  // namespace qm::seams

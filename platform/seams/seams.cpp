/*
 * Keeps one process-wide atomic pointer per kind of hook, null until a test installs one. Each
 * call loads its pointer once and tests and calls that same copy, so a swap on another thread
 * cannot make it null in between. SleepMs and WaitMs share one hook.
 */
#include "seams/seams.h"

#include <atomic>

namespace qm::seams {
namespace {
std::atomic<MessageBoxHook> g_messageBox{nullptr};
std::atomic<ModalHook> g_modal{nullptr};
std::atomic<ClockHook> g_clock{nullptr};
std::atomic<SleepHook> g_sleep{nullptr};
}  // namespace

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  if (MessageBoxHook hook = g_messageBox.load()) return hook(owner, text, caption, type);
  return MessageBoxW(owner, text, caption, type);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) { return g_messageBox.exchange(hook); }

// With no hook this is false and *result is left untouched, so the caller runs its own loop.
bool AnswerModal(const wchar_t* what, HWND window, INT_PTR* result) {
  ModalHook hook = g_modal.load();
  return hook && hook(what, window, result);
}

ModalHook SetModalHook(ModalHook hook) { return g_modal.exchange(hook); }

uint64_t NowMs() {
  if (ClockHook hook = g_clock.load()) return hook();
  return GetTickCount64();
}

void SleepMs(uint32_t ms) {
  if (SleepHook hook = g_sleep.load()) return hook(ms);
  Sleep(ms);
}

void WaitMs(HANDLE event, uint32_t ms) {
  if (SleepHook hook = g_sleep.load()) return hook(ms);
  WaitForSingleObject(event, ms);
}

ClockHook SetClockHook(ClockHook hook) { return g_clock.exchange(hook); }
SleepHook SetSleepHook(SleepHook hook) { return g_sleep.exchange(hook); }

}  // namespace qm::seams

// What the drive tests share: an engine log and waits that take no time
// (each pause advances a counted clock), and a progress that writes every
// call down as a line.
#pragma once

#include <atomic>
#include <cstdarg>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "actions/burn_services.h"
#include "core/engine_log.h"
#include "core/progress.h"
#include "core/text.h"
#include "seams/seams.h"
#include "device/core2_device.h"
#include "fake_recorder.h"
#include "sinks.h"

namespace burntest {

class InstantWaits {
 public:
  InstantWaits() {
    ticks() = 0;
    slept() = 0;
    qm::seams::SetSleepHook(&Sleep);
    qm::seams::SetClockHook(&Ticks);
  }
  ~InstantWaits() {
    qm::seams::SetSleepHook(nullptr);
    qm::seams::SetClockHook(nullptr);
  }
  static std::atomic<uint64_t>& ticks() {
    static std::atomic<uint64_t> t{0};
    return t;
  }
  static std::atomic<uint64_t>& slept() {
    static std::atomic<uint64_t> s{0};
    return s;
  }

 private:
  static void Sleep(uint32_t ms) {
    ticks() += ms;
    slept() += ms;
    ::Sleep(0);
  }
  static uint64_t Ticks() { return ticks(); }
};

// Image bytes with a pattern that shows misplaced sectors.
inline std::vector<unsigned char> PatternBytes(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 2048);
  return bytes;
}

struct EngineLogCapture {
  EngineLogCapture() { wlcore::SetEngineLog(&log); }
  ~EngineLogCapture() { wlcore::SetEngineLog(nullptr); }
  RecordingLog log;
};

// Every call of a burning progress (and of the progress dialog's set-up),
// one line each; thread-safe.
class CallProgress : public ProgressDialog {
 public:
  std::vector<std::wstring> Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  // The calls without the total progress ones (their number depends on
  // timing).
  std::vector<std::wstring> CallsWithoutProgress() {
    std::vector<std::wstring> out;
    for (const std::wstring& c : Calls())
      if (c.rfind(L"progress:", 0) != 0 && c.rfind(L"buffer:", 0) != 0) out.push_back(c);
    return out;
  }
  bool Has(const std::wstring& call) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::wstring& c : calls_)
      if (c == call) return true;
    return false;
  }
  void Add(const std::wstring& call) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back(call);
    }
    if (onCall) onCall(call);
  }
  void SetProgress(uint8_t percent) override { Add(L"progress:" + std::to_wstring(percent)); }
  void SetStatus(const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    Add(L"status:" + wlcore::FormatV(format, args));
    va_end(args);
  }
  void Notify(int type, const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    Add(L"notify" + std::to_wstring(type) + L":" + wlcore::FormatV(format, args));
    va_end(args);
  }
  bool IsCanceled() override {
    ++cancelQueries;
    return canceled;
  }
  void NotifyCompleted() override { Add(L"completed"); }
  void SetCancelWarning(bool on) override { Add(L"cancelwarning:" + std::to_wstring(on)); }
  void SetBuffer(int percent) override { Add(L"buffer:" + std::to_wstring(percent)); }
  void AllowReload() override { Add(L"reload"); }
  void AllowCancel(bool on) override { Add(L"allowcancel:" + std::to_wstring(on)); }
  bool RequestNextCopy() override {
    Add(L"nextcopy");
    if (nextCopy && onNextCopy) onNextCopy();
    return nextCopy;
  }
  void StartEffects() override { Add(L"effects"); }
  void SetAppMode(bool on) override { Add(L"appmode:" + std::to_wstring(on)); }
  void CreateWindowUnder(HWND) override { Add(L"create"); }
  void Show() override { Add(L"show"); }
  void Reset() override { Add(L"reset"); }
  void AttachCore(CCore*) override { Add(L"attach"); }
  void SetOwnerWindow(HWND) override { Add(L"owner"); }
  void SetDevice(const std::wstring& text) override { Add(L"device:" + text); }
  void SetWindowTitle(const std::wstring& text) override { Add(L"title:" + text); }
  HWND Window() override { return nullptr; }

  std::atomic<bool> canceled{false};
  std::atomic<int> cancelQueries{0};
  bool nextCopy = true;
  std::function<void()> onNextCopy;  // the user puts in the next disc
  // Called after each call is written down, on the caller's thread: what the
  // user or another program does at that moment. Set before the action runs.
  std::function<void(const std::wstring&)> onCall;

 private:
  std::mutex lock_;
  std::vector<std::wstring> calls_;
};

inline DriveAddress AddressOf(const FakeDrive& d) {
  DriveAddress a;
  a.driveLetter = d.letter;
  a.bus = d.port;
  a.target = d.targetId;
  a.lun = d.lun;
  return a;
}

}  // namespace burntest

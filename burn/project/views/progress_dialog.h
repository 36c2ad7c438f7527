// CProgressDlg: the window in which a burning operation reports: total
// progress with its percentage, the status line, timed events with icons,
// the recorder, its write buffer, and OK, Cancel and Reload. It is what the
// engine's progress interfaces reach during a burn. One global object; its
// window is made by the burning actions as a modeless dialog owned by the
// window that started the operation (kept disabled meanwhile) and destroyed
// with OK, which enables the owner again.
//
// Thread use: the burning workers and the recorder tool's pipe reader call
// in; every change reaches the controls through window calls, which the
// system hands to the window's own thread. Total progress only rises (0
// starts again); a repeated value does nothing at all.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <string>

#include "actions/burn_services.h"
#include "views/custom_controls.h"

class CCore;

class CProgressDlg : public ProgressDialog {
 public:
  enum Control : int {
    kTotalBar = 1000,
    kTotalText = 1001,
    kEvents = 1004,
    kStatusText = 1005,
    kSeparator = 1006,
    kDeviceText = 1007,
    kBufferLabel = 1008,
    kBufferBar = 1009,
    kReload = 1018,
  };
  // Messages between the window and the visual-effects program.
  static constexpr UINT kEffectsAnnounce = WM_APP;
  static constexpr UINT kEffectsEnded = WM_APP + 1;
  static constexpr UINT kEffectsShow = WM_APP + 2;
  static constexpr UINT kEffectsMinimised = WM_APP + 4;

  CProgressDlg();
  ~CProgressDlg() override;

  // wlcore::Progress and CAdvancedProgress.
  void SetProgress(uint8_t percent) override;
  void SetMarquee(bool on) override;
  void SetStatus(const wchar_t* format, ...) override;
  void Notify(int type, const wchar_t* format, ...) override;
  bool IsCanceled() override { return canceled_; }
  void NotifyCompleted() override;
  void SetCancelWarning(bool on) override { cancelWarning_ = on; }
  void SetBuffer(int percent) override;
  void AllowReload() override;
  void AllowCancel(bool on) override;
  bool RequestNextCopy() override;
  void StartEffects() override;

  // The window's own operations.
  void SetAppMode(bool on) override { appMode_ = on; }
  void CreateWindowUnder(HWND parent) override;
  void Show() override;
  void Reset() override {
    cancelWarning_ = false;
    canceled_ = false;
  }
  void AttachCore(CCore* core) override { core_ = core; }
  void SetOwnerWindow(HWND owner) override { owner_ = owner; }
  void SetDevice(const std::wstring& name) override;
  void SetWindowTitle(const std::wstring& text) override;
  HWND Window() override { return window_; }

  // What the window shows (for its callers and the tests).
  int Percent() const { return percent_; }
  std::wstring TotalText() { return totalText_.Text(); }
  std::wstring StatusText() { return statusText_.Text(); }
  std::wstring DeviceText() const;
  int EventCount() const;
  std::wstring EventText(int line, int column) const;
  int EventIcon(int line) const;
  bool ButtonVisible(int id) const;
  bool ButtonEnabled(int id) const;
  HWND EffectsWindow() const { return effects_; }

  // Seams: the local time of an event line, and starting the effects
  // program (path, arguments; true when it started).
  static void (*LocalTime)(SYSTEMTIME* now);
  static bool (*StartProgram)(const std::wstring& path, const std::wstring& arguments);

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  void OnCancel();
  void OnOk();
  void OnReload();
  void UpdateTotal(int percent);
  void FollowWithEffects();

  HWND window_ = nullptr;
  HIMAGELIST icons_ = nullptr;
  CDoubleBufferedStatic totalText_, statusText_;
  CCore* core_ = nullptr;  // not owned
  std::atomic<bool> appMode_{false}, cancelWarning_{false}, canceled_{false};
  HWND owner_ = nullptr;  // not owned
  std::atomic<int> percent_{0};
  std::wstring savedOwnerTitle_;
  bool holdsOwnerTitle_ = false;
  HWND effects_ = nullptr;
};

extern CProgressDlg g_progressDlg;

// Makes the progress window the one the burning actions report to.
void InstallProgressDialog();

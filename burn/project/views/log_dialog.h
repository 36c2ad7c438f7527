// CLogDlg: the burning engine's log, shown in a window of its own. Every
// part of the engine writes its trace there (operation names, command lines,
// the tools' output, drive failures, the image writer's warnings); the user
// opens it with "Log" on the progress window's system menu.
//
// The window is made, hidden, with each progress window and belongs to it:
// it collects the lines of the operations that progress window shows, and
// goes when the progress window closes. While there is no window, or the
// "Log" setting is off, a line goes nowhere. Closing the log window only
// hides it.
//
// Thread use: the engine writes from its worker threads and the recorder
// tool's pipe reader. A line is added to a pending text under a lock and the
// window is told with a posted message; the window's own thread moves the
// pending text into its edit control, so no writer ever waits for the
// window.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/progress.h"

class CLogDlg : public wlcore::Log {
 public:
  // Longest text of one Print or PrintLine call, in characters.
  static constexpr int kMaxText = 511;

  CLogDlg() = default;
  ~CLogDlg() override;
  CLogDlg(const CLogDlg&) = delete;
  CLogDlg& operator=(const CLogDlg&) = delete;

  void Print(const wchar_t* format, ...) override;
  void PrintLine(const wchar_t* format, ...) override;

  // Makes the hidden window owned by `owner` unless there is one.
  void CreateWindowUnder(HWND owner);
  void Show();
  HWND Window() const { return window_; }
  // What the window shows, the pending lines included (on its thread).
  std::wstring Text();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Append(const std::wstring& text);
  void MovePendingIntoWindow();

  std::atomic<HWND> window_{nullptr};
  HWND edit_ = nullptr;
  std::mutex lock_;
  std::wstring pending_;  // under lock_
};

extern CLogDlg g_logDlg;

// The items pane's window tests: a top-level window holding a "browser"
// child (the pane's parent, which records what the pane sends), the pane
// with a skinned edit and a stand-in view window, the built skin and the
// shipped language file. Steps queued in `script` run one by one inside a
// drop-down's loop (each ScriptStep posts the next); a watchdog presses
// Escape after a few seconds so that a loop that does not end fails the
// test instead of hanging it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "skin_test_support.h"
#include "support/qmtest.h"
#include "ui/browser/itemspane/items_pane.h"
#include "ui/skin/edit_controls.h"

// A plain window that records commands, notifications and button presses
// and runs script steps on WM_APP.
class RecorderWindow {
 public:
  RecorderWindow(HWND parent, DWORD style, const RECT& rect, UINT id = 0);
  ~RecorderWindow();
  RecorderWindow(const RecorderWindow&) = delete;
  RecorderWindow& operator=(const RecorderWindow&) = delete;

  HWND hwnd() const { return window_; }
  struct Notice {
    HWND from;
    UINT_PTR id;
    UINT code;
  };
  std::vector<UINT> commands;
  std::vector<Notice> notices;
  int leftPresses = 0, rightPresses = 0;
  std::deque<std::function<void()>> script;
  LRESULT commandAnswer = 0;
  bool watchdogFired = false;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

class ItemsPaneFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the windows: the top-level at (x, y) of width x height.
  void MakeWindows(int x, int y, int width, int height);
  // Queues steps, starts the watchdog and runs the drop-down.
  void RunDropDown(std::vector<std::function<void()>> steps);
  // Posts a key press to a window.
  static void Key(HWND window, UINT key) { PostMessageW(window, WM_KEYDOWN, key, 0); }
  // Posts the next script step.
  void Next() { PostMessageW(frame_->hwnd(), WM_APP, 0, 0); }

  std::unique_ptr<TestLoop> loop_;
  std::unique_ptr<TestSkinHost> skin_;
  std::unique_ptr<RecorderWindow> top_;
  std::unique_ptr<RecorderWindow> frame_;
  std::unique_ptr<RecorderWindow> view_;
  std::unique_ptr<CItemsPane> pane_;
  CSkinEdit edit_;
};

// A pane for the skinned-window tests: records what the window asks of it in
// a shared log, owns a plain child window, can give a menu bar and handle a
// chosen message, and answers WM_CLOSE by closing its skinned window unless
// told to refuse.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/skin/skin_ctrl.h"

class TestPane : public CSkinCtrl {
 public:
  TestPane(std::vector<std::wstring>* log, const wchar_t* name) : log_(log), name_(name) {}
  ~TestPane() override;

  void SetBounds(const RECT& rect) override;
  void GetBounds(RECT* rect) override;
  void Focus(bool set) override;
  void FillMenus() override { Log(L"FillMenus"); }
  bool CreateInSkinWindow(HWND skinWindow) override;
  HMENU CreateMenuBar() override;
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList* titles) override;
  bool ApplySkinColors(COLORREF background) override;
  void ReloadTexts() override {}
  HWND GetHwnd() override { return window_; }
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;

  // Menu-text keys of the menu bar; none: no menu.
  std::vector<std::wstring> menuKeys;
  UINT handles = 0;          // the message this pane handles (0: none)
  LRESULT handledResult = 0;
  bool refuseClose = false;
  RECT bounds{};
  COLORREF background = 0;
  HWND skinWindow = nullptr;
  int closeRequests = 0;

 private:
  void Log(const std::wstring& what) {
    if (log_) log_->push_back(name_ + L":" + what);
  }
  static LRESULT CALLBACK ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::vector<std::wstring>* log_;
  std::wstring name_;
  HWND window_ = nullptr;
};

// Shared pieces of the items view's window tests: an owner window that
// records the view's notifications as they arrive, a view fixture with the
// built skin and a catalog in a temporary folder, lists of files, and
// pictures written as BMP files.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/tests/catalog_util.h"
#include "skin_test_support.h"
#include "support/qmtest.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/items/items.h"

// A visible top-level window at (0, 0) that records every NMITEMSVIEW it is
// sent and answers WM_USER with `endEditAnswer`.
class TestOwner {
 public:
  TestOwner(int width, int height);
  ~TestOwner();
  TestOwner(const TestOwner&) = delete;
  TestOwner& operator=(const TestOwner&) = delete;

  HWND hwnd() const { return window_; }
  std::vector<int> Codes() const;
  std::vector<NMITEMSVIEW> notifications;
  // The label editor's end as the owner saw it: wParam, lParam and the
  // editor's text during the call.
  struct EndEdit {
    WPARAM wParam;
    LPARAM lParam;
    std::wstring text;
  };
  std::vector<EndEdit> endEdits;
  LRESULT endEditAnswer = 0;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

class ItemsViewFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the view's window filling the owner (after configuring `view_`).
  void CreateView(int mode, int width = 480, int height = 360);
  // Search results (number 1) of the paths: a list kind that finds its
  // items by path and names them by path.
  CSearchResultItems* FileList(const std::vector<std::wstring>& paths);
  // Adds a list and drops the creator's reference: the view holds the only one.
  void Show(CItems* list);
  // The window's client pixels (exact, through the window DC).
  std::vector<uint32_t> Grab(int* width, int* height);
  // The folder's list through the application's listing, sorted by name
  // and loaded; null (a failure) when the folder has no id list.
  CItems* OpenFolder(const std::wstring& folder);

  qmtest::TempDir dir_;
  std::unique_ptr<OpenCatalogForTest> catalog_;
  std::unique_ptr<TestLoop> loop_;
  std::unique_ptr<TestSkinHost> skin_;
  std::unique_ptr<TestOwner> owner_;
  std::unique_ptr<CItemsViewCtrl> view_;
  std::vector<CItems*> released_;
};

// Sets the thread's Ctrl and Shift key state (what GetKeyState reads).
void SetModifierKeys(bool ctrl, bool shift);

// A 24-bit BMP of width x height, each pixel from `color(x, y)` (0xRRGGBB).
bool WriteBmp(const std::wstring& path, int width, int height, uint32_t (*color)(int x, int y));

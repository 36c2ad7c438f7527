// The browser as the application core opens it, with the program's skin,
// frame factory and change windows, on a temporary folder of small pictures.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "app/application.h"
#include "listing_util.h"
#include "support/qmtest.h"
#include "ui/browser/frame_change_windows.h"
#include "ui/browser/main_frame.h"

namespace browsertest {

// Writes a 24-bit bottom-up BMP of one colour.
void WriteBmp(const std::wstring& path, int width, int height, COLORREF colour);
// Writes a zip archive that holds one small text file, inside.txt.
bool WriteZip(const std::wstring& path);

class BrowserTest : public ::testing::Test {
 protected:
  // style bit 0: full mode.
  explicit BrowserTest(uint32_t style = 0x7F) : listing(style) {}
  void SetUp() override;
  void TearDown() override;

  // Runs what is queued, and what that queues in turn, until the queue is
  // empty; it waits for nothing. What another thread, a timer or another
  // process does is awaited with PumpUntil.
  void Pump();
  // Pumps until done() holds. False once kWaitBoundMs passed without it: a
  // bound for a slow, busy machine, which the caller's assertion turns into
  // a failure.
  bool PumpUntil(const std::function<bool()>& done);
  static constexpr ULONGLONG kWaitBoundMs = 60000;
  // Pumps until nothing reads the shown folder's pictures: the preview and
  // what its end starts (the preload) decoded, the thumbnails made. A reader
  // holds its file open, so a rename, move, delete or save of that file
  // meanwhile fails. False after kWaitBoundMs.
  bool PicturesRead();
  // Opens the browser at a folder (null: nothing selected yet).
  CMainFrame* Open(const wchar_t* folder);
  std::wstring Title() const;
  std::wstring AddressText() const;
  int Items() { return browser ? browser->itemsView.GetItemCount() : -1; }
  // Sends a notification from the items view as the view sends it.
  void NotifyFromItemsView(int code, int item, int second);
  // Opens the browser on the test folder and waits for its five items.
  void OpenFolder();
  int IndexOf(const wchar_t* name) { return browser->itemsView.Lists().FindItem(dir.File(name).c_str()); }
  // A real double click (SendInput) in the middle of an item of the items view.
  void DoubleClickItem(int index);
  // Real keys (SendInput): down in order, then up in reverse order.
  void Press(std::initializer_list<WORD> keys);

  ListingSetup listing;
  WTL::CMessageLoop loop;
  qmtest::TempDir dir;
  CFrameChangeWindows changeWindows;
  CMainFrame* browser = nullptr;
  int quits = 0;
};

}  // namespace browsertest

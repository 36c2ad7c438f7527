// The find dialog run for real on a tree of files: what the search text
// matches, subfolders, stopping, Close during a search, the options stored
// only by Close. Found files reach a search-results list of the item-list
// cache through the application core's change queue.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "app/application.h"
#include "app/core/critical_section_lock.h"
#include "app/items/item_list.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/find_dialog.h"
#include "ui/items/items.h"

namespace {

constexpr int32_t kSearchNumber = 9001;

class FindDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegisterItemsFactory(CreateItems);
    theApp.Settings().style |= kShowPictures | kShowVideos | kShowAudio | kShowDocuments | kShowFolders |
                               kShowOtherFiles;
    theApp.Settings().explorerFindDlgDefMatchCase = false;
    theApp.Settings().explorerFindDlgDefLookInSubfolders = false;
    results = theApp.OpenItems(kSearchItems, ItemsKeyFromNumber(kSearchNumber), nullptr);
    ASSERT_NE(results, nullptr);
    for (const wchar_t* folder : {L"sub", L"sub\\deeper", L"cats.png"})
      CreateDirectoryW(tree.File(folder).c_str(), nullptr);
    for (const wchar_t* file : {L"Cat.JPG", L"concatenate.avi", L"cat.mp3", L"cat.txt", L"dog.png", L"alb.jpg",
                                L"ba.jpg", L"sub\\cat2.png", L"sub\\deeper\\xcat.gif", L"sub\\deeper\\cat.wav"})
      ASSERT_TRUE(qmtest::WriteFileBytes(tree.File(file), std::string("x")));
    dialog = std::make_unique<CFindDialog>(kSearchNumber);
    ASSERT_TRUE(dialog->Create(nullptr));
  }
  void TearDown() override {
    // Every test waits for its searches; what they queued is applied before
    // the list goes.
    EXPECT_TRUE(PumpUntil([&] { return NothingQueued(); })) << "the searches' changes were not applied";
    if (dialog->m_hWnd) dialog->DestroyWindow();
    theApp.ReleaseItems(results);
    DialogTest::TearDown();
  }

  // Runs the message loop, applying queued changes (they settle for a
  // moment first), until `done` holds; false after 60 s.
  bool PumpUntil(const std::function<bool()>& done) {
    ULONGLONG start = GetTickCount64();
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      theApp.ProcessFileChanges();
      if (done()) return true;
      if (GetTickCount64() - start > 60000) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  static bool NothingQueued() {
    CriticalSectionLock hold(theApp.FileChanges().Lock());
    return theApp.FileChanges().PendingCount() == 0;
  }
  // Until the search has ended and its changes are applied: the search
  // queues every match before it reports its end.
  void WaitForSearch() {
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsSearching() && NothingQueued(); })) << "the search did not end";
  }
  void Search(const std::wstring& text, bool subfolders) {
    HWND d = dialog->m_hWnd;
    SetDlgItemTextW(d, CFindDialog::kText, text.c_str());
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(CFindDialog::kText, CBN_EDITCHANGE), 0);
    dialog->SetFolder(tree.path().c_str());
    CheckDlgButton(d, CFindDialog::kSubfolders, subfolders ? BST_CHECKED : BST_UNCHECKED);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(CFindDialog::kSubfolders, BN_CLICKED), 0);
    SendMessageW(d, WM_COMMAND, IDOK, 0);
  }
  std::vector<std::wstring> Found() {
    std::vector<std::wstring> names;
    ItemsLock hold(results);
    for (int i = 0; i < results->GetCount(); i++) {
      wchar_t path[MAX_PATH] = {};
      results->GetItemPath(path, MAX_PATH, i);
      names.push_back(std::wstring(path).substr(tree.path().size() + 1));
    }
    return names;
  }
  static std::vector<std::wstring> Sorted(std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  qmtest::TempDir tree;
  CItems* results = nullptr;
  std::unique_ptr<CFindDialog> dialog;
};

TEST_F(FindDialogTest, WhatTheTextMatches) {
  dialog->ShowAndFocus();
  EXPECT_TRUE(UntranslatedTexts(dialog->m_hWnd).empty());
  EXPECT_FALSE(IsEnabled(dialog->m_hWnd, IDOK));  // no text yet
  struct Case {
    const wchar_t* text;
    bool subfolders;
    std::vector<std::wstring> found;
  } cases[] = {
      {L"cat", false, {L"Cat.JPG", L"cats.png", L"concatenate.avi"}},
      {L"CAT", true, {L"Cat.JPG", L"cats.png", L"concatenate.avi", L"sub\\cat2.png", L"sub\\deeper\\xcat.gif"}},
      {L"a*b", false, {L"alb.jpg"}},
      {L"?at", false, {L"Cat.JPG", L"cats.png", L"concatenate.avi"}},
      {L"?cat", true, {L"concatenate.avi", L"sub\\deeper\\xcat.gif"}},
      {L"..\\sub", true, {}},  // no name holds a separator
      {L"zebra", true, {}},
  };
  for (const Case& c : cases) {
    qmtest::Ui() = {};
    Search(c.text, c.subfolders);
    EXPECT_TRUE(dialog->IsSearching()) << qmtest::Narrow(c.text);
    WaitForSearch();
    EXPECT_FALSE(dialog->IsSearching());
    EXPECT_EQ(ControlText(dialog->m_hWnd, IDOK), Text(L"ID_FINDDLG_STRING2"));
    EXPECT_EQ(Sorted(Found()), Sorted(c.found)) << qmtest::Narrow(c.text);
    // Nothing found: one message; found: none. The message comes from the
    // search's thread after it reported its end.
    EXPECT_TRUE(PumpUntil([&] { return qmtest::Ui().messageBoxes >= (c.found.empty() ? 1 : 0); }));
    EXPECT_EQ(qmtest::Ui().messageBoxes, c.found.empty() ? 1 : 0) << qmtest::Narrow(c.text);
    if (c.found.empty()) {
      EXPECT_EQ(qmtest::Ui().lastText, Text(L"ID_FINDDLG_MSG1"));
    }
  }
}

TEST_F(FindDialogTest, OwnMatchesComeBeforeTheSubfolders) {
  Search(L"cat", true);
  WaitForSearch();
  std::vector<std::wstring> found = Found();
  ASSERT_EQ(found.size(), 5u);
  auto depth = [](const std::wstring& s) { return std::count(s.begin(), s.end(), L'\\'); };
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [&](auto& a, auto& b) { return depth(a) < depth(b); }));
}

TEST_F(FindDialogTest, FindWhileSearchingStopsAndTheNextSearchRunsWhole) {
  Search(L"cat", true);
  SendMessageW(dialog->m_hWnd, WM_COMMAND, IDOK, 0);  // Stop
  WaitForSearch();
  EXPECT_FALSE(dialog->IsSearching());
  EXPECT_EQ(ControlText(dialog->m_hWnd, IDOK), Text(L"ID_FINDDLG_STRING2"));
  Search(L"cat", true);  // empties the list and searches again
  WaitForSearch();
  EXPECT_EQ(Found().size(), 5u);
  // A stop flag set before the walk queues nothing.
  std::atomic<bool> stop{true};
  EXPECT_FALSE(FindFilesInFolder(tree.path(), L"*cat*", true, stop, kSearchNumber));
}

TEST_F(FindDialogTest, CloseHidesStoresTheOptionsAndResultsStillArrive) {
  dialog->ShowAndFocus();
  HWND d = dialog->m_hWnd;
  CheckDlgButton(d, CFindDialog::kMatchCase, BST_CHECKED);
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(CFindDialog::kMatchCase, BN_CLICKED), 0);
  Search(L"cat", true);
  EXPECT_FALSE(theApp.Settings().explorerFindDlgDefLookInSubfolders);  // not before Close
  SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(IsWindowVisible(d));
  EXPECT_TRUE(IsWindow(d));
  EXPECT_FALSE(dialog->IsSearching());
  EXPECT_TRUE(PumpUntil([&] { return Found().size() >= 5u && NothingQueued(); })) << Found().size();
  EXPECT_EQ(Found().size(), 5u);
  EXPECT_TRUE(theApp.Settings().explorerFindDlgDefLookInSubfolders);
  EXPECT_TRUE(theApp.Settings().explorerFindDlgDefMatchCase);
  // Shown again: the same dialog with its text; a new folder from the tree.
  dialog->SetFolder(L"C:\\");
  dialog->ShowAndFocus();
  EXPECT_EQ(ControlText(d, CFindDialog::kText), L"cat");
  EXPECT_EQ(ControlText(d, CFindDialog::kFolder), L"C:\\");
  EXPECT_EQ(GetFocus(), GetWindow(GetDlgItem(d, CFindDialog::kText), GW_CHILD));
}

}  // namespace

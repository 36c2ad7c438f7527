// The folder picker run for real on the shell namespace of the test's
// prefix: what it opens with, the recent folders it keeps in the registry,
// typed paths created at OK, label edits that keep it open, the new-folder
// and locate buttons, resizing, and the application's picker through the
// installed dialog.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/browse_folder_dialog.h"
#include "ui/dialogs/file_dialogs_install.h"

namespace {

using P = CBrowseFolderDlg;
// Lies under kSettingsKey, so deleting that key's tree also removes the stored recent folders.
constexpr wchar_t kRecentKey[] = L"Software\\Quillmarten\\Quillmarten 10\\BrowseForFolder";
constexpr wchar_t kSettingsKey[] = L"Software\\Quillmarten\\Quillmarten 10";

int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

// Gives a control's place in its parent's client area, so that two readings differ by the
// control's own movement and not by the dialog's place on the screen. MapWindowPoints takes the
// rectangle as two points, hence the count of 2.
RECT RectInParent(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Keeps OLE initialized on the test's thread for the shell's objects, and reads the registry, the
// combo box and the tree on their own, so that the checks do not lean on the picker's view of
// them.
class FolderPickerTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ole_ = OleInitialize(nullptr);
  }
  void TearDown() override {
    // S_FALSE, the answer when OLE was already initialized on the thread, also needs its matching
    // OleUninitialize, and SUCCEEDED covers it. Because ole_ starts as E_FAIL, nothing is undone
    // unless OleInitialize has succeeded.
    if (SUCCEEDED(ole_)) OleUninitialize();
    DialogTest::TearDown();
  }

  // Writes the folders as string values named "0", "1", "2" and so on, most recent first. Values
  // already there with higher numbers stay, so a caller that stores a shorter list over a longer
  // one must delete the key first.
  static void StoreRecent(const std::vector<std::wstring>& folders) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRecentKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (size_t i = 0; i < folders.size(); i++) {
      const std::wstring& f = folders[i];
      // The size is in bytes and includes the terminating null: the four characters of C:\a take
      // (4 + 1) * 2 = 10 bytes.
      RegSetValueExW(key, std::to_wstring(i).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(f.c_str()),
                     DWORD((f.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
  }
  // Reads the values "0", "1", ... up to the first that is absent, is not REG_SZ or does not fit
  // the buffer. A gap therefore hides what comes after it, and a key that does not exist gives an
  // empty list.
  static std::vector<std::wstring> StoredRecent() {
    std::vector<std::wstring> folders;
    for (int i = 0;; i++) {
      wchar_t text[MAX_PATH] = {};
      // Set anew for each value, because RegGetValueW overwrites it with the number of bytes it
      // returned.
      DWORD size = sizeof(text);
      if (RegGetValueW(HKEY_CURRENT_USER, kRecentKey, std::to_wstring(i).c_str(), RRF_RT_REG_SZ, nullptr, text,
                       &size) != ERROR_SUCCESS)
        break;
      folders.push_back(text);
    }
    return folders;
  }
  static std::vector<std::wstring> ListEntries(HWND dialog) {
    HWND box = GetDlgItem(dialog, P::kPathBox);
    std::vector<std::wstring> entries;
    for (int i = 0; i < int(SendMessageW(box, CB_GETCOUNT, 0, 0)); i++) {
      wchar_t text[MAX_PATH] = {};
      // CB_GETLBTEXT is given no buffer size; the entries are paths, for which MAX_PATH characters
      // are reserved.
      SendMessageW(box, CB_GETLBTEXT, i, LPARAM(text));
      entries.push_back(text);
    }
    return entries;
  }
  static std::wstring SelectedTreePath(P& picker) {
    wchar_t path[MAX_PATH] = {};
    picker.Tree().GetSelectedFolderPath(path);
    return path;
  }
  // The texts of the tree's visible nodes, top to bottom.
  static std::vector<std::wstring> VisibleNodes(HWND tree) {
    std::vector<std::wstring> texts;
    // The walk passes over nodes whose parent is collapsed, so a folder's name turns up here only
    // if the tree was expanded down to it.
    for (HTREEITEM node = TreeView_GetFirstVisible(tree); node; node = TreeView_GetNextVisible(tree, node)) {
      wchar_t text[MAX_PATH] = {};
      TVITEMW item = {};
      item.mask = TVIF_TEXT;
      item.hItem = node;
      item.pszText = text;
      item.cchTextMax = MAX_PATH;
      TreeView_GetItem(tree, &item);
      texts.push_back(text);
    }
    return texts;
  }
  // Compares whole entries without regard to letter case, as the file system does with names.
  static bool Contains(const std::vector<std::wstring>& list, const std::wstring& text) {
    for (const std::wstring& entry : list)
      if (lstrcmpiW(entry.c_str(), text.c_str()) == 0) return true;
    return false;
  }

  HRESULT ole_ = E_FAIL;
};

TEST_F(FolderPickerTest, StartFolderIsShownRevealedAndReturnedByOk) {
  qmtest::TempDir dir;
  std::wstring start = dir.File(L"Holiday pictures");
  ASSERT_TRUE(CreateDirectoryW(start.c_str(), nullptr));
  P picker;
  lstrcpyW(picker.path, start.c_str());
  // What the dialog shows is copied into these while it is open, since its controls are gone once
  // DoModal returns. The checks follow afterwards.
  std::vector<std::wstring> untranslated, visible;
  std::wstring shown, selected, caption, newFolderText;
  bool focusInBox = false, locateEnabled = false, hoverPreview = false;
  Script script({WhenDialog(L"ID_BROWSEFOLDERDLG", [&](HWND d) {
    untranslated = UntranslatedTexts(d);
    hoverPreview = picker.Tree().HoverPreview();
    shown = ControlText(d, P::kPathBox);
    selected = SelectedTreePath(picker);
    visible = VisibleNodes(GetDlgItem(d, P::kTree));
    HWND focus = GetFocus();
    // A combo box hands the focus to the edit control inside it, so a child of the box counts as
    // well.
    focusInBox = focus == GetDlgItem(d, P::kPathBox) || IsChild(GetDlgItem(d, P::kPathBox), focus);
    locateEnabled = IsEnabled(d, P::kLocate);
    newFolderText = ControlText(d, P::kNewFolder);
    Click(d, P::kConfirm);
  })});
  EXPECT_EQ(picker.DoModal(nullptr), IDOK);
  EXPECT_TRUE(untranslated.empty());
  EXPECT_EQ(shown, start);
  EXPECT_EQ(selected, start) << "the tree selects a folder it reveals";
  EXPECT_TRUE(Contains(visible, L"Holiday pictures")) << "the tree is expanded down to the start folder";
  EXPECT_TRUE(focusInBox);
  EXPECT_TRUE(locateEnabled);
  EXPECT_TRUE(hoverPreview) << "a folder under the pointer pops up its preview";
  EXPECT_EQ(newFolderText, Text(L"ID_FILE_NEW_FOLDER"));
  EXPECT_EQ(std::wstring(picker.path), start);
  // The registry held no recent folders before, so OK leaves exactly one, the chosen path.
  EXPECT_EQ(StoredRecent(), std::vector<std::wstring>{start});
}

// The most recent folder that still exists replaces the caller's; a deleted
// one is not offered but stays stored; choosing a listed folder in other
// letter case moves it to the front without a second entry.
TEST_F(FolderPickerTest, RecentFoldersListedAndReordered) {
  qmtest::TempDir dir;
  // The first of the three is never created on disk. Stored at the front, it makes the picker pass
  // over it and open with the second entry.
  std::wstring gone = dir.File(L"gone"), first = dir.File(L"First"), second = dir.File(L"Second");
  ASSERT_TRUE(CreateDirectoryW(first.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(second.c_str(), nullptr));
  StoreRecent({gone, first, second});
  P picker;
  // This folder exists too, yet the box must show the stored one instead of it.
  lstrcpyW(picker.path, dir.path().c_str());
  std::vector<std::wstring> listed;
  std::wstring shown;
  Script script({WhenDialog(L"ID_BROWSEFOLDERDLG", [&](HWND d) {
    listed = ListEntries(d);
    shown = ControlText(d, P::kPathBox);
    // The whole path is put in upper case, so an exact comparison with the stored entry would miss
    // it and add a fourth one.
    std::wstring upper = second;
    CharUpperW(upper.data());
    Type(d, P::kPathBox, upper);
    Click(d, P::kConfirm);
  })});
  EXPECT_EQ(picker.DoModal(nullptr), IDOK);
  EXPECT_EQ(listed, (std::vector<std::wstring>{first, second}));
  EXPECT_EQ(shown, first);
  std::vector<std::wstring> stored = StoredRecent();
  ASSERT_EQ(stored.size(), 3u);
  // Compared without case, so either spelling may be the one stored. The order goes from gone,
  // first, second to second, gone, first: the chosen entry leaves its old place and the others
  // keep their order.
  EXPECT_EQ(lstrcmpiW(stored[0].c_str(), second.c_str()), 0);
  EXPECT_EQ(stored[1], gone);
  EXPECT_EQ(stored[2], first);
}

// "RecentBrowseForFolder" read as unsigned and held to 10..20; only a
// REG_DWORD counts. With as many folders stored as the limit, OK with a new
// folder keeps the limit: the new one first, the oldest dropped.
TEST_F(FolderPickerTest, RecentLimitFromTheRegistry) {
  // Below the range 5 becomes 10, above it 50 becomes 20, and 15 and 20 stay as they are.
  // 0xFFFFFFFF tells the two readings apart: unsigned it is far above 20, while as a signed -1 it
  // would end at 10. The 15 stored as REG_BINARY is ignored, which leaves 10.
  struct Case {
    DWORD type;
    DWORD value;
    int limit;
  } cases[] = {{REG_DWORD, 5, 10},  {REG_DWORD, 50, 20},         {REG_DWORD, 15, 15},
               {REG_DWORD, 20, 20}, {REG_DWORD, 0xFFFFFFFF, 20}, {REG_BINARY, 15, 10}};
  qmtest::TempDir dir;
  std::wstring chosen = dir.File(L"chosen");
  ASSERT_TRUE(CreateDirectoryW(chosen.c_str(), nullptr));
  for (const Case& c : cases) {
    // Also clears the recent folders of the case before. Otherwise, when a case with limit 10
    // follows one with limit 20, StoreRecent would replace the values "0" to "9" and leave "10" to
    // "19" behind.
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"RecentBrowseForFolder", 0, c.type, reinterpret_cast<const BYTE*>(&c.value),
                   sizeof(c.value));
    RegCloseKey(key);
    std::vector<std::wstring> old;
    // Exactly as many as the limit, so that one more must push one out. The folders need not
    // exist, since missing ones stay stored.
    for (int i = 0; i < c.limit; i++) old.push_back(L"C:\\missing\\old" + std::to_wstring(i));
    StoreRecent(old);
    P picker;
    Script script({WhenDialog(L"ID_BROWSEFOLDERDLG", [&](HWND d) {
      Type(d, P::kPathBox, chosen);
      Click(d, P::kConfirm);
    })});
    EXPECT_EQ(picker.DoModal(nullptr), IDOK);
    EXPECT_EQ(picker.RecentLimit(), c.limit) << c.value;
    std::vector<std::wstring> expected = {chosen};
    // With limit 10 this is the chosen folder, then old0 to old8; old9, the oldest, falls out.
    expected.insert(expected.end(), old.begin(), old.end() - 1);
    EXPECT_EQ(StoredRecent(), expected) << c.value;
  }
}

// A recent value that is no string ends the reading; the ones after it are
// not read (and so not written back).
TEST_F(FolderPickerTest, ReadingStopsAtAValueThatIsNoString) {
  qmtest::TempDir dir;
  StoreRecent({L"C:\\a", L"C:\\b", L"C:\\c"});
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRecentKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
  DWORD number = 7;
  // Replaces the middle entry, C:\b, by a number under the same name "1", so that a valid string
  // still follows it as "2".
  RegSetValueExW(key, L"1", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  RegCloseKey(key);
  P picker;
  Script script({WhenDialog(L"ID_BROWSEFOLDERDLG", [&](HWND d) {
    Type(d, P::kPathBox, dir.path());
    Click(d, P::kConfirm);
  })});
  EXPECT_EQ(picker.DoModal(nullptr), IDOK);
  // The old entry C:\a moves on to "1", which becomes a string again. StoredRecent would go on to
  // "2" if C:\c were still there, so this also checks that the picker removed the leftover value.
  EXPECT_EQ(StoredRecent(), (std::vector<std::wstring>{dir.path(), L"C:\\a"}));
}

// OK creates a typed path two levels deep; a path that cannot become a
// folder (empty, a file, under a file) keeps the dialog open with a message
// and Cancel afterwards stores nothing.
TEST_F(FolderPickerTest, TypedPathsCreatedOrRefused) {
  qmtest::TempDir dir;
  // Neither of the two levels exists yet, so OK has to create the parent before the folder itself.
  std::wstring deep = dir.File(L"new\\deeper");
  P picker;
  Script script({WhenDialog(L"ID_BROWSEFOLDERDLG", [&](HWND d) {
    Type(d, P::kPathBox, deep);
    SendMessageW(d, WM_COMMAND, IDOK, 0);  // Enter
  })});
  EXPECT_EQ(picker.DoModal(nullptr), IDOK);
  EXPECT_EQ(std::wstring(picker.path), deep);
  EXPECT_TRUE(PathIsDirectoryW(deep.c_str()));
  EXPECT_EQ(StoredRecent(), std::vector<std::wstring>{deep});

  // The first part stored its folder. Without this the checks below for an empty list would fail
  // even if the refused paths stored nothing.
  RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  std::wstring file = dir.File(L"a file.txt");
  ASSERT_TRUE(qmtest::WriteFileBytes(file, std::string("x")));
  struct Case {
    std::wstring typed;
  } cases[] = {{L""}, {file}, {file + L"\\below"}};
  for (const Case& c : cases) {
    // Starts the message count at zero for each case, so that exactly one message is expected from
    // each refusal.
    qmtest::Ui() = {};
    P refused;
    bool stillOpen = false;
    Script steps({WhenDialog(L"ID_BROWSEFOLDERDLG",
                             [&](HWND d) {
                               Type(d, P::kPathBox, c.typed);
                               // SendMessageW returns after the dialog has handled the command, so
                               // the visibility read next is the result of the refusal. A dialog
                               // that had accepted the path would no longer be there for Cancel.
                               SendMessageW(d, WM_COMMAND, P::kConfirm, 0);
                               stillOpen = IsWindowVisible(d) != FALSE;
                               Click(d, IDCANCEL);
                             })});
    EXPECT_EQ(refused.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(stillOpen) << qmtest::Narrow(c.typed);
    EXPECT_EQ(qmtest::Ui().messageBoxes, 1) << qmtest::Narrow(c.typed);
    EXPECT_EQ(qmtest::Ui().lastText, Text(L"ID_BROWSEFOLDER_MSG1"));
    EXPECT_TRUE(StoredRecent().empty());
  }
  // The function on its own, without a dialog: three missing levels are made in one call, while a
  // path that leads through a file and an empty one both fail.
  EXPECT_TRUE(P::CreatePathFolders(dir.File(L"x\\y\\z").c_str()));
  EXPECT_FALSE(P::CreatePathFolders((file + L"\\y").c_str()));
  EXPECT_FALSE(P::CreatePathFolders(L""));
}

// Records the tree's folder reports that the picker passes on.
class NotifyWindow : public ATL::CWindowImpl<NotifyWindow, ATL::CWindow, ATL::CWinTraits<WS_POPUP, 0>> {
 public:
  DECLARE_WND_CLASS(L"QmPickerNotifyWindow")
  BEGIN_MSG_MAP(NotifyWindow)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // Keeps the code alone, because the structure belongs to the sender and need not outlive the
    // message.
    codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    return 0;
  }
  std::vector<UINT> codes;
};

// New folder under the path's folder starts a label edit; Enter (command 1)
// ends it and keeps the typed name, Esc (command 2) drops the edit; the
// dialog stays open in both and follows the tree's selection. The tree's
// report of the new folder reaches the notify window.
TEST_F(FolderPickerTest, LabelEditsEndWithoutClosingTheDialog) {
  qmtest::TempDir dir;
  std::wstring parent = dir.File(L"parent");
  ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
  NotifyWindow notify;
  ASSERT_TRUE(notify.Create(nullptr));
  P picker;
  // The picker holds only this window handle, so the window has to exist until DoModal has
  // returned.
  picker.notifyWindow = notify.m_hWnd;
  lstrcpyW(picker.path, parent.c_str());
  // Index 0 is the round ended by Enter, index 1 the one ended by Esc.
  bool editing[2] = {}, openAfter[2] = {};
  std::wstring shown[2];
  Script script({WhenDialog(L"ID_BROWSEFOLDERDLG",
                            [&](HWND d) {
                              HWND tree = GetDlgItem(d, P::kTree);
                              for (int round = 0; round < 2; round++) {
                                SendMessageW(d, WM_COMMAND, P::kNewFolder, 0);
                                // Null when no label is being edited. It is asked for twice: after
                                // New folder it must be there, after the command it must be gone.
                                HWND edit = TreeView_GetEditControl(tree);
                                editing[round] = edit != nullptr;
                                // The second round leaves the proposed name alone, so that Esc has
                                // just the edit to drop.
                                if (edit && round == 0) SetWindowTextW(edit, L"Renamed");
                                // The same two commands close the dialog when no label is being
                                // edited, as the Cancel at the end of this script does.
                                SendMessageW(d, WM_COMMAND, round == 0 ? IDOK : IDCANCEL, 0);
                                openAfter[round] = IsWindowVisible(d) && !TreeView_GetEditControl(tree);
                                shown[round] = ControlText(d, P::kPathBox);
                                // The next new folder goes under the parent again.
                                Type(d, P::kPathBox, parent);
                                // Tells the dialog that the path has changed. After the first
                                // round the box names the renamed folder; without going back, the
                                // second folder would be made inside it and the parent would hold
                                // one folder instead of two.
                                SendMessageW(d, WM_COMMAND, MAKEWPARAM(P::kPathBox, CBN_EDITCHANGE), 0);
                              }
                              Click(d, IDCANCEL);
                            })});
  EXPECT_EQ(picker.DoModal(nullptr), IDCANCEL);
  for (int round = 0; round < 2; round++) {
    EXPECT_TRUE(editing[round]) << round;
    EXPECT_TRUE(openAfter[round]) << round;
  }
  std::vector<std::wstring> made = qmtest::FolderNames(parent);
  // Esc gives up the name but not the folder, so both rounds leave one on disk. The checks below
  // index the list and need both entries.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_TRUE(Contains(made, L"Renamed"));
  EXPECT_EQ(shown[0], parent + L"\\Renamed");
  // The listing's order is not relied on: whichever entry is not the renamed one is the folder of
  // the second round.
  std::wstring kept = made[0] == L"Renamed" ? made[1] : made[0];  // the dropped edit's default name
  EXPECT_EQ(shown[1], parent + L"\\" + kept);
  int created = 0;
  // Counts one report for each round. Other codes may have been recorded too, so the length of the
  // list says nothing.
  for (UINT code : notify.codes) created += code == 1141;
  EXPECT_EQ(created, 2);
  EXPECT_TRUE(StoredRecent().empty()) << "Cancel stores nothing";
  // An ATL window object must not be destroyed while its window still exists, so the window goes
  // before the local object does.
  notify.DestroyWindow();
}

// Locate selects a folder the tree can show and says so when it cannot;
// the button is enabled only for a path that exists, and New folder's text
// follows it too.
TEST_F(FolderPickerTest, LocateSelectsOrReports) {
  qmtest::TempDir dir;
  std::wstring target = dir.File(L"target");
  ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
  P picker;
  std::wstring selected, missingText;
  // Starts as true so that the test fails if the script never gets to read the button.
  bool enabledForMissing = true;
  Script script({WhenDialog(L"ID_BROWSEFOLDERDLG", [&](HWND d) {
    Type(d, P::kPathBox, target);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(P::kPathBox, CBN_EDITCHANGE), 0);
    SendMessageW(d, WM_COMMAND, P::kLocate, 0);
    selected = SelectedTreePath(picker);
    // From here on only the second Locate is counted; the check for one message box after the
    // dialog depends on it.
    qmtest::Ui() = {};
    Type(d, P::kPathBox, target + L"\\nowhere\\deeper");
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(P::kPathBox, CBN_EDITCHANGE), 0);
    enabledForMissing = IsEnabled(d, P::kLocate);
    missingText = ControlText(d, P::kNewFolder);
    // A user cannot click the disabled button, but the command sent directly still reaches the
    // handler, which has to report the missing path itself.
    SendMessageW(d, WM_COMMAND, P::kLocate, 0);
    Click(d, IDCANCEL);
  })});
  EXPECT_EQ(picker.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(lstrcmpiW(selected.c_str(), target.c_str()), 0) << qmtest::Narrow(selected);
  EXPECT_FALSE(enabledForMissing);
  EXPECT_EQ(missingText, Text(L"ID_BROWSEFOLDER_CREATECOLLECTION"));
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::Ui().lastText, Text(L"ID_PATHNOTFOUND"));
}

TEST_F(FolderPickerTest, ControlsFollowAResizeAndTheOpeningSizeIsTheMinimum) {
  P picker;
  // How far each control moves (dx, dy) and grows (dw, dh). The path box, 0, 50, 100, 0, keeps its
  // left edge, goes down with the bottom edge and takes up the added width; the tree stays in
  // place and grows both ways.
  struct Rule {
    int id;
    int dx, dy, dw, dh;  // for a growth of 100 x 50
  } rules[] = {
      {P::kTree, 0, 0, 100, 50},     {P::kPathLabel, 0, 50, 0, 0}, {P::kPathBox, 0, 50, 100, 0},
      {P::kLocate, 100, 50, 0, 0},   {P::kNewFolder, 0, 50, 0, 0}, {P::kConfirm, 100, 50, 0, 0},
      {IDCANCEL, 100, 50, 0, 0},
  };
  std::vector<RECT> before, after;
  RECT opened{}, grown{}, shrunk{};
  POINT minimum{};
  DWORD style = 0;
  Script script({WhenDialog(L"ID_BROWSEFOLDERDLG", [&](HWND d) {
    style = DWORD(GetWindowLongPtrW(d, GWL_STYLE));
    GetWindowRect(d, &opened);
    for (const Rule& r : rules) before.push_back(RectInParent(GetDlgItem(d, r.id)));
    SetWindowPos(d, nullptr, 0, 0, W(opened) + 100, H(opened) + 50, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(d, &grown);
    for (const Rule& r : rules) after.push_back(RectInParent(GetDlgItem(d, r.id)));
    // Asks for 60 x 40 less than the opening size. The request comes from the program and not from
    // dragging the border, and the dialog must still end at its opening size.
    SetWindowPos(d, nullptr, 0, 0, W(opened) - 60, H(opened) - 40, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(d, &shrunk);
    MINMAXINFO info = {};
    // Asks for the limit directly as well, with a zeroed structure, so that the minimum found in
    // it was filled in while the message was handled.
    SendMessageW(d, WM_GETMINMAXINFO, 0, LPARAM(&info));
    minimum = info.ptMinTrackSize;
    Click(d, IDCANCEL);
  })});
  EXPECT_EQ(picker.DoModal(nullptr), IDCANCEL);
  // Ends the test if the script did not run, as both lists would then be empty and the loop below
  // would check nothing. The script fills them from the same rules, so equal indexes mean the same
  // control.
  ASSERT_EQ(after.size(), std::size(rules));
  EXPECT_EQ(W(grown), W(opened) + 100);
  for (size_t i = 0; i < after.size(); i++) {
    const Rule& r = rules[i];
    EXPECT_EQ(after[i].left - before[i].left, r.dx) << r.id;
    EXPECT_EQ(after[i].top - before[i].top, r.dy) << r.id;
    EXPECT_EQ(W(after[i]) - W(before[i]), r.dw) << r.id;
    EXPECT_EQ(H(after[i]) - H(before[i]), r.dh) << r.id;
  }
  EXPECT_EQ(W(shrunk), W(opened));
  EXPECT_EQ(H(shrunk), H(opened));
  EXPECT_EQ(minimum.x, W(opened));
  EXPECT_EQ(minimum.y, H(opened));
  // With this style the dialog's own painting leaves out the area of its controls, which keeps
  // them from flickering during a resize.
  EXPECT_TRUE(style & WS_CLIPCHILDREN);
}

// The application's picker is the installed dialog: its title as the
// caption, the answer copied back after OK only.
TEST_F(FolderPickerTest, ApplicationPickerRunsTheInstalledDialog) {
  InstallFileDialogs();
  qmtest::TempDir dir;
  std::wstring start = dir.File(L"start"), chosen = dir.File(L"chosen");
  ASSERT_TRUE(CreateDirectoryW(start.c_str(), nullptr));
  // Goes in as the start folder and comes back as the answer, so it is compared after each of the
  // two runs.
  wchar_t folder[MAX_PATH];
  lstrcpyW(folder, start.c_str());
  std::wstring shown;
  {
    // Looks for the window by the caller's title, which also proves that the title became the
    // caption. The step returns false while no such window is found.
    Script script({[&] {
      HWND d = FindDialog(L"Copy to");
      if (!d) return false;
      shown = ControlText(d, P::kPathBox);
      // Typed and then cancelled, so that an answer copied back regardless of Cancel would show up
      // as a changed folder.
      Type(d, P::kPathBox, chosen);
      Click(d, IDCANCEL);
      return true;
    }});
    EXPECT_FALSE(theApp.BrowseForFolder(folder, L"Copy to"));
  }
  EXPECT_EQ(shown, start);
  EXPECT_EQ(std::wstring(folder), start);
  {
    // Without a title from the caller the dialog is found under its default caption.
    Script script({WhenDialog(L"ID_BROWSEFOLDERDLG", [&](HWND d) {
      Type(d, P::kPathBox, chosen);
      Click(d, P::kConfirm);
    })});
    EXPECT_TRUE(theApp.BrowseForFolder(folder, nullptr));
  }
  EXPECT_EQ(std::wstring(folder), chosen);
  EXPECT_TRUE(PathIsDirectoryW(chosen.c_str()));
  // Takes the installed picker out again, so that it does not stay behind for the tests that
  // follow.
  SetBrowseFolderDialog(nullptr);
}

}  // namespace

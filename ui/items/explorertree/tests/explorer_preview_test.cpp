// The folder preview: its rules as tables (settings and Ctrl, placement near
// the monitor's edges), and the pop-up over a tree: shown for a folder,
// refused by the owner, never for the selected node, hidden for an empty
// folder, when the pointer leaves the node and on a selection change, and
// the Ctrl key's two ways.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/shell_paths.h"
#include "app/tests/listing_util.h"
#include "ui/items/explorertree/tests/explorer_test_support.h"

namespace {

using namespace explorertest;

HTREEITEM AddFolderRoot(CExplorerTreeViewCtrl& tree, const std::wstring& path) {
  LPITEMIDLIST list = theApp.GetPidlFromPath(path.c_str());
  EXPECT_NE(list, nullptr) << qmtest::Narrow(path);
  HTREEITEM node = nullptr;
  tree.InsertFolderItem(&node, TVI_ROOT, list, false);
  FreeIdList(list);
  return node;
}

POINT LabelCentre(CExplorerTreeViewCtrl& tree, HTREEITEM node) {
  RECT label = {};
  tree.GetItemRect(node, &label, TRUE);
  return POINT{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
}

bool Shown(Fixture& f) { return f.tree.FolderPreview().IsWindowVisible() != FALSE; }

// The thread's Ctrl key state, as GetKeyState reads it.
void SetCtrl(bool down) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_CONTROL] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

}  // namespace

TEST(ExplorerTreePreview, SettingsAndCtrlDecideWhetherItShows) {
  const struct {
    bool activate, ctrlActivate, ctrlDown, allowed;
  } cases[] = {
      {true, false, false, true},  {true, false, true, true},   {true, true, false, true},
      {true, true, true, false},   {false, true, false, false}, {false, true, true, true},
      {false, false, false, false}, {false, false, true, false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(explorer_preview::Allowed(k.activate, k.ctrlActivate, k.ctrlDown), k.allowed)
        << k.activate << k.ctrlActivate << k.ctrlDown;
  }
}

TEST(ExplorerTreePreview, ItOpensAwayFromTheMonitorsRightAndLowerHalves) {
  const RECT monitor = {0, 0, 1920, 1080};
  const RECT second = {1920, 0, 3200, 1024};
  const SIZE popup = {300, 120};
  const struct {
    RECT monitor;
    POINT pointer, corner;
  } cases[] = {
      {monitor, {100, 100}, {120, 120}},    // upper left: below and right of the pointer
      {monitor, {1500, 100}, {1200, 120}},  // right half: to the left
      {monitor, {100, 900}, {120, 780}},    // lower half: above
      {monitor, {960, 540}, {980, 560}},    // the middle itself is neither
      {monitor, {950, 100}, {970, 120}},    // fits and is left of the middle
      {second, {2000, 100}, {2020, 120}},   // on a second monitor, its own halves
      {second, {3000, 1000}, {2700, 880}},
  };
  for (const auto& k : cases) {
    POINT corner = explorer_preview::Corner(k.pointer, popup, k.monitor);
    EXPECT_EQ(corner.x, k.corner.x) << k.pointer.x << "," << k.pointer.y;
    EXPECT_EQ(corner.y, k.corner.y) << k.pointer.x << "," << k.pointer.y;
  }
}

TEST(ExplorerTreePreview, HoverShowsAFoldersFirstPicturesAndLeavingHidesThem) {
  ListingSetup listing{0x02};
  AppSettings& s = theApp.Settings();
  s.folderPreviewActivate = true;
  s.folderPreviewCtrlActivate = true;
  s.folderPreviewThumbnails = 4;
  qmtest::TempDir dir;
  CreateDirectoryW(dir.File(L"pics").c_str(), nullptr);
  CreateDirectoryW(dir.File(L"empty").c_str(), nullptr);
  for (const wchar_t* name : {L"a.jpg", L"b.jpg", L"notes.txt"}) MakeFile(dir.File(L"pics\\" + std::wstring(name)), 10);
  SetCtrl(false);
  Fixture f;
  f.tree.SetHoverPreview(true);
  HTREEITEM pics = AddFolderRoot(f.tree, dir.File(L"pics"));
  HTREEITEM empty = AddFolderRoot(f.tree, dir.File(L"empty"));
  HTREEITEM other = AddFolderRoot(f.tree, dir.path());
  f.tree.SelectItem(other);
  ASSERT_TRUE(f.tree.FolderPreview().IsWindow());
  EXPECT_FALSE(Shown(f));

  // Over a folder: its pictures in the pop-up, which never takes the focus.
  POINT at = LabelCentre(f.tree, pics);
  f.tree.ShowFolderPreview(at.x, at.y);
  EXPECT_TRUE(Shown(f));
  EXPECT_EQ(f.tree.PreviewedNode(), pics);
  ASSERT_EQ(f.tree.FolderPreview().View().GetListCount(), 1);
  EXPECT_EQ(f.tree.FolderPreview().View().GetItemCount(), 2);
  EXPECT_NE(GetFocus(), f.tree.FolderPreview().m_hWnd);
  EXPECT_EQ(f.host.codes, std::vector<UINT>{ETN_QUERYPREVIEW});

  // The pointer moves off the node: the preview goes.
  POINT off = LabelCentre(f.tree, empty);
  f.tree.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(off.x, off.y));
  f.Pump();
  EXPECT_FALSE(Shown(f));
  EXPECT_EQ(f.tree.PreviewedNode(), nullptr);

  // An empty folder shows nothing; the selected node shows nothing.
  f.tree.ShowFolderPreview(off.x, off.y);
  EXPECT_FALSE(Shown(f));
  POINT selected = LabelCentre(f.tree, other);
  f.tree.ShowFolderPreview(selected.x, selected.y);
  EXPECT_FALSE(Shown(f));

  // The owner refuses.
  f.host.previewAnswer = 1;
  f.tree.ShowFolderPreview(at.x, at.y);
  EXPECT_FALSE(Shown(f));
  f.host.previewAnswer = 0;

  // Both settings on: Ctrl down hides it, its release shows it at the pointer.
  f.tree.ShowFolderPreview(at.x, at.y);
  ASSERT_TRUE(Shown(f));
  SetCtrl(true);
  f.tree.SendMessage(WM_KEYDOWN, VK_CONTROL);
  EXPECT_FALSE(Shown(f));
  POINT screen = at;
  f.tree.ClientToScreen(&screen);
  SetCursorPos(screen.x, screen.y);
  SetCtrl(false);
  f.tree.PostMessage(WM_KEYUP, VK_CONTROL);
  f.Pump();
  EXPECT_TRUE(Shown(f));
  EXPECT_EQ(f.tree.PreviewedNode(), pics);

  // A selection change hides and empties it.
  f.tree.SelectItem(empty);
  EXPECT_FALSE(Shown(f));
  EXPECT_EQ(f.tree.FolderPreview().View().GetListCount(), 0);

  // Only the Ctrl setting: Ctrl down shows it, the release hides it.
  s.folderPreviewActivate = false;
  f.tree.ShowFolderPreview(at.x, at.y);
  EXPECT_FALSE(Shown(f)) << "not without Ctrl";
  SetCtrl(true);
  f.tree.PostMessage(WM_KEYDOWN, VK_CONTROL);
  f.Pump();
  EXPECT_TRUE(Shown(f));
  SetCtrl(false);
  f.tree.SendMessage(WM_KEYUP, VK_CONTROL);
  EXPECT_FALSE(Shown(f));
  s.folderPreviewActivate = true;
}

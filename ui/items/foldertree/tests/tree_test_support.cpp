/*
 * Runs a real folder tree in a visible host window and lets tests observe and steer it. The host
 * records the tree's own notifications, while the fixture builds both windows, reads nodes back as
 * text and paths, and pumps messages on request. Scoped objects redirect the tree's shell
 * operations and the clock through process-wide hooks, and undo that in their destructors. The
 * recorded flags and the manual time are static, so they outlive the object that used them.
 */
#include "ui/items/foldertree/tests/tree_test_support.h"

#include <gtest/gtest.h>

#include <ostream>

#include "app/items/shell_paths.h"
#include "seams/seams.h"
#include "ui/skin/tests/skin_test_support.h"

std::ostream& operator<<(std::ostream& out, const RecordedNotify& n) {
  return out << n.code << " [" << qmtest::Narrow(n.first) << "] [" << qmtest::Narrow(n.second) << "] ["
             << qmtest::Narrow(n.third) << "] " << n.drive;
}

LRESULT TreeHost::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  // Only codes in this range are read as a CFolderTreeNotify; the cast below depends on this
  // check.
  if (header->code >= FTN_DRIVEADDED && header->code <= FTN_SETFOCUS) {
    auto* n = reinterpret_cast<CFolderTreeNotify*>(lParam);
    // A null string is recorded as an empty one, so tests can compare the fields directly.
    notifications.push_back({header->code, n->first ? n->first : L"", n->second ? n->second : L"",
                             n->third ? n->third : L"", n->drive});
    return 0;
  }
  // Other notifications are passed on as unhandled.
  handled = FALSE;
  return 0;
}

std::vector<UINT> TreeHost::Codes() const {
  std::vector<UINT> codes;
  for (const RecordedNotify& n : notifications) {
    if (n.code != FTN_SETFOCUS) codes.push_back(n.code);
  }
  return codes;
}

TreeFixture::TreeFixture(int width, int height) {
  // The skinned scroll bars draw from the built skin, loaded once.
  static TestSkinHost skin;
  // The result is kept because each successful OleInitialize, S_FALSE included, needs its own
  // OleUninitialize.
  ole_ = OleInitialize(nullptr);
  RECT frame = {40, 40, 40 + width, 40 + height};
  host.Create(nullptr, frame, L"Folders tree", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  RECT client;
  ::GetClientRect(host.m_hWnd, &client);
  // The tests lean on these styles: label editing for renames, buttons for hit tests, and a
  // selection that shows without the focus. The id 10002 is also used in notices that tests build
  // by hand.
  tree.Create(host.m_hWnd, client, nullptr,
              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_HASBUTTONS |
                  TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS | TVS_SHOWSELALWAYS | TVS_NOTOOLTIPS,
              0, 10002U);
  Pump();
}

TreeFixture::~TreeFixture() {
  // The tree goes down with its parent window, and leftover messages are dispatched before OLE is
  // closed. A test may already have destroyed the host.
  if (host.IsWindow()) host.DestroyWindow();
  Pump();
  if (SUCCEEDED(ole_)) OleUninitialize();
}

HTREEITEM TreeFixture::AddRoot(const std::wstring& path) {
  LPITEMIDLIST list = theApp.GetPidlFromPath(path.c_str());
  // An ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
  // code goes on.
  EXPECT_NE(list, nullptr) << qmtest::Narrow(path);
  HTREEITEM node = nullptr;
  tree.InsertFolderItem(&node, TVI_ROOT, list, false);
  FreeIdList(list);
  return node;
}

void TreeFixture::Expand(HTREEITEM node) { tree.Expand(node, TVE_EXPAND); }

std::vector<std::wstring> TreeFixture::ChildTexts(HTREEITEM node) {
  std::vector<std::wstring> texts;
  for (HTREEITEM child = tree.GetChildItem(node); child; child = tree.GetNextSiblingItem(child)) {
    texts.push_back(Text(child));
  }
  return texts;
}

HTREEITEM TreeFixture::Child(HTREEITEM node, const std::wstring& text) {
  // Looks at direct children only and ignores case; the first match wins, and nullptr means there
  // is none.
  for (HTREEITEM child = tree.GetChildItem(node); child; child = tree.GetNextSiblingItem(child)) {
    if (_wcsicmp(Text(child).c_str(), text.c_str()) == 0) return child;
  }
  return nullptr;
}

std::wstring TreeFixture::Text(HTREEITEM node) {
  ATL::CStringW text;
  tree.GetItemText(node, text);
  return std::wstring(text.GetString());
}

std::wstring TreeFixture::PathOf(HTREEITEM node) {
  wchar_t path[MAX_PATH] = {};
  tree.GetNodePath(node, path);
  return path;
}

bool TreeFixture::HasButton(HTREEITEM node) {
  TVITEMW item = {};
  // Reads the child flag, not the child nodes, so a folder not yet filled can have a button.
  item.mask = TVIF_CHILDREN;
  item.hItem = node;
  tree.GetItem(&item);
  return item.cChildren != 0;
}

void TreeFixture::Pump() {
  MSG msg;
  // Runs until the queue is empty and does not wait for messages that arrive later.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

namespace {

int QuietOperation(SHFILEOPSTRUCTW* op) {
  // Recorded before the flags are changed, so tests see the tree's own request. The operation then
  // really runs on disk, without prompts or an owner window.
  QuietShellOperations::AskedFlags().push_back(op->fFlags);
  op->fFlags |= FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  op->hwnd = nullptr;
  return SHFileOperationW(op);
}

// The time is not reset between ManualClock objects, so only differences are meaningful. Sleeping
// returns at once and moves the time on.
uint64_t g_now = 1000000;
uint64_t ManualNow() { return g_now; }
void ManualSleep(uint32_t ms) { g_now += ms; }
}  // namespace

// The replaced operation is kept for the destructor to put back. Constructing another object also
// empties the shared list of flags.
QuietShellOperations::QuietShellOperations() : previous_(SetFolderTreeShellOperation(QuietOperation)) {
  AskedFlags().clear();
}
QuietShellOperations::~QuietShellOperations() { SetFolderTreeShellOperation(previous_); }
std::vector<FILEOP_FLAGS>& QuietShellOperations::AskedFlags() {
  static std::vector<FILEOP_FLAGS> flags;
  return flags;
}

ManualClock::ManualClock() {
  qm::seams::SetClockHook(ManualNow);
  qm::seams::SetSleepHook(ManualSleep);
}
// Clears the hooks instead of restoring earlier ones, so an inner ManualClock would end an outer
// one's effect.
ManualClock::~ManualClock() {
  qm::seams::SetClockHook(nullptr);
  qm::seams::SetSleepHook(nullptr);
}
void ManualClock::Advance(uint64_t ms) { g_now += ms; }

// Creates one level only: the parent must exist and the folder must not.
void MakeFolder(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << qmtest::Narrow(path); }

void CaptureWindowForReview(HWND window, const std::wstring& name) {
  // RDW_UPDATENOW paints before the call returns, so the capture shows the current state.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_TRUE(CaptureWholeWindow(window, ArtefactPath(name))) << qmtest::Narrow(name);
}

DefinedDrive::DefinedDrive() {
  if (!mapped_.ok()) return;
  const wchar_t device[3] = {mapped_.Root()[0], L':', 0};
  // The letter is kept only on success, so the destructor removes just a definition made here.
  if (DefineDosDeviceW(DDD_RAW_TARGET_PATH, device, L"\\??\\C:\\")) letter_ = device[0];
}

DefinedDrive::~DefinedDrive() {
  if (!letter_) return;
  const wchar_t device[3] = {letter_, L':', 0};
  DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH, device, L"\\??\\C:\\");
}

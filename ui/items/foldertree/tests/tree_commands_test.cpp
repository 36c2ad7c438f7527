// The tree's folder commands: rename through the label edit (a clash
// reopens it; names that would leave the parent folder are refused), new
// folder and delete to the recycle bin, with their notifications.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include "app/core/system_services.h"
#include "support/qmtest.h"
#include "ui/items/foldertree/tests/tree_test_support.h"

namespace {

// Types `text` into the node's label edit and ends it as Enter does.
void RenameThroughEdit(TreeFixture& f, HTREEITEM node, const std::wstring& text) {
  // The rename command carries no node, so the selection made here is how the tree learns which
  // folder is meant.
  f.tree.SelectItem(node);
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_RENAME);
  HWND edit = f.tree.GetEditControl();
  // A fatal assertion leaves only this helper; the calling test still runs its own checks
  // afterwards.
  ASSERT_NE(edit, nullptr) << "the rename command opens the label edit";
  SetWindowTextW(edit, text.c_str());
  // FALSE keeps the typed text; the tests pass TRUE to the same message to cancel the edit.
  f.tree.SendMessage(TVM_ENDEDITLABELNOW, FALSE);
}

}  // namespace

TEST(FolderTreeCommands, RenameMovesTheFolderAndRebindsTheNode) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"old"));
  MakeFolder(dir.File(L"old\\child"));
  QuietShellOperations quiet;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  HTREEITEM node = f.Child(root, L"old");
  // Filling the node before the rename gives it a child whose path has to change along with its
  // own.
  f.Expand(node);
  // Drops what setting up the tree recorded, so the exact list of codes below belongs to the
  // rename alone.
  f.host.notifications.clear();
  RenameThroughEdit(f, node, L"new name");
  f.Pump();
  EXPECT_TRUE(qmtest::FileExists(dir.File(L"new name\\child")));
  EXPECT_EQ(f.Text(node), L"new name");
  EXPECT_EQ(f.PathOf(node), dir.File(L"new name"));
  EXPECT_EQ(f.PathOf(f.Child(node, L"child")), dir.File(L"new name\\child")) << "the subtree follows";
  EXPECT_EQ(f.tree.GetEditControl(), nullptr);
  EXPECT_EQ(f.host.Codes(), (std::vector<UINT>{FTN_BEGINOPERATION, FTN_FOLDERRENAMED, FTN_ENDOPERATION}));
  // Codes() gives only the codes; the strings need the whole records, again without the focus
  // changes. The size is asserted before the elements are indexed.
  std::vector<RecordedNotify> own;
  for (const RecordedNotify& n : f.host.notifications) {
    if (n.code != FTN_SETFOCUS) own.push_back(n);
  }
  ASSERT_EQ(own.size(), 3u);
  // The operation begins with the full old path and ends with the full new one, while the rename
  // between them carries the parent folder, the old name and the new name.
  EXPECT_EQ(own[0].first, dir.File(L"old"));
  EXPECT_EQ(own[1], (RecordedNotify{FTN_FOLDERRENAMED, dir.path(), L"old", L"new name", 0}));
  EXPECT_EQ(own[2].first, dir.File(L"new name"));
}

TEST(FolderTreeCommands, RenameOntoAnExistingNameReopensTheEdit) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"one"));
  MakeFolder(dir.File(L"two"));
  QuietShellOperations quiet;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  HTREEITEM node = f.Child(root, L"one");
  RenameThroughEdit(f, node, L"two");
  f.Pump();
  EXPECT_TRUE(qmtest::FileExists(dir.File(L"one")));
  EXPECT_EQ(f.Text(node), L"one");
  EXPECT_NE(f.tree.GetEditControl(), nullptr) << "the user gets to correct the name";
  // Cancels the reopened edit, so the clashing text is not submitted a second time.
  f.tree.SendMessage(TVM_ENDEDITLABELNOW, TRUE);
}

// The text is joined to the parent folder; it must stay a name inside it.
TEST(FolderTreeCommands, NamesThatLeaveTheFolderAreRefused) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"inner"));
  MakeFolder(dir.File(L"inner\\victim"));
  QuietShellOperations quiet;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.File(L"inner"));
  f.Expand(root);
  HTREEITEM node = f.Child(root, L"victim");
  // Covers the ways a text stops being a plain name: dot folders, both path separators, a colon as
  // in a drive-relative path or a stream, device names in either case and with an extension,
  // wildcards, and a trailing dot, which Win32 path handling strips.
  const std::wstring refused[] = {L"..",      L".",          L"..\\escaped", L"a\\b",   L"a/b", L"C:escaped",
                                  L"x:stream", L"CON",       L"nul.txt",     L"com1",   L"LPT9.log", L"a*b",
                                  L"trailing.", L"q?"};
  for (const std::wstring& name : refused) {
    SCOPED_TRACE(qmtest::Narrow(name));
    EXPECT_FALSE(IsAcceptableFolderName(name.c_str()));
    // The counter runs on from name to name, so each round compares with its own starting value.
    const int boxes = qmtest::Ui().messageBoxes;
    RenameThroughEdit(f, node, name);
    f.Pump();
    EXPECT_EQ(qmtest::Ui().messageBoxes, boxes + 1) << "the refusal is explained";
    EXPECT_NE(f.tree.GetEditControl(), nullptr) << "and the edit reopened";
    // Closes the edit without applying the text, so the next name starts from a node that is not
    // being edited.
    f.tree.SendMessage(TVM_ENDEDITLABELNOW, TRUE);
    f.Pump();
  }
  // The list was emptied when quiet was constructed, so this covers all the refused names
  // together.
  EXPECT_TRUE(QuietShellOperations::AskedFlags().empty()) << "the shell was never asked";
  // The outer listing would show a folder that escaped from inner, and the inner one shows that
  // victim kept its name.
  EXPECT_EQ(qmtest::FolderNames(dir.path()), std::vector<std::wstring>{L"inner"});
  EXPECT_EQ(qmtest::FolderNames(dir.File(L"inner")), std::vector<std::wstring>{L"victim"});
  // Near misses of the refused names: console only begins with CON, com10 has a digit more than
  // com1, and ..x only begins with dots.
  for (const wchar_t* fine : {L"a.b", L"x", L"console", L"com10", L"..x", L"name with spaces"}) {
    EXPECT_TRUE(IsAcceptableFolderName(fine)) << qmtest::Narrow(fine);
  }
}

TEST(FolderTreeCommands, RootsCannotBeRenamedOrDeleted) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"keep"));
  QuietShellOperations quiet;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.File(L"keep"));
  f.tree.SelectItem(root);
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_RENAME);
  EXPECT_EQ(f.tree.GetEditControl(), nullptr);
  f.tree.SelectItem(root);
  // A delete that got through would run without a confirmation under the quiet hook, so both the
  // folder on disk and the recorded flags are checked.
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_DELETE);
  EXPECT_TRUE(qmtest::FileExists(dir.File(L"keep")));
  // A refused command must not leave its node behind as the context item.
  EXPECT_EQ(f.tree.GetContextItem(), nullptr);
  EXPECT_TRUE(QuietShellOperations::AskedFlags().empty());
}

TEST(FolderTreeCommands, NewFolderIsInsertedSelectedAndEditedOnce) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"parent"));
  // The parent has a subfolder and is not expanded by the test. Filling it once the new folder is
  // on disk could already list that folder, and inserting it as well would show it twice.
  MakeFolder(dir.File(L"parent\\zzz"));
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  HTREEITEM parent = f.Child(root, L"parent");
  f.tree.SelectItem(parent);
  f.host.notifications.clear();
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_NEWFOLDER);
  wchar_t name[MAX_PATH];
  // The expected name comes from GetNewFolderName, not from a literal; the folder on disk, the
  // node and the notification are all held to it.
  GetNewFolderName(name, MAX_PATH, 0);
  EXPECT_TRUE(qmtest::FileExists(dir.File(std::wstring(L"parent\\") + name)));
  std::vector<std::wstring> children = f.ChildTexts(parent);
  EXPECT_EQ(std::count(children.begin(), children.end(), std::wstring(name)), 1) << "one node, not two";
  HTREEITEM created = f.Child(parent, name);
  EXPECT_EQ(f.tree.GetSelectedItem(), created);
  EXPECT_NE(f.tree.GetEditControl(), nullptr);
  // Cancelling the edit leaves the created folder under its default name.
  f.tree.SendMessage(TVM_ENDEDITLABELNOW, TRUE);
  bool notified = false;
  for (const RecordedNotify& n : f.host.notifications) {
    // The last creation notice decides: a later one with other names would turn the result false
    // again.
    if (n.code == FTN_FOLDERCREATED) notified = n.first == dir.File(L"parent") && n.second == name;
  }
  EXPECT_TRUE(notified);
}

TEST(FolderTreeCommands, DeleteSendsTheFolderToTheRecycleBin) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"doomed"));
  // The file inside is looked for in the trash at the end, which shows that the contents moved
  // along with the folder.
  MakeFile(dir.File(L"doomed\\inside.jpg"), 5);
  QuietShellOperations quiet;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  HTREEITEM node = f.Child(root, L"doomed");
  f.tree.SelectItem(node);
  f.host.notifications.clear();
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_DELETE);
  EXPECT_FALSE(qmtest::FileExists(dir.File(L"doomed")));
  // The hook records the flags before adding its own silent ones, so these are the flags the tree
  // asked for. There must be exactly one request before the first is read.
  ASSERT_EQ(QuietShellOperations::AskedFlags().size(), 1u);
  EXPECT_TRUE(QuietShellOperations::AskedFlags()[0] & FOF_ALLOWUNDO) << "to the recycle bin, asking first";
  EXPECT_EQ(f.Child(root, L"doomed"), nullptr);
  EXPECT_EQ(f.host.Codes(), (std::vector<UINT>{FTN_BEGINOPERATION, FTN_FOLDERDELETED, FTN_ENDOPERATION}));
  // Under Wine the recycle bin is the XDG trash of the session's home
  // ("\\??\\Z:\\...").
  wchar_t home[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"WINEHOMEDIR", home, MAX_PATH), 4u);
  std::wstring trash = std::wstring(home + 4) + L"\\.local\\share\\Trash\\files\\doomed\\inside.jpg";
  EXPECT_TRUE(qmtest::FileExists(trash)) << qmtest::Narrow(trash);
}

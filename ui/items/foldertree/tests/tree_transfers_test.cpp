// Moving things with the tree: folder drags (move, Ctrl copies), file and
// zip-entry drops, the drop highlight and hover expansion, the blocks read
// from other programs, and copy, cut and paste of folders; a replacing copy
// or extraction that the disk refuses keeps the file that was there.
#include <gtest/gtest.h>
#include <shlobj.h>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "storage/safe_replace.h"
#include "support/qmtest.h"
#include "ui/items/foldertree/tests/tree_test_support.h"
#include "ui/items/foldertree/transfer_blocks.h"

namespace {

// Asks for the whole content (lindex -1) as a global-memory handle, with no target device. It
// serves the drops, the pasted block and the data object of the hover test alike.
FORMATETC HGlobal(CLIPFORMAT format) { return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// Drops the block on the node as a drop of `effect` would.
bool DropOn(TreeFixture& f, HTREEITEM node, CLIPFORMAT format, HGLOBAL block, DWORD* effect) {
    // HandleDrop is given no node, so the target is made the selected one first.
    f.tree.SelectItem(node);
  FORMATETC fe = HGlobal(format);
  STGMEDIUM medium = GlobalMedium(block);
  // A true result leaves the medium with the caller, which frees it here. After false it is not
  // touched again, because freeing it as well could release the block twice. Tests that expect
  // true from this helper therefore check the ownership too.
  bool release = f.tree.HandleDrop(&fe, medium, effect);
  if (release) ReleaseStgMedium(&medium);
  return release;
}

// The middle of the node's label in screen coordinates, as SetCursorPos and the drag calls take
// them. TRUE limits the rectangle to the text. The node must be showing, with its parents
// expanded, or the control has no rectangle to give.
POINT NodeCentre(TreeFixture& f, HTREEITEM node) {
  RECT r;
  f.tree.GetItemRect(node, &r, TRUE);
  POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  f.tree.ClientToScreen(&p);
  return p;
}

// Changes the calling thread's own keyboard table; no key event is generated. The high bit (0x80)
// means held down, and both the general and the left Ctrl entries are set so that a lookup of
// either agrees. The state stays until it is set again, so each use with true is followed by one
// with false.
void HoldControl(bool down) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

// The starting point on disk: a source folder with an album that holds one file of 7 bytes, and an
// empty target. The empty target matters, since a tree node for it starts without children and has
// to gain its button from the drop. Folders are made from the top down, so each one finds its
// parent.
struct Layout {
  qmtest::TempDir dir;
  Layout() {
    MakeFolder(dir.File(L"source"));
    MakeFolder(dir.File(L"source\\album"));
    MakeFile(dir.File(L"source\\album\\p.jpg"), 7);
    MakeFolder(dir.File(L"target"));
  }
};

}  // namespace

// Takes the same folder through a copy, a move, a move into its own child and a link, checking
// disk, nodes and notifications. The stages build on each other: the copy is removed again before
// the move, and the link stage relies on the album having ended up in the target.
TEST(FolderTreeTransfers, DroppedFoldersMoveOrCopyWithTheirNotifications) {
  Layout l;
  QuietShellOperations quiet;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(l.dir.path());
  f.Expand(root);
  HTREEITEM source = f.Child(root, L"source"), target = f.Child(root, L"target");
  f.Expand(source);
  f.Expand(target);

  // Setting up the tree may have recorded notifications; clearing them lets the exact list below
  // stand for this drop alone.
  f.host.notifications.clear();
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_TRUE(DropOn(f, target, CF_HDROP, MakeDropFilesBlock({l.dir.File(L"source\\album")}), &effect));
  EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
  EXPECT_TRUE(qmtest::FileExists(l.dir.File(L"source\\album\\p.jpg")));
  EXPECT_TRUE(qmtest::FileExists(l.dir.File(L"target\\album\\p.jpg")));
  EXPECT_EQ(f.host.Codes(), (std::vector<UINT>{FTN_BEGINOPERATION, FTN_FOLDERCREATED, FTN_ENDOPERATION}));
  // The target had never been opened (it was empty): it only gets its button.
  EXPECT_TRUE(f.HasButton(target));
  // Filling happens on expansion, so the new child can be looked up only after this call.
  f.Expand(target);
  EXPECT_NE(f.Child(target, L"album"), nullptr);

  ASSERT_TRUE(RemoveDirectoryW(l.dir.File(L"target\\album\\p.jpg").c_str()) ||
              DeleteFileW(l.dir.File(L"target\\album\\p.jpg").c_str()));
  // Only an empty folder can be removed this way, so its file had to go first.
  ASSERT_TRUE(RemoveDirectoryW(l.dir.File(L"target\\album").c_str()));
  // The copy was deleted behind the tree's back, so the tree is told as DrainChanges would tell
  // it: parent folder in the first parameter, bare name in the second. SendMessage returns after
  // the handling, which keeps the temporary strings alive long enough.
  f.tree.SendMessage(WM_FOLDERREMOVED, reinterpret_cast<WPARAM>(l.dir.File(L"target").c_str()),
                     reinterpret_cast<LPARAM>(L"album"));
  f.host.notifications.clear();
  // The effect is read and written by the drop, so it is set afresh before each one.
  effect = DROPEFFECT_MOVE;
  EXPECT_TRUE(DropOn(f, target, CF_HDROP, MakeDropFilesBlock({l.dir.File(L"source\\album")}), &effect));
  EXPECT_EQ(effect, DWORD(DROPEFFECT_MOVE));
  EXPECT_FALSE(qmtest::FileExists(l.dir.File(L"source\\album")));
  EXPECT_TRUE(qmtest::FileExists(l.dir.File(L"target\\album\\p.jpg")));
  // Both ends are checked: the old node must be gone and a new one must stand under the target,
  // without expanding anything again.
  EXPECT_EQ(f.Child(source, L"album"), nullptr);
  EXPECT_NE(f.Child(target, L"album"), nullptr);
  // An assertion that stops the test, because the next lines index the second record. A move is
  // reported as one FTN_FOLDERMOVED with the old path second and the new path third, not as a
  // removal and a creation.
  ASSERT_EQ(f.host.Codes(), (std::vector<UINT>{FTN_BEGINOPERATION, FTN_FOLDERMOVED, FTN_ENDOPERATION}));
  EXPECT_EQ(f.host.notifications[1].second, l.dir.File(L"source\\album"));
  EXPECT_EQ(f.host.notifications[1].third, l.dir.File(L"target\\album"));

  // A folder into itself or below itself: a clean no.
  effect = DROPEFFECT_MOVE;
  // Here the target would move into its own child, target\album. Neither the result nor the effect
  // is checked, just that the file is still where it was.
  DropOn(f, f.Child(target, L"album"), CF_HDROP, MakeDropFilesBlock({l.dir.File(L"target")}), &effect);
  EXPECT_TRUE(qmtest::FileExists(l.dir.File(L"target\\album\\p.jpg")));

  // Links do nothing.
  effect = DROPEFFECT_LINK;
  // True still counts as handled, so the block is freed as usual; what matters is that the album
  // neither left the target nor appeared in the source.
  EXPECT_TRUE(DropOn(f, source, CF_HDROP, MakeDropFilesBlock({l.dir.File(L"target\\album")}), &effect));
  EXPECT_TRUE(qmtest::FileExists(l.dir.File(L"target\\album")));
  EXPECT_FALSE(qmtest::FileExists(l.dir.File(L"source\\album")));
}

// Contrasts a drop with a paste on the folder the file already lies in: the drop changes nothing,
// while the paste makes a second file. It then covers a move from outside and a replacing copy
// whose write fails.
TEST(FolderTreeTransfers, AFileDroppedOnItsOwnFolderStaysPastedItIsCopied) {
  Layout l;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(l.dir.path());
  f.Expand(root);
  // The variable first holds the source node and then the album below it, since the album's node
  // exists only once its parent is expanded.
  HTREEITEM album = f.Child(root, L"source");
  f.Expand(album);
  album = f.Child(album, L"album");
  DWORD effect = DROPEFFECT_MOVE;
  DropOn(f, album, CF_HDROP, MakeDropFilesBlock({l.dir.File(L"source\\album\\p.jpg")}), &effect);
  EXPECT_EQ(qmtest::FolderNames(l.dir.File(L"source\\album")), std::vector<std::wstring>{L"p.jpg"});

  f.tree.SelectItem(album);
  FORMATETC fe = HGlobal(CF_HDROP);
  // This goes straight to TransferIntoFolder instead of DropOn, so the test releases the medium
  // itself. The target is again the selected node.
  STGMEDIUM medium = GlobalMedium(MakeDropFilesBlock({l.dir.File(L"source\\album\\p.jpg")}));
  EXPECT_TRUE(f.tree.TransferIntoFolder(&fe, medium, true, false));
  ReleaseStgMedium(&medium);
  // Two names now: p.jpg and the copy, which had to take another name.
  EXPECT_EQ(qmtest::FolderNames(l.dir.File(L"source\\album")).size(), 2u) << "a copy beside it";

  // A file from elsewhere is moved in.
  MakeFile(l.dir.File(L"loose.jpg"), 4);
  effect = DROPEFFECT_MOVE;
  DropOn(f, album, CF_HDROP, MakeDropFilesBlock({l.dir.File(L"loose.jpg")}), &effect);
  EXPECT_TRUE(qmtest::FileExists(l.dir.File(L"source\\album\\loose.jpg")));
  EXPECT_FALSE(qmtest::FileExists(l.dir.File(L"loose.jpg")));

  // A copy over a file of that name, replace answered, on a disk that
  // fills: the file there keeps its bytes and the user is told.
  MakeFile(l.dir.File(L"loose.jpg"), 9);
  // Every replace question is answered with overwrite at once, so that the copy gets as far as
  // writing. The previous dialog is kept and put back after the drop.
  ReplaceDialog previous = SetReplaceDialog(
      [](HWND, const ReplaceQuestion&, ReplaceAnswer* answer) { answer->choice = kReplaceOverwrite; });
  // The counter runs on from earlier tests, so the test compares it with this starting value.
  const int boxes = qmtest::Ui().messageBoxes;
  // The fault surrounds the drop alone and is lifted before the checks.
  nDB::SetWriteFault(nDB::WriteFault::kVolumeFull);
  effect = DROPEFFECT_COPY;
  DropOn(f, album, CF_HDROP, MakeDropFilesBlock({l.dir.File(L"loose.jpg")}), &effect);
  nDB::SetWriteFault(nDB::WriteFault::kNone);
  SetReplaceDialog(previous);
  // The sizes tell the files apart: the one already in the album has 4 bytes, the one being copied
  // has 9. Four bytes left means the old content survived.
  EXPECT_EQ(qmtest::ReadFileBytes(l.dir.File(L"source\\album\\loose.jpg")).size(), 4u);
  EXPECT_EQ(qmtest::Ui().messageBoxes, boxes + 1);
  // A find result of 0 means that the message begins with this text; whatever follows it is left
  // open.
  EXPECT_EQ(qmtest::Ui().lastText.find(L"Could not copy " + l.dir.File(L"loose.jpg")), 0u)
      << qmtest::Narrow(qmtest::Ui().lastText);
  // The three are p.jpg, its pasted copy and loose.jpg. A partly written file left in the folder
  // would make a fourth.
  EXPECT_EQ(qmtest::FolderNames(l.dir.File(L"source\\album")).size(), 3u) << "nothing left behind";
}

// Drops the same entries three times into one folder: onto empty ground, over existing files with
// Cancel, and over existing files with OK while writing fails. The message box count tells
// questions and error reports apart from round to round.
TEST(FolderTreeTransfers, ZipEntriesAreExtractedByNameAskingBeforeReplacing) {
  ASSERT_TRUE(qmtest::HaveFixture("ui/items", "nested.zip"));
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"out"));
  TreeFixture f;
  HTREEITEM out = f.AddRoot(dir.File(L"out"));
  const std::wstring archive = qmtest::FixturePath("ui/items", "nested.zip");
  // Each call makes a new block and a new effect, because DropOn uses up the one and the drop may
  // change the other. The last entry does not exist in the archive.
  auto drop = [&] {
    DWORD effect = DROPEFFECT_COPY;
    return DropOn(f, out, CLIPFORMAT(CF_QM_ZIP), MakeZipBlock({archive, L"a\\x.jpg", L"a\\b\\y.jpg", L"no such"}),
                  &effect);
  };
  const int boxes = qmtest::Ui().messageBoxes;
  EXPECT_TRUE(drop());
  // Entries land under their last name part, so a\b\y.jpg becomes y.jpg directly in the folder and
  // no subfolders appear.
  EXPECT_EQ(qmtest::FolderNames(dir.File(L"out")), (std::vector<std::wstring>{L"x.jpg", L"y.jpg"}));
  EXPECT_EQ(qmtest::ReadFileBytes(dir.File(L"out\\y.jpg")).size(), 20u);
  // The entry that the archive lacks is passed over without a message.
  EXPECT_EQ(qmtest::Ui().messageBoxes, boxes);
  // Four bytes of known text show afterwards whether the extraction touched this file.
  qmtest::WriteFileBytes(dir.File(L"out\\x.jpg"), std::string("mine"));
  EXPECT_TRUE(drop());
  // Both x.jpg and y.jpg exist by now, which makes two questions; the missing entry asks none.
  EXPECT_EQ(qmtest::Ui().messageBoxes, boxes + 2) << "one question per existing file";
  EXPECT_EQ(qmtest::ReadFileBytes(dir.File(L"out\\x.jpg")).size(), 4u) << "Cancel keeps the file";
  // Replace answered on a disk that fills: the file stays whole, and each
  // entry that could not be written is reported after its question.
  qmtest::SetMessageBoxAnswer(IDOK);
  nDB::SetWriteFault(nDB::WriteFault::kVolumeFull);
  // OK now allows the replacement, so each of the two files gets its question and then its failure
  // report. That makes four boxes on top of the earlier two.
  EXPECT_TRUE(drop());
  nDB::SetWriteFault(nDB::WriteFault::kNone);
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(qmtest::Ui().messageBoxes, boxes + 2 + 4);
  // Entries are taken in the order of the block, so the last report is about y.jpg, named by its
  // path inside the archive.
  EXPECT_EQ(qmtest::Ui().lastText, L"Could not copy a\\b\\y.jpg");
  EXPECT_EQ(qmtest::ReadFileBytes(dir.File(L"out\\x.jpg")), std::vector<unsigned char>({'m', 'i', 'n', 'e'}));
  // The same two names as before: the failed writes left no extra file.
  EXPECT_EQ(qmtest::FolderNames(dir.File(L"out")), (std::vector<std::wstring>{L"x.jpg", L"y.jpg"}));

  // An archive that does not open: nothing done, no crash.
  DWORD effect = DROPEFFECT_COPY;
  DropOn(f, out, CLIPFORMAT(CF_QM_ZIP), MakeZipBlock({dir.File(L"missing.zip"), L"a\\x.jpg"}), &effect);
  // The effect went in as a copy and must come back as none, which tells the drag source that
  // nothing was taken.
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
}

namespace {

// Copies the bytes unchanged into a movable block, so that a test can build malformed contents
// which the Make functions would not produce. The caller frees the block.
HGLOBAL RawBlock(const std::vector<unsigned char>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

// The bytes of the string's counted length: embedded NULs are kept and no terminator is added.
// L"C:\\a" gives 4 characters, or 8 bytes, with nothing to end the path.
std::vector<unsigned char> Wide(const std::wstring& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return std::vector<unsigned char>(p, p + s.size() * sizeof(wchar_t));
}

// A DROPFILES header alone, 20 bytes long. An offset of 20 therefore points just behind it, where
// the cases append their list.
std::vector<unsigned char> Header(DWORD offset, BOOL wide) {
  DROPFILES header = {};
  header.pFiles = offset;
  header.fWide = wide;
  const auto* p = reinterpret_cast<const unsigned char*>(&header);
  return std::vector<unsigned char>(p, p + sizeof(header));
}

// Joins a header and its list so that a case can be written on one line. The left side is taken by
// value and grows as the result.
std::vector<unsigned char> operator+(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Blocks from other programs are read within their size.
TEST(FolderTreeTransfers, BlocksAreReadWithinTheirSize) {
  // One row for either reader: ok is the expected return value and paths the expected strings,
  // which for the zip cases are the archive and its entries.
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool ok;
    std::vector<std::wstring> paths;
  };
  // 303 characters, which is beyond MAX_PATH (260).
  const std::wstring longPath = L"C:\\" + std::wstring(300, L'x');
  // The wide lists give their length explicitly, because a literal with embedded NULs would
  // otherwise end at the first one. The first has 4 + 1 + 4 + 2 = 11 characters. A list cut short
  // still counts as readable and yields the strings that were terminated; false is kept for a bad
  // header or offset.
  const Case dropCases[] = {
      {"two wide paths", Header(20, TRUE) + Wide(std::wstring(L"C:\\a\0C:\\b\0\0", 11)), true, {L"C:\\a", L"C:\\b"}},
      {"ansi paths", Header(20, FALSE) + std::vector<unsigned char>{'C', ':', '\\', 'q', 0, 0}, true, {L"C:\\q"}},
      {"last path unterminated", Header(20, TRUE) + Wide(std::wstring(L"C:\\a\0C:\\b", 9)), true, {L"C:\\a"}},
      {"list starts past the end", Header(4000, TRUE) + Wide(L"C:\\a"), false, {}},
      {"list starts inside the header", Header(4, TRUE) + Wide(std::wstring(L"C:\\a\0\0", 6)), false, {}},
      {"shorter than its header", std::vector<unsigned char>(10, 1), false, {}},
      {"overlong path left out", Header(20, TRUE) + Wide(longPath + std::wstring(L"\0C:\\ok\0\0", 8)), true,
       {L"C:\\ok"}},
  };
  for (const Case& c : dropCases) {
    HGLOBAL block = RawBlock(c.bytes);
    std::vector<std::wstring> paths;
    EXPECT_EQ(ReadDropFilesBlock(block, &paths), c.ok) << c.what;
    EXPECT_EQ(paths, c.paths) << c.what;
    // The reader copies strings out and leaves the block to its caller.
    GlobalFree(block);
  }
  // The first list has 8 + 2 + 7 + 3 = 20 characters: each string with two NULs and one more to
  // end the list. Without any terminator the result is true with no strings at all.
  const Case zipCases[] = {
      {"archive and entries", Wide(std::wstring(L"C:\\z.zip\0\0a\\b.jpg\0\0\0", 20)), true, {L"C:\\z.zip", L"a\\b.jpg"}},
      {"entry runs past the end", Wide(std::wstring(L"C:\\z.zip\0\0a\\b", 13)), true, {L"C:\\z.zip"}},
      {"nothing terminated", Wide(L"C:\\z.zip"), true, {}},
  };
  for (const Case& c : zipCases) {
    HGLOBAL block = RawBlock(c.bytes);
    std::vector<std::wstring> strings;
    EXPECT_EQ(ReadZipBlock(block, &strings), c.ok) << c.what;
    EXPECT_EQ(strings, c.paths) << c.what;
    GlobalFree(block);
  }
}

// Runs OLE's own drag loop twice with one folder. The first round moves the album from source to
// target; the second holds Ctrl and copies it back, so the rounds must run in this order.
TEST(FolderTreeTransfers, DraggingAFolderOntoAnotherMovesItCtrlCopies) {
  Layout l;
  QuietShellOperations quiet;
  ManualClock clock;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(l.dir.path());
  f.Expand(root);
  HTREEITEM source = f.Child(root, L"source"), target = f.Child(root, L"target");
  f.Expand(source);
  f.Pump();
  for (bool control : {false, true}) {
    SCOPED_TRACE(control ? "ctrl" : "no key");
    // The folder that holds the album in this round is opened first, so that its child node can be
    // found.
    f.Expand(control ? target : source);
    HTREEITEM album = f.Child(control ? target : source, L"album");
    ASSERT_NE(album, nullptr);
    HTREEITEM onto = control ? source : target;
    f.host.notifications.clear();
    // With the cursor over the target and no button down, OLE's drag loop
    // drops at once.
    POINT at = NodeCentre(f, onto);
    // The cursor is first put 10 pixels away, so that the second call is a real change of position
    // even if it already stood on the node.
    SetCursorPos(at.x - 10, at.y - 10);
    SetCursorPos(at.x, at.y);
    // Ctrl must be down before the drag begins and is let go after the message returns, so the
    // whole drag sees it.
    HoldControl(control);
    // A begin-drag notification filled in by hand, naming the dragged node. It goes to the tree in
    // its reflected form, as if its parent window had sent it back.
    NMTREEVIEWW begin = {};
    begin.hdr.hwndFrom = f.tree.m_hWnd;
    begin.hdr.idFrom = 10002;
    begin.hdr.code = TVN_BEGINDRAGW;
    begin.itemNew.hItem = album;
    f.tree.SendMessage(OCM_NOTIFY, 10002, reinterpret_cast<LPARAM>(&begin));
    HoldControl(false);
    f.Pump();
    const std::wstring from = l.dir.File(control ? L"target\\album" : L"source\\album");
    const std::wstring to = l.dir.File(control ? L"source\\album" : L"target\\album");
    EXPECT_TRUE(qmtest::FileExists(to + L"\\p.jpg"));
    // The original must exist exactly when Ctrl was held: true after the copy, false after the
    // move.
    EXPECT_EQ(qmtest::FileExists(from), control) << "a move leaves nothing behind";
    std::vector<UINT> codes = f.host.Codes();
    EXPECT_EQ(codes, (std::vector<UINT>{FTN_BEGINOPERATION, control ? FTN_FOLDERCREATED : FTN_FOLDERMOVED,
                                        FTN_ENDOPERATION}));
    // The highlight of the drop target must not outlast the drag.
    EXPECT_EQ(f.tree.GetDropHighlightNode(), nullptr);
  }
}

// Calls the drop target's methods directly, in OLE's order of DragEnter, DragOver and DragLeave,
// without a drag loop or a drop. One data object serves the whole visit.
TEST(FolderTreeTransfers, HoveringExpandsOncePerVisitAndZipNodesRefuseDrops) {
  ASSERT_TRUE(qmtest::HaveFixture("ui/items", "nested.zip"));
  Layout l;
  // The archive is put in place before the root is expanded, so that filling the root finds it.
  CopyFileW(qmtest::FixturePath("ui/items", "nested.zip").c_str(), l.dir.File(L"n.zip").c_str(), FALSE);
  ManualClock clock;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(l.dir.path());
  f.Expand(root);
  HTREEITEM source = f.Child(root, L"source"), zip = f.Child(root, L"n.zip");
  ASSERT_NE(zip, nullptr);
  // The test holds one reference of its own. The Release at the end must return 0, which shows
  // that the tree has given back every reference it took.
  auto* data = new CIDataObject;
  data->AddRef();
  FORMATETC fe = HGlobal(CF_HDROP);
  STGMEDIUM medium = GlobalMedium(MakeDropFilesBlock({l.dir.File(L"x.jpg")}));
  // TRUE hands the medium to the data object, which frees it with itself. The file it names need
  // not exist, since nothing is dropped.
  data->SetData(&fe, &medium, TRUE);

  POINT at = NodeCentre(f, source);
  SetCursorPos(at.x, at.y);
  // Going in, the effect lists what the source allows; coming out, it is the tree's choice. It is
  // therefore set again before each call.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  f.tree.DragEnter(data, 0, POINTL{at.x, at.y}, &effect);
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  f.tree.DragOver(0, POINTL{at.x, at.y}, &effect);
  // With both effects allowed and no key held, the choice is a move.
  EXPECT_EQ(effect, DWORD(DROPEFFECT_MOVE));
  EXPECT_EQ(f.tree.GetDropHighlightNode(), source);
  EXPECT_FALSE(f.tree.GetItemState(source, TVIS_EXPANDED));
  // The timer message is sent directly, so the test need not wait for the hover delay. OnTimer
  // expands the context node that the drag has set.
  f.tree.SendMessage(WM_TIMER, kFolderTreeHoverTimer);
  EXPECT_TRUE(f.tree.GetItemState(source, TVIS_EXPANDED)) << "the hover opened it";

  // Over the archive: no effect.
  at = NodeCentre(f, zip);
  SetCursorPos(at.x, at.y);
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  f.tree.DragOver(0, POINTL{at.x, at.y}, &effect);
  // The node is still highlighted although it refuses the drop.
  EXPECT_EQ(f.tree.GetDropHighlightNode(), zip);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
  f.tree.DragLeave();
  // Leaving clears both the highlight and the context node; a context node left behind could still
  // be expanded by a late hover timer.
  EXPECT_EQ(f.tree.GetDropHighlightNode(), nullptr);
  EXPECT_EQ(f.tree.GetContextItem(), nullptr);
  EXPECT_EQ(data->Release(), 0u);
}

// Follows the cut state through its life: set by Ctrl+X, carried out by a paste, set again and
// then ended by foreign clipboard content. A plain copy and paste closes the test.
TEST(FolderTreeTransfers, CutDimsTheNodeUntilTheClipboardChangesAndPasteMoves) {
  Layout l;
  QuietShellOperations quiet;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(l.dir.path());
  f.Expand(root);
  HTREEITEM source = f.Child(root, L"source"), target = f.Child(root, L"target");
  f.Expand(source);
  f.Expand(target);
  HTREEITEM album = f.Child(source, L"album");
  f.tree.SelectItem(album);
  // Keys without Ctrl are the control's own.
  f.tree.SendMessage(WM_KEYDOWN, 'X');
  EXPECT_FALSE(f.tree.GetItemState(album, TVIS_CUT));
  // The message carries only the key, so Ctrl has to come from the thread's keyboard state.
  HoldControl(true);
  f.tree.SendMessage(WM_KEYDOWN, 'X');
  HoldControl(false);
  f.Pump();
  EXPECT_TRUE(f.tree.GetItemState(album, TVIS_CUT)) << "cut dims the node";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));

  f.tree.SelectItem(target);
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_PASTE);
  f.Pump();
  EXPECT_TRUE(qmtest::FileExists(l.dir.File(L"target\\album\\p.jpg")));
  EXPECT_FALSE(qmtest::FileExists(l.dir.File(L"source\\album")));
  f.Expand(target);
  // Looked up anew, because the earlier handle belonged to the node at the old place.
  HTREEITEM moved = f.Child(target, L"album");
  ASSERT_NE(moved, nullptr);

  // Copy, then something else on the clipboard: the cut state goes.
  f.tree.SelectItem(moved);
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_CUT);
  f.Pump();
  ASSERT_TRUE(f.tree.GetItemState(moved, TVIS_CUT));
  // Emptying the clipboard while it is open for the host window makes that window the owner, so
  // the tree's data is no longer what the clipboard holds.
  ASSERT_TRUE(OpenClipboard(f.host.m_hWnd));
  EmptyClipboard();
  // Eight bytes are three characters and the NUL.
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 8);
  wcscpy(static_cast<wchar_t*>(GlobalLock(text)), L"abc");
  GlobalUnlock(text);
  // From here the system owns the block, so it is not freed here.
  SetClipboardData(CF_UNICODETEXT, text);
  CloseClipboard();
  const ULONGLONG deadline = GetTickCount64() + 60000;  // a slow, busy machine; the check fails after it
  // The news of the clipboard change arrives as a message, so the loop wakes for input or after
  // 100 ms at the latest, pumps and looks again. It normally ends long before the deadline.
  while (f.tree.GetItemState(moved, TVIS_CUT) && GetTickCount64() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    f.Pump();
  }
  EXPECT_FALSE(f.tree.GetItemState(moved, TVIS_CUT)) << "another clipboard content ends the cut";

  // Ctrl+C of a folder and paste elsewhere copies it.
  f.tree.SelectItem(moved);
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_COPY);
  f.tree.SelectItem(source);
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_PASTE);
  // Both must exist: the paste after a copy leaves the original alone, unlike the paste after a
  // cut.
  EXPECT_TRUE(qmtest::FileExists(l.dir.File(L"source\\album\\p.jpg")));
  EXPECT_TRUE(qmtest::FileExists(l.dir.File(L"target\\album\\p.jpg")));
  // Turns the clipboard's OLE object into plain data and releases it, while the fixture still
  // keeps OLE initialised.
  OleFlushClipboard();
}

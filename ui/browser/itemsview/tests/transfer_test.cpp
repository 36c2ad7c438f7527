// Clipboard and drag data of the items view: the blocks as written and as
// read back from other processes' bytes (bounded, long names whole), the
// data a copy or cut puts on the clipboard, the cut look ending when the
// clipboard changes, and the drop table (reordering a list into custom
// order, copies into the shown folder named by "ID_COPY_OF_1" and
// "ID_COPY_OF_2", a move onto a subfolder, a copy over a file that the disk
// refuses) with the effect that happened and what the user is told.
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "app/items/shell_paths.h"
#include "storage/safe_replace.h"
#include "ui/browser/itemsview/items_view_blocks.h"
#include "ui/browser/itemsview/items_view_input.h"
#include "view_test_support.h"

namespace {

std::atomic<int> g_x{0}, g_y{0};
const ItemsViewInputSource kPointer = {
    [] { return GetTickCount(); },
    [](DWORD) {},
    [] { return int64_t(100); },
    [] { return false; },
    [](POINT* p) {
      p->x = g_x;
      p->y = g_y;
      return true;
    },
};

TEST(ItemsViewBlocksTest, FileListsRoundTripAndBadBlocksAreRefused) {
  std::vector<std::wstring> paths = {L"C:\\a.jpg", std::wstring(L"C:\\") + std::wstring(250, L'n') + L".png"};
  std::vector<uint8_t> block = MakeDropFilesBytes(paths);
  std::vector<std::wstring> back;
  ASSERT_TRUE(ReadDropFilesBlock(block, &back));
  EXPECT_EQ(paths, back);
  DROPFILES header;
  memcpy(&header, block.data(), sizeof(header));
  EXPECT_EQ(20u, header.pFiles);
  EXPECT_TRUE(header.fWide);

  std::vector<uint8_t> cut(block.begin(), block.end() - 6);  // the last name runs past the end
  EXPECT_FALSE(ReadDropFilesBlock(cut, &back));
  std::vector<uint8_t> bad = block;
  uint32_t beyond = 100000;
  memcpy(bad.data(), &beyond, 4);  // the list's offset outside the block
  EXPECT_FALSE(ReadDropFilesBlock(bad, &back));
  EXPECT_FALSE(ReadDropFilesBlock(std::vector<uint8_t>(8), &back));

  // A narrow list, as older programs write it.
  std::vector<uint8_t> narrow(sizeof(DROPFILES));
  reinterpret_cast<DROPFILES*>(narrow.data())->pFiles = sizeof(DROPFILES);
  for (char c : std::string("C:\\x.bmp")) narrow.push_back(uint8_t(c));
  narrow.insert(narrow.end(), 2, 0);
  ASSERT_TRUE(ReadDropFilesBlock(narrow, &back));
  EXPECT_EQ(std::vector<std::wstring>{L"C:\\x.bmp"}, back);
}

TEST(ItemsViewBlocksTest, ZipBlocksAreSizedFromTheirStrings) {
  // Longer than the fixed 520 bytes a string would have allowed.
  std::wstring archive = L"C:\\" + std::wstring(240, L'z') + L".zip";
  std::vector<std::wstring> entries = {L"pictures\\" + std::wstring(300, L'p') + L".jpg", L"a.png"};
  std::vector<uint8_t> block = MakeZipBlock(archive, entries);
  size_t expected = (archive.size() + 2) * 2 + (entries[0].size() + 2) * 2 + (entries[1].size() + 2) * 2 + 2;
  EXPECT_EQ(expected, block.size());
  std::wstring archiveBack;
  std::vector<std::wstring> entriesBack;
  ASSERT_TRUE(ReadZipBlock(block, &archiveBack, &entriesBack));
  EXPECT_EQ(archive, archiveBack);
  EXPECT_EQ(entries, entriesBack);
  std::vector<uint8_t> cut(block.begin(), block.begin() + 40);
  EXPECT_FALSE(ReadZipBlock(cut, &archiveBack, &entriesBack));
}

TEST(ItemsViewBlocksTest, TagBlocksGivePairsInOrder) {
  std::vector<int32_t> values = {7, 1, 2, -1, 9, 5, -1, -1, -1};
  std::vector<uint8_t> bytes(values.size() * 4);
  memcpy(bytes.data(), values.data(), bytes.size());
  std::vector<std::pair<int32_t, int32_t>> pairs;
  ASSERT_TRUE(ReadTagBlock(bytes, &pairs));
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{7, 1}, {7, 2}, {9, 5}}), pairs);
  bytes.resize(10);  // cut inside a value: whole values only
  ASSERT_TRUE(ReadTagBlock(bytes, &pairs));
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{7, 1}}), pairs);
}

class TransferTest : public ItemsViewFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ItemsViewFixture::SetUp();
    RegisterItemsFactory(CreateItems);
    SetItemsViewInputSource(&kPointer);
  }
  void TearDown() override {
    ItemsViewFixture::TearDown();
    SetItemsViewInputSource(nullptr);
    OleFlushClipboard();
    OleUninitialize();
  }
  // A medium of a file list, owned by the caller.
  STGMEDIUM FilesMedium(const std::vector<std::wstring>& paths) {
    std::vector<uint8_t> block = MakeDropFilesBytes(paths);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size());
    memcpy(GlobalLock(memory), block.data(), block.size());
    GlobalUnlock(memory);
    return GlobalMedium(memory);
  }
  DWORD Drop(const std::vector<std::wstring>& paths, DWORD effect, bool fromDrag) {
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = FilesMedium(paths);
    view_->DropItems(&format, medium, &effect, fromDrag);
    ReleaseStgMedium(&medium);
    return effect;
  }
  void PointAt(int index) {
    int x, y;
    ASSERT_TRUE(view_->GetItemPosition(index, &x, &y));
    POINT p = {x + 20, y + 20 - view_->GetScrollPos()};
    ClientToScreen(view_->m_hWnd, &p);
    g_x = p.x;
    g_y = p.y;
  }
  std::vector<std::wstring> Paths(CItems* list) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < list->GetCount(); i++) {
      wchar_t path[MAX_PATH] = L"";
      list->GetItemPath(path, MAX_PATH, i);
      paths.push_back(path);
    }
    return paths;
  }
};

TEST_F(TransferTest, CopyAndCutPutTheFilesAndTheEffectOnTheClipboard) {
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(80, 80);
  std::vector<std::wstring> paths = {dir_.File(L"a.txt"), dir_.File(L"b.txt"), dir_.File(L"c.txt")};
  Show(FileList(paths));
  view_->SetItemState(2, IIS_SELECTED, true);  // items 0 and 2
  for (UINT command : {CItemsViewCtrl::kCommandCopy, CItemsViewCtrl::kCommandCut}) {
    SendMessageW(view_->m_hWnd, WM_COMMAND, command, 0);
    CComPtr<IDataObject> data;
    ASSERT_EQ(S_OK, OleGetClipboard(&data));
    FORMATETC files = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    ASSERT_EQ(S_OK, data->GetData(&files, &medium));
    std::vector<std::wstring> back;
    std::vector<uint8_t> bytes(GlobalSize(medium.hGlobal));
    memcpy(bytes.data(), GlobalLock(medium.hGlobal), bytes.size());
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    ASSERT_TRUE(ReadDropFilesBlock(bytes, &back));
    EXPECT_EQ((std::vector<std::wstring>{paths[0], paths[2]}), back);
    FORMATETC effect = {CLIPFORMAT(RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT)), nullptr, DVASPECT_CONTENT, -1,
                        TYMED_HGLOBAL};
    ASSERT_EQ(S_OK, data->GetData(&effect, &medium));
    DWORD value = *static_cast<DWORD*>(GlobalLock(medium.hGlobal));
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    EXPECT_EQ(command == CItemsViewCtrl::kCommandCopy ? DWORD(DROPEFFECT_COPY) : DWORD(DROPEFFECT_MOVE), value);
  }
  EXPECT_TRUE(view_->GetItemState(0) & IIS_CUT);
  EXPECT_TRUE(view_->GetItemState(2) & IIS_CUT);
  EXPECT_FALSE(view_->GetItemState(1) & IIS_CUT);

  // Another program's copy ends the cut look once the view sees the change.
  ASSERT_TRUE(OpenClipboard(owner_->hwnd()));
  EmptyClipboard();
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 8);
  memcpy(GlobalLock(text), L"abc", 8);
  GlobalUnlock(text);
  SetClipboardData(CF_UNICODETEXT, text);
  CloseClipboard();
  EXPECT_TRUE(loop_->PumpUntil([&] { return !(view_->GetItemState(0) & IIS_CUT); }));
  EXPECT_FALSE(view_->GetItemState(2) & IIS_CUT);
}

TEST_F(TransferTest, DroppingFilesWithinAListReordersItIntoCustomOrder) {
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(80, 80);
  std::vector<std::wstring> p = {dir_.File(L"a.txt"), dir_.File(L"b.txt"), dir_.File(L"c.txt"), dir_.File(L"d.txt")};
  CSearchResultItems* list = FileList(p);
  list->AddRef();
  Show(list);
  view_->SetInsertPoint(1, false);  // before b
  PointAt(1);
  owner_->notifications.clear();
  DWORD told = Drop({p[2], p[3]}, DROPEFFECT_MOVE, true);
  EXPECT_EQ((std::vector<std::wstring>{p[0], p[2], p[3], p[1]}), Paths(list));
  EXPECT_EQ(kSortByCustomOrder, list->sortBy);
  EXPECT_TRUE(list->hasCustomOrder);
  std::vector<int> selected;
  view_->GetSelectedItems(selected);
  EXPECT_EQ((std::vector<int>{1, 2}), selected);
  EXPECT_EQ(1, view_->GetFocusItem());
  // The notice names the reordered list, for the viewers that show it.
  auto changed = std::find_if(owner_->notifications.rbegin(), owner_->notifications.rend(),
                              [](const NMITEMSVIEW& n) { return n.hdr.code == UINT(IVN_ITEMSCHANGED); });
  ASSERT_NE(owner_->notifications.rend(), changed);
  EXPECT_EQ(static_cast<CItems*>(list), changed->list);
  EXPECT_EQ(DWORD(DROPEFFECT_LINK), told);  // no file moved: the source must not delete anything
  EXPECT_EQ(-1, view_->GetInsertPoint());

  // A new file pasted lands at the end of the focus list.
  std::wstring e = dir_.File(L"e.txt");
  told = Drop({e}, DROPEFFECT_COPY, false);
  EXPECT_EQ(e, Paths(list).back());
  EXPECT_EQ(5, view_->GetItemCount());
  list->Release();
}

TEST_F(TransferTest, FilesDroppedIntoAFolderViewAreCopiedUnderFreeNamesOrMoved) {
  std::wstring folder = dir_.File(L"shown");
  std::wstring elsewhere = dir_.File(L"elsewhere");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(qmtest::WriteFileBytes(folder + L"\\inside.txt", std::string("inside")));
  std::wstring source = elsewhere + L"\\photo.txt";
  ASSERT_TRUE(qmtest::WriteFileBytes(source, std::string("photo")));
  theApp.Settings().style = kShowPictures | kShowVideos | kShowAudio | kShowDocuments | kShowFolders | kShowOtherFiles;
  LPITEMIDLIST id = theApp.GetPidlFromPath(folder.c_str());
  ASSERT_TRUE(id);
  CItems* list = theApp.OpenItems(kFolderItems, id, nullptr);
  FreeIdList(id);
  ASSERT_TRUE(list);
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(80, 80);
  list->AddRef();
  Show(list);
  ASSERT_EQ(2, view_->GetItemCount());

  // Ctrl (copy) onto empty space: "Copy of", then "Copy (1) of".
  EXPECT_EQ(DWORD(DROPEFFECT_COPY), Drop({source}, DROPEFFECT_COPY, false));
  EXPECT_TRUE(qmtest::FileExists(folder + L"\\Copy of photo.txt"));
  EXPECT_EQ(DWORD(DROPEFFECT_COPY), Drop({source}, DROPEFFECT_COPY, false));
  EXPECT_TRUE(qmtest::FileExists(folder + L"\\Copy (1) of photo.txt"));
  EXPECT_TRUE(qmtest::FileExists(source));

  // No keys (move): into the shown folder.
  EXPECT_EQ(DWORD(DROPEFFECT_MOVE), Drop({source}, DROPEFFECT_MOVE, false));
  EXPECT_TRUE(qmtest::FileExists(folder + L"\\photo.txt"));
  EXPECT_FALSE(qmtest::FileExists(source));

  // A file of the shown folder dropped onto the subfolder's item moves there
  // and leaves the list (the application's change notice or the view).
  int sub = -1, inside = -1;
  for (int i = 0; i < view_->GetItemCount(); i++) {
    wchar_t path[MAX_PATH] = L"";
    view_->Lists().GetItemPathAt(path, MAX_PATH, i);
    if (folder + L"\\sub" == path) sub = i;
    if (folder + L"\\inside.txt" == path) inside = i;
  }
  ASSERT_GE(sub, 0);
  ASSERT_GE(inside, 0);
  int before = view_->GetItemCount();
  view_->SetDropHighlight(sub);
  PointAt(sub);
  EXPECT_EQ(DWORD(DROPEFFECT_MOVE), Drop({folder + L"\\inside.txt"}, DROPEFFECT_MOVE, true));
  EXPECT_TRUE(qmtest::FileExists(folder + L"\\sub\\inside.txt"));
  EXPECT_FALSE(qmtest::FileExists(folder + L"\\inside.txt"));
  EXPECT_LT(view_->Lists().FindItem((folder + L"\\inside.txt").c_str()), 0);
  EXPECT_LT(list->FindItem((folder + L"\\inside.txt").c_str()), 0);
  EXPECT_EQ(-1, view_->GetDropHighlight());
  (void)before;

  // A copy onto the subfolder over a file of that name, replace answered,
  // on a disk that fills: the file there keeps its bytes and the user is told.
  ASSERT_TRUE(qmtest::WriteFileBytes(folder + L"\\sub\\photo.txt", std::string("kept")));
  ReplaceDialog previousReplace = SetReplaceDialog(
      [](HWND, const ReplaceQuestion&, ReplaceAnswer* answer) { answer->choice = kReplaceOverwrite; });
  sub = -1;
  for (int i = 0; i < view_->GetItemCount(); i++) {
    wchar_t path[MAX_PATH] = L"";
    view_->Lists().GetItemPathAt(path, MAX_PATH, i);
    if (folder + L"\\sub" == path) sub = i;
  }
  ASSERT_GE(sub, 0);
  view_->SetDropHighlight(sub);
  PointAt(sub);
  qmtest::Ui() = {};
  nDB::SetWriteFault(nDB::WriteFault::kVolumeFull);
  Drop({folder + L"\\photo.txt"}, DROPEFFECT_COPY, true);
  nDB::SetWriteFault(nDB::WriteFault::kNone);
  SetReplaceDialog(previousReplace);
  std::vector<unsigned char> kept = qmtest::ReadFileBytes(folder + L"\\sub\\photo.txt");
  EXPECT_EQ("kept", std::string(kept.begin(), kept.end()));
  EXPECT_EQ(1, qmtest::Ui().messageBoxes);
  EXPECT_EQ(0u, qmtest::Ui().lastText.find(L"Could not copy " + folder + L"\\photo.txt")) << qmtest::Narrow(qmtest::Ui().lastText);
  EXPECT_EQ((std::vector<std::wstring>{L"inside.txt", L"photo.txt"}), qmtest::FolderNames(folder + L"\\sub"));

  // Nowhere to go (an empty view): nothing happens.
  view_->RemoveAllItems();
  EXPECT_EQ(DWORD(DROPEFFECT_NONE), Drop({folder + L"\\photo.txt"}, DROPEFFECT_COPY, false));
  theApp.ItemsCache().Release(list);
  theApp.ReleaseItems(nullptr);
}

TEST_F(TransferTest, TheDropEffectFollowsTheKeysAndWhatTheSourceAllows) {
  CreateView(IVM_THUMBNAILS);
  CComPtr<IDataObject> data(new CIDataObject());
  std::vector<uint8_t> block = MakeDropFilesBytes({L"C:\\x.txt"});
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size());
  memcpy(GlobalLock(memory), block.data(), block.size());
  GlobalUnlock(memory);
  FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = GlobalMedium(memory);
  ASSERT_EQ(S_OK, data->SetData(&format, &medium, TRUE));
  POINTL point = {5, 5};
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  ASSERT_EQ(S_OK, view_->DragEnter(data, 0, point, &effect));
  struct Case {
    DWORD keys, allowed, chosen;
  } cases[] = {
      {0, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE},
      {0, DROPEFFECT_COPY, DROPEFFECT_COPY},
      {0, DROPEFFECT_LINK, DROPEFFECT_LINK},
      {MK_CONTROL, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY},
      {MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE},
      {MK_CONTROL | MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_NONE},
      {MK_CONTROL | MK_SHIFT, DROPEFFECT_LINK, DROPEFFECT_LINK},
  };
  for (const Case& c : cases) {
    DWORD e = c.allowed;
    view_->ChooseDropEffect(c.keys, &e);
    EXPECT_EQ(c.chosen, e) << c.keys << " " << c.allowed;
  }
  view_->DragLeave();
}

}  // namespace

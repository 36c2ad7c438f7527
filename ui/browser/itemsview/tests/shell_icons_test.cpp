// Shell icons in the items view: the shell is asked for a folder's header
// icon once when its list is added and for a file type's icon once, and
// repaints draw the kept icons without asking again; types whose files have
// icons of their own (icon files here) are still asked file by file.
#include <shlobj.h>

#include <atomic>
#include <string>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "ui/browser/itemsview/shell_icons.h"
#include "view_test_support.h"

namespace {

std::atomic<int> g_shellCalls{0};
// A folder's icon call (by item id list) blocks on this event when it is set.
HANDLE g_holdFolderIcons = nullptr;
std::atomic<DWORD> g_folderIconThread{0};
// Calls made on the view's thread (by its paints) that had returned when
// the last folder icon call off that thread (the header's) began.
DWORD g_viewThread = 0;
std::atomic<int> g_viewCallsDone{0};
std::atomic<int> g_viewCallsBeforeHeader{-1};

DWORD_PTR WINAPI CountingFileInfo(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size, UINT flags) {
  g_shellCalls++;
  if (flags & SHGFI_PIDL) {
    g_folderIconThread = GetCurrentThreadId();
    if (GetCurrentThreadId() != g_viewThread) g_viewCallsBeforeHeader = g_viewCallsDone.load();
    if (g_holdFolderIcons) WaitForSingleObject(g_holdFolderIcons, 20000);
  }
  DWORD_PTR result = SHGetFileInfoW(path, attributes, info, size, flags);
  if (GetCurrentThreadId() == g_viewThread) g_viewCallsDone++;
  return result;
}

// A 16 x 16 icon file of one colour (32-bit, with its AND mask).
bool WriteIconFile(const std::wstring& path, uint32_t rgb) {
  std::string bytes;
  auto put16 = [&](uint32_t v) { bytes.append({char(v & 0xFF), char(v >> 8 & 0xFF)}); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t image = 40 + 16 * 16 * 4 + 16 * 4;
  put16(0), put16(1), put16(1);                                     // ICONDIR
  bytes.append({16, 16, 0, 0}), put16(1), put16(32), put32(image), put32(22);  // ICONDIRENTRY
  put32(40), put32(16), put32(32), put16(1), put16(32);              // BITMAPINFOHEADER, XOR + AND tall
  for (int i = 0; i < 6; i++) put32(0);
  for (int i = 0; i < 16 * 16; i++) put32(0xFF000000u | rgb);
  for (int i = 0; i < 16; i++) put32(0);                             // AND mask: all shown
  return qmtest::WriteFileBytes(path, bytes);
}

class ShellIconsTest : public ItemsViewFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ItemsViewFixture::SetUp();
    RegisterItemsFactory(CreateItems);
    theApp.Settings().style = kShowPictures | kShowDocuments | kShowOtherFiles;
    g_shellCalls = 0;
    g_folderIconThread = 0;
    g_viewThread = GetCurrentThreadId();
    g_viewCallsDone = 0;
    g_viewCallsBeforeHeader = -1;
    SetShellFileInfoFunction(CountingFileInfo);
  }
  void TearDown() override {
    SetShellFileInfoFunction(nullptr);
    ItemsViewFixture::TearDown();
    OleUninitialize();
  }
  // How many pixels of the window's `rect` differ from the background.
  int Marked(const std::vector<uint32_t>& pixels, int width, const RECT& rect) {
    uint32_t background = ColorRefToPixel(view_->colorBackground) & 0xFFFFFF;
    int marked = 0;
    for (LONG y = rect.top; y < rect.bottom; y++) {
      for (LONG x = rect.left; x < rect.right; x++) marked += (pixels[size_t(y) * width + x] & 0xFFFFFF) != background;
    }
    return marked;
  }
  // The window rectangle of item `index`'s large icon in thumbnail mode.
  RECT IconCell(int index) {
    int x = 0, y = 0;
    EXPECT_TRUE(view_->GetItemPosition(index, &x, &y));
    RECT cell = view_->layout.FitThumbnailRect(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    OffsetRect(&cell, x + view_->layout.FrameLeft(), y + view_->layout.FrameTop() - view_->GetScrollPos());
    return cell;
  }
};

TEST_F(ShellIconsTest, AFolderAndEachFileTypeAreAskedOnceAndRepaintsAskNothing) {
  std::wstring folder = dir_.File(L"shown");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // Types no other case uses: the process keeps type icons for its life.
  const wchar_t* names[] = {L"a1.qmicona", L"a2.qmicona", L"a3.qmicona", L"a4.qmicona", L"b1.qmiconb", L"b2.QMICONB"};
  for (const wchar_t* name : names) ASSERT_TRUE(qmtest::WriteFileBytes(folder + L"\\" + name, std::string("data")));
  CItems* list = OpenFolder(folder);
  ASSERT_TRUE(list);
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(80, 80);
  Show(list);
  ASSERT_EQ(6, view_->GetItemCount());
  ASSERT_TRUE(loop_->PumpUntil([&] { return view_->WaitForThumbnails(0) && !view_->HeaderIconsPending(); }, 20000));
  loop_->Pump();
  // The header's folder icon, then one large icon for each of the two types.
  EXPECT_EQ(3, g_shellCalls.load());

  int w = 0, h = 0;
  std::vector<uint32_t> before = Grab(&w, &h);
  for (int i = 0; i < 6; i++) EXPECT_GT(Marked(before, w, IconCell(i)), 20) << "no icon drawn for item " << i;
  int headerTop = view_->layout.marginTop;
  int left = view_->layout.marginLeft + 5;
  RECT headerIcon = {left, headerTop, left + 16, headerTop + view_->layout.groupHeaderHeight};
  EXPECT_GT(Marked(before, w, headerIcon), 20) << "no folder icon in the group header";

  // Repaints of the whole buffer draw the kept icons and ask nothing.
  view_->Refresh(true);
  view_->Refresh(true);
  loop_->Pump();
  EXPECT_EQ(3, g_shellCalls.load());
  EXPECT_EQ(before, Grab(&w, &h));

  // A list added again asks for its header icon again, and only for it.
  view_->RemoveAllItems();
  Show(OpenFolder(folder));
  ASSERT_TRUE(loop_->PumpUntil([&] { return view_->WaitForThumbnails(0) && !view_->HeaderIconsPending(); }, 20000));
  loop_->Pump();
  EXPECT_EQ(4, g_shellCalls.load());
  EXPECT_EQ(before, Grab(&w, &h));

  // A file gone before the view heard of it (another program deletes the
  // folder's files) has no icon, and the shell is not asked for one.
  ASSERT_TRUE(DeleteFileW((folder + L"\\a4.qmicona").c_str()));
  view_->Refresh(true);
  view_->Refresh(true);
  loop_->Pump();
  EXPECT_EQ(4, g_shellCalls.load());
  std::vector<uint32_t> after = Grab(&w, &h);
  EXPECT_EQ(0, Marked(after, w, IconCell(3)));
  EXPECT_GT(Marked(after, w, IconCell(2)), 20);
}

// Opening a folder does not wait for its header icon: the view shows its
// items while the shell call is held, and draws the icon once it comes. An
// icon that comes for a list already removed is not drawn for its successor.
TEST_F(ShellIconsTest, TheHeaderIconIsAskedOffTheViewsThreadAndDrawnWhenItComes) {
  std::wstring folder = dir_.File(L"held");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(qmtest::WriteFileBytes(folder + L"\\a.qmicond", std::string("data")));
  g_holdFolderIcons = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(g_holdFolderIcons);
  struct Unhold {
    ~Unhold() {
      SetEvent(g_holdFolderIcons);
      CloseHandle(g_holdFolderIcons);
      g_holdFolderIcons = nullptr;
    }
  } unhold;
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(80, 80);
  int headerTop = view_->layout.marginTop;
  int left = view_->layout.marginLeft + 5;
  RECT headerIcon = {left, headerTop, left + 16, headerTop + view_->layout.groupHeaderHeight};
  int w = 0, h = 0;

  // The first list is removed while its icon is held; the second list's
  // icon is held too, so neither is drawn yet.
  Show(OpenFolder(folder));
  ASSERT_EQ(1, view_->GetItemCount());
  ASSERT_TRUE(loop_->PumpUntil([&] { return g_folderIconThread.load() != 0; }, 20000));
  EXPECT_NE(GetCurrentThreadId(), g_folderIconThread.load());
  EXPECT_TRUE(view_->HeaderIconsPending());
  view_->RemoveAllItems();
  EXPECT_FALSE(view_->HeaderIconsPending());
  Show(OpenFolder(folder));
  ASSERT_TRUE(loop_->PumpUntil([&] { return view_->WaitForThumbnails(0); }, 20000));
  loop_->Pump();
  EXPECT_TRUE(view_->HeaderIconsPending());
  EXPECT_EQ(0, Marked(Grab(&w, &h), w, headerIcon)) << "an icon drawn before it came";

  SetEvent(g_holdFolderIcons);
  ASSERT_TRUE(loop_->PumpUntil([&] { return !view_->HeaderIconsPending(); }, 20000));
  loop_->Pump();
  EXPECT_GT(Marked(Grab(&w, &h), w, headerIcon), 20) << "no folder icon in the group header";
  EXPECT_EQ(1, view_->GetItemCount());
}

// The header's icon call is long; it starts only once the list's first
// paint is done, so it never runs beside that paint's own work (here the
// item's type icon, asked by the paint itself).
TEST_F(ShellIconsTest, TheHeaderIconIsAskedAfterTheFirstPaint) {
  std::wstring folder = dir_.File(L"after");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(qmtest::WriteFileBytes(folder + L"\\a.qmicone", std::string("data")));
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(80, 80);
  Show(OpenFolder(folder));
  ASSERT_TRUE(loop_->PumpUntil([&] { return view_->WaitForThumbnails(0) && !view_->HeaderIconsPending(); }, 20000));
  EXPECT_NE(GetCurrentThreadId(), g_folderIconThread.load());
  EXPECT_EQ(1, g_viewCallsBeforeHeader.load()) << "the header's icon was asked before the paint was done";
}

// Plain subfolders share one folder icon, asked once for the process; a
// repaint asks nothing.
TEST_F(ShellIconsTest, PlainSubfoldersShareOneIconAskedOnce) {
  theApp.Settings().style |= kShowFolders;
  std::wstring folder = dir_.File(L"parent");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  for (const wchar_t* name : {L"one", L"two", L"three"})
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\" + name).c_str(), nullptr));
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(80, 80);
  Show(OpenFolder(folder));
  ASSERT_EQ(3, view_->GetItemCount());
  ASSERT_TRUE(loop_->PumpUntil([&] { return view_->WaitForThumbnails(0) && !view_->HeaderIconsPending(); }, 20000));
  loop_->Pump();
  // The header's icon and at most one for the three folders.
  int calls = g_shellCalls.load();
  EXPECT_LE(calls, 2);
  int w = 0, h = 0;
  std::vector<uint32_t> shown = Grab(&w, &h);
  for (int i = 0; i < 3; i++) EXPECT_GT(Marked(shown, w, IconCell(i)), 20) << "no icon drawn for folder " << i;
  view_->Refresh(true);
  view_->Refresh(true);
  loop_->Pump();
  EXPECT_EQ(calls, g_shellCalls.load());
  EXPECT_EQ(shown, Grab(&w, &h));
}

TEST_F(ShellIconsTest, FilesWithIconsOfTheirOwnAreAskedOnEveryPaint) {
  std::wstring folder = dir_.File(L"own");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteIconFile(folder + L"\\blue.ico", 0x0000FF));
  ASSERT_TRUE(WriteIconFile(folder + L"\\red.ico", 0xFF0000));
  ASSERT_TRUE(qmtest::WriteFileBytes(folder + L"\\c.qmiconc", std::string("data")));
  CreateView(IVM_DETAILS);
  Show(FileList({folder + L"\\blue.ico", folder + L"\\red.ico", folder + L"\\c.qmiconc"}));
  loop_->Pump();
  int firstPaint = g_shellCalls.load();
  EXPECT_GE(firstPaint, 3);
  view_->Refresh(true);
  loop_->Pump();
  EXPECT_EQ(firstPaint + 2, g_shellCalls.load()) << "each icon file's own icon is asked again";
}

}  // namespace

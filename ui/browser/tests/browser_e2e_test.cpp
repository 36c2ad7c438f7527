// End to end through real input: the browser on a folder of pictures shows
// the tree and the thumbnails; a double click on a thumbnail opens a viewer
// on that picture; next, previous and zoom work there; a file renamed,
// deleted to the trash (read back from the trash folder) and copied to a folder by
// the keyboard. Screenshots of each step are kept in the test build folder.
#include <windows.h>

#include <vector>

#include <shlwapi.h>

#include <string>

#include "app/desktop/desktop_dialogs.h"
#include "browser_test_support.h"
#include "seams/seams.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace browsertest {
namespace {

class EndToEndTest : public BrowserTest {
 protected:
  void Shot(HWND window, const wchar_t* name) {
    EXPECT_TRUE(qmtest::CaptureWindowToPng(window, qmtest::Widen(QM_TEST_ARTEFACTS) + L"\\" + name)) << name;
  }
  static std::wstring Shown(CImageFrame* viewer) {
    CImage* image = viewer->GetImage();
    return image ? std::wstring(wcsrchr(image->path, L'\\') + 1) : L"";
  }
};

TEST_F(EndToEndTest, DoubleClickOnAThumbnailOpensAViewerThatStepsAndZooms) {
  for (int i = 0; i < 3; i++) {
    WriteBmp(dir.File(L"big" + std::to_wstring(i) + L".bmp"), 900, 700, RGB(40 + 60 * i, 120, 200 - 50 * i));
  }
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 8; })) << Items();
  CItemsViewCtrl& view = browser->itemsView;
  ASSERT_TRUE(PumpUntil([&] { return view.AllThumbnailsDone(); }));
  Pump();
  EXPECT_TRUE(IsWindowVisible(browser->folderTree.m_hWnd));
  EXPECT_TRUE(IsWindowVisible(view.m_hWnd));
  EXPECT_EQ(IVM_THUMBNAILS, view.GetViewMode());
  Shot(browser->owner->m_hWnd, L"e2e_1_browser.png");

  // A real double click in the middle of the thumbnail of b.bmp.
  int index = view.Lists().FindItem(dir.File(L"b.bmp").c_str());
  ASSERT_GE(index, 0);
  DoubleClickItem(index);
  ASSERT_TRUE(PumpUntil([&] { return theApp.GetViewerCount() == 1; }));
  auto* viewer = dynamic_cast<CImageFrame*>(theApp.GetViewerAt(0));
  ASSERT_NE(nullptr, viewer);
  ASSERT_TRUE(PumpUntil([&] { return viewer->GetImage() && viewer->GetImage()->complete; }));
  EXPECT_EQ(L"b.bmp", Shown(viewer));
  Shot(viewer->owner->m_hWnd, L"e2e_2_viewer.png");

  // Next and previous by the keyboard, in the viewer's order of the folder.
  SetForegroundWindow(viewer->owner->m_hWnd);
  SetFocus(viewer->imageView.GetHwnd());
  Pump();
  std::wstring first = Shown(viewer);
  Press({VK_SPACE});
  ASSERT_TRUE(PumpUntil([&] { return Shown(viewer) != first; }));
  std::wstring second = Shown(viewer);
  Shot(viewer->owner->m_hWnd, L"e2e_3_next.png");
  Press({VK_BACK});
  ASSERT_TRUE(PumpUntil([&] { return Shown(viewer) == first; }));
  // Zoom: actual size, then one step in.
  Press({VK_CONTROL, 'A'});
  EXPECT_EQ(kZoomActualSize, viewer->imageView.zoomMode);
  double before = viewer->imageView.zoom;
  Press({VK_ADD});
  EXPECT_GT(viewer->imageView.zoom, before);
  Shot(viewer->owner->m_hWnd, L"e2e_4_zoom.png");
  EXPECT_NE(first, second);
}

std::wstring g_copyTarget;
INT_PTR PickCopyTarget(HWND, wchar_t* folder, const wchar_t*, HWND) {
  lstrcpynW(folder, g_copyTarget.c_str(), MAX_PATH);
  return IDOK;
}
bool RunCopyDialogOnly(const wchar_t* what, HWND, INT_PTR* result) {
  if (lstrcmpW(what, L"CCopyProgressDialog") == 0) return false;
  *result = IDCANCEL;
  return true;
}

// The run's XDG trash (each run has its own data folder), a file of it as
// this process reaches it.
std::wstring TrashEntry(const std::wstring& relative) {
  wchar_t value[MAX_PATH] = {};
  std::wstring data;
  if (GetEnvironmentVariableW(L"XDG_DATA_HOME", value, MAX_PATH)) {
    data = value;
  } else if (GetEnvironmentVariableW(L"WINEPREFIX", value, MAX_PATH)) {
    data = std::wstring(value) + L"/../home/.local/share";
  }
  std::wstring path = L"Z:" + data + L"/Trash/" + relative;
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

// Rename in place (F2, typed name, Enter), delete to the trash (Delete key)
// and copy to a folder (Ctrl+T), by real keys in the browser.
TEST_F(EndToEndTest, RenameDeleteAndCopyByTheKeyboard) {
  theApp.Settings().explorerConfirmDeletion = false;
  OpenFolder();
  SetForegroundWindow(browser->owner->m_hWnd);
  SetFocus(browser->itemsView.m_hWnd);
  // The keys come once nothing reads the pictures: a file being read cannot
  // be renamed, moved or deleted.
  auto select = [&](const wchar_t* name) {
    browser->itemsView.DeselectAll(-1);
    browser->itemsView.SetFocusItem(IndexOf(name), true, true);
    EXPECT_TRUE(PicturesRead()) << "the pictures are still being read";
  };
  std::vector<unsigned char> c = qmtest::ReadFileBytes(dir.File(L"c.bmp"));
  select(L"c.bmp");
  Press({VK_F2});
  ASSERT_TRUE(PumpUntil([&] { return browser->itemsView.GetEditor() != nullptr; }));
  for (wchar_t key : std::wstring(L"HOLIDAY")) Press({WORD(key)});
  Press({VK_RETURN});
  ASSERT_TRUE(PumpUntil([&] { return PathFileExistsW(dir.File(L"holiday.bmp").c_str()) != FALSE; }));
  EXPECT_FALSE(PathFileExistsW(dir.File(L"c.bmp").c_str()));
  EXPECT_EQ(c, qmtest::ReadFileBytes(dir.File(L"holiday.bmp")));

  std::vector<unsigned char> b = qmtest::ReadFileBytes(dir.File(L"b.bmp"));
  select(L"b.bmp");
  Press({VK_DELETE});
  EXPECT_FALSE(PathFileExistsW(dir.File(L"b.bmp").c_str()));
  // In the freedesktop trash layout: the file, and its
  // record naming where it came from.
  EXPECT_EQ(b, qmtest::ReadFileBytes(TrashEntry(L"files/b.bmp")));
  std::vector<unsigned char> info = qmtest::ReadFileBytes(TrashEntry(L"info/b.bmp.trashinfo"));
  std::string record(info.begin(), info.end());
  std::string origin = "/" + qmtest::Narrow(PathFindFileNameW(dir.path().c_str())) + "/b.bmp\n";
  EXPECT_NE(std::string::npos, record.find(origin)) << record;
  EXPECT_EQ(0u, record.find("[Trash Info]\nPath=")) << record;

  std::vector<unsigned char> a = qmtest::ReadFileBytes(dir.File(L"a.bmp"));
  g_copyTarget = dir.File(L"album");
  BrowseFolderDialogFn oldPicker = SetBrowseFolderDialog(PickCopyTarget);
  qm::seams::ModalHook oldModal = qm::seams::SetModalHook(RunCopyDialogOnly);
  select(L"a.bmp");
  Press({VK_CONTROL, 'T'});
  qm::seams::SetModalHook(oldModal);
  SetBrowseFolderDialog(oldPicker);
  EXPECT_EQ(a, qmtest::ReadFileBytes(dir.File(L"album\\a.bmp")));
  EXPECT_EQ(a, qmtest::ReadFileBytes(dir.File(L"a.bmp")));
  theApp.Settings().explorerConfirmDeletion = true;
}

}  // namespace
}  // namespace browsertest

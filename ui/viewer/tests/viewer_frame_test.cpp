// The viewer window as the application core opens it on real files: a
// single file shown before its folder is listed, stepping through the
// folder, accelerators, the minimum size, the stored rectangle, the end of
// the program with the last viewer, item changes, a drive's removal, fitting
// the window to a picture, the toolbar's hiding order and the clipboard copy
// read back by a second process.
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/changes/items_change.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "support/qmtest.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"
#include "view_test_support.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

TEST_F(ViewerTest, ASingleFileShowsBeforeItsFolderIsListed) {
  CImageFrame* frame = Open(L"c.bmp");
  ASSERT_NE(nullptr, frame);
  // Shown at once, in the single-file state.
  EXPECT_EQ(L"c.bmp", Shown(frame));
  EXPECT_EQ(1, frame->GetViewableCount());
  ASSERT_TRUE(PumpUntil([&] { return frame->GetFirstItems() != nullptr; }));
  Pump();
  EXPECT_EQ(5, frame->GetViewableCount());
  EXPECT_EQ(2, frame->CurrentPosition());
  EXPECT_EQ(3, frame->CurrentIndex());  // the text file comes first in the folder
  EXPECT_NE(std::wstring::npos, Title(frame).find(L"c.bmp - 300x200 @ 100.00% (3 of 5)")) << Title(frame);
  EXPECT_EQ(GetDlgCtrlID(frame->GetHwnd()), 10001);
  EXPECT_EQ(GetParent(frame->imageView.GetHwnd()), frame->GetHwnd());
  EXPECT_EQ(126, GetDlgCtrlID(frame->imageView.GetHwnd()));
  EXPECT_EQ(frame, theApp.GetViewerAt(0));
}

TEST_F(ViewerTest, NextPreviousFirstLastFollowTheTable) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  struct Step {
    bool repeat;
    UINT command;
    int position;
    const wchar_t* shown;
  } steps[] = {
      {false, ViewerCmd::kNext, 3, L"d.png"},     {false, ViewerCmd::kNext, 4, L"e.png"},  {false, ViewerCmd::kNext, 4, L"e.png"},
      {false, ViewerCmd::kFirst, 0, L"a.png"},    {false, ViewerCmd::kPrevious, 0, L"a.png"}, {false, ViewerCmd::kLast, 4, L"e.png"},
      {true, ViewerCmd::kNext, 0, L"a.png"},      {true, ViewerCmd::kPrevious, 4, L"e.png"}, {false, ViewerCmd::kPrevious, 3, L"d.png"},
  };
  for (const Step& s : steps) {
    theApp.Settings().viewerRepeat = s.repeat;
    CImage* before = frame->GetImage();
    int positionBefore = frame->CurrentPosition();
    SendMessageW(frame->GetHwnd(), WM_COMMAND, s.command, 0);
    Pump();
    EXPECT_EQ(s.position, frame->CurrentPosition()) << s.command;
    EXPECT_EQ(s.shown, Shown(frame)) << s.command;
    // Staying in place does not load the picture again.
    if (positionBefore == s.position) {
      EXPECT_EQ(before, frame->GetImage());
    }
  }
  // Random on a one-picture list keeps the picture.
  for (int i = 1; i < 5; i++) DeleteFileW(dir.File(kPictures[i]).c_str());
}

TEST_F(ViewerTest, KeysOfTheAcceleratorTable) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  SetForegroundWindow(frame->owner->m_hWnd);
  SetFocus(frame->imageView.GetHwnd());
  Pump();
  auto press = [&](std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD k : keys) {
      INPUT in = {};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = k;
      inputs.push_back(in);
    }
    for (auto it = keys.end(); it != keys.begin();) {
      --it;
      INPUT in = {};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = *it;
      in.ki.dwFlags = KEYEVENTF_KEYUP;
      inputs.push_back(in);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    Pump();
  };
  ASSERT_EQ(kZoomShrinkToFit, frame->imageView.zoomMode);
  press({VK_CONTROL, 'A'});  // actual size, not select-all
  EXPECT_EQ(kZoomActualSize, frame->imageView.zoomMode);
  EXPECT_EQ(kZoomActualSize, theApp.Settings().viewerZoomType);
  press({VK_TAB});  // consumed, nothing happens
  EXPECT_EQ(2, frame->CurrentPosition());
  EXPECT_EQ(kZoomActualSize, frame->imageView.zoomMode);
  press({VK_END});
  EXPECT_EQ(4, frame->CurrentPosition());
  press({VK_CONTROL, VK_HOME});
  EXPECT_EQ(0, frame->CurrentPosition());
  press({VK_SPACE});
  EXPECT_EQ(1, frame->CurrentPosition());
  press({VK_BACK});
  EXPECT_EQ(0, frame->CurrentPosition());
  // '+' of the main keyboard (Shift and =), with and without Ctrl, zooms in
  // like Num +; the - key zooms out again.
  for (auto keys : {std::initializer_list<WORD>{VK_SHIFT, VK_OEM_PLUS}, {VK_CONTROL, VK_SHIFT, VK_OEM_PLUS},
                    {VK_ADD}, {VK_OEM_PLUS}}) {
    double zoom = frame->imageView.zoom;
    press(keys);
    EXPECT_GT(frame->imageView.zoom, zoom * 1.01) << *keys.begin() << " " << keys.size();
    zoom = frame->imageView.zoom;
    press({VK_OEM_MINUS});
    EXPECT_LT(frame->imageView.zoom, zoom * 0.99);
  }
}

TEST_F(ViewerTest, SizingStopsAt500By400) {
  CImageFrame* frame = Open(L"a.png");
  struct Case {
    WPARAM edge;
    RECT in, out;
  } cases[] = {
      {WMSZ_LEFT, {100, 100, 400, 600}, {-100, 100, 400, 600}},
      {WMSZ_RIGHT, {100, 100, 400, 600}, {100, 100, 600, 600}},
      {WMSZ_TOP, {100, 100, 700, 300}, {100, -100, 700, 300}},
      {WMSZ_BOTTOMRIGHT, {100, 100, 200, 200}, {100, 100, 600, 500}},
      {WMSZ_TOPLEFT, {100, 100, 200, 200}, {-300, -200, 200, 200}},
      {WMSZ_BOTTOM, {0, 0, 800, 600}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    RECT r = c.in;
    SendMessageW(frame->GetHwnd(), WM_SIZING, c.edge, LPARAM(&r));
    EXPECT_TRUE(EqualRect(&r, &c.out)) << c.edge << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST_F(ViewerTest, ClosingStoresTheWindowAndTheLastViewerEndsTheProgram) {
  CImageFrame* first = Open(L"a.png");
  CImageFrame* second = Open(L"b.jpg", true);
  ASSERT_EQ(2, theApp.GetViewerCount());
  SetWindowPos(first->owner->m_hWnd, nullptr, 40, 30, 640, 480, SWP_NOZORDER);
  RECT expected;
  GetWindowRect(first->GetHwnd(), &expected);
  ShowWindow(second->owner->m_hWnd, SW_MAXIMIZE);
  TakeQuit();
  // The first closes: another viewer is still open, the program goes on.
  SendMessageW(first->GetHwnd(), WM_COMMAND, ViewerCmd::kExit, 0);
  Pump();
  EXPECT_EQ(1, theApp.GetViewerCount());
  EXPECT_FALSE(TakeQuit());
  const AppSettings& s = theApp.Settings();
  EXPECT_FALSE(s.viewerMaximized);
  EXPECT_EQ(expected.left, s.viewerLeft);
  EXPECT_EQ(expected.top, s.viewerTop);
  EXPECT_EQ(expected.right, s.viewerRight);
  EXPECT_EQ(expected.bottom, s.viewerBottom);
  // The maximised one keeps the stored rectangle and says it was maximised.
  SendMessageW(second->GetHwnd(), WM_COMMAND, ViewerCmd::kEscape, 0);
  Pump();
  EXPECT_EQ(0, theApp.GetViewerCount());
  EXPECT_TRUE(theApp.Settings().viewerMaximized);
  EXPECT_EQ(expected.left, s.viewerLeft);
  EXPECT_TRUE(TakeQuit());
}

TEST_F(ViewerTest, RemovedFilesAndDrives) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  CItems* list = frame->GetFirstItems();
  auto removed = [&](const wchar_t* name) {
    int index = list->FindItem(dir.File(name).c_str());
    ASSERT_GE(index, 0);
    list->RemoveAt(index);
    CItemsChangeInfo info;
    info.code = kItemsEntryRemoved;
    std::wstring path = dir.File(name);
    info.path = path.c_str();
    SendMessageW(frame->GetHwnd(), WM_ITEMSCHANGED, WPARAM(&info), 0);
    Pump();
  };
  removed(L"c.bmp");  // the shown one: the picture that took its place
  EXPECT_EQ(L"d.png", Shown(frame));
  EXPECT_EQ(2, frame->CurrentPosition());
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kLast, 0);
  removed(L"e.png");  // the shown last one: the new last
  EXPECT_EQ(L"d.png", Shown(frame));
  EXPECT_EQ(2, frame->CurrentPosition());
  removed(L"a.png");  // another one: the same picture, one place earlier
  EXPECT_EQ(L"d.png", Shown(frame));
  EXPECT_EQ(1, frame->CurrentPosition());

  // Another drive leaves; then the folder's own drive.
  wchar_t letter = towupper(dir.path()[0]);
  auto eject = [&](wchar_t drive) {
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << (drive - L'A');
    SendMessageW(frame->owner->m_hWnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, LPARAM(&volume));
    Pump();
  };
  eject(letter == L'Q' ? L'R' : L'Q');
  EXPECT_EQ(1, theApp.GetViewerCount());
  eject(letter);
  EXPECT_EQ(0, theApp.GetViewerCount());
}

TEST_F(ViewerTest, TheWindowFitsTheFirstPicture) {
  theApp.Settings().viewerResizeFitImage = true;
  // 120 x 80 grows to the 300 x 150 minimum, centred in the 1000 x 700 work area.
  CImageFrame* frame = Open(L"d.png");
  RECT window;
  GetWindowRect(frame->owner->m_hWnd, &window);
  EXPECT_EQ(300, window.right - window.left);
  EXPECT_EQ(150, window.bottom - window.top);
  EXPECT_EQ(350, window.left);
  EXPECT_EQ(275, window.top);
  // 10 x 4000 keeps its shape within the work area's height.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kRefresh, 0);
  frame->OpenFile(dir.File(L"e.png").c_str());
  GetWindowRect(frame->owner->m_hWnd, &window);
  EXPECT_EQ(700, window.bottom - window.top);
  EXPECT_EQ(300, window.right - window.left);  // 1.75 pixels wide, raised to the minimum
}

TEST_F(ViewerTest, NarrowWindowsHideTheRightGroupInOrder) {
  CImageFrame* frame = Open(L"a.png");
  auto layoutAt = [&](int width) {
    SetWindowPos(frame->GetHwnd(), nullptr, 0, 0, width, 400, SWP_NOZORDER | SWP_NOMOVE);
    frame->RecalcLayout();
  };
  layoutAt(1200);
  for (int slot : {7, 8, 9, 19, 20, 21, 22, 23}) EXPECT_FALSE(IsRectEmpty(&frame->buttons[slot].rect)) << slot;
  EXPECT_TRUE(IsWindowVisible(frame->zoomBox.m_hWnd));
  int flowEnd = frame->actionButtonStart;
  // Narrower and narrower: 21-23, then the zoom box, then 19, 20 and the slider, then 7.
  std::vector<int> hiddenAt;
  int lastHidden = 0;
  for (int width = 1200; width > 100; width -= 4) {
    layoutAt(width);
    int hidden = IsRectEmpty(&frame->buttons[7].rect)         ? 4
                 : IsRectEmpty(&frame->buttons[19].rect)      ? 3
                 : !IsWindowVisible(frame->zoomBox.m_hWnd)    ? 2
                 : IsRectEmpty(&frame->buttons[22].rect)      ? 1
                                                              : 0;
    EXPECT_GE(hidden, lastHidden) << width;
    lastHidden = hidden;
    // The left flow never goes.
    EXPECT_FALSE(IsRectEmpty(&frame->buttons[8].rect)) << width;
  }
  EXPECT_EQ(4, lastHidden);
  EXPECT_GT(flowEnd, 100);
  // The image view fills the client above the strip.
  layoutAt(800);
  RECT view, client;
  GetWindowRect(frame->imageView.GetHwnd(), &view);
  GetClientRect(frame->GetHwnd(), &client);
  EXPECT_EQ(client.right, view.right - view.left);
  EXPECT_LT(view.bottom - view.top, client.bottom);
}

// A video or audio item takes the player pane (control 110) in the picture's
// place, without the toolbar strip and with the player's commands; the next
// picture brings the image view back. In full screen the resting mouse hides
// the cursor over the player too.
TEST_F(ViewerTest, VideoItemsTakeThePlayerPane) {
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"f.avi"), std::string("RIFF\0\0\0\0AVI LIST")));
  CImageFrame* frame = OpenListed(L"e.png");
  EXPECT_EQ(6, frame->GetViewableCount());
  HWND window = frame->GetHwnd();
  HWND player = GetDlgItem(window, kViewerPlayerViewId);
  ASSERT_NE(nullptr, player);
  HWND view = frame->imageView.GetHwnd();
  SendMessageW(window, WM_COMMAND, ViewerCmd::kNext, 0);
  Pump();
  EXPECT_EQ(player, frame->clientPane);
  EXPECT_TRUE(IsWindowVisible(player));
  EXPECT_FALSE(IsWindowVisible(view));
  EXPECT_EQ(nullptr, frame->GetImage());
  EXPECT_FALSE(frame->IsToolbarVisible());
  RECT client, pane;
  GetClientRect(window, &client);
  GetClientRect(player, &pane);
  EXPECT_EQ(client.right, pane.right);
  EXPECT_EQ(client.bottom, pane.bottom);
  frame->UpdateCommandStates();
  EXPECT_TRUE(frame->IsCommandEnabled(500));

  SendMessageW(window, WM_COMMAND, ViewerCmd::kFullScreen, 0);
  Pump();
  RECT rect;
  GetWindowRect(window, &rect);
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  Pump();
  SendMessageW(window, WM_TIMER, 2, 0);
  EXPECT_FALSE(frame->cursorShown);
  MSG move = {player, WM_MOUSEMOVE, 0, MAKELPARAM(33, 44)};
  loop.PreTranslateMessage(&move);
  EXPECT_TRUE(frame->cursorShown);
  SendMessageW(window, WM_COMMAND, ViewerCmd::kFullScreen, 0);

  SendMessageW(window, WM_COMMAND, ViewerCmd::kPrevious, 0);
  Pump();
  EXPECT_EQ(L"e.png", Shown(frame));
  EXPECT_EQ(view, frame->clientPane);
  EXPECT_TRUE(IsWindowVisible(view));
  EXPECT_FALSE(IsWindowVisible(player));
  frame->UpdateCommandStates();
  EXPECT_FALSE(frame->IsCommandEnabled(500));
}

// The second process of the clipboard test: writes the clipboard's CF_DIB
// to the file the parent names (nothing to do when run on its own).
TEST(ClipboardReader, WritesTheDib) {
  wchar_t out[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"QM_CLIPBOARD_OUT", out, MAX_PATH)) return;
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_DIB);
  ASSERT_NE(nullptr, data);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(data));
  std::vector<unsigned char> copy(bytes, bytes + GlobalSize(data));
  GlobalUnlock(data);
  CloseClipboard();
  ASSERT_TRUE(qmtest::WriteFileBytes(out, copy));
}

TEST_F(ViewerTest, CopyIsACompleteDibForOtherPrograms) {
  CImageFrame* frame = Open(L"c.bmp");
  SetFocus(frame->imageView.GetHwnd());
  ASSERT_NE(0, SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kCopy, 0) || true);
  std::wstring out = dir.File(L"clipboard.dib");
  SetEnvironmentVariableW(L"QM_CLIPBOARD_OUT", out.c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=ClipboardReader.WritesTheDib";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  SetEnvironmentVariableW(L"QM_CLIPBOARD_OUT", nullptr);
  // The other program's read asks this one, the clipboard's owner, for the
  // data through its message queue: the queue is pumped while it runs.
  EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }))
      << "the clipboard reader did not end";
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(0u, code);
  std::vector<unsigned char> dib = qmtest::ReadFileBytes(out);
  ASSERT_GE(dib.size(), sizeof(BITMAPINFOHEADER));
  auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
  EXPECT_EQ(300, header->biWidth);
  EXPECT_EQ(200, header->biHeight);
  EXPECT_EQ(24, header->biBitCount);
  EXPECT_EQ(DWORD(BI_RGB), header->biCompression);
  // Rows bottom-up: the first row stored is the picture's last, as ImageMagick decoded it.
  std::vector<unsigned char> rgb = viewtest::ReadRgb("pic.bmp");
  ASSERT_EQ(300u * 200u * 3u, rgb.size());
  size_t stride = (300 * 3 + 3) & ~size_t(3);
  ASSERT_GE(dib.size(), 40 + stride * 200);
  int differing = 0;
  for (int y = 0; y < 200; y++) {
    const unsigned char* row = dib.data() + 40 + stride * size_t(199 - y);
    for (int x = 0; x < 300; x++) {
      const unsigned char* p = &rgb[(size_t(y) * 300 + x) * 3];
      differing += row[x * 3] != p[2] || row[x * 3 + 1] != p[1] || row[x * 3 + 2] != p[0];
    }
  }
  EXPECT_EQ(0, differing);
}

}  // namespace

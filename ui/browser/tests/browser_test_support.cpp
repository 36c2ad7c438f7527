/*
 * Builds the world the browser tests run in: a real browser window on a folder of small known
 * files, driven through the program's own message loop. SetUp loads the skin and language, fixes
 * the settings and writes the files, and only then may Open or OpenFolder create the window;
 * TearDown destroys the windows before it takes away what they use. Nothing is handled between
 * calls unless a test pumps, so waiting goes through Pump, which empties the queue, and PumpUntil,
 * which repeats that until a condition holds. Input is either sent straight to a window or
 * injected as real mouse and key events, which need the browser in the foreground.
 */
#include "browser_test_support.h"

#include <minizip/zip.h>

#include <iterator>
#include <vector>

#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_loader.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace browsertest {

namespace {
// A fixed area in place of the real desktop's, so that window placement does not vary with the
// machine's screen.
bool WorkArea(RECT* area) {
  *area = {0, 0, 1000, 700};
  return true;
}
}  // namespace

// Writes an uncompressed 24-bit bitmap of one colour. A failed write is a fatal failure that
// leaves only this helper; the caller runs on unless it checks HasFatalFailure.
void WriteBmp(const std::wstring& path, int width, int height, COLORREF colour) {
  // Bitmap rows are padded to a multiple of four bytes: 50 pixels take 150 bytes and a stride of
  // 152, 40 pixels take 120 and need no padding.
  int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = DWORD(stride * height);
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::vector<unsigned char> bytes(file.bfSize);
  memcpy(bytes.data(), &file, sizeof(file));
  memcpy(bytes.data() + sizeof(file), &info, sizeof(info));
  for (int y = 0; y < height; y++) {
    unsigned char* row = bytes.data() + file.bfOffBits + size_t(y) * size_t(stride);
    for (int x = 0; x < width; x++) {
      row[x * 3] = GetBValue(colour);
      row[x * 3 + 1] = GetGValue(colour);
      row[x * 3 + 2] = GetRValue(colour);
    }
  }
  ASSERT_TRUE(qmtest::WriteFileBytes(path, bytes));
}

bool WriteZip(const std::wstring& path) {
  char narrow[MAX_PATH] = {};
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow, MAX_PATH, nullptr, nullptr);
  zipFile zip = zipOpen64(narrow, APPEND_STATUS_CREATE);
  if (!zip) return false;
  zip_fileinfo info = {};
  bool ok = zipOpenNewFileInZip(zip, "inside.txt", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0) == ZIP_OK &&
            zipWriteInFileInZip(zip, "text", 4) == ZIP_OK && zipCloseFileInZip(zip) == ZIP_OK;
  // The archive is closed even when adding the entry failed, so the handle is not leaked; ok still
  // carries that failure to the caller.
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

void BrowserTest::SetUp() {
  // Static, so the skin is loaded once per process, as is the language below. A failed load is
  // remembered too and fails every later test here.
  static bool skin = LoadSkinFile(std::wstring(QM_APP_DIR) + L"\\skin_default.dat", theApp.GetSkin(),
                                  ProgramSkinImageSource());
  ASSERT_TRUE(skin) << "the built skin";
  static bool language = theApp.ParseLanguageFile((std::wstring(QM_APP_DIR) + L"\\language.xml").c_str());
  ASSERT_TRUE(language) << "the shipped language file";
  theApp.SetFrameFactory([](FrameKind kind) -> CFrameBase* {
    return kind == FrameKind::kBrowser ? NewBrowserFrame() : NewViewerFrame();
  });
  theApp.SetItemsChangeWindows(&changeWindows);
  theApp.SetWorkAreaSource(WorkArea);
  theApp.SetTrayMode(false);
  AppSettings& s = theApp.Settings();
  s.explorerRect = {0, 0, 900, 650};
  s.explorerCompactRect = {500, 0, 900, 650};
  s.explorerShowLeftPanel = s.explorerShowTopPanel = s.explorerCompactShowTopPanel = true;
  s.explorerShowAddressBar = s.explorerCompactShowAddressBar = true;
  s.explorerShowToolbar = s.explorerShowStatusBar = true;
  s.explorerCompactShowToolbar = s.explorerCompactShowStatusBar = true;
  s.explorerMainPaneSplitterPos = 200;
  s.explorerRightPaneSplitterPos = 200;
  s.explorerCompactRightPaneSplitterPos = 150;
  s.explorerThumbnailShadow = (theApp.Settings().style & 1) != 0;  // on in full mode, off in compact
  // Names under the thumbnails in both modes, with their extensions, as the
  // program's defaults have them.
  s.explorerShowCaption = s.explorerCompactShowCaption = true;
  s.showFileExtensions = true;
  s.explorerThumbnailWidth = s.explorerThumbnailHeight = 100;
  s.explorerCompactThumbnailWidth = s.explorerCompactThumbnailHeight = 60;
  s.viewerFullscreen = false;
  s.viewerResizeFitImage = false;
  s.viewerBackgroundClr = RGB(0x50, 0x50, 0x50);
  s.homeFolder[0] = L'\0';
  // The loop is registered for this thread before a window exists; TearDown removes it after the
  // last window is gone.
  WTL::AtlAppModule()->AddMessageLoop(&loop);
  // Three pictures, a text file and a folder make the five items OpenFolder waits for; d.bmp lies
  // inside album and is not one of them.
  WriteBmp(dir.File(L"a.bmp"), 40, 30, RGB(200, 0, 0));
  WriteBmp(dir.File(L"b.bmp"), 30, 40, RGB(0, 200, 0));
  WriteBmp(dir.File(L"c.bmp"), 50, 20, RGB(0, 0, 200));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"notes.txt"), std::string("not a picture")));
  ASSERT_TRUE(CreateDirectoryW(dir.File(L"album").c_str(), nullptr));
  WriteBmp(dir.File(L"album\\d.bmp"), 20, 20, RGB(90, 90, 0));
}

void BrowserTest::TearDown() {
  while (theApp.GetViewerCount() > 0) DestroyWindow(theApp.GetViewerAt(0)->owner->m_hWnd);
  if (CSkinWnd* window = theApp.GetMainFrameSkinWnd()) DestroyWindow(window->m_hWnd);
  browser = nullptr;
  // Handles what the destroyed windows left in the queue while the loop and the sources set in
  // SetUp are still in place.
  Pump();
  WTL::AtlAppModule()->RemoveMessageLoop();
  theApp.SetItemsChangeWindows(nullptr);
  theApp.SetWorkAreaSource(nullptr);
  theApp.ReleaseItems(nullptr);
  theApp.ReleaseImage(nullptr);
}

void BrowserTest::Pump() {
  // A window that paints without validating, or a timer due again before
  // its handler returns, would keep the queue full: the pump stops after 2 s.
  ULONGLONG start = GetTickCount64();
  MSG msg;
  while (GetTickCount64() - start < 2000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // A quit message is counted and not obeyed, so closing the last window cannot end the pump
      // and a test can check that it was posted.
      quits++;
      continue;
    }
    if (!loop.PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

bool BrowserTest::PumpUntil(const std::function<bool()>& done) {
  ULONGLONG start = GetTickCount64();
  for (;;) {
    Pump();
    // Tested after each pump and before the time limit, so the condition is checked at least once.
    if (done()) return true;
    if (GetTickCount64() - start > kWaitBoundMs) return false;
    // Sleeps until a message comes, but 10 ms at most: a condition changed by a worker thread may
    // post nothing to wake this one.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

bool BrowserTest::PicturesRead() {
  auto quiet = [&] { return theApp.RunningDecoderCount() == 0 && !browser->itemsView.IsLoadingThumbnails(); };
  // A decoder tells its view of its end before it stops counting as running:
  // the queue is pumped once more after the quiet is seen, so that what the
  // end starts is seen too.
  ULONGLONG start = GetTickCount64();
  do {
    if (!PumpUntil(quiet)) return false;
    Pump();
  } while (!quiet() && GetTickCount64() - start < kWaitBoundMs);
  // Asked again because the loop also ends when its time is up.
  return quiet();
}

CMainFrame* BrowserTest::Open(const wchar_t* folder) {
  // A null folder is passed on as the pointer value -1, not as null.
  theApp.OpenBrowser(folder ? folder : reinterpret_cast<const wchar_t*>(-1));
  // Null when the main frame is of another kind, which is why callers check the result.
  browser = dynamic_cast<CMainFrame*>(theApp.GetMainFrame());
  Pump();
  return browser;
}

std::wstring BrowserTest::Title() const {
  wchar_t text[400] = {};
  if (browser && browser->owner) GetWindowTextW(browser->owner->m_hWnd, text, 400);
  return text;
}

std::wstring BrowserTest::AddressText() const {
  wchar_t text[MAX_PATH] = {};
  if (browser) GetWindowTextW(browser->addressBar.m_hWnd, text, MAX_PATH);
  return text;
}

void BrowserTest::NotifyFromItemsView(int code, int item, int second) {
  NMITEMSVIEW record = {};
  record.hdr.hwndFrom = browser->itemsView.m_hWnd;
  record.hdr.idFrom = kBrowserItemsViewId;
  record.hdr.code = UINT(code);
  record.item = item;
  record.second = second;
  // Sent, not posted: the handler has finished with the record on this stack before the call
  // returns.
  SendMessageW(browser->GetHwnd(), WM_NOTIFY, kBrowserItemsViewId, LPARAM(&record));
}

void BrowserTest::OpenFolder() {
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 5; })) << Items();
}

void BrowserTest::DoubleClickItem(int index) {
  CItemsViewCtrl& view = browser->itemsView;
  int x = 0, y = 0;
  ASSERT_TRUE(view.GetItemPosition(index, &x, &y));
  // The middle of the cell, moved from the scrolled content to the visible window: a cell at y
  // 300, 120 high, with the view scrolled by 200, is clicked at y 160.
  POINT at = {x + view.layout.cellWidth / 2, y + view.layout.cellHeight / 2 - view.GetScrollPos()};
  ClientToScreen(view.m_hWnd, &at);
  SetForegroundWindow(browser->owner->m_hWnd);
  Pump();
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT move = {};
  move.type = INPUT_MOUSE;
  // Absolute mouse input spans 0 to 65535 across the primary screen; adding half the divisor
  // rounds to the nearest step. On a screen 1920 wide, x 960 becomes 32785.
  move.mi.dx = LONG((int64_t(at.x) * 65535 + (w - 1) / 2) / (w - 1));
  move.mi.dy = LONG((int64_t(at.y) * 65535 + (h - 1) / 2) / (h - 1));
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &move, sizeof(move));
  Pump();
  // All four at once: the press runs the view's drag check, which watches
  // the button until it is up.
  INPUT clicks[4] = {};
  for (int i = 0; i < 4; i++) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  }
  // The clicks carry no position and land where the pointer was moved above. They are not pumped
  // here, so the caller has to pump before looking at the result.
  SendInput(4, clicks, sizeof(INPUT));
}

void BrowserTest::Press(std::initializer_list<WORD> keys) {
  auto key = [](WORD k, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = k;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
  };
  std::vector<INPUT> inputs;
  for (WORD k : keys) inputs.push_back(key(k, false));
  // Keys go up in reverse order, so a modifier named first is held throughout: Ctrl and A give
  // Ctrl down, A down, A up, Ctrl up.
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) inputs.push_back(key(*it, true));
  SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
  Pump();
}

}  // namespace browsertest

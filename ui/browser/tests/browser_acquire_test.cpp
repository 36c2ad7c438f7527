// The browser's acquisition commands: a picture pasted from another
// program's clipboard, lying clipboard bitmaps, Ctrl+V into the folder
// tree, TWAIN names, WIA's unavailable and cancelled cases, items fetched
// from the WIA test device through the real transfer dialog, and window and
// screen captures with their sizes and pixels.
#include <gtest/gtest.h>

#include <windows.h>
#include <wia.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "browser_test_support.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "support/x_screen.h"
#include "ui/dialogs/wia_transfer_dialog.h"
#include "ui/skin/skin_wnd.h"
#include "wia_double/wia_double.h"

namespace {

using namespace browsertest;

// The capture's pause is recorded; the program's other waits (the image
// cache waiting for its decoders, 100 ms steps) really wait.
std::vector<uint32_t> g_sleeps;
void RecordSleep(uint32_t ms) {
  if (ms != 500) {
    Sleep(ms);
    return;
  }
  g_sleeps.push_back(ms);
}

// The packed bitmap of a bitmap file (the file without its file header).
std::vector<unsigned char> PackedBitmap(const std::wstring& bmpPath) {
  std::vector<unsigned char> file = qmtest::ReadFileBytes(bmpPath);
  if (file.size() <= sizeof(BITMAPFILEHEADER)) return {};
  return std::vector<unsigned char>(file.begin() + sizeof(BITMAPFILEHEADER), file.end());
}

HGLOBAL GlobalCopy(const std::vector<unsigned char>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

void PutOnClipboard(const std::vector<unsigned char>& bytes) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  if (!bytes.empty()) SetClipboardData(CF_DIB, GlobalCopy(bytes));
  CloseClipboard();
}

// Width and height of a BMP.
struct BmpFacts {
  int width = 0, height = 0;
};
BmpFacts ReadBmp(const std::wstring& path) {
  BmpFacts facts;
  std::vector<unsigned char> file = qmtest::ReadFileBytes(path);
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return facts;
  auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(file.data() + sizeof(BITMAPFILEHEADER));
  facts.width = info->biWidth;
  facts.height = info->biHeight < 0 ? -info->biHeight : info->biHeight;
  return facts;
}

// A device manager whose device choice is cancelled; counts its references.
class CancellingWiaManager : public IWiaDevMgr {
 public:
  LONG references = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE EnumDeviceInfo(LONG, IEnumWIA_DEV_INFO**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateDevice(BSTR, IWiaItem**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectDeviceDlg(HWND, LONG, LONG, BSTR*, IWiaItem** item) override {
    *item = nullptr;
    return S_FALSE;  // the user cancelled
  }
  HRESULT STDMETHODCALLTYPE SelectDeviceDlgID(HWND, LONG, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetImageDlg(HWND, LONG, LONG, LONG, IWiaItem*, BSTR, GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterEventCallbackProgram(LONG, BSTR, const GUID*, BSTR, BSTR, BSTR, BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RegisterEventCallbackInterface(LONG, BSTR, const GUID*, IWiaEventCallback*,
                                                           IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RegisterEventCallbackCLSID(LONG, BSTR, const GUID*, const GUID*, BSTR, BSTR,
                                                       BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AddDeviceDlg(HWND, LONG) override { return E_NOTIMPL; }
};

CancellingWiaManager* g_manager = nullptr;
HRESULT NoWia(IWiaDevMgr** manager) {
  *manager = nullptr;
  return REGDB_E_CLASSNOTREG;
}
HRESULT FakeWia(IWiaDevMgr** manager) {
  g_manager->AddRef();
  *manager = g_manager;
  return S_OK;
}

// The capture dialog's answer: OK with this window picked (none: the screen).
HWND g_picked = nullptr;
INT_PTR g_captureAnswer = IDOK;
INT_PTR ChooseCapture(HWND, HWND* picked) {
  *picked = g_picked;
  return g_captureAnswer;
}

class AcquireTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    AppSettings& s = theApp.Settings();
    saved = s;
    s.outputEncoderType = 9;  // JPEG
    lstrcpynW(s.outputFilenamePrefix, L"scan", MAX_PATH);
    s.outputSequenceStartAt = 1;
    s.outputPaddingZero = 4;
    lstrcpynW(s.outputFilenamePath, out.path().c_str(), MAX_PATH);
    g_sleeps.clear();
    oldSleep = qm::seams::SetSleepHook(RecordSleep);
    oldWia = CMainFrame::wiaManagerHook;
    oldCapture = CMainFrame::captureChoiceHook;
    CMainFrame::captureChoiceHook = ChooseCapture;
    g_picked = nullptr;
    g_captureAnswer = IDOK;
    qmtest::Ui() = {};
  }
  void TearDown() override {
    PutOnClipboard({});
    qm::seams::SetSleepHook(oldSleep);
    CMainFrame::wiaManagerHook = oldWia;
    CMainFrame::captureChoiceHook = oldCapture;
    AppSettings& s = theApp.Settings();
    s.outputEncoderType = saved.outputEncoderType;
    lstrcpynW(s.outputFilenamePrefix, saved.outputFilenamePrefix, MAX_PATH);
    s.outputSequenceStartAt = saved.outputSequenceStartAt;
    s.outputPaddingZero = saved.outputPaddingZero;
    lstrcpynW(s.outputFilenamePath, saved.outputFilenamePath, MAX_PATH);
    BrowserTest::TearDown();
  }
  void Command(UINT id) { SendMessageW(browser->GetHwnd(), WM_COMMAND, id, 0); }
  // Another process puts the bitmap file's picture on the clipboard.
  void PasteFromAnotherProgram(const std::wstring& bmp) {
    std::wstring line = L"\"" + std::wstring(QM_CLIPBOARD_WRITER) + L"\" \"" + bmp + L"\"";
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(0u, code) << "the clipboard writer failed";
  }
  std::wstring Shown() {
    CImage* image = browser->GetImage();
    return image ? image->path : L"";
  }

  qmtest::TempDir out;
  AppSettings saved;
  qm::seams::SleepHook oldSleep = nullptr;
  CMainFrame::WiaManagerFactory oldWia = nullptr;
  INT_PTR (*oldCapture)(HWND, HWND*) = nullptr;
};

TEST_F(AcquireTest, PasteFromAnotherProgramTakesTheNextFreeNumber) {
  OpenFolder();
  ASSERT_TRUE(qmtest::WriteFileBytes(out.File(L"scan00001.jpg"), std::string("taken")));
  PasteFromAnotherProgram(dir.File(L"b.bmp"));
  Command(344);
  std::vector<unsigned char> written = qmtest::ReadFileBytes(out.File(L"scan00002.jpg"));
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(0xFF, written[0]);
  EXPECT_EQ(0xD8, written[1]);
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
  int index = browser->itemsView.Lists().FindItem(out.File(L"scan00002.jpg").c_str());
  EXPECT_GE(index, 0) << "the new file is listed";
  EXPECT_EQ(index, browser->itemsView.GetFocusItem()) << "and focused";
  EXPECT_TRUE(PumpUntil([&] { return lstrcmpiW(Shown().c_str(), out.File(L"scan00002.jpg").c_str()) == 0; }))
      << qmtest::Narrow(Shown());
  EXPECT_EQ(GetFocus(), browser->itemsView.m_hWnd);
  // Nothing is reserved: the next paste searches again.
  Command(344);
  EXPECT_TRUE(qmtest::FileExists(out.File(L"scan00003.jpg")));
}

TEST_F(AcquireTest, LyingClipboardBitmapsAreRefused) {
  OpenFolder();
  auto header = [](int32_t width, int32_t height, WORD bits, DWORD compression, DWORD colours) {
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = colours;
    return h;
  };
  struct Case {
    const char* what;
    BITMAPINFOHEADER h;
    size_t pixelBytes;  // bytes after the header
  } cases[] = {
      {"tiny header size", [&] { auto h = header(2, 2, 24, BI_RGB, 0); h.biSize = 8; return h; }(), 64},
      {"width times height overflows", header(0x7FFFFFFF, 0x7FFFFFFF, 24, BI_RGB, 0), 64},
      {"palette past the block", header(2, 2, 8, BI_RGB, 256), 64},
      {"pixels past the block", header(100, 100, 24, BI_RGB, 0), 64},
      {"bit fields without masks", header(1, 1, 32, BI_BITFIELDS, 0), 4},
      {"bit fields on 24-bit pixels", header(2, 2, 24, BI_BITFIELDS, 0), 64},
      {"compressed", header(2, 2, 8, BI_RLE8, 0), 2048},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> block(sizeof c.h + c.pixelBytes, 0x5A);
    memcpy(block.data(), &c.h, sizeof c.h);
    PutOnClipboard(block);
    qmtest::Ui() = {};
    Command(344);
    EXPECT_EQ(1, qmtest::Ui().messageBoxes) << c.what;
    EXPECT_EQ(theApp.GetLocalizedText(L"ID_MAINFRAME_MSG4"), qmtest::Ui().lastText) << c.what;
    EXPECT_TRUE(qmtest::FolderNames(out.path()).empty()) << c.what;
  }
  PutOnClipboard({});
  qmtest::Ui() = {};
  Command(344);
  EXPECT_EQ(1, qmtest::Ui().messageBoxes) << "an empty clipboard";
}

TEST_F(AcquireTest, PasteIntoTheTreesFolder) {
  OpenFolder();
  HWND tree = browser->folderTree.m_hWnd;
  MSG paste = {tree, WM_COMMAND, 57637, 0};
  EXPECT_FALSE(browser->PreTranslateMessage(&paste)) << "no picture: the command goes on";
  EXPECT_EQ(0, qmtest::Ui().messageBoxes) << "and no message";

  PasteFromAnotherProgram(dir.File(L"c.bmp"));
  EXPECT_TRUE(browser->PreTranslateMessage(&paste));
  EXPECT_TRUE(qmtest::FileExists(dir.File(L"scan00001.jpg"))) << "into the tree's folder, not the output folder";
  EXPECT_TRUE(qmtest::FolderNames(out.path()).empty());

  // Ctrl+V, with the Ctrl key down.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  MSG key = {tree, WM_KEYDOWN, 'V', 1};
  EXPECT_TRUE(browser->PreTranslateMessage(&key));
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_TRUE(qmtest::FileExists(dir.File(L"scan00002.jpg")));
  EXPECT_FALSE(browser->PreTranslateMessage(&key)) << "V alone is a key like any other";
}

TEST_F(AcquireTest, TwainNamesFollowTheDigitSetting) {
  OpenFolder();
  std::vector<unsigned char> picture = PackedBitmap(dir.File(L"a.bmp"));
  struct Case {
    int digits;
    const wchar_t* name;
  } cases[] = {{0, L"scan1.jpg"}, {3, L"scan001.jpg"}, {3, L"scan002.jpg"}, {7, L"scan0000001.jpg"}};
  for (const Case& c : cases) {
    theApp.Settings().outputPaddingZero = c.digits;
    HGLOBAL block = GlobalCopy(picture);
    CMainFrame::OnTwainImage(block, nullptr);
    GlobalFree(block);
    EXPECT_TRUE(qmtest::FileExists(out.File(c.name))) << qmtest::Narrow(c.name);
  }
  EXPECT_EQ(4u, qmtest::FolderNames(out.path()).size());
}

TEST_F(AcquireTest, WiaUnavailableOrCancelledShowsTheMessageAndAcquireFallsBackToTwain) {
  OpenFolder();
  CancellingWiaManager manager;
  g_manager = &manager;
  struct Case {
    const char* what;
    CMainFrame::WiaManagerFactory factory;
    UINT posted;
  } cases[] = {{"no WIA", NoWia, 220}, {"device choice cancelled", FakeWia, 161}};
  for (const Case& c : cases) {
    CMainFrame::wiaManagerHook = c.factory;
    qmtest::Ui() = {};
    Command(161);
    EXPECT_EQ(1, qmtest::Ui().messageBoxes) << c.what;
    EXPECT_EQ(theApp.GetLocalizedText(L"ID_MAINFRAME_MSG7"), qmtest::Ui().lastText) << c.what;
    EXPECT_EQ(1, manager.references) << c.what << ": the manager is released";

    Command(415);
    MSG posted = {};
    EXPECT_TRUE(PeekMessageW(&posted, browser->GetHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE)) << c.what;
    EXPECT_EQ(c.posted, UINT(posted.wParam)) << c.what;
    EXPECT_EQ(1, manager.references) << c.what;
  }
}

// The WIA test device with JPEG items; the transfer dialog runs for real.
constexpr GUID kWiaJpeg = {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

IWiaDevMgr* g_wiaManager = nullptr;
HRESULT DoubleWia(IWiaDevMgr** manager) {
  g_wiaManager->AddRef();
  *manager = g_wiaManager;
  return S_OK;
}

// Presses the transfer dialog's Cancel from inside the worker's first label
// change, before the worker looks at its cancel flag.
HHOOK g_cancelHook = nullptr;
LRESULT CALLBACK CancelAtFirstLabel(int code, WPARAM w, LPARAM l) {
  auto* sent = reinterpret_cast<CWPSTRUCT*>(l);
  if (code == HC_ACTION && sent->message == WM_SETTEXT &&
      GetDlgCtrlID(sent->hwnd) == CWiaTransferDataProgressDialog::kLabel && sent->lParam &&
      *reinterpret_cast<const wchar_t*>(sent->lParam))
    SendMessageW(GetParent(sent->hwnd), WM_COMMAND, CWiaTransferDataProgressDialog::kCancel, 0);
  return CallNextHookEx(g_cancelHook, code, w, l);
}

struct WiaRun {
  std::vector<std::shared_ptr<wiadouble::ItemRecord>> items;
  std::shared_ptr<wiadouble::DeviceRecord> device = std::make_shared<wiadouble::DeviceRecord>();
  std::shared_ptr<wiadouble::ManagerRecord> manager = std::make_shared<wiadouble::ManagerRecord>();
};

// Command 161 on a test device with `count` JPEG items; the dialog's modal
// loop really runs. With `cancelChoice` the item choice is cancelled.
WiaRun RunWiaCommand(HWND browser, int count, bool cancelChoice, bool cancelTransfer) {
  WiaRun run;
  wiadouble::DeviceScript device;
  for (int i = 0; i < count; i++) {
    wiadouble::ItemScript item;
    item.format = kWiaJpeg;
    item.bytes = "jpeg " + std::to_string(i + 1);
    run.items.push_back(std::make_shared<wiadouble::ItemRecord>());
    device.items.push_back(wiadouble::MakeItem(item, run.items.back()));
  }
  device.cancelItemChoice = cancelChoice;
  IWiaItem* root = wiadouble::MakeDevice(device, run.device);
  for (IWiaItem* item : device.items) item->Release();
  g_wiaManager = wiadouble::MakeManager(root, run.manager);
  root->Release();
  CMainFrame::wiaManagerHook = DoubleWia;
  qm::seams::ModalHook oldModal = qm::seams::SetModalHook(nullptr);
  if (cancelTransfer) g_cancelHook = SetWindowsHookExW(WH_CALLWNDPROC, CancelAtFirstLabel, nullptr, GetCurrentThreadId());
  SendMessageW(browser, WM_COMMAND, 161, 0);
  if (g_cancelHook) UnhookWindowsHookEx(g_cancelHook);
  g_cancelHook = nullptr;
  qm::seams::SetModalHook(oldModal);
  g_wiaManager->Release();
  g_wiaManager = nullptr;
  return run;
}

TEST_F(AcquireTest, WiaItemsBecomeFilesNamedFromTheOutputSettings) {
  OpenFolder();
  ASSERT_TRUE(qmtest::WriteFileBytes(out.File(L"scan0002.jpg"), std::string("taken")));
  struct Case {
    const char* what;
    int items;
    bool cancelChoice, cancelTransfer;
    std::vector<std::wstring> names;  // the output folder afterwards
  } cases[] = {
      {"two items", 2, false, false, {L"scan0001.jpg", L"scan0002.jpg", L"scan0003.jpg"}},
      {"the item choice cancelled", 2, true, false, {L"scan0001.jpg", L"scan0002.jpg", L"scan0003.jpg"}},
      {"the transfer cancelled", 2, false, true, {L"scan0001.jpg", L"scan0002.jpg", L"scan0003.jpg"}},
  };
  for (const Case& c : cases) {
    qmtest::Ui() = {};
    WiaRun run = RunWiaCommand(browser->GetHwnd(), c.items, c.cancelChoice, c.cancelTransfer);
    EXPECT_EQ(c.names, qmtest::FolderNames(out.path())) << c.what;
    EXPECT_EQ(0, qmtest::Ui().messageBoxes) << c.what;
    EXPECT_EQ(1, run.manager->deviceChoices.load()) << c.what;
    EXPECT_EQ(1, run.device->itemChoices.load()) << c.what;
    EXPECT_EQ(0, run.manager->references.load()) << c.what << ": the manager is released";
    EXPECT_EQ(0, run.device->references.load()) << c.what << ": the device is released";
    for (auto& item : run.items) EXPECT_EQ(0, item->references.load()) << c.what << ": every item is released";
  }
  auto content = [&](const wchar_t* name) {
    std::vector<unsigned char> bytes = qmtest::ReadFileBytes(out.File(name));
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ("jpeg 1", content(L"scan0001.jpg"));
  EXPECT_EQ("jpeg 2", content(L"scan0003.jpg"));
}

// A window painted with a pattern no two neighbouring pixels share, so a
// capture that is shifted, scaled or cut shows.
uint32_t PatternPixel(int x, int y) { return uint32_t(x * 255 / 159) << 16 | uint32_t(y * 255 / 89) << 8 | ((x ^ y) & 255); }
LRESULT CALLBACK PatternWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, w, l);
  RECT client;
  GetClientRect(window, &client);
  std::vector<uint32_t> bits(size_t(client.right) * size_t(client.bottom));
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 0; x < client.right; ++x) bits[size_t(y) * client.right + x] = PatternPixel(x, y);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB};
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  SetDIBitsToDevice(dc, 0, 0, client.right, client.bottom, 0, 0, 0, client.bottom, bits.data(), &info,
                    DIB_RGB_COLORS);
  EndPaint(window, &paint);
  return 0;
}

// A 24-bit bottom-up BMP's pixels as 0x00RRGGBB, top row first.
std::vector<uint32_t> BmpPixels(const std::wstring& path) {
  std::vector<unsigned char> file = qmtest::ReadFileBytes(path);
  if (file.size() < 54) return {};
  auto* header = reinterpret_cast<const BITMAPFILEHEADER*>(file.data());
  auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(file.data() + sizeof(BITMAPFILEHEADER));
  if (info->biBitCount != 24 || info->biHeight <= 0) return {};
  const size_t width = size_t(info->biWidth), height = size_t(info->biHeight);
  const size_t stride = (width * 3 + 3) & ~size_t(3);
  if (header->bfOffBits + stride * height > file.size()) return {};
  std::vector<uint32_t> pixels(width * height);
  for (size_t y = 0; y < height; ++y) {
    const unsigned char* row = file.data() + header->bfOffBits + stride * (height - 1 - y);
    for (size_t x = 0; x < width; ++x)
      pixels[y * width + x] = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
  }
  return pixels;
}

// Wine hands a window's drawing to the X server when the thread waits for
// messages, not while it sleeps: the screen is read again, with such a wait
// between, until it shows `expected` (at most 20 s; the caller's comparison
// then fails).
std::vector<uint32_t> ScreenOnceSettled(const RECT& area, const std::vector<uint32_t>& expected) {
  ULONGLONG start = GetTickCount64();
  std::vector<uint32_t> shown = qmtest::XScreenPixels(area);
  while (shown != expected && GetTickCount64() - start < 20000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    shown = qmtest::XScreenPixels(area);
  }
  return shown;
}

// The pixels of a rectangle of a top-row-first picture `width` wide.
std::vector<uint32_t> Cut(const std::vector<uint32_t>& pixels, int width, const RECT& r) {
  std::vector<uint32_t> out;
  for (long y = r.top; y < r.bottom; ++y)
    for (long x = r.left; x < r.right; ++x) out.push_back(pixels[size_t(y) * width + x]);
  return out;
}

TEST_F(AcquireTest, CapturesAreTheWindowsOrTheScreensSize) {
  OpenFolder();
  theApp.Settings().outputEncoderType = 1;  // BMP: pixels compared exactly
  WNDCLASSW type = {};
  type.lpfnWndProc = PatternWindow;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"QmCaptureTarget";
  RegisterClassW(&type);
  // Away from the browser: when it comes back in front it is raised above
  // this window on the X screen, which Wine still counts as topmost.
  HWND target = CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 1000, 800, 160, 90,
                                nullptr, nullptr, type.hInstance, nullptr);
  ASSERT_TRUE(target);
  UpdateWindow(target);
  Pump();

  g_picked = target;
  Command(178);
  BmpFacts window = ReadBmp(out.File(L"scan00001.bmp"));
  EXPECT_EQ(160, window.width);
  EXPECT_EQ(90, window.height);
  // The pixels the X server shows for the window, read by ImageMagick.
  const RECT placed = {1000, 800, 1160, 890};
  std::vector<uint32_t> captured = BmpPixels(out.File(L"scan00001.bmp"));
  std::vector<uint32_t> shown = ScreenOnceSettled(placed, captured);
  ASSERT_EQ(size_t(160 * 90), shown.size()) << "ImageMagick's import read the screen";
  EXPECT_EQ(PatternPixel(80, 45), shown[45 * 160 + 80]) << "the pattern is on the screen";
  size_t differing = 0;
  for (size_t i = 0; i < shown.size() && i < captured.size(); ++i) differing += shown[i] != captured[i];
  EXPECT_TRUE(captured == shown) << "the window capture equals import's; pixels differing: " << differing;
  EXPECT_EQ((std::vector<uint32_t>{500}), g_sleeps);
  EXPECT_TRUE(IsWindowVisible(browser->owner->m_hWnd)) << "the browser comes back";

  g_picked = nullptr;
  Command(178);
  BmpFacts screen = ReadBmp(out.File(L"scan00002.bmp"));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), screen.width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), screen.height);
  // The browser was hidden for the capture and is back now, so only the
  // test window's part of the screen is compared.
  std::vector<uint32_t> whole = BmpPixels(out.File(L"scan00002.bmp"));
  ASSERT_EQ(size_t(screen.width) * size_t(screen.height), whole.size());
  std::vector<uint32_t> part = Cut(whole, screen.width, placed);
  EXPECT_TRUE(part == ScreenOnceSettled(placed, part)) << "the window's part of the screen capture equals import's";

  // A window that closed meanwhile, and Cancel: nothing written.
  DestroyWindow(target);
  g_picked = target;
  Command(178);
  g_picked = nullptr;
  g_captureAnswer = IDCANCEL;
  Command(178);
  EXPECT_EQ(2u, qmtest::FolderNames(out.path()).size());
  EXPECT_TRUE(IsWindowVisible(browser->owner->m_hWnd));
  UnregisterClassW(type.lpszClassName, type.hInstance);
}

}  // namespace

// The page preview on a real printer (Wine's PostScript driver on a file):
// page and preview sizes, template slots filled by drops (also from another
// process), dragged between slots and emptied, the rendering on screen and
// the blit's fallback.
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "imaging/colors.h"
#include "imaging/image.h"
#include "print_test_support.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "ui/items/foldertree/transfer_blocks.h"
#include "ui/print/print_preview.h"

namespace {

// Drains the queue and returns when it is empty instead of blocking, so the loop that waits for
// the drag tool can go back to watching the process handle between bursts of messages.
void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The preview that records the drags it would start.
class TestPreview : public CPrintPreviewCtrl {
 public:
  // Counting in place of the control's own drag lets a sent mouse move return at once, so the test
  // can read the count right after it.
  void StartDrag() override { drags++; }
  int drags = 0;
};

// A top-level parent that counts the preview's change notices.
struct Host {
  Host() {
    // The static runs its initializer once per process, so later Hosts reuse the window class; a
    // second registration under the same name would fail.
    static ATOM atom = [] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"PrintPreviewTestHost";
      return RegisterClassW(&wc);
    }();
    (void)atom;
    // The popup sits at the screen's origin and stays topmost, so that the window under a given
    // screen point is this one when another process drops there.
    window = CreateWindowExW(WS_EX_TOPMOST, L"PrintPreviewTestHost", L"print test", WS_POPUP | WS_VISIBLE, 0, 0, 720,
                             400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Messages sent while the window is being created come before this line and find a null
    // pointer, which Proc checks for. It is set before the preview exists, so notices the preview
    // sends from its creation on can reach this Host.
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
    // A box of 400 by 300 pixels. The preview sizes expected in PageAndPreviewSizes follow from
    // these two numbers.
    RECT box = {280, 30, 680, 330};
    preview.Create(window, box);
  }
  ~Host() {
    // Destroyed before its parent, while both the Host and its preview member are still whole. The
    // check covers a preview whose window was not created or is already gone.
    if (preview.m_hWnd) preview.DestroyWindow();
    DestroyWindow(window);
  }
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* host = reinterpret_cast<Host*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (m == WM_NOTIFY && host) {
      auto* header = reinterpret_cast<NMHDR*>(lp);
      // Both the code and the control id must match, so other notifications do not disturb the
      // count the tests compare exactly.
      if (header->code == UINT(CPrintPreviewCtrl::kChangeCode) && header->idFrom == 9999) host->notices++;
    }
    return DefWindowProcW(w, m, wp, lp);
  }
  // The window point of a page point in twips.
  POINT PointOf(int x, int y) const {
    // Scales by preview pixels over page twips and drops the fraction: with a 231 pixel preview of
    // a 12240 twip page, x = 8860 gives 8860 * 231 / 12240 = 167. The page size must already be
    // set, or this divides by zero. Points count from the paper's corner, so callers add the 360
    // twip printer offset to slot coordinates.
    return {int(int64_t(x) * preview.m_previewWidth / preview.m_pageWidth),
            int(int64_t(y) * preview.m_previewHeight / preview.m_pageHeight)};
  }
  HWND window = nullptr;
  TestPreview preview;
  int notices = 0;
};

class PrintPreviewTest : public ::testing::Test {
 protected:
  // OLE drag and drop needs OleInitialize on the thread that owns the windows, and it has to come
  // before a Host creates its preview.
  static void SetUpTestSuite() { OleInitialize(nullptr); }
  void SetUp() override {
    std::string error;
    // A fatal failure here keeps the test body from running, so no test goes on without the
    // printer.
    ASSERT_TRUE(printtest::InstallFilePrinter(&error)) << error;
  }
  // A template page of two slots side by side and one below, on letter.
  void MakeTemplate(Host& host) {
    // The paper is set before the template mode and before the slots, because a new paper size in
    // that mode empties the page.
    host.preview.SetPrinterDC(printtest::CreatePrinterDC(), true, nullptr);
    host.preview.SetPrintMode(Template);
    // The third slot starts with non-zero values after its height, so that tests which fill it can
    // see the angle and crop being reset.
    const CPrintTemplateSlot slots[3] = {{Cropped, 0, 0, 5000, 6000}, {StretchFit, 6000, 0, 5000, 6000},
                                         {Custom, 0, 7000, 5000, 6000, 90, 1, 2, 3, 4}};
    // Slots, file names and images are parallel arrays: index i in each stands for the same slot.
    // An empty path and a null image mark a slot without a picture.
    for (const auto& s : slots) {
      host.preview.m_slots.Add(s);
      host.preview.m_printItems.AddFile(L"", -1);
      host.preview.m_images.Add(nullptr);
    }
  }
  // Made anew for each test and removed after the test body, by which time the local Host and its
  // windows are gone.
  qmtest::TempDir dir;
};

TEST_F(PrintPreviewTest, PageAndPreviewSizes) {
  Host host;
  CPrintPreviewCtrl& p = host.preview;
  bool changed = false;
  // The second argument resets the margins to the printer's offsets, which the two margin checks
  // below confirm.
  p.SetPrinterDC(printtest::CreatePrinterDC(), true, &changed);
  EXPECT_TRUE(changed);
  // Letter with quarter-inch offsets, to the precision of the mapping's
  // extents (Wine gives the page's size in whole millimetres).
  EXPECT_NEAR(p.m_pageWidth, 12240, 60);
  EXPECT_NEAR(p.m_pageHeight, 15840, 60);
  EXPECT_NEAR(p.m_printerOffsetX, 360, 2);
  EXPECT_NEAR(p.m_printerOffsetY, 360, 2);
  EXPECT_EQ(p.m_marginLeft, p.m_printerOffsetX);
  EXPECT_EQ(p.m_marginBottom, p.m_printerOffsetY);
  // The portrait page is limited by the box's height: 300 pixels high gives 300 * 12240 / 15840,
  // about 231 wide.
  EXPECT_NEAR(p.m_previewWidth, 231, 1);
  EXPECT_EQ(p.m_previewHeight, 300);
  RECT r;
  GetClientRect(p.m_hWnd, &r);
  EXPECT_EQ(r.right, p.m_previewWidth);

  // Landscape paper: wider than the box's height allows, and back to page 1.
  p.m_printMode = Smart;
  // Page 3 and a margin of 1000 are values the control would not arrive at by itself here, so the
  // checks below can tell a reset from a value left alone.
  p.m_currentPage = 3;
  p.m_marginLeft = 1000;
  p.SetPrinterDC(printtest::CreatePrinterDC(true), false, &changed);
  EXPECT_TRUE(changed);
  EXPECT_NEAR(p.m_pageWidth, 15840, 60);
  // The landscape page takes the box's full width of 400, and its height follows as 400 * 12240 /
  // 15840, about 309.
  EXPECT_NEAR(p.m_previewWidth, 400, 1);
  EXPECT_NEAR(p.m_previewHeight, 309, 1);
  EXPECT_EQ(p.m_currentPage, 1);
  EXPECT_EQ(p.m_marginLeft, 1000);  // kept without the reset

  // In the template mode a new paper size empties the page.
  p.SetPrintMode(Template);
  CPrintTemplateSlot slot = {Cropped, 0, 0, 100, 100};
  p.m_slots.Add(slot);
  // Going from landscape back to portrait is what makes the size new here; the slot added just
  // before must be gone afterwards.
  p.SetPrinterDC(printtest::CreatePrinterDC(false), false, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(p.m_slots.GetSize(), 0);
  // The flag still holds true from the call before, so false proves that a null device context
  // writes the result rather than leaving it.
  p.SetPrinterDC(nullptr, false, &changed);
  EXPECT_FALSE(changed);
}

TEST_F(PrintPreviewTest, SlotsFilledSwappedCopiedAndEmptied) {
  Host host;
  MakeTemplate(host);
  TestPreview& p = host.preview;
  std::wstring red = dir.File(L"red.bmp"), blue = dir.File(L"blue.bmp");
  ASSERT_TRUE(printtest::WriteSolidBmp(red, 60, 40, RGB(255, 0, 0)));
  ASSERT_TRUE(printtest::WriteSolidBmp(blue, 40, 60, RGB(0, 0, 255)));

  // Three files dropped on slot 1: the first fills it.
  POINT slot1 = host.PointOf(360 + 6000 + 2500, 360 + 3000);
  POINT screen = slot1;
  ClientToScreen(p.m_hWnd, &screen);
  // HandleDrop takes no point and no slot has been selected yet, so the cursor's position is what
  // names slot 1 for this file drop.
  SetCursorPos(screen.x, screen.y);
  FORMATETC files = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = GlobalMedium(MakeDropFilesBlock({red, blue, red}));
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_TRUE(p.HandleDrop(&files, medium, &effect));
  // The block is freed by the test after each HandleDrop, so the control has to copy what it needs
  // before it returns.
  ReleaseStgMedium(&medium);
  ASSERT_TRUE(p.SlotHasPicture(1));
  EXPECT_EQ(p.m_printItems.texts[1], red);
  // One notice for the whole drop, although it carried three files.
  EXPECT_EQ(host.notices, 1);

  // A drop of a file that cannot be loaded changes nothing.
  std::wstring broken = dir.File(L"broken.bmp");
  // The file has the two-byte bitmap signature but no usable header, so it is the loading that
  // must fail, not a check of the name or the first bytes.
  ASSERT_TRUE(qmtest::WriteFileBytes(broken, std::string("BM not a bitmap")));
  medium = GlobalMedium(MakeDropFilesBlock({broken}));
  p.HandleDrop(&files, medium, &effect);
  ReleaseStgMedium(&medium);
  EXPECT_EQ(p.m_printItems.texts[1], red);

  // Slot 1 dragged onto slot 0: swapped with their modes; with Ctrl copied.
  FORMATETC slotFormat = {CLIPFORMAT(CF_QM_PRINTTEMPLATE), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // Wraps raw bytes in a movable global block, the storage TYMED_HGLOBAL stands for. The bytes are
  // taken as given, which lets the test build blocks of a wrong length too.
  auto slotBlock = [](const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return GlobalMedium(block);
  };
  const int32_t one = 1;
  // For a drop of a slot, the block names the source and m_selectedSlot the target, so this moves
  // slot 1 onto slot 0 although the cursor still rests on slot 1.
  p.m_selectedSlot = 0;
  medium = slotBlock(std::string(reinterpret_cast<const char*>(&one), 4));
  effect = DROPEFFECT_MOVE;
  p.HandleDrop(&slotFormat, medium, &effect);
  ReleaseStgMedium(&medium);
  EXPECT_TRUE(p.SlotHasPicture(0));
  EXPECT_FALSE(p.SlotHasPicture(1));
  // Slot 0 began as Cropped and slot 1 as StretchFit; the modes travel with the picture, the
  // rectangles do not.
  EXPECT_EQ(p.m_slots[0].mode, StretchFit);
  EXPECT_EQ(p.m_slots[1].mode, Cropped);
  EXPECT_EQ(p.m_slots[0].x, 0);  // rectangles stay

  const int32_t zero = 0;
  p.m_selectedSlot = 2;
  medium = slotBlock(std::string(reinterpret_cast<const char*>(&zero), 4));
  effect = DROPEFFECT_COPY;
  p.HandleDrop(&slotFormat, medium, &effect);
  ReleaseStgMedium(&medium);
  EXPECT_TRUE(p.SlotHasPicture(0));
  EXPECT_TRUE(p.SlotHasPicture(2));
  // A copy shares the one image and adds a reference instead of loading the file again, hence a
  // count of 2. The mode and the angle come from slot 0, replacing Custom and 90.
  EXPECT_EQ(p.m_images[0], p.m_images[2]);
  EXPECT_EQ(p.m_images[0]->refCount, 2);
  EXPECT_EQ(p.m_slots[2].mode, StretchFit);
  EXPECT_EQ(p.m_slots[2].angle, 0);

  // Slot blocks another process could send: not 4 bytes, or no slot of
  // this page: ignored.
  const int32_t beyond = 3, negative = -7;
  // In order: 3 bytes, 8 bytes, index 3 on a page whose slots are 0 to 2, and a negative index.
  // The target is the empty slot 1, so a block that was taken would show as a picture there.
  const std::string kHostile[] = {std::string(reinterpret_cast<const char*>(&zero), 3),
                                  std::string(reinterpret_cast<const char*>(&zero), 4) + "xxxx",
                                  std::string(reinterpret_cast<const char*>(&beyond), 4),
                                  std::string(reinterpret_cast<const char*>(&negative), 4)};
  p.m_selectedSlot = 1;
  for (const std::string& bytes : kHostile) {
    medium = slotBlock(bytes);
    effect = DROPEFFECT_MOVE;
    // HandleDrop still returns true for an ignored block, so its result does not tell whether the
    // page changed.
    EXPECT_TRUE(p.HandleDrop(&slotFormat, medium, &effect));
    ReleaseStgMedium(&medium);
    EXPECT_FALSE(p.SlotHasPicture(1));
  }

  // Delete empties the selected filled slot; on an empty one it does nothing.
  p.m_selectedSlot = 2;
  int before = host.notices;
  SendMessageW(p.m_hWnd, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_FALSE(p.SlotHasPicture(2));
  EXPECT_EQ(p.m_printItems.texts[2], L"");
  EXPECT_EQ(p.m_slots[2].mode, StretchFit);  // the mode stays
  EXPECT_EQ(host.notices, before + 1);
  SendMessageW(p.m_hWnd, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(host.notices, before + 1);
  // Emptying slot 2 gives up its own reference, and slot 0 keeps the shared image.
  EXPECT_EQ(p.m_images[0]->refCount, 1);
}

TEST_F(PrintPreviewTest, ClicksSelectAndDragsStartPastThreePixels) {
  Host host;
  MakeTemplate(host);
  TestPreview& p = host.preview;
  std::wstring red = dir.File(L"red.bmp");
  ASSERT_TRUE(printtest::WriteSolidBmp(red, 60, 40, RGB(255, 0, 0)));
  CImage* picture = p.LoadPreviewImage(red.c_str());
  ASSERT_NE(picture, nullptr);
  // The arrays are filled directly instead of through a drop, which leaves the notice count at 0
  // for the click checks below.
  p.m_images[0] = picture;
  p.m_printItems.texts[0] = red;

  // An empty slot is selected without arming a drag.
  POINT empty = host.PointOf(360 + 6000 + 100, 360 + 100);
  SendMessageW(p.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(empty.x, empty.y));
  EXPECT_EQ(p.m_selectedSlot, 1);
  EXPECT_FALSE(p.m_dragPending);
  EXPECT_EQ(host.notices, 1);
  SendMessageW(p.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(empty.x, empty.y));

  POINT filled = host.PointOf(360 + 2000, 360 + 2000);
  SendMessageW(p.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(filled.x, filled.y));
  EXPECT_EQ(p.m_selectedSlot, 0);
  ASSERT_TRUE(p.m_dragPending);
  // Three pixels on both axes is still within the threshold; the next move, four pixels on one
  // axis, starts the drag and clears the pending state.
  SendMessageW(p.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(filled.x + 3, filled.y - 3));
  EXPECT_EQ(p.drags, 0);
  SendMessageW(p.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(filled.x, filled.y + 4));
  EXPECT_EQ(p.drags, 1);
  EXPECT_FALSE(p.m_dragPending);

  // The drag carries the slot's index in a 4-byte block, copy preferred.
  auto* data = new CIDataObject;
  data->AddRef();
  ASSERT_TRUE(p.FillDragData(data, true));
  FORMATETC slotFormat = {CLIPFORMAT(CF_QM_PRINTTEMPLATE), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  ASSERT_EQ(data->GetData(&slotFormat, &medium), S_OK);
  EXPECT_EQ(GlobalSize(medium.hGlobal), 4u);
  EXPECT_EQ(*static_cast<int32_t*>(GlobalLock(medium.hGlobal)), 0);
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  data->Release();

  // Outside the template mode clicks and keys do nothing.
  p.m_printMode = Smart;
  // The click below lands on the filled slot 0, so if it were handled the selection would turn
  // from -1 to 0.
  p.m_selectedSlot = -1;
  SendMessageW(p.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(filled.x, filled.y));
  SendMessageW(p.m_hWnd, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(p.m_selectedSlot, -1);
  EXPECT_TRUE(p.SlotHasPicture(0));
}

std::wstring ToolPath() { return QM_DRAG_TOOL; }

TEST_F(PrintPreviewTest, FileDraggedFromAnotherProcessFillsOneSlot) {
  Host host;
  MakeTemplate(host);
  std::wstring blue = dir.File(L"blue.bmp");
  ASSERT_TRUE(printtest::WriteSolidBmp(blue, 40, 60, RGB(0, 0, 255)));
  // The centre of slot 2, turned into screen coordinates because the tool runs in another process
  // and knows nothing of this window.
  POINT at = host.PointOf(360 + 2500, 360 + 7000 + 3000);
  ClientToScreen(host.preview.m_hWnd, &at);
  std::wstring line = L"\"" + ToolPath() + L"\" " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y) + L" \"" +
                      blue + L"\"";
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line it is given, so it gets the string's own buffer
  // and not a constant. The path is quoted in case it holds blanks.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  for (;;) {
    // The wait ends for the process or for new input. This thread owns the drop target, so OLE
    // delivers the other process's drag calls through its message queue; waiting on the handle
    // alone would leave both sides stuck.
    DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 120000, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    if (r != WAIT_OBJECT_0 + 1) {
      // Reached when two minutes pass without a message or when the wait fails. The tool is ended
      // so that the test fails instead of hanging; 99 differs from the exit code expected below.
      TerminateProcess(pi.hProcess, 99);
      break;
    }
    // The queue is emptied before the next wait, because MsgWaitForMultipleObjects does not wake
    // again for messages that were already there when it last returned.
    PumpMessages();
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, DWORD(DROPEFFECT_MOVE));
  EXPECT_FALSE(host.preview.SlotHasPicture(0));
  EXPECT_FALSE(host.preview.SlotHasPicture(1));
  ASSERT_TRUE(host.preview.SlotHasPicture(2));
  EXPECT_EQ(host.preview.m_printItems.texts[2], blue);
  EXPECT_EQ(host.preview.m_slots[2].angle, 0);  // a new picture starts unturned and uncropped
  EXPECT_EQ(host.preview.m_slots[2].cropWidth, 0);
}

// The rendered preview page: placeholders shaded by slot, the selection in
// red, a picture in its cell.
TEST_F(PrintPreviewTest, ScreenRendering) {
  Host host;
  MakeTemplate(host);
  TestPreview& p = host.preview;
  p.m_accentColor = RGB(0, 0, 255);
  CPrintTemplateSlot more = {Cropped, 6000, 7000, 1000, 1000};
  // Adds slots 3 to 10 in one row, 600 wide and 700 apart. The last ends at 6000 + 7 * 700 + 600 =
  // 11500, still inside the page with the offset added.
  for (int i = 3; i < 11; i++) {
    more.x = 6000 + (i - 3) * 700;
    more.width = 600;
    p.m_slots.Add(more);
  }
  std::wstring red = dir.File(L"red.bmp");
  ASSERT_TRUE(printtest::WriteSolidBmp(red, 60, 40, RGB(255, 0, 0)));
  p.m_images[1] = p.LoadPreviewImage(red.c_str());
  p.m_selectedSlot = 0;
  p.Refresh();
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // A bitmap can be selected into one device context at a time, and this one belongs to the
  // preview, so it is put back out before the context is deleted.
  HGDIOBJ old = SelectObject(memory, p.m_pageBitmap);
  auto lightnessAt = [&](int x, int y) {
    POINT at = host.PointOf(360 + x, 360 + y);
    return HslColor(GetPixel(memory, at.x, at.y)).GetLightness();
  };
  // The expected lightness falls by 0.1 per slot from 0.9, as slots 0, 2 and 5 show, and is back
  // at 0.9 for slot 10.
  EXPECT_NEAR(lightnessAt(2500, 3000), 0.9, 0.02);               // slot 0
  EXPECT_NEAR(lightnessAt(0 + 2500, 7000 + 3000), 0.7, 0.02);    // slot 2
  EXPECT_NEAR(lightnessAt(6000 + 2 * 700 + 300, 7500), 0.4, 0.02);  // slot 5
  EXPECT_NEAR(lightnessAt(6000 + 7 * 700 + 300, 7500), 0.9, 0.02);  // slot 10
  POINT inside = host.PointOf(360 + 6000 + 2500, 360 + 3000);
  EXPECT_EQ(GetPixel(memory, inside.x, inside.y), RGB(255, 0, 0));
  POINT frame = host.PointOf(360 - 2, 360 + 3000);
  bool red_frame = false;
  // One preview pixel covers about 53 twips, so rounding can shift the thin frame by a column; a
  // red pixel in one of three neighbouring columns is enough.
  for (int dx = -1; dx <= 1; dx++) red_frame |= GetPixel(memory, frame.x + dx, frame.y) == RGB(255, 0, 0);
  EXPECT_TRUE(red_frame);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

int g_blits = 0, g_limit = 0;
// Takes the place of StretchBlt and refuses destinations wider than g_limit, counting refused
// calls as well. The absolute value is there because GDI widths may be negative for mirrored
// output.
BOOL WINAPI LimitedBlt(HDC dc, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  g_blits++;
  if (std::abs(w) > g_limit) return FALSE;
  return StretchBlt(dc, x, y, w, h, src, sx, sy, sw, sh, rop);
}

TEST_F(PrintPreviewTest, BlitFallsBackToQuarters) {
  Host host;
  TestPreview& p = host.preview;
  HDC screen = GetDC(nullptr);
  HDC target = CreateCompatibleDC(screen), source = CreateCompatibleDC(screen);
  HBITMAP targetBitmap = CreateCompatibleBitmap(screen, 200, 200), sourceBitmap = CreateCompatibleBitmap(screen, 10, 10);
  SelectObject(target, targetBitmap);
  SelectObject(source, sourceBitmap);
  RECT all = {0, 0, 10, 10};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(source, &all, green);
  auto saved = CPrintPreviewCtrl::s_stretchBlt;
  // The pointer is static and shared by every preview, so it has to be restored at the end. The
  // checks in between are non-fatal, so the restore is reached even when one fails.
  CPrintPreviewCtrl::s_stretchBlt = LimitedBlt;
  qmtest::Ui() = {};

  g_blits = 0;
  g_limit = 100;  // the whole refused, the quarters taken
  EXPECT_TRUE(p.StretchBltWithFallback(target, 0, 0, 200, 200, source, 0, 0, 10, 10));
  // One refused call 200 wide, then four quarters 100 wide that pass the limit. The pixel at 150,
  // 150 lies in the bottom right quarter and shows that this one was drawn too.
  EXPECT_EQ(g_blits, 5);
  EXPECT_EQ(GetPixel(target, 150, 150), RGB(0, 255, 0));
  EXPECT_EQ(qmtest::Ui().messageBoxes, 0);

  g_blits = 0;
  g_limit = 10;  // the quarters refused too: one message, false
  EXPECT_FALSE(p.StretchBltWithFallback(target, 0, 0, 200, 200, source, 0, 0, 10, 10));
  // The whole is refused, then the first quarter, and the remaining quarters are not tried.
  EXPECT_EQ(g_blits, 2);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  // A prefix comparison, since the error code at the end of the message can vary.
  EXPECT_EQ(qmtest::Ui().lastText.rfind(L"StretchBlt failed. 0:0:200:200-0:0:10:10, Error code: ", 0), 0u);

  CPrintPreviewCtrl::s_stretchBlt = saved;
  DeleteObject(green);
  // The contexts go before the bitmaps, because a bitmap cannot be deleted while it is selected
  // into a context.
  DeleteDC(target);
  DeleteDC(source);
  DeleteObject(targetBitmap);
  DeleteObject(sourceBitmap);
  ReleaseDC(nullptr, screen);
}

}  // namespace

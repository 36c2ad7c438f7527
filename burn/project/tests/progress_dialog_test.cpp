// The progress window as the burning actions drive it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/translation.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "views/progress_dialog.h"

namespace {

// Drives a real CProgressDlg through the calls a burn makes and checks what its window then shows.
// The fixture builds a new owner and dialog for each test, disables the owner first and opens the
// dialog in a running state. Tests feed in progress, events and button presses, then read back
// texts, icons and button states. The clock is replaced by a constant so that event times compare
// exactly, and message boxes are answered with the value set beforehand.
void FixedTime(SYSTEMTIME* now) {
  *now = SYSTEMTIME{};
  now->wHour = 9, now->wMinute = 5, now->wSecond = 7;
}

class ProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    owner = CreateWindowExW(0, L"STATIC", L"Browser", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                            nullptr);
    CProgressDlg::LocalTime = FixedTime;
    // As the burning actions open it.
    EnableWindow(owner, FALSE);
    dialog.SetAppMode(false);
    dialog.CreateWindowUnder(owner);
    dialog.Show();
    dialog.Reset();
    dialog.AttachCore(nullptr);
    dialog.SetOwnerWindow(owner);
    dialog.SetWindowTitle(GetTranslation(165));
  }
  void TearDown() override {
    // A test that pressed OK has already closed the window, and Window() is then null.
    if (dialog.Window()) DestroyWindow(dialog.Window());
    DestroyWindow(owner);
    // The answer outlives the fixture, so it is put back to keep one test's choice from reaching
    // the next.
    qmtest::SetMessageBoxAnswer(IDCANCEL);
  }
  std::wstring OwnerTitle() {
    wchar_t t[128] = {};
    GetWindowTextW(owner, t, 128);
    return t;
  }
  // SendMessageW returns only after the dialog has handled the press, so a test can check the
  // result on the next line.
  void Press(int id) { SendMessageW(dialog.Window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

  HWND owner = nullptr;
  CProgressDlg dialog;
};

}  // namespace

TEST_F(ProgressTest, OpensRunningWithNothingDone) {
  ASSERT_NE(dialog.Window(), nullptr);
  EXPECT_EQ(dialog.TotalText(), L"Total progress: 0%");
  EXPECT_FALSE(dialog.ButtonEnabled(IDOK));
  EXPECT_TRUE(dialog.ButtonEnabled(IDCANCEL));
  EXPECT_FALSE(dialog.ButtonVisible(CProgressDlg::kReload));
  dialog.SetDevice(L"Virtual Disc Image Recorder");
  EXPECT_EQ(dialog.DeviceText(), L"Device: Virtual Disc Image Recorder");
  // The 127 characters include the "Device: " prefix, so a long name is cut rather than
  // overflowing or being refused.
  dialog.SetDevice(std::wstring(300, L'd'));
  EXPECT_EQ(dialog.DeviceText().size(), 127u);
}

TEST_F(ProgressTest, TotalOnlyRisesAndNamesTheOwner) {
  struct Step {
    // 150 is capped at 100, 40 is ignored as a step back, 0 starts over, 45 is taken, and 44 is
    // ignored again. Only zero may lower the total.
    int value, shown;
  } steps[] = {{150, 100}, {40, 100}, {0, 0}, {45, 45}, {45, 45}, {44, 45}};
  for (const Step& s : steps) {
    dialog.SetProgress(uint8_t(s.value > 255 ? 255 : s.value));
    EXPECT_EQ(dialog.Percent(), s.shown) << s.value;
  }
  EXPECT_EQ(dialog.TotalText(), L"Total progress: 45%");
  EXPECT_EQ(OwnerTitle(), L"45% - Creating Image");
  dialog.NotifyCompleted();
  EXPECT_EQ(OwnerTitle(), L"Browser");
  // Zero comes first so that 80 counts as a rise whatever total the completion left; even then the
  // owner's restored title must stay.
  dialog.SetProgress(0);
  dialog.SetProgress(80);
  EXPECT_EQ(OwnerTitle(), L"Browser");
}

TEST_F(ProgressTest, EventsCarryTimeAndIcon) {
  dialog.Notify(2, L"Read error in '%s' (0x%.8X != 0x%.8X).", L"E:\\A.TXT", 0x1234u, 0xABCDu);
  // Icon 9 is expected back as 0 below. The text goes through "%s" so that a percent sign in a
  // translation is not read as a format.
  dialog.Notify(9, L"%s", GetTranslation(139));
  dialog.SetStatus(L"%s", GetTranslation(157));
  ASSERT_EQ(dialog.EventCount(), 2);
  EXPECT_EQ(dialog.EventText(0, 0), L"09:05:07");
  EXPECT_EQ(dialog.EventText(0, 1), L"Read error in 'E:\\A.TXT' (0x00001234 != 0x0000ABCD).");
  EXPECT_EQ(dialog.EventIcon(0), 2);
  EXPECT_EQ(dialog.EventIcon(1), 0);
  // The status has its own line: setting it added no event, since the count above is still 2.
  EXPECT_EQ(dialog.StatusText(), L"Status: Writing disc image.");
}

namespace {
WNDPROC g_listProc = nullptr;
LRESULT CALLBACK PaintingAfterText(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  // The list's own procedure runs first, so the new text is stored before the forced paint draws
  // whatever area is invalid at that moment.
  LRESULT result = CallWindowProcW(g_listProc, list, message, wParam, lParam);
  if (message == LVM_SETITEMTEXTW) UpdateWindow(list);
  return result;
}
}  // namespace

// A longer event widens the column: the whole list is painted again, not
// only the strip the column grew by (the old, cut text stayed beside it as
// "succe.sfully").
TEST_F(ProgressTest, AWiderEventRepaintsTheWholeList) {
  HWND events = GetDlgItem(dialog.Window(), CProgressDlg::kEvents);
  ASSERT_NE(events, nullptr);
  // Finishes any pending paint, then copies the list's client area into memory as raw pixels, so
  // two captures can be compared byte by byte.
  auto capture = [&] {
    UpdateWindow(events);
    RECT r;
    GetClientRect(events, &r);
    HDC screen = GetDC(events);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    // The negative height orders rows from the top down. At 32 bits a pixel, rows need no padding,
    // so the size is exactly width * height * 4.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, r.right, r.bottom, screen, 0, 0, SRCCOPY);
    // GDI may batch the BitBlt, so it is flushed before the bitmap's memory is read directly.
    GdiFlush();
    // The pixels are copied out because the memory behind bits goes away with the bitmap.
    std::vector<unsigned char> pixels(static_cast<unsigned char*>(bits),
                                      static_cast<unsigned char*>(bits) + size_t(r.right) * r.bottom * 4);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(events, screen);
    return pixels;
  };
  // The events come from the burning worker: the window may paint between
  // any two of its messages, here right after the text is set.
  g_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(events, GWLP_WNDPROC, LONG_PTR(PaintingAfterText)));
  dialog.Notify(0, L"%s", GetTranslation(146));
  dialog.Notify(0, L"%s", GetTranslation(174));
  // Taken before the invalidation, so it holds only what the list repainted by itself. The full
  // repaint that follows is the reference, and any stale strip makes the two differ.
  std::vector<unsigned char> asPainted = capture();
  InvalidateRect(events, nullptr, TRUE);
  EXPECT_TRUE(asPainted == capture()) << "part of the list kept an older paint";
}

TEST_F(ProgressTest, CancelAsksWhenWarnedAndStaysOpen) {
  // With the warning on, Cancel asks first: No leaves the run going, Yes marks it canceled and
  // hides the Reload button, but the window stays until the run ends.
  dialog.SetCancelWarning(true);
  qmtest::SetMessageBoxAnswer(IDNO);
  Press(IDCANCEL);
  EXPECT_FALSE(dialog.IsCanceled());
  qmtest::SetMessageBoxAnswer(IDYES);
  dialog.AllowReload();
  EXPECT_TRUE(dialog.ButtonVisible(CProgressDlg::kReload));
  Press(IDCANCEL);
  EXPECT_TRUE(dialog.IsCanceled());
  EXPECT_FALSE(dialog.ButtonVisible(CProgressDlg::kReload));
  ASSERT_NE(dialog.Window(), nullptr);
  // Completion after a cancel keeps the canceled state and reports it both as the status and as
  // the last event, with icon 1.
  dialog.NotifyCompleted();
  EXPECT_TRUE(dialog.IsCanceled());
  EXPECT_EQ(dialog.StatusText(), L"Status: Operation canceled.");
  ASSERT_GE(dialog.EventCount(), 1);
  EXPECT_EQ(dialog.EventText(dialog.EventCount() - 1, 1), L"Operation canceled.");
  EXPECT_EQ(dialog.EventIcon(dialog.EventCount() - 1), 1);
  // Reset clears the canceled flag, so the same dialog can serve another run.
  dialog.Reset();
  EXPECT_FALSE(dialog.IsCanceled());
}

TEST_F(ProgressTest, AfterCompletionOnlyOkCloses) {
  dialog.NotifyCompleted();
  EXPECT_TRUE(dialog.ButtonEnabled(IDOK));
  EXPECT_FALSE(dialog.ButtonEnabled(IDCANCEL));
  SendMessageW(dialog.Window(), WM_CLOSE, 0, 0);  // arrives as Cancel, which is disabled
  ASSERT_NE(dialog.Window(), nullptr);
  EXPECT_TRUE(IsWindow(dialog.Window()));
  // Completion alone does not give the owner back; it stays disabled until OK closes the window.
  EXPECT_FALSE(IsWindowEnabled(owner));
  Press(IDOK);
  EXPECT_EQ(dialog.Window(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // The next operation makes the window again, with no events.
  dialog.CreateWindowUnder(owner);
  EXPECT_EQ(dialog.EventCount(), 0);
}

TEST_F(ProgressTest, NextCopyAsksTheUser) {
  qmtest::SetMessageBoxAnswer(IDOK);
  EXPECT_TRUE(dialog.RequestNextCopy());
  EXPECT_EQ(qmtest::Ui().lastText, GetTranslation(315));
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  EXPECT_FALSE(dialog.RequestNextCopy());
}

TEST_F(ProgressTest, EffectsOnlyOnTheirSystemAndOnce) {
  // Static so that the lambda below can count without a capture, which it needs to convert to a
  // plain function pointer.
  static int started = 0;
  auto previous = CProgressDlg::StartProgram;
  CProgressDlg::StartProgram = [](const std::wstring&, const std::wstring&) {
    ++started;
    return true;
  };
  dialog.StartEffects();
  // Wine reports a later Windows than 6.0: nothing starts.
  EXPECT_EQ(started, 0);
  // An effects window that announces itself is told when the run ends.
  HWND effects = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The effects window passes its own handle in lParam, and the dialog keeps it until completion.
  SendMessageW(dialog.Window(), CProgressDlg::kEffectsAnnounce, 0, reinterpret_cast<LPARAM>(effects));
  EXPECT_EQ(dialog.EffectsWindow(), effects);
  dialog.NotifyCompleted();
  EXPECT_EQ(dialog.EffectsWindow(), nullptr);
  MSG m;
  // PeekMessageW returns only posted messages, so both notices must have been queued to the
  // effects window rather than sent.
  EXPECT_TRUE(PeekMessageW(&m, effects, CProgressDlg::kEffectsShow, CProgressDlg::kEffectsShow, PM_REMOVE));
  EXPECT_TRUE(PeekMessageW(&m, effects, CProgressDlg::kEffectsEnded, CProgressDlg::kEffectsEnded, PM_REMOVE));
  DestroyWindow(effects);
  // StartProgram is shared by all dialogs, so the earlier function is restored for later tests.
  CProgressDlg::StartProgram = previous;
}

// The screen capture dialog run for real, its camera dragged with real
// mouse input (SendInput) onto a window with a group box and a button
// inside it: release over a window picks it and ends the dialog, Escape
// or the right button keep the window framed last, release over the dialog
// picks nothing; the frame read back from the screen's pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/screen_capture_dialog.h"

namespace {

using S = CScreenCaptureDialog;

void MouseTo(POINT p) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = LONG(p.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
  in.mi.dy = LONG(p.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof(in));
}

void Button(DWORD flags) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  SendInput(1, &in, sizeof(in));
}

void Key(WORD key) {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = key;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

POINT CentreOf(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A top-level window away from the centred dialog, with a group box and a
// button inside the box.
struct Target {
  Target() {
    // A plain window class: a static control lets hit tests through.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QmCaptureTarget";
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    window = CreateWindowExW(0, L"QmCaptureTarget", L"target", WS_POPUP | WS_VISIBLE | WS_BORDER, 20, 20, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    group = CreateWindowExW(0, L"BUTTON", L"group", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10, 280, 150, window,
                            HMENU(10), nullptr, nullptr);
    button = CreateWindowExW(0, L"BUTTON", L"inside", WS_CHILD | WS_VISIBLE, 60, 60, 120, 40, window, HMENU(11),
                             nullptr, nullptr);
  }
  ~Target() { DestroyWindow(window); }
  HWND window, group, button;
};

// The colour at (1, 1) of the window's whole area, inside the frame a pick
// draws there; the window's pending paint is done first.
COLORREF FramePixel(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  HDC dc = GetWindowDC(window);
  COLORREF colour = GetPixel(dc, 1, 1);
  ReleaseDC(window, dc);
  return colour;
}

class ScreenCaptureTest : public DialogTest {
 protected:
  // Presses on the camera, then runs the moves step by step inside the
  // dialog's own tracking loop.
  std::vector<Script::Step> Drag(std::vector<std::function<void(HWND)>> moves) {
    std::vector<Script::Step> steps;
    steps.push_back(WhenDialog(L"ID_SCREENCAPTUREDLG", [](HWND d) {
      SetForegroundWindow(d);
      MouseTo(CentreOf(GetDlgItem(d, S::kCamera)));
    }));
    steps.push_back([] {
      Button(MOUSEEVENTF_LEFTDOWN);
      return true;
    });
    for (auto& move : moves) {
      steps.push_back([move] {
        HWND d = FindDialog(Text(L"ID_SCREENCAPTUREDLG"));
        if (d) move(d);
        return true;
      });
    }
    return steps;
  }
};

TEST_F(ScreenCaptureTest, ReleaseOverAWindowPicksIt) {
  Target target;
  S dialog;
  HWND capturing = nullptr;
  COLORREF plain = CLR_INVALID, framed = CLR_INVALID;
  std::vector<Script::Step> steps = Drag({
      [&](HWND d) {
        plain = FramePixel(target.button);
        capturing = GetCapture() == d ? d : nullptr;
        MouseTo(CentreOf(target.window));
      },
      [&](HWND) { MouseTo(CentreOf(target.button)); },
      [&](HWND) {
        framed = FramePixel(target.button);
        Button(MOUSEEVENTF_LEFTUP);
      },
  });
  Script script(steps);
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_NE(capturing, nullptr) << "the pick holds the mouse";
  EXPECT_EQ(dialog.pickedWindow, target.button) << "the button inside the group box, not the box";
  EXPECT_EQ(framed, plain ^ 0xFFFFFFu);
  EXPECT_EQ(FramePixel(target.button), plain) << "no frame is left on the screen";
}

// The frame follows the pick on screen: drawn on the window passed over,
// kept while the cursor is over the dialog's own buttons, removed by the
// right button (the window stays picked), and none left after OK.
TEST_F(ScreenCaptureTest, TheFrameFollowsThePickAndIsNotLeftBehind) {
  Target target;
  S dialog;
  COLORREF plain = CLR_INVALID, framed = CLR_INVALID, overButtons = CLR_INVALID, afterRight = CLR_INVALID;
  bool openAfterRight = false;
  POINT below;  // over the target itself, below its group box
  std::vector<Script::Step> steps = Drag({
      [&](HWND) {
        plain = FramePixel(target.window);
        RECT r;
        GetWindowRect(target.window, &r);
        below = {(r.left + r.right) / 2, r.bottom - 15};
        MouseTo(below);
      },
      [&](HWND d) {
        framed = FramePixel(target.window);
        MouseTo(CentreOf(GetDlgItem(d, IDOK)));
      },
      [&](HWND d) { MouseTo(CentreOf(GetDlgItem(d, IDCANCEL))); },
      [&](HWND) {
        overButtons = FramePixel(target.window);
        Button(MOUSEEVENTF_RIGHTDOWN);
      },
      [&](HWND d) {
        afterRight = FramePixel(target.window);
        openAfterRight = IsWindowVisible(d) && GetCapture() != d;
        Button(MOUSEEVENTF_RIGHTUP);
        Button(MOUSEEVENTF_LEFTUP);
        PostMessageW(d, WM_COMMAND, IDOK, 0);
      },
  });
  Script script(steps);
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  ASSERT_NE(plain, CLR_INVALID);
  EXPECT_EQ(framed, plain ^ 0xFFFFFFu) << "passing over the window frames it (the colour inverted)";
  EXPECT_EQ(overButtons, framed) << "the dialog's buttons keep the pick and its frame";
  EXPECT_EQ(afterRight, plain) << "the right button removes the frame";
  EXPECT_TRUE(openAfterRight);
  EXPECT_EQ(dialog.pickedWindow, target.window) << "OK after the right button: the window framed last";
  EXPECT_EQ(FramePixel(target.window), plain);
}

TEST_F(ScreenCaptureTest, EscapeKeepsTheWindowFramedLast) {
  Target target;
  S dialog;
  bool openAfterEscape = false;
  std::vector<Script::Step> steps = Drag({
      [&](HWND) { MouseTo(CentreOf(target.button)); },
      [&](HWND) { Key(VK_ESCAPE); },
      [&](HWND d) {
        openAfterEscape = IsWindowVisible(d) && GetCapture() != d;
        Button(MOUSEEVENTF_LEFTUP);
        PostMessageW(d, WM_COMMAND, IDOK, 0);
      },
  });
  Script script(steps);
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_TRUE(openAfterEscape);
  EXPECT_EQ(dialog.pickedWindow, target.button);
}

// Moving over the dialog's own controls picks nothing; releasing there
// keeps the dialog open, and OK then means the whole screen.
TEST_F(ScreenCaptureTest, ReleaseOverTheDialogPicksNothing) {
  Target target;
  S dialog;
  bool openAfterRelease = false;
  std::vector<Script::Step> steps = Drag({
      [&](HWND d) { MouseTo(CentreOf(GetDlgItem(d, IDCANCEL))); },
      [&](HWND d) { MouseTo(CentreOf(GetDlgItem(d, S::kInstructions))); },
      [&](HWND) { Button(MOUSEEVENTF_LEFTUP); },
      [&](HWND d) {
        openAfterRelease = IsWindowVisible(d) != FALSE;
        PostMessageW(d, WM_COMMAND, IDOK, 0);
      },
  });
  Script script(steps);
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_TRUE(openAfterRelease);
  EXPECT_EQ(dialog.pickedWindow, nullptr);
}

TEST(ScreenCapturePointTest, SmallestVisibleControlUnderThePoint) {
  Target target;
  EXPECT_EQ(S::WindowFromScreenPoint(CentreOf(target.button)), target.button);
  EXPECT_EQ(S::WindowFromScreenPoint(CentreOf(target.window)), target.button) << "the centre lies on the button";
  RECT r;
  GetWindowRect(target.window, &r);
  POINT corner = {r.left + 3, r.top + 3};
  EXPECT_EQ(S::WindowFromScreenPoint(corner), target.window);
  ShowWindow(target.button, SW_HIDE);
  HWND hidden = S::WindowFromScreenPoint(CentreOf(target.button));
  EXPECT_NE(hidden, target.button);
  // A frame drawn and drawn again leaves the window as it was; a window
  // that is gone is skipped.
  S::InvertWindowFrame(target.window);
  S::InvertWindowFrame(target.window);
  HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  S::InvertWindowFrame(gone);
}

}  // namespace

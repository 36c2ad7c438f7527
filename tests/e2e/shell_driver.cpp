// Drives the program that run.sh started, from another process in the same
// Wine session, as a user at the screen would: it finds the program's
// windows by what anyone outside sees (classes, titles, owners, places) and
// gives real input (SendInput). It never starts the program itself: the
// point is what a user meets who typed ./run.sh with a host path.
//   shell_driver.exe browser FOLDER_NAME SHOTS   the browser shows the folder
//       (the first start's welcome wizard is cancelled); a picture's context
//       menu and the View menu are pictured; Find (Ctrl+F, a name, Enter)
//       switches it to the search results; in
//       compact mode (Ctrl+Alt+L) Folders (F9) opens the floating folders
//       window with the folder tree in it, and its close box closes it;
//       disc mode (Ctrl+Shift+D) says once that there is no recorder and
//       shows the recorder box clear of Back and Forward
//   shell_driver.exe viewer FILE_NAME SHOTS      a viewer shows the file
// Prints one line per step; exits 0 when every step was seen to happen.
// shell-e2e.sh checks what the runs left on disk.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver_common.h"
#include "driver_hand.h"
#include "support/qmtest.h"

using namespace e2e;
using namespace e2e::hand;

namespace {


HWND FindChild(HWND parent, const wchar_t* cls) {
  struct Search {
    const wchar_t* cls;
    HWND hit;
  } search = {cls, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (ClassOf(w) == s->cls) {
          s->hit = w;
          return FALSE;
        }
        return TRUE;
      },
      LPARAM(&search));
  return search.hit;
}

void TypeText(const wchar_t* text) {
  for (const wchar_t* c = text; *c; c++) {
    INPUT in[2] = {};
    for (int k = 0; k < 2; k++) {
      in[k].type = INPUT_KEYBOARD;
      in[k].ki.wScan = *c;
      in[k].ki.dwFlags = KEYEVENTF_UNICODE | (k ? KEYEVENTF_KEYUP : 0);
    }
    SendInput(2, in, sizeof(INPUT));
  }
}

bool TitleIs(HWND w, const std::wstring& text) { return w && Title(w) == text; }

void RightClick(POINT at) {
  for (DWORD flags : {MOUSEEVENTF_MOVE, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}) {
    INPUT in = MouseAt(at, flags);
    SendInput(1, &in, sizeof(INPUT));
    Sleep(100);
  }
}

// The program's open pop-up menu (the system's menu window class).
HWND OpenMenu() {
  for (HWND top : ProgramWindows()) {
    if (ClassOf(top) == L"#32768") return top;
  }
  return nullptr;
}

// A pop-up menu, opened by `open`, is pictured for the host's reading and
// closed again (a menu bar's menu needs one Escape more to leave the bar).
bool ShootMenu(const std::function<void()>& open, const wchar_t* shot, bool fromMenuBar) {
  open();
  HWND menu = nullptr;
  bool shown = WaitFor([&] { return (menu = OpenMenu()) != nullptr; }, 10000);
  if (shown) {
    Sleep(500);
    Shot(menu, shot);
  }
  for (int k = 0; k < 3 && OpenMenu(); k++) {
    SendKeys({}, VK_ESCAPE);
    WaitFor([&] { return OpenMenu() == nullptr; }, 2000);
  }
  if (shown && fromMenuBar) {
    Sleep(200);
    SendKeys({}, VK_ESCAPE);
  }
  return shown;
}

// A top-level window of the program owned by `owner` whose class is not a
// dialog's (the floating folders window).
HWND OwnedSkinWindow(HWND owner) {
  for (HWND top : ProgramWindows()) {
    if (top != owner && GetWindow(top, GW_OWNER) == owner && ClassOf(top) != L"#32770") return top;
  }
  return nullptr;
}

int Close(HWND top, int code) {
  // Closing as the user would close the window.
  if (top) PostMessageW(top, WM_CLOSE, 0, 0);
  return code == 0 && g_failures == 0 ? 0 : 1;
}

int DriveBrowser(const std::wstring& folderName) {
  HWND items = nullptr;
  bool shown = WaitFor([&] { return (items = FindProgramWindow(L"QuillmartenItemsView")) != nullptr; }, 120000);
  Say("the browser opens", shown);
  if (!shown) return 1;
  HWND browser = GetAncestor(items, GA_ROOT);
  // The data folder is new: the first start's welcome wizard comes over the
  // browser, and Cancel (Escape) closes it without changing anything.
  HWND wizard = nullptr;
  bool welcomed = WaitFor([&] {
    wizard = ProgramDialog();
    return TitleHas(wizard, L"Welcome");
  });
  Say("the welcome wizard shows at the first start", welcomed);
  if (welcomed) {
    SetForegroundWindow(wizard);
    WaitFor([&] { return GetForegroundWindow() == wizard; }, 5000);
    SendKeys({}, VK_ESCAPE);
    Say("Cancel closes it", WaitFor([&] { return !IsWindow(wizard) || !IsWindowVisible(wizard); }, 20000));
  }
  bool onFolder = WaitFor([&] { return TitleIs(browser, folderName); });
  Say("it shows the folder given as a host path", onFolder, Title(browser));
  Sleep(2000);  // the thumbnails come in on their own threads; only the kept picture waits
  Shot(browser, L"shell_1_browser.png");
  if (!onFolder) return Close(browser, 1);

  // Menus, pictured for the host to read: a picture's context menu and the
  // View menu.
  RECT list;
  GetWindowRect(items, &list);
  SetForegroundWindow(browser);
  Say("a right click on a picture opens its context menu",
      ShootMenu([&] { RightClick({list.left + 50, list.top + 50}); }, L"shell_menu_context.png", false));
  SetForegroundWindow(browser);
  Say("Alt+V opens the View menu", ShootMenu([&] { SendKeys({VK_MENU}, 'V'); }, L"shell_menu_view.png", true));

  // Find: the dialog asks, Enter searches, and the browser shows the results.
  SetForegroundWindow(browser);
  SendKeys({VK_CONTROL}, 'F');
  HWND find = nullptr;
  bool asked = WaitFor([&] { return (find = ProgramDialog()) != nullptr; });
  Say("Ctrl+F asks what to find", asked);
  if (!asked) return Close(browser, 1);
  Sleep(300);
  TypeText(L"p1");
  SendKeys({}, VK_RETURN);
  bool results = WaitFor([&] { return TitleIs(browser, L"Search Results"); });
  Say("the browser switches to the search results", results, Title(browser));
  Sleep(1000);
  Shot(browser, L"shell_2_search_results.png");
  if (!results) return Close(browser, 1);
  SetForegroundWindow(find);
  SendKeys({}, VK_ESCAPE);  // the dialog goes; its search had ended
  Say("Escape closes the find dialog", WaitFor([&] { return !IsWindowVisible(find); }, 10000));

  // Compact mode, and Folders there: a window of its own with the tree.
  SetForegroundWindow(browser);
  HWND tree = FindChild(browser, L"QuillmartenFoldersTree");
  SendKeys({VK_CONTROL, VK_MENU}, 'L');
  bool compact = WaitFor([&] { return tree && !IsWindowVisible(tree); });
  Say("Ctrl+Alt+L goes to compact mode, without the folder tree", compact);
  if (!compact) return Close(browser, 1);
  SendKeys({}, VK_F9);
  HWND folders = nullptr;
  bool floating = WaitFor([&] { return (folders = OwnedSkinWindow(browser)) != nullptr; });
  bool holdsTree = floating && WaitFor([&] { return GetParent(tree) == folders && IsWindowVisible(tree); }, 10000);
  Say("F9 opens the floating folders window with the tree in it", floating && holdsTree,
      floating ? Title(folders) : L"");
  Sleep(500);
  if (floating) Shot(folders, L"shell_3_folders_window.png");
  Shot(browser, L"shell_4_compact.png");
  if (!holdsTree) return Close(browser, 1);
  // Its close box, right in its caption (the skin's caption buttons).
  RECT frame;
  GetWindowRect(folders, &frame);
  POINT at = {frame.right - 17, frame.top + 15};
  Click(at);
  bool closed = WaitFor([&] { return !IsWindow(folders) && GetParent(tree) != folders; }, 20000);
  Say("its close box closes it and the tree goes back", closed);
  if (!closed) return Close(browser, 1);

  // Disc mode on a machine without a recorder: one box says so in words,
  // then the strip holds the recorder box and the Burn and Cancel buttons.
  // The keys go to the foreground window: the browser is awaited as that
  // first, since the folders window has only just closed.
  SetForegroundWindow(browser);
  WaitFor([&] { return GetForegroundWindow() == browser; }, 10000);
  SendKeys({VK_CONTROL, VK_SHIFT}, 'D');
  std::wstring said;
  HWND box = AwaitDialog(&said);
  Say("disc mode says once that there is no recorder", box && said.find(L"No disc recorder") != std::wstring::npos &&
                                                           said.find(L"SCSI") == std::wstring::npos &&
                                                           said.find(L"ASPI") == std::wstring::npos,
      said);
  if (box) {
    ShotWhenStill(box, L"shell_5_no_recorder.png");
    AnswerWithEnter(box);
  }
  HWND selector = nullptr;
  bool disc = WaitFor([&] {
    selector = FindChild(browser, L"ComboBoxEx32");
    return selector && IsWindowVisible(selector);
  });
  Sleep(2000);
  Say("no second box follows", ProgramDialog() == nullptr);
  Shot(browser, L"shell_6_disc_mode.png");
  // The strip's first buttons (Back, Forward, Up) fill its first 110 pixels.
  RECT combo, client;
  if (disc) {
    GetWindowRect(selector, &combo);
    GetClientRect(browser, &client);
    MapWindowPoints(browser, nullptr, reinterpret_cast<POINT*>(&client), 2);
  }
  Say("the recorder box stands clear of Back and Forward", disc && combo.left - client.left >= 110,
      disc ? std::to_wstring(combo.left - client.left) : L"");
  // Back to compact mode, which asks before it closes the disc project; the
  // run ends in compact mode, which the next run finds kept.
  SetForegroundWindow(browser);
  SendKeys({VK_CONTROL, VK_MENU}, 'L');
  bool question = WaitFor([&] { return (box = ProgramDialog()) != nullptr; }, 10000);
  if (question) {
    SetForegroundWindow(box);
    SendKeys({}, VK_RETURN);
  }
  Say("compact mode asks before it closes the disc project, and comes",
      question && WaitFor([&] { return !IsWindowVisible(tree) && !IsWindowVisible(selector); }));
  return Close(browser, 0);
}

int DriveViewer(const std::wstring& fileName) {
  HWND frame = nullptr;
  bool shown = WaitFor([&] { return (frame = FindProgramWindow(L"ImageFrame")) != nullptr; }, 120000);
  HWND viewer = shown ? GetAncestor(frame, GA_ROOT) : nullptr;
  bool onFile = shown && WaitFor([&] { return Title(viewer).find(fileName) != std::wstring::npos; });
  Say("a viewer opens on the file given as a host path", onFile, viewer ? Title(viewer) : L"");
  if (viewer) {
    Sleep(1000);
    Shot(viewer, L"shell_7_viewer.png");
  }
  return Close(viewer, onFile ? 0 : 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: shell_driver browser|viewer NAME SHOTS_FOLDER\n");
    return 2;
  }
  g_shots = argv[3];
  CreateDirectoryW(g_shots.c_str(), nullptr);
  std::wstring mode = argv[1];
  if (mode == L"browser") return DriveBrowser(argv[2]);
  if (mode == L"viewer") return DriveViewer(argv[2]);
  return 2;
}

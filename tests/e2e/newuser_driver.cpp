// Drives the program that run.sh's launcher started, from another process in
// the same Wine session, through what a new user meets over three runs on one
// kept data folder (newuser-e2e.sh starts the runs and checks the results):
//   newuser_driver.exe first FOLDER_NAME SHOTS
//       the welcome wizard shows at the first start and Cancel closes it;
//       the folder lists its zip archive beside the pictures, and Enter and
//       a double click on it open it; Show in Folder (Ctrl+L) opens the
//       system's file manager at the folder; blue.jpg and
//       green.jpg are copied and pasted into the tag catalogue's root
//       ("Tags", Ctrl+I); the browser is closed with its caption's close box
//   newuser_driver.exe second FOLDER_NAME SHOTS
//       the browser comes back where run 1 left it; with every file shown,
//       blue.jpg converted to blue.tif is listed in its place by name, also
//       after F5; the tag still holds the
//       two pictures; Delete takes blue.jpg off the tag; E-mail says plainly
//       that this system cannot send the pictures; Set as Wallpaper
//       (Centered) sets green.jpg as the desktop's wallpaper
//   newuser_driver.exe third FOLDER_NAME SHOTS NEW_FILE
//       the long-named first picture opens in a viewer whose caption reads
//       whole, and a double click on it goes back to the browser; NEW_FILE (cyan.jpg, beside the folder) moved into the folder is
//       listed in its sorted place; the tag holds green.jpg alone; with a mail program registered, E-mail
//       asks "Files to send: 1" and OK hands the picture over; the program
//       started again on red.jpg and green.jpg hands them to the running one
//       and ends, and the running one's viewer shows green.jpg; the options
//       say what holding Ctrl does to the hover previews, and their
//       file-association page shows the file types' icons
//   newuser_driver.exe wizard FOLDER_NAME SHOTS PICTURE
//       a first start again: while the welcome wizard is open, the program
//       started on PICTURE hands it over and ends, and the picture shows at
//       once; through the wizard by hand (tray box cleared), Enter on its
//       last page finishes it; the options show its Quick Launch tick
//   newuser_driver.exe wizard-shutdown FOLDER_NAME SHOTS
//       a first start again: "/Shutdown" while the wizard is open ends the
//       program
//   newuser_driver.exe tags FOLDER_NAME SHOTS FOLDER
//       tags made and filled by hand (newuser_tags.cpp)
// It finds the program's windows by class, title and place, reads the screen
// and gives real input (SendInput). The thumbnails are plain colours (blue,
// green, red), so what a list shows is told by the colours on the screen.
// Prints one line per step; exits 0 when every step was seen to happen.
#include <windows.h>
#include <prsht.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver_common.h"
#include "driver_hand.h"
#include "newuser_tags.h"
#include "support/qmtest.h"

using namespace e2e;
using namespace e2e::hand;

namespace {

// Pixels of a window that are plainly red, green or blue: a thumbnail of one
// of the three pictures, as it is drawn plain or tinted as selected (the
// skin's own colours are darker or greyer).
struct Colours {
  int red = 0, green = 0, blue = 0, cyan = 0;
  int64_t greenX = 0, blueX = 0, cyanX = 0;  // sums of the pixels' columns
};
Colours CountColours(HWND w) {
  RECT r;
  Colours c;
  if (!GetWindowRect(w, &r)) return c;
  std::vector<unsigned char> pixels = Grab(r);
  const size_t width = size_t(r.right - r.left);
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    int b = pixels[i], g = pixels[i + 1], rd = pixels[i + 2];
    int64_t x = int64_t((i / 4) % width);
    if (rd > 150 && g < 90 && b < 130) c.red++;
    if (g > 150 && rd < 90 && b < 150) c.green++, c.greenX += x;
    if (b > 180 && rd < 90 && g < 110) c.blue++, c.blueX += x;
    if (g > 150 && b > 150 && rd < 90) c.cyan++, c.cyanX += x;
  }
  return c;
}

// A thumbnail is some thousands of pixels; a cursor or an edge a few.
constexpr int kShown = 1500;
std::wstring Describe(const Colours& c) {
  return L"red " + std::to_wstring(c.red) + L", green " + std::to_wstring(c.green) + L", blue " +
         std::to_wstring(c.blue);
}

std::wstring RectText(const RECT& r) {
  return std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " + std::to_wstring(r.right) + L" " +
         std::to_wstring(r.bottom);
}

class Run {
 public:
  explicit Run(std::wstring folderName) : folderName_(std::move(folderName)) {}

  // The browser on the folder, the items view focused with nothing selected.
  bool Open() {
    bool shown = WaitFor([&] { return (items_ = FindProgramWindow(L"QuillmartenItemsView")) != nullptr; }, 120000);
    Say("the browser opens", shown);
    if (!shown) return false;
    browser_ = GetAncestor(items_, GA_ROOT);
    bool onFolder = WaitFor([&] { return Title(browser_) == folderName_; });
    Say("it shows the folder", onFolder, Title(browser_));
    return onFolder;
  }

  // The welcome wizard once it shows over the browser; null when it does not.
  HWND AwaitWizard() {
    HWND wizard = nullptr;
    bool shown = WaitFor([&] {
      wizard = ProgramDialog();
      return TitleHas(wizard, L"Welcome");
    });
    Say("the welcome wizard shows at the first start", shown, wizard ? Title(wizard) : L"");
    return shown ? wizard : nullptr;
  }

  // The wizard of the first start: shown over the browser, Cancel (Escape)
  // closes it and the browser goes on.
  bool CancelWizard() {
    HWND wizard = AwaitWizard();
    if (!wizard) return false;
    Sleep(1000);
    Shot(wizard, L"newuser_1_wizard.png");
    bool gone = KeyClosesWizard(wizard, VK_ESCAPE);
    Say("Cancel closes the wizard", gone);
    return gone;
  }

  // The window brought to the front, as a hand's click on it would.
  static void ToFront(HWND window) {
    SetForegroundWindow(window);
    WaitFor([&] { return GetForegroundWindow() == window; }, 5000);
  }

  // The key pressed on the wizard; true once the wizard has closed.
  static bool KeyClosesWizard(HWND wizard, WORD key) {
    ToFront(wizard);
    SendKeys({}, key);
    return WaitFor([&] { return !IsWindow(wizard) || !IsWindowVisible(wizard); }, 20000);
  }

  // A first start again (its record of the wizard taken away): while the
  // wizard is open, the program started on a picture, as a file manager
  // starts it, hands it over and ends, and the picture shows at once; the
  // wizard is then gone through by hand, its tray box cleared, and Enter on
  // its last page finishes it; the options show its Quick Launch tick.
  int WizardFinished(const std::wstring& picture) {
    if (!Open()) return 1;
    HWND wizard = AwaitWizard();
    if (!wizard) return Finish(L"newuser-rect-4.txt");
    ShowPictureBesideWizard(wizard, picture);
    if (FinishWizardWithEnter(wizard)) ShortcutChoicesInOptions();
    return Finish(L"newuser-rect-4.txt");
  }

  // A first start again: "/Shutdown" while the wizard is open ends the
  // program, with nobody answering the wizard.
  int WizardShutdown() {
    if (!Open() || !AwaitWizard()) return 1;
    Say("\"/Shutdown\" while the wizard is open hands over and ends", StartAgain(L"/Shutdown"));
    HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, g_pid);
    bool ended = program && WaitForSingleObject(program, 60000) == WAIT_OBJECT_0;
    if (program) CloseHandle(program);
    Say("the program ends with its wizard open", ended);
    return g_failures == 0 ? 0 : 1;
  }

  void ShowPictureBesideWizard(HWND wizard, const std::wstring& picture) {
    Say("started on a picture while the wizard is open, the program hands it over and ends",
        StartAgain(L"\"" + picture + L"\""), picture);
    const std::wstring name = picture.substr(picture.rfind(L'\\') + 1);
    HWND viewer = nullptr;
    bool shown = WaitFor([&] {
      for (HWND top : ProgramWindows()) {
        if (top != browser_ && top != wizard && TitleHas(top, name)) viewer = top;
      }
      return viewer != nullptr;
    });
    Say("the running program shows the picture at once", shown, viewer ? Title(viewer) : L"");
    if (!viewer) return;
    // The program's windows from the top: the picture in front, and the
    // wizard not buried under the browser it belongs to.
    std::vector<HWND> order = ProgramWindows();
    auto place = [&](HWND w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    Say("the picture is in front", place(viewer) < place(wizard) && place(viewer) < place(browser_));
    Say("the wizard stays open over the browser", IsWindowVisible(wizard) && place(wizard) < place(browser_));
    Sleep(1000);
    Shot(viewer, L"newuser_12_picture_beside_wizard.png");
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    WaitFor([&] { return !IsWindow(viewer); }, 20000);
    order = ProgramWindows();
    Say("closed, the picture leaves the wizard over the browser", place(wizard) < place(browser_));
  }

  // Next clicked on the first three pages, the tray box cleared on the
  // system page (the Quick Launch box left ticked); on the last page Finish
  // is the default button, and Enter finishes.
  bool FinishWizardWithEnter(HWND wizard) {
    auto page = [&] {
      HWND shown = HWND(SendMessageW(wizard, PSM_GETCURRENTPAGEHWND, 0, 0));
      return int(SendMessageW(wizard, PSM_HWNDTOINDEX, WPARAM(shown), 0));
    };
    auto clickControl = [&](HWND control) {
      RECT r;
      GetWindowRect(control, &r);
      ToFront(wizard);
      Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    };
    for (int index = 0; index < 3; index++) {
      if (!WaitFor([&] { return page() == index; }, 20000)) {
        Say("the wizard goes through its pages with Next", false, L"stuck before page " + std::to_wstring(index));
        return false;
      }
      if (index == 2) {
        HWND shown = HWND(SendMessageW(wizard, PSM_GETCURRENTPAGEHWND, 0, 0));
        HWND tray = GetDlgItem(shown, 1168);
        clickControl(tray);
        Say("the system page's tray box is cleared, its Quick Launch box ticked",
            WaitFor([&] { return SendMessageW(tray, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }, 10000) &&
                SendMessageW(GetDlgItem(shown, 1162), BM_GETCHECK, 0, 0) == BST_CHECKED);
      }
      clickControl(GetDlgItem(wizard, 0x3024));  // Next
    }
    if (!WaitFor([&] { return page() == 3; }, 20000)) {
      Say("Next reaches the wizard's last page", false);
      return false;
    }
    LRESULT defId = SendMessageW(wizard, DM_GETDEFID, 0, 0);
    Say("on the last page Finish is the default button", HIWORD(defId) == DC_HASDEFID && LOWORD(defId) == 0x3025,
        std::to_wstring(LOWORD(defId)));
    ShotWhenStill(wizard, L"newuser_13_wizard_last_page.png");
    bool finished = KeyClosesWizard(wizard, VK_RETURN);
    Say("Enter on the last page finishes the wizard", finished);
    return finished;
  }

  // The options' system page shows what the wizard's Finish did: the Quick
  // Launch shortcut made, tray mode left off.
  void ShortcutChoicesInOptions() {
    FocusEmpty();
    SendKeys({VK_MENU}, 'O');
    HWND sheet = nullptr;
    bool shown = WaitFor([&] { return (sheet = ProgramDialog()) != nullptr; }, 30000);
    Say("the options open", shown);
    if (!shown) return;
    HWND system = nullptr;
    for (int index = 0; index < 16 && !system; index++) {
      if (!SendMessageW(sheet, PSM_SETCURSEL, index, 0)) break;
      HWND page = HWND(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      if (page && GetDlgItem(page, 1162) && GetDlgItem(page, 1158)) system = page;
    }
    Say("the options have the system page", system != nullptr);
    if (system) {
      Sleep(500);
      Shot(sheet, L"newuser_14_options_system.png");
      Say("the Quick Launch tick made in the wizard shows ticked",
          SendMessageW(GetDlgItem(system, 1162), BM_GETCHECK, 0, 0) == BST_CHECKED);
      Say("the tray box cleared in the wizard shows cleared",
          SendMessageW(GetDlgItem(system, 1168), BM_GETCHECK, 0, 0) == BST_UNCHECKED);
    }
    ToFront(sheet);
    SendKeys({}, VK_ESCAPE);
    WaitFor([&] { return !IsWindow(sheet) || !IsWindowVisible(sheet); }, 10000);
  }

  // The program's own executable started again with the arguments, as a
  // file manager or an installer starts it; true when that start ended.
  bool StartAgain(const std::wstring& arguments) {
    wchar_t exe[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    HANDLE running = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, g_pid);
    bool named = running && QueryFullProcessImageNameW(running, 0, exe, &size);
    if (running) CloseHandle(running);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" " + arguments;
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    if (!named || !CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return false;
    bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ended;
  }

  // Clicks the items view's empty corner: the view has the focus, and
  // nothing is selected.
  void FocusEmpty() {
    SetForegroundWindow(browser_);
    WaitFor([&] { return GetForegroundWindow() == browser_; }, 5000);
    RECT r;
    GetWindowRect(items_, &r);
    Click({r.right - 40, r.bottom - 40});
    Sleep(300);
  }

  // The keyboard's focus to the item at `index` of the view (Home, then
  // Right), selecting it alone.
  void KeyToItem(int index) {
    SendKeys({}, VK_HOME);
    Sleep(200);
    for (int step = 0; step < index; step++) {
      SendKeys({}, VK_RIGHT);
      Sleep(200);
    }
  }

  // Waits until the items view shows what `wanted` says, on the clock.
  bool Shows(const std::function<bool(const Colours&)>& wanted, const wchar_t* shot, Colours* seen) {
    bool ok = WaitOnClock(
        [&] {
          *seen = CountColours(items_);
          return wanted(*seen);
        },
        60000);
    Shot(items_, shot);
    return ok;
  }

  bool GoToTags() {
    FocusEmpty();
    SendKeys({VK_CONTROL}, 'I');
    bool there = WaitFor([&] { return Title(browser_) == L"Tags"; });
    Say("Ctrl+I shows the tag catalogue's root", there, Title(browser_));
    return there;
  }

  // Closes the browser with its caption's close box, as a hand would, after
  // writing down where it stood.
  void CloseWithCloseBox(const wchar_t* rectFile) {
    RECT r;
    GetWindowRect(browser_, &r);
    WriteText(rectFile, RectText(r));
    Say("the close box closes the browser", e2e::hand::CloseWithCloseBox(browser_), RectText(r));
  }

  int First() {
    if (!Open()) return 1;
    if (!CancelWizard()) return 1;
    // The zip archive is in the list: four items, its name under its icon
    // (the host reads the shot).
    FocusEmpty();
    Sleep(2000);
    Shot(browser_, L"newuser_2_folder.png");
    Colours seen;
    bool all = Shows([](const Colours& c) { return c.red > kShown && c.green > kShown && c.blue > kShown; },
                     L"newuser_2_items.png", &seen);
    Say("the folder shows the three pictures", all, Describe(seen));
    OpenZipFromTheList();
    ShowInFolder();
    // Tag blue.jpg and green.jpg: the list is the long-named picture,
    // arch.zip, blue, green, red.
    KeyToItem(2);
    SendKeys({VK_SHIFT}, VK_RIGHT);
    Sleep(300);
    SendKeys({VK_CONTROL}, 'C');
    Sleep(500);
    if (!GoToTags()) return Finish(L"newuser-rect-1.txt");
    SendKeys({VK_CONTROL}, 'V');
    Sleep(1000);
    FocusEmpty();
    bool tagged = Shows([](const Colours& c) { return c.green > kShown && c.blue > kShown && c.red < 100; },
                        L"newuser_3_tagged.png", &seen);
    Say("pasted into the tag, it holds blue.jpg and green.jpg", tagged, Describe(seen));
    Shot(browser_, L"newuser_3_tagged_browser.png");
    return Finish(L"newuser-rect-1.txt");
  }

  int Second() {
    if (!Open()) return 1;
    RECT now;
    GetWindowRect(browser_, &now);
    std::wstring before = ReadText(L"newuser-rect-1.txt");
    Say("the browser comes back where the close box left it", RectText(now) == before,
        RectText(now) + L" (was " + before + L")");
    Shot(browser_, L"newuser_4_second_start.png");
    ConvertedFileInPlace();
    if (!GoToTags()) return Finish(L"newuser-rect-2.txt");
    FocusEmpty();
    Colours seen;
    bool kept = Shows([](const Colours& c) { return c.green > kShown && c.blue > kShown && c.red < 100; },
                      L"newuser_4_tags_kept.png", &seen);
    Say("after a restart the tag still holds blue.jpg and green.jpg", kept, Describe(seen));
    // Delete takes the first (blue.jpg) off the tag; the file stays.
    SendKeys({}, VK_HOME);
    Sleep(300);
    SendKeys({}, VK_DELETE);
    Sleep(1000);
    FocusEmpty();
    bool removed = Shows([](const Colours& c) { return c.green > kShown && c.blue < 100 && c.red < 100; },
                         L"newuser_5_removed.png", &seen);
    Say("Delete takes blue.jpg off the tag", removed, Describe(seen));
    // E-mail with no mail program that takes attachments: said in words.
    SendKeys({}, VK_HOME);
    Sleep(300);
    SendKeys({VK_CONTROL, VK_SHIFT}, 'E');
    std::wstring said;
    HWND box = AwaitDialog(&said);
    Say("E-mail says plainly that the pictures cannot be sent", said.find(L"cannot be sent") != std::wstring::npos,
        said);
    if (box) {
      ShotWhenStill(box, L"newuser_6_email_refused.png");
      AnswerWithEnter(box);
    }
    SetWallpaper();
    return Finish(L"newuser-rect-2.txt");
  }

  // Tools, Set as Wallpaper, Centered, on the selected green.jpg; OK to the
  // question; the desktop's wallpaper is then the program's picture file.
  void SetWallpaper() {
    FocusEmpty();
    SendKeys({}, VK_HOME);
    Sleep(300);
    SendKeys({VK_MENU}, 'T');
    Sleep(700);
    SendKeys({}, 'W');
    Sleep(700);
    SendKeys({}, 'C');
    HWND box = nullptr;
    bool asked = WaitFor([&] { return (box = ProgramDialog()) != nullptr; }, 20000);
    Say("Set as Wallpaper asks first", asked, asked ? Title(box) : L"");
    if (!asked) return;
    Shot(box, L"newuser_7_wallpaper_question.png");
    SetForegroundWindow(box);
    SendKeys({}, VK_RETURN);
    // The registry's value, as every program reads it at its start (this
    // process's own wallpaper parameter was read once, before the change).
    wchar_t wallpaper[MAX_PATH] = {};
    bool set = WaitFor(
        [&] {
          DWORD size = sizeof(wallpaper);
          wallpaper[0] = 0;
          RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", RRF_RT_REG_SZ, nullptr, wallpaper,
                       &size);
          return std::wstring(wallpaper).find(L"Wallpaper - Quillmarten.bmp") != std::wstring::npos;
        },
        30000);
    Say("the desktop's wallpaper is set to the picture", set, wallpaper);
  }

  int Third(const std::wstring& newFile) {
    if (!Open()) return 1;
    ViewLongName();
    NewFileInPlace(newFile);
    if (!GoToTags()) return Finish(L"newuser-rect-3.txt");
    FocusEmpty();
    Colours seen;
    bool one = Shows([](const Colours& c) { return c.green > kShown && c.blue < 100 && c.red < 100; },
                     L"newuser_8_tags_third.png", &seen);
    Say("after another restart the tag holds green.jpg alone", one, Describe(seen));
    SendKeys({}, VK_HOME);
    Sleep(300);
    SendKeys({VK_CONTROL, VK_SHIFT}, 'E');
    std::wstring said;
    HWND dialog = AwaitDialog(&said);
    Say("with a mail program E-mail asks how to send one file",
        TitleHas(dialog, L"E-mail") && said.find(L"Files to send: 1") != std::wstring::npos, said);
    if (dialog) {
      Sleep(500);
      ShotWhenStill(dialog, L"newuser_9_email_dialog.png");
      Say("OK closes the dialog", AnswerWithEnter(dialog, 20000));
      // The mail program records the message at once; a box would follow a failure.
      Sleep(2000);
      Say("no error follows", ProgramDialog() == nullptr);
    }
    HandOverTwoPictures(newFile);
    CheckHoverOption();
    return Finish(L"newuser-rect-3.txt");
  }

  // The program started again on two pictures while it runs (as a file
  // manager starts it on them): the new start hands each over to the
  // running program, a message apiece, and ends; each file goes to the
  // current viewer, so one viewer ends on the last, green.jpg.
  void HandOverTwoPictures(const std::wstring& newFile) {
    const std::wstring folder = newFile.substr(0, newFile.rfind(L'\\')) + L"\\pictures\\";
    const std::wstring arguments = L"\"" + folder + L"red.jpg\" \"" + folder + L"green.jpg\"";
    bool ended = StartAgain(arguments);
    Say("the program started again on two pictures hands them over and ends", ended, arguments);
    // The viewers: the program's top-level windows other than the browser
    // that hold a picture frame.
    auto viewers = [&] {
      std::vector<HWND> found;
      for (HWND top : ProgramWindows()) {
        bool frame = false;
        EnumChildWindows(
            top,
            [](HWND w, LPARAM p) -> BOOL {
              if (ClassOf(w) != L"ImageFrame") return TRUE;
              *reinterpret_cast<bool*>(p) = true;
              return FALSE;
            },
            LPARAM(&frame));
        if (top != browser_ && frame) found.push_back(top);
      }
      return found;
    };
    std::vector<HWND> shown;
    bool last = WaitFor(
        [&] {
          shown = viewers();
          return shown.size() == 1 && TitleHas(shown[0], L"green.jpg");
        },
        60000);
    std::wstring titles;
    for (HWND v : shown) titles += Title(v) + L" | ";
    Say("the running program shows the last of them in its one viewer", last, titles);
    for (HWND viewer : shown) {
      PostMessageW(viewer, WM_CLOSE, 0, 0);
      WaitFor([&] { return !IsWindow(viewer); }, 20000);
    }
    WaitFor([&] { return IsWindowVisible(browser_) != FALSE; }, 20000);
  }

  // The first picture by name has a long name: Enter opens it in a viewer,
  // whose caption is pictured for the host to read whole.
  void ViewLongName() {
    FocusEmpty();
    SendKeys({}, VK_HOME);
    Sleep(300);
    SendKeys({}, VK_RETURN);
    HWND frame = nullptr;
    bool shown = WaitFor([&] { return (frame = FindProgramWindow(L"ImageFrame")) != nullptr; }, 60000);
    HWND viewer = shown ? GetAncestor(frame, GA_ROOT) : nullptr;
    bool named = shown && WaitFor([&] { return Title(viewer).find(L"IMG_0001.jpg") != std::wstring::npos; });
    Say("Enter opens the long-named picture in a viewer", named, viewer ? Title(viewer) : L"");
    if (!viewer) return;
    Sleep(1500);
    Shot(viewer, L"newuser_7_viewer.png");
    // A double click on the picture (the default setting) closes the
    // viewer and brings the browser back.
    RECT picture;
    GetWindowRect(frame, &picture);
    SetForegroundWindow(viewer);
    Sleep(300);
    Click({(picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2}, 2);
    bool closed = WaitFor([&] { return !IsWindow(viewer); }, 20000);
    bool back = closed && WaitFor([&] { return IsWindowVisible(browser_) != FALSE; }, 20000);
    Say("a double click on the picture closes the viewer and shows the browser", back);
    if (!closed) {
      PostMessageW(viewer, WM_CLOSE, 0, 0);
      WaitFor([&] { return !IsWindow(viewer); }, 20000);
    }
    WaitFor([&] { return IsWindowVisible(browser_) != FALSE; }, 20000);
  }

  // A picture that appears in the shown folder (cyan.jpg, moved in as a
  // converter or a copy would write it) takes its place in the name order:
  // after blue.jpg, before green.jpg, and not at the end after red.jpg.
  void NewFileInPlace(const std::wstring& newFile) {
    std::wstring target = newFile.substr(0, newFile.rfind(L'\\'));
    target = target + L"\\pictures\\cyan.jpg";
    FocusEmpty();
    Say("cyan.jpg is put into the folder", MoveFileW(newFile.c_str(), target.c_str()) != FALSE, target);
    Colours seen;
    bool placed = Shows(
        [](const Colours& c) {
          if (c.cyan < kShown || c.green < kShown || c.blue < kShown) return false;
          int64_t cyan = c.cyanX / c.cyan, green = c.greenX / c.green, blue = c.blueX / c.blue;
          return blue < cyan && cyan < green;
        },
        L"newuser_8_new_file.png", &seen);
    Say("it is listed between blue.jpg and green.jpg, without F5", placed,
        Describe(seen) + L"; columns blue " + std::to_wstring(seen.blue ? seen.blueX / seen.blue : -1) + L", cyan " +
            std::to_wstring(seen.cyan ? seen.cyanX / seen.cyan : -1) + L", green " +
            std::to_wstring(seen.green ? seen.greenX / seen.green : -1));
  }

  // The address bar's text (the browser's child of id 10015; WM_GETTEXT is
  // carried over to another process's edit).
  std::wstring AddressText() {
    HWND edit = nullptr;
    EnumChildWindows(
        browser_,
        [](HWND w, LPARAM p) -> BOOL {
          if (GetDlgCtrlID(w) != 10015) return TRUE;
          *reinterpret_cast<HWND*>(p) = w;
          return FALSE;
        },
        LPARAM(&edit));
    wchar_t text[MAX_PATH] = {};
    if (edit) SendMessageTimeoutW(edit, WM_GETTEXT, MAX_PATH, LPARAM(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
  }

  // Whether the browser shows arch.zip's one picture (inside.jpg, red) and
  // names the archive in its title and address bar.
  bool InTheArchive(const char* step, const wchar_t* shot) {
    bool entered = WaitFor([&] { return Title(browser_) == L"arch.zip"; }, 30000);
    Colours seen;
    bool inside = entered && Shows([](const Colours& c) { return c.red > kShown && c.green < 100 && c.blue < 100; },
                                   shot, &seen);
    std::wstring address = AddressText();
    bool named = address.size() > 9 && address.compare(address.size() - 9, 9, L"\\arch.zip") == 0;
    Say(step, entered && inside && named,
        L"title " + Title(browser_) + L", address " + address + L"; " + Describe(seen));
    return entered;
  }

  // Back to the folder (Alt+Left) with its three pictures.
  void BackToTheFolder() {
    SendKeys({VK_MENU}, VK_LEFT);
    bool back = WaitFor([&] { return Title(browser_) == folderName_; }, 30000);
    Colours seen;
    back = back && Shows([](const Colours& c) { return c.red > kShown && c.green > kShown && c.blue > kShown; },
                         L"newuser_2_back.png", &seen);
    Say("Alt+Left goes back to the folder", back, Title(browser_) + L"; " + Describe(seen));
  }

  // The zip archive listed beside the pictures opens from the list, as a
  // folder does: Enter on it, then a double click on its cell. The list is
  // the long-named (magenta) picture, arch.zip, blue, green, red: the
  // archive's cell lies halfway between the magenta and the blue one.
  void OpenZipFromTheList() {
    FocusEmpty();
    KeyToItem(1);
    SendKeys({}, VK_RETURN);
    if (InTheArchive("Enter on arch.zip in the list opens the archive", L"newuser_2_zip_enter.png")) BackToTheFolder();
    FocusEmpty();
    RECT r;
    GetWindowRect(items_, &r);
    std::vector<unsigned char> pixels = Grab(r);
    const size_t width = size_t(r.right - r.left);
    int64_t magenta = 0, blue = 0, magentaX = 0, magentaY = 0, blueX = 0, blueY = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
      int b = pixels[i], g = pixels[i + 1], rd = pixels[i + 2];
      int64_t x = int64_t((i / 4) % width), y = int64_t((i / 4) / width);
      if (rd > 150 && g < 90 && b > 150) magenta++, magentaX += x, magentaY += y;
      if (b > 180 && rd < 90 && g < 110) blue++, blueX += x, blueY += y;
    }
    bool found = magenta > kShown && blue > kShown;
    POINT cell = {};
    if (found) {
      cell = {LONG(r.left + (magentaX / magenta + blueX / blue) / 2), LONG(r.top + (magentaY / magenta + blueY / blue) / 2)};
      found = std::llabs(magentaY / magenta - blueY / blue) < 20;  // one row
    }
    Say("arch.zip's cell is found between the magenta and the blue picture", found,
        L"at " + std::to_wstring(cell.x) + L" " + std::to_wstring(cell.y));
    if (!found) return;
    Click(cell, 2);
    if (InTheArchive("a double click on arch.zip in the list opens the archive", L"newuser_2_zip_double_click.png"))
      BackToTheFolder();
  }

  // Show in Folder (Ctrl+L) on a picture: the system's file manager opens at
  // the picture's folder (its window named after the folder), not at the
  // desktop. Its window is closed again.
  void ShowInFolder() {
    FocusEmpty();
    SendKeys({}, VK_END);
    Sleep(300);
    auto fileManager = [](const std::wstring& title) {
      struct Search {
        std::wstring title;
        HWND hit;
      } search = {title, nullptr};
      EnumWindows(
          [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == g_pid || pid == GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
            if (Title(w) != s->title) return TRUE;
            s->hit = w;
            return FALSE;
          },
          LPARAM(&search));
      return search.hit;
    };
    SendKeys({VK_CONTROL}, 'L');
    HWND window = nullptr;
    bool shown = WaitFor([&] { return (window = fileManager(folderName_)) != nullptr; }, 60000);
    HWND desktop = shown ? nullptr : fileManager(L"Desktop");
    if (shown) Shot(window, L"newuser_2_show_in_folder.png");
    Say("Ctrl+L opens the file manager at the picture's folder", shown,
        shown ? Title(window) : (desktop ? L"it opened at the desktop" : L"no window named after the folder"));
    for (HWND w : {window, desktop}) {
      if (!w) continue;
      PostMessageW(w, WM_CLOSE, 0, 0);
      WaitFor([&] { return !IsWindow(w); }, 20000);
    }
  }

  // Every blue pixel of the items view left of every green one: blue.jpg
  // and blue.tif come before green.jpg in the name order.
  bool BlueBeforeGreen(std::wstring* detail) {
    RECT r;
    GetWindowRect(items_, &r);
    std::vector<unsigned char> pixels = Grab(r);
    const size_t width = size_t(r.right - r.left);
    int64_t blue = 0, green = 0, lastBlue = -1, firstGreen = INT64_MAX;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
      int b = pixels[i], g = pixels[i + 1], rd = pixels[i + 2];
      int64_t x = int64_t((i / 4) % width);
      if (b > 180 && rd < 90 && g < 110) blue++, lastBlue = std::max(lastBlue, x);
      if (g > 150 && rd < 90 && b < 150) green++, firstGreen = std::min(firstGreen, x);
    }
    *detail = L"blue " + std::to_wstring(blue) + L" up to column " + std::to_wstring(lastBlue) + L", green " +
              std::to_wstring(green) + L" from column " + std::to_wstring(green ? firstGreen : -1);
    // Two blue thumbnails to one green one: the converted picture is drawn too.
    return green > kShown && blue > green + kShown && lastBlue < firstGreen;
  }

  // Every file shown (View, Filter, All Files): a conversion's temporary
  // file is among the files listed then. blue.jpg converted (Ctrl+Shift+C,
  // the dialog's OK: TIFF into the picture's own folder) takes its place in
  // the name order as blue.tif, before green.jpg; F5 keeps that order, and
  // the next start lists the folder by name again (run 3's new file takes
  // its place).
  void ConvertedFileInPlace() {
    FocusEmpty();
    SendKeys({VK_MENU}, 'V');
    Sleep(700);
    SendKeys({}, 'L');
    Sleep(700);
    SendKeys({}, 'A');
    Sleep(1000);
    // The list: the long-named picture, arch.zip, blue.jpg, green.jpg, red.jpg.
    FocusEmpty();
    KeyToItem(2);
    SendKeys({VK_CONTROL, VK_SHIFT}, 'C');
    std::wstring said;
    HWND dialog = AwaitDialog(&said);
    Say("Ctrl+Shift+C asks how to convert blue.jpg", TitleHas(dialog, L"Convert"), dialog ? Title(dialog) : L"");
    if (!dialog) return;
    Shot(dialog, L"newuser_4_convert.png");
    AnswerWithEnter(dialog, 20000);
    // The progress window closes by itself once the picture is written.
    WaitFor([&] { return ProgramDialog() == nullptr; }, 60000);
    std::wstring detail;
    bool placed = WaitOnClock([&] { return BlueBeforeGreen(&detail); }, 60000);
    Shot(items_, L"newuser_4_converted.png");
    Say("the converted blue.tif is listed after blue.jpg, before green.jpg", placed, detail);
    FocusEmpty();
    SendKeys({}, VK_F5);
    Sleep(1500);
    placed = WaitOnClock([&] { return BlueBeforeGreen(&detail); }, 60000);
    Shot(items_, L"newuser_4_refreshed.png");
    Say("F5 keeps it there", placed, detail);
  }

  // The options' file-association page shows each type's icon beside its
  // row: the picture types' landscape (a green hill under a yellow sun) and
  // the camera raw types' camera, told by their colours in the list's left
  // strip, where blank icon slots would leave only the check boxes.
  void CheckFileTypeIcons(HWND sheet) {
    HWND list = nullptr;
    for (int page = 0; page < 16 && !list; page++) {
      if (!SendMessageW(sheet, PSM_SETCURSEL, page, 0)) break;
      HWND shown = HWND(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      HWND control = shown ? GetDlgItem(shown, 1010) : nullptr;
      if (control && ClassOf(control) == L"SysListView32") list = control;
    }
    Say("the options have the file-association page", list != nullptr);
    if (!list) return;
    int hill = 0, sun = 0;
    bool drawn = WaitFor(
        [&] {
          RECT r;
          GetWindowRect(list, &r);
          r.right = std::min(r.left + 48, r.right);
          std::vector<unsigned char> pixels = Grab(r);
          hill = sun = 0;
          for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            int b = pixels[i], g = pixels[i + 1], rd = pixels[i + 2];
            if (g > 130 && rd < 80 && b < 80) hill++;
            if (rd > 220 && g > 170 && b < 80) sun++;
          }
          return hill >= 20 && sun >= 6;
        },
        20000);
    Shot(list, L"newuser_11_file_type_icons.png");
    Say("the file types' rows show their icons", drawn,
        L"hill pixels " + std::to_wstring(hill) + L", sun pixels " + std::to_wstring(sun));
    SendMessageW(sheet, PSM_SETCURSEL, 0, 0);
  }

  // The options' browser page says what Ctrl does to the hover previews:
  // held, it turns them off while they are on (and on while they are off).
  void CheckHoverOption() {
    FocusEmpty();
    SendKeys({VK_MENU}, 'O');
    HWND sheet = nullptr;
    bool shown = WaitFor([&] { return (sheet = ProgramDialog()) != nullptr; }, 30000);
    std::wstring said = shown ? DialogTexts(sheet) : L"";
    Say("the options name what holding Ctrl does to the previews",
        said.find(L"Holding Ctrl turns it off (or on)") != std::wstring::npos &&
            said.find(L"Only while Ctrl is held") == std::wstring::npos);
    if (!shown) return;
    Sleep(500);
    Shot(sheet, L"newuser_10_options.png");
    CheckFileTypeIcons(sheet);
    SetForegroundWindow(sheet);
    SendKeys({}, VK_ESCAPE);
    WaitFor([&] { return !IsWindow(sheet) || !IsWindowVisible(sheet); }, 10000);
  }

 private:
  int Finish(const wchar_t* rectFile) {
    if (browser_ && IsWindow(browser_)) CloseWithCloseBox(rectFile);
    return g_failures == 0 ? 0 : 1;
  }

  static void WriteText(const wchar_t* name, const std::wstring& text) {
    FILE* f = _wfopen((g_shots + L"\\" + name).c_str(), L"wb");
    if (!f) return;
    std::fprintf(f, "%ls\n", text.c_str());
    std::fclose(f);
  }

  static std::wstring ReadText(const wchar_t* name) {
    FILE* f = _wfopen((g_shots + L"\\" + name).c_str(), L"rb");
    if (!f) return L"";
    char line[256] = {};
    if (!std::fgets(line, sizeof(line), f)) line[0] = 0;
    std::fclose(f);
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return std::wstring(s.begin(), s.end());
  }

  std::wstring folderName_;
  HWND items_ = nullptr;
  HWND browser_ = nullptr;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: newuser_driver first|second|third|wizard|wizard-shutdown|tags FOLDER_NAME SHOTS_FOLDER"
                 " [NEW_FILE|PICTURE|FOLDER]\n");
    return 2;
  }
  g_shots = argv[3];
  CreateDirectoryW(g_shots.c_str(), nullptr);
  std::wstring mode = argv[1];
  Run run(argv[2]);
  if (mode == L"first") return run.First();
  if (mode == L"second") return run.Second();
  if (mode == L"third") return run.Third(argc > 4 ? argv[4] : L"");
  if (mode == L"wizard") return run.WizardFinished(argc > 4 ? argv[4] : L"");
  if (mode == L"wizard-shutdown") return run.WizardShutdown();
  if (mode == L"tags" && argc > 4) return DriveTagsByHand(argv[2], argv[4]);
  return 2;
}

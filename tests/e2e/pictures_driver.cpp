// Drives the built program from another process on a folder of camera
// pictures, as a new user meets them: at the first start the properties
// pane shows a JPEG's Exif; a converted picture is listed at once; the main
// keyboard's '+' zooms; in the viewer a sideways picture is turned
// upright; an edit asks before it is saved when the viewer steps on (the
// setting "Ask before saving an edited picture" is on as shipped), and the
// picture stays painted behind the question and in the adjustment dialog's
// live preview; No keeps the file, Yes writes it; with the setting switched
// off in the options an edit is written at once.
//   pictures_driver.exe PROGRAM.exe FOLDER SHOTS_FOLDER
// It sees only window classes, titles, places and the screen, and keeps a
// picture of the screen after each step in SHOTS_FOLDER (pictures-e2e.sh
// checks them and the files with the host's tools). Prints one line per
// step; exits 0 when every step was seen to happen.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver_common.h"
#include "driver_hand.h"
#include "support/qmtest.h"

using namespace e2e;

namespace {


// The first visible window among the program's windows and their
// descendants whose class (and title, when given) match.
HWND FindProgramWindow(const wchar_t* cls, const wchar_t* title = nullptr) {
  struct Search {
    const wchar_t* cls;
    const wchar_t* title;
    HWND hit;
  } search = {cls, title, nullptr};
  auto matches = [](HWND w, const Search& s) {
    return (!s.cls || ClassOf(w) == s.cls) && (!s.title || Title(w) == s.title);
  };
  for (HWND top : ProgramWindows()) {
    if (matches(top, search)) return top;
    EnumChildWindows(
        top,
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          if (IsWindowVisible(w) && (!s->cls || ClassOf(w) == s->cls) && (!s->title || Title(w) == s->title)) {
            s->hit = w;
            return FALSE;
          }
          return TRUE;
        },
        LPARAM(&search));
    if (search.hit) return search.hit;
  }
  return nullptr;
}

// A child of `parent` with this text (a dialog's button or check box).
HWND ChildWithText(HWND parent, const std::wstring& text) {
  struct Search {
    const std::wstring* text;
    HWND hit;
  } search = {&text, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        std::wstring title = Title(w);
        std::wstring plain;
        for (wchar_t c : title) {
          if (c != L'&') plain += c;
        }
        if (IsWindowVisible(w) && plain == *s->text) {
          s->hit = w;
          return FALSE;
        }
        return TRUE;
      },
      LPARAM(&search));
  return search.hit;
}

// The screen under the window, as the user sees it (dialogs over it included).
using e2e::hand::Shot;

// Where a window lies within another's shot, for the checks: "NAME x y w h".
void NoteRect(const wchar_t* name, HWND inner, HWND outer) {
  RECT a, b;
  if (!GetWindowRect(inner, &a) || !GetWindowRect(outer, &b)) return;
  std::wstring path = g_shots + L"\\rects.txt";
  FILE* f = _wfopen(path.c_str(), L"ab");
  if (!f) return;
  std::fprintf(f, "%ls %ld %ld %ld %ld\n", name, a.left - b.left, a.top - b.top, a.right - a.left, a.bottom - a.top);
  std::fclose(f);
}

void TypeText(const wchar_t* text) {
  for (const wchar_t* c = text; *c; c++) SendKeys({}, WORD(*c));  // digits: their virtual keys
}

void ClickWindow(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  Click({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, 1);
}

HWND ViewerWindow() {
  HWND frame = FindProgramWindow(L"ImageFrame");
  return frame ? GetAncestor(frame, GA_ROOT) : nullptr;
}

// A value typed into a dialog's edit box, as a user selects and types over it.
void TypeInto(HWND box, const wchar_t* text) {
  ClickWindow(box);
  SendKeys({}, VK_END);
  SendKeys({VK_SHIFT}, VK_HOME);
  TypeText(text);
}

class Run {
 public:
  Run(const std::wstring& program, const std::wstring& folder) : program_(program), folder_(folder) {}
  int Go();

 private:
  bool Start();
  int End(int code);
  bool FirstStartProperties();
  bool ConvertLast();
  bool OpenViewer();
  bool ZoomWithPlus();
  bool TurnUpright();
  bool AskBeforeSaving();
  bool Brighten(const wchar_t* previewShot);
  bool StepAndAnswer(WORD key, WORD answer, const wchar_t* shot, const wchar_t* next);
  bool SwitchAskingOff();
  bool EditSavedAtOnce();

  std::wstring program_, folder_;
  PROCESS_INFORMATION pi_ = {};
  HWND browser_ = nullptr, items_ = nullptr, viewer_ = nullptr;
};

bool Run::Start() {
  std::wstring command = L"\"" + program_ + L"\" \"" + folder_ + L"\"";
  STARTUPINFOW si = {sizeof(si)};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) {
    Say("start", false, command);
    return false;
  }
  g_pid = pi_.dwProcessId;
  CloseHandle(pi_.hThread);
  bool shown = WaitFor([&] { return (items_ = FindProgramWindow(L"QuillmartenItemsView")) != nullptr; }, 120000);
  Say("the browser shows the folder's items", shown);
  if (shown) browser_ = GetAncestor(items_, GA_ROOT);
  return shown;
}

int Run::End(int code) {
  // Closing the program as the user would; a program that will not go is ended.
  for (HWND top : ProgramWindows()) PostMessageW(top, WM_CLOSE, 0, 0);
  // (A two-core machine running other programs beside it took over a minute.)
  if (WaitForSingleObject(pi_.hProcess, 180000) != WAIT_OBJECT_0) {
    std::wstring left;
    for (HWND top : ProgramWindows()) left += ClassOf(top) + L" \"" + Title(top) + L"\" ";
    Say("the program ends when its windows close", false, left.empty() ? L"no window left" : left);
    TerminateProcess(pi_.hProcess, 99);
    code = 1;
  }
  CloseHandle(pi_.hProcess);
  return code == 0 && g_failures == 0 ? 0 : 1;
}

// The left pane's second tab shows the properties; a click on the first
// thumbnail previews that picture, and its rows fill the list.
bool Run::FirstStartProperties() {
  HWND tags = FindProgramWindow(L"TagsContainer");
  Say("the browser has its left pane", tags != nullptr);
  if (!tags) return false;
  RECT pane;
  GetWindowRect(tags, &pane);
  HWND list = nullptr;
  for (int attempt = 0; attempt < 10 && !list; attempt++) {
    Click({pane.left + (pane.right - pane.left) * 3 / 4, pane.top + 10}, 1);
    WaitFor([&] { return (list = FindProgramWindow(nullptr, L"PropertiesMain")) != nullptr; }, 3000);
  }
  Say("the Properties tab shows the properties list", list != nullptr);
  if (!list) return false;
  RECT area;
  GetWindowRect(items_, &area);
  Click({area.left + 60, area.top + 50}, 1);
  // The rows come with the preview's decode; the picture is kept for the
  // host's checks once the list has settled.
  HWND preview = FindProgramWindow(L"ImageWindow");
  bool previewed = WaitFor([&] { return preview && IsWindowVisible(preview); }, 30000);
  Sleep(3000);
  Shot(list, L"pictures_1_properties.png");
  Shot(browser_, L"pictures_1_browser.png");
  Say("a click on the first thumbnail previews it", previewed);
  return true;
}

// The last picture (End), converted by Ctrl+Shift+C with the dialog's
// defaults (TIFF, into the picture's folder): the browser must list the new
// file without F5, which the viewer's "n of 5" shows below.
bool Run::ConvertLast() {
  RECT area;
  GetWindowRect(items_, &area);
  Click({area.left + 60, area.top + 50}, 1);
  Sleep(300);
  SendKeys({}, VK_END);
  // The command waits for the preview of the focused picture: asked again
  // until the dialog comes.
  HWND dialog = nullptr;
  bool asked = false;
  for (int attempt = 0; attempt < 6 && !asked; attempt++) {
    Sleep(1000);
    SendKeys({VK_CONTROL, VK_SHIFT}, 'C');
    asked = WaitFor([&] { return (dialog = ProgramDialog()) != nullptr; }, 4000);
  }
  Say("Ctrl+Shift+C opens the convert dialog", asked, asked ? Title(dialog) : L"");
  if (!asked) return false;
  Sleep(300);
  SendKeys({}, VK_RETURN);
  std::wstring converted = folder_ + L"\\a4.tif";
  bool written = WaitFor([&] {
    return GetFileAttributesW(converted.c_str()) != INVALID_FILE_ATTRIBUTES && !ProgramDialog();
  }, 30000);
  Say("OK converts a4.jpg into a4.tif beside it", written);
  Sleep(500);  // the folder's change settles
  return written;
}

bool Run::OpenViewer() {
  RECT area;
  GetWindowRect(items_, &area);
  for (int attempt = 0; attempt < 12 && !viewer_; attempt++) {
    Click({area.left + 60, area.top + 50}, 2);
    WaitFor([&] { return (viewer_ = ViewerWindow()) != nullptr; }, 10000);
  }
  bool opened = viewer_ && WaitFor([&] { return TitleHas(viewer_, L"a1.jpg"); });
  Say("a double click opens the viewer on a1.jpg", opened, viewer_ ? Title(viewer_) : L"");
  if (!opened) return false;
  SetForegroundWindow(viewer_);
  bool listed = WaitFor([&] { return TitleHas(viewer_, L"(1 of 5)"); }, 10000);
  Say("the folder's list holds the converted a4.tif without F5", listed, Title(viewer_));
  return true;
}

// The zoom the viewer's title shows ("... @ 97.71% ..."), or 0.
double TitleZoom(HWND viewer) {
  std::wstring title = Title(viewer);
  size_t at = title.find(L" @ ");
  return at == std::wstring::npos ? 0.0 : _wtof(title.c_str() + at + 3);
}

// '+' of the main keyboard (Shift and =) zooms in; Ctrl+Num / goes back to
// shrink to fit, which the steps below rely on.
bool Run::ZoomWithPlus() {
  bool shown = WaitFor([&] { return TitleHas(viewer_, L"1280x960") && TitleZoom(viewer_) > 0; });
  double fit = TitleZoom(viewer_);
  SendKeys({VK_SHIFT}, VK_OEM_PLUS);
  bool larger = shown && WaitFor([&] { return TitleZoom(viewer_) > fit * 1.05; }, 10000);
  Say("'+' of the main keyboard zooms in", larger, Title(viewer_));
  SendKeys({VK_CONTROL}, VK_DIVIDE);
  bool back = WaitFor([&] { return TitleZoom(viewer_) == fit; }, 10000);
  Say("Ctrl+Num / shrinks it to fit again", back, Title(viewer_));
  return back;
}

// The sideways camera picture (stored 1280 x 960, orientation 6) is turned
// a quarter clockwise: its file is turned at once.
bool Run::TurnUpright() {
  bool shown = WaitFor([&] { return TitleHas(viewer_, L"1280x960"); });
  Sleep(500);
  Shot(viewer_, L"pictures_2_sideways.png");
  SendKeys({VK_CONTROL, VK_MENU}, VK_RIGHT);
  bool turned = shown && WaitFor([&] { return TitleHas(viewer_, L"a1.jpg - 960x1280") && !TitleHas(viewer_, L"*"); });
  Say("Ctrl+Alt+Right turns the sideways picture upright", turned, Title(viewer_));
  Sleep(500);
  Shot(viewer_, L"pictures_3_upright.png");
  return turned;
}

// Brightness +40 in the real dialog with its live preview on; the screen is
// kept while the dialog is up.
bool Run::Brighten(const wchar_t* previewShot) {
  SendKeys({VK_CONTROL}, 'B');
  HWND dialog = nullptr;
  bool asked = WaitFor([&] { return (dialog = ProgramDialog()) != nullptr; });
  Say("Ctrl+B asks for brightness and contrast", asked);
  if (!asked) return false;
  HWND preview = ChildWithText(dialog, L"Preview");
  Say("the dialog offers its live preview", preview != nullptr);
  if (preview && SendMessageW(preview, BM_GETCHECK, 0, 0) != BST_CHECKED) ClickWindow(preview);
  TypeInto(GetDlgItem(dialog, 1220), L"40");
  Sleep(1500);  // the preview worker's result, painted
  if (previewShot) {
    Shot(viewer_, previewShot);
    NoteRect(previewShot, dialog, viewer_);
  }
  SendKeys({}, VK_RETURN);
  bool edited = WaitFor([&] { return !IsWindow(dialog) && TitleHas(viewer_, L"*"); }, 180000);
  Say("OK leaves an edit waiting for Save", edited,
      Title(viewer_) + (IsWindow(dialog) ? L" (the dialog is still open)" : L""));
  return edited;
}

// The key steps on: the save question comes, over the still painted
// picture; the answer is clicked, and the viewer shows `next`.
bool Run::StepAndAnswer(WORD key, WORD answer, const wchar_t* shot, const wchar_t* next) {
  SendKeys({}, key);
  HWND box = nullptr;
  bool asked = WaitFor([&] { return (box = ProgramDialog()) != nullptr; }, 20000);
  Say("stepping on from an edited picture asks whether to save it", asked);
  if (!asked) return false;
  Sleep(1000);
  Shot(viewer_, shot);
  NoteRect(shot, box, viewer_);
  HWND button = GetDlgItem(box, answer);
  Say("the question offers Yes, No and Cancel",
      button && GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO) && GetDlgItem(box, IDCANCEL));
  if (!button) return false;
  ClickWindow(button);
  bool moved = WaitFor([&] { return !IsWindow(box) && TitleHas(viewer_, next) && !TitleHas(viewer_, L"*"); });
  Say(answer == IDYES ? "Yes saves and steps on" : "No steps on without saving", moved, Title(viewer_));
  return moved;
}

// a2.jpg brightened, and No when the viewer steps on; a3.jpg brightened,
// and Yes when it steps on again.
bool Run::AskBeforeSaving() {
  SendKeys({}, VK_SPACE);
  bool next = WaitFor([&] { return TitleHas(viewer_, L"a2.jpg - 6000x4000") && !TitleHas(viewer_, L"*"); });
  Say("Space shows a2.jpg without asking after the lossless turn", next, Title(viewer_));
  if (!next) return false;
  Sleep(3000);  // the 24-megapixel picture's decode, painted
  Shot(viewer_, L"pictures_4_before.png");
  if (!Brighten(L"pictures_5_preview.png") ||
      !StepAndAnswer(VK_SPACE, IDNO, L"pictures_6_question.png", L"a3.jpg"))
    return false;
  Sleep(1000);
  return Brighten(nullptr) && StepAndAnswer(VK_SPACE, IDYES, L"pictures_7_question_yes.png", L"a4.jpg");
}

// The viewer's options (Alt+O): the check box "Ask before saving an edited picture"
// cleared, OK.
bool Run::SwitchAskingOff() {
  SetForegroundWindow(viewer_);
  SendKeys({VK_MENU}, 'O');  // Tools, Options
  HWND sheet = nullptr;
  bool opened = WaitFor([&] { return (sheet = ProgramDialog()) != nullptr; }, 20000);
  Say("Tools, Options opens the options", opened, opened ? Title(sheet) : L"");
  if (!opened) return false;
  // The Browser page has a box of the same words for the browser's own
  // setting: the viewer's is on the second page, "Viewer".
  HWND tabs = FindWindowExW(sheet, nullptr, L"SysTabControl32", nullptr);
  SetForegroundWindow(sheet);
  RECT strip = {};
  if (tabs) GetWindowRect(tabs, &strip);
  // The tabs' own places are not to be had from outside: clicks along the
  // strip until the second one is chosen.
  for (int x = strip.left + 70; tabs && x < strip.left + 260 && SendMessageW(tabs, TCM_GETCURSEL, 0, 0) != 1;
       x += 15) {
    Click({x, strip.top + 10}, 1);
    WaitFor([&] { return SendMessageW(tabs, TCM_GETCURSEL, 0, 0) == 1; }, 500);
  }
  Sleep(500);
  HWND box = ChildWithText(sheet, L"Ask before saving an edited picture");
  Say("the Viewer page offers \"Ask before saving an edited picture\"", box != nullptr);
  if (!box) return false;
  if (SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) ClickWindow(box);
  bool cleared = WaitFor([&] { return SendMessageW(box, BM_GETCHECK, 0, 0) != BST_CHECKED; }, 5000);
  Say("a click clears it", cleared);
  Shot(sheet, L"pictures_8_options.png");
  HWND ok = GetDlgItem(sheet, IDOK);
  if (ok) ClickWindow(ok);
  bool closed = WaitFor([&] { return !IsWindow(sheet); }, 20000);
  Say("OK closes the options", closed);
  return cleared && closed;
}

// With the setting off, an edit of a4.jpg is written at once and stepping
// back asks nothing.
bool Run::EditSavedAtOnce() {
  SetForegroundWindow(viewer_);
  SendKeys({VK_CONTROL}, 'B');
  HWND dialog = nullptr;
  bool asked = WaitFor([&] { return (dialog = ProgramDialog()) != nullptr; });
  Say("Ctrl+B asks again", asked);
  if (!asked) return false;
  // Without the live preview: an edit kept from the preview is the
  // preview's picture, which is not written at once.
  HWND preview = ChildWithText(dialog, L"Preview");
  if (preview && SendMessageW(preview, BM_GETCHECK, 0, 0) == BST_CHECKED) ClickWindow(preview);
  TypeInto(GetDlgItem(dialog, 1220), L"40");
  SendKeys({}, VK_RETURN);
  bool saved = WaitFor([&] { return !IsWindow(dialog) && TitleHas(viewer_, L"a4.jpg") && !TitleHas(viewer_, L"*"); });
  Say("with asking off the edit is written at once", saved, Title(viewer_));
  SendKeys({}, VK_BACK);
  bool stepped = WaitFor([&] { return TitleHas(viewer_, L"a3.jpg"); }, 20000);
  Sleep(1000);
  stepped = stepped && !ProgramDialog();
  Say("and stepping back asks nothing", stepped, Title(viewer_));
  Shot(viewer_, L"pictures_9_saved_at_once.png");
  return saved && stepped;
}

int Run::Go() {
  if (!Start()) return End(1);
  bool ok = FirstStartProperties() && ConvertLast() && OpenViewer() && ZoomWithPlus() && TurnUpright() && AskBeforeSaving() && SwitchAskingOff() &&
            EditSavedAtOnce();
  return End(ok ? 0 : 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pictures_driver PROGRAM.exe FOLDER SHOTS_FOLDER\n");
    return 2;
  }
  g_shots = argv[3];
  CreateDirectoryW(g_shots.c_str(), nullptr);
  Run run(argv[1], argv[2]);
  return run.Go();
}

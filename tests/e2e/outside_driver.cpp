// Drives the built program from another process, as a user at the screen
// would: it starts Quillmarten.exe on a folder exactly as run.sh does (no
// test hooks, so the real dialogs and questions show), double clicks the
// first thumbnail, and in the viewer steps next and back, zooms, goes full
// screen and back, turns the picture, brightens it in the real dialog and
// saves it. It sees only what anyone outside sees: window classes, titles
// and places, and the screen, of which it keeps a picture after each step.
//   outside_driver.exe PROGRAM.exe FOLDER SHOTS_FOLDER
// With --video it goes the road of a video over a folder of videos (ending
// with another folder picked in the tree while one plays), with
// --subtitles it previews and plays subtitled videos and keeps their
// pictures, with --controls it reads a player's clock and seek bar.
// Prints one line per step; exits 0 when every step was seen to happen.
// outside-e2e.sh checks the saved file with the host's tools.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "driver_common.h"
#include "driver_hand.h"
#include "support/qmtest.h"

using namespace e2e;

namespace {


using hand::FindProgramWindow;
using hand::Shot;
using hand::ShotRect;

void TypeText(const wchar_t* text) {
  for (const wchar_t* c = text; *c; c++) SendKeys({}, WORD(*c));  // digits: their virtual keys
}

// The first visible window of the class under `root` (itself included).
HWND FindWindowUnder(HWND root, const wchar_t* cls) {
  if (ClassOf(root) == cls) return root;
  struct Search {
    const wchar_t* cls;
    HWND hit;
  } search = {cls, nullptr};
  EnumChildWindows(
      root,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (!IsWindowVisible(w) || ClassOf(w) != s->cls) return TRUE;
        s->hit = w;
        return FALSE;
      },
      LPARAM(&search));
  return search.hit;
}

// The viewer's top-level window: the one holding an "ImageFrame".
HWND ViewerWindow() {
  HWND frame = FindProgramWindow(L"ImageFrame");
  return frame ? GetAncestor(frame, GA_ROOT) : nullptr;
}

// Full screen: the whole screen, kept above other windows, without a
// caption (a maximised viewer also covers a screen without a task bar).
bool FullScreen(HWND w) {
  RECT r;
  return GetWindowRect(w, &r) && r.left <= 0 && r.top <= 0 && r.right >= GetSystemMetrics(SM_CXSCREEN) &&
         r.bottom >= GetSystemMetrics(SM_CYSCREEN) && (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) &&
         !(GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION);
}

}  // namespace

// Starts the program on the folder; `end` closes it as the user would and
// ends one that will not go.
struct Program {
  PROCESS_INFORMATION pi = {};
  bool Start(const std::wstring& exe, const std::wstring& folder) {
    std::wstring command = L"\"" + exe + L"\" \"" + folder + L"\"";
    STARTUPINFOW si = {sizeof(si)};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      Say("start", false, command);
      return false;
    }
    g_pid = pi.dwProcessId;
    CloseHandle(pi.hThread);
    return true;
  }
  int End(int code) {
    for (HWND top : ProgramWindows()) PostMessageW(top, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
      Say("the program ends when its windows close", false);
      TerminateProcess(pi.hProcess, 99);
      code = 1;
    }
    CloseHandle(pi.hProcess);
    return code;
  }
};

int VideoRoad(const std::wstring& exe, const std::wstring& folder);
int SubtitlesRoad(const std::wstring& exe, const std::wstring& folder);
int ControlsRoad(const std::wstring& exe, const std::wstring& folder);

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc == 5 ? argv[1] : L"";
  const bool video = mode == L"--video", subtitles = mode == L"--subtitles", controls = mode == L"--controls";
  if (argc != 4 && !video && !subtitles && !controls) {
    std::fprintf(stderr, "usage: outside_driver [--video|--subtitles|--controls] PROGRAM.exe FOLDER SHOTS_FOLDER\n");
    return 2;
  }
  if (video || subtitles || controls) argv++;
  g_shots = argv[3];
  CreateDirectoryW(g_shots.c_str(), nullptr);
  if (video) return VideoRoad(argv[1], argv[2]);
  if (subtitles) return SubtitlesRoad(argv[1], argv[2]);
  if (controls) return ControlsRoad(argv[1], argv[2]);
  Program program;
  if (!program.Start(argv[1], argv[2])) return 1;
  auto end = [&](int code) { return program.End(code); };

  // The browser on the folder, its thumbnails in the items view.
  HWND items = nullptr;
  bool shown = WaitFor([&] { return (items = FindProgramWindow(L"QuillmartenItemsView")) != nullptr; }, 120000);
  Say("the browser shows the folder's items", shown);
  if (!shown) return end(1);
  HWND browser = GetAncestor(items, GA_ROOT);
  Sleep(3000);  // the thumbnails come in on their own threads; the picture is only kept
  Shot(browser, L"outside_1_browser.png");

  // A double click on the first thumbnail (top left of the items view) opens
  // the viewer on p1.jpg.
  // The folder is listed on its own thread: a double click before the items
  // are in the view meets nothing, and is given again until a viewer comes
  // (never once one is there, where it would land on the viewer).
  RECT area;
  GetWindowRect(items, &area);
  HWND viewer = nullptr;
  for (int attempt = 0; attempt < 12 && !viewer; attempt++) {
    Click({area.left + 60, area.top + 50}, 2);
    WaitFor([&] { return (viewer = ViewerWindow()) != nullptr; }, 10000);
  }
  bool opened = viewer && WaitFor([&] { return TitleHas(viewer, L"p1.jpg"); });
  Say("a double click opens the viewer on p1.jpg", opened, viewer ? Title(viewer) : L"");
  if (!opened) return end(1);
  SetForegroundWindow(viewer);
  Shot(viewer, L"outside_2_viewer.png");

  struct Step {
    const char* what;
    std::initializer_list<WORD> held;
    WORD key;
    std::function<bool()> seen;
    const wchar_t* shot;
  };
  const Step steps[] = {
      {"Space shows the next picture", {}, VK_SPACE, [&] { return TitleHas(viewer, L"p2.jpg"); },
       L"outside_3_next.png"},
      {"Backspace shows the previous one", {}, VK_BACK, [&] { return TitleHas(viewer, L"p1.jpg"); },
       L"outside_4_previous.png"},
      {"Ctrl+A shows it at 100 %", {VK_CONTROL}, 'A', [&] { return TitleHas(viewer, L"@ 100.00%"); },
       L"outside_5_actual.png"},
      {"+ zooms in", {}, VK_ADD, [&] { return !TitleHas(viewer, L"@ 100.00%"); }, L"outside_6_zoom.png"},
      {"F11 goes full screen", {}, VK_F11, [&] { return FullScreen(viewer); }, L"outside_7_full_screen.png"},
      {"Escape leaves full screen", {}, VK_ESCAPE, [&] { return IsWindow(viewer) && !FullScreen(viewer); },
       L"outside_8_window.png"},
      {"Ctrl+Alt+Right turns it", {VK_CONTROL, VK_MENU}, VK_RIGHT,
       [&] { return TitleHas(viewer, L"p1.jpg - 480x640"); }, L"outside_9_turned.png"},
  };
  for (const Step& step : steps) {
    SendKeys(step.held, step.key);
    bool seen = WaitFor(step.seen);
    Say(step.what, seen, Title(viewer));
    if (!seen) return end(1);
    Sleep(500);  // the picture's last paint; only the kept picture waits for it
    Shot(viewer, step.shot);
  }

  // Brightness in its own dialog: +40 typed into the brightness box, OK.
  SendKeys({VK_CONTROL}, 'B');
  HWND dialog = nullptr;
  bool asked = WaitFor([&] { return (dialog = ProgramDialog()) != nullptr; });
  Say("Ctrl+B asks for brightness and contrast", asked);
  if (!asked) return end(1);
  HWND box = GetDlgItem(dialog, 1220);
  RECT boxRect;
  GetWindowRect(box, &boxRect);
  Click({(boxRect.left + boxRect.right) / 2, (boxRect.top + boxRect.bottom) / 2}, 1);
  SendKeys({}, VK_END);
  SendKeys({VK_SHIFT}, VK_HOME);
  TypeText(L"40");
  Sleep(500);
  Shot(dialog, L"outside_10_brightness.png");
  SendKeys({}, VK_RETURN);
  bool edited = WaitFor([&] { return !IsWindow(dialog) && TitleHas(viewer, L"*"); });
  Say("OK leaves an edit waiting for Save", edited, Title(viewer));
  if (!edited) return end(1);
  Shot(viewer, L"outside_11_edited.png");

  // Ctrl+S writes it over p1.jpg; the mark of an unsaved edit goes.
  SendKeys({VK_CONTROL}, 'S');
  bool saved = WaitFor([&] {
    if (ProgramDialog()) SendKeys({}, VK_RETURN);  // a save question answered Yes/OK
    return !TitleHas(viewer, L"*");
  });
  Say("Ctrl+S saves the picture", saved, Title(viewer));
  Shot(viewer, L"outside_12_saved.png");
  return end(saved && g_failures == 0 ? 0 : 1);
}

namespace {

// The road of a video, in the browser's preview and in the viewer, over a
// folder of other programs' files (names sorted as the browser lists them;
// each video 320x240, 3 s): ffmpeg's, GStreamer's MP4 muxer's and
// mkvmerge's. The MPEG-2 previews are played by one click on the bar's Play
// button, as a hand gives it; the rest of the transport is given as the
// commands the bar's buttons send. Every command and every check of the program is a
// SendMessageTimeout that fails the step after a few seconds without an
// answer: a program that froze fails here, it never hangs the test.
const wchar_t* const kVideos[] = {L"a_mpeg1.mpg",     L"b_mjpeg.avi",     L"c_mpeg4.avi",
                                  L"d_sound.wav",     L"e_mpeg2.mpg",     L"f_h264.mp4",
                                  L"g_h264_aac.mp4",  L"h_h264_aac.mkv",  L"i_mpeg2.avi"};
constexpr int kVideoCount = 9;
// Which of them show a picture here: the driver waits for the picture of
// those, the script checks the others show none. The WAV is sound only; the
// MPEG-4 AVI shows one where the machine's own parser decodes MPEG-4 Part 2
// (GStreamer's libav plugins do), which the script asks the machine before
// the road and passes on as QM_MACHINE_DECODES_MPEG4=1.
const bool* ShowsPictureHere() {
  static bool shows[] = {true, true, false, false, true, true, true, true, true};
  const char* decodes = std::getenv("QM_MACHINE_DECODES_MPEG4");
  shows[2] = decodes && std::string(decodes) == "1";
  return shows;
}
const bool* const kShowsPicture = ShowsPictureHere();
// Played to the end and again in the viewer: one of our own graphs and one
// of the machine's.
constexpr bool kReplayed[] = {true, false, false, false, false, false, true, false, false};
// Stepped while paused after the seek: our own graphs of a program stream
// and of an AVI. (The machine's graph is stepped on its own road below.)
constexpr bool kStepped[] = {true, false, false, false, false, false, false, false, true};
// Paused while it plays, stepped twice, played on and, after its end,
// stopped and played again: a file of two streams the machine's parser
// reads (sought while its streams flowed, that parser lost a streaming
// thread: the picture stood still after Play, the clock ran on, and the Stop
// after the end waited for ever).
constexpr bool kStepPlayReplay[] = {false, false, false, false, false, false, true, false, false};
// Played in the preview by one click on the bar's Play button (the others
// by the command the button sends): the program stream and the AVI of
// MPEG-2, through our own splitters and decoder.
constexpr bool kClickedInPreview[] = {false, false, false, false, true, false, false, false, true};
constexpr SIZE kVideoSize = {320, 240};
// A freeze (the player's on replay was one) lasts for good; the bound is
// only how long a machine running several suites at once took to build a
// graph on the UI thread (over 5 s at a load of 90 on 8 cores).
constexpr DWORD kAnswerMs = 20000;
// The player's commands (its bar's buttons send them).
constexpr UINT kPlay = 500, kPause = 501, kStop = 503, kStep = 504, kNext = 32792;
constexpr UINT kUpFolder = 419;  // the browser's Up button
// The centre of the browser's first item cell, from the items view's
// top-left.
constexpr POINT kFirstCell = {55, 50};

bool Answers(HWND w, const char* what) {
  DWORD_PTR result = 0;
  bool ok = SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerMs, &result) != 0;
  if (!ok) Say(what, false, L"no answer within 20 s: the program froze");
  return ok;
}

// A command goes into the view's queue as a click on its bar's button
// would, behind what the program posted itself: sent, it went before the
// pause the view posts once a file has loaded, and that pause then stopped
// the play (the preview stood on its first frame). The program must then
// still answer.
bool Command(HWND view, UINT command, const char* what) {
  bool ok = PostMessageW(view, WM_COMMAND, command, 0) != FALSE;
  if (ok) {
    Sleep(100);
    DWORD_PTR result = 0;
    ok = SendMessageTimeoutW(view, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerMs, &result) != 0;
  }
  Say(what, ok, ok ? L"" : L"no answer within 20 s: the program froze");
  return ok;
}

// The picture the view shows: the renderer's window (the view's child)
// holds the video fitted and centred. A view with no video window (sound
// only) is said, and no picture kept: the script knows which files show
// none.
bool PictureRect(HWND view, RECT* picture) {
  HWND video = GetWindow(view, GW_CHILD);
  while (video && !IsWindowVisible(video)) video = GetWindow(video, GW_HWNDNEXT);
  RECT area;
  if (!video || !GetWindowRect(video, &area)) return false;
  int w = area.right - area.left, h = area.bottom - area.top;
  int fitW = w, fitH = int(LONGLONG(w) * kVideoSize.cy / kVideoSize.cx);
  if (fitH > h) {
    fitH = h;
    fitW = int(LONGLONG(h) * kVideoSize.cx / kVideoSize.cy);
  }
  *picture = {area.left + (w - fitW) / 2, area.top + (h - fitH) / 2, 0, 0};
  picture->right = picture->left + fitW;
  picture->bottom = picture->top + fitH;
  return true;
}

void ShotPicture(HWND view, const std::wstring& name) {
  RECT picture;
  if (!PictureRect(view, &picture)) {
    std::printf("     no video window for %ls\n", name.c_str());
    return;
  }
  ShotRect(picture, name);
}

// After Play: the picture taken once two seconds have passed and it differs
// from both the picture before Play and the first one after it, so that it
// shows a moment past the first on a loaded machine too (there the first
// frame stood for seconds). A video window that never comes, or a video that
// stops moving, is shot as it is when the bound (on the clock) runs out.
void ShotPictureMidPlay(HWND view, const std::wstring& name, bool showsPicture) {
  RECT picture;
  if (showsPicture) WaitFor([&] { return PictureRect(view, &picture); }, 20000);
  if (PictureRect(view, &picture)) {
    // More than a mean difference of one level.
    const auto differ = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
      if (a.size() != b.size() || a.empty()) return true;
      uint64_t sum = 0;
      for (size_t i = 0; i < a.size(); i++) sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
      return sum > a.size();
    };
    const std::vector<unsigned char> before = hand::Grab(picture);
    std::vector<unsigned char> last = before, first;
    int changes = 0, looks = 0;
    const ULONGLONG start = GetTickCount64();
    // Bounded on the clock: a look at a large picture takes most of a second
    // on a loaded machine, and WaitFor counts its bound in looks.
    const bool due = WaitOnClock(
        [&] {
          ++looks;
          std::vector<unsigned char> now = hand::Grab(picture);
          if (now.size() != last.size() || now.empty()) return true;
          if (differ(now, last)) {
            last = std::move(now);
            if (first.empty()) first = last;
            ++changes;
          }
          // Asked at every look, not only at a change: a clip whose frames
          // came in a burst ends standing still, and the shot is due then.
          return GetTickCount64() - start >= 2000 && !first.empty() && differ(last, first) && differ(last, before);
        },
        30000);
    std::printf("     %ls: %s after %llu ms, %d looks, %d changes\n", name.c_str(), due ? "shot" : "bound ran out",
                GetTickCount64() - start, looks, changes);
  }
  ShotPicture(view, name);
}

// The view loads a file on a thread of its own and posts itself a pause
// once it has; a Play before that is not for a loaded file and is dropped,
// and the pause then holds the first frame. A file that shows a picture has
// loaded once its video window is there. Then a second more: the preview of
// the machine's H.264 decode played half a second after its window came
// stood on its second frame for seconds (2 runs of 2).
void WaitUntilLoaded(HWND view, bool showsPicture) {
  RECT picture;
  if (showsPicture) WaitFor([&] { return PictureRect(view, &picture); }, 20000);
  Sleep(1000);
}

std::wstring Numbered(const wchar_t* stem, int i) { return stem + std::to_wstring(i) + L".png"; }

// The player's bar lies under its video window, across the view.
bool BarRect(HWND view, RECT* bar) {
  HWND video = GetWindow(view, GW_CHILD);
  while (video && !IsWindowVisible(video)) video = GetWindow(video, GW_HWNDNEXT);
  RECT area, below;
  if (!video || !GetWindowRect(view, &area) || !GetWindowRect(video, &below)) return false;
  *bar = {area.left, below.bottom, area.right, area.bottom};
  return bar->bottom > bar->top;
}

// Whether more than a thousandth of the pixels (top-down BGRA) are light:
// over the dark picture of the subtitled video, only a line's letters are.
bool HasLightPixels(const std::vector<unsigned char>& pixels) {
  size_t light = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    if (299 * pixels[i + 2] + 587 * pixels[i + 1] + 114 * pixels[i] > 153 * 1000) light++;
  }
  return pixels.size() >= 4 && light * 1000 > pixels.size() / 4;
}

// The bar's clock (its left end), kept for the script to read once its box
// (the top left) shows text: the view writes it from a half-second timer,
// which came seconds late on a loaded machine.
// A bar that is not there fails the step: the script's reading of the shot
// would only find the file missing.
void ShotClock(HWND view, const std::wstring& name) {
  RECT bar;
  if (!BarRect(view, &bar)) {
    Say("the player's bar shows under its picture", false, name);
    Shot(GetAncestor(view, GA_ROOT), L"no_bar_" + name);
    return;
  }
  const RECT box = {bar.left, bar.top, bar.left + 110, bar.top + 32};
  WaitOnClock([&] { return HasLightPixels(hand::Grab(box)); }, 15000);
  bar.right = bar.left + 220;
  ShotRect(bar, name);
}

// Waits on the clock for the picture to differ from `before`.
bool PictureMoves(HWND view, const std::vector<unsigned char>& before, ULONGLONG ms) {
  RECT picture;
  return WaitOnClock(
      [&] {
        if (!PictureRect(view, &picture)) return false;
        std::vector<unsigned char> now = hand::Grab(picture);
        if (now.size() != before.size() || now.empty()) return true;
        uint64_t sum = 0;
        for (size_t i = 0; i < now.size(); i++) sum += uint64_t(std::abs(int(now[i]) - int(before[i])));
        return sum > now.size();
      },
      ms);
}

std::vector<unsigned char> PictureNow(HWND view) {
  RECT picture;
  return PictureRect(view, &picture) ? hand::Grab(picture) : std::vector<unsigned char>();
}

// A click at the middle of the seek slider. Where it lies in the bar follows
// the skin: clicks go down the bar's rows at the middle of its width, from
// its top, until the picture moves (the slider is the bar's first row; its
// buttons lie below). A stopped view seeks and pauses there.
// Waits on the clock until the picture has stood still for a second: on a
// loaded machine a stopped view's last paint came seconds late, and was
// taken for the answer to a click.
void WaitStill(HWND view, ULONGLONG ms, ULONGLONG stillMs = 1000) {
  std::vector<unsigned char> last = PictureNow(view);
  ULONGLONG since = GetTickCount64();
  WaitOnClock(
      [&] {
        std::vector<unsigned char> now = PictureNow(view);
        if (now != last) {
          last = std::move(now);
          since = GetTickCount64();
        }
        return GetTickCount64() - since >= stillMs;
      },
      ms);
}

bool SeekToMiddleByClick(HWND view) {
  RECT bar;
  if (!BarRect(view, &bar)) return false;
  const int x = (bar.left + bar.right) / 2;
  for (int y = bar.top + 2; y < bar.top + 30; y += 3) {
    WaitStill(view, 10000);
    const std::vector<unsigned char> before = PictureNow(view);
    Click({x, y}, 1);
    if (PictureMoves(view, before, 2500)) {
      // The machine's graph may show the start again on its way to the
      // sought frame, which on a loaded machine came over a second later.
      WaitStill(view, 15000, 2500);
      return true;
    }
  }
  return false;
}

// Stop, the clock then, a seek to the middle and (where asked) a step from
// there while paused: each picture is kept for the script.
bool StopSeekStep(HWND view, int i, bool step) {
  if (!Command(view, kStop, "Stop")) return false;
  Sleep(500);
  ShotClock(view, Numbered(L"video_clock_stopped_", i));
  bool sought = SeekToMiddleByClick(view);
  Say("a click on the seek bar shows the middle of the file", sought, kVideos[i]);
  Sleep(300);
  ShotPicture(view, Numbered(L"video_seek_", i));
  if (!step || !sought) return sought;
  if (!Command(view, kPause, "Pause")) return false;
  const std::vector<unsigned char> before = PictureNow(view);
  if (!Command(view, kStep, "Step")) return false;
  // The machine's graph took over 5 s to show the sought frame on a loaded machine.
  bool moved = PictureMoves(view, before, 15000);
  Say("Step moves the paused picture on", moved, kVideos[i]);
  ShotPicture(view, Numbered(L"video_step_", i));
  return moved;
}

// Pause while it plays, Step twice, Play; once the picture stands at the
// end, Stop and Play. Each step and each Play must move the picture on; the
// stepped picture, the one at the end and one of the second play are kept
// for the script, which also finds no stop the program gave up waiting for
// in its trace.
bool StepPlayReplay(HWND view, int i) {
  if (!Command(view, kPlay, "Play before the steps")) return false;
  Say("the picture moves when played", PictureMoves(view, PictureNow(view), 15000), kVideos[i]);
  if (!Command(view, kPause, "Pause while playing")) return false;
  WaitStill(view, 15000);
  for (const char* what : {"Step on the machine's graph moves the paused picture on",
                           "a second Step moves it on again"}) {
    const std::vector<unsigned char> before = PictureNow(view);
    if (!Command(view, kStep, "Step")) return false;
    Say(what, PictureMoves(view, before, 15000), kVideos[i]);
    WaitStill(view, 15000);
  }
  ShotPicture(view, Numbered(L"video_stepped_", i));
  const std::vector<unsigned char> stepped = PictureNow(view);
  if (!Command(view, kPlay, "Play after the steps")) return false;
  Say("Play after the steps moves the picture on", PictureMoves(view, stepped, 15000), kVideos[i]);
  // The end: the picture stands (the view pauses there).
  WaitStill(view, 30000, 1500);
  ShotPicture(view, Numbered(L"video_step_end_", i));
  if (!Command(view, kStop, "Stop after the end")) return false;
  WaitStill(view, 15000);
  const std::vector<unsigned char> stopped = PictureNow(view);
  if (!Command(view, kPlay, "Play after Stop at the end")) return false;
  Say("after the end, Stop and Play play the file again", PictureMoves(view, stopped, 15000), kVideos[i]);
  ShotPictureMidPlay(view, Numbered(L"video_replay_", i), true);
  return Command(view, kStop, "Stop while playing");
}

// The browser asked for another item: the view hides the old picture's
// window when it closes that media and shows it again once the next file
// has loaded, with the view's own pause queued behind the load. A Play
// posted while the old picture still showed (a load of the machine's graph
// took over a second) went before that pause, which then held the first
// frames: the preview stood on its first or second frame for good. A load
// too short to be seen hidden has ended when the bound passes.
void WaitForTheNextLoad(HWND view) {
  RECT picture;
  WaitFor([&] { return !PictureRect(view, &picture); }, 5000);
}

// The browser of a program just started on a folder, once its items view
// is there (said as `what`): the browser, and the centre of its first cell.
bool BrowserShown(const char* what, HWND* browser, POINT* firstCell) {
  HWND items = nullptr;
  bool shown = WaitFor([&] { return (items = FindProgramWindow(L"QuillmartenItemsView")) != nullptr; }, 120000);
  Say(what, shown);
  if (!shown) return false;
  *browser = GetAncestor(items, GA_ROOT);
  RECT itemsRect;
  GetWindowRect(items, &itemsRect);
  *firstCell = {itemsRect.left + kFirstCell.x, itemsRect.top + kFirstCell.y};
  return true;
}

// The viewer: a top-level window of the program other than the browser,
// holding a player, whose title names the file; null when none came.
HWND VideoViewerOn(HWND browser, const wchar_t* file) {
  HWND viewer = nullptr;
  WaitFor(
      [&] {
        for (HWND top : ProgramWindows())
          if (top != browser && FindWindowUnder(top, L"QuillmartenVideoView") && TitleHas(top, file)) {
            viewer = top;
            return true;
          }
        return false;
      },
      30000);
  return viewer;
}

// The first video previewed and playing, then the folder above this one
// picked in the tree (by Up): the preview's media closes with the content it belonged to, and
// its file is free again (a playing graph holds it against a rename).
bool LeavingTheFolderClosesThePreview(HWND browser, POINT firstCell, const std::wstring& folder) {
  SetForegroundWindow(browser);
  Click(firstCell, 1);
  HWND view = nullptr;
  bool previewed = WaitFor([&] { return (view = FindWindowUnder(browser, L"QuillmartenVideoView")) != nullptr; }, 20000);
  Say("the first video is previewed again", previewed, kVideos[0]);
  if (!previewed) return false;
  WaitUntilLoaded(view, kShowsPicture[0]);
  if (!Command(view, kPlay, "Play in the preview")) return false;
  const std::wstring file = folder + L"\\" + kVideos[0], moved = file + L".moved";
  bool held = !MoveFileW(file.c_str(), moved.c_str());
  if (!held) MoveFileW(moved.c_str(), file.c_str());
  Say("the playing preview holds its file", held, file);
  // Up, as the toolbar's button gives it: the tree picks the parent folder.
  if (!Command(browser, kUpFolder, "Up picks the parent folder in the tree")) return false;
  bool freed = WaitFor([&] { return MoveFileW(file.c_str(), moved.c_str()) != FALSE; }, 20000);
  Shot(browser, L"video_tree_change.png");
  Say("another folder picked in the tree closes the previewed video", freed, Title(browser));
  if (freed) MoveFileW(moved.c_str(), file.c_str());
  return held && freed;
}

// One click on Play, as a hand gives it. The pointer finds the button by
// its look: the bar's buttons are the lowest row of light marks on its dark
// ground, under the clock and the seek slider (and the picture), Play the
// first from the left.
// (Their tooltips cannot tell: while the program makes thumbnails of
// videos, Wine tells the view now and then that the pointer left it, as the
// thumbnailer's renderer windows come and go, and the view takes its
// tooltip down before it shows.)
bool PlayButtonPoint(HWND view, POINT* at) {
  // The whole view: a file without a picture has no video window to find
  // the bar under; the picture's place above is dark then.
  RECT bar;
  if (!GetWindowRect(view, &bar)) return false;
  const int width = bar.right - bar.left, height = bar.bottom - bar.top;
  const std::vector<unsigned char> pixels = hand::Grab(bar);
  if (pixels.size() < size_t(width) * size_t(height) * 4) return false;
  // Light: grey above 55 % (the icons and the clock's figures; the ground,
  // the clock's box and a hovered button's frame are darker).
  const auto light = [&](int x, int y) {
    const unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return 299 * p[2] + 587 * p[1] + 114 * p[0] > 140 * 1000;
  };
  const int reach = std::min(width, 200);
  const auto rowLit = [&](int y) {
    for (int x = 0; x < reach; x++)
      if (light(x, y)) return true;
    return false;
  };
  int bottom = height - 1;
  while (bottom >= 0 && !rowLit(bottom)) bottom--;
  int top = bottom;
  while (top > 0 && rowLit(top - 1)) top--;
  if (bottom < 0) return false;
  const auto columnLit = [&](int x) {
    for (int y = top; y <= bottom; y++)
      if (light(x, y)) return true;
    return false;
  };
  int left = 0;
  while (left < reach && !columnLit(left)) left++;
  int right = left;
  while (right + 1 < reach && columnLit(right + 1)) right++;
  if (left >= reach) return false;
  *at = {bar.left + (left + right) / 2, bar.top + (top + bottom) / 2};
  return true;
}

// The click on Play took the keyboard into the player: a click on the items
// view's empty corner gives it back (the item with the focus keeps it, the
// selection goes and the player with it), and Right previews the next item.
void ToNextItemByKey(HWND browser) {
  HWND items = FindWindowUnder(browser, L"QuillmartenItemsView");
  RECT area;
  if (items && GetWindowRect(items, &area)) {
    Click({area.right - 30, area.bottom - 30}, 1);
    WaitFor([&] { return FindWindowUnder(browser, L"QuillmartenVideoView") == nullptr; }, 10000);
  }
  SendKeys({}, VK_RIGHT);
}

// The clock's box at the top left of the bar, under the picture.
bool ClockBox(HWND view, RECT* box) {
  RECT bar;
  if (!BarRect(view, &bar)) return false;
  *box = {bar.left, bar.top, bar.left + 110, bar.top + 32};
  return true;
}

// The clock's figures change within the bound: the view plays. A playing
// clock turns every second; the bound is only how long a loaded machine
// took to start.
bool ClockMoves(const RECT& box, const std::vector<unsigned char>& before, ULONGLONG ms) {
  return WaitOnClock([&] { return hand::Grab(box) != before; }, ms);
}

// A previewed view, played by one click on its Play button, as a hand
// gives it. The clock tells: the preview runs from its load until the
// pause that follows it, so the click waits for a clock that stood for
// longer than a second (paused), and then the clock must move. (The
// picture cannot tell: a dark subtitled video only changes with its line,
// which the preview may have played past before it paused.) A first click
// that did nothing leaves the clock standing. False when the road cannot go
// on (no answer, no button, no bar); a clock that stands is a failed step.
bool PlayByOneClick(HWND view, const wchar_t* file) {
  if (!Answers(view, "the player answers")) return false;
  POINT play;
  RECT picture, clock;
  // The pointer away from the bar first: a hovered button is drawn framed.
  if (PictureRect(view, &picture)) {
    INPUT away = MouseAt({(picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2}, MOUSEEVENTF_MOVE);
    SendInput(1, &away, sizeof(INPUT));
  }
  // A preview that follows another shows its bar again once it has loaded.
  const bool barFound = WaitOnClock([&] { return ClockBox(view, &clock); }, 20000);
  Say("the preview's bar is found under its picture", barFound, file);
  bool found = barFound && WaitOnClock([&] { return PlayButtonPoint(view, &play); }, 5000);
  Say("the bar's Play button is found by its look", found, file);
  if (!found) {
    Shot(GetAncestor(view, GA_ROOT), L"play_button_not_found.png");
    return false;
  }
  std::vector<unsigned char> last = hand::Grab(clock);
  ULONGLONG since = GetTickCount64();
  const bool paused = WaitOnClock(
      [&] {
        std::vector<unsigned char> now = hand::Grab(clock);
        if (now != last) {
          last = std::move(now);
          since = GetTickCount64();
        }
        return GetTickCount64() - since >= 2500;
      },
      30000);
  Say("the preview pauses after its load", paused, file);
  const std::vector<unsigned char> before = hand::Grab(clock);
  hand::Click(play);
  if (!Answers(view, "the player answers the click")) return false;
  const bool moved = ClockMoves(clock, before, 15000);
  Say("one click on Play plays it", moved, file);
  if (!moved) {
    // What stood: the view with its bar, and whether a second click plays.
    Shot(view, std::wstring(L"one_click_") + file + L".png");
    hand::Click(play);
    std::printf("     a second click %s\n", ClockMoves(clock, hand::Grab(clock), 15000) ? "plays it" : "does not play it either");
  }
  return true;
}

// The seek bar after Stop, and the clock of a file that cannot be played.
// The fill of the seek slider (the bar's blue, 61,139,253 in this skin) is
// counted along one row of the bar's first band, right of the clock and
// short of the volume slider: the row where a full bar has the most (the
// knob's rim and a checked button below are the same blue).
size_t SeekFillPixels(const RECT& bar, int row) {
  const std::vector<unsigned char> pixels =
      hand::Grab({bar.left + 110, bar.top + row, bar.left + (bar.right - bar.left) * 2 / 3, bar.top + row + 1});
  size_t fill = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) fill += pixels[i] > 200 && pixels[i + 2] < 120;
  return fill;
}

int FullestFillRow(const RECT& bar) {
  int best = 0;
  for (int row = 1; row < 32; row++)
    if (SeekFillPixels(bar, row) > SeekFillPixels(bar, best)) best = row;
  return best;
}

// The clock's box (the top left of the bar) shows figures.
bool ClockShown(const RECT& bar) { return HasLightPixels(hand::Grab({bar.left, bar.top, bar.left + 110, bar.top + 32})); }

}  // namespace

int VideoRoad(const std::wstring& exe, const std::wstring& folder) {
  Program program;
  if (!program.Start(exe, folder)) return 1;
  HWND browser = nullptr;
  POINT firstCell{};
  if (!BrowserShown("the browser shows the videos", &browser, &firstCell)) return program.End(1);

  // The browser previews each item as it is chosen: the player pane plays it.
  // The first is clicked, the next ones are reached with the Right key (the
  // cells' pitch follows the view's settings).
  HWND view = nullptr;
  for (int i = 0; i < kVideoCount; i++) {
    SetForegroundWindow(browser);
    if (i == 0) {
      Click(firstCell, 1);
    } else if (kClickedInPreview[i - 1]) {
      ToNextItemByKey(browser);
    } else {
      SendKeys({}, VK_RIGHT);
      WaitForTheNextLoad(view);
    }
    bool previewed = WaitFor([&] { return (view = FindWindowUnder(browser, L"QuillmartenVideoView")) != nullptr; }, 20000);
    Say("the preview pane shows the player", previewed, kVideos[i]);
    if (!previewed || !Answers(browser, "the browser answers")) return program.End(1);
    WaitUntilLoaded(view, kShowsPicture[i]);
    if (kClickedInPreview[i] ? !PlayByOneClick(view, kVideos[i]) : !Command(view, kPlay, "Play in the preview"))
      return program.End(1);
    ShotPictureMidPlay(view, Numbered(L"video_preview_", i), kShowsPicture[i]);
  }
  // Leaving the last video for... the first again: the media is replaced,
  // and the thumbnailer has had every file by now.
  Sleep(1000);
  Shot(FindWindowUnder(browser, L"QuillmartenItemsView"), L"video_thumbnails.png");

  // The viewer: a double click on the first video, Play, its end, Play
  // again, Stop, Play, then the next item, through all of them.
  Click(firstCell, 2);
  HWND viewer = VideoViewerOn(browser, kVideos[0]);
  Say("a double click opens the viewer on the first video", viewer != nullptr, viewer ? Title(viewer) : L"");
  if (!viewer) return program.End(1);
  for (int i = 0; i < kVideoCount; i++) {
    if (i > 0) {
      SetForegroundWindow(viewer);
      SendKeys({}, VK_SPACE);
      bool next = WaitFor([&] { return TitleHas(viewer, kVideos[i]); }, 20000);
      Say("Space steps to the next item", next, Title(viewer));
      if (!next) return program.End(1);
    }
    HWND player = FindWindowUnder(viewer, L"QuillmartenVideoView");
    if (!player || !Answers(viewer, "the viewer answers")) return program.End(1);
    WaitUntilLoaded(player, kShowsPicture[i]);
    if (!Command(player, kPlay, "Play in the viewer")) return program.End(1);
    ShotPictureMidPlay(player, Numbered(L"video_viewer_", i), kShowsPicture[i]);
    // Played to its end and again, stopped and played: a file of our
    // splitter's, and one the machine's parser reads (where it froze).
    if (kReplayed[i]) {
      Sleep(3000);  // past the 3 s file's end, however early the picture was taken
      bool ok = Answers(player, "the viewer answers at the end of the file") &&
                Command(player, kPlay, "Play again after the end") && Answers(player, "the viewer answers");
      if (!ok) return program.End(1);
    }
    // Every picture: stopped, sought by the seek bar, played on from there;
    // and stepped while paused where asked.
    if (kShowsPicture[i]) {
      bool ok = StopSeekStep(player, i, kStepped[i]) && Command(player, kPlay, "Play after the seek");
      Sleep(800);
      ok = ok && Command(player, kStop, "Stop while playing");
      if (!ok) return program.End(1);
    }
    if (kStepPlayReplay[i] && !StepPlayReplay(player, i)) return program.End(1);
  }
  PostMessageW(viewer, WM_CLOSE, 0, 0);
  bool closed = WaitFor([&] { return !IsWindow(viewer) || !IsWindowVisible(viewer); }, 10000);
  Say("the viewer closes", closed);
  if (!closed || !Answers(browser, "the browser answers after the viewer closed")) return program.End(1);
  if (!LeavingTheFolderClosesThePreview(browser, firstCell, folder)) return program.End(1);
  return program.End(g_failures == 0 ? 0 : 1);
}

// Subtitles over the video, in the viewer: each of the folder's videos (a
// dark 320x240 picture for 6 s with a line due from 0.5 s to 3 s: Matroska
// with an SRT track on our own graph, Matroska with an ASS track and MP4
// with a timed-text track on the machine's, an AVI with an SRT file beside
// it) is opened in turn and played. The picture is watched on the clock
// rather than shot at fixed times after Play: on a loaded machine the graph
// ran seconds after the command, and a shot 1.2 s after Play came before the
// line. The first picture with the line's light pixels is kept, and then the
// first one without them; a line that never comes or never goes is kept as
// it is when the bound runs out. The script looks for the line's light
// pixels in each.
const wchar_t* const kSubtitled[] = {L"film1.mkv", L"film2.mkv", L"film3.mp4", L"film4.avi"};

// Each subtitled video previewed in the browser and played there by one
// click on the bar's Play button: what moves over the dark picture is the
// line coming (or, where the preview paused late, going). False when the
// road cannot go on.
bool SubtitledPreviewsPlayAtOneClick(HWND browser, POINT firstCell) {
  for (int i = 0; i < int(std::size(kSubtitled)); i++) {
    SetForegroundWindow(browser);
    if (i == 0) Click(firstCell, 1);
    else ToNextItemByKey(browser);
    HWND view = nullptr;
    bool previewed = WaitFor([&] { return (view = FindWindowUnder(browser, L"QuillmartenVideoView")) != nullptr; }, 20000);
    Say("the preview pane shows the player", previewed, kSubtitled[i]);
    if (!previewed) return false;
    WaitUntilLoaded(view, true);
    if (!PlayByOneClick(view, kSubtitled[i])) return false;
  }
  return true;
}

int SubtitlesRoad(const std::wstring& exe, const std::wstring& folder) {
  Program program;
  if (!program.Start(exe, folder)) return 1;
  HWND browser = nullptr, viewer = nullptr;
  POINT firstCell{};
  if (!BrowserShown("the browser shows the subtitled videos", &browser, &firstCell)) return program.End(1);
  if (!SubtitledPreviewsPlayAtOneClick(browser, firstCell)) return program.End(1);
  SetForegroundWindow(browser);
  Click(firstCell, 2);
  for (int i = 0; i < int(std::size(kSubtitled)); i++) {
    // The next file as the bar's Next button asks for it: a key went to
    // another window once on a loaded machine (the video road presses Space).
    if (i > 0) PostMessageW(viewer, WM_COMMAND, kNext, 0);
    viewer = VideoViewerOn(browser, kSubtitled[i]);
    Say("the viewer shows the video", viewer != nullptr, kSubtitled[i]);
    if (!viewer || !Answers(viewer, "the viewer answers")) return program.End(1);
    HWND view = FindWindowUnder(viewer, L"QuillmartenVideoView");
    WaitUntilLoaded(view, true);
    RECT picture;
    if (!PictureRect(view, &picture)) {
      Say("the viewer shows a video window", false, kSubtitled[i]);
      continue;
    }
    if (!Command(view, kPlay, "Play the subtitled video")) return program.End(1);
    std::vector<unsigned char> pixels;
    const auto lit = [&] { return HasLightPixels(pixels = hand::Grab(picture)); };
    // The still picture cannot tell whether the file has loaded: a Play that
    // came before the load was dropped. Play is given again every 3 s until
    // the line comes (Play while playing changes nothing).
    ULONGLONG played = GetTickCount64();
    WaitOnClock(
        [&] {
          if (GetTickCount64() - played >= 3000) {
            PostMessageW(view, WM_COMMAND, kPlay, 0);
            played = GetTickCount64();
          }
          return lit();
        },
        30000);
    const ULONGLONG seen = GetTickCount64();
    hand::WriteShot(picture, pixels, Numbered(L"subtitles_during_", i));
    // Gone at two looks in a row: one look on a loaded machine caught a
    // picture without its line once.
    int dark = 0;
    WaitOnClock([&] { return (dark = lit() ? 0 : dark + 1) >= 2; }, 30000);
    hand::WriteShot(picture, pixels, Numbered(L"subtitles_after_", i));
    // The line is due for 2.5 s; it stood 1.7 s at a load of 28 on 8 cores,
    // where a look at the picture takes most of a second. Half a second still
    // tells a line that stands from one that flickers.
    const ULONGLONG stood = GetTickCount64() - seen;
    Say("the line stands while it is due", stood >= 500,
        std::wstring(kSubtitled[i]) + L": " + std::to_wstring(stood) + L" ms");
    Command(view, kStop, "Stop");
  }
  return program.End(g_failures == 0 ? 0 : 1);
}

// The controls on one file in the viewer, and a file that cannot be played:
// the folder holds "eight.mpg" (MPEG-1 of 8.02 s) and "z_broken.avi" (no
// picture or sound any reader takes). The clock is kept loaded, at the end
// and after Stop; the picture full screen; and what the viewer shows of the
// broken file. The script reads the clocks and the text.
int ControlsRoad(const std::wstring& exe, const std::wstring& folder) {
  Program program;
  if (!program.Start(exe, folder)) return 1;
  HWND browser = nullptr;
  POINT firstCell{};
  if (!BrowserShown("the browser shows the files", &browser, &firstCell)) return program.End(1);
  Click(firstCell, 2);
  HWND viewer = VideoViewerOn(browser, L"eight.mpg");
  Say("a double click opens the viewer on eight.mpg", viewer != nullptr, viewer ? Title(viewer) : L"");
  if (!viewer) return program.End(1);
  HWND player = FindWindowUnder(viewer, L"QuillmartenVideoView");
  if (!player || !Answers(viewer, "the viewer answers")) return program.End(1);
  WaitUntilLoaded(player, true);
  ShotClock(player, L"controls_clock_loaded.png");
  if (!Command(player, kPlay, "Play")) return program.End(1);
  SetForegroundWindow(viewer);
  SendKeys({}, VK_F11);
  bool full = WaitFor([&] { return FullScreen(viewer); }, 10000);
  Say("F11 shows the playing video full screen", full);
  // The picture is laid out again for the screen, and stood black for a
  // moment after the switch (a clean clone's run shot it so): the shot waits
  // for a picture that is not all dark, and then for it to move.
  const auto lit = [&] {
    const std::vector<unsigned char> now = PictureNow(player);
    size_t bright = 0;
    for (size_t i = 0; i + 3 < now.size(); i += 4) bright += now[i] + now[i + 1] + now[i + 2] > 90;
    return !now.empty() && bright * 10 > now.size() / 4;
  };
  Say("the picture shows full screen", WaitOnClock(lit, 15000));
  const std::vector<unsigned char> before = PictureNow(player);
  Say("the picture plays on full screen", PictureMoves(player, before, 5000) && WaitOnClock(lit, 5000));
  ShotPicture(player, L"controls_full_screen.png");
  SendKeys({}, VK_ESCAPE);
  Say("Escape leaves full screen", WaitFor([&] { return !FullScreen(viewer); }, 10000));
  Sleep(10000);  // past the 8 s file's end
  if (!Answers(player, "the viewer answers at the end")) return program.End(1);
  ShotClock(player, L"controls_clock_end.png");
  RECT bar{};
  BarRect(player, &bar);
  const int fillRow = FullestFillRow(bar);
  const size_t fillAtEnd = SeekFillPixels(bar, fillRow);
  Say("at the end the seek bar is filled", fillAtEnd > 100, std::to_wstring(fillAtEnd) + L" pixels");
  if (!Command(player, kStop, "Stop")) return program.End(1);
  Sleep(500);
  ShotClock(player, L"controls_clock_stopped.png");
  const size_t fillStopped = SeekFillPixels(bar, fillRow);
  // The knob at the start keeps a few pixels of the blue in the row.
  Say("after Stop its fill is gone with the knob", fillStopped * 10 < fillAtEnd,
      std::to_wstring(fillStopped) + L" pixels of " + std::to_wstring(fillAtEnd));
  ShotRect(bar, L"controls_bar_stopped.png");
  SetForegroundWindow(viewer);
  SendKeys({}, VK_SPACE);
  bool next = WaitFor([&] { return TitleHas(viewer, L"z_broken.avi"); }, 20000);
  Say("Space steps to the broken file", next, Title(viewer));
  player = FindWindowUnder(viewer, L"QuillmartenVideoView");
  Sleep(3000);  // its load fails on the view's own thread
  if (!player || !Answers(viewer, "the viewer answers on the broken file")) return program.End(1);
  Shot(player, L"controls_broken.png");
  // Its bar where the last file's was (no video window to find it under).
  Say("the file that cannot be played shows no clock of the file before", !ClockShown(bar));
  ShotRect(bar, L"controls_bar_broken.png");
  return program.End(g_failures == 0 ? 0 : 1);
}

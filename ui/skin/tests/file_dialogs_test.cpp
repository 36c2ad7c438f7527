// The file dialogs running their real modal loops: Wine's own save dialog
// driven with messages (its type box changed, its name box read), and the
// folder picker resized by messages from inside its loop.
#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls_test_support.h"
#include "seams/seams.h"
#include "skin_test_support.h"
#include "ui/skin/file_dialogs.h"

namespace {

int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

// Calls `step` from a thread timer (the dialog's loop dispatches it) until it
// returns true; after about 20 s it gives up and calls `giveUp`.
class TimerSteps {
 public:
  TimerSteps(std::function<bool()> step, std::function<void()> giveUp)
      : step_(std::move(step)), giveUp_(std::move(giveUp)) {
    current_ = this;
    id_ = SetTimer(nullptr, 0, 30, Tick);
  }
  ~TimerSteps() {
    if (id_) KillTimer(nullptr, id_);
    current_ = nullptr;
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    TimerSteps* self = current_;
    if (!self || self->busy_ || self->done_) return;
    self->busy_ = true;  // a step may run a nested loop of its own
    if (++self->ticks_ > 700) {
      self->done_ = true;
      self->giveUp_();
    } else {
      self->done_ = self->step_();
    }
    self->busy_ = false;
  }
  static inline TimerSteps* current_ = nullptr;
  std::function<bool()> step_;
  std::function<void()> giveUp_;
  UINT_PTR id_ = 0;
  int ticks_ = 0;
  bool busy_ = false;
  bool done_ = false;
};

TEST(FileSaveAsDialogTest, FilterPatternsAndExtensions) {
  const wchar_t filters[] = L"PNG\0*.png\0JPEG\0*.jpg;*.jpeg\0All\0*.*\0Bare\0*\0\0";
  struct Case {
    DWORD index;
    const wchar_t* pattern;
    const wchar_t* extension;
  } cases[] = {
      {1, L"*.png", L".png"}, {2, L"*.jpg;*.jpeg", L".jpg"}, {3, L"*.*", L""},
      {4, L"*", L""},         {5, nullptr, L""},              {0, nullptr, L""},
  };
  for (const Case& c : cases) {
    const wchar_t* pattern = FilterPatternAt(filters, c.index);
    if (c.pattern) {
      ASSERT_NE(pattern, nullptr) << c.index;
      EXPECT_STREQ(pattern, c.pattern);
    } else {
      EXPECT_EQ(pattern, nullptr) << c.index;
    }
    EXPECT_EQ(ExtensionOfFilterPattern(pattern), c.extension) << c.index;
  }
  EXPECT_EQ(FilterPatternAt(nullptr, 1), nullptr);
  EXPECT_EQ(ReplaceExtension(L"holiday.png", L".jpg"), L"holiday.jpg");
  EXPECT_EQ(ReplaceExtension(L"archive.tar.gz", L".jpg"), L"archive.tar.jpg");
  EXPECT_EQ(ReplaceExtension(L"noext", L".jpg"), L"noext.jpg");
  EXPECT_EQ(ReplaceExtension(L"my.folder\\noext", L".jpg"), L"my.folder\\noext.jpg");
}

// Wine's save dialog: a type chosen in its type box changes the typed name
// at once, and the dialog stays open.
TEST(FileSaveAsDialogTest, TypeChangeReplacesTheTypedExtension) {
  RealModalLoops real;
  const wchar_t filters[] = L"PNG\0*.png\0JPEG\0*.jpg;*.jpeg\0All files\0*.*\0\0";
  CFileSaveAsDialog dialog(FALSE, L"png", L"holiday.png", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filters);
  dialog.m_ofn.nFilterIndex = 1;
  dialog.m_ofn.lpstrInitialDir = L"C:\\";

  struct Case {
    int type;  // the type box's item
    const wchar_t* typed;
    const wchar_t* shown;
  } cases[] = {
      {1, L"holiday.png", L"holiday.jpg"},
      {0, L"holiday.jpg", L"holiday.png"},
      {1, L"archive.tar.gz", L"archive.tar.jpg"},
      {1, L"noext", L"noext.jpg"},
      {2, L"keep.png", L"keep.png"},  // "*.*" gives no extension
      {1, L"", L""},
  };
  std::vector<std::wstring> shown;
  std::vector<DWORD> indexes;
  bool stayedOpen = true;
  struct Answer {
    UINT code;
    LRESULT result;
  };
  std::vector<Answer> answers;
  TimerSteps steps(
      [&]() -> bool {
        if (!dialog.m_hWnd) return false;
        HWND main = dialog.GetFileDialogWindow();
        HWND types = GetDlgItem(main, cmb1);
        if (!main || !types || !IsWindowVisible(main)) return false;
        // Wine's dialog has the combo-box form of the name box.
        int nameBox = GetDlgItem(main, CFileSaveAsDialog::kFileNameBox) ? CFileSaveAsDialog::kFileNameBox
                                                                         : CFileSaveAsDialog::kFileNameCombo;
        for (const Case& c : cases) {
          SetDlgItemTextW(main, nameBox, c.typed);
          SendMessageW(types, CB_SETCURSEL, WPARAM(c.type), 0);
          SendMessageW(main, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), LPARAM(types));
          shown.push_back(TextOf(GetDlgItem(main, nameBox)));
          indexes.push_back(dialog.m_ofn.nFilterIndex);
          stayedOpen = stayedOpen && IsWindowVisible(main);
        }
        // The answers of the dialog's notification map.
        for (UINT code : {CDN_INITDONE, CDN_SELCHANGE, CDN_FOLDERCHANGE, CDN_SHAREVIOLATION, CDN_HELP, CDN_FILEOK,
                          CDN_INCLUDEITEM}) {
          OFNOTIFYEXW n = {};
          n.hdr = {main, 0, code};
          n.lpOFN = &dialog.m_ofn;
          answers.push_back({code, SendMessageW(dialog.m_hWnd, WM_NOTIFY, 0, LPARAM(&n))});
        }
        PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
        return true;
      },
      [&] {
        if (dialog.m_hWnd) PostMessageW(dialog.GetFileDialogWindow(), WM_COMMAND, IDCANCEL, 0);
      });
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  ASSERT_EQ(shown.size(), std::size(cases));
  for (size_t i = 0; i < shown.size(); i++) {
    EXPECT_EQ(shown[i], cases[i].shown) << cases[i].typed;
    EXPECT_EQ(indexes[i], DWORD(cases[i].type + 1)) << cases[i].typed;
  }
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(answers.size(), 7u);
  for (const Answer& a : answers) EXPECT_EQ(a.result, a.code == UINT(CDN_INCLUDEITEM) ? 1 : 0) << int(a.code);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// ---------------------------------------------------------------------------
class RecordingTree : public CFolderPickerTree {
 public:
  explicit RecordingTree(std::vector<std::wstring>* calls) : calls_(calls) {}
  bool Attach(HWND tree) override {
    wchar_t name[64] = {};
    GetClassNameW(tree, name, 64);
    calls_->push_back(std::wstring(L"attach ") + name);
    return true;
  }
  void SelectPathOrFirst(const std::wstring& path) override { calls_->push_back(L"select " + path); }
  void OnCommand(UINT id) override { calls_->push_back(L"command " + std::to_wstring(id)); }
  void Detach() override { calls_->push_back(L"detach"); }

 private:
  std::vector<std::wstring>* calls_;
};

// Rectangles of the picker's controls in its client area.
std::vector<RECT> ControlRects(HWND dialog, const std::vector<int>& ids) {
  std::vector<RECT> rects;
  for (int id : ids) rects.push_back(RectInParent(GetDlgItem(dialog, id)));
  return rects;
}

TEST(BrowseFolderDlgTest, ControlsFollowAResizeAndTheOpeningSizeIsTheMinimum) {
  RealModalLoops real;
  std::vector<std::wstring> calls;
  CBrowseFolderDlg picker(std::make_unique<RecordingTree>(&calls));
  struct Rule {
    int id;
    int dx, dy, dw, dh;  // for a growth of 100 x 50
  } rules[] = {
      {1013, 0, 0, 100, 50},   // tree grows both ways
      {1018, 0, 50, 0, 0},     // label moves down
      {1015, 0, 50, 100, 0},   // recent box grows in width, moves down
      {1174, 100, 50, 0, 0},   // its button moves right and down
      {32848, 0, 50, 0, 0},    // new folder moves down
      {1201, 100, 50, 0, 0},   // confirming button
      {IDCANCEL, 100, 50, 0, 0},
  };
  std::vector<int> ids;
  for (const Rule& r : rules) ids.push_back(r.id);
  std::vector<RECT> before, after;
  RECT opened{}, grown{}, shrunk{};
  POINT minimum{};
  DWORD style = 0;

  ScriptWindow script;
  ASSERT_TRUE(script.Create(nullptr));
  script.Post([&] {
    HWND dlg = picker.m_hWnd;
    ASSERT_NE(dlg, nullptr);
    style = DWORD(GetWindowLongPtrW(dlg, GWL_STYLE));
    GetWindowRect(dlg, &opened);
    before = ControlRects(dlg, ids);
    SetWindowPos(dlg, nullptr, 0, 0, W(opened) + 100, H(opened) + 50, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(dlg, &grown);
    after = ControlRects(dlg, ids);
    SetWindowPos(dlg, nullptr, 0, 0, W(opened) - 60, H(opened) - 40, SWP_NOMOVE | SWP_NOZORDER);
    GetWindowRect(dlg, &shrunk);
    MINMAXINFO info = {};
    SendMessageW(dlg, WM_GETMINMAXINFO, 0, LPARAM(&info));
    minimum = info.ptMinTrackSize;
    SetDlgItemTextW(dlg, 1015, L"C:\\photos");
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(32848, BN_CLICKED), LPARAM(GetDlgItem(dlg, 32848)));
    PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(picker.DoModal(nullptr), IDCANCEL);

  ASSERT_EQ(after.size(), std::size(rules));
  EXPECT_EQ(W(grown), W(opened) + 100);
  for (size_t i = 0; i < after.size(); i++) {
    const Rule& r = rules[i];
    EXPECT_EQ(after[i].left - before[i].left, r.dx) << r.id;
    EXPECT_EQ(after[i].top - before[i].top, r.dy) << r.id;
    EXPECT_EQ(W(after[i]) - W(before[i]), r.dw) << r.id;
    EXPECT_EQ(H(after[i]) - H(before[i]), r.dh) << r.id;
  }
  EXPECT_EQ(W(shrunk), W(opened));
  EXPECT_EQ(H(shrunk), H(opened));
  EXPECT_EQ(minimum.x, W(opened));
  EXPECT_EQ(minimum.y, H(opened));
  EXPECT_TRUE(style & WS_CLIPCHILDREN);
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"attach SysTreeView32", L"select C:\\photos", L"command 32848",
                                              L"detach"}));
}

// Without the explorer tree the stand-in shows one desktop node and selects
// it for the new-folder command.
TEST(BrowseFolderDlgTest, StandInTreeShowsTheDesktop) {
  RealModalLoops real;
  CBrowseFolderDlg picker;
  int count = -1;
  bool selected = false;
  ScriptWindow script;
  ASSERT_TRUE(script.Create(nullptr));
  script.Post([&] {
    HWND tree = GetDlgItem(picker.m_hWnd, 1013);
    count = int(SendMessageW(tree, TVM_GETCOUNT, 0, 0));
    SendMessageW(picker.m_hWnd, WM_COMMAND, 32848, 0);
    selected = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) != 0;
    PostMessageW(picker.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(picker.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(selected);
}

}  // namespace

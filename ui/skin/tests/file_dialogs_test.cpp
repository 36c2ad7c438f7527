// The save dialog running its real modal loop: Wine's own save dialog
// driven with messages (its type box changed, its name box read).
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

// Calls `step` from a thread timer (the dialog's loop dispatches it) until it
// returns true; 60 s after its first call (a bound for a slow, busy machine)
// it gives up: a failure, and `giveUp` is called.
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
    ULONGLONG now = GetTickCount64();
    if (!self->start_) self->start_ = now;
    if (now - self->start_ > 60000) {
      ADD_FAILURE() << "the file dialog's step did not finish within 60 s";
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
  ULONGLONG start_ = 0;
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

}  // namespace

/*
 * Drives real modal dialogs from inside their own message loop and runs host programs through a
 * shell. The fixture loads the language texts first, because step captions are looked up when a
 * step is built. A script then sets a thread timer, and while DoModal blocks the test, the
 * dialog's loop dispatches the ticks that try the current step. Steps find windows by caption and
 * post their input, so the dialog handles it after the tick returns. One script at a time can be
 * active, since the timer callback reaches it through a global pointer.
 */
#include "dialog_test_support.h"

#include <atomic>

#include "app/application.h"
#include "host/host_drives.h"
#include "support/qmtest.h"

namespace {
// A timer callback gets no user pointer, so Tick finds its script here. The constructor sets it
// and the destructor clears it, so two scripts must not overlap.
Script* g_script = nullptr;
constexpr ULONGLONG kStepBoundMs = 60000;
constexpr wchar_t kSettingsKey[] = L"Software\\Quillmarten\\Quillmarten 10";

// "#32770" is the window class of standard dialogs. Returning TRUE keeps the enumeration going, so
// nested dialogs are cancelled too.
BOOL CALLBACK CancelDialog(HWND window, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(window, cls, 16);
  if (pid == GetCurrentProcessId() && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(window))
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}

struct Search {
  const std::wstring* caption;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  wchar_t cls[16] = {}, title[256] = {};
  GetClassNameW(window, cls, 16);
  if (lstrcmpW(cls, L"#32770") != 0) return TRUE;
  // Read without a message: GetWindowText sends one to a window of another
  // thread of this process, which hangs while that thread is blocked.
  InternalGetWindowText(window, title, 256);
  if (*search->caption == title) {
    // FALSE stops EnumWindows at the first match; a caption over 255 characters is cut in `title`
    // and can't match.
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectKeyTexts(HWND child, LPARAM param) {
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  if (wcsncmp(text, L"ID_", 3) == 0) reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(text);
  return TRUE;
}
}  // namespace

void DialogTest::SetUp() {
  std::wstring language = std::wstring(QM_SOURCE_DIR) + L"\\app\\data\\language.xml";
  ASSERT_TRUE(theApp.ParseLanguageFile(language.c_str())) << qmtest::Narrow(language);
  theApp.SetLanguage(L"english");
  RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
  // With no hook the dialogs run their real modal loops; the former hook is kept for TearDown.
  previousModal_ = qm::seams::SetModalHook(nullptr);
  qmtest::Ui() = {};
}

void DialogTest::TearDown() {
  qm::seams::SetModalHook(previousModal_);
  theApp.UnloadLanguage();
}

Script::Script(std::vector<Step> steps) : steps_(std::move(steps)) {
  g_script = this;
  // Without a window the timer belongs to the calling thread, so the script must be built on the
  // thread that runs DoModal, and before that call. The id passed in is ignored; KillTimer needs
  // the one returned.
  timer_ = SetTimer(nullptr, 0, 20, Tick);
}

Script::~Script() {
  if (timer_) KillTimer(nullptr, timer_);
  g_script = nullptr;
  // Fails when the dialog closed before the steps were through: with three steps and next_ at 1 it
  // reports step 2 of 3. A script that gave up counts as done, so it isn't reported twice.
  EXPECT_TRUE(Done()) << "the script stopped at step " << next_ + 1 << " of " << steps_.size()
                      << (awaited_.empty() ? "" : ", waiting for " + qmtest::Narrow(awaited_));
}

void Script::Awaiting(const std::wstring& what) {
  if (g_script) g_script->awaited_ = what;
}

void CALLBACK Script::Tick(HWND, UINT, UINT_PTR, DWORD) {
  Script* self = g_script;
  if (!self || self->busy_ || self->Done()) return;
  self->busy_ = true;  // a step may run a nested loop of its own
  ULONGLONG now = GetTickCount64();
  if (!self->stepStart_) self->stepStart_ = now;
  if (now - self->stepStart_ > kStepBoundMs) {
    ADD_FAILURE() << "step " << self->next_ + 1 << " of " << self->steps_.size() << " did not finish within "
                  << kStepBoundMs / 1000 << " s"
                  << (self->awaited_.empty() ? "" : ": it waited for " + qmtest::Narrow(self->awaited_));
    // One past the end makes Done() true, so later ticks return at once.
    self->next_ = self->steps_.size() + 1;
    // Cancelling ends the modal loops, so a blocked DoModal can return to the test.
    EnumWindows(CancelDialog, 0);
  } else if (self->steps_[self->next_]()) {
    self->next_++;
    // Zero gives the next step its own full time bound, counted from its first try.
    self->stepStart_ = 0;
    self->awaited_.clear();
  }
  self->busy_ = false;
}

HWND FindDialog(const std::wstring& caption) {
  Search search{&caption, nullptr};
  EnumWindows(MatchDialog, LPARAM(&search));
  return search.found;
}

std::wstring Text(const wchar_t* key) { return theApp.GetLocalizedText(key); }

Script::Step WhenDialog(const wchar_t* key, std::function<void(HWND)> act, Answered answered) {
  // Looked up now, not in the step, so the language file must already be loaded.
  std::wstring caption = Text(key);
  return [caption, act, answered] {
    HWND dialog = FindDialog(caption);
    if (!dialog) {
      Script::Awaiting(L"the dialog \"" + caption + L"\"");
      return false;
    }
    // Kept before `act` runs, since `act` may close the dialog.
    if (answered) *answered = dialog;
    act(dialog);
    return true;
  };
}

Script::Step WhenGone(Answered dialog) {
  return [dialog] {
    if (!IsWindow(*dialog)) return true;
    wchar_t title[256] = {};
    InternalGetWindowText(*dialog, title, 256);
    Script::Awaiting(L"the answered dialog \"" + std::wstring(title) + L"\" to close");
    return false;
  };
}

// Posted, not sent: a button that opens another dialog would otherwise run its loop inside the
// step, where busy_ holds back the steps meant for that dialog.
void Click(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void PressKey(HWND dialog, UINT key) {
  HWND focus = GetFocus();
  // Falls back to the dialog itself when the focus is outside it; the final 1 is the repeat count.
  PostMessageW(focus && IsChild(dialog, focus) ? focus : dialog, WM_KEYDOWN, key, 1);
}

void Type(HWND dialog, int id, const std::wstring& text) { SetDlgItemTextW(dialog, id, text.c_str()); }

std::wstring ControlText(HWND dialog, int id) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return text;
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
bool IsEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

std::vector<std::wstring> UntranslatedTexts(HWND dialog) {
  std::vector<std::wstring> keys;
  // EnumChildWindows skips the dialog itself, so its caption is checked by a direct call.
  CollectKeyTexts(dialog, LPARAM(&keys));
  EnumChildWindows(dialog, CollectKeyTexts, LPARAM(&keys));
  return keys;
}

std::string HostQuoted(const std::wstring& path) {
  std::string host = qm::host::HostPathOf(path.c_str());
  std::string quoted = "'";
  // A quote can't stand inside single quotes, so it closes them, adds an escaped quote and reopens
  // them: a'b becomes 'a'\''b'.
  for (char c : host) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

HostRun RunHost(const std::string& shellCommand) {
  HostRun run;
  qmtest::TempDir dir;
  std::wstring outFile = dir.File(L"out.txt"), statusFile = dir.File(L"status.txt");
  // Wine starts a host program without a process handle to wait on: the
  // shell writes the status last, into a file of its own, and the test
  // waits for that file.
  std::string script = "(" + shellCommand + ") >" + HostQuoted(outFile) + " 2>&1; echo $? >" +
                       HostQuoted(statusFile + L".tmp") + "; mv " + HostQuoted(statusFile + L".tmp") + " " +
                       HostQuoted(statusFile);
  std::wstring line = L"sh -c \"" + qmtest::Widen(script) + L"\"";
  // Watched from before the start, so the status file's arrival (a rename)
  // ends the wait at once; the 100 ms waits only guard a lost notice.
  HANDLE watch = FindFirstChangeNotificationW(dir.path().c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  // A failed watch is turned into null, so the loop can test for it and the deleter is not called
  // on an invalid handle.
  std::unique_ptr<void, decltype(&FindCloseChangeNotification)> arrival(
      watch == INVALID_HANDLE_VALUE ? nullptr : watch, FindCloseChangeNotification);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command line, hence the mutable buffer.
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    run.output = "cannot start the host shell";
    return run;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  ULONGLONG start = GetTickCount64();
  while (!qmtest::FileExists(statusFile) && GetTickCount64() - start < 60000) {
    if (!arrival) {
      Sleep(50);
    } else if (WaitForSingleObject(arrival.get(), 100) == WAIT_OBJECT_0) {
      // Rearmed because creating the output and the .tmp file also signals the watch; the loop
      // then checks again for the final name.
      FindNextChangeNotification(arrival.get());
    }
  }
  std::vector<unsigned char> status = qmtest::ReadFileBytes(statusFile);
  // No status after the wait counts as unfinished, and run.status stays -1.
  if (status.empty()) {
    run.output = "the host command did not finish: " + shellCommand;
    return run;
  }
  run.status = atoi(std::string(status.begin(), status.end()).c_str());
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(outFile);
  run.output.assign(bytes.begin(), bytes.end());
  return run;
}

std::vector<unsigned char> RgbOf(const std::wstring& path) {
  qmtest::TempDir dir;
  std::wstring out = dir.File(L"pixels.rgb");
  // Three bytes a pixel with no header: a 2 by 1 picture gives 6 bytes.
  HostRun run = RunHost("convert " + HostQuoted(path) + " -depth 8 rgb:" + HostQuoted(out));
  EXPECT_EQ(run.status, 0) << run.output;
  return qmtest::ReadFileBytes(out);
}

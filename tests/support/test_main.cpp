// The main of every test program: crashes end the process at once instead of
// opening a dialog, and message boxes and modal loops are answered by hooks.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "seams/seams.h"
#include "support/qmtest.h"

namespace qmtest {
namespace {
int g_messageBoxAnswer = IDCANCEL;

int AnswerMessageBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
  Ui().messageBoxes++;
  Ui().lastText = text ? text : L"";
  return g_messageBoxAnswer;
}

bool AnswerModalLoop(const wchar_t*, HWND, INT_PTR* result) {
  Ui().modalLoops++;
  *result = IDCANCEL;
  return true;
}
}  // namespace

UiRequests& Ui() {
  static UiRequests requests;
  return requests;
}

void SetMessageBoxAnswer(int answer) { g_messageBoxAnswer = answer; }

// Wine loads its display driver with the first window of a process. Loaded
// late, after graph threads had come and gone, it has left the loader's module
// list broken (a later GetModuleHandle of a full path faulted inside the
// loader), so every test program makes its first window before any test.
void LoadDisplayDriver() {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (window) DestroyWindow(window);
}

}  // namespace qmtest

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  qm::seams::SetMessageBoxHook(qmtest::AnswerMessageBox);
  qm::seams::SetModalHook(qmtest::AnswerModalLoop);
  qmtest::LoadDisplayDriver();
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  // Ended here, not through the runtime's exit: under a heavily loaded
  // wineserver a finished program has now and then hung in its exit (module
  // detach, static destructors) until the harness's time ran out, with every
  // test passed. Nothing of a test runs after this point.
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), UINT(result));
  return result;
}

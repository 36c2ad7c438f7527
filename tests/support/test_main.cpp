// The main of every test program: crashes end the process at once instead of
// opening a dialog, and message boxes and modal loops are answered by hooks.
#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace qmtest

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  qm::seams::SetMessageBoxHook(qmtest::AnswerMessageBox);
  qm::seams::SetModalHook(qmtest::AnswerModalLoop);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

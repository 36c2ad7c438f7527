/*
 * Holds one replaceable function pointer for each dialog and routes the run calls through it. A
 * Set function swaps the pointer and hands back the old one; the matching run function calls what
 * is installed, or lets the modal seam answer with a fallback result.
 */
#include "app/desktop/desktop_dialogs.h"

#include <atomic>

#include "seams/seams.h"

namespace {
// Atomic because installing and running can happen on different threads: the e-mail dialog is run
// from the mail worker thread.
std::atomic<EmailPicturesDialogFn> g_emailDialog{nullptr};
std::atomic<BrowseFolderDialogFn> g_folderDialog{nullptr};
std::atomic<AboutBoxFn> g_aboutBox{nullptr};
std::atomic<WelcomeWizardFn> g_welcomeWizard{nullptr};

// With no dialog installed the modal seam answers; without a hook either,
// the e-mail goes out unchanged and the picker counts as cancelled.
INT_PTR AnswerWithoutDialog(const wchar_t* what, HWND owner, INT_PTR fallback) {
  // Starts as the fallback, which stands unless the seam changes it.
  INT_PTR result = fallback;
  qm::seams::AnswerModal(what, owner, &result);
  return result;
}
}  // namespace

EmailPicturesDialogFn SetEmailPicturesDialog(EmailPicturesDialogFn dialog) { return g_emailDialog.exchange(dialog); }

BrowseFolderDialogFn SetBrowseFolderDialog(BrowseFolderDialogFn dialog) { return g_folderDialog.exchange(dialog); }

INT_PTR RunEmailPicturesDialog(HWND owner, int fileCount, EmailPictureOptions* options) {
  // Loaded once into a local, so a swap between the test and the call cannot leave a null pointer
  // to call.
  if (EmailPicturesDialogFn dialog = g_emailDialog.load()) return dialog(owner, fileCount, options);
  return AnswerWithoutDialog(L"CEmailPicturesDialog", owner, IDOK);
}

INT_PTR RunBrowseFolderDialog(HWND owner, wchar_t* folder, const wchar_t* title, HWND notifyWindow) {
  if (BrowseFolderDialogFn dialog = g_folderDialog.load()) return dialog(owner, folder, title, notifyWindow);
  return AnswerWithoutDialog(L"CBrowseFolderDlg", owner, IDCANCEL);
}

AboutBoxFn SetAboutBox(AboutBoxFn box) { return g_aboutBox.exchange(box); }

void ShowAboutBox(HWND owner) {
  if (AboutBoxFn box = g_aboutBox.load()) {
    box(owner);
  } else {
    AnswerWithoutDialog(L"CAboutDlg", owner, IDOK);
  }
}

WelcomeWizardFn SetWelcomeWizard(WelcomeWizardFn wizard) { return g_welcomeWizard.exchange(wizard); }

INT_PTR RunWelcomeWizardDialog(HWND owner) {
  if (WelcomeWizardFn wizard = g_welcomeWizard.load()) return wizard(owner);
  return AnswerWithoutDialog(L"CWelcomeWizard", owner, IDCANCEL);
}

// The two dialogs of the file and browser dialogs that the application
// object's desktop services run: the e-mail pictures dialog and the folder
// picker. The dialogs install themselves here; until one is installed (and
// in tests that install none) the modal seam answers for it, so no caller
// ever waits on a person it cannot reach.
#pragma once

#include <windows.h>

#include <cstdint>

// What the e-mail pictures dialog tells after any result but cancel (2).
struct EmailPictureOptions {
  bool resize = false;      // false: the pictures go unchanged
  int32_t maxWidth = 0;     // the box resized pictures must fit
  int32_t maxHeight = 0;
};

// Runs the dialog modally and returns its DoModal result (2: cancelled).
using EmailPicturesDialogFn = INT_PTR (*)(HWND owner, int fileCount, EmailPictureOptions* options);
// `folder` is 260 characters, in and out; 1 (OK) when a folder was chosen.
using BrowseFolderDialogFn = INT_PTR (*)(HWND owner, wchar_t* folder, const wchar_t* title, HWND notifyWindow);

// Both return the previous dialog.
EmailPicturesDialogFn SetEmailPicturesDialog(EmailPicturesDialogFn dialog);
BrowseFolderDialogFn SetBrowseFolderDialog(BrowseFolderDialogFn dialog);

INT_PTR RunEmailPicturesDialog(HWND owner, int fileCount, EmailPictureOptions* options);

// The about box, shown by the frames' about command (57664).
using AboutBoxFn = void (*)(HWND owner);
AboutBoxFn SetAboutBox(AboutBoxFn box);
void ShowAboutBox(HWND owner);
INT_PTR RunBrowseFolderDialog(HWND owner, wchar_t* folder, const wchar_t* title, HWND notifyWindow);

// The welcome wizard of the browser's first opening, run by the
// application's RunWelcomeWizardOnce; its result is not used.
using WelcomeWizardFn = INT_PTR (*)(HWND owner);
WelcomeWizardFn SetWelcomeWizard(WelcomeWizardFn wizard);
INT_PTR RunWelcomeWizardDialog(HWND owner);

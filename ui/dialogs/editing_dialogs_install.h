// Puts the editing dialogs behind the frames' dialog stand-ins: a stand-in
// that no modal hook answers runs the real dialog, which takes its values
// from the stand-in and gives its answer back to it.
#pragma once

#include <windows.h>

class CDialogStandIn;

// The stand-ins' runner: false for a stand-in it does not know.
bool RunEditingDialog(CDialogStandIn& standIn, HWND parent, INT_PTR* result);

void InstallEditingDialogs();

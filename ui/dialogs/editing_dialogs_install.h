// Puts the editing dialogs behind the frames' dialog requests: a request
// that no modal hook answers runs the real dialog, which takes its values
// from the request and gives its answer back to it.
#pragma once

#include <windows.h>

class CDialogRequest;

// The requests' runner: false for a request it does not know.
bool RunEditingDialog(CDialogRequest& request, HWND parent, INT_PTR* result);

void InstallEditingDialogs();

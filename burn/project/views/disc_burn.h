// What the browser asks of the disc view besides showing it: its Burn
// button, and its rename command while the user works in the project.
#pragma once

#include <windows.h>

#include "views/disc_view.h"

// The Burn button. A drive entry burns the project on that drive (the burning
// engine's burn action, told the drive's host adapter and target); the
// image-recorder entry writes the project into a disc image file the user
// names. Before any burn, a project with folders deeper than the disc can
// hold asks whether to go on; before a drive burn, so does a project bigger
// than the disc chosen in the space meter. The action disables `owner` and shows
// the progress window, whose OK enables `owner` again. True when an action
// started; false when the user declined (nothing changed).
bool StartDiscBurn(HWND owner, const RecorderEntry& recorder);

// The browser's rename command while `focus` is the project's tree or list:
// the view's own rename (the in-place editor of the focused view). False
// when the focus is elsewhere.
bool RenameInDiscView(CDiscRecordViewCtrl& view, HWND focus);

// Puts the file dialogs behind the application core's hooks: the JPEG and
// PNG options of every save, the folder picker, the explorer tree's
// create-collection question, the archive password question, the e-mail
// pictures dialog and the editing dialogs behind the frames' requests. The
// program calls it once at start.
#pragma once

#include <windows.h>

#include "imaging/image_format.h"

void InstallFileDialogs();

// The options dialog of the format, run modally; true after OK. Any other
// format shows nothing and answers false.
bool RunSaveOptionsDialog(ImageFormat format, HWND owner);

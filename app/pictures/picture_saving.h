// Saving pictures: the format choices of the saving service that are not
// methods of the application object, and the hook through which the
// dialogs layer shows the JPEG and PNG option dialogs.
//
// Every save, in place or under a new name, is written to a temporary file
// ("qmx*.tmp") in the target's own folder and then moved over the target, so
// an old file is never truncated before its replacement is complete: a full
// disk, a read-only or locked target or a failed encoder leaves the old file
// as it was. The temporary file's data is flushed to the disk before the
// move, whatever wrote it, so that a crash or power loss just after the move
// cannot leave an empty or partial picture under the user's name.
#pragma once

#include <windows.h>

#include "imaging/codec.h"
#include "imaging/image.h"

// True for the formats with an options dialog: PNG and JPEG.
bool HasSaveOptions(ImageFormat format);

// The options dialog of PNG or JPEG; true when the user confirmed (the
// dialog has then stored the settings). Installed by the dialogs layer.
using SaveOptionsDialog = bool (*)(ImageFormat format, HWND owner);
SaveOptionsDialog SetSaveOptionsDialog(SaveOptionsDialog dialog);

// The encoder for a target format with its options from the user settings;
// null when the format has no encoder. Clears *adopt where a saved file of
// that format cannot stand for the picture (JPEG of 1-bit or coloured
// 8-bit pictures, WBMP of anything but 1-bit).
Encoder* CreateSaveEncoder(ImageFormat format, const CImage* image, bool* adopt);

// Called with the temporary file of every save once its data is flushed to
// the disk and before it replaces the target (tests watch the order). Returns
// the previous hook.
using SavedFileFlushed = void (*)(const wchar_t* temporaryPath, const wchar_t* targetPath);
SavedFileFlushed SetSavedFileFlushedHook(SavedFileFlushed hook);

// The save-as dialog's filter list ("name\0pattern\0...\0\0") and the
// 1-based filter of a picture format (0: none of them).
extern const wchar_t kSaveAsFilters[];
int GetSaveAsFilterIndex(ImageFormat format);

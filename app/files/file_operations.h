// File operations of the application object: renaming (also a change of
// letter case only), duplicating, deleting to the recycle bin, and copying
// or moving a selection into a folder under a progress dialog, one file at a
// time through CApplication::TransferFile.
//
// A transfer never removes an existing destination before its replacement
// is complete: the new content goes to a temporary file ("qmc*.tmp") in the
// destination's folder, which is then moved over the old file. A failed
// copy or move leaves both files as they were and is reported.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Answers of the replace dialog (CReplaceImageDlg) to a name conflict.
enum ReplaceChoice {
  kReplaceCancel = 2,          // stop the whole run
  kReplaceSkip = 101,          // leave this file
  kReplaceRename = 1022,       // transfer under the dialog's new name; both files remain
  kReplaceDeleteSource = 1027, // the destination stays, the source goes to the recycle bin
  kReplaceOverwrite = 1028,    // the source's content replaces the destination
};

struct ReplaceQuestion {
  bool copy;                  // false: move
  const wchar_t* source;
  const wchar_t* destination;  // the existing file
  const wchar_t* suggestedName;  // a free full path beside the destination
};

struct ReplaceAnswer {
  int choice = kReplaceCancel;
  std::wstring newName;     // with kReplaceRename: a full path, or a name in the destination's folder
  bool applyToAll = false;  // use `choice` for the later conflicts of the run
};

// The replace dialog, installed by the dialogs layer. Without one a message
// box asks: Yes replaces, No skips, Cancel stops.
using ReplaceDialog = void (*)(HWND owner, const ReplaceQuestion& question, ReplaceAnswer* answer);
ReplaceDialog SetReplaceDialog(ReplaceDialog dialog);

// Texts with printf-like placeholders, filled without a printf formatter
// (texts come from the language file and the user): "%s" takes the next
// argument as it is, "%d" or "%0<width>d" the next argument as a number
// padded with zeros, "%%" is a percent sign; anything else stays as written.
std::wstring FillPlaceholders(const std::wstring& format, const std::vector<std::wstring>& arguments);

// Tells the user that `path` could not be copied (or moved), with the
// system's text for `error` (none for 0): the words of every transfer that
// made no file.
void ShowTransferFailure(HWND owner, bool copy, const std::wstring& path, DWORD error);

// The first free name "<folder>\<source name>_<n><source extension>", n = 1, 2, ...
std::wstring SuggestFreeName(const wchar_t* destination, const wchar_t* source);

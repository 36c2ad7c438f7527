// The window layer of the save dialog.
//
// CFileSaveAsDialog: the system's Explorer-style save (or open) dialog. It
// answers the dialog's notifications: every item is listed, every name is
// accepted, and a change of the file type replaces the extension of the
// typed name by the new type's (".jpg" from "*.jpg;*.jpeg") at once.
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

// The extension of a filter pattern: from its second character up to the
// first ';' (".jpg" from "*.jpg;*.jpeg"); empty when the pattern gives no
// usable extension (no '.', or wildcards left in it).
std::wstring ExtensionOfFilterPattern(const wchar_t* pattern);
// The pattern of the filter pair at a one-based index of a double-null
// terminated filter list ("JPEG\0*.jpg\0PNG\0*.png\0\0"); null when absent.
const wchar_t* FilterPatternAt(const wchar_t* filters, DWORD index);
// The name with its extension (after the last '.' of the last path part)
// replaced by `extension`.
std::wstring ReplaceExtension(const std::wstring& name, const std::wstring& extension);

class CFileSaveAsDialog : public WTL::CFileDialogImpl<CFileSaveAsDialog> {
 public:
  // The file-name box of the system dialog: an edit, or in newer dialogs a
  // combo box.
  static constexpr int kFileNameBox = 1152;
  static constexpr int kFileNameCombo = 1148;

  explicit CFileSaveAsDialog(BOOL openFileDialog = FALSE, const wchar_t* defExt = nullptr,
                             const wchar_t* fileName = nullptr, DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             const wchar_t* filter = nullptr, HWND parent = nullptr)
      : CFileDialogImpl(openFileDialog, defExt, fileName, flags, filter, parent) {}

  // The typed name takes the extension of the file type now selected.
  void UpdateFileExtension(LPOFNOTIFYW notification);

  void OnTypeChange(LPOFNOTIFYW notification) { UpdateFileExtension(notification); }

  BEGIN_MSG_MAP(CFileSaveAsDialog)
  CHAIN_MSG_MAP(WTL::CFileDialogImpl<CFileSaveAsDialog>)
  END_MSG_MAP()
};

// The window layer of the two file dialogs.
//
// CFileSaveAsDialog: the system's Explorer-style save (or open) dialog. It
// answers the dialog's notifications: every item is listed, every name is
// accepted, and a change of the file type replaces the extension of the
// typed name by the new type's (".jpg" from "*.jpg;*.jpeg") at once.
//
// CBrowseFolderDlg: the folder picker, built from dialog resource 210 with
// the dialog template; it can be resized (size grip, never smaller than it
// opened) and its controls follow the size by fixed rules. Its folder tree
// is reached through CFolderPickerTree, so the picker does not depend on
// the explorer tree that fills it.
#pragma once

#include <windows.h>

#include <memory>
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

// What the folder picker needs of its folder tree.
class CFolderPickerTree {
 public:
  virtual ~CFolderPickerTree() = default;
  // Takes over the dialog's tree control when the dialog initialises.
  virtual bool Attach(HWND treeControl) = 0;
  // Selects the folder at the path, or the first top-level node when the
  // path is empty or not found.
  virtual void SelectPathOrFirst(const std::wstring& path) = 0;
  // A command of the dialog meant for the tree (the new-folder command).
  virtual void OnCommand(UINT id) = 0;
  // The dialog is going away.
  virtual void Detach() = 0;
};

// Stand-in until the explorer tree exists: a plain tree with one desktop
// node; the new-folder command does nothing.
class CFolderPickerTreeStandIn : public CFolderPickerTree {
 public:
  bool Attach(HWND treeControl) override;
  void SelectPathOrFirst(const std::wstring& path) override;
  void OnCommand(UINT) override {}
  void Detach() override { tree_ = nullptr; }

 private:
  HWND tree_ = nullptr;
};

class CBrowseFolderDlg : public CDialog<210, true>, public WTL::CDialogResize<CBrowseFolderDlg> {
 public:
  enum : int {
    kTree = 1013,
    kRecentLabel = 1018,
    kRecentBox = 1015,
    kRecentButton = 1174,
    kNewFolder = 32848,
    kConfirm = 1201,
  };

  explicit CBrowseFolderDlg(std::unique_ptr<CFolderPickerTree> tree = std::make_unique<CFolderPickerTreeStandIn>())
      : tree_(std::move(tree)) {}

  CFolderPickerTree* Tree() const { return tree_.get(); }

  BEGIN_DLGRESIZE_MAP(CBrowseFolderDlg)
  DLGRESIZE_CONTROL(kTree, DLSZ_SIZE_X | DLSZ_SIZE_Y)
  DLGRESIZE_CONTROL(kRecentLabel, DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(kRecentBox, DLSZ_SIZE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(kRecentButton, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(kNewFolder, DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(kConfirm, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(IDCANCEL, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  END_DLGRESIZE_MAP()

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 private:
  void OnInitDialog();
  void OnNewFolder();

  std::unique_ptr<CFolderPickerTree> tree_;
};

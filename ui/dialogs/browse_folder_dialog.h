// CBrowseFolderDlg: the program's own folder picker (resource 210). The
// shell namespace in an explorer tree rooted at the desktop, a path box
// whose text is the answer and whose list holds the folders chosen most
// recently, and the Locate, New folder, OK and Cancel buttons. The dialog
// can be resized: the tree and the path box grow, the buttons follow, and
// it never gets smaller than it opened.
//
// OK creates the folders of a typed path that are missing, refuses a path
// that is still no folder (the dialog stays open), and puts the answer at
// the front of the recent folders kept under the settings subkey
// "BrowseForFolder" ("0" the most recent), of which "RecentBrowseForFolder"
// (10 to 20) are kept. Cancel and closing leave the registry alone.
//
// The tree's reports of folders created, deleted, renamed and moved go on
// to the notify window (the browser) so that its own tree follows.
//
// Everything runs on the user-interface thread, which must have OLE
// initialised (the tree is a drop target).
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/items/explorertree/explorer_tree.h"
#include "ui/skin/dialog.h"
#include "ui/skin/wide_string_list.h"

class CBrowseFolderDlg : public CDialog<210, true>, public WTL::CDialogResize<CBrowseFolderDlg> {
 public:
  using Template = CDialog<210, true>;
  enum : int {
    kTree = 1013,
    kPathLabel = 1018,
    kPathBox = 1015,
    kLocate = 1174,
    kNewFolder = 32848,
    kConfirm = 1201,
  };
  static constexpr int kTitleChars = 100;

  CBrowseFolderDlg();
  ~CBrowseFolderDlg() override;
  CBrowseFolderDlg(const CBrowseFolderDlg&) = delete;
  CBrowseFolderDlg& operator=(const CBrowseFolderDlg&) = delete;

  wchar_t path[MAX_PATH] = {};       // in: the start folder; out after OK: the chosen one
  wchar_t title[kTitleChars] = {};   // the caption when not empty
  HWND notifyWindow = nullptr;       // receives the tree's folder reports; not owned

  CExplorerTreeViewCtrl& Tree() { return tree_; }
  const CWideStringList& RecentFolders() const { return recent_; }
  int RecentLimit() const { return recentLimit_; }

  // Creates the missing folders of the path, one level at a time after its
  // first backslash; true when the whole path exists at the end.
  static bool CreatePathFolders(const wchar_t* path);

  BEGIN_DLGRESIZE_MAP(CBrowseFolderDlg)
  DLGRESIZE_CONTROL(kTree, DLSZ_SIZE_X | DLSZ_SIZE_Y)
  DLGRESIZE_CONTROL(kPathLabel, DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(kPathBox, DLSZ_SIZE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(kLocate, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(kNewFolder, DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(kConfirm, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(IDCANCEL, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  END_DLGRESIZE_MAP()

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

 private:
  void OnInitDialog();
  void OnCloseCmd(int id);
  void OnLocate();
  void OnNewFolder();
  void OnPathChanged(int code);
  void OnTreeSelChanged(const NMTREEVIEWW* change);
  LRESULT OnTreeEndLabelEdit(WPARAM wParam, LPARAM lParam);
  LRESULT OnTreeFolderNotify(WPARAM wParam, LPARAM lParam);
  bool OnLabelEditCommand(int id);
  void UpdateButtons();

  void ReadRecentFolders();
  void StoreRecentFolders();
  void ReadPathBox();
  void ShowPath();
  void TakeSelectedFolder();

  CExplorerTreeViewCtrl tree_;
  HICON smallIcon_ = nullptr;  // shared resource icon, never destroyed
  int recentLimit_ = 0;
  CWideStringList recent_;
};

// Runs the picker owned by `owner`: `folder` (260 characters) in and, after
// OK (the result 1), out; a title and a notify window are optional.
INT_PTR RunFolderPicker(HWND owner, wchar_t* folder, const wchar_t* title, HWND notifyWindow);

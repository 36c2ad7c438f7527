// The external editors: the list dialog (280) that loads the editors,
// lets the user add, remove, edit, reorder and try them, and saves them at
// OK; and the dialog of one entry (281), a name and a program path.
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CConfigureEditorDialog : public CDialog<281, true> {
 public:
  using Template = CDialog<281, true>;
  enum : int { kName = 1043, kPath = 1080, kBrowse = 1055 };
  static constexpr int kNameLimit = 49;
  static constexpr int kPathLimit = 259;

  wchar_t name[50] = {};
  wchar_t path[260] = {};

  // Asks for a program file (an open-file dialog owned by `owner`); false
  // when nothing was chosen. Tests answer it themselves.
  static bool (*choosePrograms)(HWND owner, wchar_t* path, int size);

  BEGIN_MSG_MAP(CConfigureEditorDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(kBrowse, OnBrowse)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  // Reads an edit, cut to its limit with a beep and the focus on it.
  void ReadLimited(int id, wchar_t* buffer, int limit);
  void TitleFromPath();
};

class CConfigureEditorsDialog : public CDialog<280, true> {
 public:
  using Template = CDialog<280, true>;
  enum : int { kList = 1076, kAdd = 1077, kRemove = 1078, kEdit = 1081, kSetDefault = 1079, kLaunch = 1082 };

  BEGIN_MSG_MAP(CConfigureEditorsDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  NOTIFY_HANDLER(kList, NM_CLICK, OnListClick)
  NOTIFY_HANDLER(kList, LVN_ITEMCHANGED, OnListClick)
  NOTIFY_HANDLER(kList, LVN_ITEMACTIVATE, OnActivate)
  COMMAND_ID_HANDLER(kAdd, OnAdd)
  COMMAND_ID_HANDLER(kRemove, OnRemove)
  COMMAND_ID_HANDLER(kEdit, OnEdit)
  COMMAND_ID_HANDLER(kSetDefault, OnSetDefault)
  COMMAND_ID_HANDLER(kLaunch, OnLaunch)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnListClick(int, NMHDR*, BOOL&);
  LRESULT OnActivate(int, NMHDR*, BOOL&);
  LRESULT OnAdd(WORD, WORD, HWND, BOOL&);
  LRESULT OnRemove(WORD, WORD, HWND, BOOL&);
  LRESULT OnEdit(WORD, WORD, HWND, BOOL&);
  LRESULT OnSetDefault(WORD, WORD, HWND, BOOL&);
  LRESULT OnLaunch(WORD, WORD, HWND, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  HWND List() const { return GetDlgItem(kList); }
  int Selected() const;
  std::wstring RowText(int row, int column, int limit) const;
  void InsertRow(int row, const std::wstring& name, const std::wstring& path);
  void UpdateButtons();
};

// Runs the list dialog over the owner (the frames' command 261); true after OK.
bool RunEditorsDialog(HWND owner);

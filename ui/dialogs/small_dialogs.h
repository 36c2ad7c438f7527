// Two small question dialogs.
//
// CCreateCollectionsDialog (resource 232): the name of a new folder to be
// made in the collections folder. It shows, as the name is typed, the path
// the name gives, and refuses at OK a path under which something exists;
// the caller creates the folder and adds the collection.
//
// CPasswordDialog (resource 384): the password of a protected archive
// entry, typed masked; OK is enabled only while the password is not empty.
// It may run on any thread (a thumbnail worker extracting an entry): it
// brings itself to the foreground there, having no owner.
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CCreateCollectionsDialog : public CDialog<232, true>,
                                 public ATL::CWinDataExchange<CCreateCollectionsDialog> {
 public:
  using Template = CDialog<232, true>;
  enum : int { kName = 1015, kFullPath = 1128 };

  wchar_t name[MAX_PATH] = {};
  wchar_t parentFolder[MAX_PATH] = {};  // set by the caller
  wchar_t fullPath[MAX_PATH] = {};      // the result: the parent joined with the name

  BEGIN_DDX_MAP(CCreateCollectionsDialog)
  DDX_TEXT(kName, name)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CCreateCollectionsDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_HANDLER(kName, EN_UPDATE, OnNameChanged)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnNameChanged(WORD, WORD, HWND, BOOL& handled);
  // Reads the name (a text too long beeps and the first 259 characters
  // count) and joins the full path.
  void ReadName();
};

class CPasswordDialog : public CDialog<384, true> {
 public:
  using Template = CDialog<384, true>;
  enum : int { kMessage = 1217, kPassword = 1219 };
  static constexpr int kMessageChars = 100;
  static constexpr int kPasswordChars = 255;

  // The typed password goes straight into the caller's buffer at OK (at most
  // kPasswordChars - 1 characters and capacity - 1): the dialog keeps no copy.
  CPasswordDialog(wchar_t* password, size_t capacity) : m_password(password), m_capacity(capacity) {}

  wchar_t message[kMessageChars] = {};  // the line at the top, set by the caller

  BEGIN_MSG_MAP(CPasswordDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_CODE_HANDLER(EN_UPDATE, OnPasswordUpdate)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnPasswordUpdate(WORD, WORD, HWND, BOOL& handled);

  wchar_t* m_password;  // the caller's
  size_t m_capacity;
};

// The explorer tree's question for a new collection: the new folder's path
// in `path` (260 characters) after OK.
bool AskCollectionPath(HWND owner, const wchar_t* parentFolder, wchar_t* path);
// The archive's question for an entry's password, with the caller's
// message (cut to 99 characters); false when cancelled (the buffer is then
// untouched). Any thread; the password is written only into `password`.
bool AskArchivePassword(HWND owner, const wchar_t* message, wchar_t* password, size_t capacity);

// The import dialog (resource 306): a removable drive, and either browsing
// its picture folder or downloading that folder's files (copied or moved,
// all or pictures only) into a destination, optionally under new names of a
// prefix and a running number. The nine choices are read from the settings
// key at every opening and written only at OK. ImportPictures does the
// import around it.
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CImportDialog : public CDialog<306, true>, public ATL::CWinDataExchange<CImportDialog> {
 public:
  using Template = CDialog<306, true>;
  enum : int { kDrives = 1296, kBrowseContent = 1125, kDownload = 1126, kRemove = 1095, kPicturesOnly = 1127,
               kDestination = 1089, kBrowse = 1055, kOpenFolder = 1297, kRename = 1022, kPrefix = 1058,
               kStart = 1059, kStartSpin = 1215, kPadding = 1060, kPaddingSpin = 1216 };

  int drive = -1;  // 0 for A; -1 until chosen
  int action = 0;  // 0 browse content, 1 download
  int remove = 0;
  int picturesOnly = 0;
  int openFolder = 1;
  wchar_t destination[MAX_PATH] = {};
  int rename = 0;
  wchar_t prefix[MAX_PATH] = {};
  int startNumber = 0;
  int zeroPadding = 4;
  std::wstring namingPattern;  // see sequence_names.h; empty without rename
  bool initialised = false;

  BEGIN_DDX_MAP(CImportDialog)
  DDX_RADIO(kBrowseContent, action)
  DDX_CHECK(kRemove, remove)
  DDX_CHECK(kPicturesOnly, picturesOnly)
  DDX_CHECK(kOpenFolder, openFolder)
  DDX_CHECK(kRename, rename)
  DDX_TEXT(kDestination, destination)
  DDX_TEXT(kPrefix, prefix)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CImportDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_ID_HANDLER(kBrowse, OnBrowse)
  COMMAND_CODE_HANDLER(EN_CHANGE, OnEditChange)
  COMMAND_CODE_HANDLER(BN_CLICKED, OnButtonClicked)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnEditChange(WORD, WORD, HWND, BOOL&);
  LRESULT OnButtonClicked(WORD, WORD, HWND, BOOL& handled);
  // Every control into its field; a number edit without a number reads 0.
  void ReadFields();
  void UpdateControls();
  void BuildNamingPattern();
  void FillDrives();
};

// The first folder, depth first from `folder` (a folder's own entries before
// its subfolders), holding an entry with a picture extension.
bool FindPictureFolder(const std::wstring& folder, std::wstring* found);

// The import: the dialog (with `drive` chosen in advance, or -1), then the
// drive's picture folder (`pictureFolder` when already found) opened through
// `open`, or its files copied or moved into the destination. False when the
// dialog was cancelled or the drive holds no picture folder (reported).
using OpenPathFn = void (*)(void* context, const wchar_t* path);
bool ImportPictures(HWND owner, int drive, const std::wstring& pictureFolder, OpenPathFn open, void* context);

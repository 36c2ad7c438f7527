// The conversion progress dialog (resource 381) and its worker. The caller
// fills the output format id, the target folder, the item lists and the
// running indices of the pictures, and runs it. The worker decodes each
// picture, writes it into the folder under its own name with the format's
// extension, asks before it replaces a file (yes to all holds for the rest
// of the run), and reports every picture it could not convert once, at the
// end. Enter, Escape and the close box do nothing; the Cancel button stops
// the run before the next picture.
//
// Result: IDOK after a complete run (or one stopped in the replace
// question), IDCANCEL after the Cancel button, IDABORT when a picture failed.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "ui/browser/itemsview/locked_items_list.h"
#include "ui/skin/dialog.h"

class CConvertProgressDialog : public CDialog<381, true> {
 public:
  using Template = CDialog<381, true>;
  enum : int { kStatus = 1206, kProgress = 1191, kCancel = 1192 };
  enum : UINT { kWorkEnded = WM_USER + 2, kAskReplace = WM_USER + 3 };


  int outputFormat = 0;
  wchar_t targetFolder[MAX_PATH] = {};
  CLockedItemsList collections;  // no references held
  std::vector<int32_t> indices;

  // The names of the pictures the last run could not convert.
  const std::vector<std::wstring>& Failures() const { return failures_; }

  BEGIN_MSG_MAP(CConvertProgressDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(kWorkEnded, OnWorkEnded)
  MESSAGE_HANDLER(kAskReplace, OnAskReplace)
  COMMAND_ID_HANDLER(kCancel, OnCancel)
  COMMAND_ID_HANDLER(IDOK, OnIgnore)
  COMMAND_ID_HANDLER(IDCANCEL, OnIgnore)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

  // The target name of a source path: its file name with the extension
  // (from the name's last dot) replaced, or appended when it has none.
  static std::wstring TargetName(const wchar_t* sourcePath, const wchar_t* extension);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnWorkEnded(UINT, WPARAM, LPARAM, BOOL&);
  // The replace question for the worker (lParam: the target's name); the
  // answer is the question's result.
  LRESULT OnAskReplace(UINT, WPARAM, LPARAM name, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnIgnore(WORD, WORD, HWND, BOOL&) { return 0; }

  void Convert();
  // False when the run is to stop here.
  bool ConvertOne(size_t position, bool* replaceAll);
  void ReportFailures();

  std::atomic<int> cancel_{0};
  bool working_ = false;  // the user-interface thread's view
  std::vector<std::wstring> failures_;  // written by the worker, read after it ended
};

class CImage;

// The convert command of a window: with no current picture nothing happens;
// else the convert dialog opens on the picture's folder and, after OK, the
// progress dialog converts what `collect` appends (the window's item lists
// and the running indices of the pictures to convert).
using CollectConvertItems = void (*)(void* window, CLockedItemsList& lists, std::vector<int32_t>& indices);
void RunConvertCommand(CImage* current, void* window, CollectConvertItems collect);

// The browser's modeless find dialog (resource 299) and its search worker.
// Find empties the browser's search-results list and starts a thread that
// walks the look-in folder (and its subfolders when asked) and queues every
// picture or video whose name matches "*<text>*" as an added file of that
// list; the application core adds them on the user-interface thread. The
// same button stops a running search. Close only hides the dialog (a running
// search goes on) and stores the two options in the settings.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "atl/atl.h"

class CFindDialog : public ATL::CDialogImpl<CFindDialog>, public ATL::CWinDataExchange<CFindDialog> {
 public:
  enum { IDD = 299 };
  enum : int { kText = 1053, kFolder = 1119, kBrowse = 1055, kMatchCase = 1095, kSubfolders = 1120, kName = 1084 };
  enum : UINT { kSearchEnded = WM_USER + 107, kDestroyed = WM_USER + 106 };

  // The search-results list the dialog fills: its number in the item-list cache.
  explicit CFindDialog(int32_t searchNumber) : searchNumber_(searchNumber) {}

  ATL::CStringW searchText;
  int matchCase = 0;
  int searchSubfolders = 0;
  wchar_t lookIn[MAX_PATH] = {};

  BEGIN_DDX_MAP(CFindDialog)
  DDX_TEXT(kText, searchText)
  DDX_CHECK(kMatchCase, matchCase)
  DDX_CHECK(kSubfolders, searchSubfolders)
  DDX_TEXT(kFolder, lookIn)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CFindDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  MESSAGE_HANDLER(kSearchEnded, OnSearchFinished)
  COMMAND_ID_HANDLER(IDOK, OnFind)
  COMMAND_ID_HANDLER(IDCANCEL, OnClose)
  COMMAND_ID_HANDLER(kBrowse, OnBrowse)
  COMMAND_CODE_HANDLER(BN_CLICKED, OnOptionClicked)
  COMMAND_CODE_HANDLER(CBN_EDITCHANGE, OnTextEdited)
  END_MSG_MAP()

  // Creates the hidden window, owned by `owner`.
  HWND Create(HWND owner);
  // Unless the window is gone, the look-in folder becomes `path`.
  void SetFolder(const wchar_t* path);
  void ShowAndFocus();
  bool IsSearching() const { return searching_; }

  void OnFinalMessage(HWND) override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM key, LPARAM, BOOL&);
  LRESULT OnSearchFinished(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnFind(WORD, WORD, HWND, BOOL&);
  LRESULT OnClose(WORD, WORD, HWND, BOOL&);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnOptionClicked(WORD, WORD, HWND, BOOL&);
  LRESULT OnTextEdited(WORD, WORD id, HWND, BOOL&);
  void UpdateFindButton();

  HWND owner_ = nullptr;
  const int32_t searchNumber_;
  bool searching_ = false;  // a worker is tracked
  // The stop flag is shared with the workers, which are never waited for:
  // the last of the dialog and its workers frees it.
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

// The name matched against a pattern of "*" (any run) and "?" (any one
// character), letter case ignored.
bool MatchesWildcards(const wchar_t* pattern, const wchar_t* name);
// Queues every picture or video in `folder` whose name matches `pattern` (and
// in its subfolders, depth first, when `recurse`) as an added file of search
// list `searchNumber`; a folder's own matches come before its subfolders.
// Stops as soon as `stop` is set. True when something was queued.
bool FindFilesInFolder(const std::wstring& folder, const std::wstring& pattern, bool recurse,
                       const std::atomic<bool>& stop, int32_t searchNumber);

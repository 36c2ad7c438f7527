#include "ui/dialogs/find_dialog.h"

#include <shlwapi.h>

#include <system_error>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "imaging/image_format.h"
#include "seams/seams.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kTexts[] = {
    {0, L"ID_FIND"},
    {1352, L"ID_FINDDLG_1"},
    {1353, L"ID_FINDDLG_2"},
    {CFindDialog::kBrowse, L"ID_BROWSE_BTN"},
    {CFindDialog::kMatchCase, L"ID_FINDDLG_MATCHCASE"},
    {CFindDialog::kSubfolders, L"ID_FINDDLG_SEARCHSUBFOLDERS"},
    {CFindDialog::kName, L"ID_FINDDLG_NAME"},
    {IDOK, L"ID_FIND_BTN"},
    {IDCANCEL, L"ID_CLOSE_BTN"},
};

constexpr int kAddedFile = 2;

// What one search works with, copied when Find is pressed.
struct Search {
  std::shared_ptr<std::atomic<bool>> stop;
  HWND dialog;
  std::wstring text;
  std::wstring folder;
  bool recurse;
  int32_t searchNumber;
};

void FindFilesThread(std::unique_ptr<Search> search) {
  bool found = false;
  // A name holds no folder separator: such a text matches nothing, and may
  // not lead the listing into another folder.
  bool separator = search->text.find_first_of(L"\\/") != std::wstring::npos;
  if (!*search->stop && !separator) {
    // The text keeps the meaning of its own wildcards; the pattern is cut to
    // what a path holds, never run past it.
    std::wstring pattern = L"*" + search->text + L"*";
    if (pattern.size() >= MAX_PATH) pattern.resize(MAX_PATH - 1);
    found = FindFilesInFolder(search->folder, pattern, search->recurse, *search->stop, search->searchNumber);
  }
  PostMessageW(search->dialog, CFindDialog::kSearchEnded, 0, 0);
  if (!found) {
    qm::seams::ShowMessageBox(search->dialog, theApp.GetLocalizedText(L"ID_FINDDLG_MSG1").c_str(),
                              theApp.GetLocalizedText(L"ID_FIND").c_str(), MB_OK | MB_ICONINFORMATION);
  }
}

}  // namespace

bool MatchesWildcards(const wchar_t* pattern, const wchar_t* name) {
  // Greedy star matching with one back-tracking point: linear enough for names.
  const wchar_t* star = nullptr;
  const wchar_t* resume = nullptr;
  while (*name) {
    if (*pattern == L'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == L'?' || (*pattern && towlower(*pattern) == towlower(*name))) {
      pattern++;
      name++;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') pattern++;
  return *pattern == L'\0';
}

bool FindFilesInFolder(const std::wstring& folder, const std::wstring& pattern, bool recurse,
                       const std::atomic<bool>& stop, int32_t searchNumber) {
  bool found = false;
  // One listing per folder (each listing costs under Wine): the subfolders
  // are noted as they pass and searched after the folder's own matches.
  std::vector<std::wstring> subfolders;
  WIN32_FIND_DATAW entry;
  // Every entry is listed and matched here: the system's own matching of
  // "?" after "*" differs between systems. The basic listing leaves out the
  // short names, which nothing here reads and Wine makes up for each entry.
  HANDLE listing = FindFirstFileExW(JoinPath(folder, L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing == INVALID_HANDLE_VALUE) return false;
  const size_t prefix = JoinPath(folder, L"").size();
  do {
    if (stop) {
      FindClose(listing);
      return found;
    }
    if (IsDotEntry(entry.cFileName)) continue;
    if (prefix + wcslen(entry.cFileName) >= MAX_PATH) continue;  // never cut into another path
    bool subfolder = recurse && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    bool matches = MatchesWildcards(pattern.c_str(), entry.cFileName);
    if (!subfolder && !matches) continue;  // most entries: no path is made for them
    std::wstring path = JoinPath(folder, entry.cFileName);
    if (subfolder) subfolders.push_back(path);
    if (!matches) continue;
    if (GetImageFormatFromPath(path.c_str()) != kFormatNone || IsVideoFile(path.c_str())) {
      theApp.QueueFileChange(kAddedFile, kSearchItems, path.c_str(), nullptr, searchNumber);
      found = true;
    }
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  for (const std::wstring& sub : subfolders) {
    if (stop) break;
    if (FindFilesInFolder(sub, pattern, true, stop, searchNumber)) found = true;
  }
  return found;
}

HWND CFindDialog::Create(HWND owner) {
  owner_ = owner;
  return ATL::CDialogImpl<CFindDialog>::Create(owner);
}

void CFindDialog::SetFolder(const wchar_t* path) {
  if (*stop_ && !m_hWnd) return;
  lstrcpynW(lookIn, path, MAX_PATH);
  if (m_hWnd) SetDlgItemText(kFolder, lookIn);
}

void CFindDialog::ShowAndFocus() {
  ShowWindow(SW_SHOW);
  ::SetFocus(GetDlgItem(kText));
}

LRESULT CFindDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SetDialogTexts(m_hWnd, kTexts);
  matchCase = theApp.Settings().explorerFindDlgDefMatchCase ? 1 : 0;
  searchSubfolders = theApp.Settings().explorerFindDlgDefLookInSubfolders ? 1 : 0;
  DoDataExchange(FALSE);
  CenterWindowOn(m_hWnd, nullptr);
  UpdateFindButton();
  return FALSE;  // the focus is set when the dialog is shown
}

LRESULT CFindDialog::OnKeyDown(UINT, WPARAM key, LPARAM, BOOL&) {
  if (key == VK_ESCAPE) SendMessage(WM_COMMAND, IDCANCEL, 0);
  return 0;
}

void CFindDialog::UpdateFindButton() { ::EnableWindow(GetDlgItem(IDOK), ::GetWindowTextLengthW(GetDlgItem(kText)) > 0); }

LRESULT CFindDialog::OnFind(WORD, WORD, HWND, BOOL&) {
  if (IsSearching()) {
    *stop_ = true;
    return 0;
  }
  DoDataExchange(TRUE);
  SetDlgItemText(IDOK, theApp.GetLocalizedText(L"ID_FINDDLG_STRING1").c_str());
  theApp.ResetSearchResults(searchNumber_);
  *stop_ = false;
  auto search = std::make_unique<Search>(
      Search{stop_, m_hWnd, std::wstring(searchText), lookIn, searchSubfolders == 1, searchNumber_});
  // Never waited for: it ends by itself, or at the next entry after a stop.
  try {
    std::thread(FindFilesThread, std::move(search)).detach();
    searching_ = true;
  } catch (const std::system_error&) {
    PostMessage(kSearchEnded);  // no thread: the search ends as an empty one would
  }
  return 0;
}

LRESULT CFindDialog::OnSearchFinished(UINT, WPARAM, LPARAM, BOOL&) {
  SetDlgItemText(IDOK, theApp.GetLocalizedText(L"ID_FINDDLG_STRING2").c_str());
  searching_ = false;
  return 0;
}

LRESULT CFindDialog::OnClose(WORD, WORD, HWND, BOOL&) {
  // A running search goes on to its end; its results still arrive.
  searching_ = false;
  ShowWindow(SW_HIDE);
  DoDataExchange(TRUE);
  theApp.Settings().explorerFindDlgDefMatchCase = matchCase == 1;
  theApp.Settings().explorerFindDlgDefLookInSubfolders = searchSubfolders == 1;
  return 0;
}

LRESULT CFindDialog::OnBrowse(WORD, WORD, HWND, BOOL&) {
  BrowseIntoField(m_hWnd, kFolder);
  return 0;
}

LRESULT CFindDialog::OnOptionClicked(WORD, WORD, HWND, BOOL&) {
  DoDataExchange(TRUE);
  UpdateFindButton();
  return 0;
}

LRESULT CFindDialog::OnTextEdited(WORD, WORD id, HWND, BOOL&) {
  DoDataExchange(TRUE);
  if (id == kText || id == kFolder) UpdateFindButton();
  return 0;
}

void CFindDialog::OnFinalMessage(HWND) {
  *stop_ = true;
  if (owner_) ::PostMessageW(owner_, kDestroyed, 0, 0);
}

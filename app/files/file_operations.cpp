// CApplication's file operations: rename, case-only rename, duplicate,
// delete, and the transfer of one file with its name-conflict rules.
#include "app/files/file_operations.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <atomic>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "seams/seams.h"
#include "storage/safe_replace.h"

namespace {

std::atomic<ReplaceDialog> g_replaceDialog{nullptr};

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// The shell's file operation on one source (and target); the lists it wants
// end with two NULs.
int RunShellOperation(HWND owner, UINT operation, const wchar_t* from, const wchar_t* to, FILEOP_FLAGS flags,
                      bool* aborted) {
  std::wstring fromList = std::wstring(from) + L'\0';
  std::wstring toList = to ? std::wstring(to) + L'\0' : std::wstring();
  SHFILEOPSTRUCTW op = {};
  op.hwnd = owner;
  op.wFunc = operation;
  op.pFrom = fromList.c_str();
  op.pTo = to ? toList.c_str() : nullptr;
  op.fFlags = flags;
  int result = SHFileOperationW(&op);
  if (aborted) *aborted = op.fAnyOperationsAborted != FALSE;
  return result;
}

bool ShellDone(HWND owner, UINT operation, const wchar_t* from, const wchar_t* to, FILEOP_FLAGS flags) {
  bool aborted = false;
  return RunShellOperation(owner, operation, from, to, flags, &aborted) == 0 && !aborted;
}

bool RecycleFile(const wchar_t* path) {
  return ShellDone(nullptr, FO_DELETE, path, nullptr, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT) &&
         !Exists(path);
}

// Puts the content of `source` (copied, or moved when `move`) in place of
// `destination` through a temporary file beside it, flushed before it takes
// the old file's place; until the last step the old destination is untouched,
// and after a failure nothing is left over.
bool ReplaceThroughSibling(const wchar_t* source, const wchar_t* destination, bool move) {
  if (move && MoveFileExW(source, destination, MOVEFILE_REPLACE_EXISTING)) return true;  // same volume
  nDB::SafeReplace replace(destination);
  if (!replace.Ready() || !replace.CopyFrom(source) || !replace.Commit()) {
    SetLastError(replace.Error());
    return false;
  }
  if (move) DeleteFileW(source);
  return true;
}

// A new file at `destination` (which is free) with the content of `source`.
bool CopyToFreeName(const wchar_t* source, const wchar_t* destination) {
  {
    nDB::SafeReplace replace(destination);
    if (replace.Ready() && replace.CopyFrom(source) && replace.Commit(false)) return true;
    // A refusal of the disk itself (full, write-protected) is final.
    DWORD error = replace.Error();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_WRITE_PROTECT ||
        error == ERROR_WRITE_FAULT) {
      SetLastError(error);
      return false;
    }
  }
  // The shell can still reach places the file functions can't.
  return ShellDone(nullptr, FO_COPY, source, destination, FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT) &&
         Exists(destination);
}

// "<name> - Copy<ext>", then "<name> - Copy (2)<ext>", ...: the first free one.
std::wstring DuplicateName(const wchar_t* path) {
  const wchar_t* extension = PathFindExtensionW(path);
  std::wstring stem(path, extension);
  for (int n = 1; n < 10000; n++) {
    std::wstring candidate = stem + L" - Copy" + (n == 1 ? std::wstring() : L" (" + std::to_wstring(n) + L")") + extension;
    if (!Exists(candidate)) return candidate;
  }
  return std::wstring();
}

// A source a transfer removed (moved away, or deleted to the recycle bin)
// leaves the caches and item lists as a removed file of a folder does.
void ReportFileRemoved(const wchar_t* path) { theApp.OnFileRemoved(2, path, 0, -1); }

void AskReplace(bool copy, const wchar_t* source, const std::wstring& destination, const std::wstring& suggested,
                ReplaceAnswer* answer) {
  ReplaceQuestion question{copy, source, destination.c_str(), suggested.c_str()};
  HWND owner = GetActiveWindow();
  if (ReplaceDialog dialog = g_replaceDialog.load()) {
    dialog(owner, question, answer);
    return;
  }
  std::wstring text = FillPlaceholders(theApp.GetLocalizedText(L"ID_SAVE_CONFIRMATION"), {destination});
  if (text.empty()) text = destination;
  switch (qm::seams::ShowMessageBox(owner, text.c_str(), kProductWord, MB_ICONWARNING | MB_YESNOCANCEL)) {
    case IDYES: answer->choice = kReplaceOverwrite; break;
    case IDNO: answer->choice = kReplaceSkip; break;
    default: answer->choice = kReplaceCancel; break;
  }
}

}  // namespace

ReplaceDialog SetReplaceDialog(ReplaceDialog dialog) { return g_replaceDialog.exchange(dialog); }

std::wstring FillPlaceholders(const std::wstring& format, const std::vector<std::wstring>& arguments) {
  std::wstring out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); i++) {
    if (format[i] != L'%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == L'%') {
      out += L'%';
      i++;
      continue;
    }
    size_t j = i + 1;
    size_t width = 0;
    while (j < format.size() && iswdigit(format[j]) && width < 100) width = width * 10 + (format[j++] - L'0');
    if (j < format.size() && (format[j] == L's' || (format[j] == L'd'))) {
      std::wstring value = next < arguments.size() ? arguments[next] : std::wstring();
      next++;
      if (format[j] == L'd') {
        bool negative = !value.empty() && value[0] == L'-';
        std::wstring digits = negative ? value.substr(1) : value;
        size_t used = digits.size() + (negative ? 1 : 0);
        if (width > used) digits.insert(0, width - used, L'0');
        value = negative ? L"-" + digits : digits;
      }
      out += value;
      i = j;
    } else {
      out += format[i];
    }
  }
  return out;
}

void ShowTransferFailure(HWND owner, bool copy, const std::wstring& path, DWORD error) {
  std::wstring text = std::wstring(copy ? L"Could not copy " : L"Could not move ") + path;
  std::wstring reason = error ? nDB::SystemErrorText(error) : std::wstring();
  if (!reason.empty()) text += L"\n" + reason;
  theApp.ShowError(text.c_str(), owner);
}

std::wstring SuggestFreeName(const wchar_t* destination, const wchar_t* source) {
  std::wstring folder = FolderOf(destination);
  const wchar_t* name = PathFindFileNameW(source);
  const wchar_t* extension = PathFindExtensionW(name);
  std::wstring stem(name, extension);
  for (int n = 1;; n++) {
    std::wstring candidate = folder + L"\\" + stem + L"_" + std::to_wstring(n) + extension;
    if (!Exists(candidate)) return candidate;
  }
}

// ---------------------------------------------------------------------------

bool CApplication::IsCaseOnlyRename(const wchar_t* oldName, const wchar_t* newName) {
  return lstrcmpiW(oldName, newName) == 0 && lstrcmpW(oldName, newName) != 0;
}

void CApplication::RenameCaseOnly(const wchar_t* path, const wchar_t* newName) {
  std::wstring folder = FolderOf(path);
  std::wstring target = folder + L"\\" + newName;
  std::wstring temp;
  for (int n = 0;; n++) {
    temp = folder + L"\\qmrntmp.tmp." + std::to_wstring(n);
    if (!Exists(temp)) break;
  }
  // A rename that changes only letter case is a no-op on the file system;
  // going through a temporary name makes it take.
  if (!MoveFileW(path, temp.c_str())) return;
  // A second step that fails puts the file back under its old name, never
  // leaving it under the temporary one.
  if (!MoveFileW(temp.c_str(), target.c_str())) MoveFileW(temp.c_str(), path);
}

bool CApplication::RenameFile(HWND owner, const wchar_t* oldPath, const wchar_t* newPath) {
  if (lstrcmpW(oldPath, newPath) == 0) return false;
  WaitCursor wait;
  uint32_t error = 0;
  if (!nDB::BeginMove(&error)) {
    // Refused before the shell was asked: the user hears of it as the
    // shell's own error would tell.
    ShowError(nDB::SystemErrorText(error).c_str(), owner);
    return false;
  }
  return ShellDone(nullptr, FO_RENAME, oldPath, newPath, FOF_NOCONFIRMATION);
}

bool CApplication::DuplicateFile(HWND owner, const wchar_t* path) {
  if (!Exists(path)) return false;
  bool aborted = false;
  if (RunShellOperation(owner, FO_COPY, path, path, FOF_RENAMEONCOLLISION | FOF_NOCONFIRMATION | FOF_SILENT,
                        &aborted) != 0 || aborted) {
    // Wine's shell refuses a copy onto its own name instead of renaming it;
    // name the copy as Windows' shell does.
    std::wstring copy = DuplicateName(path);
    if (!copy.empty()) CopyToFreeName(path, copy.c_str());
  }
  return true;
}

bool CApplication::DeleteFiles(HWND owner, const wchar_t* paths, int, bool confirm) {
  WaitCursor wait;
  size_t length = 0;
  while (paths[length] || paths[length + 1]) length++;  // up to the double NUL
  std::wstring list(paths, length + 1);
  SHFILEOPSTRUCTW op = {};
  op.hwnd = owner;
  op.wFunc = FO_DELETE;
  list += L'\0';
  op.pFrom = list.c_str();
  op.fFlags = FOF_ALLOWUNDO | FOF_SILENT | (confirm ? 0 : FOF_NOCONFIRMATION);
  SHFileOperationW(&op);
  return true;
}

bool CApplication::TransferFile(HWND, const wchar_t* source, const wchar_t* destination, bool* cancelled,
                                int* rememberedChoice, bool copy, bool* failed) {
  WaitCursor wait;
  if (cancelled) *cancelled = false;
  if (failed) *failed = false;
  std::wstring target = destination;
  bool replacing = false;
  if (Exists(target)) {
    std::wstring suggested = SuggestFreeName(destination, source);
    ReplaceAnswer answer;
    if (rememberedChoice && *rememberedChoice) {
      answer.choice = *rememberedChoice;
      answer.newName = suggested;
    } else {
      answer.newName = suggested;
      AskReplace(copy, source, target, suggested, &answer);
      if (answer.applyToAll && rememberedChoice) *rememberedChoice = answer.choice;
    }
    switch (answer.choice) {
      case kReplaceDeleteSource:
        if (RecycleFile(source)) ReportFileRemoved(source);
        return true;
      case kReplaceRename:
        target = answer.newName.find_first_of(L"\\/") == std::wstring::npos
                     ? FolderOf(target) + L"\\" + answer.newName
                     : answer.newName;
        break;
      case kReplaceOverwrite:
        replacing = true;
        break;
      case kReplaceCancel:
        if (cancelled) *cancelled = true;
        return true;
      default:  // skip
        return true;
    }
  }
  if (lstrcmpiW(source, target.c_str()) == 0) return false;

  bool done;
  if (replacing) {
    done = ReplaceThroughSibling(source, target.c_str(), !copy);
  } else if (copy) {
    done = CopyToFreeName(source, target.c_str());
  } else {
    done = MoveFileW(source, target.c_str()) ||
           ShellDone(nullptr, FO_MOVE, source, target.c_str(), FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT);
  }
  if (!done) {
    // No new file was made: say so as the settled cases do, and tell the
    // caller it was a failure.
    if (failed) *failed = true;
    return true;
  }
  if (!copy) ReportFileRemoved(source);
  return false;
}

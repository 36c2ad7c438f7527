/*
 * Converts a list of pictures on a detached worker thread while a modal dialog shows progress.
 * OnInitDialog starts the worker, Convert takes the pictures in order, and the worker talks to the
 * dialog through sent messages, which block it until the user-interface thread has answered. The
 * cancel flag is the one value the dialog changes while the worker runs. The dialog object must
 * outlive the worker, so a started run closes the dialog only through kWorkEnded, the worker's
 * last act.
 */
#include "ui/dialogs/convert_progress_dialog.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <system_error>
#include <thread>

#include "app/application.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "ui/dialogs/convert_dialog.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/rename_dialogs.h"

namespace {
// At most this many names are listed in the failure report.
constexpr size_t kReportedNames = 20;
}  // namespace

// The dot is cut off with the old extension, so the new one must bring its own:
// "C:\my.pics\a.b.jpg" with ".png" gives "a.b.png". Searching the file name alone keeps dots in
// folder names out of it.
std::wstring CConvertProgressDialog::TargetName(const wchar_t* sourcePath, const wchar_t* extension) {
  std::wstring name = PathFindFileNameW(sourcePath);
  size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  return name + extension;
}

LRESULT CConvertProgressDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetWindowText(theApp.GetLocalizedText(L"ID_FILTERROGRESSDLG_CONVERTING").c_str());
  SetDlgItemText(kCancel, theApp.GetLocalizedText(L"ID_CANCEL").c_str());
  // The range has one step more than there are pictures, for the step Convert makes after its
  // loop: 3 pictures give a range of 4.
  HWND bar = GetDlgItem(kProgress);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, LPARAM(indices.size() + 1));
  ::SendMessageW(bar, PBM_SETSTEP, 1, 0);
  SetDlgItemText(kStatus, L"");
  // Both are reset before the thread starts, because the worker appends to the one and reads the
  // other.
  failures_.clear();
  cancel_ = 0;
  try {
    std::thread(&CConvertProgressDialog::Convert, this).detach();
    working_ = true;
  } catch (const std::system_error&) {
    // Without a thread no kWorkEnded would ever arrive to close the dialog.
    EndDialog(IDABORT);
  }
  handled = FALSE;
  return TRUE;
}

LRESULT CConvertProgressDialog::OnWorkEnded(UINT, WPARAM, LPARAM, BOOL&) {
  working_ = false;
  // Cancel is tested first, so a cancelled run with failures still ends with IDCANCEL.
  EndDialog(cancel_ ? IDCANCEL : failures_.empty() ? IDOK : IDABORT);
  return 0;
}

LRESULT CConvertProgressDialog::OnAskReplace(UINT, WPARAM, LPARAM name, BOOL&) {
  CConfirmFileReplaceDialog question;
  // The pointer leads into a string of the worker, which stays valid because the worker waits in
  // SendMessageW for the answer.
  lstrcpynW(question.fileName, reinterpret_cast<const wchar_t*>(name), MAX_PATH);
  return question.DoModal(m_hWnd);
}

LRESULT CConvertProgressDialog::OnCancel(WORD, WORD, HWND, BOOL&) {
  // Only raises the flag. The picture in progress is finished, and the dialog stays until the
  // worker reports its end.
  cancel_ = 1;
  return 0;
}

void CConvertProgressDialog::Convert() {
  HWND bar = GetDlgItem(kProgress);
  bool replaceAll = false;
  size_t count = indices.size();
  for (size_t i = 0; i < count; i++) {
    std::wstring status = LocalizedFormat(L"ID_CONVERTPROGRESSDLG_MSG1", {std::to_wstring(i + 1), std::to_wstring(count)});
    ::SetDlgItemTextW(m_hWnd, kStatus, status.c_str());
    ::SendMessageW(bar, PBM_STEPIT, 0, 0);
    if (cancel_) break;
    if (!ConvertOne(i, &replaceAll)) break;
  }
  ::SendMessageW(bar, PBM_STEPIT, 0, 0);
  // Must come before kWorkEnded, which closes the window that the report is given.
  ReportFailures();
  ::SendMessageW(m_hWnd, kWorkEnded, 0, 0);
}

bool CConvertProgressDialog::ConvertOne(size_t position, bool* replaceAll) {
  int index = indices[position];
  CItems* list = collections.LockItemsAt(index);
  // An index that no list covers is passed over without counting as a failure.
  if (!list) return true;
  wchar_t source[MAX_PATH] = {};
  list->GetItemPath(source, MAX_PATH, index);
  // The path has been copied, so the list need not stay locked during the slow decoding and
  // saving.
  list->Release();

  const wchar_t* extension = GetImageFormatExtension(ImageFormatFromOutputIndex(outputFormat));
  std::wstring name = TargetName(source, extension ? extension : L"");
  // A folder such as "C:\" already ends in a backslash and gets no second one. The test for an
  // empty folder comes first, as it keeps the index from becoming -1.
  std::wstring target = std::wstring(targetFolder) + (targetFolder[0] && targetFolder[lstrlenW(targetFolder) - 1] == L'\\'
                                                          ? L"" : L"\\") + name;
  // A target that does not fit a path is never cut into another one.
  if (!extension || target.size() >= MAX_PATH) {
    failures_.push_back(PathFindFileNameW(source));
    return true;
  }
  if (!*replaceAll && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // The question runs on the user-interface thread, owned by this dialog:
    // window objects of the window layer are thread-local, and a thread
    // that made one must not end before them (the threads library frees
    // its thread storage before their destructors run).
    switch (::SendMessageW(m_hWnd, kAskReplace, 0, LPARAM(name.c_str()))) {
      // Yes to all also replaces the present file, then skips the question for the rest. No leaves
      // the file and counts no failure; Cancel ends the loop without raising cancel_.
      case CConfirmFileReplaceDialog::kYesToAll: *replaceAll = true; break;
      case IDNO: return true;
      case IDCANCEL: return false;
      default: break;
    }
  }
  CImage* image = theApp.OpenImage(source, -1, -1, 0.0, false, false, true);
  if (!image) {
    failures_.push_back(PathFindFileNameW(source));
    return true;
  }
  // The image can come back while a thread is still decoding it, so saving has to wait for that
  // thread.
  if (image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
  // A picture whose decoding failed has nothing to write: the saving
  // service refuses it, and the failure is reported with the others.
  if (!theApp.SaveImage(target.c_str(), image, false, false, nullptr)) failures_.push_back(PathFindFileNameW(source));
  theApp.ReleaseImage(image);
  return true;
}

void CConvertProgressDialog::ReportFailures() {
  if (failures_.empty()) return;
  std::wstring names;
  // With 25 failures the text lists 20 names and then "...", while the count still says 25.
  for (size_t i = 0; i < failures_.size() && i < kReportedNames; i++) names += L"\n" + failures_[i];
  if (failures_.size() > kReportedNames) names += L"\n...";
  std::wstring text = LocalizedFormat(L"ID_CONVERTPROGRESSDLG_FAILED", {std::to_wstring(failures_.size()), names});
  theApp.ShowError(text.c_str(), m_hWnd);
}

void RunConvertCommand(CImage* current, void* window, CollectConvertItems collect) {
  if (!current) return;
  CConvertDialog dialog;
  std::wstring folder = current->path;
  // Keeps what precedes the file name: "C:\pics\a.jpg" is cut to 8 characters, "C:\pics\", and the
  // next line drops the backslash.
  folder.resize(size_t(PathFindFileNameW(current->path) - current->path));
  lstrcpynW(dialog.targetFolder, WithoutTrailingBackslash(folder).c_str(), MAX_PATH);
  if (dialog.DoModal(::GetActiveWindow()) != IDOK) return;
  CConvertProgressDialog progress;
  progress.outputFormat = dialog.outputFormat;
  lstrcpynW(progress.targetFolder, dialog.targetFolder, MAX_PATH);
  // Has to run before DoModal, because the progress range and the worker's loop are sized from
  // indices.
  collect(window, progress.collections, progress.indices);
  progress.DoModal(::GetActiveWindow());
}

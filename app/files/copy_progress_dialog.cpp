/*
 * Copies or moves a list of files on a worker thread while a modal dialog shows the progress.
 * CApplication::CopyOrMoveItems builds the dialog object, hands it a rename pattern if there is
 * one, and runs it; the dialog starts the worker once its window is set up, and the worker's
 * closing message ends the dialog. Both threads use the same object: the cancel flag travels to
 * the worker, and the failure list is read only after the modal call has returned.
 */
#include "app/files/copy_progress_dialog.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <cwctype>
#include <memory>
#include <new>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "seams/seams.h"

namespace {

constexpr UINT kWorkerEnded = WM_USER + 2;
constexpr int kCancelButton = 1192;
constexpr int kStatusText = 1206;
constexpr int kProgressBar = 1191;

// Dialog 377 as an in-memory template: 218 x 65 dialog units, "MS Shell Dlg" 8.
class DialogTemplate {
 public:
  // The template is one run of WORDs: header, menu, class and caption, then the font size and name
  // that DS_SETFONT promises, then the items. cdit must equal the number of AddItem calls, and the
  // header is filled in before the first push_back, which may move the buffer.
  DialogTemplate() {
    words_.resize(sizeof(DLGTEMPLATE) / 2);
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(words_.data());
    dialog->style = DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION;
    dialog->cdit = 3;
    dialog->cx = 218;
    dialog->cy = 65;
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    words_.push_back(0);  // no caption yet
    words_.push_back(8);
    AddText(L"MS Shell Dlg");
    AddItem(kCancelButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 83, 44, 50, 14, 0x0080);
    AddItem(kStatusText, WS_CHILD | WS_VISIBLE | SS_LEFT, 38, 10, 141, 8, 0x0082);
    AddItem(kProgressBar, WS_CHILD | WS_VISIBLE, 15, 24, 187, 14, 0, PROGRESS_CLASSW);
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void AddText(const wchar_t* text) {
    for (; *text; ++text) words_.push_back(WORD(*text));
    words_.push_back(0);
  }
  void AddItem(int id, DWORD style, short x, short y, short cx, short cy, WORD atom, const wchar_t* className = nullptr) {
    while (words_.size() % 2) words_.push_back(0);  // items start on DWORD boundaries
    // Header, font size and font name take 26 words, so the first item starts at 26; it needs 9 +
    // 2 + 2 = 13 words and ends at 39, and the second is padded to start at 40.
    size_t at = words_.size();
    words_.resize(at + sizeof(DLGITEMTEMPLATE) / 2);
    auto* item = reinterpret_cast<DLGITEMTEMPLATE*>(words_.data() + at);
    // `item` points into words_, so it must be filled before the pushes below, which can
    // reallocate the buffer.
    item->style = style;
    item->x = x;
    item->y = y;
    item->cx = cx;
    item->cy = cy;
    item->id = WORD(id);
    if (className) {
      AddText(className);
    } else {
      words_.push_back(0xFFFF);
      words_.push_back(atom);
    }
    words_.push_back(0);  // no text
    words_.push_back(0);  // no creation data
  }
  std::vector<WORD> words_;
};

// The dot is kept, and a name without an extension gives an empty string: "A.JPG" gives ".jpg".
std::wstring LowerExtension(const std::wstring& path) {
  std::wstring extension = PathFindExtensionW(path.c_str());
  for (wchar_t& c : extension) c = wchar_t(towlower(c));
  return extension;
}

}  // namespace

CCopyProgressDialog::CCopyProgressDialog(bool copy, const wchar_t* destination,
                                         const std::vector<std::wstring>& paths, HWND owner)
    : m_bCopy(copy), m_destination(destination), m_paths(paths), m_owner(owner) {}

CCopyProgressDialog::~CCopyProgressDialog() = default;

void CCopyProgressDialog::SetRenamePattern(const wchar_t* pattern, int firstNumber) {
  m_bRename = true;
  m_pattern = pattern;
  m_nextNumber = firstNumber;
}

std::wstring CCopyProgressDialog::MakeDestination(const std::wstring& source) {
  if (!m_bRename) return m_destination + L"\\" + PathFindFileNameW(source.c_str());
  std::wstring extension = LowerExtension(source);
  for (;;) {
    // The number moves on with each try, taken or not: with the pattern "Trip %03d%s" and number
    // 5, "a.JPG" becomes "Trip 005.jpg", or "Trip 006.jpg" if the first exists, and the next file
    // then starts at 6 or 7.
    std::wstring name = FillPlaceholders(m_pattern, {std::to_wstring(m_nextNumber++), extension});
    std::wstring candidate = m_destination + L"\\" + name;
    if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) return candidate;
  }
}

INT_PTR CCopyProgressDialog::DoModal(HWND parent) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  DialogTemplate dialog;
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), parent, DialogProc, LPARAM(this));
}

INT_PTR CALLBACK CCopyProgressDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CCopyProgressDialog*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->m_hWnd = window;
    self->OnInitDialog();
    return TRUE;
  }
  // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no pointer stored yet and
  // get the default handling.
  auto* self = reinterpret_cast<CCopyProgressDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  return self ? self->ProcessWindowMessage(message, wParam) : FALSE;
}

void CCopyProgressDialog::OnInitDialog() {
  std::wstring action = theApp.GetLocalizedText(m_bCopy ? L"ID_COPYING" : L"ID_MOVING");
  SetWindowTextW(m_hWnd, action.c_str());
  SetDlgItemTextW(m_hWnd, kStatusText, action.c_str());
  std::wstring cancel = theApp.GetLocalizedText(L"ID_CANCEL");
  SetDlgItemTextW(m_hWnd, kCancelButton, cancel.empty() ? L"Cancel" : cancel.c_str());
  SendDlgItemMessageW(m_hWnd, kProgressBar, PBM_SETRANGE32, 0, LPARAM(m_paths.size()));
  SendDlgItemMessageW(m_hWnd, kProgressBar, PBM_SETSTEP, 1, 0);
  // Started last, because the worker uses the window handle and steps the bar as soon as it runs.
  m_hThread.Attach(CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr));
  // With no worker to send it, the closing message has to come from here, or the dialog would stay
  // open.
  if (!m_hThread.IsValid()) PostMessageW(m_hWnd, kWorkerEnded, 0, 0);
}

INT_PTR CCopyProgressDialog::ProcessWindowMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kCancelButton) m_bCancel = true;
      return TRUE;  // Enter and Escape are swallowed: only the worker's end closes the dialog
    case kWorkerEnded:
      // Sent by the worker as its last act: it is still inside SendMessage,
      // so waiting for it here would never end.
      m_hThread.Close();
      EndDialog(m_hWnd, m_bCancel ? 2 : 1);
      return TRUE;
    default:
      return FALSE;
  }
}

DWORD WINAPI CCopyProgressDialog::WorkerThread(void* self) {
  static_cast<CCopyProgressDialog*>(self)->RunWorker();
  return 0;
}

void CCopyProgressDialog::RunWorker() {
  std::wstring action = theApp.GetLocalizedText(m_bCopy ? L"ID_COPYING" : L"ID_MOVING");
  std::wstring format = theApp.GetLocalizedText(L"ID_COPYPROGRESSDLG_MSG1");
  if (format.empty()) format = L"%s %d / %d";
  const std::wstring count = std::to_wstring(m_paths.size());
  int remembered = 0;  // the replace dialog's "apply to all" answer for this run
  // An empty path ends the run early; a failed file does not, it is noted and the next one is
  // tried.
  for (size_t i = 0; i < m_paths.size() && !m_paths[i].empty(); i++) {
    std::wstring status = FillPlaceholders(format, {action, std::to_wstring(i + 1), count});
    SetDlgItemTextW(m_hWnd, kStatusText, status.c_str());
    SendDlgItemMessageW(m_hWnd, kProgressBar, PBM_STEPIT, 0, 0);
    // Cancel is looked at only between files, so a transfer under way is finished first.
    if (m_bCancel) break;
    std::wstring destination = MakeDestination(m_paths[i]);
    bool cancelled = false, failed = false;
    theApp.TransferFile(m_hWnd, m_paths[i].c_str(), destination.c_str(), &cancelled, &remembered, m_bCopy, &failed);
    if (failed) {
      if (m_failed.empty()) m_firstError = GetLastError();
      m_failed.push_back(m_paths[i]);
    }
    if (cancelled) break;
  }
  SendDlgItemMessageW(m_hWnd, kProgressBar, PBM_STEPIT, 0, 0);
  // SendMessage returns once the dialog's thread has handled the message; from then on the caller
  // may destroy this object, so no member may be touched after it.
  SendMessageW(m_hWnd, kWorkerEnded, 0, 0);
}

// ---------------------------------------------------------------------------

bool CApplication::CopyOrMoveItems(HWND owner, const std::vector<std::wstring>& selection,
                                   const wchar_t* destination, bool copy, const wchar_t* renamePattern,
                                   int firstNumber) {
  if (selection.empty()) return true;
  std::unique_ptr<CCopyProgressDialog> dialog;
  try {
    dialog.reset(new CCopyProgressDialog(copy, destination, selection, owner));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (renamePattern) dialog->SetRenamePattern(renamePattern, firstNumber);
  HWND parent = GetActiveWindow();
  INT_PTR result = 0;
  if (!qm::seams::AnswerModal(L"CCopyProgressDialog", parent, &result)) result = dialog->DoModal(parent);
  // Failures outrank the dialog's result: one failed file makes the call return false even if the
  // others went through.
  if (!dialog->FailedPaths().empty()) {
    // A file that could not be copied or moved is a failure the user must see.
    ShowTransferFailure(parent, copy, dialog->FailedPaths().front(), dialog->FirstError());
    return false;
  }
  // The cancel button gives 2 and a dialog that could not be created gives -1, both false; a
  // cancel in the replace dialog gives 1 and counts as true.
  return result == 1;
}

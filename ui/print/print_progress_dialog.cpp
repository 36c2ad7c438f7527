/*
 * Prints a page range on a worker thread while a dialog shows the progress. OnInitDialog starts
 * PrintThread, which runs Print on the same object; Print ends by sending kWorkEnded, whose
 * handler closes the thread handle and the dialog. Both threads share the dialog object, and
 * m_cancel carries the stop request to the worker. The range, the copies and the preview must be
 * set before the dialog opens, because the worker reads them without a lock.
 */
#include "ui/print/print_progress_dialog.h"

#include <commctrl.h>
#include <process.h>

#include <string>

#include "app/application.h"
#include "platform/seams/seams.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/print/print_preview.h"

std::wstring CPrintProgressDialog::s_outputFile;

LRESULT CPrintProgressDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  static const DialogText kTexts[] = {
      {0, L"ID_PRINTING"}, {kStatus, L"ID_PRINTPROGRESSDLG_PRINTING"}, {kCancel, L"ID_CANCEL"}};
  SetDialogTexts(m_hWnd, kTexts);
  ::SendMessageW(GetDlgItem(kProgress), PBM_SETSTEP, 1, 0);
  m_cancel = false;
  m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, PrintThread, this, 0, nullptr));
  if (!m_thread) PostMessageW(kWorkEnded, 0, 0);  // nothing prints: the dialog closes
  handled = FALSE;  // the template centres it
  return TRUE;
}

// The worker sends this message and waits for the reply, so the dialog cannot end while Print
// still uses it.
LRESULT CPrintProgressDialog::OnWorkEnded(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_thread && m_thread != INVALID_HANDLE_VALUE) CloseHandle(m_thread);
  m_thread = INVALID_HANDLE_VALUE;
  EndDialog(m_cancel ? IDCANCEL : IDOK);
  return 0;
}

unsigned __stdcall CPrintProgressDialog::PrintThread(void* dialog) {
  static_cast<CPrintProgressDialog*>(dialog)->Print();
  return 0;
}

void CPrintProgressDialog::Print() {
  HDC dc = m_preview->m_printerDC;
  HWND bar = GetDlgItem(kProgress);
  // Pages 2 to 4 in 2 copies give (4 - 2 + 1) * 2 = 6; the cast keeps the sum in 64 bits.
  int64_t total = (int64_t(m_toPage) - m_fromPage + 1) * m_copies;
  ::SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, WORD(total + 1)));
  ::SendMessageW(bar, PBM_STEPIT, 0, 0);

  wchar_t name[512] = L"";
  theApp.GetResourceString(L"APP", name, 512);
  DOCINFOW document = {};
  document.cbSize = sizeof(document);
  document.lpszDocName = name;
  document.lpszOutput = s_outputFile.empty() ? nullptr : s_outputFile.c_str();
  int counter = 1;
  // Nothing drawn yet is not a failure: only a refused document or a page
  // that could not be drawn shows the print error.
  bool ok = dc && StartDocW(dc, &document) > 0;
  // Tells whether the document still has to be closed, apart from ok, so that it is ended or
  // aborted once.
  bool open = ok;
  for (int copy = 0; ok && copy < m_copies && !m_cancel; copy++) {
    for (int page = m_fromPage; page <= m_toPage; page++) {
      std::wstring status = LocalizedFormat(L"ID_PRINTPROGRESSDLG_PRINTING_PROGRESS",
                                            {std::to_wstring(counter), std::to_wstring(total)});
      ::SetDlgItemTextW(m_hWnd, kStatus, status.c_str());
      ::SendMessageW(bar, PBM_STEPIT, 0, 0);
      if (m_cancel) break;
      if (StartPage(dc) <= 0) {
        EndDoc(dc);  // later copies find no open document
        open = false;
        break;
      }
      // A failed page leaves the document open and stops both loops through ok, so AbortDoc below
      // drops the job.
      ok = m_preview->DrawPage(dc, true, page);
      if (!ok) break;
      EndPage(dc);
      if (m_afterPage) m_afterPage(counter);
      counter++;
    }
    if (!open) break;
  }
  if (open) {
    // Cancel is tested again here, so a press during the last page still aborts the document.
    if (m_cancel || !ok) {
      AbortDoc(dc);
    } else {
      EndDoc(dc);
    }
  }
  if (!ok) {
    qm::seams::ShowMessageBox(m_hWnd, theApp.GetLocalizedText(L"ID_PRINTPROGRESSDLG_PRINTERROR_MSG1").c_str(),
                              theApp.GetLocalizedText(L"ID_PRINTPROGRESSDLG_PRINTERROR").c_str(), MB_ICONERROR);
  }
  ::SendMessageW(bar, PBM_STEPIT, 0, 0);
  ::SendMessageW(m_hWnd, kWorkEnded, 0, 0);
}

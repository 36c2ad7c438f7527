// The printing dialog (resource 359) and its worker. The caller sets the
// page range, the copies and the preview whose printer and pages are
// printed, and runs it. The worker prints the range the given number of
// times (collated by the program), one StartPage/EndPage per page, drawing
// each page with the preview's renderer; the dialog shows the running page
// count and offers Cancel, which stops after the current page and aborts the
// document. A page that cannot be drawn aborts the job with the print error
// message. Enter and Escape do nothing.
//
// Result: IDOK when the worker ended without Cancel (also after a print
// error), IDCANCEL after Cancel.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "ui/skin/dialog.h"

class CPrintPreviewCtrl;

class CPrintProgressDialog : public CDialog<359, true> {
 public:
  using Template = CDialog<359, true>;
  enum : int { kStatus = 1206, kProgress = 1191, kCancel = 1192 };
  enum : UINT { kWorkEnded = WM_USER + 2 };

  std::atomic<bool> m_cancel{false};
  HANDLE m_thread = nullptr;  // closed at the worker's end message; -1 then
  int m_fromPage = 0;
  int m_toPage = 0;
  int m_copies = 0;
  CPrintPreviewCtrl* m_preview = nullptr;  // not owned

  // Where the spooler writes the job instead of the printer's port (tests
  // and benchmarks name a file); empty: the port.
  static std::wstring s_outputFile;
  // Called on the worker after each page was ended (tests press Cancel
  // from here).
  std::function<void(int counter)> m_afterPage;

  static unsigned __stdcall PrintThread(void* dialog);

  BEGIN_MSG_MAP(CPrintProgressDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(kWorkEnded, OnWorkEnded)
  COMMAND_ID_HANDLER(kCancel, OnCancel)
  COMMAND_ID_HANDLER(IDOK, OnIgnore)
  COMMAND_ID_HANDLER(IDCANCEL, OnIgnore)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnWorkEnded(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&) {
    m_cancel = true;
    return 0;
  }
  LRESULT OnIgnore(WORD, WORD, HWND, BOOL&) { return 0; }
  void Print();
};

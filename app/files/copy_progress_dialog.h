// CCopyProgressDialog (dialog 377): the progress dialog of copying or moving
// a selection into a folder. Its worker thread walks the path list and hands
// each file to CApplication::TransferFile; the dialog can't be closed until
// the worker ends, and its cancel button only asks the worker to stop.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "atl/atl_handles.h"

class CCopyProgressDialog {
 public:
  CCopyProgressDialog(bool copy, const wchar_t* destination, const std::vector<std::wstring>& paths, HWND owner);
  ~CCopyProgressDialog();
  CCopyProgressDialog(const CCopyProgressDialog&) = delete;
  CCopyProgressDialog& operator=(const CCopyProgressDialog&) = delete;

  // Numbered names: `pattern` holds an integer and then a string placeholder
  // (the number, the source's extension in lower case with its dot).
  void SetRenamePattern(const wchar_t* pattern, int firstNumber);

  // Runs the dialog modally: 1 when the worker finished or stopped on the
  // replace dialog's cancel, 2 after the cancel button.
  INT_PTR DoModal(HWND parent);

  // The files whose transfer failed, and the system's reason for the first.
  const std::vector<std::wstring>& FailedPaths() const { return m_failed; }
  DWORD FirstError() const { return m_firstError; }

  // The destination of `source` (numbered names move m_nextNumber on).
  std::wstring MakeDestination(const std::wstring& source);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static DWORD WINAPI WorkerThread(void* self);
  INT_PTR ProcessWindowMessage(UINT message, WPARAM wParam);
  void OnInitDialog();
  void RunWorker();

  HWND m_hWnd = nullptr;
  std::atomic<bool> m_bCancel{false};  // set by the dialog's thread, polled by the worker
  ATL::CHandle m_hThread;
  bool m_bCopy;
  std::wstring m_destination;
  std::vector<std::wstring> m_paths;
  HWND m_owner;  // kept, not used
  bool m_bRename = false;
  std::wstring m_pattern;
  int m_nextNumber = 0;
  std::vector<std::wstring> m_failed;
  DWORD m_firstError = 0;
};

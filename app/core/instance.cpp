// The starting side of the single-instance hand-over.
#include "app/application.h"
#include "app/core/hidden_wnd.h"

// The class name is what IsHandOverSender checks on the receiving side. A failed registration is
// ignored, since creating the window needs only that the class exists.
HWND CreateHandOverSender() {
  WNDCLASSEXW wc = {sizeof(wc)};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kHiddenWindowClass;
  RegisterClassExW(&wc);  // may already exist in this process
  return CreateWindowExW(0, kHiddenWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

HWND SendToRunningInstance(HWND window, const wchar_t* data, DWORD bytes) {
  // Created on the first call and kept for later ones. SendMessageW waits for the receiver, so
  // `data` need only last for the call, and the window asked for next reflects what the hand-over
  // opened.
  static HWND sender = CreateHandOverSender();
  COPYDATASTRUCT copy = {kHandOverArguments, bytes, const_cast<wchar_t*>(data)};
  SendMessageW(window, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&copy));
  return reinterpret_cast<HWND>(SendMessageW(window, WM_GETFOREGROUNDHANDLE, 0, 0));
}

void ShutdownRunningInstance() {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstanceMutexName);
  if (!mutex) return;
  // An existing mutex is opened without being owned, whatever the TRUE above says, so ownership
  // has to be waited for.
  if (GetLastError() == ERROR_ALREADY_EXISTS) WaitForSingleObject(mutex, INFINITE);
  if (HWND window = FindWindowW(kHiddenWindowClass, nullptr)) {
    HWND sender = CreateHandOverSender();
    COPYDATASTRUCT copy = {kHandOverShutdown, 0, nullptr};
    SendMessageW(window, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&copy));
    DestroyWindow(sender);
  }
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

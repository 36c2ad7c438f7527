// A DLL whose process detach waits for ever, as one that deadlocks at the end
// of a program: it runs after every other thread of the process is gone.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved) {
    static HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
  }
  return TRUE;
}

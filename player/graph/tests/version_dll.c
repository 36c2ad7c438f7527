/* A library with nothing in it but, by its resource file, a version: the
   graph builder's version test reads the version of the file a class is
   registered to. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}

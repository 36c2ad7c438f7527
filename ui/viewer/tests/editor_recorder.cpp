// A stand-in external editor for the tests: appends the file it was given
// (its first argument) as one line to the log named by QM_EDITOR_LOG.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  wchar_t log[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"QM_EDITOR_LOG", log, MAX_PATH)) return 2;
  FILE* out = _wfopen(log, L"a, ccs=UTF-8");
  if (!out) return 3;
  fwprintf(out, L"%ls\n", argc > 1 ? argv[1] : L"");
  fclose(out);
  return 0;
}

// A stand-in for the recorder tool, built as cdrtools\cdrecord.exe beside
// the tests (see standin_common.h for its arguments file, transcript, exit
// code and stall): when an argument is "-" it reads the data track from
// standard input (as many sectors as "tsize=Ns" gives) into the file that
// QM_CDRECORD_DATA names. Without a transcript it prints a few lines.
#include <algorithm>

#include "standin_common.h"

int main() {
  standin::Run run(L"CDRECORD");
  bool fromInput = std::find(run.args.begin(), run.args.end(), L"-") != run.args.end();
  unsigned long long expected = 0;
  for (const std::wstring& a : run.args)
    if (a.rfind(L"tsize=", 0) == 0) expected = _wtoi64(a.c_str() + 6) * 2048ull;
  std::wstring dataPath = run.Var(L"DATA");
  standin::Put(run.out, "Cdrecord-Standin 1.0\n");
  if (fromInput && !dataPath.empty()) {
    HANDLE f = CreateFileW(dataPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    static char buffer[1 << 16];
    DWORD got;
    unsigned long long total = 0;
    while (total < expected &&
           ReadFile(in, buffer, DWORD(std::min<unsigned long long>(sizeof buffer, expected - total)), &got, nullptr) &&
           got > 0) {
      DWORD written;
      WriteFile(f, buffer, got, &written, nullptr);
      total += got;
    }
    CloseHandle(f);
    standin::Put(run.out, "Track 01: Total bytes read/written: " + std::to_string(total) + "\n");
  }
  run.Say("Fixating...\n");
  return run.End();
}

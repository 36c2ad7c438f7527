// A stand-in for the disc reader, built as cdrtools\readcd.exe beside the
// tests (see standin_common.h for its arguments file, transcript, exit code
// and stall): it copies the "disc", the file QM_READCD_DISC names, into the
// file of its "f=" argument, the sectors of "sectors=FIRST-END" (2048 bytes
// each, END not included) or all of them, printing each transfer's end
// sector as "addr: N cnt: C" and the total as "end: N". A disc file that
// cannot be read ends the run with "readcd: Cannot read source disc." and 1.
#include <algorithm>
#include <vector>

#include "standin_common.h"

int main() {
  standin::Run run(L"READCD");
  std::wstring output = run.Option(L"f"), range = run.Option(L"sectors");
  HANDLE disc = CreateFileW(run.Var(L"DISC").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size{};
  if (disc == INVALID_HANDLE_VALUE || !GetFileSizeEx(disc, &size) || output.empty()) {
    standin::Put(run.out, "readcd: Cannot read source disc.\n");
    return 1;
  }
  long long first = 0, end = (size.QuadPart + 2047) / 2048;
  if (!range.empty()) {
    first = _wtoi64(range.c_str());
    size_t dash = range.find(L'-');
    if (dash != std::wstring::npos) end = std::min<long long>(end, _wtoi64(range.c_str() + dash + 1));
  }
  standin::Put(run.out, "end: " + std::to_string(end) + "\n");
  HANDLE image = CreateFileW(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  LARGE_INTEGER at;
  at.QuadPart = first * 2048;
  SetFilePointerEx(disc, at, nullptr, FILE_BEGIN);
  std::vector<char> buffer(32 * 2048);
  for (long long sector = first; sector < end;) {
    long long count = std::min<long long>(32, end - sector);
    std::fill(buffer.begin(), buffer.end(), 0);
    DWORD got = 0, written = 0;
    ReadFile(disc, buffer.data(), DWORD(count * 2048), &got, nullptr);
    WriteFile(image, buffer.data(), DWORD(count * 2048), &written, nullptr);
    sector += count;
    standin::Put(run.out, "addr: " + std::to_string(sector) + " cnt: " + std::to_string(count) + "\r");
  }
  CloseHandle(image);
  CloseHandle(disc);
  standin::Put(run.out, "\n");
  run.Say("Read  speed:  1234 kB/s (CD  7x, DVD  1x).\n");
  return run.End();
}

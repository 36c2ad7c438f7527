// Leaves workers parked with no time limit, its own and the probe DLL's, and
// returns from main: the process must still end, with main's result.
#include "pool_probe.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  CAMThread::SetParkTime(INFINITE);
  if (!RunProbeOnce()) return 2;
  HMODULE dll = LoadLibraryA(argv[1]);
  if (!dll) return 3;
  auto run = reinterpret_cast<DWORD (*)(DWORD)>(GetProcAddress(dll, "ProbeRunOnce"));
  if (!run || !run(INFINITE)) return 4;
  FreeLibrary(dll);
  return 7;
}

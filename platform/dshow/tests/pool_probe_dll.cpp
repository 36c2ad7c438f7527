// A DLL with its own copy of the worker classes: its parked workers must keep
// it loaded after its last release.
#include "pool_probe.h"

extern "C" __declspec(dllexport) DWORD ProbeRunOnce(DWORD parkMs) {
  CAMThread::SetParkTime(parkMs);
  return RunProbeOnce();
}

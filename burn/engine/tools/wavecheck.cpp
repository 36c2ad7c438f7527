// wavecheck: for each path, one line "IsWaveFile<TAB>GetWaveLength" (the
// length in milliseconds), for the checks of real WAVE files.
//
//   wavecheck PATH...
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "audio/wave_file.h"
#include "tools/console_sinks.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) {
    wlfilesystem::WriteUtf8(GetStdHandle(STD_ERROR_HANDLE), L"usage: wavecheck PATH...\n");
    return 3;
  }
  std::wstring out;
  for (int i = 1; i < argc; ++i)
    out += std::to_wstring(IsWaveFile(argv[i])) + L"\t" + std::to_wstring(GetWaveLength(argv[i])) + L"\n";
  wlfilesystem::WriteUtf8(GetStdHandle(STD_OUTPUT_HANDLE), out);
  return 0;
}

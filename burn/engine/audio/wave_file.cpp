#include "audio/wave_file.h"

#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <cwchar>

#include "core/file.h"

bool ProbeRiffWave(const std::wstring& path) {
  wlcore::File file(path);
  if (!file.Open(wlcore::File::kRead)) return false;
  char tag[4];
  if (file.Read(tag, 4) != 4 || memcmp(tag, "RIFF", 4) != 0) return false;
  if (file.Seek(4, wlcore::File::kFromCurrent) < 0) return false;  // over the size field
  return file.Read(tag, 4) == 4 && memcmp(tag, "WAVE", 4) == 0;
}

int IsWaveFile(const std::wstring& path) { return ProbeRiffWave(path) ? 1 : 0; }

int32_t GetWaveLength(const std::wstring& path) {
  // A quote would end the file name inside the command: such a name cannot
  // be opened this way.
  if (path.find(L'"') != std::wstring::npos) return 0;
  std::wstring open = L"open \"" + path + L"\" type waveaudio alias seq";
  wchar_t reply[256] = {};
  mciSendStringW(open.c_str(), reply, 256, nullptr);
  wchar_t length[256] = {};
  mciSendStringW(L"status seq length", length, 256, nullptr);
  mciSendStringW(L"close seq", reply, 255, nullptr);
  return int32_t(wcstol(length, nullptr, 10));
}

// A stand-in for the audio track reader, built as cdrtools\cdda2wav.exe
// beside the tests (see standin_common.h for its arguments file, transcript,
// exit code and stall): it writes the track of its "-t N" argument, the raw
// 44.1 kHz 16-bit stereo samples in the file QM_CDDA2WAV_TRACKn names, as a
// WAVE file at its last argument, printing "percent_done:" and each tenth.
// A track without samples ends the run with "cdda2wav: No such track." and 1.
#include <algorithm>
#include <vector>

#include "standin_common.h"

namespace {
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}
void Put16(std::string& s, uint16_t v) {
  s += char(v);
  s += char(v >> 8);
}
}  // namespace

int main() {
  standin::Run run(L"CDDA2WAV");
  std::wstring track;
  for (size_t i = 0; i + 1 < run.args.size(); ++i)
    if (run.args[i] == L"-t") track = run.args[i + 1];
  HANDLE source = run.args.empty() || track.empty()
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(run.Var(L"TRACK" + track).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size{};
  if (source == INVALID_HANDLE_VALUE || !GetFileSizeEx(source, &size)) {
    standin::Put(run.out, "cdda2wav: No such track.\n");
    return 1;
  }
  std::vector<char> samples(size_t(size.QuadPart));
  DWORD got = 0;
  ReadFile(source, samples.data(), DWORD(samples.size()), &got, nullptr);
  CloseHandle(source);
  uint32_t bytes = uint32_t(got) & ~3u;  // whole stereo frames
  std::string wave = "RIFF";
  Put32(wave, 36 + bytes);
  wave += "WAVEfmt ";
  Put32(wave, 16);
  Put16(wave, 1);
  Put16(wave, 2);
  Put32(wave, 44100);
  Put32(wave, 44100 * 4);
  Put16(wave, 4);
  Put16(wave, 16);
  wave += "data";
  Put32(wave, bytes);
  wave.append(samples.data(), bytes);
  HANDLE out = CreateFileW(run.args.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  standin::Put(out, wave);
  CloseHandle(out);
  standin::Put(run.out, "percent_done:\n");
  for (int tenth = 10; tenth <= 100; tenth += 10) standin::Put(run.out, " " + std::to_string(tenth) + "%\r");
  standin::Put(run.out, "\n");
  run.Say("100%  track  " + standin::Utf8(track) + " successfully recorded\n");
  return run.End();
}

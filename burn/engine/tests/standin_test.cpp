// The disc reader's and the audio track reader's stand-ins, run through the
// console pipe as the engine runs its tools: the bytes they write, the lines
// they print, their failures.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "audio/wave_file.h"
#include "console/console_pipe.h"
#include "support/qmtest.h"

namespace {

// Collects the tool's output lines; each is copied into a string, so the list does not depend on
// the pipe's buffer.
class LinePipe : public CConsolePipe {
 public:
  std::vector<std::string> lines;

 protected:
  void ProcessOutput(const char* line) override { lines.push_back(line); }
  void ProcessEnded() override {}
};

// Builds the quoted path of a tool in the cdrtools folder beside the test program. The quotes keep
// a folder name with spaces in one piece, and the + 1 keeps the separator before "cdrtools".
std::wstring StandIn(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return L"\"" + folder + L"cdrtools\\" + name + L".exe\"";
}

// The lines are taken as soon as Launch returns, so this relies on the call lasting until the tool
// has ended.
std::vector<std::string> RunTool(const std::wstring& commandLine) {
  LinePipe pipe;
  EXPECT_TRUE(pipe.Launch(commandLine, true));
  return pipe.lines;
}

TEST(StandInTest, TheDiscReaderCopiesSectorsOfTheDisc) {
  qmtest::TempDir temp;
  // 7000 bytes are three full sectors and 856 bytes of a fourth. Sector n is filled with n + 1, so
  // one byte tells which sector was copied.
  std::string disc(7000, '\0');
  for (size_t i = 0; i < disc.size(); ++i) disc[i] = char(i / 2048 + 1);
  qmtest::WriteFileBytes(temp.File(L"disc.bin"), disc);
  SetEnvironmentVariableW(L"QM_READCD_DISC", temp.File(L"disc.bin").c_str());
  struct Case {
    const wchar_t* range;
    // The end of a range is exclusive and is cut to the disc: 1-3 copies sectors 1 and 2, and 2-99
    // copies 2 and 3.
    size_t first, count;
  } cases[] = {{L"", 0, 4}, {L" sectors=1-3", 1, 2}, {L" sectors=2-99", 2, 2}};
  for (const Case& c : cases) {
    std::wstring out = temp.File(L"out.iso");
    std::vector<std::string> lines =
        RunTool(StandIn(L"readcd") + L" dev=1,0,0" + c.range + L" \"f=" + out + L"\"");
    std::vector<unsigned char> got = qmtest::ReadFileBytes(out);
    ASSERT_EQ(got.size(), c.count * 2048) << c.first;
    for (size_t s = 0; s < c.count; ++s) {
      size_t from = (c.first + s) * 2048;
      unsigned char expected = from < disc.size() ? static_cast<unsigned char>(disc[from]) : 0;
      EXPECT_EQ(got[s * 2048], expected) << c.first << " sector " << s;
    }
    // A copy that reaches sector 3 ends in padding, hence 0. The range 1-3 ends in sector 2, whose
    // bytes are 3.
    EXPECT_EQ(got.back(), c.first + c.count == 4 ? 0 : c.first + c.count) << "the last sector is padded";
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "end: " + std::to_string(c.first + c.count));
    EXPECT_EQ(lines[1], "addr: " + std::to_string(c.first + c.count) + " cnt: " + std::to_string(c.count));
  }
  SetEnvironmentVariableW(L"QM_READCD_DISC", temp.File(L"missing.bin").c_str());
  EXPECT_EQ(RunTool(StandIn(L"readcd") + L" f=x.iso"), (std::vector<std::string>{"readcd: Cannot read source disc."}));
  // Tools started later inherit this process's environment, so the variable is removed.
  SetEnvironmentVariableW(L"QM_READCD_DISC", nullptr);
}

TEST(StandInTest, TheAudioReaderWritesTheTrackAsWave) {
  qmtest::TempDir temp;
  // The 3 odd bytes must be dropped: the file is expected to hold a 44-byte header and 176400
  // bytes of samples.
  std::string samples(44100 * 4 + 3, '\x11');  // a second and a partial frame
  qmtest::WriteFileBytes(temp.File(L"track2.raw"), samples);
  SetEnvironmentVariableW(L"QM_CDDA2WAV_TRACK2", temp.File(L"track2.raw").c_str());
  SetEnvironmentVariableW(L"QM_CDDA2WAV_SAY", L"done\\n");
  // The space, ampersand and parentheses check that the name reaches the tool unchanged.
  std::wstring wave = temp.File(L"a&b (2).wav");
  std::vector<std::string> lines = RunTool(StandIn(L"cdda2wav") + L" dev=1,0,0 -t 2 \"" + wave + L"\"");
  EXPECT_EQ(IsWaveFile(wave), 1);
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(wave);
  ASSERT_EQ(bytes.size(), 44u + 44100 * 4);
  EXPECT_EQ(bytes[44], 0x11);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "percent_done:");
  EXPECT_EQ(lines.back(), "done");
  // No track 3 was provided, so the tool must report that instead of writing a file.
  EXPECT_EQ(RunTool(StandIn(L"cdda2wav") + L" -t 3 \"" + wave + L"\""),
            (std::vector<std::string>{"cdda2wav: No such track."}));
  for (const wchar_t* name : {L"QM_CDDA2WAV_TRACK2", L"QM_CDDA2WAV_SAY"}) SetEnvironmentVariableW(name, nullptr);
}

}  // namespace

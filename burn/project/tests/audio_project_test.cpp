// Audio and mixed projects: tracks measured and sized as they are added,
// the mixed project's two folders and column sets, the tracks and the data
// part handed to the burning actions, and decoding a track into a WAVE file
// through the codec plug-ins (a test plug-in in this process) with each of
// its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <algorithm>
#include <iterator>

#include "actions/burn_services.h"
#include "audio/codec_plugins.h"
#include "audio/wave_file.h"
#include "core/translation.h"
#include "model/audio_tracks.h"
#include "model/project_adder.h"
#include "project_fixture.h"
#include "support/qmtest.h"

using Names = std::vector<std::wstring>;

namespace {

// The test plug-in's own format: "TONE", the length in milliseconds (32-bit
// little-endian), then 16-bit stereo samples at 44.1 kHz. Its three stream
// parameters are 2, 1 and 16: a buffer of 4,096 bytes.
std::string ToneFile(uint32_t ms, char seed) {
  std::string bytes = "TONE";
  bytes.append(reinterpret_cast<const char*>(&ms), 4);
  const size_t samples = size_t(ms) * 441 / 10 * 4;
  for (size_t i = 0; i < samples; ++i) bytes.push_back(char(seed + i * 7));
  return bytes;
}

struct Plugin {
  FILE* in = nullptr;
  int64_t total = 0, read = 0, bytes = 0;
  FILE* out = nullptr;
  int64_t written = 0;
  // Failures the cases switch on.
  bool refuseInit = false, failEncode = false;
  const wchar_t* extension = L".wav";
  int capabilities = vqc::kCanDecode | vqc::kCanEncode;
  int decodeExits = 0, encodeExits = 0;
} g;

int __cdecl Capabilities() { return g.capabilities; }
const wchar_t* __cdecl String(int id) { return id == vqc::kCodecName ? L"Test tone" : g.extension; }
int __cdecl DecodeInit(const wchar_t* path, int* first, int* second, int* third, int64_t* total) {
  g.in = _wfopen(path, L"rb");
  char head[8] = {};
  if (!g.in) return 0;
  if (fread(head, 1, 8, g.in) != 8 || std::memcmp(head, "TONE", 4) != 0) {
    fclose(g.in);
    g.in = nullptr;
    return 0;
  }
  uint32_t ms;
  std::memcpy(&ms, head + 4, 4);
  *first = 2, *second = 1, *third = 16;
  *total = g.total = ms;
  g.read = 0;
  g.bytes = int64_t(ms) * 441 / 10 * 4;
  return 1;
}
int64_t __cdecl DecodeProcess(void* buffer, int size, int, int64_t* position) {
  const size_t got = fread(buffer, 1, size_t(size), g.in);
  g.read += got;
  *position = g.bytes ? g.read * g.total / g.bytes : 0;
  return int64_t(got);
}
void __cdecl DecodeExit() {
  if (g.in) fclose(g.in);
  g.in = nullptr;
  ++g.decodeExits;
}
// Writes a 44-byte WAVE header with the sizes filled in at the end.
int __cdecl EncodeInit(const wchar_t* path, int channels, int, int bits) {
  if (g.refuseInit) return 0;
  g.out = _wfopen(path, L"wb");
  if (!g.out) return 0;
  fwrite(std::string(44, '\0').data(), 1, 44, g.out);
  g.written = 0;
  (void)channels, (void)bits;
  return 1;
}
int64_t __cdecl EncodeProcess(const void* buffer, int64_t count) {
  if (g.failEncode) return -1;
  fwrite(buffer, 1, size_t(count), g.out);
  g.written += count;
  return count;
}
void __cdecl EncodeFlush() { fflush(g.out); }
void __cdecl EncodeExit() {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string header = "RIFF" + u32(uint32_t(36 + g.written)) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(44100) +
                       u32(44100 * 4) + u16(4) + u16(16) + "data" + u32(uint32_t(g.written));
  fseek(g.out, 0, SEEK_SET);
  fwrite(header.data(), 1, 44, g.out);
  fclose(g.out);
  g.out = nullptr;
  ++g.encodeExits;
}

// Installs the test plug-in as the only one for a test.
struct TestCodec {
  TestCodec() {
    g.refuseInit = g.failEncode = false;
    g.extension = L".wav";
    g.capabilities = vqc::kCanDecode | vqc::kCanEncode;
    g.decodeExits = g.encodeExits = 0;
    CodecPlugin p;
    p.capabilities = Capabilities;
    p.string = String;
    p.decodeInit = DecodeInit;
    p.decodeProcess = DecodeProcess;
    p.decodeExit = DecodeExit;
    p.encodeInit = EncodeInit;
    p.encodeProcess = EncodeProcess;
    p.encodeFlush = EncodeFlush;
    p.encodeExit = EncodeExit;
    CodecPlugins() = {p};
  }
  ~TestCodec() { CodecPlugins().clear(); }
};

using Events = RecordedEvents;

// A WAVE file of 16-bit stereo at 44.1 kHz lasting `ms`.
std::string WaveFile(uint32_t ms) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t data = ms * 441 / 10 * 4;
  return "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(44100) + u32(44100 * 4) + u16(4) +
         u16(16) + "data" + u32(data) + std::string(data, '\0');
}

SYSTEMTIME At0905() {
  SYSTEMTIME t{};
  t.wYear = 2026, t.wMonth = 12, t.wDay = 12, t.wHour = 9, t.wMinute = 5;
  return t;
}

class AudioProjectTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qmtest::WriteFileBytes(src.File(L"intro.wav"), WaveFile(1500)));
    ASSERT_TRUE(qmtest::WriteFileBytes(src.File(L"song.tone"), ToneFile(61234, 3)));
    ASSERT_TRUE(qmtest::WriteFileBytes(src.File(L"notes.txt"), "no audio here"));
    ASSERT_TRUE(qmtest::WriteFileBytes(src.File(L"data.bin"), std::string(5000, 'd')));
    CreateDirectoryW(src.File(L"album").c_str(), nullptr);
  }
  // Adds through a new adder, as a drop does.
  bool Add(const std::wstring& name, CProjectNode* target = nullptr) {
    CProjectAdder adder;
    return adder.AddPath(src.File(name), target);
  }
  qmtest::TempDir src;
  ProjectViews views;
  TestCodec codec;
};

Names TrackPaths() {
  std::vector<std::wstring> tracks;
  GetBurnProject()->CollectAudioTracks(&tracks);
  return tracks;
}

}  // namespace

// An audio project counts milliseconds: the meter shows time, a WAVE file's
// length comes from the system and another file's from the plug-in that can
// decode it. A file no plug-in reads and a folder are refused with their
// messages and change nothing.
TEST_F(AudioProjectTest, AudioTracksCountTheirLength) {
  InstallBurnProject();
  g_projectController.NewProjectAt(CProjectController::kAudio, false, At0905());
  EXPECT_EQ(g_projectController.GetViewMode(), 1);
  EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(views.list)), 4);
  EXPECT_FALSE(GetWindowLongPtrW(views.list, GWL_STYLE) & LVS_EDITLABELS);
  EXPECT_TRUE(views.meter.TimeMode());
  EXPECT_EQ(views.meter.Capacity(), CSpaceMeter::kTimeSizes[4]);

  ASSERT_TRUE(Add(L"intro.wav"));
  ASSERT_TRUE(Add(L"song.tone"));
  ASSERT_TRUE(Add(L"intro.wav"));  // a track may come twice
  EXPECT_EQ(Contents(views.Root()), (Names{L"intro.wav", L"song.tone", L"intro.wav"}));
  EXPECT_EQ(views.Root()->files[0]->GetTrackData()->length, 1500u);
  EXPECT_EQ(views.Root()->files[1]->GetTrackData()->length, 61234u);
  EXPECT_EQ(views.Root()->files[1]->size, 61234u);
  EXPECT_EQ(views.meter.UsedSize(), 1500u + 61234u + 1500u);
  EXPECT_EQ(g.decodeExits, 1) << "measuring ends the decoding it began";
  EXPECT_EQ(TrackPaths(), (Names{src.File(L"intro.wav"), src.File(L"song.tone"), src.File(L"intro.wav")}));

  const struct {
    const wchar_t* name;
    int text;
  } refused[] = {{L"notes.txt", 37}, {L"album", 7}};
  for (const auto& r : refused) {
    qmtest::Ui() = {};
    EXPECT_FALSE(Add(r.name)) << r.name;
    EXPECT_EQ(qmtest::Ui().messageBoxes, 1) << r.name;
    EXPECT_EQ(qmtest::Ui().lastText, GetTranslation(r.text));
    EXPECT_EQ(Contents(views.Root()).size(), 3u);
    EXPECT_EQ(views.meter.UsedSize(), 1500u + 61234u + 1500u);
  }
  // Without a plug-in only WAVE files can be tracks.
  CodecPlugins().clear();
  qmtest::Ui() = {};
  EXPECT_FALSE(Add(L"song.tone"));
  EXPECT_EQ(qmtest::Ui().lastText, GetTranslation(37));
  EXPECT_TRUE(Add(L"intro.wav"));
}

// A mixed project: a data folder named by the label beside the "Audio"
// folder. The data folder takes files and folders in bytes; the audio folder
// takes tracks, each counted as the sectors of its whole seconds. The burn
// gets the tracks, and the data folder's entries as the disc's root.
TEST_F(AudioProjectTest, MixedProjectsKeepDataAndTracksApart) {
  InstallBurnProject();
  g_projectController.NewProjectAt(CProjectController::kMixed, false, At0905());
  CProjectNode* data = g_projectController.GetMixDataNode();
  CProjectNode* audio = g_projectController.GetMixAudioNode();
  ASSERT_TRUE(data && audio);
  EXPECT_EQ(Contents(views.Root()), (Names{L"261212_0905/", L"Audio/"}));
  EXPECT_EQ(data->image, 1);
  EXPECT_EQ(audio->image, 2);
  EXPECT_EQ(views.Root()->image, 3);
  EXPECT_EQ(g_projectTree.GetCurrentNode(), data);
  EXPECT_FALSE(views.meter.TimeMode());
  EXPECT_EQ(views.meter.Capacity(), 737148928u);

  ASSERT_TRUE(Add(L"data.bin"));
  ASSERT_TRUE(Add(L"album"));
  // The tree selects the audio folder: the list shows it with the audio
  // columns, and what is dropped there is a track.
  g_projectController.OnAudioFolderSelected();
  g_projectTree.ShowFolder(audio->ContentPath());
  EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(views.list)), 4);
  ASSERT_TRUE(Add(L"intro.wav"));
  ASSERT_TRUE(Add(L"song.tone"));
  qmtest::Ui() = {};
  EXPECT_FALSE(Add(L"album"));
  EXPECT_EQ(qmtest::Ui().lastText, GetTranslation(7));
  EXPECT_EQ(Contents(audio), (Names{L"intro.wav", L"song.tone"}));
  EXPECT_EQ(audio->files[0]->size, 1u * 75 * 2048);
  EXPECT_EQ(audio->files[1]->size, 61u * 75 * 2048);
  EXPECT_EQ(views.meter.UsedSize(), 5000u + 62u * 75 * 2048);
  g_projectController.OnDataFolderSelected();
  EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(views.list)), 5);

  BurnProject* burn = GetBurnProject();
  EXPECT_EQ(burn->GetProjectType(), BurnProject::kMixed);
  EXPECT_EQ(TrackPaths(), (Names{src.File(L"intro.wav"), src.File(L"song.tone")}));
  wlfilesystem::FileSet set{wlfilesystem::FileComparator(false)};
  burn->BuildFileSet(&set, true, burn->DataNodeName().size() + 1);
  Names paths;
  for (const auto& e : set) paths.push_back(e.internalPath + (e.IsFolder() ? L" (folder)" : L""));
  EXPECT_EQ(paths, (Names{L"/data.bin", L"/album (folder)"}));
  // A data project has no tracks.
  g_projectController.NewProjectAt(CProjectController::kData, false, At0905());
  EXPECT_TRUE(TrackPaths().empty());
}

// Decoding writes the plug-in's samples as a WAVE file, with progress and
// the closing event; every failure is told and fails the track, the
// decoding and encoding ended each time.
TEST_F(AudioProjectTest, DecodingWritesAWaveFileOrTellsWhyNot) {
  InstallBurnProject();
  const std::wstring target = src.File(L"decoded.wav");
  {
    Events events;
    ASSERT_TRUE(GetBurnProject()->DecodeTrack(src.File(L"song.tone"), target, &events));
    EXPECT_EQ(events.lines, (Names{L"0 Decoded the audio file: song.tone."}));
    ASSERT_FALSE(events.percents.empty());
    EXPECT_EQ(events.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(events.percents.begin(), events.percents.end()));
    EXPECT_GT(events.percents.size(), 100u) << "a step for each 4,096-byte buffer";
    EXPECT_EQ(IsWaveFile(target), 1);
    const auto wave = qmtest::ReadFileBytes(target), tone = qmtest::ReadFileBytes(src.File(L"song.tone"));
    ASSERT_GT(wave.size(), 44u);
    ASSERT_GT(tone.size(), 8u);
    EXPECT_TRUE(std::equal(wave.begin() + 44, wave.end(), tone.begin() + 8, tone.end()))
        << "the samples, whole and in order";
    EXPECT_EQ(g.decodeExits, 1);
    EXPECT_EQ(g.encodeExits, 1);
  }
  const struct {
    const char* what;
    void (*set)();
    const wchar_t* event;
    int decodeExits, encodeExits;
  } failures[] = {
      {"not decodable", [] {}, L"2 Unable to find a suitable decoder for the audio file: notes.txt.", 0, 0},
      {"no wave encoder", [] { g.extension = L".mp3"; },
       L"2 Unable to find the wave encoder. Please verify your codec configuration.", 1, 0},
      {"decoder only", [] { g.capabilities = vqc::kCanDecode; },
       L"2 Unable to find the wave encoder. Please verify your codec configuration.", 1, 0},
      {"encoder refuses", [] { g.refuseInit = true; }, L"2 Failed to initialize the Test tone encoder (2,1,16,61234).",
       1, 0},
      // Told as a failure: a half-written track must not be burnt as whole.
      {"encoder fails", [] { g.failEncode = true; }, L"2 Encoder failed, could not encode data.", 1, 1},
  };
  for (const auto& f : failures) {
    TestCodec fresh;
    f.set();
    Events events;
    const std::wstring source = src.File(std::string(f.what) == "not decodable" ? L"notes.txt" : L"song.tone");
    EXPECT_FALSE(GetBurnProject()->DecodeTrack(source, target, &events)) << f.what;
    EXPECT_EQ(events.lines, (Names{f.event})) << f.what;
    EXPECT_EQ(g.decodeExits, f.decodeExits) << f.what;
    EXPECT_EQ(g.encodeExits, f.encodeExits) << f.what;
  }
}

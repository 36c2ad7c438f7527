// The RealAudio decoder over codec library doubles (tests/real_audio_double.cpp)
// installed in folders the registry names: where the library is looked
// for (and where not), the entry points it needs, what it is initialised
// with, and in Wine's graph behind the RealMedia splitter the order in
// which blocks reach the codec (COOK and ATRC interleaving, SIPR nibbles),
// oversized samples, codecs that fail or claim too much, 6-channel output.
// The real codecs cannot run here: the double only shows what it was given.
#include <gtest/gtest.h>

#include <mmreg.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "com_env.h"
#include "dump_tools.h"
#include "player/splitters/realmedia/tests/rm_test_support.h"
#include "real_audio_decoder.h"
#include "real_codec_library.h"
#include "real_codec_test_support.h"
#include "rm_media_types.h"

using namespace rmtest;
using namespace realtest;

namespace {

// The media type the splitter offers for a RealAudio stream.
CMediaType AudioType(const AudioSpec& a) {
  RmStreamProperties s;
  s.mime = kRealAudioMime;
  s.typeSpecific = RealAudioHeader(a);
  CAtlArray<CMediaType> types;
  RealAudioMediaTypes(s, types);
  return types.IsEmpty() ? CMediaType() : types[types.GetCount() - 1];
}

HRESULT CheckInput(const CMediaType& mt) {
  HRESULT hr = S_OK;
  auto* decoder = new CRealAudioDecoder(nullptr, &hr);
  decoder->AddRef();
  decoder->GetPin(0);
  hr = decoder->CheckInputType(&mt);
  decoder->Release();
  return hr;
}


// A file with one RealAudio stream of the given packets (the first a key
// packet), decoded by the splitter and the decoder; the PCM bytes.
HRESULT Decode(const AudioSpec& a, const std::vector<std::vector<BYTE>>& packets, std::vector<BYTE>& pcm,
               std::vector<BYTE>* format = nullptr) {
  RmWriter w;
  w.FileHeader().Properties(1000, 1).Stream({0, kRealAudioMime, "", RealAudioHeader(a), 1000, 1000});
  w.BeginData();
  for (size_t i = 0; i < packets.size(); ++i) w.Packet(0, uint32_t(i * 10), i == 0, packets[i]);
  w.EndData();
  const std::wstring file = w.Save(L"real_audio.rm"), out = TempPath(L"real_audio.wav");
  const HRESULT hr = playertest::DecodeDump(file, playertest::MakeFilter<CRealMediaSourceFilter>, playertest::MakeFilter<CRealAudioDecoder>, {}, out);
  const std::vector<BYTE> wav = ReadFile(out);
  pcm.clear();
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size;
    memcpy(&size, &wav[at + 4], 4);
    if (!memcmp(&wav[at], "fmt ", 4) && format) format->assign(wav.begin() + at + 8, wav.begin() + at + 8 + size);
    if (!memcmp(&wav[at], "data", 4)) {
      pcm.assign(wav.begin() + at + 8, wav.end());
      break;
    }
    at += 8 + size;
  }
  return hr;
}

// The bytes the double was given, one per 16-bit sample of its output.
std::vector<BYTE> Given(const std::vector<BYTE>& pcm) {
  std::vector<BYTE> out;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) out.push_back(pcm[i]);
  return out;
}

std::vector<BYTE> Fill(std::initializer_list<std::pair<BYTE, size_t>> runs) {
  std::vector<BYTE> out;
  for (const auto& [value, n] : runs) out.insert(out.end(), n, value);
  return out;
}

class RealAudioDecoderTest : public dshowtest::ComTest {};

}  // namespace

TEST(RealCodecLibrary, CandidatesAndFolders) {
  EXPECT_EQ(RealCodecCandidates(L"S:\\sdk\\", L"P:\\player\\", L"drvc.dll", L"drv43260.dll"),
            (std::vector<std::wstring>{L"S:\\sdk\\drvc.dll", L"P:\\player\\drvc.dll", L"drvc.dll",
                                       L"S:\\sdk\\drv43260.dll", L"P:\\player\\drv43260.dll", L"drv43260.dll"}));
  EXPECT_EQ(RealCodecCandidates(L"", L"P:\\p\\", L"cook.dll", L"cook3260.dll"),
            (std::vector<std::wstring>{L"P:\\p\\cook.dll", L"cook.dll", L"P:\\p\\cook3260.dll", L"cook3260.dll"}));
  const std::pair<const wchar_t*, const wchar_t*> folders[] = {
      {L"C:\\Real\\Codecs", L"C:\\Real\\Codecs\\"}, {L"C:\\Real\\", L"C:\\Real\\"}, {L"c:/real/", L"c:/real/"},
      {L"\\\\server\\share\\codecs", L""},          {L"codecs", L""},            {L"\\codecs", L""},
      {L"C:codecs", L""},                           {L"", L""},
  };
  for (const auto& [value, folder] : folders) EXPECT_EQ(RealCodecFolder(value), folder) << Narrow(value);
}

TEST(RealAudioDeinterleave, CookAndSipr) {
  // Height 2, two sub-packets a row: A B / C D reach the codec as A C B D.
  const std::vector<BYTE> in = Fill({{'A', 3}, {'B', 3}, {'C', 3}, {'D', 3}});
  std::vector<BYTE> out(in.size());
  DeinterleaveRealAudio(in.data(), out.data(), 6, 2, 3);
  EXPECT_EQ(out, Fill({{'A', 3}, {'C', 3}, {'B', 3}, {'D', 3}}));
  // w x h = 48 bytes: one nibble a block; nibble n holds n & 15 and the
  // byte index tells the nibbles apart.
  std::vector<BYTE> block(48);
  auto nibble = [&](int n) { return n & 1 ? block[n / 2] >> 4 : block[n / 2] & 15; };
  for (int i = 0; i < 48; ++i) block[i] = BYTE(i * 7 + 3);
  const std::vector<BYTE> before = block;
  auto old = [&](int n) { return n & 1 ? before[n / 2] >> 4 : before[n / 2] & 15; };
  DeinterleaveSipr(block.data(), 24, 2);
  EXPECT_EQ(nibble(0), old(63));
  EXPECT_EQ(nibble(63), old(0));
  EXPECT_EQ(nibble(77), old(80));
  EXPECT_EQ(nibble(80), old(77));
  EXPECT_EQ(nibble(4), old(4)) << "not in the table";
  EXPECT_EQ(nibble(95), old(55));
}

TEST(RealAudioTiming, ChunkStopInWholeMilliseconds) {
  EXPECT_EQ(RealAudioChunkStop(0, 4096, 176400), 230000);  // 23.2 ms
  EXPECT_EQ(RealAudioChunkStop(1000, 176400, 176400), 10001000);
  EXPECT_EQ(RealAudioChunkStop(5, 100, 0), 5 + 100000 * 10000) << "no rate is taken as 1 byte a second";
}

TEST_F(RealAudioDecoderTest, LibrarySearchOrderAndEntryPoints) {
  AudioSpec cook;
  const CMediaType mt = AudioType(cook);
  struct Case {
    const char* what;
    std::wstring sdk, player;
    HRESULT hr;
    const char* loaded;  // the end of the library path the record names, in lower case
  } cases[] = {
      {"older name from the SDK folder first", Doubles("full"), Doubles("noopen"), S_OK, "full\\cook.dll"},
      {"older name from the player folder before any current name", Doubles("noopen"), Doubles("full"), S_OK,
       "full\\cook.dll"},
      {"current name from the SDK folder; RAOpenCodec2 alone is enough", Doubles("noopen"), Doubles("noflavor"),
       S_OK, "noopen\\cook3260.dll"},
      {"a library without RAGetFlavorProperty is refused", Doubles("noflavor"), L"", VFW_E_TYPE_NOT_ACCEPTED, nullptr},
      {"a relative folder is not used", L"doubles\\full", L"", VFW_E_TYPE_NOT_ACCEPTED, nullptr},
      {"a share is not used", L"\\\\localhost\\full", L"", VFW_E_TYPE_NOT_ACCEPTED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation installed(c.sdk, c.player);
    EXPECT_EQ(CheckInput(mt), c.hr);
    std::string text = installed.Text();
    std::transform(text.begin(), text.end(), text.begin(), [](char ch) { return char(tolower(BYTE(ch))); });
    if (c.loaded) {
      EXPECT_NE(text.find(std::string(c.loaded) + " raopencodec2 "), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("rainitdecoder"), std::string::npos) << text;
    }
  }
  // A bare name is not looked up in the current folder.
  Installation none(L"", L"");
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(Doubles("full").c_str()));
  EXPECT_EQ(CheckInput(mt), VFW_E_TYPE_NOT_ACCEPTED);
  SetCurrentDirectoryW(saved);
  // Other types are refused before any library is looked for.
  CMediaType video = mt;
  video.majortype = MEDIATYPE_Video;
  EXPECT_EQ(CheckInput(video), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(RealAudioDecoderTest, InitialisationAsTheDoubleRecordsIt) {
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    Installation installed(L"", Doubles("full"));
    AudioSpec a;
    a.version = version;
    a.fourcc = "sipr";
    a.flavor = 3;
    a.rate = 16000;
    a.bits = 0;
    a.channels = 1;
    a.codecData = {0xAB, 0xCD};
    EXPECT_EQ(CheckInput(AudioType(a)), S_OK);
    const std::vector<std::string> lines = installed.Lines();
    ASSERT_EQ(lines.size(), 7u) << installed.Text();
    const std::string folder = Narrow(Doubles("full")) + "\\";
    EXPECT_NE(lines[0].find("RASetDLLAccessPath DT_Codecs=" + folder), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("RAOpenCodec2 " + folder), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("RAOpenCodec"), std::string::npos);
    EXPECT_NE(lines[3].find("RAInitDecoder 1 rate=16000 bits=16 channels=1 quality=100 s=300 w=600 data=abcd"),
              std::string::npos)
        << lines[3];
    EXPECT_NE(lines[4].find("RASetFlavor 3"), std::string::npos);
    EXPECT_NE(lines[5].find("RAFreeDecoder 1"), std::string::npos) << "freed with the filter";
    EXPECT_NE(lines[6].find("RACloseCodec 1"), std::string::npos);
  }
  // An initialisation failure refuses the type.
  Installation failing(L"", Doubles("full"));
  SetEnvironmentVariableW(L"QM_REAL_DOUBLE", L"fail-init");
  EXPECT_EQ(CheckInput(AudioType(AudioSpec())), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(RealAudioDecoderTest, BlocksReachTheCodecInOrder) {
  Installation installed(L"", Doubles("full"));
  // w = 8, h = 2, s = 4: a block of 16 bytes in two packets.
  AudioSpec a;
  a.codedFrameSize = 8;
  a.subPacketHeight = 2;
  a.subPacketSize = 4;
  const std::vector<BYTE> ab = Fill({{'A', 4}, {'B', 4}}), cd = Fill({{'C', 4}, {'D', 4}});
  struct Case {
    const char* fourcc;
    int version;
    std::vector<std::vector<BYTE>> packets;
    std::vector<BYTE> given;
  } cases[] = {
      {"cook", 5, {ab, cd}, Fill({{'A', 4}, {'C', 4}, {'B', 4}, {'D', 4}})},
      {"atrc", 4, {ab, cd}, Fill({{'A', 4}, {'C', 4}, {'B', 4}, {'D', 4}})},
      {"dnet", 4, {ab, cd}, Fill({{'A', 4}, {'B', 4}, {'C', 4}, {'D', 4}})},
      // A sample past the block: what fits is decoded, the rest dropped.
      {"cook", 4, {Fill({{'A', 4}, {'B', 4}, {'C', 4}, {'D', 4}, {'E', 8}})}, Fill({{'A', 4}, {'C', 4}, {'B', 4}, {'D', 4}})},
      // An unfinished block is not decoded.
      {"cook", 5, {ab, cd, ab}, Fill({{'A', 4}, {'C', 4}, {'B', 4}, {'D', 4}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.packets.size()));
    a.fourcc = c.fourcc;
    a.version = c.version;
    std::vector<BYTE> pcm;
    ASSERT_EQ(Decode(a, c.packets, pcm), S_OK);
    EXPECT_EQ(Given(pcm), c.given);
  }
  // SIPR: 48-byte blocks have their nibbles exchanged before decoding.
  a.fourcc = "sipr";
  a.codedFrameSize = 24;
  std::vector<BYTE> block(48);
  for (int i = 0; i < 48; ++i) block[i] = BYTE(i * 7 + 3);
  std::vector<BYTE> want = block;
  DeinterleaveSipr(want.data(), 24, 2);
  std::vector<BYTE> pcm;
  ASSERT_EQ(Decode(a, {block}, pcm), S_OK);
  EXPECT_EQ(Given(pcm), want);
  EXPECT_NE(want, block);
}

TEST_F(RealAudioDecoderTest, MisbehavingCodecsAndSixChannels) {
  Installation installed(L"", Doubles("full"));
  AudioSpec a;
  a.codedFrameSize = 8;
  a.subPacketHeight = 2;
  a.subPacketSize = 4;
  const std::vector<BYTE> block = Fill({{'A', 4}, {'B', 4}, {'C', 4}, {'D', 4}});
  std::vector<BYTE> pcm;
  // Every other chunk fails: it is skipped.
  SetEnvironmentVariableW(L"QM_REAL_DOUBLE", L"fail-odd");
  ASSERT_EQ(Decode(a, {block}, pcm), S_OK);
  EXPECT_EQ(Given(pcm), Fill({{'B', 4}, {'D', 4}}));
  // A codec claiming more than the buffer: the sample is held to its buffer.
  SetEnvironmentVariableW(L"QM_REAL_DOUBLE", L"huge");
  ASSERT_EQ(Decode(a, {block}, pcm), S_OK);
  EXPECT_EQ(pcm.size(), 2u * 44100 * 2 * 2) << "two chunks of one second each";
  SetEnvironmentVariableW(L"QM_REAL_DOUBLE", nullptr);
  // Six channels: the extensible format with its mask comes first.
  a.channels = 6;
  std::vector<BYTE> format;
  ASSERT_EQ(Decode(a, {block}, pcm, &format), S_OK);
  ASSERT_EQ(format.size(), sizeof(WAVEFORMATEXTENSIBLE));
  const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format.data());
  EXPECT_EQ(x->Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(x->Format.nChannels, 6);
  EXPECT_EQ(x->Format.nBlockAlign, 12);
  EXPECT_EQ(x->dwChannelMask, 0x3Fu);
  EXPECT_EQ(Given(pcm).size(), 16u);
}

// WAVE recognition on hand-made headers and CD-Text packs. Real WAVE files
// made by sox are checked by verify-wave.sh.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/cd_text.h"
#include "audio/wave_file.h"
#include "support/qmtest.h"

namespace {

TEST(WaveFileTest, OnlyRiffWaveHeadersAreWave) {
  qmtest::TempDir temp;
  struct Case {
    std::string bytes;
    bool wave;
  } cases[] = {
      {std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), true},
      {std::string("RIFF\xff\xff\xff\x7fWAVE", 12), true},  // a wrong size is not looked at
      {std::string("RIFF\x04\x00\x00\x00WAV", 11), false},  // too short
      {"RIFF", false},
      {std::string("riff\x04\x00\x00\x00wave", 12), false},
      {std::string("RIFF\x04\x00\x00\x00AVI ", 12), false},
      {std::string("FORM\x04\x00\x00\x00AIFF", 12), false},
      {"", false},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::wstring path = temp.path() + L"\\f" + std::to_wstring(i++);
    ASSERT_TRUE(qmtest::WriteFileBytes(path, c.bytes));
    EXPECT_EQ(ProbeRiffWave(path), c.wave) << i;
    EXPECT_EQ(IsWaveFile(path), c.wave ? 1 : 0) << i;
  }
  EXPECT_FALSE(ProbeRiffWave(temp.path() + L"\\missing.wav"));
  EXPECT_EQ(GetWaveLength(temp.path() + L"\\missing.wav"), 0);
  EXPECT_EQ(GetWaveLength(temp.path() + L"\\f0"), 0);  // a header without audio
}

// The CRC of the packs, computed bit by bit apart from the writer's table.
uint16_t BitwiseCrc(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= uint16_t(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::vector<std::vector<uint8_t>> ReadPacks(const std::wstring& path) {
  std::vector<uint8_t> bytes = qmtest::ReadFileBytes(path);
  EXPECT_EQ(bytes.size() % 18, 0u);
  std::vector<std::vector<uint8_t>> packs;
  for (size_t at = 0; at + 18 <= bytes.size(); at += 18) {
    packs.emplace_back(bytes.begin() + at, bytes.begin() + at + 18);
    uint16_t crc = uint16_t(~BitwiseCrc(&bytes[at], 16));
    EXPECT_EQ(bytes[at + 16], crc >> 8) << "pack " << at / 18;
    EXPECT_EQ(bytes[at + 17], crc & 0xFF) << "pack " << at / 18;
  }
  return packs;
}

std::vector<uint8_t> Pack(uint8_t type, uint8_t track, uint8_t sequence, uint8_t position, const std::string& text) {
  std::vector<uint8_t> pack(16, 0);
  pack[0] = type;
  pack[1] = track;
  pack[2] = sequence;
  pack[3] = position;
  std::copy(text.begin(), text.end(), pack.begin() + 4);
  uint16_t crc = uint16_t(~BitwiseCrc(pack.data(), 16));
  pack.push_back(uint8_t(crc >> 8));
  pack.push_back(uint8_t(crc));
  return pack;
}

TEST(CdTextTest, CrcMatchesTheKnownValues) {
  CCDText text;
  EXPECT_EQ(text.Crc16(reinterpret_cast<const uint8_t*>("abc"), 3), 0x9DD6);
  uint8_t zeros[16] = {0x80};
  EXPECT_EQ(text.Crc16(zeros, 16), 0x0871);
  EXPECT_EQ(uint16_t(~text.Crc16(zeros, 16)), 0xF78E);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(text.Crc16(zeros, n), BitwiseCrc(zeros, n));
}

TEST(CdTextTest, TextsRunThroughPacksWithTrackAndPosition) {
  qmtest::TempDir temp;
  std::wstring path = temp.path() + L"\\cdtext.bin";
  const std::string nul(1, '\0');
  struct Case {
    std::wstring albumTitle, albumPerformer;
    std::vector<CDTextTrack> tracks;
    std::vector<std::vector<uint8_t>> packs;
  } cases[] = {
      // An album title of two letters and a track title of twelve.
      {L"AB", L"", {{L"abcdefghijkl", L""}},
       {Pack(0x80, 0, 0, 0, "AB" + nul + "abcdefghi"), Pack(0x80, 1, 1, 9, "jkl"),
        Pack(0x81, 1, 2, 0, "")}},
      // No album title: the first pack is track 1's; the position stops at 15.
      // A pack that starts with the album's bytes is the album's (track 0).
      {L"", L"Band", {{std::wstring(40, L't'), L"Solo"}},
       {Pack(0x80, 1, 0, 0, std::string(12, 't')), Pack(0x80, 1, 1, 12, std::string(12, 't')),
        Pack(0x80, 1, 2, 15, std::string(12, 't')), Pack(0x80, 1, 3, 15, std::string(4, 't')),
        Pack(0x81, 0, 4, 0, "Band" + nul + "Solo")}},
  };
  for (const Case& c : cases) {
    CCDText text;
    ASSERT_TRUE(text.WriteFile(path, c.albumTitle, c.albumPerformer, c.tracks));
    std::vector<std::vector<uint8_t>> packs = ReadPacks(path);
    EXPECT_EQ(packs, c.packs);
  }
}

// A title longer than the 159 bytes a text may have is cut to them; it
// was dropped whole.
TEST(CdTextTest, ATitleTooLongIsCutToItsLimit) {
  qmtest::TempDir temp;
  std::wstring path = temp.path() + L"\\cdtext.bin";
  CCDText text;
  ASSERT_TRUE(text.WriteFile(path, L"", L"", {{std::wstring(170, L't'), L""}}));
  size_t letters = 0;
  for (const std::vector<uint8_t>& pack : ReadPacks(path))
    if (pack[0] == 0x80) letters += size_t(std::count(pack.begin() + 4, pack.begin() + 16, uint8_t('t')));
  EXPECT_EQ(letters, 159u);
}

TEST(CdTextTest, AFileThatCannotBeWrittenIsAFailure) {
  CCDText text;
  EXPECT_FALSE(text.WriteFile(L"Z:\\no\\such\\folder\\cdtext.bin", L"A", L"B", {}));
  // A full disc: the packs cannot be written, which is no success either.
  EXPECT_FALSE(text.WriteFile(L"Z:\\dev\\full", L"Album", L"Band", {{L"One", L"Me"}}));
}

}  // namespace

// The CD audio reader over a fake drive made of WAV files: the WAV header,
// sector arithmetic, the lead-out, data tracks, names, a failing sector,
// and the track played through the system's Wave Parser.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "cdda_reader.h"
#include "com_env.h"
#include "source_testing.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"

namespace {

// Checks that a CD audio track can be read as one seekable WAV file without any hardware. A disc
// is built in memory from fixture WAV files, and a scoped opener hands a drive over it to the code
// under test when a path on drive D is loaded. The tests then seek and read through the stream, or
// play it through a parser filter, and compare the result with the same track data padded to whole
// sectors. The opener has to be in place before a Load.
struct CddaReaderTest : dshowtest::ComTest {};

// The system's Wave Parser.
const CLSID kWaveParser = {0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};

// The PCM of a WAV file (its "data" chunk).
std::vector<BYTE> WavPcm(const std::string& name) {
  std::vector<BYTE> wav = qmtest::ReadFileBytes(qmtest::FixturePath("player/filters/sources", name));
  // Chunks start at byte 12, after the RIFF tag, the size and the WAVE tag. A chunk has an 8-byte
  // head and a pad byte when its size is odd, so a 5-byte chunk moves the walk on by 14. A data
  // size that runs past the file is cut to the file's end, and a file with no data chunk gives an
  // empty vector.
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | uint32_t(wav[at + 7]) << 24;
    if (memcmp(&wav[at], "data", 4) == 0)
      return std::vector<BYTE>(wav.begin() + LONG(at + 8), wav.begin() + LONG(std::min<size_t>(wav.size(), at + 8 + size)));
    at += 8 + size + (size & 1);
  }
  return {};
}

// A disc of audio tracks (each padded to whole sectors, the first at
// 00:02:00) and optionally a data track after them.
class FakeDrive : public CdDrive {
 public:
  FakeDrive(const std::vector<std::vector<BYTE>>& tracks, bool dataTrack, int64_t failAt)
      : failAt_(failAt) {
    toc_.firstTrack = 1;
    toc_.lastTrack = BYTE(tracks.size() + (dataTrack ? 1 : 0));
    uint32_t lba = 0;
    int n = 0;
    for (const auto& t : tracks) {
      Entry(n++, lba, 0x10);
      disc_.insert(disc_.end(), t.begin(), t.end());
      // Zero bytes fill the last sector so that the next track starts on a sector boundary: 2353
      // bytes of PCM become 4704, and the next lba is 2.
      disc_.resize((disc_.size() + kCdSectorBytes - 1) / kCdSectorBytes * kCdSectorBytes);
      lba = uint32_t(disc_.size() / kCdSectorBytes);
    }
    if (dataTrack) {
      // Bit 0x04 of the control byte is what tells this entry from the audio ones, which have
      // 0x10.
      Entry(n++, lba, 0x14);
      disc_.resize(disc_.size() + 10 * kCdSectorBytes, 0xEE);
      lba += 10;
    }
    // This entry follows the last track but is not counted in lastTrack; it is what gives the last
    // track its end.
    Entry(n, lba, 0x10);  // lead-out
  }
  bool ReadToc(CdToc& toc) override {
    toc = toc_;
    return true;
  }
  bool ReadRawSector(uint32_t lba, BYTE* sector) override {
    // The comparison is made in signed 64 bits, so a failAt of -1 matches no sector. Sectors past
    // the end of the disc fail too, so a reader that overran the lead-out would be noticed.
    if (int64_t(lba) == failAt_ || (lba + 1) * kCdSectorBytes > disc_.size()) return false;
    memcpy(sector, disc_.data() + size_t(lba) * kCdSectorBytes, kCdSectorBytes);
    return true;
  }
  const std::vector<BYTE>& Disc() const { return disc_; }

 private:
  void Entry(int n, uint32_t lba, BYTE control) {
    // Addresses start two seconds before sector 0, at 75 frames a second, and are stored as
    // minute, second and frame. Sector 0 is frame 150, stored as 0, 2, 0; sector 5000 is frame
    // 5150, stored as 1, 8, 50.
    uint32_t frames = lba + 150;
    CdTocEntry& e = toc_.tracks[n];
    e.controlAdr = control;
    e.trackNumber = BYTE(n + 1);
    e.address[1] = BYTE(frames / 4500), e.address[2] = BYTE(frames / 75 % 60), e.address[3] = BYTE(frames % 75);
  }
  CdToc toc_ = {};
  std::vector<BYTE> disc_;
  int64_t failAt_;
};

// Keeps the fake drive installed while the object lives. The lambda captures this and reads tracks
// at each open, so the object must stay where it was built; opener is declared last so that it is
// destroyed before the tracks.
struct Disc {
  explicit Disc(bool dataTrack = false, int64_t failAt = -1) {
    tracks = {WavPcm("track1.wav"), WavPcm("track2.wav")};
    opener = std::make_unique<ScopedCdDriveOpener>([=](wchar_t letter) -> std::unique_ptr<CdDrive> {
      if (towupper(letter) != L'D') return nullptr;
      return std::make_unique<FakeDrive>(tracks, dataTrack, failAt);
    });
  }
  std::vector<std::vector<BYTE>> tracks;
  std::unique_ptr<ScopedCdDriveOpener> opener;
};

// Rounds up as the drive's padding does: 2352 bytes take 1 sector, 2353 take 2, and 0 take none.
uint32_t Sectors(size_t bytes) { return uint32_t((bytes + kCdSectorBytes - 1) / kCdSectorBytes); }

TEST_F(CddaReaderTest, TrackReadsAsAWavFile) {
  ASSERT_FIXTURE("player/filters/sources", "track2.wav");
  Disc disc;
  ASSERT_GT(disc.tracks[0].size(), 0u);
  CCDDAStream stream;
  ASSERT_TRUE(stream.Load(L"D:\\Track01.cda"));
  const int64_t pcm = int64_t(Sectors(disc.tracks[0].size())) * kCdSectorBytes;
  LONGLONG available = 0;
  EXPECT_EQ(stream.Size(&available), 44 + pcm);
  EXPECT_EQ(available, 44 + pcm);
  BYTE header[44];
  DWORD read = 0;
  ASSERT_EQ(stream.SetPointer(0), S_OK);
  ASSERT_EQ(stream.Read(header, 44, FALSE, &read), S_OK);
  ASSERT_EQ(read, 44u);
  BYTE expected[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                       0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  // Both sizes are little-endian. The one at byte 4 is pcm + 36, the whole file less its first 8
  // bytes; the one at byte 40 is the PCM length, padding included.
  for (int i = 0; i < 4; ++i) expected[4 + i] = BYTE((pcm + 36) >> (8 * i)), expected[40 + i] = BYTE(pcm >> (8 * i));
  EXPECT_EQ(memcmp(header, expected, 44), 0);

  // Reads across the header's end and from the middle of a sector.
  struct Case {
    LONGLONG at;
    DWORD count;
  } cases[] = {{40, 100}, {44 + 5000, 3000}, {44 + 2352 * 3 - 7, 7}, {44 + pcm - 10, 100}};
  // The first read takes 4 header bytes and 96 of PCM. The second starts 296 bytes into sector 2
  // and ends in sector 3. The third ends exactly on a sector boundary. The last asks for 100 bytes
  // where 10 are left, which is a short read and still S_OK.
  for (const Case& c : cases) {
    std::vector<BYTE> buffer(c.count);
    ASSERT_EQ(stream.SetPointer(c.at), S_OK);
    ASSERT_EQ(stream.Read(buffer.data(), c.count, FALSE, &read), S_OK);
    const DWORD want = DWORD(std::min<LONGLONG>(c.count, 44 + pcm - c.at));
    ASSERT_EQ(read, want) << c.at;
    std::vector<BYTE> track = disc.tracks[0];
    track.resize(size_t(pcm));
    for (DWORD i = 0; i < read; ++i) {
      LONGLONG p = c.at + i;
      ASSERT_EQ(buffer[i], p < 44 ? expected[p] : track[size_t(p - 44)]) << c.at << " +" << i;
    }
  }
  // The end itself is a valid position, but one byte beyond it is not.
  EXPECT_EQ(stream.SetPointer(44 + pcm), S_OK);
  EXPECT_EQ(stream.SetPointer(44 + pcm + 1), S_FALSE);
  EXPECT_EQ(stream.SetPointer(-1), S_FALSE);

  // The last track ends at the lead-out.
  ASSERT_TRUE(stream.Load(L"d:\\track02.CDA"));
  EXPECT_EQ(stream.FirstSector(), Sectors(disc.tracks[0].size()));
  EXPECT_EQ(stream.EndSector(), Sectors(disc.tracks[0].size()) + Sectors(disc.tracks[1].size()));
}

TEST_F(CddaReaderTest, NamesAndTracksRefused) {
  ASSERT_FIXTURE("player/filters/sources", "track2.wav");
  // The table now lists three tracks, so number 3 is refused for its kind and number 4 for its
  // range, although the lead-out's entry stands in that place.
  Disc disc(true);
  struct Case {
    const wchar_t* name;
    bool loads;
  } cases[] = {
      {L"D:\\Track01.cda", true},  {L"D:\\Track2.cda", true},  {L"D:\\Track03.cda", false},  // data track
      {L"D:\\Track04.cda", false},  // past the last track
      {L"D:\\Track00.cda", false}, {L"D:\\Track.cda", false},  {L"Track01.cda", false},
      {L"E:\\Track01.cda", false},  // no such drive
      {L"D:\\Track01.wav", false}, {L"1.cda:\\x", false},
  };
  for (const Case& c : cases) {
    CCDDAStream stream;
    EXPECT_EQ(stream.Load(c.name), c.loads) << std::string(c.name, c.name + wcslen(c.name));
  }
  HRESULT hr = E_FAIL;
  auto* reader = new CCDDAReader(nullptr, &hr);
  // This reference is the one given up by the last Release, whose result of 0 also shows that the
  // interface queried below was let go.
  reader->AddRef();
  EXPECT_EQ(hr, S_OK);
  // A refused track must not spoil the reader: the same object loads track 1 next.
  EXPECT_EQ(reader->Load(L"D:\\Track03.cda", nullptr), E_FAIL);
  EXPECT_EQ(reader->Load(L"D:\\Track01.cda", nullptr), S_OK);
  EXPECT_EQ(reader->OutputType()->subtype, MEDIASUBTYPE_WAVE);
  IAMMediaContent* content = nullptr;
  ASSERT_EQ(reader->QueryInterface(IID_IAMMediaContent, reinterpret_cast<void**>(&content)), S_OK);
  BSTR text = nullptr;
  EXPECT_EQ(content->get_Title(&text), S_OK);
  // SysStringLen gives 0 for a null BSTR as well, so either form of an empty title passes.
  EXPECT_EQ(SysStringLen(text), 0u);
  SysFreeString(text);
  EXPECT_EQ(content->get_AuthorName(nullptr), E_POINTER);
  EXPECT_EQ(content->get_Rating(&text), E_NOTIMPL);
  content->Release();
  EXPECT_EQ(reader->Release(), 0u);
}

// A sector the drive cannot read ends the read with a failure; the bytes
// before it are delivered and nothing stale follows.
TEST_F(CddaReaderTest, FailedSectorEndsTheRead) {
  ASSERT_FIXTURE("player/filters/sources", "track2.wav");
  Disc disc(false, 5);
  CCDDAStream stream;
  ASSERT_TRUE(stream.Load(L"D:\\Track01.cda"));
  std::vector<BYTE> buffer(10 * kCdSectorBytes, 0xAB);
  DWORD read = 0;
  // Skipping the header lines the buffer up with the sectors. Track 1 starts at sector 0, so the
  // failing disc sector 5 is also the track's sixth, and 5 * 2352 = 11760 bytes come before it.
  ASSERT_EQ(stream.SetPointer(44), S_OK);
  EXPECT_TRUE(FAILED(stream.Read(buffer.data(), DWORD(buffer.size()), FALSE, &read)));
  EXPECT_EQ(read, 5 * kCdSectorBytes);
  EXPECT_EQ(memcmp(buffer.data(), disc.tracks[0].data(), read), 0);
  // The 0xAB fill shows that nothing was written past the reported count.
  EXPECT_EQ(buffer[read], 0xAB);
}

// Through the system's Wave Parser: the track's samples, whole.
TEST_F(CddaReaderTest, TrackPlaysThroughTheWaveParser) {
  ASSERT_FIXTURE("player/filters/sources", "track2.wav");
  Disc disc;
  playertest::DumpOptions options;
  std::map<std::string, std::vector<BYTE>> bytes;
  options.bytes = &bytes;
  options.source = playertest::MakeFilter<CCDDAReader>;
  auto parser = [] {
    IBaseFilter* f = nullptr;
    CoCreateInstance(kWaveParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&f));
    return f;
  };
  std::vector<std::string> lines;
  ASSERT_EQ(playertest::PacketDump(L"D:\\Track02.cda", parser, options, lines), S_OK);
  ASSERT_EQ(bytes.size(), 1u);
  std::vector<BYTE> expected = disc.tracks[1];
  // The zero padding of the last sector is part of the track, so it is expected from the parser
  // too.
  expected.resize(size_t(Sectors(expected.size())) * kCdSectorBytes);
  EXPECT_TRUE(bytes.begin()->second == expected);
}

}  // namespace

namespace {

// A drive whose table of contents is random bytes.
class RandomTocDrive : public CdDrive {
 public:
  explicit RandomTocDrive(uint32_t seed) {
    BYTE* raw = reinterpret_cast<BYTE*>(&toc_);
    for (size_t i = 0; i < sizeof(toc_); ++i) raw[i] = BYTE(seed = seed * 1664525u + 1013904223u) >> 24;
    if (seed & 1) toc_.firstTrack = 1, toc_.lastTrack = BYTE(seed >> 8);
  }
  bool ReadToc(CdToc& toc) override {
    toc = toc_;
    return true;
  }
  // Every address succeeds, so the drive sets no limit of its own and the stream has to stop at
  // the track's end by itself.
  bool ReadRawSector(uint32_t, BYTE* sector) override {
    memset(sector, 0x11, kCdSectorBytes);
    return true;
  }

 private:
  CdToc toc_;
};

// Random tables of contents: loads may fail, a loaded track stays within
// its sectors, nothing crashes or allocates by the table's numbers.
TEST_F(CddaReaderTest, RandomTablesOfContents) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    ScopedCdDriveOpener opener([seed](wchar_t) { return std::make_unique<RandomTocDrive>(seed); });
    for (int track : {1, 2, 50, 99, 255}) {
      CCDDAStream stream;
      if (!stream.Load(L"D:\\Track" + std::to_wstring(track) + L".cda")) continue;
      // Equality is allowed: a track may have no sectors, and its stream is then just the 44-byte
      // header.
      EXPECT_LE(stream.FirstSector(), stream.EndSector());
      BYTE buffer[5000];
      DWORD read = 0;
      ASSERT_EQ(stream.SetPointer(0), S_OK);
      stream.Read(buffer, sizeof(buffer), FALSE, &read);
      LONGLONG available = 0;
      // No sector fails here, so the count depends on the length alone: 5000 bytes, or the whole
      // stream if that is shorter.
      EXPECT_EQ(read, DWORD(std::min<LONGLONG>(sizeof(buffer), stream.Size(&available))));
    }
  }
}

}  // namespace

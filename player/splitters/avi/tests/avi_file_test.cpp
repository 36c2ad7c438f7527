// The AVI file reader: chunk time arithmetic, the header walk on files
// built here, the three index sources on ffmpeg's files and their rewritten
// variants, AMV, and damaged sizes that must not be trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "avi_test_support.h"
#include "async_file_reader.h"

#include <dvdmedia.h>
#include <mmreg.h>

using namespace avi;
using namespace avitest;

namespace {

// A file with the reader it holds (the file goes first).
struct Opened {
  std::unique_ptr<MemoryReader> reader;
  std::unique_ptr<CAviFile> file;
  CAviFile* operator->() const { return file.get(); }
  explicit operator bool() const { return file != nullptr; }
};

// Opens a file held in memory. The object is returned even when opening failed, so callers look at
// `hr` before they use it. The reader lives on the heap, which keeps the raw pointer given to
// CAviFile good while the struct is moved.
Opened OpenBytes(std::vector<BYTE> bytes, HRESULT& hr) {
  Opened o;
  o.reader = std::make_unique<MemoryReader>(std::move(bytes));
  hr = S_OK;
  o.file = std::make_unique<CAviFile>(o.reader.get(), hr);
  return o;
}

// Fixtures are read from their files (one is over 1 GiB).
struct OpenedFixture {
  CComPtr<IAsyncReader> reader;
  std::unique_ptr<CAviFile> file;
  CAviFile* operator->() const { return file.get(); }
  explicit operator bool() const { return file != nullptr; }
};

// A failure is recorded against the fixture's name here, and the result then holds no file;
// callers stop with ASSERT_TRUE on it. The reader is tried first, and CAviFile is not constructed
// over one that could not open.
OpenedFixture OpenFixture(const std::string& name) {
  OpenedFixture o;
  HRESULT hr = S_OK;
  o.reader = new CAsyncFileReader(Fixture(name).c_str(), hr);
  EXPECT_EQ(hr, S_OK) << name;
  if (SUCCEEDED(hr)) o.file = std::make_unique<CAviFile>(o.reader, hr);
  EXPECT_EQ(hr, S_OK) << name;
  if (FAILED(hr)) o.file.reset();
  return o;
}

// Makes a stream without any file: audio chunks of 1000 bytes, all others of 100, with every tenth
// a key frame starting at 0. The audio format has to be set before the loop, because PaddedSize
// takes the block alignment from it.
AviStream StreamOf(uint32_t type, uint32_t scale, uint32_t rate, size_t chunks, uint16_t blockAlign = 0) {
  AviStream s;
  s.header.fccType = type;
  s.header.dwScale = scale;
  s.header.dwRate = rate;
  if (type == kAuds) {
    s.format.assign(18, 0);
    // nBlockAlign sits at byte 12 of a WAVEFORMATEX.
    memcpy(&s.format[12], &blockAlign, 2);
  }
  uint64_t running = 0;
  for (size_t i = 0; i < chunks; ++i) {
    AviChunk c{};
    // Running totals add padded sizes, so audio of 1001 bytes aligned to 4 would count as 1004.
    c.bytesBefore = running;
    c.size = type == kAuds ? 1000 : 100;
    c.keyFrame = i % 10 == 0;
    running += s.PaddedSize(c.size);
    s.chunks.push_back(c);
  }
  s.totalSize = running;
  return s;
}

StreamHeader Strh(uint32_t type, uint32_t scale, uint32_t rate) {
  StreamHeader h{};
  h.fccType = type;
  h.dwScale = scale;
  h.dwRate = rate;
  return h;
}

// 40000 microseconds a frame is 25 fps. `streams` is what the header claims, which a test may set
// apart from the number of stream lists.
MainHeader Avih(uint32_t streams) {
  MainHeader m{};
  m.dwMicroSecPerFrame = 40000;
  m.dwStreams = streams;
  return m;
}

}  // namespace

TEST(AviStreamArithmetic, FrameTimesInSinglePrecisionConvertBack) {
  const AviStream pal = StreamOf(kVids, 1, 25, 1500);
  EXPECT_EQ(pal.TimeOfChunk(1, 0), 400000);
  EXPECT_EQ(pal.TimeOfChunk(250, 0), 99999998);  // not 100000000: single precision
  EXPECT_EQ(pal.ChunkAtTime(99999998), 250);
  EXPECT_EQ(pal.ChunkAtTime(20000000), 50);
  // A slightly negative time rounds to chunk 0, while -400000000 below works out as chunk -1000
  // and takes the path for numbers outside the stream.
  EXPECT_EQ(pal.ChunkAtTime(-5), 0);
  EXPECT_EQ(pal.ChunkAtTime(INT64_MAX), 1499) << "past the end is the last chunk";
  EXPECT_EQ(pal.ChunkAtTime(-400000000), 1499) << "a negative chunk number is no chunk either";
  // Keys are chunks 0, 10, 20 and so on, so chunk 27 goes back to 20.
  EXPECT_EQ(pal.KeyChunkAtTime(pal.TimeOfChunk(27, 0)), 20);

  const AviStream ntsc = StreamOf(kVids, 1001, 30000, 40000);
  // Exactly, 30000 chunks of 1001/30000 s last 1001 s, or 10010000000 units; the expected value is
  // what single precision makes of it. It has to lead back to the same chunk.
  EXPECT_EQ(ntsc.TimeOfChunk(30000, 0), 10009999573);
  EXPECT_EQ(ntsc.ChunkAtTime(10009999573), 30000);
  for (uint64_t n : {0ull, 1ull, 2997ull, 29999ull, 39999ull}) EXPECT_EQ(ntsc.ChunkAtTime(ntsc.TimeOfChunk(n, 0)), int64_t(n));

  // Audio is timed by bytes over the block alignment.
  const AviStream pcm = StreamOf(kAuds, 4, 176400, 10, 4);
  // 176400 over 4 is 44100 blocks a second. Three chunks of 1000 bytes are 750 blocks of 4 bytes,
  // which gives 7500000000 / 44100 = 170068 units.
  EXPECT_EQ(pcm.TimeOfChunk(3, int64_t(pcm.chunks[3].bytesBefore)), 3 * 250 * 10000000ll / 44100 + 0);
  // The time was cut down to whole units and so lies a fraction before chunk 3 begins; one unit
  // more is inside it.
  EXPECT_EQ(pcm.ChunkAtTime(pcm.TimeOfChunk(3, 3000) + 1), 3);
  EXPECT_EQ(pcm.PaddedSize(1001), 1004u);
}

TEST(AviStreamArithmetic, ZeroRatesScalesAndAlignmentsDivideNothing) {
  const AviStream rateless = StreamOf(kVids, 1, 0, 5);
  EXPECT_EQ(rateless.TimeOfChunk(3, 0), 0);
  const AviStream scaleless = StreamOf(kVids, 0, 25, 5);
  EXPECT_EQ(scaleless.ChunkAtTime(50000000), 0);
  const AviStream alignless = StreamOf(kAuds, 1, 44100, 5, 0);
  // Without an alignment PaddedSize gives 0, so the byte totals of this stream are all 0 as well.
  // Times then stay 0, and a lookup at one second ends at the last chunk.
  EXPECT_EQ(alignless.PaddedSize(1000), 0u);
  EXPECT_EQ(alignless.TimeOfChunk(3, 3000), 0);
  EXPECT_EQ(alignless.ChunkAtTime(10000000), 4);
  const AviStream empty = StreamOf(kVids, 1, 25, 0);
  // -1 is the answer for a stream without chunks, so callers must check before they index with it.
  EXPECT_EQ(empty.ChunkAtTime(0), -1);
  EXPECT_EQ(empty.KeyChunkAtTime(0), -1);
}

// --- files built here ------------------------------------------------------

namespace {

// hdrl with one video stream list `strl`, then "movi" with the chunks, then
// idx1 (when entries are given). Offsets in idx1 relative to "movi".
struct Layout {
  std::function<void(RiffWriter&)> strl;
  std::vector<std::pair<std::string, std::vector<BYTE>>> chunks;
  bool index = true;
  // When given, these replace the entries Build works out from the chunks, which lets a test write
  // an index that disagrees with the data.
  std::vector<std::tuple<std::string, uint32_t, uint32_t, uint32_t>> entries;  // id, flags, offset, size
  // Goes into the main header alone; Build writes one stream list whatever this says.
  uint32_t streams = 1;
};

// The nesting is RIFF, then hdrl with avih and one strl, then movi, then idx1. Each Close matches
// an Open, and `strl` has to leave the writer at the level where it found it.
std::vector<BYTE> Build(const Layout& l) {
  RiffWriter w;
  w.Open("RIFF", "AVI ").Open("LIST", "hdrl").Chunk("avih", Bytes(Avih(l.streams)));
  w.Open("LIST", "strl");
  l.strl(w);
  w.Close().Close();
  const size_t movi = w.Size();
  w.Open("LIST", "movi");
  std::vector<std::tuple<std::string, uint32_t, uint32_t, uint32_t>> entries;
  for (auto& [id, data] : l.chunks) {
    // Noted before the chunk is written, so it points at the chunk's header. `movi` is where the
    // LIST begins and its "movi" id comes 8 bytes later; the first chunk, 12 bytes into the list,
    // therefore gets offset 4. Flag 0x10 marks a key frame.
    entries.push_back({id, 0x10, uint32_t(w.Size() - movi - 8), uint32_t(data.size())});
    w.Chunk(id.c_str(), data);
  }
  w.Close();
  if (!l.entries.empty()) entries = l.entries;
  if (l.index) {
    std::vector<BYTE> idx;
    for (auto& [id, flags, offset, size] : entries) {
      RiffWriter e;
      e.Put(id.c_str(), 4), e.Put32(flags), e.Put32(offset), e.Put32(size);
      idx.insert(idx.end(), e.bytes.begin(), e.bytes.end());
    }
    w.Chunk("idx1", idx);
  }
  w.Close();
  return w.bytes;
}

void VideoStrl(RiffWriter& w) {
  w.Chunk("strh", Bytes(Strh(kVids, 1, 25)));
  BITMAPINFOHEADER bih{sizeof bih, 16, 16, 1, 24};
  w.Chunk("strf", Bytes(bih));
}

}  // namespace

TEST(AviFileBuilt, HeaderChunksAsTheWalkReadsThem) {
  // A 48-byte "strh" still fills 56 bytes (the last 8 are the next chunk's
  // id and size); a second "strh" in the list overwrites the first; an
  // odd-sized chunk is followed by its pad byte and filler is skipped.
  Layout l;
  l.strl = [](RiffWriter& w) {
    // An audio header that must leave no trace: the video header after it has to win, or the type
    // check below fails.
    w.Chunk("strh", Bytes(Strh(kAuds, 1, 8000)));
    std::vector<BYTE> shortStrh = Bytes(Strh(kVids, 1, 25));
    shortStrh.resize(48);
    w.Chunk("strh", shortStrh);
    w.Chunk("JUNK", "abc", 3);
    BITMAPINFOHEADER bih{sizeof bih, 16, 16, 1, 24};
    w.Chunk("strf", Bytes(bih));
    w.Chunk("strn", "Named\0", 6);
  };
  l.chunks = {{"00dc", std::vector<BYTE>(5, 1)}, {"00dc", std::vector<BYTE>(6, 2)}};
  HRESULT hr;
  auto file = OpenBytes(Build(l), hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(file->streams.size(), 1u);
  const AviStream& s = *file->streams[0];
  EXPECT_EQ(s.header.fccType, kVids);
  EXPECT_EQ(memcmp(s.header.rcFrame, "JUNK", 4), 0) << "the 8 bytes after a short strh";
  EXPECT_EQ(s.format.size(), 40u);
  EXPECT_EQ(s.name, std::string("Named\0", 6));
  ASSERT_EQ(s.chunks.size(), 2u);
  // The first chunk has 5 bytes and a pad byte in the file. The pad does not count for video, so
  // the second starts after 5 bytes and the total is 5 + 6 = 11.
  EXPECT_EQ(s.chunks[1].bytesBefore, 5u);
  EXPECT_EQ(s.totalSize, 11u);
  EXPECT_TRUE(s.chunks[0].hasHeader);
  EXPECT_EQ(file->moviPositions.size(), 1u);
}

TEST(AviFileBuilt, IndexEntriesSharingAnOffsetAreBarePayloads) {
  Layout l;
  l.strl = VideoStrl;
  l.chunks = {{"00dc", std::vector<BYTE>(8, 1)}, {"00dc", std::vector<BYTE>(8, 2)}};
  // The first two entries share offset 4, and the earlier of them is taken as having no header of
  // its own. The third points to 20: 4, plus the 8-byte header and 8 bytes of data.
  l.entries = {{"00dc", 0x10, 4, 0}, {"00dc", 0x10, 4, 8}, {"00dc", 0, 20, 8}};
  HRESULT hr;
  auto file = OpenBytes(Build(l), hr);
  ASSERT_EQ(hr, S_OK);
  const AviStream& s = *file->streams[0];
  ASSERT_EQ(s.chunks.size(), 3u);
  EXPECT_FALSE(s.chunks[0].hasHeader);
  EXPECT_TRUE(s.chunks[1].hasHeader);
  EXPECT_TRUE(s.chunks[2].hasHeader);
  EXPECT_TRUE(s.chunks[0].keyFrame);
  EXPECT_FALSE(s.chunks[2].keyFrame);
  // Being bare changes the flag, not the position: both entries keep the same place in the file.
  EXPECT_EQ(s.chunks[0].filePosition, s.chunks[1].filePosition);
}

TEST(AviFileBuilt, MpegAudioWrittenAtOneSampleASecondIsTimedPerFrame) {
  Layout l;
  l.strl = [](RiffWriter& w) {
    w.Chunk("strh", Bytes(Strh(kAuds, 1, 48000)));
    // The block alignment of 1152 is the number of samples in an MP3 frame. The reader is expected
    // to time chunks by it, at the format's 44100 and not the 48000 of the stream header.
    WAVEFORMATEX wfe{0x55, 2, 44100, 16000, 1152, 0, 0};
    w.Chunk("strf", Bytes(wfe));
  };
  l.chunks = {{"00wb", std::vector<BYTE>(417, 1)}};
  HRESULT hr;
  auto file = OpenBytes(Build(l), hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(file->streams[0]->header.dwScale, 1152u);
  EXPECT_EQ(file->streams[0]->header.dwRate, 44100u);
}

TEST(AviFileBuilt, RefusalsAndCuts) {
  Layout l;
  l.strl = VideoStrl;
  l.chunks = {{"00dc", std::vector<BYTE>(100, 1)}, {"00dc", std::vector<BYTE>(100, 2)}};
  const std::vector<BYTE> good = Build(l);
  HRESULT hr;
  // The unchanged file must open, so that each refusal below comes from the one thing altered.
  OpenBytes(good, hr);
  EXPECT_EQ(hr, S_OK);

  std::vector<BYTE> wave = good;
  // Bytes 8 to 11 hold the form type, behind "RIFF" and the size.
  memcpy(&wave[8], "WAVE", 4);
  OpenBytes(wave, hr);
  EXPECT_EQ(hr, E_FAIL) << "another RIFF form";

  // The main header now claims two streams, but there is still one stream list.
  l.streams = 2;
  OpenBytes(Build(l), hr);
  EXPECT_EQ(hr, E_FAIL) << "a stream count other than the main header's";
  l.streams = 1;

  // Cut inside "movi": opens with what was read, without chunks.
  const size_t movi = std::search(good.begin(), good.end(), "movi", "movi" + 4) - good.begin();
  // 60 bytes from the "movi" id are the id itself, the first chunk's 8-byte header and 48 of its
  // 100 bytes; idx1 is gone with the rest.
  auto cut = OpenBytes(std::vector<BYTE>(good.begin(), good.begin() + movi + 60), hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_TRUE(cut->streams[0]->chunks.empty());

  // Cut before "movi": no movi list, refused.
  OpenBytes(std::vector<BYTE>(good.begin(), good.begin() + movi - 8), hr);
  EXPECT_EQ(hr, E_FAIL);
}

TEST(AviFileBuilt, DamagedSizesAreBoundedByTheFile) {
  Layout l;
  l.strl = VideoStrl;
  l.chunks = {{"00dc", std::vector<BYTE>(100, 1)}};
  std::vector<BYTE> bytes = Build(l);
  // An idx1 whose size would wrap with its header copy: nothing allocated,
  // the file opens without an index.
  const size_t idx1 = std::search(bytes.begin(), bytes.end(), "idx1", "idx1" + 4) - bytes.begin();
  // Adding the 8 bytes of a chunk header to this gives 0 in 32 bits.
  const uint32_t huge = 0xFFFFFFF8u;
  memcpy(&bytes[idx1 + 4], &huge, 4);
  HRESULT hr;
  auto file = OpenBytes(bytes, hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_TRUE(file->streams[0]->chunks.empty());

  // A super index counting more entries than it holds, over a standard
  // index counting more than its chunk: only what is there is read.
  Layout odml;
  odml.strl = [](RiffWriter& w) {
    VideoStrl(w);
    RiffWriter indx;
    // The super index header is 24 bytes: four 32-bit words per entry, the entry count, the chunk
    // id and three reserved words. One 16-byte entry follows, with an 8-byte offset, the size 40
    // (the ix00 chunk with its header) and a duration.
    indx.Put("\4\0\0\0", 4), indx.Put32(0x7FFFFFFF), indx.Put("00dc", 4), indx.Put32(0), indx.Put32(0), indx.Put32(0);
    indx.Put32(0), indx.Put32(0), indx.Put32(40), indx.Put32(1);  // entry: offset patched below
    w.Chunk("indx", indx.bytes);
  };
  odml.chunks = {{"00dc", std::vector<BYTE>(10, 1)}, {"ix00", std::vector<BYTE>(32, 0)}};
  // Without idx1, chunks can come from the OpenDML indexes alone.
  odml.index = false;
  bytes = Build(odml);
  const size_t ix = std::search(bytes.begin(), bytes.end(), "ix00", "ix00" + 4) - bytes.begin();
  const size_t dc = std::search(bytes.begin(), bytes.end(), "00dc", "00dc" + 4) - bytes.begin();
  const size_t indx = std::search(bytes.begin(), bytes.end(), "indx", "indx" + 4) - bytes.begin();
  const uint64_t at = ix;
  // The offset of ix00 is known only once the file is built. It goes behind the 8-byte chunk
  // header and the 24-byte index header, into the first entry.
  memcpy(&bytes[indx + 8 + 24], &at, 8);
  // ix00: header 24 bytes of data, then one entry; it claims 1,000,000.
  const uint32_t many = 1000000, base0 = 0, payload = uint32_t(dc + 8), size = 10;
  // Positions count from the chunk's id, so 8 less within the data: the entry count at 4, the base
  // offset at 12, and the single entry's offset and size at 24 and 28.
  memcpy(&bytes[ix + 12], &many, 4);
  memcpy(&bytes[ix + 20], &base0, 4);
  memcpy(&bytes[ix + 32], &payload, 4);
  memcpy(&bytes[ix + 36], &size, 4);
  auto indexed = OpenBytes(bytes, hr);
  ASSERT_EQ(hr, S_OK);
  // One entry fits in the 32 bytes, so one chunk comes out, whatever the two counts say.
  ASSERT_EQ(indexed->streams[0]->chunks.size(), 1u);
  EXPECT_EQ(indexed->streams[0]->chunks[0].filePosition, payload);
  EXPECT_FALSE(indexed->streams[0]->chunks[0].hasHeader);

  // Lists nested far deeper than any file needs: no stack runs out.
  RiffWriter deep;
  deep.Open("RIFF", "AVI ");
  for (int i = 0; i < 20000; ++i) deep.Open("LIST", "deep");
  for (int i = 0; i < 20000; ++i) deep.Close();
  deep.Close();
  OpenBytes(deep.bytes, hr);
  EXPECT_EQ(hr, E_FAIL);
}

// --- ffmpeg's files and their variants -------------------------------------

TEST(AviFileFixtures, IndexSourcesGiveTheSameChunks) {
  auto plain = OpenFixture("mpeg4_mp3.avi");
  ASSERT_TRUE(plain);
  const std::map<int, std::vector<Probe>> probe = ByStream(ReadProbe("mpeg4_mp3"));
  ASSERT_EQ(plain->streams.size(), 2u);
  // ffprobe leaves empty chunks (ffmpeg wrote video frame 1 as one) out.
  std::map<int64_t, bool> keyAt;  // video key flags by payload position
  for (size_t n = 0; n < 2; ++n) {
    const std::vector<AviChunk> chunks = NonEmpty(plain->streams[n]->chunks);
    ASSERT_EQ(chunks.size(), probe.at(int(n)).size());
    for (size_t k = 0; k < chunks.size(); ++k) {
      const Probe& p = probe.at(int(n))[k];
      EXPECT_TRUE(chunks[k].hasHeader);
      // The reader keeps the position of the chunk's header, ffprobe that of the data 8 bytes on.
      EXPECT_EQ(int64_t(chunks[k].filePosition) + 8, p.pos);
      EXPECT_EQ(long(chunks[k].size), p.size);
      // Filled from the plain file and used for the variants below, whose chunks lie at the same
      // places.
      if (n == 0) keyAt[p.pos] = p.key;
    }
  }
  // Absolute idx1 offsets, and OpenDML indexes beside idx1, point at the
  // same headers; OpenDML indexes alone point at the payloads.
  for (const char* name : {"absolute.avi", "opendml.avi", "superonly.avi"}) {
    SCOPED_TRACE(name);
    auto other = OpenFixture(name);
    ASSERT_TRUE(other);
    const bool bare = std::string(name) == "superonly.avi";
    for (size_t n = 0; n < 2; ++n) {
      const auto& a = plain->streams[n]->chunks;
      const auto& b = other->streams[n]->chunks;
      ASSERT_EQ(a.size(), b.size());
      for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(b[k].filePosition, a[k].filePosition + (bare ? 8 : 0)) << k;
        EXPECT_EQ(bool(b[k].hasHeader), !bare);
        EXPECT_EQ(b[k].size, a[k].size);
        EXPECT_EQ(b[k].bytesBefore, a[k].bytesBefore);
        // Empty chunks have no packet in ffprobe's list, so there is no key flag to compare with.
        if (n == 0 && a[k].size) {
          EXPECT_EQ(bool(b[k].keyFrame), keyAt[int64_t(a[k].filePosition) + 8]) << k;
        }
      }
      EXPECT_EQ(other->streams[n]->totalSize, plain->streams[n]->totalSize);
    }
  }
  auto none = OpenFixture("noindex.avi");
  ASSERT_TRUE(none);
  // Opening succeeds without an index and leaves the lists empty; finding the chunks is left to
  // the splitter.
  for (auto& s : none->streams) EXPECT_TRUE(s->chunks.empty());
}

TEST(AviFileFixtures, InfoTagsKeepTheirBytes) {
  auto file = OpenFixture("mpeg4_mp3.avi");
  ASSERT_TRUE(file);
  // The closing zero is part of the stored text, 11 bytes for ten letters; the splitter cuts it
  // off when it sets the property.
  EXPECT_EQ(file->infoTags[Fourcc("INAM")], std::string("Test title\0", 11));
  EXPECT_EQ(file->infoTags[Fourcc("IART")], std::string("Test artist\0", 12));
  EXPECT_EQ(file->infoTags.count(Fourcc("ISFT")), 1u);
}

TEST(AviFileFixtures, OpenDmlFileOverOneGibibyte) {
  auto file = OpenFixture("big.avi");
  ASSERT_TRUE(file);
  const std::map<int, std::vector<Probe>> probe = ByStream(ReadProbe("big"));
  ASSERT_EQ(file->streams.size(), 2u);
  for (size_t n = 0; n < 2; ++n) {
    const std::vector<AviChunk> chunks = NonEmpty(file->streams[n]->chunks);
    ASSERT_EQ(chunks.size(), probe.at(int(n)).size());
    for (size_t k = 0; k < chunks.size(); ++k) {
      // Either kind of index may have supplied the chunk, so the 8 bytes are added only where the
      // position is a header's.
      EXPECT_EQ(int64_t(chunks[k].filePosition) + (chunks[k].hasHeader ? 8 : 0), probe.at(int(n))[k].pos) << k;
      EXPECT_EQ(long(chunks[k].size), probe.at(int(n))[k].size) << k;
    }
    EXPECT_GT(chunks.back().filePosition, 1ull << 30) << "the AVIX form's chunks are indexed";
  }
  // 48 seconds, give or take a millisecond.
  EXPECT_NEAR(double(file->TotalDuration()), 48e7, 1e4);
}

TEST(AviFileFixtures, AmvStreamsAndChunks) {
  auto file = OpenFixture("amv.amv");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->isAmv);
  ASSERT_EQ(file->streams.size(), 2u);
  const AviStream& video = *file->streams[0];
  const AviStream& audio = *file->streams[1];
  EXPECT_EQ(video.header.fccType, kVids);
  EXPECT_EQ(audio.header.fccType, kAmva);
  ASSERT_GE(video.format.size(), 40u);
  BITMAPINFOHEADER bih;
  memcpy(&bih, video.format.data(), 40);
  EXPECT_EQ(bih.biCompression, Fourcc("AMVV"));
  EXPECT_EQ(bih.biWidth, 160);
  EXPECT_EQ(bih.biHeight, 128);
  EXPECT_EQ(bih.biBitCount, 24);
  const std::map<int, std::vector<Probe>> probe = ByStream(ReadProbe("amv"));
  for (size_t n = 0; n < 2; ++n) {
    const std::vector<AviChunk> chunks = NonEmpty(file->streams[n]->chunks);
    ASSERT_EQ(chunks.size(), probe.at(int(n)).size()) << n;
    for (size_t k = 0; k < chunks.size(); ++k) {
      EXPECT_TRUE(chunks[k].keyFrame);
      // Here the positions agree as they are, without the 8 bytes added for the AVI fixtures.
      EXPECT_EQ(int64_t(chunks[k].filePosition), probe.at(int(n))[k].pos) << k;
    }
    // One chunk lasts 1/fps seconds, audio as well as video.
    EXPECT_EQ(file->streams[n]->TimeOfChunk(1, 0), 400000) << n;
  }
}

// The RealMedia reader and output pin on the test's thread over written
// files: the chunk walk and its damaged lengths, the index of the right
// stream, text entries, picture sizes, RealAudio headers, the scanned index
// and the seek cursor, chapters, pin names and types; the pin's frame
// reassembly, AAC units and the AC-3 byte exchange through a recording seam.
#include <gtest/gtest.h>

#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include "com_env.h"
#include "rm_media_types.h"
#include "rm_output_pin.h"
#include "rm_test_support.h"

using namespace rmtest;

namespace {

std::vector<BYTE> Bytes(size_t n, BYTE fill) { return std::vector<BYTE>(n, fill); }

// A reader over written bytes, opened: hr and the file.
struct Opened {
  explicit Opened(const std::vector<BYTE>& bytes) : reader(bytes), file(&reader, hr) {}
  MemoryReader reader;
  HRESULT hr = S_OK;
  CRMFile file;
};

RmWriter VideoFile() {
  RmWriter w;
  w.FileHeader().Properties(2000, 1);
  w.Stream({0, kRealVideoMime, "v", RealVideoHeader("RV30", 176, 144)});
  return w;
}

}  // namespace

TEST(RealMediaFile, ChunkWalk) {
  struct Case {
    const char* what;
    std::function<void(RmWriter&)> build;
    HRESULT hr;
    size_t streams, sections;
    uint32_t headers;
  } cases[] = {
      {"header count in 2 bytes", [](RmWriter& w) { w.FileHeader(16).Properties(0, 0); }, S_OK, 0, 0, 3},
      {"header count in 4 bytes", [](RmWriter& w) { w.FileHeader(18).Properties(0, 0); }, S_OK, 0, 0, 3},
      {"first chunk not .RMF", [](RmWriter& w) { w.Properties(0, 0); }, E_FAIL, 0, 0, 0},
      {"bare RealAudio",
       [](RmWriter& w) {
         w.FileHeader();
         w.Close(w.Chunk(".ra\xFD", 0, 0));
       },
       E_FAIL, 0, 0, 3},
      {"object version 1 skipped",
       [](RmWriter& w) {
         w.FileHeader();
         const size_t at = w.Chunk("MDPR", 0, 1);
         w.bytes.resize(w.bytes.size() + 40, 0);
         w.Close(at);
         w.BeginData().EndData();
       },
       S_OK, 0, 1, 3},
      {"CONT with a wrong size before another chunk is skipped by it",
       [](RmWriter& w) {
         w.FileHeader().Content("t", "a", "c", "d");
         w.Stream({0, kRealVideoMime, "v", RealVideoHeader("RV20", 64, 48)});
         w.bytes[18 + 7] = BYTE(w.bytes.size() - 18);  // the size takes the stream in
       },
       S_OK, 0, 0, 3},
      {"DATA past the end is kept",
       [](RmWriter& w) {
         w.FileHeader().BeginData().Packet(0, 0, true, Bytes(20, 1)).EndData();
         w.bytes.resize(w.bytes.size() - 10);
       },
       S_OK, 0, 1, 3},
      {"PROP past the end ends the walk",
       [](RmWriter& w) {
         w.FileHeader().Properties(0, 0);
         w.bytes.resize(w.bytes.size() - 1);
       },
       S_OK, 0, 0, 3},
      {"type-specific length past its chunk drops the stream",
       [](RmWriter& w) {
         w.FileHeader().Stream({0, kRealVideoMime, "v", RealVideoHeader("RV20", 64, 48)});
         const size_t length = w.bytes.size() - 34 - 4;
         w.bytes[length] = 0x7F;
         w.Stream({1, kRealVideoMime, "w", RealVideoHeader("RV20", 64, 48)});
       },
       S_OK, 1, 0, 3},
      {"name length past its chunk drops the stream",
       [](RmWriter& w) {
         w.FileHeader().Stream({0, kRealVideoMime, "v", {}});
         w.bytes[18 + 10 + 30] = 0xFF;
       },
       S_OK, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RmWriter w;
    c.build(w);
    Opened o(w.bytes);
    EXPECT_EQ(o.hr, c.hr);
    if (FAILED(c.hr)) continue;
    EXPECT_EQ(o.file.streams.size(), c.streams);
    EXPECT_EQ(o.file.sections.size(), c.sections);
    EXPECT_EQ(o.file.header.headers, c.headers);
  }
}

TEST(RealMediaFile, ContentBeforeDataIsReadWithAWrongSize) {
  for (BYTE size : {12, 27}) {  // short of its strings, and into the data chunk
    SCOPED_TRACE(int(size));
    RmWriter w;
    w.FileHeader().Content("Title", "Author", "Copy", "Comment");
    w.bytes[18 + 7] = size;
    w.BeginData().Packet(0, 0, true, Bytes(8, 1)).EndData();
    Opened o(w.bytes);
    ASSERT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.file.content.title, "Title");
    EXPECT_EQ(o.file.content.comment, "Comment");
    ASSERT_EQ(o.file.sections.size(), 1u);
    EXPECT_EQ(o.file.sections[0].packets, 1u);
  }
}

TEST(RealMediaFile, IndexKeepsTheEntriesOfTheIndexedStream) {
  AudioSpec a;
  struct Case {
    const char* what;
    std::vector<StreamSpec> streams;
    std::vector<uint32_t> times;  // the entries kept
  } cases[] = {
      {"video and two audio streams",
       {{1, kRealAudioMime, "", RealAudioHeader(a)},
        {2, kRealVideoMime, "", RealVideoHeader("RV20", 64, 48)},
        {3, kRealAudioMime, "", RealAudioHeader(a)}},
       {200, 201}},
      {"audio streams only",
       {{1, kRealAudioMime, "", RealAudioHeader(a)}, {3, kRealAudioMime, "", RealAudioHeader(a)}},
       {100, 101, 999}},  // the last chunk is stream 1's too
      {"no media stream", {{5, kFileInfoMime, "", FileInfo({})}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RmWriter w;
    w.FileHeader();
    for (const StreamSpec& s : c.streams) w.Stream(s);
    for (uint16_t stream : {1, 2, 3}) w.Index(stream, {{stream * 100u, 0, 0}, {stream * 100u + 1, 0, 1}});
    // An entry of another version has only its version read.
    const size_t at = w.Chunk("INDX", 0, 0);
    PutBe(w.bytes, 2, 4);
    PutBe(w.bytes, 1, 2);
    PutBe(w.bytes, 0, 4);
    PutBe(w.bytes, 1, 2);
    PutBe(w.bytes, 0, 2);
    PutBe(w.bytes, 999, 4);
    PutBe(w.bytes, 0, 8);
    w.Close(at);
    Opened o(w.bytes);
    ASSERT_EQ(o.hr, S_OK);
    std::vector<uint32_t> times;
    for (const RmIndexEntry& e : o.file.index) times.push_back(e.time);
    EXPECT_EQ(times, c.times);
  }
}

TEST(RealMediaFile, TextEntries) {
  struct Case {
    const char* what;
    std::vector<BYTE> content;
    std::vector<std::pair<std::string, std::string>> entries;
  } cases[] = {
      {"two entries", {'a', 0, '3', 0, 'x', 0, 'y', 'b', 0, '0', 0}, {{"a", std::string("x\0y", 3)}, {"b", ""}}},
      {"length past the chunk keeps what is there", {'a', 0, '9', '9', '9', '9', '9', '9', '9', '9', '9', 0, 'x', 'y'},
       {{"a", "xy"}}},
      {"name without its zero", {'a', 'b'}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RmWriter w;
    w.FileHeader();
    const size_t at = w.Chunk(".SUB", 0, 0);
    w.bytes.insert(w.bytes.end(), c.content.begin(), c.content.end());
    w.Close(at);
    Opened o(w.bytes);
    ASSERT_EQ(o.hr, S_OK);
    std::vector<std::pair<std::string, std::string>> got;
    for (const RmTextEntry& e : o.file.texts) got.emplace_back(e.name, e.data);
    EXPECT_EQ(got, c.entries);
  }
}

// Bits most significant first: (value, count) pairs, padded with zero bytes.
std::vector<BYTE> Bits(const std::vector<std::pair<uint32_t, int>>& fields) {
  std::vector<BYTE> out;
  size_t bit = 0;
  for (const auto& [value, count] : fields)
    for (int i = count - 1; i >= 0; --i, ++bit) {
      if (out.size() <= bit / 8) out.push_back(0);
      if (value >> i & 1) out[bit / 8] |= BYTE(0x80 >> (bit % 8));
    }
  out.resize(out.size() + 4, 0);
  return out;
}

TEST(RealMediaFile, PictureSizes) {
  struct Case {
    std::vector<std::pair<uint32_t, int>> size;  // the fields after the skipped ones
    uint32_t width, height;
  } cases[] = {
      {{{1, 3}, {2, 3}}, 176, 144},
      {{{7, 3}, {255, 8}, {255, 8}, {10, 8}, {0, 3}}, 2080, 120},
      {{{3, 3}, {6, 3}, {1, 1}}, 320, 360},            // the second height table
      {{{0, 3}, {7, 3}, {1, 1}, {255, 8}, {1, 8}}, 160, 1024},  // and its own sum
  };
  for (const Case& c : cases) {
    std::vector<std::pair<uint32_t, int>> rv40 = {{0, 13}, {0, 13}}, rv41 = {{0, 9}, {0, 1}, {0, 16}};
    rv40.insert(rv40.end(), c.size.begin(), c.size.end());
    rv41.insert(rv41.end(), c.size.begin(), c.size.end());
    const std::vector<BYTE> b40 = Bits(rv40), b41 = Bits(rv41);
    RvPictureHeader a, b;
    EXPECT_TRUE(ReadRealVideo40PictureSize(b40.data(), b40.size(), a));
    EXPECT_TRUE(ReadRealVideo41PictureHeader(b41.data(), b41.size(), b));
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(b.height, c.height);
  }
  // RV41 with its flag bit: three flags, one bit skipped, and a set bit
  // that skips two more before the 16.
  const std::vector<BYTE> interlaced = Bits({{0, 9}, {1, 1}, {1, 1}, {0, 1}, {1, 1}, {0, 1}, {1, 1}, {3, 2}, {0, 16}, {4, 3}, {4, 3}});
  RvPictureHeader h;
  ASSERT_TRUE(ReadRealVideo41PictureHeader(interlaced.data(), interlaced.size(), h));
  EXPECT_TRUE(h.flag1);
  EXPECT_FALSE(h.flag2);
  EXPECT_TRUE(h.flag3);
  EXPECT_EQ(h.width, 352u);
  EXPECT_EQ(h.height, 288u);
}

TEST(RealMediaFile, CodedPictureSizeOfRv40) {
  // A key frame coding 352x288 in a stream whose header says 176x144, and
  // one coding the header's own size.
  const std::vector<BYTE> cif = Bits({{0, 26}, {4, 3}, {4, 3}}), qcif = Bits({{0, 26}, {1, 3}, {2, 3}});
  for (const auto& [frame, coded] : {std::pair{cif, 352u}, std::pair{qcif, 0u}}) {
    RmWriter w;
    w.FileHeader().Stream({0, kRealVideoMime, "", RealVideoHeader("RV40", 176, 144)});
    w.BeginData();
    w.Packet(0, 0, false, Segments({{0x40, 0, 0, cif == frame ? qcif : cif}}));  // not a key frame: passed over
    w.Packet(0, 40, true, Segments({{0x40, 0, 0, frame}}));
    w.EndData();
    Opened o(w.bytes);
    ASSERT_EQ(o.file.streams.size(), 1u);
    EXPECT_EQ(o.file.streams[0]->codedWidth, coded);
    EXPECT_EQ(o.file.streams[0]->codedHeight, coded ? 288u : 0u);
  }
}

TEST(RealMediaFile, RealAudioHeaders) {
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    AudioSpec a;
    a.version = version;
    a.fourcc = "sipr";
    a.codecData = {1, 2, 3};
    std::vector<BYTE> data = {9, 9, 9};  // the header need not start the data
    const std::vector<BYTE> header = RealAudioHeader(a);
    data.insert(data.end(), header.begin(), header.end());
    RealAudioFormatHeader h;
    ASSERT_TRUE(ReadRealAudioFormatHeader(data.data(), data.size(), h));
    EXPECT_EQ(h.at, 3u);
    EXPECT_EQ(h.version, version);
    EXPECT_EQ(h.sampleRate, 44100);
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.sampleSize, 16);
    EXPECT_EQ(h.subPacketHeight, 2);
    EXPECT_EQ(h.subPacketSize, 300);
    EXPECT_EQ(h.codedFrameSize, 600u);
    EXPECT_EQ(memcmp(&h.fourcc, "sipr", 4), 0);
    ASSERT_NE(h.codecDataLengthAt, 0u);
    EXPECT_EQ(Be32(&data[h.codecDataLengthAt]), 3u);
    // Every shorter cut is refused or stays inside the data.
    for (size_t n = 0; n < data.size(); ++n) {
      std::vector<BYTE> cut(data.begin(), data.begin() + n);
      if (ReadRealAudioFormatHeader(cut.data(), cut.size(), h) && h.codecDataLengthAt) EXPECT_LE(h.codecDataLengthAt + 4, n);
    }
  }
}

// ---- the splitter on the test's thread ------------------------------------

namespace {
class RealMediaSplitterOpen : public dshowtest::ComTest {};
class RealMediaOutputPin : public dshowtest::ComTest {};
}  // namespace

TEST_F(RealMediaSplitterOpen, PinsNamesAndTypes) {
  AudioSpec dnet, raac, raacConfig, cook4, odd;
  dnet.fourcc = "dnet";
  raac.fourcc = "raac";
  raacConfig.fourcc = "racp";
  raacConfig.codecData = {2, 0x12, 0x10};
  cook4.version = 4;
  odd.fourcc = "xxxx";
  const std::vector<BYTE> cif = Bits({{0, 26}, {4, 3}, {4, 3}});
  RmWriter w;
  w.FileHeader().Properties(0, 8);
  w.Stream({0, kRealVideoMime, "Video", RealVideoHeader("RV40", 176, 144, 25), 3000, 100});
  w.Stream({1, kRealAudioMime, "", RealAudioHeader(dnet), 5000});
  w.Stream({2, kRealAudioMime, "", RealAudioHeader(raac)});
  w.Stream({3, kRealAudioMime, "", RealAudioHeader(raacConfig)});
  w.Stream({4, kRealAudioMime, "", RealAudioHeader(cook4)});
  w.Stream({5, kRealAudioMime, "", RealAudioHeader(odd)});
  w.Stream({6, "text/plain", "", {}});
  w.Stream({7, kFileInfoMime, "", FileInfo({{"CHAPTER01TIME", "00:01:30.250"}, {"CHAPTER02TIME", "0:0:2.500"},
                                             {"CHAPTER02NAME", "Two"}, {"CHAPTER03TIME", "bad"},
                                             {"CHAPTER00TIME", "00:00:01.000"}, {"CHAPTER04TIMEX", "0:0:0.1"}})});
  w.Content("T", "A", "C", "D");
  w.BeginData().Packet(0, 0, true, Segments({{0x40, 0, 0, cif}})).EndData();
  w.Texts({{"first", "x"}, {"", "y"}});
  MemoryReader reader(w.bytes);
  OpenSplitter s;
  ASSERT_EQ(s.CreateOutputPins(&reader), S_OK);
  struct Want {
    const wchar_t* name;
    std::vector<GUID> subtypes;
  } want[] = {
      {L"Output 00 (Video)", {RmFourccSubtype("RV40"), RmFourccSubtype("RV40")}},
      {L"Output 01", {kAc3Subtype, RmFourccSubtype("DNET")}},
      {L"Output 02", {kAacSubtype, RmFourccSubtype("RAAC")}},
      {L"Output 03", {kAacSubtype, RmFourccSubtype("RACP")}},
      {L"Output 04", {RmFourccSubtype("COOK")}},
      {L"Subtitle 00 (first)", {GUID_NULL}},
      {L"Subtitle 01", {GUID_NULL}},
  };
  ASSERT_EQ(s.PinCount(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    PIN_INFO info;
    s.Pin(i)->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    EXPECT_STREQ(info.achName, want[i].name);
    for (size_t k = 0; k < want[i].subtypes.size(); ++k) {
      CMediaType mt;
      ASSERT_EQ(s.Pin(i)->GetMediaType(int(k), &mt), S_OK);
      EXPECT_EQ(mt.subtype, want[i].subtypes[k]);
    }
    CMediaType extra;
    EXPECT_NE(s.Pin(i)->GetMediaType(int(want[i].subtypes.size()), &extra), S_OK);
  }
  EXPECT_EQ(s.FindOutputPinId(s.Pin(5)), 0xFFFFFFFFu);
  EXPECT_EQ(s.FindOutputPinId(s.Pin(6)), 0xFFFFFFFEu);

  // RV40 with a coded size: VideoInfo2 first, the coded size in the bitmap
  // and the header's as aspect ratio.
  CMediaType vi2, vi;
  s.Pin(0)->GetMediaType(0, &vi2);
  s.Pin(0)->GetMediaType(1, &vi);
  ASSERT_EQ(vi2.formattype, FORMAT_VideoInfo2);
  const auto* v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(vi2.Format());
  EXPECT_EQ(v2->bmiHeader.biWidth, 352);
  EXPECT_EQ(v2->bmiHeader.biHeight, 288);
  EXPECT_EQ(v2->dwPictAspectRatioX, 176u);
  EXPECT_EQ(v2->dwPictAspectRatioY, 144u);
  EXPECT_EQ(v2->AvgTimePerFrame, 400000);
  ASSERT_EQ(vi.formattype, FORMAT_VideoInfo);
  const auto* v1 = reinterpret_cast<const VIDEOINFOHEADER*>(vi.Format());
  EXPECT_EQ(v1->bmiHeader.biWidth, 176);
  EXPECT_EQ(v1->bmiHeader.biCompression, 0x30345652u);
  EXPECT_EQ(v1->bmiHeader.biSizeImage, 176u * 144 * 3 / 2);
  EXPECT_EQ(vi.FormatLength(), sizeof(VIDEOINFOHEADER) + 34);
  EXPECT_EQ(vi.GetSampleSize(), 1600u);

  // AAC: the configuration from the codec data after its byte 2, or made
  // from the rate and channels.
  for (const auto& [pin, config] : {std::pair<size_t, std::vector<BYTE>>{2, {0x0A, 0x10}}, {3, {0x12, 0x10}}}) {
    CMediaType aac;
    s.Pin(pin)->GetMediaType(0, &aac);
    const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(aac.Format());
    EXPECT_EQ(wfe->wFormatTag, 0x00FF);
    ASSERT_EQ(wfe->cbSize, 2);
    EXPECT_EQ(std::vector<BYTE>(aac.Format() + sizeof(WAVEFORMATEX), aac.Format() + sizeof(WAVEFORMATEX) + 2), config);
  }
  CMediaType cook;
  s.Pin(4)->GetMediaType(0, &cook);
  const auto* c = reinterpret_cast<const WAVEFORMATEX*>(cook.Format());
  EXPECT_EQ(c->wFormatTag, 0x2004);
  EXPECT_EQ(c->nBlockAlign, 600);
  EXPECT_EQ(c->nSamplesPerSec, 44100u);
  EXPECT_EQ(c->cbSize, 0);

  // No duration in the properties: the longest stream's.
  EXPECT_EQ(s.Duration(), 50000000);
  CComBSTR title;
  EXPECT_EQ(s.get_Title(&title), S_OK);
  EXPECT_STREQ(title, L"T");

  // Chapters: numbered from 1, "Chapter %d" without a name.
  ASSERT_EQ(s.GetChapterCount(), 2u);
  REFERENCE_TIME at = 0;
  CComBSTR name;
  s.GetChapter(0, &at, &name);
  EXPECT_EQ(at, 902500000);
  EXPECT_STREQ(name, L"Chapter 1");
  name.Empty();
  s.GetChapter(1, &at, &name);
  EXPECT_EQ(at, 25000000);
  EXPECT_STREQ(name, L"Two");
}

// RealAudio 14.4 is stored under the codec name "lpcJ" (as ffmpeg writes
// it, in header version 4 or 5): its pin offers the "14_4" type the
// decoder takes.
TEST_F(RealMediaSplitterOpen, RealAudio144StoredAsLpcJOffersThe144Type) {
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    AudioSpec lpcj;
    lpcj.version = version;
    lpcj.fourcc = "lpcJ";
    lpcj.rate = 8000, lpcj.channels = 1, lpcj.frameSize = 20;
    RmWriter w;
    w.FileHeader().Properties(0, 1);
    w.Stream({0, kRealAudioMime, "", RealAudioHeader(lpcj), 1000});
    w.BeginData().Packet(0, 0, true, std::vector<BYTE>(20, 7)).EndData();
    MemoryReader reader(w.bytes);
    OpenSplitter s;
    ASSERT_EQ(s.CreateOutputPins(&reader), S_OK);
    ASSERT_EQ(s.PinCount(), 1u);
    CMediaType mt;
    ASSERT_EQ(s.Pin(0)->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(mt.subtype, RmFourccSubtype("14_4"));
    ASSERT_GE(mt.FormatLength(), sizeof(WAVEFORMATEX));
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->wFormatTag, 0x2002);
  }
}

TEST_F(RealMediaSplitterOpen, ScannedIndexAndSeekCursor) {
  // Two data sections, no index chunk; key frames at 0, 400 (twice) and 800.
  RmWriter w;
  w.FileHeader().Properties(1000, 2);
  w.Stream({0, kRealAudioMime, "", RealAudioHeader(AudioSpec())});
  w.Stream({1, kRealVideoMime, "", RealVideoHeader("RV30", 64, 48)});
  w.BeginData();
  for (uint32_t t : {0, 200, 400, 400}) w.Packet(0, t, true, Bytes(4, 1)).Packet(1, t, t % 400 == 0, Bytes(4, 2));
  w.EndData().BeginData();
  for (uint32_t t : {600, 800}) w.Packet(0, t, true, Bytes(4, 1)).Packet(1, t, t == 800, Bytes(4, 2));
  w.EndData();

  // The index is whole however it comes: walked for the first key-frame
  // query or the first seek, or taken from the packets of a pass from the
  // start, after which the query reads nothing more.
  enum class First { Query, Seek, Play };
  for (First first : {First::Query, First::Seek, First::Play}) {
    SCOPED_TRACE(int(first));
    MemoryReader reader(w.bytes);
    OpenSplitter s;
    ASSERT_EQ(s.CreateOutputPins(&reader), S_OK);
    ASSERT_TRUE(s.InitDemux());
    int readsAfterPlaying = -1;
    if (first == First::Seek) s.SeekDemux(9000000);
    if (first == First::Play) {
      s.SeekDemux(0);
      s.RunDemuxLoop();
      readsAfterPlaying = reader.reads;
    }
    UINT count = 0;
    ASSERT_EQ(s.GetKeyFrameCount(count), S_OK);
    ASSERT_EQ(count, 3u);
    if (first == First::Play) EXPECT_EQ(reader.reads, readsAfterPlaying) << "the pass made the index";
    REFERENCE_TIME times[4] = {};
    count = 4;
    ASSERT_EQ(s.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times, count), S_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(times[0], 0);
    EXPECT_EQ(times[1], 4000000);
    EXPECT_EQ(times[2], 8000000);
    EXPECT_EQ(s.GetKeyFrames(&TIME_FORMAT_FRAME, times, count), E_INVALIDARG);
    EXPECT_EQ(s.GetKeyFrames(nullptr, times, count), E_POINTER);
    EXPECT_EQ(s.Duration(), 8000000) << "the latest packet time";

    struct Case {
      REFERENCE_TIME seek;
      size_t section;
      uint32_t packet, offsetOfPacket;
    } cases[] = {{0, 0, 0, 0}, {-5, 0, 0, 0}, {3999999, 0, 1, 1}, {4000000, 0, 5, 5}, {9000000, 1, 3, 11}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.seek);
      s.SeekDemux(c.seek);
      EXPECT_EQ(s.Where().section, c.section);
      EXPECT_EQ(s.Where().packet, c.packet) << "counted from its section's start";
      EXPECT_EQ(s.Where().offset, int64_t(w.offsets[c.offsetOfPacket]));
    }
  }
}

// ---- the output pin through its recording seam -----------------------------

namespace {

class RecordingPin : public CRealMediaSplitterOutputPin {
 public:
  RecordingPin(const CMediaType& mt, CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CRealMediaSplitterOutputPin(One(mt), L"pin", filter, lock, phr) {
    m_mt = mt;
  }
  std::vector<std::unique_ptr<Packet>> sent;
  HRESULT result = S_OK;
  // The input packets the pin keeps for a frame not yet put together.
  size_t HeldPackets() const { return pending.packets.size(); }
  uint64_t HeldBytes() const {
    uint64_t n = 0;
    for (const auto& p : pending.packets) n += p->GetCount();
    return n;
  }

 protected:
  HRESULT SendDownstream(std::unique_ptr<Packet> packet) override {
    sent.push_back(std::move(packet));
    return result;
  }
  static const CAtlArray<CMediaType>& One(const CMediaType& mt) {
    static CAtlArray<CMediaType> types;
    types.RemoveAll();
    types.Add(mt);
    return types;
  }
};

// A packet into the pin; with a lead, as the demultiplexer makes them: the
// payload behind `lead` bytes of garbage.
std::unique_ptr<Packet> In(const std::vector<BYTE>& payload, REFERENCE_TIME start, bool sync = true, size_t lead = 0) {
  auto p = std::make_unique<RmPacket>();
  std::vector<BYTE> data(lead, 0xCC);
  data.insert(data.end(), payload.begin(), payload.end());
  p->SetData(data.data(), data.size());
  p->lead = lead;
  p->Start = start;
  p->Stop = start + 1;
  p->SyncPoint = sync;
  return p;
}

std::vector<BYTE> Seq(BYTE from, size_t n) {
  std::vector<BYTE> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = BYTE(from + i);
  return out;
}

struct PinHost {
  PinHost(const GUID& subtype, WORD cbSize = 0) {
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX wfe = {};
    wfe.nSamplesPerSec = 44100;
    wfe.cbSize = cbSize;
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
    pin = std::make_unique<RecordingPin>(mt, &filter, &filter, &hr);
  }
  HRESULT hr = S_OK;
  CMediaType mt;
  OpenSplitter filter;
  std::unique_ptr<RecordingPin> pin;
};

// The table entries and frame of a frame sample.
struct Frame {
  std::vector<uint32_t> offsets;
  std::vector<BYTE> bytes;
};
Frame Parse(const Packet& p) {
  Frame f;
  const BYTE* d = p.GetData();
  const size_t count = size_t(d[0]) + 1;
  for (size_t i = 0; i < count; ++i) {
    uint32_t one, offset;
    memcpy(&one, d + 1 + 8 * i, 4);
    memcpy(&offset, d + 5 + 8 * i, 4);
    EXPECT_EQ(one, 1u);
    f.offsets.push_back(offset);
  }
  f.bytes.assign(d + 1 + 8 * count, d + p.GetCount());
  return f;
}

}  // namespace

TEST_F(RealMediaOutputPin, ReassemblesFramesFromEverySegmentType) {
  const std::vector<BYTE> a = Seq(0, 400), b = Seq(100, 400), c = Seq(200, 200);
  std::vector<BYTE> whole = a;
  whole.insert(whole.end(), b.begin(), b.end());
  whole.insert(whole.end(), c.begin(), c.end());
  struct Case {
    const char* what;
    std::vector<std::vector<BYTE>> packets;  // all at one time stamp
    std::vector<std::vector<uint32_t>> offsets;
    std::vector<std::vector<BYTE>> frames;
  } cases[] = {
      {"one whole frame", {Segments({{0x40, 0, 0, a}})}, {{0}}, {a}},
      // One packet, one whole frame: made in the packet's buffer, with the
      // frame moved towards the end (short header) or the start (long one).
      {"a whole frame as its last part", {Segments({{0x80, 400, 400, a}})}, {{0}}, {a}},
      {"a whole frame with long length fields", {Segments({{0x00, 400, 0, a, false, true}})}, {{0}}, {a}},
      {"one timed whole frame", {Segments({{0xC0, 400, 40, a}})}, {{0}}, {a}},
      {"an empty frame", {Segments({{0x80, 0, 0, {}}})}, {{0}}, {{}}},
      {"three parts over three packets",
       {Segments({{0x00, 1000, 0, a}}), Segments({{0x00, 1000, 400, b, false, true}}), Segments({{0x80, 1000, 200, c}})},
       {{0, 400, 800}},
       {whole}},
      {"last part at its distance from the end", {Segments({{0x80, 1000, 100, Seq(7, 100)}})}, {{900}}, {[] {
                                                                                                     std::vector<BYTE> f(1000, 0);
                                                                                                     for (int i = 0; i < 100; ++i) f[900 + i] = BYTE(7 + i);
                                                                                                     return f;
                                                                                                   }()}},
      {"merged parts give one table entry",
       {Segments({{0x00, 800, 0, a, true}}), Segments({{0x80, 800, 400, b}})},
       {{0}},
       {[&] {
         std::vector<BYTE> f = a;
         f.insert(f.end(), b.begin(), b.end());
         return f;
       }()}},
      {"two frames of one packet", {Segments({{0xC0, 400, 40, a}, {0xC0, 200, 80, c}})}, {{0}, {0}}, {a, c}},
  };
  // Packets without a lead, with the demultiplexer's, and with one that
  // leaves a whole frame short of its table's room.
  for (size_t lead : {size_t(0), CRealMediaSplitterOutputPin::kFrameTableRoom, size_t(3)}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.what << ", lead " << lead);
      PinHost host(RmFourccSubtype("RV40"));
      for (const auto& payload : k.packets) ASSERT_EQ(host.pin->DeliverPacket(In(payload, 1200000, true, lead)), S_OK);
      ASSERT_EQ(host.pin->sent.size(), k.frames.size());
      for (size_t i = 0; i < k.frames.size(); ++i) {
        const Frame f = Parse(*host.pin->sent[i]);
        EXPECT_EQ(f.offsets, k.offsets[i]);
        EXPECT_TRUE(f.bytes == k.frames[i]) << i;
        EXPECT_EQ(host.pin->sent[i]->StreamId, 0xFFFFFFFFu);
      }
    }
  }
  // 0xC0 frames are timed by their own stamps, from the segment start.
  PinHost host(RmFourccSubtype("RV30"));
  host.pin->DeliverPacket(In(Segments({{0xC0, 400, 40, a}, {0xC0, 200, 80, c}}), 0));
  host.pin->DeliverPacket(In(Segments({{0xC0, 400, 120, a}}), 0));
  ASSERT_EQ(host.pin->sent.size(), 3u);
  EXPECT_EQ(host.pin->sent[0]->Start, 400000);
  EXPECT_EQ(host.pin->sent[1]->Start, 800000);
  EXPECT_EQ(host.pin->sent[2]->Start, 1200000);
  EXPECT_EQ(host.pin->sent[2]->Stop, 1200001);
  // An unfinished frame goes out when the next time stamp comes, and a
  // flush drops one.
  PinHost late(RmFourccSubtype("RV20"));
  late.pin->DeliverPacket(In(Segments({{0x00, 1000, 0, a}}), 0, true));
  late.pin->DeliverPacket(In(Segments({{0x00, 1000, 0, b}}), 400000, false));
  ASSERT_EQ(late.pin->sent.size(), 1u);
  EXPECT_TRUE(late.pin->sent[0]->SyncPoint);
  EXPECT_TRUE(Parse(*late.pin->sent[0]).bytes == a);
  late.pin->DeliverEndFlush();
  late.pin->DeliverPacket(In(Segments({{0x40, 0, 0, c}}), 800000));
  ASSERT_EQ(late.pin->sent.size(), 2u);
  EXPECT_TRUE(Parse(*late.pin->sent[1]).bytes == c);
  // A whole frame after an unfinished one: the unfinished one goes first, and
  // the whole one keeps its packet's time and flags.
  late.pin->DeliverPacket(In(Segments({{0x00, 1000, 0, a}}), 1200000, true));
  auto oneFrame = In(Segments({{0x80, 200, 200, c}}), 1600000, false);
  oneFrame->Discontinuity = TRUE;
  late.pin->DeliverPacket(std::move(oneFrame));
  ASSERT_EQ(late.pin->sent.size(), 4u);
  EXPECT_TRUE(Parse(*late.pin->sent[2]).bytes == a);
  EXPECT_EQ(late.pin->sent[2]->Start, 1200000);
  EXPECT_FALSE(late.pin->sent[2]->Discontinuity);
  const Packet& last = *late.pin->sent[3];
  EXPECT_TRUE(Parse(last).bytes == c);
  EXPECT_EQ(last.Start, 1600000);
  EXPECT_EQ(last.Stop, 1600001);
  EXPECT_TRUE(last.Discontinuity);
  EXPECT_FALSE(last.SyncPoint);
  EXPECT_EQ(last.StreamId, 0xFFFFFFFFu);
}

TEST_F(RealMediaOutputPin, GapsInAFrameAreZeroInAReusedBuffer) {
  // A frame's buffer comes back from the pool with the bytes of an earlier
  // frame in it: what no segment covers must still read as zero.
  PinHost host(RmFourccSubtype("RV40"));
  host.pin->DeliverPacket(In(Segments({{0x40, 0, 0, std::vector<BYTE>(1100, 0xEE)}}), 0));
  ASSERT_EQ(host.pin->sent.size(), 1u);
  host.pin->sent.clear();  // its buffer goes back to the pool
  host.pin->DeliverPacket(In(Segments({{0x00, 1000, 0, Seq(1, 300)}}), 400000));
  host.pin->DeliverPacket(In(Segments({{0x80, 1000, 100, Seq(7, 100)}}), 400000));
  ASSERT_EQ(host.pin->sent.size(), 1u);
  std::vector<BYTE> expected(1000, 0);
  for (int i = 0; i < 300; ++i) expected[size_t(i)] = BYTE(1 + i);
  for (int i = 0; i < 100; ++i) expected[size_t(900 + i)] = BYTE(7 + i);
  const Frame f = Parse(*host.pin->sent[0]);
  EXPECT_EQ(f.offsets, (std::vector<uint32_t>{0, 900}));
  EXPECT_TRUE(f.bytes == expected);
}

TEST_F(RealMediaOutputPin, GarbageOffsetsAllocateNothingHuge) {
  PinHost host(RmFourccSubtype("RV40"));
  // A part claiming offset 0x3FFFFFF0 of a frame that long.
  host.pin->DeliverPacket(In(Segments({{0x00, 0x3FFFFFFF, 0x3FFFFFF0, Seq(1, 8)}}), 0));
  host.pin->DeliverPacket(In(Segments({{0x80, 100, 1000, Seq(1, 8)}}), 400000));
  host.pin->DeliverPacket(In(Segments({{0x40, 0, 0, Seq(1, 8)}}), 800000));
  for (const auto& p : host.pin->sent) EXPECT_LE(p->GetCount(), size_t(CRealMediaSplitterOutputPin::kMaxFrameBytes) + 9);
  ASSERT_FALSE(host.pin->sent.empty());
  EXPECT_TRUE(Parse(*host.pin->sent.back()).bytes == Seq(1, 8));
}

TEST_F(RealMediaOutputPin, PartsThatNeverEndTheirFrameAreKeptWithinBounds) {
  // Packets under one time stamp whose parts never finish the frame: what
  // the pin keeps for the frame stays bounded, and the frame that goes out
  // at the next time stamp has a table its one count byte can describe.
  const size_t limit = CRealMediaSplitterOutputPin::kMaxSegments;
  struct Case {
    const char* what;
    std::vector<BYTE> first, repeated;
    size_t repeats;
    size_t maxHeldPackets;
    uint64_t maxHeldBytes;
  } cases[] = {
      {"small first parts again and again", {}, Segments({{0x00, 1000, 0, Seq(1, 8)}}), 1000, limit, limit * 20},
      {"parts of a megabyte past the frame limit", {}, Segments({{0x00, 0x3FFFFFFF, 0, std::vector<BYTE>(1 << 20, 3)}}),
       40, 40, CRealMediaSplitterOutputPin::kMaxFrameBytes + (2 << 20)},
      {"packets without a readable part after one part", Segments({{0x00, 1000, 0, Seq(1, 8)}}), {0x01}, 1000, 1, 64},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PinHost host(RmFourccSubtype("RV20"));
    if (!k.first.empty()) host.pin->DeliverPacket(In(k.first, 0));
    for (size_t i = 0; i < k.repeats; ++i) {
      host.pin->DeliverPacket(In(k.repeated, 0));
      ASSERT_LE(host.pin->HeldPackets(), k.maxHeldPackets) << i;
      ASSERT_LE(host.pin->HeldBytes(), k.maxHeldBytes) << i;
    }
    host.pin->DeliverPacket(In(Segments({{0x40, 0, 0, Seq(9, 8)}}), 400000));
    ASSERT_FALSE(host.pin->sent.empty());
    for (const auto& p : host.pin->sent) {
      const Frame f = Parse(*p);
      uint32_t end = 0;
      for (uint32_t o : f.offsets) end = std::max(end, o);
      EXPECT_LE(end, f.bytes.size());  // the table describes this frame
      EXPECT_LE(p->GetCount(), size_t(CRealMediaSplitterOutputPin::kMaxFrameBytes) + 1 + 8 * limit);
    }
  }
}

TEST_F(RealMediaOutputPin, AacUnitsAndAc3Words) {
  for (WORD cbSize : {2, 5}) {
    SCOPED_TRACE(cbSize);
    PinHost host(kAacSubtype, cbSize);
    std::vector<BYTE> payload = {0x00, 0x20, 0x01, 0x2C, 0x00, 0xC8};
    const std::vector<BYTE> u1 = Seq(1, 300), u2 = Seq(50, 200);
    payload.insert(payload.end(), u1.begin(), u1.end());
    payload.insert(payload.end(), u2.begin(), u2.end());
    auto in = In(payload, 1000);
    in->Discontinuity = TRUE;
    ASSERT_EQ(host.pin->DeliverPacket(std::move(in)), S_OK);
    ASSERT_EQ(host.pin->sent.size(), 2u);
    const REFERENCE_TIME unit = cbSize > 2 ? 2 * 232199 : 232199;
    EXPECT_EQ(host.pin->sent[0]->Start, 1000);
    EXPECT_EQ(host.pin->sent[0]->Stop, 1000 + unit);
    EXPECT_EQ(host.pin->sent[1]->Start, 1000 + unit);
    EXPECT_TRUE(host.pin->sent[0]->Discontinuity);
    EXPECT_FALSE(host.pin->sent[1]->Discontinuity);
    EXPECT_TRUE(host.pin->sent[1]->SyncPoint);
    EXPECT_EQ(std::vector<BYTE>(host.pin->sent[0]->GetData(), host.pin->sent[0]->GetData() + 300), u1);
    EXPECT_EQ(std::vector<BYTE>(host.pin->sent[1]->GetData(), host.pin->sent[1]->GetData() + 200), u2);
  }
  PinHost ac3(kAc3Subtype);
  ac3.pin->DeliverPacket(In({1, 2, 3, 4, 5}, 0));
  ASSERT_EQ(ac3.pin->sent.size(), 1u);
  EXPECT_EQ(std::vector<BYTE>(ac3.pin->sent[0]->GetData(), ac3.pin->sent[0]->GetData() + 5),
            (std::vector<BYTE>{2, 1, 4, 3, 5}));
  // Lengths around the steps of 32 and 8 bytes, at an odd start too: every pair
  // exchanged, the odd last byte and the bytes around it untouched.
  for (size_t n : {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 41, 63, 64, 65, 1000, 1001}) {
    for (size_t at : {0, 1}) {
      SCOPED_TRACE(testing::Message() << n << " bytes at " << at);
      std::vector<BYTE> got = Seq(1, n + 2), want = got;
      for (size_t i = 0; i + 1 < n; i += 2) std::swap(want[at + i], want[at + i + 1]);
      SwapWordBytes(got.data() + at, n);
      EXPECT_EQ(got, want);
    }
  }
  PinHost dnet(RmFourccSubtype("DNET"));
  dnet.pin->DeliverPacket(In({1, 2, 3, 4, 5}, 0));
  ASSERT_EQ(dnet.pin->sent.size(), 1u);
  EXPECT_EQ(dnet.pin->sent[0]->GetData()[0], 1) << "connected as DNET the bytes stay";
}

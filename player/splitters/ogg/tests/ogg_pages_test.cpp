// The Ogg page reader and the output pins on pages written here: capture
// pattern search, page reads; packets cut and joined across pages with
// their times; comments; the Vorbis pin's headers, modes and block
// overlaps; the stream-header and DirectShow pins' packets and types.
#include <gtest/gtest.h>

#include <mmreg.h>
#include <uuids.h>

#include <chrono>

#include "ogg_test_support.h"
#include "player/splitters/matroska/player_media_types.h"

using namespace oggtest;

namespace {

std::unique_ptr<COggFile> OpenFile(MemoryReader& reader, HRESULT& hr) {
  hr = S_OK;
  return std::make_unique<COggFile>(&reader, hr);
}

Bytes Filler(size_t n, BYTE value = 'x') { return Bytes(n, value); }

}  // namespace

TEST(OggFile, CapturePatternSearch) {
  const Bytes page = Page(kOggFirstPage, 0, 7, 0, {3}, Bytes{1, 2, 3});
  struct Case {
    size_t at;
    HRESULT expected;
    BYTE fill;  // "O" before "OggS" must not hide it
  } cases[] = {{0, S_OK, 'x'},    {14, S_OK, 'x'},   {16, S_OK, 'O'},   {46, S_OK, 'x'},    {47, S_OK, 'O'},
               {4093, S_OK, 'x'}, {8190, S_OK, 'O'}, {61000, S_OK, 'x'}, {65535, S_OK, 'x'}, {65536, E_FAIL, 'x'},
               {65536, E_FAIL, 'O'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << " " << char(c.fill));
    MemoryReader reader(Filler(c.at, c.fill) + page);
    HRESULT hr;
    auto file = OpenFile(reader, hr);
    ASSERT_EQ(hr, c.expected);
    if (hr != S_OK) continue;
    EXPECT_EQ(file->GetPosition(), int64_t(c.at));
    OggPage read;
    ASSERT_TRUE(file->ReadPage(read));
    EXPECT_EQ(read.body, (Bytes{1, 2, 3}));
    EXPECT_EQ(read.header.serial, 7u);
    EXPECT_EQ(file->GetPosition(), int64_t(c.at + page.size()));
  }
}

// With a break event the search goes past 64 KiB to the end of the data;
// without one it gives up there and stays where it was.
TEST(OggFile, CapturePatternSearchWithABreakEvent) {
  const Bytes page = Page(kOggFirstPage, 0, 7, 0, {3}, Bytes{1, 2, 3});
  MemoryReader reader(page + Filler(70000) + page + Filler(100));
  HRESULT hr;
  auto file = OpenFile(reader, hr);
  ASSERT_EQ(hr, S_OK);
  OggPage read;
  ASSERT_TRUE(file->ReadPage(read));
  const int64_t after = file->GetPosition();
  EXPECT_FALSE(file->Sync());
  EXPECT_EQ(file->GetPosition(), after);
  HANDLE quiet = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(file->Sync(quiet));
  EXPECT_EQ(file->GetPosition(), after + 70000);
  file->Seek(after + 70001);
  EXPECT_FALSE(file->Sync(quiet));
  EXPECT_EQ(file->GetPosition(), after + 70001);
  CloseHandle(quiet);
}

TEST(OggFile, PageReads) {
  const Bytes empty = Page(0, -1, 1, 0, {}, {});
  const Bytes two = Page(0, 5, 1, 1, {255, 10}, Filler(265, 7));
  MemoryReader reader(empty + two + Text("OggS") + Filler(20));
  HRESULT hr;
  auto file = OpenFile(reader, hr);
  ASSERT_EQ(hr, S_OK);
  OggPage page;
  // No segments: an empty table and body.
  ASSERT_TRUE(file->ReadPage(page));
  EXPECT_TRUE(page.segments.empty());
  EXPECT_TRUE(page.body.empty());
  // Skipped: the position right behind the page, no segment list.
  ASSERT_TRUE(file->ReadPage(page, false));
  EXPECT_TRUE(page.segments.empty());
  EXPECT_EQ(page.header.granulePosition, 5);
  EXPECT_EQ(file->GetPosition(), int64_t(empty.size() + two.size()));
  // "OggS" within the last 26 bytes: found, but its header cannot be read.
  const int64_t before = file->GetPosition();
  EXPECT_TRUE(file->Sync());
  EXPECT_EQ(file->GetPosition(), before);
  EXPECT_FALSE(file->ReadPage(page));

  // A body running past the data fails, read or skipped.
  const Bytes cut(two.begin(), two.end() - 1);
  for (bool full : {true, false}) {
    MemoryReader shortReader(cut);
    auto shortFile = OpenFile(shortReader, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_FALSE(shortFile->ReadPage(page, full)) << full;
  }

  // A signalled break event stops the search at once, even on a pattern.
  MemoryReader again(two);
  auto file2 = OpenFile(again, hr);
  ASSERT_EQ(hr, S_OK);
  HANDLE signalled = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  file2->Seek(0);
  EXPECT_FALSE(file2->Sync(signalled));
  EXPECT_FALSE(file2->ReadPage(page, true, signalled));
  EXPECT_EQ(file2->GetPosition(), 0);
  CloseHandle(signalled);
}

// One page object read again and again, as the demultiplexer does: each
// read leaves exactly the new page's segments and body, whether the page
// before it was longer, shorter, empty or skipped.
TEST(OggFile, APageReadAgainHoldsOnlyTheNewPage) {
  const Bytes longBody = Filler(520, 1);
  const Bytes pages[] = {Page(0, 1, 1, 0, {255, 255, 10}, longBody), Page(0, 2, 1, 1, {3}, Bytes{4, 5, 6}),
                         Page(0, 3, 1, 2, {255, 255, 10}, longBody), Page(0, 4, 1, 3, {}, {}),
                         Page(0, 5, 1, 4, {2}, Bytes{8, 9})};
  Bytes all;
  for (const Bytes& p : pages) all = all + p;
  MemoryReader reader(all);
  HRESULT hr;
  auto file = OpenFile(reader, hr);
  ASSERT_EQ(hr, S_OK);
  struct Step {
    bool full;
    std::vector<int> segments;
    Bytes body;
  } steps[] = {{true, {255, 255, 10}, longBody}, {true, {3}, {4, 5, 6}}, {false, {}, {}}, {true, {}, {}},
               {true, {2}, {8, 9}}};
  OggPage page;
  for (const Step& step : steps) {
    ASSERT_TRUE(file->ReadPage(page, step.full));
    SCOPED_TRACE(page.header.granulePosition);
    EXPECT_EQ(page.segments, step.segments);
    EXPECT_EQ(page.body, step.body);
  }
  EXPECT_FALSE(file->ReadPage(page));
  EXPECT_TRUE(page.body.empty());
}

namespace {

// A pin whose packets last 100 units and whose granule unit is 100.
class TestPin : public COggSplitterOutputPin {
 public:
  TestPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr) : COggSplitterOutputPin(L"Test", filter, lock, hr) {}
  HRESULT UnpackPacket(OggPacket& packet, const BYTE* data, size_t length) override {
    packet.Start = runningTime;
    packet.Stop = runningTime + 100;
    packet.SetData(data, length);
    return S_OK;
  }
  REFERENCE_TIME GranuleToTime(int64_t granule) override { return granule * 100; }
};

struct Got {
  size_t size;
  REFERENCE_TIME start;
  bool skip;
};
std::vector<Got> Drain(COggSplitterOutputPin& pin) {
  std::vector<Got> out;
  while (auto p = pin.GetPacket()) out.push_back({p->GetCount(), p->Start, p->skip});
  return out;
}

class OggPinTest : public ::testing::Test {
 protected:
  // Held once, so that the pins' references (QueryPinInfo) never free it.
  OggPinTest() { filter.AddRef(); }
  OpenSplitter filter;
  HRESULT hr = S_OK;
};

}  // namespace

TEST_F(OggPinTest, PacketsAcrossPages) {
  TestPin pin(&filter, &filter, &hr);
  // After a reset only sequence number 0 is taken; another number is
  // dropped and becomes the last one.
  EXPECT_EQ(pin.UnpackPage(ParsedPage(Page(0, -1, 1, 5, {1}, {9}))), S_FALSE);
  EXPECT_TRUE(Drain(pin).empty());
  EXPECT_EQ(pin.UnpackPage(ParsedPage(Page(0, -1, 1, 6, {255, 255, 90}, Filler(600)))), S_OK);
  std::vector<Got> got = Drain(pin);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size, 600u);
  EXPECT_TRUE(got[0].skip) << "no timed page since the reset";

  // 510 bytes over two pages, completed before the second page's own packet.
  pin.ResetState(-1);
  pin.UnpackPage(ParsedPage(Page(0, -1, 1, 0, {255, 255}, Filler(510))));
  EXPECT_TRUE(Drain(pin).empty());
  // A page of 255s only, continued: extends the pending packet, queues nothing.
  pin.UnpackPage(ParsedPage(Page(kOggContinued, -1, 1, 1, {255}, Filler(255))));
  EXPECT_TRUE(Drain(pin).empty());
  pin.UnpackPage(ParsedPage(Page(kOggContinued, 20, 1, 2, {0, 10}, Filler(10))));
  got = Drain(pin);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size, 765u);
  EXPECT_EQ(got[1].size, 10u);
  EXPECT_EQ(got[1].start, 2000) << "the page's last packet starts at its granule time";
  EXPECT_FALSE(got[1].skip);

  // A continuation without a pending packet is dropped; a page without a
  // granule position times packets by their durations; a jump of exactly
  // one granule unit is absorbed, a larger one is taken.
  pin.UnpackPage(ParsedPage(Page(kOggContinued, -1, 1, 3, {4, 6}, Filler(10))));
  got = Drain(pin);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size, 6u);
  EXPECT_EQ(got[0].start, 2100);
  pin.UnpackPage(ParsedPage(Page(0, 25, 1, 4, {1}, {1})));  // 2500 against 2200: taken
  pin.UnpackPage(ParsedPage(Page(0, 25, 1, 5, {1}, {1})));  // 2500 against 2600: absorbed
  got = Drain(pin);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].start, 2500);
  EXPECT_EQ(got[1].start, 2600);

  // A page ending in 255 leaves its packet pending; the next page without
  // the continuation flag starts a new packet and the old one waits on.
  pin.UnpackPage(ParsedPage(Page(0, -1, 1, 6, {3, 255}, Filler(258))));
  pin.UnpackPage(ParsedPage(Page(0, -1, 1, 7, {7}, Filler(7))));
  got = Drain(pin);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size, 3u);
  EXPECT_EQ(got[1].size, 7u);
}

TEST_F(OggPinTest, Comments) {
  TestPin pin(&filter, &filter, &hr);
  auto add = [&](const std::vector<std::string>& comments) {
    const Bytes block = CommentHeader(comments);
    pin.AddComment(block.data() + 7, block.size() - 7);
  };
  add({"title \t=  Some = thing ", "no equals", "artist=A", "ARTIST=B"});
  EXPECT_EQ(pin.GetComment(L"title"), L"Some = thing");
  EXPECT_EQ(pin.GetComment(L"ARTIST"), L"A;B");
  EXPECT_EQ(pin.Comments().size(), 3u);

  struct Language {
    const char* value;
    const wchar_t* name;
    const wchar_t* key;
    const wchar_t* property;
  } languages[] = {{"ger", L"German", L"LANG", L"ger"},
                   {"English", L"English", L"LANG", L"eng"},
                   {"Elvish", L"Elvish", L"NAME", L"Elvish"}};
  for (const Language& l : languages) {
    SCOPED_TRACE(l.value);
    TestPin named(&filter, &filter, &hr);
    const Bytes block = CommentHeader({std::string("LANGUAGE=") + l.value});
    named.AddComment(block.data() + 7, block.size() - 7);
    PIN_INFO info{};
    named.QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    EXPECT_STREQ(info.achName, l.name);
    CComBSTR value;
    ASSERT_EQ(named.GetProperty(l.key, &value), S_OK);
    EXPECT_STREQ(value, l.property);
    EXPECT_EQ(named.GetComment(L"language"), CStringW(l.value));
  }

  // Counts and lengths beyond the block: no hang, nothing read past it.
  TestPin bounded(&filter, &filter, &hr);
  const Bytes huge = Le(uint32_t(4)) + Text("test") + Le(uint32_t(0x7FFFFFFF)) + Le(uint32_t(5)) + Text("A=bcd") +
                     Le(uint32_t(0x40000000)) + Text("B=c");
  const auto began = std::chrono::steady_clock::now();
  bounded.AddComment(huge.data(), huge.size());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  ASSERT_EQ(bounded.Comments().size(), 1u);
  EXPECT_EQ(bounded.GetComment(L"A"), L"bcd");
  EXPECT_TRUE(bounded.GetComment(L"B").IsEmpty());
  const Bytes vendorTooLong = Le(uint32_t(0xFFFFFFFF)) + Le(uint32_t(1)) + Le(uint32_t(3)) + Text("X=y");
  bounded.AddComment(vendorTooLong.data(), vendorTooLong.size());
  EXPECT_EQ(bounded.Comments().size(), 1u);
}

namespace {

// Bits least significant first, as Vorbis writes them.
struct BitWriter {
  Bytes bytes;
  size_t bits = 0;
  void Put(uint32_t value, int count) {
    for (int k = 0; k < count; ++k, ++bits) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((value >> k) & 1) bytes.back() |= BYTE(1 << (bits % 8));
    }
  }
};

// A setup header whose mode table holds the given block flags.
Bytes SetupHeader(const std::vector<bool>& modes) {
  BitWriter w;
  for (BYTE b : Bytes{5} + Text("vorbis") + Filler(5, 0xFF)) w.Put(b, 8);
  w.Put(uint32_t(modes.size() - 1), 6);
  for (bool flag : modes) {
    w.Put(flag, 1);
    w.Put(0, 16);
    w.Put(0, 16);
    w.Put(0, 8);
  }
  w.Put(1, 1);  // framing
  return w.bytes;
}

OggVorbisIdHeader IdOf(const Bytes& packet) {
  OggVorbisIdHeader id;
  memcpy(&id, packet.data() + 7, sizeof id);
  return id;
}

}  // namespace

TEST_F(OggPinTest, VorbisHeadersModesAndTimes) {
  const Bytes id = VorbisId(2, 44100), comments = CommentHeader({"TITLE=x"}), setup = SetupHeader({false, true, false});
  COggVorbisOutputPin pin(IdOf(id), L"Vorbis 0", &filter, &filter, &hr);
  EXPECT_EQ(pin.GranuleToTime(44100), 10000000);
  pin.UnpackInitPage(ParsedPage(PacketsPage(kOggFirstPage, 0, 1, 0, {id})));
  EXPECT_FALSE(pin.IsInitialized());
  pin.UnpackInitPage(ParsedPage(PacketsPage(0, 0, 1, 1, {comments, setup})));
  ASSERT_TRUE(pin.IsInitialized());
  EXPECT_EQ(pin.ModeBlockFlags(), (std::vector<bool>{false, true, false}));

  CMediaType v2, v1;
  ASSERT_EQ(pin.GetMediaType(0, &v2), S_OK);
  ASSERT_EQ(pin.GetMediaType(1, &v1), S_OK);
  EXPECT_EQ(v2.subtype, MEDIASUBTYPE_Vorbis2);
  EXPECT_EQ(v1.subtype, MEDIASUBTYPE_Vorbis);
  EXPECT_EQ(v2.lSampleSize, 8192u);
  const auto* f2 = reinterpret_cast<const VORBISFORMAT2*>(v2.Format());
  ASSERT_EQ(v2.FormatLength(), sizeof(VORBISFORMAT2) + id.size() + comments.size() + setup.size());
  EXPECT_EQ(f2->Channels, 2u);
  EXPECT_EQ(f2->SamplesPerSec, 44100u);
  EXPECT_EQ(f2->HeaderSize[0], id.size());
  EXPECT_EQ(f2->HeaderSize[2], setup.size());
  EXPECT_EQ(0, memcmp(v2.Format() + sizeof(VORBISFORMAT2) + id.size() + comments.size(), setup.data(), setup.size()));
  const auto* f1 = reinterpret_cast<const VORBISFORMAT*>(v1.Format());
  EXPECT_EQ(f1->nAvgBitsPerSec, 128000u);
  EXPECT_EQ(f1->fQuality, -1.0f);

  // Three modes take two bits after the type bit: mode 1 is long (2048),
  // the others short (256); mode 3 is not in the table.
  const Bytes longBlock{0x02}, shortBlock{0x00}, noSuchMode{0x06};
  pin.UnpackPage(ParsedPage(PacketsPage(0, -1, 1, 2, {longBlock, shortBlock, noSuchMode, shortBlock})));
  std::vector<Got> got = Drain(pin);
  ASSERT_EQ(got.size(), 3u) << "a packet naming a mode beyond the table is dropped";
  // The setup header ended at the page's time 0 and lasted 1 unit; the
  // first audio packet after it adds no overlap.
  EXPECT_EQ(got[0].start, 1);
  EXPECT_EQ(got[1].start, got[0].start + 1 + pin.GranuleToTime(576));
  EXPECT_EQ(got[2].start, got[1].start + 1 + pin.GranuleToTime(128));
}

TEST_F(OggPinTest, StreamPinPackets) {
  StreamHeaderFields fields;
  const Bytes header = StreamHeader(fields);
  OggStreamHeader h;
  memcpy(&h, header.data() + 1, sizeof h);
  COggVideoOutputPin pin(h, L"Video 0", &filter, &filter, &hr);
  EXPECT_EQ(pin.GranuleToTime(25), 10000000);
  struct Case {
    Bytes packet;
    HRESULT result;
    bool sync;
    REFERENCE_TIME duration;
    size_t payload;
  } cases[] = {
      {{0x08}, S_OK, true, 400000, 0},
      {{0x40, 0x05, 'a', 'b'}, S_OK, false, 2000000, 2},
      {Bytes{0x02} + Le(uint32_t(3)) + Bytes{'p'}, S_OK, false, 1200000, 1},
      {Bytes{0xC2} + Le(uint64_t(2), 7) + Bytes{'p', 'q'}, S_OK, false, 800000, 2},
      {{0x40}, E_FAIL, false, 0, 0},
      {{0x00}, S_OK, false, 400000, 0},
      {{0x01, 'h'}, S_FALSE, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.packet[0]));
    OggPacket packet;
    ASSERT_EQ(pin.UnpackPacket(packet, c.packet.data(), c.packet.size()), c.result);
    if (c.result != S_OK) continue;
    EXPECT_EQ(!!packet.SyncPoint, c.sync);
    EXPECT_EQ(packet.Stop - packet.Start, c.duration);
    EXPECT_EQ(packet.GetCount(), c.payload);
  }
}

TEST_F(OggPinTest, StreamPinMediaTypes) {
  auto make = [&](const StreamHeaderFields& f, auto* kind) {
    using Pin = std::remove_pointer_t<decltype(kind)>;
    const Bytes header = StreamHeader(f);
    // The pin reads the extra data right after the header, as in a packet.
    std::vector<BYTE> held(header.begin() + 1, header.end());
    return std::make_unique<Pin>(*reinterpret_cast<const OggStreamHeader*>(held.data()), L"x", &filter, &filter, &hr);
  };
  CMediaType mt;
  StreamHeaderFields video;
  video.size = 60;
  video.extra = {1, 2, 3, 4};
  auto v = make(video, (COggVideoOutputPin*)nullptr);
  ASSERT_EQ(v->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, FourccSubtype(MAKEFOURCC('X', 'V', 'I', 'D')));
  ASSERT_EQ(mt.FormatLength(), sizeof(VIDEOINFOHEADER) + 4);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
  EXPECT_EQ(vih->AvgTimePerFrame, 400000);
  EXPECT_EQ(vih->bmiHeader.biWidth, 320);
  EXPECT_EQ(vih->bmiHeader.biHeight, 240);
  EXPECT_EQ(mt.lSampleSize, 65536u);
  EXPECT_EQ(mt.Format()[sizeof(VIDEOINFOHEADER) + 3], 4);

  StreamHeaderFields rgb;
  rgb.subtype = std::string(4, '\0');
  auto r = make(rgb, (COggVideoOutputPin*)nullptr);
  ASSERT_EQ(r->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(mt.FormatLength(), sizeof(VIDEOINFOHEADER)) << "a header of 56 bytes has no extra data";

  StreamHeaderFields audio;
  audio.type = "audio";
  audio.subtype = "0055";
  audio.timeUnit = 10000000;
  audio.samplesPerUnit = 44100;
  audio.a = 2 | (4 << 16);
  audio.b = 12000;
  audio.bitsPerSample = 0;
  auto a = make(audio, (COggAudioOutputPin*)nullptr);
  ASSERT_EQ(a->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, FourccSubtype(0x55));
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  EXPECT_EQ(wfe->wFormatTag, 0x55);
  EXPECT_EQ(wfe->nSamplesPerSec, 44100u);
  EXPECT_EQ(wfe->nChannels, 2);
  EXPECT_EQ(wfe->nBlockAlign, 4);
  EXPECT_EQ(wfe->nAvgBytesPerSec, 12000u);

  StreamHeaderFields text;
  text.type = "text";
  auto t = make(text, (COggTextOutputPin*)nullptr);
  ASSERT_EQ(t->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Text);

  // A DirectShow stream of other than video offers nothing; unconnected
  // pins convert every granule position to 0.
  Bytes audioType = Bytes(16, 0) + Bytes(56, 0);
  memcpy(audioType.data(), &MEDIATYPE_Audio, 16);
  COggDirectShowOutputPin ds(audioType.data(), audioType.size(), L"DirectShow 0", &filter, &filter, &hr);
  EXPECT_NE(ds.GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(ds.GranuleToTime(100), 0);
}

// The AVI to AC-3/DTS filter in Wine's graph: WAVE_FORMAT AC-3 and DTS
// frames of ffmpeg-made streams to DVD audio, PES and packs and back through
// a second filter, byte for byte; large samples cut into 2013-byte pieces
// with their own headers, times and access unit pointers; the type table.
#include <gtest/gtest.h>

#include <mmreg.h>
#include <uuids.h>

#include <memory>
#include <vector>

#include "atl/atl.h"
#include "avi2ac3_filter.h"
#include "dvd_audio.h"
#include "graph_util.h"
#include "source_testing.h"
#include "support/fixture_checks.h"
#include "switcher_test_graph.h"

namespace {

using Bytes = std::vector<BYTE>;
using sourcetest::AnySink;
using sourcetest::Fixture;
using sourcetest::kLib;

// Stereo, 48 kHz, 56000 bytes a second, block align 1 and no bits per sample. Tests that need a
// DVD type call this with tag 1 and then replace the type GUIDs.
CMediaType WaveType(WORD tag) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  const GUID subtype = dvdaudio::WaveFormatSubtype(tag);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfe = {tag, 2, 48000, 56000, 1, 0, 0};
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe));
  return mt;
}

// The frames of an elementary stream of fixed-size frames.
std::vector<Bytes> Frames(const char* name, size_t frameSize) {
  const Bytes all = qmtest::ReadFileBytes(Fixture(name));
  std::vector<Bytes> out;
  // A tail shorter than a frame is dropped: 4000 bytes in frames of 1792 give two frames and leave
  // out 416 bytes.
  for (size_t at = 0; at + frameSize <= all.size(); at += frameSize)
    out.emplace_back(all.begin() + long(at), all.begin() + long(at + frameSize));
  return out;
}

// Push source -> filter (-> second filter) -> sink, in Wine's graph.
struct Chain {
  // Builds and pauses the graph. Each step runs only if those before it succeeded, so a test needs
  // to check nothing but `ok`. outputPosition picks the type the first filter offers; with `back`,
  // a second filter turns that form into its own first offer.
  Chain(const CMediaType& input, int outputPosition, bool back) {
    source = new switchertest::PushSource({{L"Out", input}});
    // 131072 bytes, enough for the 70000-byte sample of the cutting test.
    source->Out(0)->bufferSize = 1 << 17;
    HRESULT hr = S_OK;
    first = new CAVI2AC3Filter(nullptr, &hr);
    sink = new AnySink;
    // Holds a reference to each filter from the start, so the raw pointers stay valid until the
    // chain is destroyed.
    refs = {source, first, sink};
    graph.builder()->AddFilter(source, L"Source");
    graph.builder()->AddFilter(first, L"First");
    graph.builder()->AddFilter(sink, L"Sink");
    // The input is connected first because the filter's offers depend on it: without an input,
    // GetMediaType fails.
    ok = graph.builder()->ConnectDirect(source->Out(0), first->InputPin(), nullptr) == S_OK;
    CMediaType out;
    ok = ok && first->GetMediaType(outputPosition, &out) == S_OK;
    IPin* last = first->OutputPin();
    if (back) {
      second = new CAVI2AC3Filter(nullptr, &hr);
      refs.push_back(second);
      graph.builder()->AddFilter(second, L"Second");
      ok = ok && graph.builder()->ConnectDirect(first->OutputPin(), second->InputPin(), &out) == S_OK;
      last = second->OutputPin();
      // `out` was the type between the two filters; from here it is the type for the sink.
      out.InitMediaType();
      ok = ok && second->GetMediaType(0, &out) == S_OK;
    }
    ok = ok && graph.builder()->ConnectDirect(last, sink->pin, &out) == S_OK;
    // Samples are accepted only once the graph has left the stopped state. Pause may return
    // S_FALSE while the change is still under way, so any success code will do.
    ok = ok && CComQIPtr<IMediaControl>(graph.builder())->Pause() >= 0;
  }
  // Stops the filters before the members release them.
  ~Chain() { CComQIPtr<IMediaControl>(graph.builder())->Stop(); }

  dshowtest::AggregatedGraph graph;
  switchertest::PushSource* source = nullptr;
  CAVI2AC3Filter* first = nullptr;
  CAVI2AC3Filter* second = nullptr;
  AnySink* sink = nullptr;
  std::vector<CComPtr<IBaseFilter>> refs;
  bool ok = false;
};

class Avi2Ac3FilterTest : public dshowtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    ASSERT_FIXTURE(kLib, "raw.ac3");
    ASSERT_FIXTURE(kLib, "raw.dts");
  }
};

// WAVE frames to each DVD form with a format block and back: the same bytes.
TEST_F(Avi2Ac3FilterTest, WaveToDvdAndBackIsByteExact) {
  // Both frame sizes are below the 2013-byte piece size, so each frame stays one sample and the
  // counts at the sink can be compared directly.
  const struct {
    const char* file;
    size_t frameSize;
    WORD tag;
  } streams[] = {{"raw.ac3", 1792, 0x2000}, {"raw.dts", 1884, 0x2001}};
  for (const auto& s : streams) {
    const std::vector<Bytes> frames = Frames(s.file, s.frameSize);
    ASSERT_GT(frames.size(), 10u);
    // These positions offer a format block. The types at 1 and 3 have none, and a second filter
    // would refuse them as input.
    for (int position : {0, 2, 4}) {
      SCOPED_TRACE(std::string(s.file) + " position " + std::to_string(position));
      Chain chain(WaveType(s.tag), position, true);
      ASSERT_TRUE(chain.ok);
      // Frames are 320000 units, or 32 ms, apart: 1536 samples at 48 kHz.
      for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(chain.source->Out(0)->Push(frames[i], REFERENCE_TIME(i) * 320000, REFERENCE_TIME(i + 1) * 320000),
                  S_OK);
      ASSERT_EQ(chain.sink->samples.size(), frames.size());
      for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(chain.sink->samples[i].data == frames[i]) << "frame " << i;
        // The start time must pass through both filters unchanged, although headers are added and
        // taken off again.
        EXPECT_EQ(chain.sink->samples[i].start, REFERENCE_TIME(i) * 320000);
      }
    }
  }
}

// One 1536-byte AC-3 sample to packs: pack, PES header (length 1536 + 15,
// AC-3 substream, pointer 1) and the data; without a format block to PES.
TEST_F(Avi2Ac3FilterTest, SmallSamplesGetOnePackOrPesHeader) {
  Bytes frame(1536);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(i * 7);
  for (int position : {3, 1, 0}) {
    SCOPED_TRACE(position);
    Chain chain(WaveType(0x2000), position, false);
    ASSERT_TRUE(chain.ok);
    ASSERT_EQ(chain.source->Out(0)->Push(frame, 0, 320000), S_OK);
    ASSERT_EQ(chain.sink->samples.size(), 1u);
    const Bytes& out = chain.sink->samples[0].data;
    // 35 is a 14-byte pack header and a 21-byte PES header; position 1 has the PES header alone,
    // and position 0 passes the frame through as it is.
    const size_t headers = position == 3 ? 35 : position == 1 ? 21 : 0;
    ASSERT_EQ(out.size(), frame.size() + headers);
    Bytes want;
    if (position == 3) want = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    // The length field 0x060F is 1551: the 1536 data bytes and the 15 header bytes that follow the
    // field.
    if (headers)
      want.insert(want.end(), {0x00, 0x00, 0x01, 0xBD, 0x06, 0x0F, 0x81, 0x80, 0x08, 0x21, 0x00, 0x01, 0x00, 0x01,
                               0xFF, 0xFF, 0xFF, 0x80, 0x01, 0x00, 0x01});
    want.insert(want.end(), frame.begin(), frame.end());
    EXPECT_TRUE(out == want);
  }
}

// A 70000-byte DTS sample to PES: 34 pieces of 2013 bytes and one of 1558,
// each with a PES header whose pointer is 1 + its first sync word's offset;
// the first piece has the input's start and its share of the duration. The
// pieces through a second filter give back the sample.
TEST_F(Avi2Ac3FilterTest, LargeSamplesAreCutIntoPieces) {
  // The filler holds no sync word, so the three placed below are the only ones. They fall at
  // offset 100 of piece 0, offset 7 of piece 3 and offset 1548 of piece 34; the other pieces have
  // none.
  Bytes big(70000, 0x11);
  for (size_t at : {size_t(100), size_t(2013 * 3 + 7), size_t(69990)}) {
    const BYTE sync[] = {0x7F, 0xFE, 0x80, 0x01};
    std::copy(sync, sync + 4, big.begin() + long(at));
  }
  Chain chain(WaveType(0x2001), 2, false);
  ASSERT_TRUE(chain.ok);
  // 70 ms of sound from 100 ms on, which makes 10 time units a byte.
  ASSERT_EQ(chain.source->Out(0)->Push(big, 1000000, 1700000, true), S_OK);
  const auto& samples = chain.sink->samples;
  ASSERT_EQ(samples.size(), 35u);
  Bytes joined;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Bytes& s = samples[i].data;
    // 34 pieces of 2013 bytes cover 68442, which leaves 1558 for the last.
    const size_t k = i < 34 ? 2013 : 1558;
    ASSERT_EQ(s.size(), k + 21) << i;
    // High byte first; a full piece gives 2013 + 15 = 2028.
    EXPECT_EQ(s[4] << 8 | s[5], int(k + 15)) << i;
    // The substream byte; an AC-3 sample has 0x80 in this place.
    EXPECT_EQ(s[17], 0x88) << i;
    const int pointer = s[19] << 8 | s[20];
    // Piece 3 starts at byte 6039 and its sync word is at 6046, so its pointer is 1 + 7 = 8. The
    // last piece gives 1 + 1548 = 1549, and a piece without a sync word gives 1.
    EXPECT_EQ(pointer, i == 0 ? 101 : i == 3 ? 8 : i == 34 ? 1 + 69990 - 34 * 2013 : 1) << i;
    // Later pieces have no times of their own, and the discontinuity is reported once, not again
    // with every piece.
    EXPECT_EQ(samples[i].timed, i == 0) << i;
    EXPECT_EQ(samples[i].discontinuity, i == 0) << i;
    joined.insert(joined.end(), s.begin() + 21, s.end());
  }
  EXPECT_EQ(samples[0].start, 1000000);
  // The first 2013 of 70000 bytes get 20130 of the 700000 units, so the stop is 1020130.
  EXPECT_EQ(samples[0].stop, 1000000 + 700000LL * 2013 / 70000);
  // With the 21 header bytes of each piece taken off, the data must join up without a gap or an
  // overlap.
  EXPECT_TRUE(joined == big);
}

TEST_F(Avi2Ac3FilterTest, TypeTable) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> ref(new CAVI2AC3Filter(nullptr, &hr));
  auto* f = static_cast<CAVI2AC3Filter*>(ref.p);
  CMediaType mt;
  // No input is connected yet, so there is nothing to derive an offer from.
  EXPECT_EQ(f->GetMediaType(0, &mt), E_UNEXPECTED);

  // Starts from a WAVE type and replaces the GUIDs. Without `format` the block is freed and the
  // format type says so, as in the bare types the filter offers.
  auto dvd = [](const GUID& major, const GUID& subtype, bool format) {
    CMediaType t = WaveType(1);
    t.SetType(&major);
    t.SetSubtype(&subtype);
    if (!format) t.ResetFormatBuffer(), t.SetFormatType(&FORMAT_None);
    return t;
  };
  const CMediaType waveAc3 = WaveType(0x2000), waveDts = WaveType(0x2001);
  const CMediaType dvdAc3 = dvd(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3, true);
  const CMediaType dvdDts = dvd(MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_DTS, true);
  const CMediaType bareAc3 = dvd(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3, false);
  // The subtype says AC-3 while the format tag says DTS; such a contradiction must be refused.
  CMediaType tagMismatch = WaveType(0x2000);
  reinterpret_cast<WAVEFORMATEX*>(tagMismatch.pbFormat)->wFormatTag = 0x2001;
  const CMediaType pcm = dvd(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true);

  // An input needs a format block: the AC-3 PES type is accepted with one and refused without it.
  const std::pair<const CMediaType*, bool> inputs[] = {{&waveAc3, true}, {&waveDts, true}, {&dvdAc3, true},
                                                       {&dvdDts, true},  {&bareAc3, false}, {&tagMismatch, false},
                                                       {&pcm, false}};
  for (const auto& [type, accepted] : inputs)
    EXPECT_EQ(f->CheckInputType(type), accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
  // A transform must go between the WAVE and the DVD form of the same codec. The same form on both
  // sides is refused, and so is a change of codec. An output, unlike an input, may lack the format
  // block.
  const struct {
    const CMediaType *in, *out;
    bool accepted;
  } pairs[] = {{&dvdAc3, &waveAc3, true},  {&waveAc3, &bareAc3, true},  {&dvdDts, &waveDts, true},
               {&waveDts, &dvdDts, true},  {&dvdAc3, &waveDts, false}, {&waveAc3, &waveAc3, false},
               {&dvdDts, &dvdDts, false},  {&waveDts, &bareAc3, false}};
  for (const auto& p : pairs) EXPECT_EQ(f->CheckTransform(p.in, p.out), p.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(Avi2Ac3FilterTest, OfferedOutputTypes) {
  {
    Chain chain(WaveType(0x2000), 0, false);
    ASSERT_TRUE(chain.ok);
    CMediaType mt;
    for (int position = 0; position < 5; ++position) {
      ASSERT_EQ(chain.first->GetMediaType(position, &mt), S_OK);
      EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DOLBY_AC3);
      // The offers alternate: even positions have a format block, odd ones do not.
      if (position == 1 || position == 3) {
        EXPECT_EQ(mt.formattype, FORMAT_None);
        continue;
      }
      // 18 bytes of WAVEFORMATEX and the 5 extra bytes that cbSize announces; offset 18 below is
      // the first of the extra bytes.
      ASSERT_EQ(mt.cbFormat, 23u);
      const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
      EXPECT_EQ(wfe->wFormatTag, 0x2000);
      // The AC-3 block is not a copy of the input's, which says 2 channels.
      EXPECT_EQ(wfe->nChannels, 6);
      EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
      EXPECT_EQ(wfe->cbSize, 5);
      EXPECT_EQ(mt.pbFormat[18], 1);
    }
    // Positions 0 to 4 are the whole list; one past it ends the enumeration, while a negative
    // position is a bad argument.
    EXPECT_EQ(chain.first->GetMediaType(5, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(chain.first->GetMediaType(-1, &mt), E_INVALIDARG);
  }
  CMediaType dvdDts = WaveType(1);
  dvdDts.SetSubtype(&MEDIASUBTYPE_DTS);
  // WaveType leaves this at 0, so the 16 expected below can only come from the connected input.
  reinterpret_cast<WAVEFORMATEX*>(dvdDts.pbFormat)->wBitsPerSample = 16;
  Chain chain(dvdDts, 0, false);
  ASSERT_TRUE(chain.ok);
  CMediaType mt;
  ASSERT_EQ(chain.first->GetMediaType(0, &mt), S_OK);
  // In this direction there is a single offer, the WAVE form. Its subtype and tag are new, while
  // channels, byte rate, bits and block align are the input's.
  EXPECT_EQ(mt.subtype, dvdaudio::WaveFormatSubtype(0x2001));
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  EXPECT_EQ(wfe->wFormatTag, 0x2001);
  EXPECT_EQ(wfe->nChannels, 2);
  EXPECT_EQ(wfe->nAvgBytesPerSec, 56000u);
  EXPECT_EQ(wfe->wBitsPerSample, 16);
  EXPECT_EQ(wfe->nBlockAlign, 1);
  EXPECT_EQ(chain.first->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
}

// DVD samples in: pack and PES headers stripped whatever their stuffing; a
// sample shorter than the headers it announces gives nothing.
TEST_F(Avi2Ac3FilterTest, DvdHeadersAreStripped) {
  CMediaType pack = WaveType(1);
  pack.SetType(&MEDIATYPE_DVD_ENCRYPTED_PACK);
  pack.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
  Chain chain(pack, 0, false);
  ASSERT_TRUE(chain.ok);
  const Bytes payload = {0x0B, 0x77, 1, 2, 3, 4, 5};
  // Room for the 14-byte pack header and the 21-byte PES header, both written in place before the
  // payload is appended.
  Bytes packed(14 + 21);
  dvdaudio::WritePackHeader(packed.data());
  dvdaudio::WritePesHeader(packed.data() + 14, payload.size(), 0x80, 1);
  packed.insert(packed.end(), payload.begin(), payload.end());
  // This header announces 0x0A = 10 bytes of header data instead of 8, so the payload starts at 9
  // + 10 + 4 = 23. A filter that skipped a fixed 21 bytes would leave two header bytes in the
  // output.
  Bytes stuffed = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x10, 0x81, 0x80, 0x0A, 0x21, 0, 1, 0, 1, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0x80, 0x01, 0x00, 0x01};
  stuffed.insert(stuffed.end(), payload.begin(), payload.end());
  // Announces 0xF0 = 240 bytes of header data in a sample of 12 bytes.
  const Bytes lying = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x10, 0x81, 0x80, 0xF0, 1, 2, 3};
  // The bare payload has no header at all and must pass through unchanged.
  const Bytes* inputs[] = {&packed, &stuffed, &payload, &lying};
  for (const Bytes* in : inputs) ASSERT_EQ(chain.source->Out(0)->Push(*in), S_OK);
  // Four samples go in and three come out: the short one is dropped, yet its Push succeeds, so one
  // bad sample does not stop the stream.
  ASSERT_EQ(chain.sink->samples.size(), 3u);
  for (const auto& s : chain.sink->samples) EXPECT_TRUE(s.data == payload);
}

}  // namespace

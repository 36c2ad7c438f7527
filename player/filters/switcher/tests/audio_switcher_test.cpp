// The audio switcher in Wine's filter graph: accepted types, channel
// mapping, resampling against sox, the gain stage, the time shift, bad
// input, ffmpeg-made WAV data of every format through one switcher, and
// playback through Wine's DirectSound renderer.
#include "audio_switcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "fg_manager_custom.h"
#include "internal_filters.h"
#include "switcher_test_graph.h"

namespace {

using namespace switchertest;

// Copies the values' memory as it lies, in host byte order, so T must be plain data and the list
// must have exactly the sample type the format expects.
template <class T>
std::vector<BYTE> Frames(std::initializer_list<T> values) {
  std::vector<BYTE> data(values.size() * sizeof(T));
  std::memcpy(data.data(), values.begin(), data.size());
  return data;
}

// Packs each value as three bytes, low byte first, and drops the top byte, so values must fit in
// 24 bits. -5000000 is 0xFFB3B4C0 and becomes C0 B4 B3.
std::vector<BYTE> Int24(std::initializer_list<int32_t> values) {
  std::vector<BYTE> data;
  for (int32_t v : values) data.insert(data.end(), {BYTE(v), BYTE(v >> 8), BYTE(v >> 16)});
  return data;
}

// Reads the bytes back as 16-bit samples. An odd last byte is dropped and empty input gives an
// empty vector, so a caller that takes the front element needs at least one sample.
std::vector<int16_t> Shorts(const std::vector<BYTE>& data) {
  std::vector<int16_t> v(data.size() / 2);
  std::memcpy(v.data(), data.data(), v.size() * 2);
  return v;
}

// Returns 0 for a missing format and for a tag other than extensible, so an expected mask of 0
// does not tell a plain format from an extensible one without a mask.
DWORD MaskOf(const CMediaType& mt) {
  const WAVEFORMATEX* wfx = Wave(mt);
  if (!wfx || wfx->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return 0;
  return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat)->dwChannelMask;
}

// Adds two helpers to the graph fixture: Connect attaches one more source to the switcher, and
// Last reads what most recently reached the sink. Tests that loop over a table call TearDown and
// SetUp themselves, so each case starts with a new graph.
class AudioSwitcherTest : public SwitcherGraphTest<CAudioSwitcherFilter> {
 protected:
  // A source of `type` on the switcher's free input, the output on the sink.
  PushPin* Connect(const CMediaType& type) {
    PushSource* source = AddSource({{L"Out", type}});
    // Set before the pins connect, because buffer sizes are agreed at connection. One mebibyte
    // holds the largest block pushed here in one piece, such as the 96000 bytes of one second of
    // 16-bit mono.
    source->Out(0)->bufferSize = 1 << 20;
    EXPECT_EQ(ConnectInput(source->Out(0)), S_OK);
    // The output is connected with the first source only; later calls add inputs to a switcher
    // whose output is already joined to the sink.
    if (!switcher->OutputPin()->IsConnected()) {
      EXPECT_EQ(ConnectOutput(), S_OK);
    }
    return source->Out(0);
  }
  // Gives a default sample when nothing has arrived, so callers check the type or the sample count
  // where a drop is possible.
  AudioSink::Sample Last() {
    std::vector<AudioSink::Sample> s = sink->Samples();
    return s.empty() ? AudioSink::Sample{} : s.back();
  }
};

TEST_F(AudioSwitcherTest, AcceptsPcmFloatAndSpdifOfUsualWidthsOnly) {
  // Takes the media type by value, so each edit changes a copy of its own. It alters fields of the
  // format block and neither the subtype nor the block's length.
  auto with = [](CMediaType mt, auto change) {
    change(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat));
    return mt;
  };
  CMediaType shortFormat = AudioType(2, 48000, 16);
  // WAVEFORMATEX takes 18 bytes; the declared length of 16 leaves no room for its last field,
  // cbSize.
  shortFormat.cbFormat = sizeof(WAVEFORMATEX) - 2;
  // The tag promises the longer WAVEFORMATEXTENSIBLE while the block keeps its former length, so
  // reading a channel mask from it would run past the end.
  CMediaType shortExtensible = with(AudioType(2, 48000, 16), [](WAVEFORMATEX* w) { w->wFormatTag = WAVE_FORMAT_EXTENSIBLE; });
  CMediaType video = AudioType(2, 48000, 16);
  video.majortype = MEDIATYPE_Video;
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT expected;
  };
  // Plain PCM with six channels has an error code of its own, unlike the other refusals. A zero
  // block align and a mask naming absent channels are accepted here, and the later test of bad
  // samples pushes data through both.
  const Case cases[] = {
      {"6-channel plain PCM", AudioType(6, 48000, 16), VFW_E_INVALIDMEDIATYPE},
      {"20-bit PCM", AudioType(2, 48000, 20), VFW_E_TYPE_NOT_ACCEPTED},
      {"64-bit float", AudioType(2, 48000, 64, true), VFW_E_TYPE_NOT_ACCEPTED},
      {"8-bit", AudioType(2, 44100, 8), S_OK},
      {"16-bit", AudioType(1, 48000, 16), S_OK},
      {"24-bit", AudioType(2, 48000, 24), S_OK},
      {"32-bit", AudioType(2, 48000, 32), S_OK},
      {"32-bit float", AudioType(2, 48000, 32, true), S_OK},
      {"5.1 extensible", AudioType(6, 48000, 16, false, 0x3F), S_OK},
      {"S/PDIF", with(AudioType(2, 48000, 16), [](WAVEFORMATEX* w) { w->wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF; }),
       S_OK},
      {"ADPCM", with(AudioType(2, 48000, 16), [](WAVEFORMATEX* w) { w->wFormatTag = 2; }), VFW_E_TYPE_NOT_ACCEPTED},
      {"no channels", with(AudioType(2, 48000, 16), [](WAVEFORMATEX* w) { w->nChannels = 0; }),
       VFW_E_TYPE_NOT_ACCEPTED},
      {"rate 0", AudioType(2, 0, 16), VFW_E_TYPE_NOT_ACCEPTED},
      {"short format block", shortFormat, VFW_E_TYPE_NOT_ACCEPTED},
      {"extensible tag, plain block", shortExtensible, VFW_E_TYPE_NOT_ACCEPTED},
      {"video", video, VFW_E_TYPE_NOT_ACCEPTED},
      {"block align 0", with(AudioType(2, 48000, 16), [](WAVEFORMATEX* w) { w->nBlockAlign = 0; }), S_OK},
      {"mask of more channels than present", AudioType(1, 48000, 16, false, 0x3F), S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(switcher->AcceptsInputType(&c.type), c.expected) << c.what;

  // A value other than zero, so that the check for 0 proves that the failing call also writes its
  // result.
  DWORD mask = 5;
  EXPECT_EQ(switcher->GetInputSpeakerConfig(nullptr), E_POINTER);
  EXPECT_EQ(switcher->GetInputSpeakerConfig(&mask), E_UNEXPECTED);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(switcher->GetNumberOfInputChannels(), 0);
  // 0x60F names six speakers with side channels in place of the back pair of 0x3F, so the mask
  // read back must come from the connected type and not from a usual 5.1 default.
  Connect(AudioType(6, 48000, 16, false, 0x60F));
  EXPECT_EQ(switcher->GetInputSpeakerConfig(&mask), S_OK);
  EXPECT_EQ(mask, 0x60Fu);
  EXPECT_EQ(switcher->GetNumberOfInputChannels(), 6);
}

// Channel maps, one input sample each: the output's channels and mask, and
// its samples, sums limited per format (8-bit around 128).
TEST_F(AudioSwitcherTest, CustomMapsRouteAndLimitPerFormat) {
  // Bits of a map entry: bit 0 picks the first input channel and bit 1 the second. An entry with
  // both bits set sums the two.
  constexpr DWORD kL = 1, kR = 2;
  // One entry of the map. The row is the input's channel count less one, the speaker is the output
  // position, and channels holds the input channels mixed into it.
  struct Route {
    int row, speaker;
    DWORD channels;
  };
  struct Case {
    const char* what;
    CMediaType type;
    std::vector<Route> routes;
    std::vector<BYTE> in;
    WORD channels;
    DWORD mask;
    std::vector<BYTE> out;
  };
  // Stereo to three outputs, the third being the sum. In 16 bits 30000 + 10000 = 40000 is limited
  // to 32767. In 8 bits the sum is taken around 128: 200 and 100 are 72 and -28, which gives 44 +
  // 128 = 172.
  const std::vector<Route> centre = {{1, 0, kL}, {1, 1, kR}, {1, 2, kL | kR}};
  // Besides limiting, the table fixes the odd maps. An output fed only by an absent channel
  // disappears, and a row with no usable route gives silence in the input's layout. With 20
  // channels the route sits in row 1, where an index wrapped at 18 would land, so unchanged
  // samples show that it is not used.
  const Case cases[] = {
      {"16-bit", AudioType(2, 48000, 16), centre, Frames<int16_t>({30000, 10000, -20000, -20000, 100, -50}), 3, 0x7,
       Frames<int16_t>({30000, 10000, 32767, -20000, -20000, -32768, 100, -50, 50})},
      {"24-bit", AudioType(2, 48000, 24), centre, Int24({8000000, 1000000, -5000000, -5000000}), 3, 0x7,
       Int24({8000000, 1000000, 8388607, -5000000, -5000000, -8388608})},
      {"32-bit", AudioType(2, 48000, 32), centre, Frames<int32_t>({2000000000, 1000000000, -2000000000, -1000000000}),
       3, 0x7, Frames<int32_t>({2000000000, 1000000000, INT32_MAX, -2000000000, -1000000000, INT32_MIN})},
      {"float", AudioType(2, 48000, 32, true), centre, Frames<float>({0.75f, 0.5f, -0.75f, -0.5f, 0.25f, 0.125f}), 3,
       0x7, Frames<float>({0.75f, 0.5f, 1.0f, -0.75f, -0.5f, -1.0f, 0.25f, 0.125f, 0.375f})},
      {"8-bit around 128", AudioType(2, 44100, 8), centre, Frames<uint8_t>({250, 240, 10, 20, 200, 100}), 3, 0x7,
       Frames<uint8_t>({250, 240, 255, 10, 20, 0, 200, 100, 172})},
      {"mono to both fronts", AudioType(1, 48000, 16), {{0, 0, kL}, {0, 1, kL}}, Frames<int16_t>({7, -9}), 2, 0x3,
       Frames<int16_t>({7, 7, -9, -9})},
      {"a channel the input lacks", AudioType(1, 48000, 16), {{0, 0, kL}, {0, 2, kR}}, Frames<int16_t>({7, -9}), 1,
       0x1, Frames<int16_t>({7, -9})},
      {"an empty row: silence as it came", AudioType(2, 48000, 16), {{0, 0, kL}},
       Frames<int16_t>({1000, 2000, 3000, 4000}), 2, 0, Frames<int16_t>({0, 0, 0, 0})},
      {"20 channels have no row", AudioType(20, 48000, 16, false, 0xFFFFF), {{19 % 18, 0, kL}},
       Frames<int16_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}), 20, 0xFFFFF,
       Frames<int16_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once, so the graph is taken down before a new one is
    // built; the framework's own TearDown then handles the last.
    TearDown();
    SetUp();
    SpeakerMap map = {};
    for (const Route& r : c.routes) map[r.row][r.speaker] = r.channels;
    switcher->SetSpeakerConfig(true, map);
    PushPin* pin = Connect(c.type);
    ASSERT_EQ(Run(), S_OK);
    ASSERT_EQ(pin->Push(c.in, 0, 100), S_OK);
    const AudioSink::Sample got = Last();
    // Stops here if no sample arrived, since the next line reads through the format pointer.
    ASSERT_TRUE(Wave(got.type));
    EXPECT_EQ(Wave(got.type)->nChannels, c.channels);
    EXPECT_EQ(MaskOf(got.type), c.mask);
    EXPECT_EQ(got.data, c.out);
    bool custom = false;
    SpeakerMap back = {};
    switcher->GetSpeakerConfig(&custom, back);
    EXPECT_TRUE(custom);
    // The map must come back byte for byte, including entries that the connected input cannot use.
    EXPECT_EQ(std::memcmp(back, map, sizeof map), 0);
  }
}

TEST_F(AudioSwitcherTest, DownsamplesSixteenBit48kTo44kOnlyAndAsSoxDoes) {
  struct Case {
    const char* what;
    CMediaType type;
    DWORD rate;
  };
  // Only 16-bit input above 44.1 kHz changes its rate; the 24-bit, float and 44.1 kHz cases must
  // keep theirs even with the option on.
  const Case cases[] = {
      {"16-bit 48 kHz", AudioType(2, 48000, 16), 44100},
      {"24-bit 48 kHz", AudioType(2, 48000, 24), 48000},
      {"float 48 kHz", AudioType(2, 48000, 32, true), 48000},
      {"16-bit 44.1 kHz", AudioType(2, 44100, 16), 44100},
      {"16-bit at 2 MHz", AudioType(2, 2000000, 16), 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    switcher->SetResampleTo44100(true);
    EXPECT_TRUE(switcher->IsResampleTo44100());
    PushPin* pin = Connect(c.type);
    ASSERT_EQ(Run(), S_OK);
    const WAVEFORMATEX* in = Wave(c.type);
    // At 48 kHz these give 4410, 919 (from 919.67) and 0 frames, and at 2 MHz 105, 22 and 0. The
    // single frame thus covers a block too short for any output, whose push still returns S_OK.
    for (size_t frames : {size_t(4800), size_t(1001), size_t(1)}) {
      const size_t before = sink->Samples().size();
      ASSERT_EQ(pin->Push(std::vector<BYTE>(frames * in->nBlockAlign, 1)), S_OK);
      const size_t out = size_t(uint64_t(c.rate) * frames / in->nSamplesPerSec);
      if (out == 0) {
        EXPECT_EQ(sink->Samples().size(), before);  // no frames: dropped
        continue;
      }
      const AudioSink::Sample got = Last();
      EXPECT_EQ(Wave(got.type)->nSamplesPerSec, c.rate);
      EXPECT_EQ(got.data.size(), out * in->nBlockAlign);
    }
  }

  // Sines against sox's resampling, over the middle second. The kernel is a
  // triangle, whose images of a 15 kHz tone fold back to 11.1 kHz at about
  // a tenth of its level: that tone correlates to 0.988.
  for (const auto& [tone, least] : {std::pair{"1k", 0.999}, std::pair{"15k", 0.985}}) {
    SCOPED_TRACE(tone);
    TearDown();
    SetUp();
    const Wav source = ReadWav(std::string("sine") + tone + "_48k.wav");
    const Wav oracle = ReadWav(std::string("sine") + tone + "_sox.wav");
    switcher->SetResampleTo44100(true);
    PushPin* pin = Connect(source.type);
    ASSERT_EQ(Run(), S_OK);
    std::vector<int16_t> ours;
    // 9600 bytes are 4800 samples, which become exactly 4410, so no fraction of a sample is lost
    // where blocks meet.
    for (size_t at = 0; at < source.data.size(); at += 9600) {
      ASSERT_EQ(pin->Push({source.data.begin() + at, source.data.begin() + std::min(at + 9600, source.data.size())}), S_OK);
      const std::vector<int16_t> part = Shorts(Last().data);
      ours.insert(ours.end(), part.begin(), part.end());
    }
    const std::vector<int16_t> sox = Shorts(oracle.data);
    // The comparison below reads our samples up to index 88199, so a shorter result has to stop
    // the test here.
    ASSERT_GE(ours.size(), size_t(2 * 44100));
    double best = -1;
    // The two resamplers may delay the signal differently, so the best match within eight samples
    // either way counts. The correlation is divided by both signals' energy, so it judges the
    // wave's shape and not its level.
    for (int lag = -8; lag <= 8; ++lag) {
      double xy = 0, xx = 0, yy = 0;
      for (size_t i = 44100; i < 2 * 44100; ++i) {
        const double x = ours[i], y = sox[size_t(int(i) + lag)];
        xy += x * y, xx += x * x, yy += y * y;
      }
      best = std::max(best, xy / std::sqrt(xx * yy));
    }
    EXPECT_GE(best, least);
  }
}

TEST_F(AudioSwitcherTest, NormalizingBoostAndTimeShiftFollowTheirNumbers) {
  PushPin* pin = Connect(AudioType(1, 48000, 16));
  ASSERT_EQ(Run(), S_OK);
  // The float 0.1 widened to double differs from the double 0.1, and the checks after each reset
  // compare exactly.
  const double initial = double(0.1f);
  // Pushes a block of one constant value and returns its first output sample. What the rest of the
  // block did to the gain shows only in Peak() afterwards.
  auto play = [&](int16_t value, size_t frames = 480, bool discontinuity = false) {
    std::vector<int16_t> in(frames, value);
    std::vector<BYTE> data(frames * 2);
    std::memcpy(data.data(), in.data(), data.size());
    EXPECT_EQ(pin->Push(data, -1, -1, discontinuity), S_OK);
    return Shorts(Last().data).front();
  };
  struct Step {
    const char* what;
    bool normalize, recover;
    float boost;
    int16_t in;
    size_t frames;
    bool discontinuity;
    int16_t out;
    double peakAfter;
  };
  // The order matters, because each step starts from the peak the one before left. 1000 is about
  // 0.03 of full scale, below the starting peak of 0.1, so the gain is 1 / 0.1 = 10. After full
  // scale the peak stays at 1 until recovery lowers it by 0.05 over 48000 frames, one second.
  // Boost is no plain factor: 10 gives a gain of 2, so 20000 reaches 40000 and is limited.
  const Step steps[] = {
      {"quiet, gain at most 10", true, false, 1.0f, 1000, 480, false, 10000, initial},
      {"full scale: peak 1, gain 1", true, false, 1.0f, 32767, 480, false, 32767, 1.0},
      {"quiet after it: gain 1", true, false, 1.0f, 1000, 480, false, 1000, 1.0},
      {"one second recovers 0.05", true, true, 1.0f, 1000, 48000, false, 1000, 0.95},
      {"a discontinuity starts over", true, false, 1.0f, 1000, 480, true, 10000, initial},
      {"boost 10 doubles", false, false, 10.0f, 1000, 480, false, 2000, initial},
      {"boost 10 limited", false, false, 10.0f, 20000, 480, false, 32767, initial},
      {"boost 1 leaves it", false, false, 1.0f, 1000, 480, false, 1000, initial},
      {"boost under 1 leaves it", false, false, 0.5f, -1000, 480, false, -1000, initial},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    switcher->SetNormalizeBoost(s.normalize, s.recover, s.boost);
    // One step of tolerance allows for rounding in the gain arithmetic.
    EXPECT_NEAR(play(s.in, s.frames, s.discontinuity), s.out, 1);
    EXPECT_NEAR(switcher->Peak(), s.peakAfter, 1e-6);
  }

  // Every reset sets the peak back.
  auto loud = [&] {
    // Brings the peak to 1.0 and checks it, so that the fall back to 0.1 afterwards can only come
    // from the event under test. It also turns normalizing on again after the check that turned it
    // off.
    switcher->SetNormalizeBoost(true, false, 1.0f);
    play(32767);
    EXPECT_EQ(switcher->Peak(), 1.0);
  };
  loud();
  switcher->SetNormalizeBoost(false, false, 1.0f);
  EXPECT_EQ(switcher->Peak(), initial);
  loud();
  pin->DeliverNewSegment(0, MAXLONGLONG, 1.0);
  EXPECT_EQ(switcher->Peak(), initial);
  loud();
  pin->DeliverBeginFlush();
  pin->DeliverEndFlush();
  EXPECT_EQ(switcher->Peak(), initial);

  // Stamped samples move by the shift; unstamped ones follow on.
  switcher->SetNormalizeBoost(false, false, 1.0f);
  // Times are in units of 100 ns, so this shift is 200 ms.
  switcher->SetAudioTimeShift(2000000);
  EXPECT_EQ(switcher->GetAudioTimeShift(), 2000000);
  // 9600 bytes of 16-bit mono at 48 kHz are 4800 frames, or 100 ms, which agrees with the stamps 0
  // to 1000000.
  ASSERT_EQ(pin->Push(std::vector<BYTE>(9600), 0, 1000000), S_OK);
  AudioSink::Sample got = Last();
  EXPECT_EQ(got.start, 2000000);
  EXPECT_EQ(got.stop, 3000000);
  ASSERT_EQ(pin->Push(std::vector<BYTE>(4800)), S_OK);
  got = Last();
  EXPECT_TRUE(got.timed);
  EXPECT_EQ(got.start, 3000000);
  EXPECT_EQ(got.stop, 4000000);
  // The start follows the data already sent and not the previous stop stamp: 4800 bytes are 2400
  // frames or 500000 units, and 3000000 + 500000 = 3500000.
  ASSERT_EQ(pin->Push(std::vector<BYTE>(960)), S_OK);
  EXPECT_EQ(Last().start, 3500000);
}

// Odd lengths, empty samples and absurd formats pass or drop, never crash.
TEST_F(AudioSwitcherTest, BadSamplesAndOddFormatsPassOrDrop) {
  struct Case {
    const char* what;
    CMediaType type;
    size_t bytes;
    size_t outBytes;
    bool mapped = false;  // mono mapped to both fronts
  };
  CMediaType noAlign = AudioType(2, 48000, 16);
  reinterpret_cast<WAVEFORMATEX*>(noAlign.pbFormat)->nBlockAlign = 0;
  // A 16-bit stereo frame has 4 bytes, so 4803 bytes hold 1200 frames and the last 3 bytes go. A
  // 24-bit frame of six channels has 18 bytes, so 17 give nothing. With block align 0 all 400
  // bytes must still come through, and the mapped mono case doubles 400 to 800.
  const Case cases[] = {
      {"odd length", AudioType(2, 48000, 16), 4803, 4800},
      {"empty", AudioType(2, 48000, 16), 0, 0},
      {"less than a frame", AudioType(6, 48000, 24, false, 0x3F), 17, 0},
      {"block align 0", noAlign, 400, 400},
      {"mask naming six channels on mono", AudioType(1, 48000, 16, false, 0x3F), 400, 800, true},
      {"rate of 3 MHz", AudioType(1, 3000000, 16), 4000, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    SpeakerMap map = {};
    map[0][0] = map[0][1] = 1;
    switcher->SetSpeakerConfig(c.mapped, map);
    // Normalizing, recovery and boost are all on, so the odd lengths also pass through the gain
    // stage; only sizes are checked, not sample values.
    switcher->SetNormalizeBoost(true, true, 4.0f);
    PushPin* pin = Connect(c.type);
    ASSERT_EQ(Run(), S_OK);
    ASSERT_EQ(pin->Push(std::vector<BYTE>(c.bytes, 3)), S_OK);
    const std::vector<AudioSink::Sample> got = sink->Samples();
    if (c.outBytes == 0) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data.size(), c.outBytes);
  }
}

// Four ffmpeg-made WAV files of different formats into one switcher, each
// chosen in turn: the sink gets each file's samples unchanged, the type
// changing with them.
TEST_F(AudioSwitcherTest, WavDataOfEveryFormatPassesThroughTheChosenInput) {
  const char* const files[] = {"u8_stereo_44k.wav", "s24_mono_48k.wav", "f32_stereo_44k.wav", "s16_51_48k.wav"};
  std::vector<Wav> wavs;
  std::vector<PushPin*> pins;
  for (const char* f : files) {
    wavs.push_back(ReadWav(f));
    // A file that could not be read ends the test here, before its type is used for a connection.
    ASSERT_FALSE(HasFailure());
    pins.push_back(Connect(wavs.back().type));
  }
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(switcherRef);
  ASSERT_EQ(Run(), S_OK);
  for (size_t i = 0; i < wavs.size(); ++i) {
    SCOPED_TRACE(files[i]);
    // Inputs are numbered in the order they were connected. The choice must come before the
    // pushes, because a push on an input not chosen waits, and this single thread would then never
    // get to choose it.
    ASSERT_EQ(select->Enable(LONG(i), AMSTREAMSELECTENABLE_ENABLE), S_OK);
    const size_t first = sink->Samples().size();
    // A block is 4410 whole frames in each format, so no block ends inside a frame and loses
    // bytes.
    const size_t block = Wave(wavs[i].type)->nBlockAlign * size_t(4410);
    for (size_t at = 0; at < wavs[i].data.size(); at += block)
      ASSERT_EQ(pins[i]->Push({wavs[i].data.begin() + at, wavs[i].data.begin() + std::min(at + block, wavs[i].data.size())}),
                S_OK);
    std::vector<AudioSink::Sample> got = sink->Samples();
    std::vector<BYTE> joined;
    for (size_t s = first; s < got.size(); ++s) joined.insert(joined.end(), got[s].data.begin(), got[s].data.end());
    EXPECT_TRUE(joined == wavs[i].data);
    ASSERT_GT(got.size(), first);
    // The new type has to be on the very first sample after the switch, not on a later one.
    EXPECT_TRUE(got[first].type == wavs[i].type);
  }
}

// Two sources at 48 and 44.1 kHz into Wine's DirectSound renderer: the
// switch mid-way changes the rate on the next sample and playback ends.
TEST_F(AudioSwitcherTest, PlaysThroughDirectSoundAcrossASwitch) {
  const Wav first = ReadWav("s16_stereo_48k.wav");
  const Wav second = ReadWav("s16_stereo_44k.wav");
  ASSERT_FALSE(HasFailure());
  PushPin* a = Connect(first.type);
  PushPin* b = Connect(second.type);
  // Connect has joined the output to the test sink; taking the sink out of the graph frees the
  // output pin for the renderer.
  graph->builder()->RemoveFilter(sink);
  ASSERT_EQ(AddDirectSoundRenderer(), S_OK);
  ASSERT_EQ(graph->builder()->Render(switcher->OutputPin()), S_OK);
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(switcherRef);
  graph->DrainEvents();
  // Run may return S_FALSE while a real renderer still waits for its first data, so any success
  // code will do.
  ASSERT_TRUE(SUCCEEDED(Run()));

  // Pushes the byte range in blocks of 50 ms, for example 2400 frames at 48 kHz, and stops at the
  // first push that fails. Both stamps are computed from the absolute byte position, so rounding
  // does not add up and a second call continues the time line of the first.
  auto feed = [](PushPin* pin, const Wav& wav, size_t from, size_t to) {
    const WAVEFORMATEX* w = Wave(wav.type);
    const size_t block = w->nBlockAlign * size_t(w->nSamplesPerSec / 20);
    for (size_t at = from; at < to; at += block) {
      const REFERENCE_TIME t = REFERENCE_TIME(at / w->nBlockAlign) * 10000000 / w->nSamplesPerSec;
      const size_t end = std::min(at + block, to);
      const REFERENCE_TIME u = REFERENCE_TIME(end / w->nBlockAlign) * 10000000 / w->nSamplesPerSec;
      if (pin->Push({wav.data.begin() + at, wav.data.begin() + end}, t, u) != S_OK) return false;
    }
    return true;
  };
  ASSERT_TRUE(FeedRenderer([&] {
    // Halves the data and rounds down to the 4 bytes of a 16-bit stereo frame.
    const size_t half = first.data.size() / 2 / 4 * 4;
    EXPECT_TRUE(feed(a, first, 0, half));
    // The second source's first half waits on its input until chosen.
    std::thread waiting([&] { feed(b, second, 0, second.data.size() / 2 / 4 * 4); });
    // This releases the waiting thread, so it must come before the join, which would otherwise
    // never return. The join in turn must precede the next feed, so that the two halves reach the
    // input in order.
    EXPECT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    waiting.join();
    EXPECT_TRUE(feed(b, second, second.data.size() / 2 / 4 * 4, second.data.size()));
    AM_MEDIA_TYPE now = {};
    // The call fills in a copy whose format block belongs to the caller, hence the FreeMediaType
    // below.
    ASSERT_EQ(switcher->OutputPin()->ConnectionMediaType(&now), S_OK);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(now.pbFormat)->nSamplesPerSec, 44100u);
    FreeMediaType(now);
    a->DeliverEndOfStream();
    b->DeliverEndOfStream();
  }));
}

// The graph builder's fixed values reach the switcher as it joins, and the
// builder's list creates it by class id.
TEST_F(AudioSwitcherTest, GraphBuilderSetsItsFixedValuesAndCreatesTheFilter) {
  class Builder : public CFGManagerCustom {
   public:
    Builder() : CFGManagerCustom(L"builder", nullptr, 0xFFFFFFFF, 0xFFFFFFFE) {}
  };
  SpeakerMap map = {};
  map[1][2] = 3;
  HRESULT hr = S_OK;
  auto* filter = new CAudioSwitcherFilter(nullptr, &hr);
  // Takes a reference at once and keeps the filter alive while the test goes on using the raw
  // pointer.
  CComPtr<IBaseFilter> held(filter);
  // Each setting is moved away from the value expected later, so the zeros and falses below must
  // come from joining the graph.
  filter->SetSpeakerConfig(true, map);
  filter->SetResampleTo44100(true);
  filter->SetAudioTimeShift(5);
  filter->SetNormalizeBoost(true, true, 3.0f);

  auto* builder = new Builder;
  CComPtr<IGraphBuilder> graphBuilder;
  // The first reference to the builder is taken here; from then on graphBuilder owns it.
  builder->NonDelegatingQueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graphBuilder));
  ASSERT_TRUE(graphBuilder);
  ASSERT_EQ(graphBuilder->AddFilter(held, L"switcher"), S_OK);
  // The results are preset to values other than the expected ones, so a getter that left one
  // unwritten would fail the checks.
  bool custom = true, normalize = true, recover = true;
  float boost = -1;
  SpeakerMap back;
  std::memset(back, 0xFF, sizeof back);
  filter->GetSpeakerConfig(&custom, back);
  filter->GetNormalizeBoost(&normalize, &recover, &boost);
  EXPECT_FALSE(custom);
  const SpeakerMap zero = {};
  EXPECT_EQ(std::memcmp(back, zero, sizeof back), 0);
  EXPECT_FALSE(filter->IsResampleTo44100());
  EXPECT_EQ(filter->GetAudioTimeShift(), 0);
  EXPECT_FALSE(normalize);
  EXPECT_FALSE(recover);
  EXPECT_EQ(boost, 0.0f);
  // The filter leaves the graph while both objects are still alive.
  graphBuilder->RemoveFilter(held);

  CComPtr<IBaseFilter> made;
  // Goes through the list of registrations, so it also proves that the switcher's entry is linked
  // in and that its constructor function works.
  ASSERT_EQ(CreateInternalFilter(CLSID_AudioSwitcher, &made), S_OK);
  CLSID clsid = {};
  made->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_AudioSwitcher);
  EXPECT_TRUE(CComQIPtr<IAudioSwitcherFilter>(made));
}

}  // namespace

// The library paths against ffmpeg's decoding of the same streams, fed by
// the player's own splitters: MPEG audio layers I to III, AAC, Vorbis,
// AC-3 and DTS; speaker layouts and masks, S/PDIF bursts, and damaged
// input of every codec.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

extern "C" {
#include <dca.h>
}

#include "com_env.h"
#include "matroska_splitter.h"
#include "mpadec_test_graph.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"

using namespace mpadectest;

namespace {

class MpaDecCodecsTest : public dshowtest::ComTest {};

// The Vorbis headers type the Matroska splitter offers for a fixture.
CMediaType VorbisHeadersType(const std::string& fixture) {
  CMediaType found;
  HRESULT hr = S_OK;
  auto* source = new CMatroskaSourceFilter(nullptr, &hr);
  source->AddRef();
  IFileSourceFilter* file = nullptr;
  source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
  file->Load(qmtest::FixturePath(kLibrary, fixture).c_str(), nullptr);
  file->Release();
  for (int i = 0; CBasePin* pin = source->GetPin(i); ++i) {
    CMediaType mt;
    for (int t = 0; pin->GetMediaType(t, &mt) == S_OK; ++t)
      if (mt.subtype == MEDIASUBTYPE_VorbisHeaders) found = mt;
  }
  source->Release();
  return found;
}

// The gain that brings `ours` closest to `ref` (ours[i] ~ ref[i + lag], in
// frames) on one channel, or on all when `channel` is -1, and the
// signal-to-noise ratio in dB left after it.
struct Fit {
  double gain = 0, snr = 0;
};
Fit FitGain(const std::vector<float>& ours, const std::vector<float>& ref, int channels, int channel, long lag) {
  const long n = long(ours.size() / channels), m = long(ref.size() / channels);
  const long from = std::max(0L, -lag), to = std::min(n, m - lag);
  auto each = [&](auto f) {
    for (long i = from; i < to; ++i)
      for (int c = 0; c < channels; ++c)
        if (channel < 0 || c == channel) f(double(ours[size_t(i) * channels + c]), double(ref[size_t(i + lag) * channels + c]));
  };
  double ab = 0, aa = 0, bb = 0, noise = 0;
  each([&](double a, double b) { ab += a * b, aa += a * a, bb += b * b; });
  Fit fit;
  fit.gain = aa > 0 ? ab / aa : 0;
  each([&](double a, double b) { noise += (fit.gain * a - b) * (fit.gain * a - b); });
  fit.snr = noise > 0 ? 10 * std::log10(bb / noise) : 999;
  return fit;
}

}  // namespace

TEST_F(MpaDecCodecsTest, DecodingEqualsFfmpegsWithinTheNoiseFloor) {
  struct Case {
    const char* file;
    int ac3, dts, aac;  // speaker configurations
    WORD channels;
    DWORD mask;
    long frame;     // samples of one frame
    double minSnr;  // dB
  } cases[] = {
      {"mp1.mp1", 2, 2, 1, 2, 0, 384, 80},
      {"mp2.mp2", 2, 2, 1, 2, 0, 1152, 80},
      {"mp3_cbr.mp3", 2, 2, 1, 2, 0, 1152, 80},
      {"mp3_vbr.mp3", 2, 2, 1, 2, 0, 1152, 80},
      {"mp3_shine.mp3", 2, 2, 1, 1, 0, 1152, 80},
      {"aac_lc.mkv", 2, 2, 1, 2, 0, 1024, 80},
      {"aac_51.mkv", 2, 2, 0, 6, 0x3F, 1024, 80},
      {"vorbis.mkv", 2, 2, 1, 2, 0, 2048, 80},
      {"vorbis_51.mkv", 2, 2, 1, 6, 0x3F, 2048, 80},
      {"ac3_20.vob", 2, 2, 1, 2, 0, 1536, 80},
      {"ac3_51.vob", 7 | 16, 2, 1, 6, 0x3F, 1536, 80},
      // libdca's own level bounds this (DtsEqualsABareLibdcaLoop).
      {"dts_51.vob", 2, 9 | 0x80, 1, 6, 0x3F, 512, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = c.file, ref = name.substr(0, name.rfind('.')) + ".f32";
    if (!qmtest::FixtureMade(kLibrary, name) || !qmtest::FixtureMade(kLibrary, ref)) continue;
    const Result r = PlayFile(name, [&](CMpaDecFilter* f) {
      f->SetSampleFormat(kSampleFloat);
      f->SetSpeakerConfig(kCodecAc3, c.ac3);
      f->SetSpeakerConfig(kCodecDts, c.dts);
      f->SetSpeakerConfig(kCodecAac, c.aac);
    });
    EXPECT_EQ(r.event, EC_COMPLETE);
    ASSERT_FALSE(r.samples.empty());
    EXPECT_EQ(Channels(r.last), c.channels);
    EXPECT_EQ(ChannelMask(r.last), c.mask);
    const std::vector<float> ours = Floats(r), theirs = ReadFloats(ref);
    const Comparison cmp = Compare(ours, theirs, c.channels);
    EXPECT_GE(cmp.snr, c.minSnr) << "lag " << cmp.lag;
    const long ourFrames = long(ours.size() / c.channels), theirFrames = long(theirs.size() / c.channels);
    const long missing = theirFrames - (ourFrames + cmp.lag);
    // Nothing is missing at the end (a stream's last frame is decoded too);
    // ffmpeg drops an MP3 encoder's end padding that its header announces,
    // which we play: at most a frame more.
    EXPECT_LE(missing, 0) << ourFrames << " frames against " << theirFrames << ", lag " << cmp.lag;
    EXPECT_GE(missing, -c.frame) << ourFrames << " frames against " << theirFrames << ", lag " << cmp.lag;
    for (size_t i = 1; i < r.samples.size(); ++i)
      ASSERT_EQ(r.samples[i].start, r.samples[i - 1].stop) << "sample " << i;
  }
}

// An elementary DTS stream through libdca alone, 3F2R + LFE, written in the
// WAVEFORMATEXTENSIBLE order (libdca gives C, L, R, SL, SR, LFE).
std::vector<float> BareLibdca(const std::vector<BYTE>& stream) {
  std::vector<BYTE> data(stream);
  data.resize(stream.size() + 64);  // the bit reader fetches ahead
  static const int from[6] = {1, 2, 0, 5, 3, 4};
  std::vector<float> out;
  dca_state_t* state = dca_init(0);
  for (size_t p = 0; p + 14 <= stream.size();) {
    int flags, rate, bitRate, length;
    const int size = dca_syncinfo(state, data.data() + p, &flags, &rate, &bitRate, &length);
    if (size <= 0) {
      ++p;
      continue;
    }
    flags = DCA_3F2R | DCA_LFE;
    level_t level = 1;
    if (p + size_t(size) <= stream.size() && dca_frame(state, data.data() + p, &flags, &level, 0) == 0)
      for (int b = 0; b < dca_blocks_num(state) && dca_block(state) == 0; ++b) {
        const sample_t* s = dca_samples(state);
        for (int j = 0; j < 256; ++j)
          for (int c : from) out.push_back(float(s[c * 256 + j] / level));
      }
    p += size_t(size);
  }
  dca_free(state);
  return out;
}

// libdca decodes the main channels 0.13% (0.012 dB) quieter than ffmpeg's
// decoder, and than the signal the stream was made from, which bounds any
// decoding through it at about 57 dB against ffmpeg's (80 dB once the gain
// is fitted). The filter must add nothing to that: its 5.1 output is the
// bare library's, value for value, and so is its figure against ffmpeg.
TEST_F(MpaDecCodecsTest, DtsEqualsABareLibdcaLoop) {
  ASSERT_FIXTURE(kLibrary, "dts_51.dts");
  ASSERT_FIXTURE(kLibrary, "dts_51.vob");
  ASSERT_FIXTURE(kLibrary, "dts_51.f32");
  const std::vector<float> bare = BareLibdca(ReadFixture("dts_51.dts"));
  const Result r = PlayFile("dts_51.vob", [](CMpaDecFilter* f) {
    f->SetSampleFormat(kSampleFloat);
    f->SetSpeakerConfig(kCodecDts, 9 | 0x80);
  });
  const std::vector<float> ours = Floats(r), theirs = ReadFloats("dts_51.f32");
  ASSERT_EQ(ours.size(), bare.size());
  EXPECT_TRUE(ours == bare) << "differs from the bare library at value "
                            << std::mismatch(ours.begin(), ours.end(), bare.begin()).first - ours.begin();
  const Comparison filter = Compare(ours, theirs, 6), library = Compare(bare, theirs, 6);
  EXPECT_EQ(filter.lag, 0);
  EXPECT_NEAR(filter.snr, library.snr, 0.01);
  // The level is the whole of the difference: with the gain fitted per
  // channel, each channel reaches 78 dB.
  for (int c = 0; c < 6; ++c) {
    const Fit fit = FitGain(bare, theirs, 6, c, 0);
    SCOPED_TRACE(testing::Message() << "channel " << c << " gain " << fit.gain << " snr " << fit.snr);
    EXPECT_GE(fit.snr, 78);
    EXPECT_NEAR(fit.gain, c == 3 ? 1.0 : 1.00135, 0.0002);
  }
}

// Streams whose frames carry a dynamic range word, against ffmpeg's
// decoding, which applies the word as liba52 does by default. The word's
// top three bits are a signed shift s, the low five a mantissa m: gain
// 2^(s+1) x (32 + m) / 64. The setting off (the default) applies it; on,
// the output is the uncompressed decoding.
TEST_F(MpaDecCodecsTest, Ac3DynamicRangeControl) {
  struct Case {
    const char* word;
    double gain;
  } cases[] = {{"00", 1.0}, {"10", 1.5}, {"e0", 0.5}, {"d0", 0.375}, {"80", 0.0625}};
  ASSERT_FIXTURE(kLibrary, "ac3_drc.f32");
  const std::vector<float> plain = ReadFloats("ac3_drc.f32");
  for (const Case& c : cases) {
    const std::string name = std::string("ac3_drc_") + c.word;
    if (!qmtest::FixtureMade(kLibrary, name + ".ac3") || !qmtest::FixtureMade(kLibrary, name + ".f32")) continue;
    const std::vector<float> applied = ReadFloats(name + ".f32");
    for (bool control : {false, true}) {
      SCOPED_TRACE(testing::Message() << "word 0x" << c.word << (control ? ", control on" : ", control off"));
      const Result r = PlayPieces(Cut(ReadFixture(name + ".ac3"), 2000),
                                  AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 2, 48000, 0), [&](CMpaDecFilter* f) {
                                    f->SetSampleFormat(kSampleFloat);
                                    f->SetDynamicRangeControl(kCodecAc3, control);
                                  });
      const std::vector<float> ours = Floats(r);
      ASSERT_FALSE(ours.empty());
      const Comparison cmp = Compare(ours, control ? plain : applied, 2);
      EXPECT_GE(cmp.snr, 80) << "lag " << cmp.lag;
      EXPECT_NEAR(1 / FitGain(ours, plain, 2, -1, cmp.lag).gain, control ? 1.0 : c.gain, 1e-4);
    }
  }
}

// The setting is read for every frame: changed between two frames of one
// stream, the output up to the change equals a whole run with the old
// value and, past the block that overlaps the frame before, a whole run
// with the new one, in both directions (the compressed stream halves the
// gain, so the two runs differ everywhere).
TEST_F(MpaDecCodecsTest, Ac3DynamicRangeControlChangesMidStream) {
  ASSERT_FIXTURE(kLibrary, "ac3_drc_e0.ac3");
  constexpr size_t kFrameBytes = 768, kFrameValues = 1536 * 2, kSwitchAt = 12;
  const std::vector<BYTE> stream = ReadFixture("ac3_drc_e0.ac3");
  const std::vector<Piece> frames = Cut(stream, kFrameBytes);
  ASSERT_GT(frames.size(), 2 * kSwitchAt);
  for (const Piece& p : frames) ASSERT_TRUE(p.data[0] == 0x0B && p.data[1] == 0x77) << "not one frame a piece";
  const CMediaType type = AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 2, 48000, 0);
  auto decode = [&](bool first, bool second) {
    std::vector<Piece> pieces = frames;
    CMpaDecFilter* decoder = nullptr;
    pieces[kSwitchAt].action = [&] { decoder->SetDynamicRangeControl(kCodecAc3, second); };
    return Floats(PlayPieces(pieces, type, [&](CMpaDecFilter* f) {
      decoder = f;
      f->SetSampleFormat(kSampleFloat);
      f->SetDynamicRangeControl(kCodecAc3, first);
    }));
  };
  const std::vector<float> uniform[2] = {decode(false, false), decode(true, true)};
  const size_t length = uniform[0].size(), from = kSwitchAt * kFrameValues, to = from + 256 * 2;
  ASSERT_EQ(length, frames.size() * kFrameValues);
  ASSERT_EQ(uniform[1].size(), length);
  for (bool first : {false, true}) {
    SCOPED_TRACE(first ? "on, then off" : "off, then on");
    const std::vector<float> switched = decode(first, !first);
    ASSERT_EQ(switched.size(), length);
    double before = 0, after = 0, apart = 0;
    for (size_t i = 0; i < from; ++i) before = std::max(before, double(std::fabs(switched[i] - uniform[first][i])));
    for (size_t i = to; i < length; ++i) {
      after = std::max(after, double(std::fabs(switched[i] - uniform[!first][i])));
      apart = std::max(apart, double(std::fabs(uniform[0][i] - uniform[1][i])));
    }
    EXPECT_LE(before, 1e-6);
    EXPECT_LE(after, 1e-6);
    EXPECT_GE(apart, 0.05);
  }
}

TEST_F(MpaDecCodecsTest, DownMixingAndLayouts) {
  struct Case {
    const char* file;
    int ac3, dts, aac;
    WORD channels;
    DWORD mask;
  } cases[] = {
      {"ac3_51.vob", 2, 2, 1, 2, 0},            // stereo down-mix, no mask
      {"ac3_51.vob", 7, 2, 1, 5, 0x37},         // 3F2R without LFE
      {"ac3_51.vob", 1, 2, 1, 1, 0},            // mono
      {"ac3_51.vob", 6 | 16, 2, 1, 5, 0x3B},    // 2F2R + LFE
      {"dts_51.vob", 2, 2, 1, 2, 0},
      {"dts_51.vob", 2, 5 | 0x80, 1, 4, 0xF},   // 3F + LFE
      {"aac_51.mkv", 2, 2, 1, 2, 0},            // faad2's down-matrix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.ac3 << " " << c.dts);
    if (!qmtest::FixtureMade(kLibrary, c.file)) continue;
    const Result r = PlayFile(c.file, [&](CMpaDecFilter* f) {
      f->SetSampleFormat(kSampleFloat);
      f->SetSpeakerConfig(kCodecAc3, c.ac3);
      f->SetSpeakerConfig(kCodecDts, c.dts);
      f->SetSpeakerConfig(kCodecAac, c.aac);
    });
    ASSERT_FALSE(r.samples.empty());
    EXPECT_EQ(Channels(r.last), c.channels);
    EXPECT_EQ(ChannelMask(r.last), c.mask);
    const std::vector<float> v = Floats(r);
    double energy = 0;
    for (float x : v) energy += double(x) * x;
    EXPECT_GT(energy, 1.0) << "not silence";
  }
}

TEST_F(MpaDecCodecsTest, SpdifBursts) {
  struct Case {
    const char* file;
    int ac3, dts;
    WORD type;
  } cases[] = {{"ac3_51.vob", -1, 2, 1}, {"dts_51.vob", 2, -1, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!qmtest::FixtureMade(kLibrary, c.file)) continue;
    const Result r = PlayFile(c.file, [&](CMpaDecFilter* f) {
      f->SetSpeakerConfig(kCodecAc3, c.ac3);
      f->SetSpeakerConfig(kCodecDts, c.dts);
    }, MEDIASUBTYPE_PCM);
    ASSERT_FALSE(r.samples.empty());
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(r.last.pbFormat);
    EXPECT_EQ(wf->wFormatTag, WAVE_FORMAT_DOLBY_AC3_SPDIF);
    EXPECT_EQ(wf->nSamplesPerSec, 48000u);
    for (const Sample& s : r.samples) {
      ASSERT_GE(s.data.size(), 12u);
      auto word = [&](size_t i) { return WORD(s.data[2 * i] | s.data[2 * i + 1] << 8); };
      EXPECT_EQ(word(0), 0xF872);
      EXPECT_EQ(word(1), 0x4E1F);
      EXPECT_EQ(word(2), c.type);
      if (c.type == 1) {
        EXPECT_EQ(word(3), 1792 * 8);  // 448 kbit/s at 48 kHz
        EXPECT_EQ(s.data.size(), 6144u);
        EXPECT_EQ(word(4), 0x0B77) << "the swapped sync word";
        EXPECT_EQ(s.stop - s.start, 320000);
      } else {
        EXPECT_EQ(s.data.size() % 2048, 0u);
        EXPECT_EQ(word(4), 0x7FFE);
      }
    }
  }
}

TEST_F(MpaDecCodecsTest, InputFormatMismatchAndVorbisHeaders) {
  // An MP3 stream whose type says 44.1 kHz stereo delivers nothing for
  // frames at 32 kHz mono.
  ASSERT_FIXTURE(kLibrary, "mp3_shine.mp3");
  const Result r = PlayPieces(Cut(ReadFixture("mp3_shine.mp3"), 1000),
                              AudioType(MEDIATYPE_Audio, WaveSubtype(0x55), 2, 44100, 0),
                              [](CMpaDecFilter* f) { f->SetSampleFormat(kSampleFloat); });
  EXPECT_EQ(r.event, EC_COMPLETE);
  EXPECT_TRUE(r.samples.empty());

  ASSERT_FIXTURE(kLibrary, "vorbis_51.mkv");
  CMediaType vorbis = VorbisHeadersType("vorbis_51.mkv");
  ASSERT_EQ(vorbis.subtype, MEDIASUBTYPE_VorbisHeaders);
  HRESULT hr = S_OK;
  auto* f = new CMpaDecFilter(nullptr, &hr);
  f->AddRef();
  EXPECT_EQ(f->CheckInputType(&vorbis), S_OK);
  DWORD sizes[3];
  std::memcpy(sizes, vorbis.pbFormat + 12, sizeof sizes);
  CMediaType corrupt = vorbis;
  corrupt.pbFormat[24 + sizes[0]] = 0x05;  // the comment header's packet type
  EXPECT_EQ(f->CheckInputType(&corrupt), VFW_E_TYPE_NOT_ACCEPTED);
  // Seven channels have no channel map: connected, then refused.
  ASSERT_FIXTURE(kLibrary, "vorbis_61.mkv");
  const CMediaType seven = VorbisHeadersType("vorbis_61.mkv");
  EXPECT_EQ(f->CheckInputType(&seven), S_OK);
  const Result refused = PlayPieces({{{0x00, 0x12, 0x34}, 0}}, seven, {}, MEDIASUBTYPE_PCM);
  EXPECT_EQ(refused.connect, S_OK);
  EXPECT_EQ(refused.event, EC_ERRORABORT);
  EXPECT_TRUE(refused.samples.empty());
  CMediaType cut = vorbis;
  cut.cbFormat = 24 + sizes[0] + sizes[1] + sizes[2] / 2;  // the setup header cut short
  EXPECT_EQ(f->CheckInputType(&cut), VFW_E_TYPE_NOT_ACCEPTED);
  f->Release();
}

// Mutated and truncated streams of every codec: false syncs, flipped bits,
// huge sizes, cut headers. Each run must end (EC_COMPLETE, or an abort when
// the decoder refuses the stream); any crash or hang fails the program.
// Streams are cut to no less than half.
TEST_F(MpaDecCodecsTest, DamagedStreamsNeitherCrashNorHang) {
  std::mt19937 random(46);
  auto mutate = [&](std::vector<BYTE> data) {
    const size_t half = data.size() / 2;
    const int edits = 1 + int(random() % 64);
    for (int i = 0; i < edits && !data.empty(); ++i) {
      const size_t at = random() % data.size();
      switch (random() % 4) {
        case 0: data[at] ^= BYTE(1 << (random() % 8)); break;
        case 1: data[at] = 0xFF; break;
        case 2: {  // a false sync word of one of the codecs
          static const BYTE syncs[][4] = {{0xFF, 0xFB, 0x90, 0x64}, {0x0B, 0x77, 0xFF, 0xFF}, {0x7F, 0xFE, 0x80, 0x01}};
          const BYTE* s = syncs[random() % 3];
          for (size_t k = 0; k < 4 && at + k < data.size(); ++k) data[at + k] = s[k];
          break;
        }
        default: data.resize(std::max(at, half)); break;  // truncated
      }
    }
    return data;
  };
  struct Stream {
    const char* file;
    CMediaType type;
  };
  std::vector<Stream> streams = {
      {"mp3_vbr.mp3", AudioType(MEDIATYPE_Audio, WaveSubtype(0x55), 2, 48000, 0)},
      {"mp2.mp2", AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, 2, 44100, 0)},
      {"ac3_51.ac3", AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 6, 48000, 0)},
      {"dts_51.dts", AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_DTS, 6, 48000, 0)},
      {"ps2_adpcm.ads", AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_PS2_ADPCM, 2, 22050, 16, {0, 0, 0x00, 0x08, 0, 0})},
  };
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.file);
    if (!qmtest::FixtureMade(kLibrary, s.file)) continue;
    const std::vector<BYTE> clean = ReadFixture(s.file);
    for (int round = 0; round < 6; ++round) {
      std::vector<Piece> pieces = Cut(mutate(clean), 700 + random() % 5000);
      for (int config : {2, -1}) {
        const Result r = PlayPieces(pieces, s.type, [&](CMpaDecFilter* f) {
          f->SetSpeakerConfig(kCodecAc3, config == 2 ? 7 | 16 : config);
          f->SetSpeakerConfig(kCodecDts, config == 2 ? 9 | 0x80 : config);
        }, MEDIASUBTYPE_PCM);
        EXPECT_NE(r.event, 0) << "round " << round << " did not end";
      }
    }
  }
  // AAC and Vorbis packets: garbage access units after a valid configuration.
  ASSERT_FIXTURE(kLibrary, "vorbis.mkv");
  const CMediaType types[] = {
      AudioType(MEDIATYPE_Audio, WaveSubtype(0xFF), 2, 48000, 0, {0x11, 0x90}),
      VorbisHeadersType("vorbis.mkv"),
  };
  for (const CMediaType& type : types) {
    std::vector<Piece> pieces;
    for (int i = 0; i < 200; ++i) {
      std::vector<BYTE> unit(random() % 1500);
      for (BYTE& b : unit) b = BYTE(random());
      if (i % 3 == 0 && !unit.empty()) unit[0] = 0;  // audio packet type of Vorbis
      pieces.push_back({unit, i == 0 ? 0 : -1});
    }
    const Result r = PlayPieces(pieces, type, {}, MEDIASUBTYPE_PCM);
    EXPECT_EQ(r.connect, S_OK);
    EXPECT_NE(r.event, 0);
  }
  // Input in which no frame is ever found: the buffer stays bounded and
  // the run ends.
  std::vector<Piece> noise;
  for (int i = 0; i < 160; ++i) noise.push_back({std::vector<BYTE>(64 * 1024, BYTE(0x0B + (i & 1))), i == 0 ? 0 : -1});
  const Result r = PlayPieces(noise, AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_DTS, 6, 48000, 0), {}, MEDIASUBTYPE_PCM);
  EXPECT_EQ(r.event, EC_COMPLETE);
  EXPECT_TRUE(r.samples.empty());
}

// The decoder filter: settings and registry values, input and output types,
// the output conversion, bursts, the receive path's clock, and the LPCM and
// PS2 paths against ffmpeg's decoding.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "com_env.h"
#include "graph_util.h"
#include "mpadec_test_graph.h"
#include "support/fixture_checks.h"

using namespace mpadectest;

namespace {

// The per-user key that holds the filter's settings. The tests read and write it directly to see
// what the filter stored and what it makes of odd values.
const wchar_t kKey[] = L"Software\\Tolvane\\Filters\\MPEG Audio Decoder";

// Clears the filter's registry key around each test. A filter takes its settings from the key when
// constructed and writes them back when destroyed, so without this one test's settings would
// become the next one's defaults.
class MpaDecFilterTest : public dshowtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    // The result is ignored on purpose: the key is normally absent here, and deleting a missing
    // key just returns an error code.
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  }
  void TearDown() override {
    // Filters destroyed during the test have written their settings by now, so the key may exist
    // again even if the test itself never touched it.
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    ComTest::TearDown();
  }
};

DWORD ReadValue(const wchar_t* name) {
  // The start value stands for "not found". RegGetValueW leaves it alone when the value is
  // missing, so a setting that was not written cannot pass for an expected 0.
  DWORD v = 0xDEADBEEF, size = sizeof v;
  RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_DWORD, nullptr, &v, &size);
  return v;
}

// Creates the key if it is missing, so it also works before a filter has written anything.
// ASSERT_EQ returns from this function alone; the calling test goes on after a failure here.
void WriteValue(const wchar_t* name, DWORD v) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), 0);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(key);
}

// The registry keeps the boost as the float's bit pattern in a DWORD, for example 10.0f as
// 0x41200000. Copying the bytes lets NaN and infinity through unchanged, which a numeric
// conversion could not do.
DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// LPCM pieces: big-endian 16-bit stereo frames of the given values.
std::vector<BYTE> Lpcm(std::initializer_list<int16_t> values, size_t repeat = 1) {
  std::vector<BYTE> out;
  // The whole list is repeated, not each value: {1000, -1000} with repeat 1200 gives 1,200 stereo
  // frames, 4,800 bytes. Going through uint16_t makes the high byte of a negative value well
  // defined: -1000 is 0xFC18, stored as FC 18.
  for (size_t r = 0; r < repeat; ++r)
    for (int16_t v : values) out.push_back(BYTE(uint16_t(v) >> 8)), out.push_back(BYTE(v));
  return out;
}

CMediaType LpcmType() { return AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, 2, 48000, 16); }

CMediaType Ps2Type(const GUID& subtype, WORD channels, DWORD interleave) {
  // These bytes follow the 18-byte WAVEFORMATEX, so offset 2 here is byte 20 of the format block.
  // The interleave is the number of bytes of one channel before the next channel's begin.
  std::vector<BYTE> extra(6);
  std::memcpy(extra.data() + 2, &interleave, 4);  // byte 20 of the block
  return AudioType(MEDIATYPE_Audio, subtype, channels, 22050, 16, extra);
}

}  // namespace

// One filter is set through its interface and released, the registry is compared with what was
// set, and then new filters are built on those stored values, with the boost replaced by unusable
// ones.
TEST_F(MpaDecFilterTest, SettingsInterfaceAndRegistryValues) {
  {
    HRESULT hr = S_OK;
    CMpaDecFilter* f = new CMpaDecFilter(nullptr, &hr);
    // The base class starts an object with a reference count of 0, so the test takes the first
    // reference itself. The matching Release then destroys the filter.
    f->AddRef();
    ASSERT_EQ(hr, S_OK);
    IMpaDecFilter* settings = nullptr;
    ASSERT_EQ(f->QueryInterface(IID_IMpaDecFilter, reinterpret_cast<void**>(&settings)), S_OK);
    EXPECT_EQ(settings->GetSampleFormat(), 0);
    EXPECT_FALSE(settings->GetNormalize());
    EXPECT_EQ(settings->GetBoost(), 1.0f);
    EXPECT_EQ(settings->GetSpeakerConfig(kCodecAc3), 2);
    EXPECT_EQ(settings->GetSpeakerConfig(kCodecDts), 2);
    EXPECT_EQ(settings->GetSpeakerConfig(kCodecAac), 1);
    // Index 3 is past the three codecs. The speaker setter still answers S_OK while the dynamic
    // range setter answers E_INVALIDARG. As -1 is also a real speaker setting, the getter's -1
    // does not by itself tell an unknown codec.
    EXPECT_EQ(settings->GetSpeakerConfig(3), -1);
    EXPECT_EQ(settings->SetSpeakerConfig(3, 7), S_OK);
    EXPECT_EQ(settings->SetDynamicRangeControl(3, true), E_INVALIDARG);
    EXPECT_FALSE(settings->GetDynamicRangeControl(3));
    // A boost below 1 is no error for the caller, but the value read back stays 1.0; the same goes
    // for NaN.
    EXPECT_EQ(settings->SetBoost(0.5f), S_OK);
    EXPECT_EQ(settings->GetBoost(), 1.0f);
    settings->SetBoost(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(settings->GetBoost(), 1.0f);
    settings->SetBoost(10.0f);
    settings->SetSampleFormat(3);
    settings->SetNormalize(true);
    settings->SetSpeakerConfig(kCodecAc3, -1);
    // The low bits and the 0x80 flag have to survive together: 7 | 0x80 is 0x87, the DWORD
    // expected in the registry below.
    settings->SetSpeakerConfig(kCodecDts, 7 | 0x80);
    settings->SetSpeakerConfig(kCodecAac, 0);
    settings->SetDynamicRangeControl(kCodecAc3, true);
    settings->SetDynamicRangeControl(kCodecAac, true);
    // QueryInterface took a second reference. Both must be given back before the registry is read,
    // since the settings are written when the last one goes.
    settings->Release();
    f->Release();  // writes the values
  }
  // The expected DWORDs: -1 appears as 0xFFFFFFFF, the boost as its float bits and switches as 0
  // or 1. The DTS dynamic range was never set, so its 0 shows that untouched defaults are written
  // as well.
  struct Value {
    const wchar_t* name;
    DWORD value;
  } written[] = {
      {L"SampleFormat", 3}, {L"Normalize", 1}, {L"Boost", 0x41200000}, {L"Ac3SpeakerConfig", 0xFFFFFFFF},
      {L"DtsSpeakerConfig", 0x87}, {L"AacSpeakerConfig", 0}, {L"Ac3DynamicRangeControl", 1},
      {L"DtsDynamicRangeControl", 0}, {L"AacDynamicRangeControl", 1},
  };
  for (const Value& v : written) EXPECT_EQ(ReadValue(v.name), v.value) << v.name;

  // Read back at construction; a stored boost that is no number, or below
  // 1, gives the default.
  for (float stored : {std::numeric_limits<float>::quiet_NaN(), 0.25f, std::numeric_limits<float>::infinity()}) {
    // Has to be done again in each round, because releasing the previous filter wrote a valid
    // boost over the bad one. The remaining settings are still those of the first filter.
    WriteValue(L"Boost", Bits(stored));
    // A stored number other than 0 or 1 must still read as on.
    WriteValue(L"DtsDynamicRangeControl", 5);
    HRESULT hr = S_OK;
    CMpaDecFilter* f = new CMpaDecFilter(nullptr, &hr);
    f->AddRef();
    EXPECT_EQ(f->GetBoost(), 1.0f) << stored;
    EXPECT_EQ(f->GetSampleFormat(), 3);
    EXPECT_TRUE(f->GetNormalize());
    EXPECT_EQ(f->GetSpeakerConfig(kCodecAc3), -1);
    EXPECT_EQ(f->GetSpeakerConfig(kCodecDts), 0x87);
    EXPECT_TRUE(f->GetDynamicRangeControl(kCodecDts));
    f->Release();
  }
}

TEST_F(MpaDecFilterTest, InputTypes) {
  const GUID A = MEDIATYPE_Audio, P = MEDIATYPE_MPEG2_PES, K = MEDIATYPE_MPEG2_PACK, E = MEDIATYPE_DVD_ENCRYPTED_PACK;
  // The same codec can be accepted or refused depending on its container: the tags 0x55 and 0x2000
  // pass as plain audio but not in PES, while the AC-3 and DTS subtypes pass in packs or PES too.
  // The MP4A tags are the four characters in little-endian order, 0x4134504D being 4D 50 34 41.
  struct Case {
    const char* what;
    CMediaType type;
    bool accepted;
  } cases[] = {
      {"MP3 tag", AudioType(A, WaveSubtype(0x55), 2, 44100, 0), true},
      {"MP3 tag in PES", AudioType(P, WaveSubtype(0x55), 2, 44100, 0), false},
      {"MPEG-1 payload", AudioType(A, MEDIASUBTYPE_MPEG1AudioPayload, 2, 44100, 0), true},
      {"MPEG-2 audio in packs", AudioType(K, MEDIASUBTYPE_MPEG2_AUDIO, 2, 48000, 0), true},
      {"AC-3 in encrypted packs", AudioType(E, MEDIASUBTYPE_DOLBY_AC3, 6, 48000, 0), true},
      {"AC-3 tag", AudioType(A, WaveSubtype(0x2000), 6, 48000, 0), true},
      {"AC-3 tag in PES", AudioType(P, WaveSubtype(0x2000), 6, 48000, 0), false},
      {"DTS in PES", AudioType(P, MEDIASUBTYPE_DTS, 6, 48000, 0), true},
      {"AAC", AudioType(A, WaveSubtype(0xFF), 2, 48000, 0), true},
      {"MP4A", AudioType(P, WaveSubtype(0x4134504D), 2, 48000, 0), true},
      {"mp4a", AudioType(A, WaveSubtype(0x6134706D), 2, 48000, 0), true},
      {"LPCM 16-bit stereo", LpcmType(), true},
      {"LPCM 5.1", AudioType(A, MEDIASUBTYPE_DVD_LPCM_AUDIO, 6, 48000, 16), false},
      {"LPCM 24-bit", AudioType(A, MEDIASUBTYPE_DVD_LPCM_AUDIO, 2, 48000, 24), false},
      {"PS2 PCM", Ps2Type(MEDIASUBTYPE_PS2_PCM, 2, 0x800), true},
      {"PS2 ADPCM 0x800", Ps2Type(MEDIASUBTYPE_PS2_ADPCM, 2, 0x800), true},
      {"PS2 ADPCM 0x808", Ps2Type(MEDIASUBTYPE_PS2_ADPCM, 2, 0x808), false},
      {"PS2 ADPCM 3 channels", Ps2Type(MEDIASUBTYPE_PS2_ADPCM, 3, 0x800), false},
      {"PCM", AudioType(A, MEDIASUBTYPE_PCM, 2, 48000, 16), false},
      {"MPEG-2 audio as video", AudioType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_AUDIO, 2, 48000, 0), false},
      {"Vorbis without headers", AudioType(A, MEDIASUBTYPE_VorbisHeaders, 2, 44100, 16), false},
  };
  HRESULT hr = S_OK;
  CMpaDecFilter* f = new CMpaDecFilter(nullptr, &hr);
  f->AddRef();
  // The filter is in no graph here; the check goes by the media type alone. A refusal has to be
  // exactly VFW_E_TYPE_NOT_ACCEPTED, not just some failure.
  for (const Case& c : cases)
    EXPECT_EQ(f->CheckInputType(&c.type), c.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED) << c.what;
  // Outputs: PCM (the input checked again) or float; nothing else.
  const CMediaType ac3 = AudioType(A, MEDIASUBTYPE_DOLBY_AC3, 2, 48000, 0);
  // An input that the table above refuses. It shows where CheckTransform looks at the input again:
  // with PCM output the pair is refused, with float output the same input passes.
  const CMediaType lpcm51 = AudioType(A, MEDIASUBTYPE_DVD_LPCM_AUDIO, 6, 48000, 16);
  const CMediaType pcm = MakePcmType(0, 48000, 2, 0), flt = MakePcmType(3, 48000, 2, 0);
  // A copy of the accepted PCM type with nothing but the major type changed, so the refusal below
  // can have no other cause.
  CMediaType video = pcm;
  video.SetType(&MEDIATYPE_Video);
  EXPECT_EQ(f->CheckTransform(&ac3, &pcm), S_OK);
  EXPECT_EQ(f->CheckTransform(&lpcm51, &pcm), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(f->CheckTransform(&lpcm51, &flt), S_OK);
  EXPECT_EQ(f->CheckTransform(&ac3, &video), VFW_E_TYPE_NOT_ACCEPTED);
  f->Release();
}

TEST_F(MpaDecFilterTest, ProposedOutputType) {
  // In the AC-3 and DTS rows one codec is set to -1 (S/PDIF) and the other to 2, so a mix-up of
  // the two settings shows. S/PDIF is 48,000 Hz stereo whatever the input says; PCM keeps the
  // input's rate. The AAC bytes are the stream's configuration: 12 08 is 00010 0100 0001, object
  // type 2, rate index 4 (44,100), one channel; 11 90 gives rate index 3 (48,000) and two
  // channels.
  struct Case {
    const char* what;
    CMediaType input;
    int ac3Config, dtsConfig;
    WORD tag, channels;
    DWORD rate;
  } cases[] = {
      {"AC-3 to S/PDIF", AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 6, 44100, 0), -1, 2, 0x92, 2, 48000},
      {"AC-3 to PCM", AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, 6, 44100, 0), 2, -1, 1, 2, 44100},
      {"DTS tag to S/PDIF", AudioType(MEDIATYPE_Audio, WaveSubtype(0x2001), 6, 48000, 0), 2, -1, 0x92, 2, 48000},
      {"MP3 mono", AudioType(MEDIATYPE_Audio, WaveSubtype(0x55), 1, 32000, 0), -1, -1, 1, 1, 32000},
      // The decoder gives mono AAC as two channels; the header says one.
      {"AAC LC mono", AudioType(MEDIATYPE_Audio, WaveSubtype(0xFF), 1, 44100, 0, {0x12, 0x08}), -1, -1, 1, 2, 44100},
      {"AAC LC stereo", AudioType(MEDIATYPE_Audio, WaveSubtype(0xFF), 2, 48000, 0, {0x11, 0x90}), -1, -1, 1, 2, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No pieces are sent, since the type agreed at connection is all that matters. The speaker
    // settings decide that type, so they are made in the callback and not after the call.
    const Result r = PlayPieces({}, c.input, [&](CMpaDecFilter* f) {
      f->SetSpeakerConfig(kCodecAc3, c.ac3Config);
      f->SetSpeakerConfig(kCodecDts, c.dtsConfig);
    }, MEDIASUBTYPE_PCM);
    ASSERT_EQ(r.connect, S_OK);
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(r.connected.pbFormat);
    ASSERT_NE(wf, nullptr);
    EXPECT_EQ(wf->wFormatTag, c.tag);
    EXPECT_EQ(wf->nChannels, c.channels);
    EXPECT_EQ(wf->nSamplesPerSec, c.rate);
    EXPECT_EQ(wf->wBitsPerSample, 16);
  }
}

TEST_F(MpaDecFilterTest, PcmTypesBySampleFormatAndMask) {
  // A plain 18-byte WAVEFORMATEX serves for 16-bit and float stereo; the integer formats of 24 and
  // 32 bits and the six-channel rows need the 40-byte extensible form. A mask of 0 is then filled
  // in: 3 (front left and right) for two channels, 4 (front centre) for one. In the 18-byte rows
  // wantMask is not looked at.
  struct Case {
    int format;
    WORD channels;
    DWORD mask;
    GUID subtype;
    WORD tag, bits;
    ULONG size;
    DWORD wantMask;
  } cases[] = {
      {0, 2, 0, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 16, 18, 0},
      {7, 2, 0, MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 16, 18, 0},  // unknown formats are 16-bit
      {3, 2, 0, MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT, 32, 18, 0},
      {1, 2, 0, MEDIASUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 24, 40, 3},
      {1, 1, 0, MEDIASUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 24, 40, 4},
      {2, 6, 0x3F, MEDIASUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 32, 40, 0x3F},
      {3, 6, 0x60F, MEDIASUBTYPE_IEEE_FLOAT, WAVE_FORMAT_EXTENSIBLE, 32, 40, 0x60F},
  };
  for (const Case& c : cases) {
    // Packs format and channels into one number for the failure message: 306 is format 3 with 6
    // channels.
    SCOPED_TRACE(c.format * 100 + c.channels);
    const CMediaType mt = MakePcmType(c.format, 44100, c.channels, c.mask);
    EXPECT_EQ(mt.subtype, c.subtype);
    ASSERT_EQ(mt.cbFormat, c.size);
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(wf->wFormatTag, c.tag);
    EXPECT_EQ(wf->wBitsPerSample, c.bits);
    // Samples are packed without padding: 24-bit stereo takes 2 * 24 / 8 = 6 bytes a frame, which
    // makes 264,600 bytes a second at 44,100 Hz.
    EXPECT_EQ(wf->nBlockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(wf->nAvgBytesPerSec, 44100u * wf->nBlockAlign);
    if (c.size == 40) {
      const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat);
      // The bytes beyond the 18 of WAVEFORMATEX: 40 - 18 = 22.
      EXPECT_EQ(wf->cbSize, 22);
      EXPECT_EQ(ext->dwChannelMask, c.wantMask);
      EXPECT_EQ(ext->Samples.wValidBitsPerSample, c.bits);
      EXPECT_EQ(ext->SubFormat, c.subtype);
    }
  }
  const CMediaType spdif = MakeSpdifType();
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(spdif.pbFormat);
  EXPECT_EQ(spdif.subtype, MEDIASUBTYPE_PCM);
  EXPECT_EQ(wf->wFormatTag, WAVE_FORMAT_DOLBY_AC3_SPDIF);
  // S/PDIF bursts travel as if they were 16-bit stereo at 48,000 Hz: 48,000 * 4 bytes.
  EXPECT_EQ(wf->nAvgBytesPerSec, 192000u);
}

TEST_F(MpaDecFilterTest, SampleConversion) {
  // Bytes are little-endian. The scale is the largest positive value on both sides, so -1.0
  // becomes -8,388,607 in 24 bits (01 00 80) and not the lowest possible integer. 0.5 in 16 bits
  // is 16,383.5, which rounds to 16,384 (00 40). NaN becomes silence.
  struct Case {
    float value, gain;
    int format;
    std::vector<BYTE> bytes;
  } cases[] = {
      {1.0f, 1, 2, {0xFF, 0xFF, 0xFF, 0x7F}},
      {-1.0f, 1, 2, {0x01, 0x00, 0x00, 0x80}},
      {0.5f, 1, 0, {0x00, 0x40}},         // 16,384
      {-0.5f, 1, 0, {0x00, 0xC0}},        // -16,384
      {1.0f, 1, 1, {0xFF, 0xFF, 0x7F}},   // 8,388,607
      {-1.0f, 1, 1, {0x01, 0x00, 0x80}},
      {3.0f, 1, 0, {0xFF, 0x7F}},         // limited to 1
      {0.25f, 2, 0, {0x00, 0x40}},        // the gain applies first
      {std::numeric_limits<float>::quiet_NaN(), 1, 0, {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " format " << c.format);
    std::vector<BYTE> out(c.bytes.size());
    ConvertSamples(&c.value, 1, c.format, c.gain, out.data());
    EXPECT_EQ(out, c.bytes);
  }
  // Blocks are converted several values at a time (four or eight, then one
  // by one): a run gives what its values give one by one, at the edges
  // (limits, halves of a step, NaN, infinities, negative zero) and on
  // noise, with and without a gain, over lengths that end in each part.
  std::vector<float> run = {1.0f, -1.0f, 0.5f, -0.5f, 3.0f, -3.0f, 0.0f, -0.0f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.5f / 32767, -1.5f / 32767, 0.5f / 32767,
                            -0.5f / 32767, 32766.5f / 32767, -32766.5f / 32767};
  // A fixed seed, so a failure comes back in the next run. The noise reaches 1.2, past full scale,
  // so the limit is exercised even with a gain of 1.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.2f, 1.2f);
  for (int i = 0; i < 1000; ++i) run.push_back(noise(random));
  for (int format : {0, 1, 2, 3})
    for (float gain : {1.0f, 1.7f}) {
      // Bytes per sample: 24-bit samples are packed in three bytes; formats 2 (32-bit integer) and
      // 3 (float) both take four.
      const size_t bytes = format == 0 ? 2 : format == 1 ? 3 : 4;
      std::vector<BYTE> single(run.size() * bytes);
      for (size_t i = 0; i < run.size(); ++i) ConvertSamples(&run[i], 1, format, gain, single.data() + i * bytes);
      // 4 is one block of four, 7 adds three single values, 12 is eight and four, 13 adds one
      // more, and 16 is two eights. The whole run has 17 + 1,000 = 1,017 values, 127 eights and
      // one left.
      for (size_t length : {size_t(4), size_t(7), size_t(12), size_t(13), size_t(16), run.size()}) {
        // The filler shows whether anything was written after the requested length. At the full
        // length there is no spare byte to look at, hence the condition on the last check.
        std::vector<BYTE> whole(run.size() * bytes, 0xA5);
        ConvertSamples(run.data(), length, format, gain, whole.data());
        EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + long(length * bytes), single.begin()))
            << "format " << format << " gain " << gain << " length " << length;
        if (length < run.size()) EXPECT_EQ(whole[length * bytes], 0xA5) << "written past the end, length " << length;
      }
    }
  // With a bit rate, the burst covers the frame's playing time at 192,000 bytes a second: 1,792
  // bytes at 448,000 bit/s last 32 ms, which is 6,144 bytes. With rate 0 the size decides: 2,040
  // bytes and the 8-byte burst header just fill 2,048, and one byte more needs 4,096.
  struct Burst {
    long size, bitRate, length;
  } bursts[] = {{1792, 448000, 6144}, {768, 192000, 6144}, {1006, 754500, 2048}, {2040, 0, 2048}, {2041, 0, 4096}};
  for (const Burst& b : bursts) EXPECT_EQ(SpdifBurstLength(b.size, b.bitRate), b.length) << b.size;
}

// Frames converted into the output's channel order: each value lands where
// the order puts it within its frame, as the value converted alone, for
// every format, over block lengths that end inside and across the runs the
// conversion works in, and nothing is written past the block.
TEST_F(MpaDecFilterTest, ConversionIntoChannelOrder) {
  // order[c] is the output position of input channel c. With {2, 0, 1}, input 0 goes to position
  // 2, input 1 to 0 and input 2 to 1. This order is not its own inverse, so reading the table in
  // the wrong direction fails here, which {1, 0} could not reveal.
  const std::vector<std::vector<unsigned>> orders = {
      {1, 2, 0, 4, 5, 3},  // 5.1 with the centre first and the LFE last
      {2, 0, 1},
      {1, 0},
      {0, 1, 2, 3, 4, 5, 6, 7, 9, 8},  // only the last two swapped
  };
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-1.2f, 1.2f);
  // Enough for the longest block of the widest order. Narrower orders read the same values from
  // the start, cut into shorter frames.
  std::vector<float> in(2000 * 10);
  for (float& x : in) x = noise(random);
  // A NaN and two halves of a 16-bit step at the very start, where the longer blocks of all the
  // orders reach them.
  in[0] = std::numeric_limits<float>::quiet_NaN(), in[1] = 1.5f / 32767, in[2] = -0.5f / 32767;
  for (const std::vector<unsigned>& order : orders) {
    const unsigned channels = unsigned(order.size());
    // The lengths below lie just under, at and just over 128 frames; 1,024 is eight times 128, and
    // 2,000 is fifteen times 128 with 80 left over.
    for (int format : {0, 1, 2, 3})
      for (size_t frames : {size_t(1), size_t(127), size_t(128), size_t(129), size_t(1024), size_t(2000)}) {
        SCOPED_TRACE(testing::Message() << channels << " channels, format " << format << ", " << frames << " frames");
        const size_t bytes = format == 0 ? 2 : format == 1 ? 3 : 4;
        // Eight spare bytes with a filler value, looked at after the comparison to catch a write
        // beyond the last frame.
        std::vector<BYTE> out(frames * channels * bytes + 8, 0xA5);
        ConvertFrames(in.data(), frames, channels, order.data(), format, 1.3f, out.data());
        for (size_t i = 0; i < frames; ++i)
          for (unsigned c = 0; c < channels; ++c) {
            BYTE alone[4];
            ConvertSamples(&in[i * channels + c], 1, format, 1.3f, alone);
            // Compared as bytes, not as numbers, since a NaN would not equal itself in the float
            // format. The assertion stops at the first wrong value; a wrong order would otherwise
            // report thousands.
            ASSERT_EQ(std::memcmp(out.data() + (i * channels + order[c]) * bytes, alone, bytes), 0)
                << "frame " << i << " channel " << c;
          }
        EXPECT_TRUE(std::all_of(out.end() - 8, out.end(), [](BYTE b) { return b == 0xA5; })) << "written past the end";
      }
  }
}

// The libraries' fixed-point output: libmad's limited to -2^28..2^28 - 1
// and scaled by 2^-28, where the rounding to float happens before the limit
// can matter (2^28 - 8 is a tie that rounds up to 1, 2^28 - 9 rounds down
// below it); tremor's limited to -2^24..2^24 and scaled by 2^-24.
TEST_F(MpaDecFilterTest, FixedPointPlanesToFloats) {
  struct Case {
    int fixed;
    float value;
  };
  // The number of fractional bits and the limits of one library's fixed-point samples. Just below
  // 2^28 floats are 16 apart, so 2^28 - 9 becomes 2^28 - 16, which is 1 - 2^-24 after scaling. Up
  // to 2^24 floats hold each integer exactly, so tremor's values are not rounded at all.
  const struct Library {
    const char* name;
    int bits, low, high;
    std::vector<Case> cases;
  } libraries[] = {
      {"libmad", 28, -(1 << 28), (1 << 28) - 1,
       {{0, 0.0f},
        {1 << 27, 0.5f},
        {-(1 << 27), -0.5f},
        {1, 1.0f / (1 << 28)},
        {-(1 << 28), -1.0f},
        {(1 << 28) - 1, 1.0f},
        {(1 << 28) - 8, 1.0f},
        {(1 << 28) - 9, 1.0f - 1.0f / (1 << 24)},
        {(1 << 28) + 5, 1.0f},
        {-(1 << 28) - 5, -1.0f},
        {std::numeric_limits<int>::max(), 1.0f},
        {std::numeric_limits<int>::min(), -1.0f}}},
      {"tremor", 24, -(1 << 24), 1 << 24,
       {{1 << 23, 0.5f},
        {(1 << 24) - 1, 1.0f - 1.0f / (1 << 24)},
        {1 << 24, 1.0f},
        {(1 << 24) + 1, 1.0f},
        {-((1 << 24) - 1), -1.0f + 1.0f / (1 << 24)},
        {-(1 << 24) - 7, -1.0f},
        {std::numeric_limits<int>::max(), 1.0f},
        {std::numeric_limits<int>::min(), -1.0f}}},
  };
  for (const Library& l : libraries) {
    SCOPED_TRACE(l.name);
    for (const Case& c : l.cases) {
      const int* planes[1] = {&c.fixed};
      // 7 lies outside the output range of -1 to 1, so a value that was never written cannot pass
      // for a result.
      float out = 7;
      FixedToFloats(planes, 1, 1, l.bits, l.low, l.high, &out);
      EXPECT_EQ(out, c.value) << c.fixed;
    }
    // Stereo runs are converted several pairs at a time: every length up
    // to a frame's 1,152 (tails included) gives the two planes
    // interleaved, each value as it gives alone, over the edges above and
    // noise past the limits.
    std::vector<int> left, right;
    for (const Case& c : l.cases) left.push_back(c.fixed), right.push_back(-c.fixed / 3);
    std::mt19937 random(11);
    // Reaches one and a half times the upper limit on both sides, so about a third of the values
    // are limited and the others pass through scaled.
    std::uniform_int_distribution<int> noise(-3 * (l.high / 2), 3 * (l.high / 2));
    while (left.size() < 1152) left.push_back(noise(random)), right.push_back(noise(random));
    for (size_t length : {size_t(1), size_t(3), size_t(4), size_t(7), size_t(13), size_t(1151), size_t(1152)}) {
      const int* planes[2] = {left.data(), right.data()};
      // One float more than the two interleaved channels need; it must still be 7 afterwards.
      std::vector<float> whole(2 * length + 1, 7.0f);
      FixedToFloats(planes, 2, length, l.bits, l.low, l.high, whole.data());
      for (size_t i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c) {
          // A one-channel, one-value call on the same sample serves as the reference, so the
          // paired conversion is checked against the single one and not against a second formula
          // in the test.
          const int* one[1] = {(c ? right : left).data() + i};
          float alone = 7;
          FixedToFloats(one, 1, 1, l.bits, l.low, l.high, &alone);
          ASSERT_EQ(whole[2 * i + c], alone) << "length " << length << " frame " << i << " channel " << c;
        }
      EXPECT_EQ(whole[2 * length], 7.0f) << "written past the end, length " << length;
    }
  }
}

TEST_F(MpaDecFilterTest, LpcmEqualsFfmpegsDecoding) {
  ASSERT_FIXTURE(kLibrary, "lpcm.vob");
  ASSERT_FIXTURE(kLibrary, "lpcm.f32");
  const Result r = PlayFile("lpcm.vob", [](CMpaDecFilter* f) { f->SetSampleFormat(kSampleFloat); });
  EXPECT_EQ(r.event, EC_COMPLETE);
  const std::vector<float> ours = Floats(r), ref = ReadFloats("lpcm.f32");
  ASSERT_EQ(ours.size(), ref.size());
  // Exact equality is possible because a 16-bit value divided by 32768 fits a float without
  // rounding. EXPECT_TRUE keeps a mismatch from printing both whole vectors.
  EXPECT_TRUE(ours == ref);
  // The first start time is taken as given; from there on each sample must start exactly where the
  // one before stopped, with no gap or overlap from rounding.
  REFERENCE_TIME expected = r.samples.empty() ? 0 : r.samples[0].start;
  for (const Sample& s : r.samples) {
    EXPECT_EQ(s.start, expected);
    expected = s.stop;
  }
}

TEST_F(MpaDecFilterTest, LpcmFramesValuesAndLeftovers) {
  // 1,001 bytes: 250 frames, one byte kept for the next sample.
  std::vector<BYTE> first = Lpcm({-32768, 32767, 0, 1}, 125);
  // The high byte of a value whose low byte, 0x34, opens the next piece. One byte kept and three
  // new ones make exactly one more 4-byte frame.
  first.push_back(0x12);
  std::vector<Piece> pieces = {{first, 0}, {{0x34, 0x56, 0x78}, -1}};
  const Result r = PlayPieces(pieces, LpcmType(), [](CMpaDecFilter* f) { f->SetSampleFormat(kSampleFloat); });
  ASSERT_EQ(r.samples.size(), 2u);
  // 250 frames of two 4-byte floats. The first sample therefore holds v[0] to v[499], and the
  // joined frame is v[500] and v[501].
  ASSERT_EQ(r.samples[0].data.size(), 250u * 8);
  const std::vector<float> v = Floats(r);
  EXPECT_EQ(v[0], -1.0f);
  // The divisor is 32768 on both sides, so -32768 gives exactly -1 while the largest input stays
  // just below 1.
  EXPECT_EQ(v[1], 32767.0f / 32768);
  EXPECT_EQ(v[3], 1.0f / 32768);
  EXPECT_EQ(v[500], float(int16_t(0x1234)) / 32768);
  EXPECT_EQ(v[501], float(int16_t(0x5678)) / 32768);
  // 52,083 in units of 100 ns; the fraction of a third is cut off.
  EXPECT_EQ(r.samples[0].stop, 250 * 10000000LL / 48000);
}

TEST_F(MpaDecFilterTest, ClockResyncDiscontinuitiesAndNegativeTimes) {
  const std::vector<BYTE> block = Lpcm({1000, -1000}, 1200);  // 25 ms
  constexpr REFERENCE_TIME ms = 10000;
  // A time of -1 means none given, and the third field marks a discontinuity. A stated time 50 ms
  // away from the running clock is overruled, but 235 ms away it restarts the clock. The last
  // piece is also just 50 ms off (the clock is at 350 ms) and restarts it all the same, because of
  // its discontinuity flag.
  std::vector<Piece> pieces = {
      {block, -10 * ms, true},  // starts before zero: not delivered, the clock runs on to 15 ms
      {block, -1},              // 15 ms, flagged: the discontinuity is still pending
      {block, 90 * ms},         // 50 ms off: the running clock, 40 ms
      {{0x01, 0x02}, -1},       // half a frame: an empty block, the bytes wait
      {block, 300 * ms},        // 235 ms off: restarts at 300 ms, the half frame dropped
      {block, -1, true},        // a discontinuity without time: dropped whole
      {block, -1},              // 325 ms, flagged
      {block, 400 * ms, true},  // a timed discontinuity restarts at its time
  };
  const Result r = PlayPieces(pieces, LpcmType(), {}, MEDIASUBTYPE_PCM);
  // The half frame may come out as a sample without data. Leaving empty samples out makes the
  // count below that of delivered blocks: eight pieces less the early one, the half frame and the
  // untimed discontinuity.
  std::vector<Sample> full;
  for (const Sample& s : r.samples)
    if (!s.data.empty()) full.push_back(s);
  ASSERT_EQ(full.size(), 5u);
  // The clock runs 15, 40, 65; then 300, 325, 350; then 400. The dropped discontinuity does not
  // move it, so the block after it still starts at 325 ms.
  const REFERENCE_TIME starts[] = {15 * ms, 40 * ms, 300 * ms, 325 * ms, 400 * ms};
  const bool discontinuities[] = {true, false, false, true, true};
  for (size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(full[i].start, starts[i]) << i;
    EXPECT_EQ(full[i].stop, starts[i] + 25 * ms) << i;
    EXPECT_EQ(full[i].discontinuity, discontinuities[i]) << i;
    ASSERT_EQ(full[i].data.size(), 1200u * 4) << i;
    // 1000 * 32767 / 32768 rounds to 1000: frames still aligned.
    EXPECT_EQ(full[i].data[0] | full[i].data[1] << 8, 1000) << i;
  }
  // The 16-bit block of 1,152 frames at 44.1 kHz from the stereo case.
  const Result odd = PlayPieces({{Lpcm({0, 0}, 1152), 0}},
                                AudioType(MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO, 2, 44100, 16), {},
                                MEDIASUBTYPE_PCM);
  ASSERT_EQ(odd.samples.size(), 1u);
  // 1,152 * 10,000,000 / 44,100 is 261,224.49, cut to whole units.
  EXPECT_EQ(odd.samples[0].stop, 261224);
  EXPECT_EQ(odd.samples[0].data.size(), 4608u);
}

TEST_F(MpaDecFilterTest, NormalizingBoostAndSampleFormats) {
  // Values must stay below 1, as 1.0 would be 32,768 and not fit. Rounding turns 0.05 into 1,638 /
  // 32,768, which is why the checks below allow 1e-3.
  auto level = [](float x) { return int16_t(std::lround(x * 32768)); };
  // Peaks 0.05, then 0.5, then 0.25: gains 10, 2 and 2.
  std::vector<Piece> pieces = {{Lpcm({level(0.05f), level(-0.025f)}, 4), 0},
                               {Lpcm({level(0.5f), level(0.25f)}, 4), -1},
                               {Lpcm({level(0.25f), level(0.125f)}, 4), -1}};
  // The gain is carried from sample to sample. Peak 0.05 would need 20 to reach full scale but
  // gets 10, giving 0.5; peak 0.5 brings the gain down to 2, giving 1.0; peak 0.25 would allow 4
  // but stays at 2, giving 0.5.
  const Result r = PlayPieces(pieces, LpcmType(), [](CMpaDecFilter* f) {
    f->SetSampleFormat(kSampleFloat);
    f->SetNormalize(true);
  });
  const std::vector<float> v = Floats(r);
  // Three samples of four stereo frames, so their first values are at 0, 8 and 16.
  ASSERT_EQ(v.size(), 24u);
  EXPECT_NEAR(v[0], 0.5f, 1e-3);
  EXPECT_NEAR(v[1], -0.25f, 1e-3);
  EXPECT_NEAR(v[8], 1.0f, 1e-3);
  EXPECT_NEAR(v[16], 0.5f, 1e-3);
  EXPECT_NEAR(v[17], 0.25f, 1e-3);

  // Boost 10 doubles; the output formats' bytes.
  struct Format {
    // 0.25 doubled is 0.5, whose leading bytes are expected here: 0x4000, 0x400000 and 0x40000000
    // in little-endian order, each rounded up from half a step below.
    int format;
    std::vector<BYTE> first;
  } formats[] = {{0, {0x00, 0x40}}, {1, {0x00, 0x00, 0x40}}, {2, {0x00, 0x00, 0x00, 0x40}}};
  for (const Format& f : formats) {
    const Result b = PlayPieces({{Lpcm({level(0.25f), 0}), 0}}, LpcmType(), [&](CMpaDecFilter* d) {
      d->SetSampleFormat(f.format);
      d->SetBoost(10.0f);
    }, MEDIASUBTYPE_PCM);
    ASSERT_EQ(b.samples.size(), 1u) << f.format;
    const std::vector<BYTE>& d = b.samples[0].data;
    ASSERT_GE(d.size(), f.first.size());
    EXPECT_TRUE(std::equal(f.first.begin(), f.first.end(), d.begin())) << f.format;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(b.last.pbFormat);
    EXPECT_EQ(wf->wBitsPerSample, f.format == 0 ? 16 : f.format == 1 ? 24 : 32);
    // 16-bit stereo uses the plain format, which has no mask; the wider formats are extensible and
    // carry 3.
    EXPECT_EQ(ChannelMask(b.last), f.format == 0 ? 0u : 3u);
  }
}

TEST_F(MpaDecFilterTest, Ps2AdpcmUnits) {
  // The high four bits of the header choose the filter and the low four the shift. A nibble is
  // signed and scaled by 4,096 before the shift: 1 with shift 4 gives 256. In 0x0F the low nibble,
  // -1, comes out first and the 0 second. Filter 1 adds 60/64 of the previous output: 6,400 gives
  // 6,000, then 5,625.
  struct Case {
    BYTE header;
    BYTE data;
    double history[2];
    float first, second;
  } cases[] = {
      {0x00, 0x11, {0, 0}, 4096.0f / 32767, 4096.0f / 32767},
      {0x04, 0x11, {0, 0}, 256.0f / 32767, 256.0f / 32767},     // shift 4
      {0x00, 0x0F, {0, 0}, -4096.0f / 32767, 0},                  // nibble 15 is -1
      {0x10, 0x00, {6400, 0}, 6000.0f / 32767, 5625.0f / 32767},  // filter 1: 60/64 of the last
      {0x50, 0x77, {100, 50}, 0, 0},                              // no filter 5: silence
      {0x90, 0x77, {100, 50}, 0, 0},
      {0xF0, 0x77, {100, 50}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.header));
    BYTE unit[16] = {c.header, 0};
    // The 14 data bytes hold 28 nibbles, one for each output value. The second header byte stays
    // 0.
    std::memset(unit + 2, c.data, 14);
    double history[2] = {c.history[0], c.history[1]};
    float out[28];
    DecodePs2AdpcmUnit(unit, history, out);
    EXPECT_FLOAT_EQ(out[0], c.first);
    EXPECT_FLOAT_EQ(out[1], c.second);
    // A unit with an unknown filter must not disturb the prediction of the units after it.
    if (c.header >= 0x50) {
      EXPECT_EQ(history[0], c.history[0]) << "the history stays";
    }
  }
}

TEST_F(MpaDecFilterTest, Ps2StreamsEqualFfmpegsDecoding) {
  struct Case {
    const char* name;
    GUID subtype;
    double minSnr;  // 0: exact
  } cases[] = {{"ps2_pcm", MEDIASUBTYPE_PS2_PCM, 0}, {"ps2_adpcm", MEDIASUBTYPE_PS2_ADPCM, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".ads", ref = std::string(c.name) + ".f32";
    ASSERT_FIXTURE(kLibrary, file);
    ASSERT_FIXTURE(kLibrary, ref);
    // A full block is 2 * 0x800 = 4,096 bytes. Pieces of 3,000 bytes do not line up with that, so
    // the filter has to collect blocks across several samples.
    const Result r = PlayPieces(Cut(ReadFixture(file), 3000), Ps2Type(c.subtype, 2, 0x800),
                                [](CMpaDecFilter* f) { f->SetSampleFormat(kSampleFloat); });
    const std::vector<float> ours = Floats(r), theirs = ReadFloats(ref);
    ASSERT_EQ(ours.size(), theirs.size());
    // Each output sample is one block: 0x800 bytes a channel are 1,024 PCM values, or 128 ADPCM
    // units of 16 bytes with 28 values each, 3,584. Two channels of 4-byte floats follow from
    // that.
    for (const Sample& s : r.samples)
      EXPECT_EQ(s.data.size(), (c.subtype == MEDIASUBTYPE_PS2_ADPCM ? 3584u : 1024u) * 2 * 4);
    if (c.minSnr == 0) {
      EXPECT_TRUE(ours == theirs);
    } else {
      // Theirs predicts in integers rounded at every step, ours in doubles:
      // the difference builds up through the prediction filters.
      EXPECT_GE(Compare(ours, theirs, 2).snr, c.minSnr);
      EXPECT_EQ(Compare(ours, theirs, 2).lag, 0);
    }
  }
  // Before the body mark, blocks are silence of the block's length.
  std::vector<BYTE> unsynced(4096, 0x22);
  const Result r = PlayPieces({{unsynced, 0}}, Ps2Type(MEDIASUBTYPE_PS2_PCM, 2, 0x800),
                              [](CMpaDecFilter* f) { f->SetSampleFormat(kSampleFloat); });
  ASSERT_EQ(r.samples.size(), 1u);
  const std::vector<float> silent = Floats(r);
  // 4,096 bytes are one block of 1,024 stereo frames, 2,048 floats. The input bytes are not zero,
  // so the silence cannot come from decoding them.
  EXPECT_EQ(silent.size(), 2048u);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float x) { return x == 0; }));
}

TEST_F(MpaDecFilterTest, FlushesNewSegmentsAndControlSamples) {
  const std::vector<BYTE> block = Lpcm({1000, -1000}, 100);
  const std::vector<BYTE> control = {1, 2, 3, 4, 5};
  std::vector<Piece> pieces = {
      {{0x11, 0x22, 0x33}, 0},                       // less than a frame: waits
      {block, -1, false, Piece::kNewSegment},        // the waiting bytes are dropped
      {{0x11, 0x22, 0x33}, -1},
      {block, -1, false, Piece::kFlush},             // likewise after a flush
      {control, -1, false, Piece::kControlStream},   // passed on as it is
  };
  const Result r = PlayPieces(pieces, LpcmType(), {}, MEDIASUBTYPE_PCM);
  std::vector<Sample> full;
  // Pieces too short for a frame may produce samples without data, which are not counted.
  for (const Sample& s : r.samples)
    if (!s.data.empty()) full.push_back(s);
  ASSERT_EQ(full.size(), 3u);
  // The size alone would not show that the three waiting bytes were kept: 403 bytes also make 100
  // frames. The first value does, as it would be 0x1122 and not 1,000.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(full[i].data.size(), 400u) << i;
    EXPECT_EQ(full[i].data[0] | full[i].data[1] << 8, 1000) << i;
  }
  // Five bytes are no whole number of frames, so an attempt to decode them as LPCM would change or
  // shorten them.
  EXPECT_EQ(full[2].data, control);
}

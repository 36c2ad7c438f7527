// The packet and decode dumps on the toy splitter, a pass-through decoder
// on the base video decoder filter and a pass-through "audio decoder".
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>
#include <mmsystem.h>

#include <string>
#include <vector>

#include "base_video_filter.h"
#include "com_env.h"
#include "dump_tools.h"
#include "support/qmtest.h"
#include "toy_splitter.h"

namespace {

constexpr int64_t kFrame = 100000;

// Hands the toy's RGB32 frames on unchanged, through the base's frame copy.
class PassThroughDecoder : public CBaseVideoFilter {
 public:
  PassThroughDecoder(LPUNKNOWN outer, HRESULT* phr) : CBaseVideoFilter(NAME("pass-through"), outer, phr, GUID_NULL) {}
  HRESULT TransformSample(IMediaSample* in) override {
    IMediaSample* out = nullptr;
    HRESULT hr = AcquireOutputSample(toy::kToyWidth, toy::kToyHeight, &out);
    if (FAILED(hr)) return hr;
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    BYTE* planes[3] = {src, nullptr, nullptr};
    // The toy's frames are bottom-up RGB32.
    hr = CopyFrameToOutput(dst, out->GetSize(), planes, toy::kToyWidth, -toy::kToyHeight, toy::kToyWidth * 4,
                           MEDIASUBTYPE_RGB32, false);
    out->SetActualDataLength(out->GetSize());
    REFERENCE_TIME start, stop;
    if (SUCCEEDED(in->GetTime(&start, &stop))) out->SetTime(&start, &stop);
    if (SUCCEEDED(hr)) hr = m_pOutput->Deliver(out);
    out->Release();
    return hr;
  }
};

// Hands the toy's frames on as 16-bit stereo PCM at 48 kHz, byte for byte.
class PcmPassThrough : public CTransformFilter {
 public:
  PcmPassThrough(LPUNKNOWN outer, HRESULT*) : CTransformFilter(NAME("pcm pass-through"), outer, GUID_NULL) {}
  HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
  HRESULT CheckTransform(const CMediaType*, const CMediaType* out) override {
    return out->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_PCM);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx = Format();
    mt->SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 1;
    request->cbBuffer = toy::kFrameBytes;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const long n = in->GetActualDataLength();
    if (n > out->GetSize()) return E_FAIL;
    memcpy(dst, src, size_t(n));
    out->SetActualDataLength(n);
    return S_OK;
  }
  static WAVEFORMATEX Format() {
    WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, 48000, 48000 * 4, 4, 16, 0};
    return wfx;
  }
};

class DumpToolsTest : public dshowtest::ComTest {
 protected:
  std::wstring Write(const std::vector<toy::ToyPacket>& packets, uint32_t streams) {
    std::wstring path = dir.File(L"dump.toy");
    EXPECT_TRUE(qmtest::WriteFileBytes(path, toy::MakeToyFile(streams, packets)));
    return path;
  }
  qmtest::TempDir dir;
};

TEST_F(DumpToolsTest, PacketDumpListsEverySampleOfEveryPin) {
  // Two streams of 4-byte packets numbered 0..5 (stream 0: 0, 2, 4).
  std::vector<toy::ToyPacket> packets;
  for (int i = 0; i < 6; ++i) packets.push_back({uint32_t(i % 2), (i / 2) * kFrame, (i / 2 + 1) * kFrame, 4});
  std::wstring file = Write(packets, 2);
  playertest::RegisterDumpFilter(toy::CLSID_ToySource, playertest::MakeFilter<toy::CToySourceFilter>);
  playertest::RegisterDumpFilter(toy::CLSID_ToySplitter, playertest::MakeFilter<toy::CToySplitterFilter>);
  const std::vector<std::string> all = {
      "Stream 0 0 100000 4 1 1 f1d3ff8443297732862df21dc4e57262",
      "Stream 0 100000 200000 4 1 0 f2dd0dedb2c260419ece4a9e03b2e828",
      "Stream 0 200000 300000 4 1 0 1036e3dddc89a4e68d8a33f3823a180e",
      "Stream 1 0 100000 4 1 1 4352d88a78aa39750bf70cd6f27bcaa5",
      "Stream 1 100000 200000 4 1 0 edcfae989540fd42e4b8556d5b723bb6",
      "Stream 1 200000 300000 4 1 0 cbe23d9655fccd4311acdd6261c81bd8",
  };
  // The source variant loads the file; the splitter variant gets the
  // system's file source before it. Both give the same lines.
  for (const CLSID& clsid : {toy::CLSID_ToySource, toy::CLSID_ToySplitter}) {
    std::vector<std::string> lines;
    ASSERT_EQ(playertest::PacketDump(file, playertest::DumpFilterFactory(clsid), {}, lines), S_OK);
    EXPECT_EQ(lines, all);
  }
  // A seek first: times count from the seek point, the first packet of
  // each stream marked.
  playertest::DumpOptions options;
  options.seek = 2 * kFrame;
  std::vector<std::string> lines;
  ASSERT_EQ(playertest::PacketDump(file, playertest::DumpFilterFactory(toy::CLSID_ToySource), options, lines), S_OK);
  EXPECT_EQ(lines, (std::vector<std::string>{"Stream 0 0 100000 4 1 1 1036e3dddc89a4e68d8a33f3823a180e",
                                             "Stream 1 0 100000 4 1 1 cbe23d9655fccd4311acdd6261c81bd8"}));
  EXPECT_TRUE(playertest::DumpFilterFactory(GUID_NULL) == nullptr);
  EXPECT_EQ(playertest::PacketDump(L"C:\\missing.toy", playertest::DumpFilterFactory(toy::CLSID_ToySource), {}, lines),
            E_FAIL);
}

TEST_F(DumpToolsTest, DecodeDumpWritesTheDecodersOutput) {
  std::wstring file = Write(toy::Frames(1, 3, kFrame), 1);
  std::wstring out = dir.File(L"decoded.raw");
  ASSERT_EQ(playertest::DecodeDump(file, playertest::MakeFilter<toy::CToySplitterFilter>, playertest::MakeFilter<PassThroughDecoder>, {}, out), S_OK);
  // The toy's frames: the number, then the number in every other byte.
  std::vector<unsigned char> expected;
  for (uint32_t n = 0; n < 3; ++n) {
    for (int i = 0; i < 4; ++i) expected.push_back((unsigned char)(n >> (8 * i)));
    expected.insert(expected.end(), toy::kFrameBytes - 4, (unsigned char)n);
  }
  EXPECT_EQ(qmtest::ReadFileBytes(out), expected);

  // Audio output becomes a WAV file, read back here through the system's
  // RIFF reader: the format as the type gave it, the samples as data.
  std::wstring wav = dir.File(L"decoded.wav");
  ASSERT_EQ(playertest::DecodeDump(file, playertest::MakeFilter<toy::CToySplitterFilter>, playertest::MakeFilter<PcmPassThrough>, {}, wav), S_OK);
  std::vector<wchar_t> name(wav.begin(), wav.end());
  name.push_back(0);
  HMMIO mmio = mmioOpenW(name.data(), nullptr, MMIO_READ);
  ASSERT_TRUE(mmio);
  MMCKINFO riff = {}, chunk = {};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioDescend(mmio, &riff, nullptr, MMIO_FINDRIFF), 0u);
  EXPECT_EQ(riff.cksize + 8, qmtest::ReadFileBytes(wav).size());  // the RIFF chunk holds the whole file
  chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  ASSERT_EQ(mmioDescend(mmio, &chunk, &riff, MMIO_FINDCHUNK), 0u);
  WAVEFORMATEX wfx = {}, want = PcmPassThrough::Format();
  ASSERT_EQ(chunk.cksize, sizeof(wfx));
  ASSERT_EQ(mmioRead(mmio, reinterpret_cast<HPSTR>(&wfx), sizeof(wfx)), LONG(sizeof(wfx)));
  EXPECT_EQ(memcmp(&wfx, &want, sizeof(wfx)), 0);
  mmioAscend(mmio, &chunk, 0);
  chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
  ASSERT_EQ(mmioDescend(mmio, &chunk, &riff, MMIO_FINDCHUNK), 0u);
  std::vector<unsigned char> samples(chunk.cksize);
  ASSERT_EQ(mmioRead(mmio, reinterpret_cast<HPSTR>(samples.data()), LONG(samples.size())), LONG(samples.size()));
  mmioClose(mmio, 0);
  EXPECT_EQ(samples, expected);
}

}  // namespace

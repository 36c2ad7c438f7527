// The RealVideo decoder over codec library doubles (tests/real_video_double.cpp):
// where the library is looked for, the entry points' two names, the init
// and size-list messages, and in Wine's graph behind the RealMedia splitter
// the frames the codec is handed, the reset on every new segment and
// pictures smaller than the output scaled up; the line and plane scaling
// on their own.
#include <gtest/gtest.h>

#include <numeric>

#include "com_env.h"
#include "dump_tools.h"
#include "player/splitters/realmedia/tests/rm_test_support.h"
#include "real_codec_test_support.h"
#include "real_video_decoder.h"
#include "rm_media_types.h"

using namespace rmtest;
using namespace realtest;

namespace {

CMediaType VideoType(const char* fourcc, int w, int h, uint32_t subFormat, uint32_t format, std::vector<BYTE> more = {}) {
  RmStreamProperties s;
  s.mime = kRealVideoMime;
  s.typeSpecific = RealVideoHeader(fourcc, w, h, 25, subFormat, format, std::move(more));
  CAtlArray<CMediaType> types;
  RealVideoMediaTypes(s, types);
  return types.IsEmpty() ? CMediaType() : types[types.GetCount() - 1];
}

HRESULT CheckInput(const CMediaType& mt) {
  HRESULT hr = S_OK;
  auto* decoder = new CRealVideoDecoder(nullptr, &hr);
  decoder->AddRef();
  decoder->GetPin(0);
  hr = decoder->CheckInputType(&mt);
  decoder->Release();
  return hr;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return char(tolower(BYTE(c))); });
  return s;
}

class RealVideoDecoderTest : public dshowtest::ComTest {};

}  // namespace

TEST(RealVideoScaling, LineStaysInsideItsRow) {
  // Three samples to ten: the fourth byte lies past the row and must never
  // be blended in.
  const BYTE row[4] = {0, 100, 200, 255};
  BYTE out[10];
  ScaleLine(row, 3, 1, out, 10, 1);
  for (BYTE v : out) EXPECT_LE(v, 200);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[9], 200);
  EXPECT_EQ(out[3], 90);  // 0.9 of the way from 0 to 100
  // A column: stride 2.
  const BYTE column[6] = {10, 0, 30, 0, 50, 0};
  BYTE target[8] = {};
  ScaleLine(column, 3, 2, target, 4, 2);
  EXPECT_EQ(target[0], 10);
  EXPECT_EQ(target[6], 50);
  EXPECT_EQ(target[1], 0) << "only every other byte is written";
}

TEST(RealVideoScaling, PlanesIntoTheOutputSize) {
  struct Case {
    int sw, sh, dw, dh;
    int result;  // 0: the picture buffer, 1: the target, -1: none
  } cases[] = {{176, 144, 352, 288, 0}, {176, 288, 352, 288, 1}, {352, 144, 352, 288, 1},
               {352, 288, 352, 288, 0}, {704, 288, 352, 288, -1}, {352, 576, 352, 288, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
    const size_t size = size_t(c.dw) * c.dh * 3 / 2;
    std::vector<BYTE> picture(size, 0), target(size, 0);
    const size_t area = size_t(c.sw) * c.sh;
    if (area * 3 / 2 <= size) {
      memset(picture.data(), 90, area);
      memset(picture.data() + area, 128, area / 2);
    }
    BYTE* result = ScalePlanes(picture.data(), c.sw, c.sh, target.data(), c.dw, c.dh);
    ASSERT_EQ(result, c.result < 0 ? nullptr : c.result == 0 ? picture.data() : target.data());
    if (!result) continue;
    const size_t da = size_t(c.dw) * c.dh;
    EXPECT_TRUE(std::all_of(result, result + da, [](BYTE v) { return v == 90; }));
    EXPECT_TRUE(std::all_of(result + da, result + size, [](BYTE v) { return v == 128; }));
  }
}

TEST_F(RealVideoDecoderTest, LibrarySearchAndMessages) {
  const CMediaType rv40 = VideoType("RV40", 176, 144, 0x10003000, 0x40000000);
  struct Case {
    const char* what;
    std::wstring sdk, player;
    HRESULT hr;
    const char* loaded;
  } cases[] = {
      {"older name from the player folder before the current one from the SDK", Doubles("current"), Doubles("video"),
       S_OK, "video\\drvc.dll"},
      {"older name from the SDK folder first", Doubles("video"), Doubles("current"), S_OK, "video\\drvc.dll"},
      {"the current name when no older one is found", Doubles("current"), L"", S_OK, "current\\drv43260.dll"},
      {"the entry points' other names", Doubles("rv40names"), L"", S_OK, "rv40names\\drv43260.dll"},
      {"nothing installed", L"", L"", VFW_E_TYPE_NOT_ACCEPTED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation installed(c.sdk, c.player);
    EXPECT_EQ(CheckInput(rv40), c.hr);
    const std::string text = Lower(installed.Text());
    if (c.loaded)
      EXPECT_NE(text.find(std::string(c.loaded) + " init 11 176 144 0 268447744 1 1073741824"), std::string::npos) << text;
    else
      EXPECT_EQ(text, "");
  }
  Installation installed(L"", Doubles("video"));
  // RV20 uses drv2.dll, RV10 is refused though the type is registered.
  EXPECT_EQ(CheckInput(VideoType("RV20", 176, 144, 0x10003000, 0x20000000)), S_OK);
  EXPECT_NE(Lower(installed.Text()).find("video\\drv2.dll init"), std::string::npos);
  EXPECT_EQ(CheckInput(VideoType("RV10", 176, 144, 0x10003000, 0x10000000)), VFW_E_TYPE_NOT_ACCEPTED);
  // RV30 with format 0x20200002 and sub-format 0x00020000: three sizes,
  // the header's and two from its extra bytes times 4.
  Installation sizes(L"", Doubles("video"));
  EXPECT_EQ(CheckInput(VideoType("RV30", 176, 144, 0x00020000, 0x20200002, {20, 30, 40, 50})), S_OK);
  EXPECT_NE(sizes.Text().find("CustomMessage 36 3 176 144 80 120 160 200"), std::string::npos) << sizes.Text();
  // A picture aspect ratio smaller than the picture is refused.
  CMediaType vi2 = VideoType("RV40", 176, 144, 0, 0);
  RmStreamProperties s;
  s.mime = kRealVideoMime;
  s.typeSpecific = RealVideoHeader("RV40", 176, 144);
  s.codedWidth = 352;
  s.codedHeight = 288;
  CAtlArray<CMediaType> types;
  RealVideoMediaTypes(s, types);
  ASSERT_EQ(types.GetCount(), 2u);
  EXPECT_EQ(CheckInput(types[0]), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(RealVideoDecoderTest, FramesThroughTheGraph) {
  // The codec's own size, a quarter of it (scaled up), and a made-up one
  // (nothing is read from it).
  for (const char* picture : {"", "88x72", "huge"}) {
    SCOPED_TRACE(picture);
    Installation installed(L"", Doubles("video"));
    const bool huge = !strcmp(picture, "huge");
    if (huge)
      SetEnvironmentVariableA("QM_REAL_DOUBLE", "huge");
    else if (*picture)
      SetEnvironmentVariableA("QM_REAL_PICTURE", picture);
    RmWriter w;
    // RV30: no size is probed from these made-up frames.
    w.FileHeader().Properties(400, 1).Stream({0, kRealVideoMime, "", RealVideoHeader("RV30", 176, 144)});
    w.BeginData();
    const std::vector<BYTE> a(300, 1), b(200, 2);
    w.Packet(0, 0, true, Segments({{0x40, 0, 0, a}}));
    w.Packet(0, 40, false, Segments({{0x00, 500, 0, a}}));
    w.Packet(0, 40, false, Segments({{0x80, 500, 200, b}}));
    w.Packet(0, 80, false, Segments({{0x40, 0, 0, b}}));
    w.EndData();
    const std::wstring file = w.Save(L"real_video.rm"), out = TempPath(L"real_video.yuv");
    ASSERT_EQ(playertest::DecodeDump(file, playertest::MakeFilter<CRealMediaSourceFilter>, playertest::MakeFilter<CRealVideoDecoder>, {}, out), S_OK);
    const std::string text = installed.Text();
    EXPECT_NE(text.find("HiveMessage 20 0"), std::string::npos) << "the reset on the new segment";
    EXPECT_NE(text.find("Transform 300 0 0 offsets 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Transform 500 1 40 offsets 0 300"), std::string::npos) << text;
    EXPECT_NE(text.find("Transform 200 0 80 offsets 0"), std::string::npos) << text;
    // Three pictures of the output size, whatever size the codec gave.
    const std::vector<BYTE> yuv = ReadFile(out);
    if (huge) {
      EXPECT_TRUE(yuv.empty());
      continue;
    }
    ASSERT_FALSE(yuv.empty());
    EXPECT_EQ(yuv.size() % 3, 0u);
    EXPECT_GE(yuv.size(), 3u * 176 * 144 * 3 / 2);
  }
}

namespace {

// Late from the start of every segment: a quality message more than half a
// second late arrives right after the new segment.
class LateDecoder : public CRealVideoDecoder {
 public:
  LateDecoder(LPUNKNOWN outer, HRESULT* phr) : CRealVideoDecoder(outer, phr) {}
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
    const HRESULT hr = CRealVideoDecoder::NewSegment(start, stop, rate);
    AlterQuality(Quality{Famine, 1000, 5000001, 0});
    return hr;
  }
};

}  // namespace

TEST_F(RealVideoDecoderTest, LateFramesOneMillisecondAfterTheLastAreSkipped) {
  Installation installed(L"", Doubles("video"));
  RmWriter w;
  w.FileHeader().Properties(100, 1).Stream({0, kRealVideoMime, "", RealVideoHeader("RV30", 64, 48)});
  w.BeginData();
  for (uint32_t t : {40u, 41u, 81u}) w.Packet(0, t, t == 40, Segments({{0x40, 0, 0, std::vector<BYTE>(10, BYTE(t))}}));
  w.EndData();
  const std::wstring file = w.Save(L"real_late.rm"), out = TempPath(L"real_late.yuv");
  ASSERT_EQ(playertest::DecodeDump(file, playertest::MakeFilter<CRealMediaSourceFilter>, playertest::MakeFilter<LateDecoder>, {}, out), S_OK);
  const std::string text = installed.Text();
  EXPECT_NE(text.find("Transform 10 0 40 "), std::string::npos) << text;
  EXPECT_EQ(text.find("Transform 10 0 41 "), std::string::npos) << text;
  EXPECT_NE(text.find("Transform 10 0 81 "), std::string::npos) << text;
  // On time again: nothing is skipped.
  HRESULT hr = S_OK;
  LateDecoder d(nullptr, &hr);
  EXPECT_EQ(d.AlterQuality(Quality{Flood, 1000, 0, 0}), E_NOTIMPL) << "the message travels on upstream";
}

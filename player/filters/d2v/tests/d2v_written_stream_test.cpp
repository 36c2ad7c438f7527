// Streams written bit by bit (support/mpeg2_written_streams.h), of uniform
// areas so that every output sample has one known value: field pictures and
// dual-prime prediction, which ffmpeg's encoder never writes, and a slice
// with a corrupt coefficient code. The field stream's last two pictures are
// there because a project drops its last two.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "d2v_decoder.h"
#include "support/mpeg2_written_streams.h"
#include "support/qmtest.h"

namespace {

using namespace mpeg2writer;

// Writes `stream` and a project of `pictures` top-field-first pictures for
// it into `dir`, and opens it.
void OpenWritten(const qmtest::TempDir& dir, const std::string& stream, int pictures, d2v::CD2VDecoder& decoder) {
  const std::wstring streamFile = dir.File(L"written.m2v");
  ASSERT_TRUE(qmtest::WriteFileBytes(streamFile, stream));
  const std::string name = qmtest::Narrow(streamFile);
  std::string project = "DVD2AVIProjectFile\r\n1\r\n" + std::to_string(name.size()) + " " + name +
                        "\r\n\r\nStream_Type=0\r\niDCT_Algorithm=1\r\nYUVRGB_Scale=1\r\nLuminance=128,0\r\n"
                        "Picture_Size=0,0,0,0,0,0\r\nField_Operation=0\r\nFrame_Rate=25000\r\nLocation=0,0,0,0\r\n"
                        "\r\n7 0 0";
  for (int i = 0; i < pictures; ++i) project += " 2";
  project += "\r\n9\r\n";
  const std::wstring projectFile = dir.File(L"written.d2v");
  ASSERT_TRUE(qmtest::WriteFileBytes(projectFile, project));
  ASSERT_EQ(decoder.Open(qmtest::Narrow(projectFile).c_str(), d2v::kOutputYuy2), 1);
  ASSERT_EQ(decoder.FrameCount(), uint32_t(pictures - 2));
  ASSERT_EQ(decoder.ClipWidth(), 32);
  ASSERT_EQ(decoder.ClipHeight(), 32);
}

// Decodes frames in the order given (in order, then seeks and cache
// lookups) and checks every luma sample against `luma(frame, x, y)` and
// every chroma sample against 128.
template <typename Luma>
void ExpectFrames(d2v::CD2VDecoder& decoder, std::initializer_list<uint32_t> order, Luma luma) {
  const int pitch = 64;
  for (uint32_t n : order) {
    std::vector<uint8_t> frame(size_t(pitch) * 32 * 2, 0xEE);
    ASSERT_TRUE(decoder.Decode(frame.data(), n, pitch));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint8_t* pair = &frame[size_t(y) * pitch + 4 * (x / 2)];
        ASSERT_EQ(pair[(x & 1) * 2], luma(n, x, y)) << "frame " << n << " row " << y << " column " << x;
        ASSERT_EQ(pair[1], 128) << "frame " << n << " U at row " << y;
        ASSERT_EQ(pair[3], 128) << "frame " << n << " V at row " << y;
      }
  }
}

TEST(D2VWrittenStreams, FieldPicturesAndDualPrimeGiveTheirFieldValues) {
  qmtest::TempDir dir;
  d2v::CD2VDecoder decoder;
  OpenWritten(dir, FieldStream(), 6, decoder);
  ExpectFrames(decoder, {0, 1, 2, 3, 3, 1, 2, 0}, [](uint32_t n, int, int y) {
    return (y & 1) ? kFieldFrames[n].bottom : kFieldFrames[n].top;
  });
}

// I (fields 100 and 200), P of intra 50, then a P frame whose first slice
// decodes its first macroblock (30) and meets a corrupt code in the second:
// that macroblock keeps what its store held, the I frame two pictures
// back; the second slice decodes (90).
TEST(D2VWrittenStreams, CorruptSliceKeepsOlderPixelsAndNextSliceDecodes) {
  StreamWriter s;
  FieldOfIntra(s, kI, kTop, 100);
  FieldOfIntra(s, kI, kBottom, 200);
  auto intraFrame = [&s](int value) {
    s.Picture(kP, kFrame);
    for (int row = 0; row < 2; ++row) {
      s.Slice(row);
      s.Intra(kP, value);
      s.Intra(kP, value);
    }
  };
  intraFrame(50);
  s.Picture(kP, kFrame);
  s.Slice(0);
  s.Intra(kP, 30);
  s.CorruptIntra(kP);
  s.Slice(1);
  s.Intra(kP, 90);
  s.Intra(kP, 90);
  intraFrame(10);
  intraFrame(10);

  auto luma = [](uint32_t n, int x, int y) {
    if (n == 0) return (y & 1) ? 200 : 100;
    if (n == 1) return 50;
    if (y >= 16) return 90;
    return x < 16 ? 30 : (y & 1) ? 200 : 100;
  };
  qmtest::TempDir dir;
  d2v::CD2VDecoder decoder;
  OpenWritten(dir, s.bytes(), 5, decoder);
  ExpectFrames(decoder, {0, 1, 2, 2, 0}, luma);
  // The same frame reached first by a seek.
  qmtest::TempDir other;
  d2v::CD2VDecoder seeking;
  OpenWritten(other, s.bytes(), 5, seeking);
  ExpectFrames(seeking, {2, 1}, luma);
}

}  // namespace

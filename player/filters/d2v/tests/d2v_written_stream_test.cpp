// Streams written here bit by bit, 32x32 interlaced, of uniform areas so
// that every output sample has one known value: field pictures and
// dual-prime prediction, which ffmpeg's encoder never writes, and a slice
// with a corrupt coefficient code.
//
// The field stream:
//   frame 0  I as two field pictures: top field 100, bottom field 200
//   frame 1  P frame picture, dual-prime: each field the mean of both
//            reference fields, (100 + 200 + 1) / 2 = 150
//   frame 2  P as two field pictures of intra macroblocks: 60 and 220
//   frame 3  P as two field pictures: the top field dual-prime from frame 2
//            ((60 + 220) / 2 = 140); the bottom field predicted from the
//            opposite parity, which for a second field is the top field of
//            the same frame (140, not frame 2's 60)
// Two more pictures follow, since a project drops its last two.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "d2v_decoder.h"
#include "support/qmtest.h"

namespace {

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      current_ = uint8_t(current_ << 1 | ((value >> i) & 1));
      if (++filled_ == 8) Flush();
    }
  }
  // A code written as in the standard's tables, spaces for reading.
  void Code(const char* bits) {
    for (const char* p = bits; *p; ++p)
      if (*p != ' ') Put(*p == '1', 1);
  }
  void StartCode(uint8_t code) {
    while (filled_ != 0) Put(0, 1);
    for (uint8_t b : {uint8_t(0), uint8_t(0), uint8_t(1), code}) bytes_.push_back(b);
  }
  const std::string& bytes() {
    while (filled_ != 0) Put(0, 1);
    return bytes_;
  }

 private:
  void Flush() {
    bytes_.push_back(char(current_));
    current_ = 0;
    filled_ = 0;
  }
  std::string bytes_;
  uint8_t current_ = 0;
  int filled_ = 0;
};

enum Structure { kTop = 1, kBottom = 2, kFrame = 3 };
enum Coding { kI = 1, kP = 2 };

class StreamWriter {
 public:
  StreamWriter() {
    w_.StartCode(0xB3);
    w_.Put(32, 12);  // horizontal_size
    w_.Put(32, 12);  // vertical_size
    w_.Put(1, 4);    // aspect
    w_.Put(3, 4);    // 25 frames per second
    w_.Put(0x3FFFF, 18);
    w_.Put(1, 1);
    w_.Put(112, 10);
    w_.Put(0, 3);  // constrained, no matrices
    w_.StartCode(0xB5);
    w_.Put(1, 4);     // sequence extension
    w_.Put(0x48, 8);  // main profile, main level
    w_.Put(0, 1);     // interlaced sequence
    w_.Put(1, 2);     // 4:2:0
    w_.Put(0, 4);     // size extensions
    w_.Put(0, 12);
    w_.Put(1, 1);
    w_.Put(0, 16);  // VBV, low delay, frame rate extensions
    w_.StartCode(0xB8);
    w_.Put(0, 25);
    w_.Put(2, 2);  // closed GOP
  }

  void Picture(Coding coding, Structure structure, bool framePredFrameDct = false) {
    structure_ = structure;
    w_.StartCode(0x00);
    w_.Put(temporal_, 10);
    if (structure != kTop) ++temporal_;
    w_.Put(coding, 3);
    w_.Put(0xFFFF, 16);
    if (coding == kP) w_.Put(7, 4);
    w_.Put(0, 1);
    w_.StartCode(0xB5);
    w_.Put(8, 4);
    w_.Put(coding == kP ? 0x11FF : 0xFFFF, 16);  // f_codes: 1 forward
    w_.Put(0, 2);                                // DC precision 8 bits
    w_.Put(structure, 2);
    w_.Put(structure == kFrame, 1);  // top field first
    w_.Put(framePredFrameDct, 1);
    w_.Put(0, 6);  // concealment, q_scale_type, intra VLC, scan, repeat, 4:2:0 type
    w_.Put(0, 1);  // progressive_frame
    w_.Put(0, 1);  // composite display
  }

  // A slice of one macroblock row; the DC predictors start at 0 in it.
  void Slice(int row) {
    w_.StartCode(uint8_t(0x01 + row));
    w_.Put(8, 5);  // quantiser_scale_code
    w_.Put(0, 1);
    predictor_ = 0;
  }

  // An intra macroblock of luma `value`, chroma 128 (DC differentials only).
  void Intra(Coding coding, int value) {
    w_.Code("1");                                   // address increment
    w_.Code(coding == kI ? "1" : "0001 1");         // intra
    if (structure_ == kFrame) w_.Put(0, 1);         // dct_type
    for (int block = 0; block < 4; ++block) {
      LumaDc(value - 128 - predictor_);
      predictor_ = value - 128;
      w_.Code("10");  // end of block
    }
    for (int block = 0; block < 2; ++block) w_.Code("00 10");  // chroma DC size 0, end of block
  }

  // A forward-predicted macroblock without coefficients and with zero
  // vectors: field prediction from field `select`, frame prediction
  // (frame pictures with frame_pred_frame_dct), or dual-prime.
  enum Motion { kField, kFramePred, kDualPrime };
  void Predicted(Motion motion, int select = 0) {
    w_.Code("1");    // address increment
    w_.Code("001");  // forward, no coded blocks
    if (motion == kFramePred) {
      w_.Code("1 1");  // motion codes 0
      return;
    }
    w_.Code(motion == kDualPrime ? "11" : "01");  // motion type
    if (motion == kField) {
      w_.Put(uint32_t(select), 1);
      w_.Code("1 1");
    } else {
      w_.Code("1 0 1 0");  // motion codes and dmvectors 0
    }
  }

  // An intra macroblock whose first block has a code no table holds.
  void CorruptIntra(Coding coding) {
    w_.Code("1");
    w_.Code(coding == kI ? "1" : "0001 1");
    if (structure_ == kFrame) w_.Put(0, 1);
    w_.Code("100");                  // DC size 0
    w_.Code("0000 0000 0000 0000");  // not a coefficient code
  }

  const std::string& bytes() { return w_.bytes(); }

 private:
  // dct_dc_size_luminance and the differential.
  void LumaDc(int d) {
    static const char* kSizeCodes[] = {"100", "00", "01", "101", "110", "1110", "1111 0", "1111 10", "1111 110"};
    int size = 0;
    for (int m = d < 0 ? -d : d; m > 0; m >>= 1) ++size;
    w_.Code(kSizeCodes[size]);
    if (size > 0) w_.Put(uint32_t(d < 0 ? d + (1 << size) - 1 : d), size);
  }

  BitWriter w_;
  Structure structure_ = kFrame;
  uint32_t temporal_ = 0;
  int predictor_ = 0;
};

// Macroblock rows: 1 in a field picture of 32x32, 2 in a frame picture.
void FieldOfIntra(StreamWriter& s, Coding coding, Structure field, int value) {
  s.Picture(coding, field);
  s.Slice(0);
  s.Intra(coding, value);
  s.Intra(coding, value);
}

std::string FieldStream() {
  StreamWriter s;
  FieldOfIntra(s, kI, kTop, 100);
  FieldOfIntra(s, kI, kBottom, 200);

  s.Picture(kP, kFrame);
  for (int row = 0; row < 2; ++row) {
    s.Slice(row);
    s.Predicted(StreamWriter::kDualPrime);
    s.Predicted(StreamWriter::kDualPrime);
  }

  FieldOfIntra(s, kP, kTop, 60);
  FieldOfIntra(s, kP, kBottom, 220);

  s.Picture(kP, kTop);
  s.Slice(0);
  s.Predicted(StreamWriter::kDualPrime);
  s.Predicted(StreamWriter::kDualPrime);
  s.Picture(kP, kBottom);
  s.Slice(0);
  s.Predicted(StreamWriter::kField, 0);
  s.Predicted(StreamWriter::kField, 0);

  for (int copy = 0; copy < 2; ++copy) {
    s.Picture(kP, kFrame, true);
    for (int row = 0; row < 2; ++row) {
      s.Slice(row);
      s.Predicted(StreamWriter::kFramePred);
      s.Predicted(StreamWriter::kFramePred);
    }
  }
  return s.bytes();
}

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

struct Fields {
  int top, bottom;  // luma of the frame's top and bottom field rows
};
const Fields kFieldFrames[] = {{100, 200}, {150, 150}, {60, 220}, {140, 140}};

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

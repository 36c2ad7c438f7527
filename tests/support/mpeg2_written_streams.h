// MPEG-2 video streams written bit by bit for tests, 32x32 (or wider)
// interlaced, of uniform areas so that every decoded sample has one known
// value: field pictures, dual-prime prediction and skipped macroblocks of B
// field pictures, which ffmpeg's encoder never writes, and damaged slices.
//
// FieldStream():
//   frame 0  I as two field pictures: top field 100, bottom field 200
//   frame 1  P frame picture, dual-prime: each field the mean of both
//            reference fields, (100 + 200 + 1) / 2 = 150
//   frame 2  P as two field pictures of intra macroblocks: 60 and 220
//   frame 3  P as two field pictures: the top field dual-prime from frame 2
//            ((60 + 220) / 2 = 140); the bottom field predicted from the
//            opposite parity, which for a second field is the top field of
//            the same frame (140, not frame 2's 60)
//   frames 4 and 5  P frame pictures copying frame 3
// Chroma is 128 throughout.
//
// BFieldStream(), 48x32:
//   frame 0  I as two field pictures: top field 100, bottom field 200
//   frame 2  P as two field pictures of intra macroblocks: 60 and 220
//   frame 1  B as two field pictures, each a row of three macroblocks
//            predicted forward from frame 0: the first and the last from
//            the field of the opposite parity, the middle one skipped, which
//            predicts from the field of the same parity
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace mpeg2writer {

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
enum Coding { kI = 1, kP = 2, kB = 3 };

class StreamWriter {
 public:
  explicit StreamWriter(int width = 32) {
    w_.StartCode(0xB3);
    w_.Put(uint32_t(width), 12);  // horizontal_size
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
    coding_ = coding;
    w_.StartCode(0x00);
    w_.Put(temporal_, 10);
    if (structure != kTop) ++temporal_;
    w_.Put(coding, 3);
    w_.Put(0xFFFF, 16);
    if (coding != kI) w_.Put(7, 4);
    if (coding == kB) w_.Put(7, 4);
    w_.Put(0, 1);
    w_.StartCode(0xB5);
    w_.Put(8, 4);
    w_.Put(coding == kB ? 0x1111 : coding == kP ? 0x11FF : 0xFFFF, 16);  // f_codes: 1 where used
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

  // The next macroblock comes after `count` skipped ones (one or two).
  void Skip(int count) { increment_ = count == 1 ? "011" : "010"; }

  // An intra macroblock of luma `value`, chroma 128 (DC differentials only).
  void Intra(Coding coding, int value) {
    Increment();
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
    Increment();
    w_.Code(coding_ == kB ? "0010" : "001");  // forward, no coded blocks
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
  void Increment() {
    w_.Code(increment_);
    increment_ = "1";
  }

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
  Coding coding_ = kI;
  const char* increment_ = "1";
  uint32_t temporal_ = 0;
  int predictor_ = 0;
};

// Macroblock rows: 1 in a field picture of 32x32, 2 in a frame picture.
inline void FieldOfIntra(StreamWriter& s, Coding coding, Structure field, int value) {
  s.Picture(coding, field);
  s.Slice(0);
  s.Intra(coding, value);
  s.Intra(coding, value);
}

inline std::string FieldStream() {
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

inline std::string BFieldStream() {
  StreamWriter s(48);
  for (const auto& [coding, field, value] : {std::tuple{kI, kTop, 100}, std::tuple{kI, kBottom, 200},
                                             std::tuple{kP, kTop, 60}, std::tuple{kP, kBottom, 220}}) {
    s.Picture(coding, field);
    s.Slice(0);
    for (int mb = 0; mb < 3; ++mb) s.Intra(coding, value);
  }
  for (const Structure field : {kTop, kBottom}) {
    s.Picture(kB, field);
    s.Slice(0);
    const int opposite = field == kTop ? 1 : 0;
    s.Predicted(StreamWriter::kField, opposite);
    s.Skip(1);
    s.Predicted(StreamWriter::kField, opposite);
  }
  return s.bytes();
}

struct Fields {
  int top, bottom;  // luma of the frame's top and bottom field rows
};
// Frames 0 to 3 of FieldStream(); 4 and 5 repeat frame 3.
inline constexpr Fields kFieldFrames[] = {{100, 200}, {150, 150}, {60, 220}, {140, 140}};

}  // namespace mpeg2writer

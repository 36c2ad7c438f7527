// CMpeg2Decoder: decodes the slices of one picture into a frame buffer.
//
// The stream level (CMpeg2Dec) hands it the sequence's sizes and matrices
// once per sequence, sets it up once per picture (coding parameters, the
// destination and the reference frames) and then calls DecodeSlice once per
// slice with the slice's start code and its data, which must be followed
// by at least 8 zero bytes (the bit reader reads ahead; zeros decode as no
// valid code, so a slice cut short ends there).
//
// Motion vectors are clamped so that no prediction reads outside its
// reference plane: a vector pointing off the picture is pulled back to the
// edge. A slice whose codes do not decode stops quietly; the rest of its
// area keeps what the frame buffer held.
#pragma once

#include <cstdint>
#include <cstring>

#include "mpeg2_dsp.h"
#include "mpeg2_tables.h"

namespace mpeg2 {

struct FrameBuffer {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int id = 0;
};

enum PictureStructure { kTopField = 1, kBottomField = 2, kFramePicture = 3 };
enum CodingType { kCodingI = 1, kCodingP = 2, kCodingB = 3, kCodingD = 4 };

// What the stream level parsed for the picture at hand.
struct PictureParameters {
  int codingType = kCodingI;
  int structure = kFramePicture;
  bool secondField = false;
  int fCode[2][2] = {{15, 15}, {15, 15}};  // [forward/backward][horizontal/vertical]
  int intraDcPrecision = 0;
  bool qScaleType = false;
  bool intraVlcFormat = false;
  bool framePredFrameDct = true;
  bool concealmentVectors = false;
  bool topFieldFirst = false;
  bool alternateScan = false;
  bool fullPel[2] = {false, false};  // MPEG-1 full_pel_forward/backward_vector
};

// The bit reader over a slice's data: the next 32 to 63 bits in a 64-bit
// register, first bit at the top, refilled 32 bits at a time whenever
// fewer than 32 are left, so every Show of up to 32 bits is a shift. Past
// the data's end only zeros arrive: a refill there reads the zero padding
// that follows the data, at the data's end however far the reader went on,
// so no read leaves the data and its padding.
struct BitReader {
  uint64_t cache = 0;
  int count = 0;            // bits of the cache still to read
  uint32_t next = 0;        // byte offset of the next refill
  uint32_t size = 0;        // bytes of data
  const uint8_t* data = nullptr;

  BitReader() = default;
  BitReader(const uint8_t* bytes, uint32_t length) : size(length), data(bytes) { Refill(); }
  // The next 32 bits.
  uint32_t Peek() const { return uint32_t(cache >> 32); }
  uint32_t Show(int n) const { return uint32_t(cache >> (64 - n)); }  // 1 <= n <= 32
  void Dump(int n) {  // n <= 32
    cache <<= n;
    count -= n;
    if (count < 32) Refill();
  }
  uint32_t Get(int n) {
    const uint32_t v = Show(n);
    Dump(n);
    return v;
  }
  // Bits read since the start (past the end included).
  uint64_t Position() const { return uint64_t(next) * 8 - uint64_t(count); }
  bool Exhausted() const { return Position() >= uint64_t(size) * 8; }

 private:
  void Refill() {
    uint32_t w;
    std::memcpy(&w, data + (next < size ? next : size), 4);
    cache |= uint64_t(__builtin_bswap32(w)) << (32 - count);
    next += 4;
    count += 32;
  }
};

class CMpeg2Decoder {
 public:
  CMpeg2Decoder();
  virtual ~CMpeg2Decoder() = default;

  // Sizes of the sequence: coded width and height (multiples of 16).
  void SetSequence(int codedWidth, int codedHeight, bool mpeg1, bool verticalPositionExtension);
  // Matrices in raster order; null leaves the current one.
  void SetMatrices(const uint8_t* intra, const uint8_t* nonIntra);
  // Prepares the slices of one picture. forward/backward: the reference
  // frames the picture's forward and backward predictions use (null when
  // it has none); for the second field of a P or I/P frame the opposite
  // field comes from `current` itself.
  void SetPicture(const PictureParameters& params, const FrameBuffer& current, const FrameBuffer* forward,
                  const FrameBuffer* backward);
  void DecodeSlice(int code, const uint8_t* data, int length);

  DspKind Dsp() const { return m_dsp->kind; }

 protected:
  // The routine set, chosen in the constructor from CpuFeatureFlags.
  const DspRoutines* m_dsp;
  const Tables& m_tables;

 private:
  struct Vector {
    int x = 0, y = 0;
  };
  struct Motion {
    int type = 0;                  // frame/field motion type as coded (2 frame or field, 1 field or 16x8, 3 dual prime)
    Vector mv[2][2];               // [first/second][forward/backward]
    int fieldSelect[2][2] = {};    // [first/second][forward/backward]
    Vector dmv;
  };

  uint32_t Show(int n) const { return m_br.Show(n); }
  void Dump(int n) { m_br.Dump(n); }
  uint32_t Get(int n);

  bool DecodeMacroblockModes(int& type, Motion& motion, bool& fieldDct);
  int DecodeMotionDelta(int fcode);
  int DecodeVectorComponent(int predictor, int fcode);
  void DecodeMotionVectors(int s, Motion& motion);
  bool DecodeIntraBlock(int component);
  bool DecodeNonIntraBlock(int& last);
  template <bool Mpeg1>
  bool IntraCoefficients(const CoefLookup& table, int sum);
  template <bool Mpeg1>
  bool NonIntraCoefficients(int& last);
  void ReadQuantiser();
  void MakeWeights();

  void PredictMacroblock(int type, const Motion& motion);
  void PredictFrameFrame(int dir, Vector mv, bool average);
  void PredictFieldInFrame(int dir, int destField, int refField, Vector mv, bool average);
  void PredictFieldPicture(int dir, int refField, Vector mv, int yOffset, int rows, bool average);
  void PredictDualPrime(const Motion& motion);
  // Predicts a w x h block (w 16 or 8) at (x, y) of the destination plane
  // from the reference plane at (x, y) + vector (half samples), both planes
  // described by origin, stride and size in samples.
  void PredictBlock(uint8_t* dst, const uint8_t* ref, int stride, int planeW, int planeH, int x, int y, int w,
                    int h, Vector mv, bool average);
  const FrameBuffer* ReferenceFor(int dir, int field) const;

  bool AddBlocks(int cbp, bool fieldDct);
  void ResetPredictors();

  // Sequence.
  int m_codedWidth = 0, m_codedHeight = 0;
  bool m_mpeg1 = false, m_vpe = false;
  uint8_t m_intraMatrix[64];
  uint8_t m_nonIntraMatrix[64];
  // Picture.
  PictureParameters m_pic;
  const uint8_t* m_scan;
  FrameBuffer m_current;
  const FrameBuffer* m_forward = nullptr;
  const FrameBuffer* m_backward = nullptr;
  int m_mbWidth = 0, m_mbRows = 0;  // macroblocks across, rows in this picture (a field's for field pictures)
  // Slice.
  BitReader m_br;
  int m_quantiser = 0;
  // The matrices times the quantiser, in scan order; m_weightsFor: the
  // quantiser they were made for (-1: to be made).
  int m_weightsFor = -1;
  uint16_t m_intraWeight[64];
  uint16_t m_nonIntraWeight[64];
  int m_dcPred[3] = {};
  Vector m_pmv[2][2];  // [first/second][forward/backward]
  int m_mbX = 0, m_mbY = 0;
  int m_lastType = 0;
  alignas(16) int16_t m_block[64];
  int m_blockLast[6] = {};
};

}  // namespace mpeg2

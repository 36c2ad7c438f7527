// Slices: macroblock parsing, inverse quantisation, prediction and the
// transforms' output into the frame buffer.
#include <cstdlib>
#include <cstring>

#include "cpu_features.h"
#include "mpeg2_decoder.h"
#include "mpeg2_tables.h"

namespace mpeg2 {
namespace {

// Decodes MPEG-1 and MPEG-2 slices into the current 4:2:0 frame buffer. SetSequence, SetMatrices
// and SetPicture fix geometry, weights and references first; DecodeSlice then walks the
// macroblocks and reads modes, quantiser, vectors and coefficient blocks in bitstream order.
// Non-intra macroblocks are predicted straight into the frame and the residual is added on top,
// while intra blocks are written directly. The bit reader, the DC and vector predictors, the
// weights and m_block are members shared by these steps, so their order matters. An undecodable
// code ends the slice, except in a motion vector.
inline int Saturate(int v) { return v < -2048 ? -2048 : v > 2047 ? 2047 : v; }

}  // namespace

// The non-intra matrix starts flat at 16. m_block starts at zero because the coefficient loops
// write only the coded places and rely on the rest being zero.
CMpeg2Decoder::CMpeg2Decoder() : m_dsp(&ChooseDsp(CpuFeatureFlags)), m_tables(GetTables()), m_scan(kZigZag) {
  std::memcpy(m_intraMatrix, kDefaultIntraMatrix, 64);
  std::memset(m_nonIntraMatrix, 16, 64);
  std::memset(m_block, 0, sizeof m_block);
}

// Must be followed by SetPicture before the next slice, since the macroblock counts are derived
// there from these sizes.
void CMpeg2Decoder::SetSequence(int codedWidth, int codedHeight, bool mpeg1, bool verticalPositionExtension) {
  m_codedWidth = codedWidth;
  m_codedHeight = codedHeight;
  m_mpeg1 = mpeg1;
  m_vpe = verticalPositionExtension;
}

// Null keeps the matrix already in place. Entries are in raster order, as MakeWeights looks them
// up through the scan table.
void CMpeg2Decoder::SetMatrices(const uint8_t* intra, const uint8_t* nonIntra) {
  if (intra) std::memcpy(m_intraMatrix, intra, 64);
  if (nonIntra) std::memcpy(m_nonIntraMatrix, nonIntra, 64);
  // No real scale is -1, so the next ReadQuantiser rebuilds the weights even if the scale itself
  // has not changed.
  m_weightsFor = -1;
}

// Call after SetSequence and before the picture's slices. The current buffer's description is
// copied, but the two references are kept as pointers and must stay valid until the last slice is
// decoded.
void CMpeg2Decoder::SetPicture(const PictureParameters& params, const FrameBuffer& current,
                               const FrameBuffer* forward, const FrameBuffer* backward) {
  m_pic = params;
  // An f_code below 1 would make the shift fcode - 1 in DecodeVectorComponent negative.
  for (auto& f : m_pic.fCode)
    for (int& c : f) c = c < 1 ? 1 : c;
  m_scan = m_pic.alternateScan ? kAlternateScan : kZigZag;
  // The weights are stored in scan order, so a change of scan makes them stale.
  m_weightsFor = -1;
  m_current = current;
  m_forward = forward;
  m_backward = backward;
  m_mbWidth = m_codedWidth / 16;
  // A field picture holds every second line, so it has half the rows: a coded height of 1088 gives
  // 68 rows for a frame and 34 for a field.
  m_mbRows = m_pic.structure == kFramePicture ? m_codedHeight / 16 : m_codedHeight / 32;
}

// ---------------------------------------------------------------- bits

uint32_t CMpeg2Decoder::Get(int n) { return m_br.Get(n); }

// ---------------------------------------------------------------- slice

void CMpeg2Decoder::ResetPredictors() {
  for (auto& r : m_pmv)
    for (Vector& v : r) v = Vector{};
}

// Used for the slice header and for macroblocks that carry their own scale. The linear scale is
// twice the code, so code 10 gives 20; the weights are rebuilt only when the scale differs from
// the one they were made for.
void CMpeg2Decoder::ReadQuantiser() {
  const int code = int(Get(5));
  m_quantiser = m_pic.qScaleType ? kNonLinearQuantiser[code] : code * 2;
  if (m_quantiser != m_weightsFor) MakeWeights();
}

// Multiplies scale and matrix once per scale change, so that each coefficient needs a single
// multiplication. Index i is the scan position, not the raster place. The largest product, 112 *
// 255 = 28560, fits 16 bits.
void CMpeg2Decoder::MakeWeights() {
  const int q = m_quantiser;
  for (int i = 0; i < 64; ++i) {
    m_intraWeight[i] = uint16_t(q * m_intraMatrix[m_scan[i]]);
    m_nonIntraWeight[i] = uint16_t(q * m_nonIntraMatrix[m_scan[i]]);
  }
  m_weightsFor = q;
}

// Returns silently on bad or exhausted data; macroblocks written up to then stay in the frame.
void CMpeg2Decoder::DecodeSlice(int code, const uint8_t* data, int length) {
  const Tables& t = m_tables;
  m_br = BitReader(data, uint32_t(length < 0 ? 0 : length));
  int row = code - 1;
  // Tall pictures extend the row by three bits above the seven of the start code: code 5 with
  // extension 1 gives row 4 + 128 = 132.
  if (m_vpe) row += int(Get(3)) << 7;
  if (row >= m_mbRows) return;
  ReadQuantiser();
  if (m_mpeg1) {
    while (Get(1)) Dump(8);
  } else if (Get(1)) {
    // In MPEG-2 the first flag announces eight bits of intra-slice information; further flagged
    // bytes follow as in MPEG-1.
    Dump(8);
    while (Get(1)) Dump(8);
  }
  auto increment = [&]() -> int {
    int inc = 0;
    // The bound ends a long run of stuffing or escape codes, which yield no increment by
    // themselves.
    for (int guard = 0; guard < 4096; ++guard) {
      const VlcEntry e = t.mba[Show(kMbaBits)];
      if (!e.length) return -1;
      Dump(e.length);
      if (e.value == kMbaStuffing) continue;
      // Each escape adds 33 and the sum is finished by an ordinary code: one escape followed by
      // the code for 2 gives 35.
      if (e.value == kMbaEscape) {
        inc += 33;
        continue;
      }
      return inc + e.value;
    }
    return -1;
  };
  int inc = increment();
  if (inc < 0) return;
  // The first increment counts from just before the row, so 1 means column 0. A larger one wraps:
  // with 45 columns, an increment of 47 lands in column 1 of the next row.
  m_mbX = inc - 1;
  m_mbY = row;
  while (m_mbX >= m_mbWidth) m_mbX -= m_mbWidth, ++m_mbY;
  // DecodeIntraBlock multiplies by 8 >> intraDcPrecision, so the reset value becomes 1024 at each
  // precision from 0 to 3.
  const int dcReset = 128 << m_pic.intraDcPrecision;
  m_dcPred[0] = m_dcPred[1] = m_dcPred[2] = dcReset;
  ResetPredictors();
  m_lastType = 0;

  const bool field = m_pic.structure != kFramePicture;
  const int parity = m_pic.structure == kBottomField ? 1 : 0;
  for (;;) {
    // Has to come before anything is written, as the position may have moved past the last row.
    if (m_mbY >= m_mbRows) return;
    int type;
    Motion motion;
    bool fieldDct;
    if (!DecodeMacroblockModes(type, motion, fieldDct)) return;
    if (type & kMbQuant) ReadQuantiser();
    if (type & kMbIntra) {
      // Concealment vectors are parsed to keep the reader and predictors in step, but not used for
      // prediction. An intra type has no direction flags, so motion.type is the single-vector
      // default set by DecodeMacroblockModes. A marker bit follows.
      if (m_pic.concealmentVectors) {
        DecodeMotionVectors(0, motion);
        Dump(1);
      } else {
        ResetPredictors();
      }
      // A field picture writes every second line of the frame: the pitch doubles and the bottom
      // field starts one line down.
      const int pitch = m_codedWidth * (field ? 2 : 1);
      const int cpitch = pitch / 2;
      const int fieldOffset = field && parity ? m_codedWidth : 0;
      uint8_t* y = m_current.y + fieldOffset + m_mbY * 16 * pitch + m_mbX * 16;
      uint8_t* dst[6];
      int strides[6];
      // With field DCT, blocks 0 and 1 hold the macroblock's even lines and 2 and 3 the odd ones.
      // At width 720, block 2 then starts 720 bytes below block 0 instead of 5760, and all four
      // step by 1440.
      const int ls = fieldDct ? pitch * 2 : pitch;
      dst[0] = y, dst[1] = y + 8;
      dst[2] = y + (fieldDct ? pitch : 8 * pitch), dst[3] = dst[2] + 8;
      const int coff = (field && parity ? m_codedWidth / 2 : 0) + m_mbY * 8 * cpitch + m_mbX * 8;
      dst[4] = m_current.u + coff, dst[5] = m_current.v + coff;
      for (int i = 0; i < 4; ++i) strides[i] = ls;
      strides[4] = strides[5] = cpitch;
      for (int i = 0; i < 6; ++i) {
        if (!DecodeIntraBlock(i)) {
          // The failed block may have left some coefficients behind, and they would leak into the
          // next block decoded.
          std::memset(m_block, 0, sizeof m_block);
          return;
        }
        m_dsp->copy(m_block, dst[i], strides[i]);
      }
      // Type D macroblocks end with one extra bit.
      if (m_pic.codingType == kCodingD) Dump(1);
    } else {
      // DC prediction runs only across consecutive intra macroblocks, so the next one starts again
      // from the middle value.
      m_dcPred[0] = m_dcPred[1] = m_dcPred[2] = dcReset;
      if (type & kMbForward) DecodeMotionVectors(0, motion);
      if (type & kMbBackward) DecodeMotionVectors(1, motion);
      if (m_pic.codingType == kCodingP && !(type & kMbForward)) {
        // No motion: the co-located block of the reference (the field of
        // the same parity in a field picture).
        motion = Motion{};
        motion.type = field ? 1 : 2;
        motion.fieldSelect[0][0] = parity;
        ResetPredictors();
        // Without this flag PredictMacroblock would do nothing and the residual would be added to
        // old frame contents.
        type |= kMbForward;
      }
      // Must precede AddBlocks, which adds the residual to what is already in the frame.
      PredictMacroblock(type, motion);
      if (type & kMbPattern) {
        const VlcEntry e = t.cbp[Show(kCbpBits)];
        if (!e.length) return;
        Dump(e.length);
        if (!AddBlocks(e.value, fieldDct)) return;
      }
    }
    if (m_br.Exhausted()) return;  // the data ran out
    m_lastType = type;
    if (++m_mbX >= m_mbWidth) m_mbX = 0, ++m_mbY;
    // A start code begins with 23 zero bits, a pattern that no macroblock increment code shares.
    if (Show(23) == 0) return;  // the next start code
    inc = increment();
    if (inc < 0) return;
    // An increment of 1 means the very next macroblock; 4 means three skipped ones to be filled by
    // prediction first.
    for (int skipped = 1; skipped < inc; ++skipped) {
      if (m_mbY >= m_mbRows) return;
      m_dcPred[0] = m_dcPred[1] = m_dcPred[2] = dcReset;
      if (m_pic.codingType == kCodingB) {
        // The previous macroblock's directions with the first predictors'
        // vectors: one frame prediction in a frame picture, the field of
        // the same parity in a field picture. After a field or 16x8
        // macroblock this is not a repeat of its two predictions.
        Motion reuse;
        reuse.type = field ? 1 : 2;
        for (int s = 0; s < 2; ++s) reuse.mv[0][s] = m_pmv[0][s], reuse.fieldSelect[0][s] = parity;
        // After an intra macroblock there is no direction to reuse, and the frame is left as it
        // is.
        if (m_lastType & (kMbForward | kMbBackward)) PredictMacroblock(m_lastType, reuse);
      } else {
        Motion zero;
        zero.type = field ? 1 : 2;
        zero.fieldSelect[0][0] = parity;
        // A skipped macroblock here means zero motion, and the next coded vector is a difference
        // from zero too.
        ResetPredictors();
        PredictMacroblock(kMbForward, zero);
      }
      if (++m_mbX >= m_mbWidth) m_mbX = 0, ++m_mbY;
    }
  }
}

// Picks the type table by picture coding type, then reads the motion type and DCT flag only where
// they are coded. The number in motion.type depends on the structure: in a frame picture 1 is
// field, 2 frame and 3 dual prime; in a field picture 1 is field, 2 is 16x8 and 3 dual prime. Zero
// is rejected.
bool CMpeg2Decoder::DecodeMacroblockModes(int& type, Motion& motion, bool& fieldDct) {
  const Tables& t = m_tables;
  const VlcEntry* table = m_pic.codingType == kCodingI   ? t.mbTypeI
                          : m_pic.codingType == kCodingP ? t.mbTypeP
                          : m_pic.codingType == kCodingB ? t.mbTypeB
                                                         : t.mbTypeD;
  const VlcEntry e = table[Show(kMbTypeBits)];
  if (!e.length) return false;
  Dump(e.length);
  type = e.value;
  fieldDct = false;
  if (m_pic.structure == kFramePicture) {
    motion.type = 2;
    // MPEG-1 streams have neither of these fields and m_mpeg1 is not tested here, so
    // framePredFrameDct has to be set for them.
    if (!m_pic.framePredFrameDct && (type & (kMbForward | kMbBackward))) {
      motion.type = int(Get(2));
      if (motion.type == 0) return false;
    }
    if (!m_pic.framePredFrameDct && (type & (kMbIntra | kMbPattern))) fieldDct = Get(1) != 0;
  } else {
    motion.type = 1;
    if (type & (kMbForward | kMbBackward)) {
      motion.type = int(Get(2));
      if (motion.type == 0) return false;
    }
  }
  return true;
}

// Adds a coded difference to the predictor and wraps the sum into -16 * f .. 16 * f - 1. With
// fcode 2, a code of 3 and a residual of 1 give (2 << 1) + 1 + 1 = 6; a predictor of 30 makes 36,
// which is over 31 and wraps to 36 - 64 = -28.
int CMpeg2Decoder::DecodeVectorComponent(int predictor, int fcode) {
  const Tables& t = m_tables;
  const VlcEntry e = t.motion[Show(kMotionBits)];
  if (!e.length) {
    Dump(1);  // undecodable: a wrong vector; the slice's end is found by the next codes
    return predictor;
  }
  Dump(e.length);
  const int rsize = fcode - 1;
  int delta = e.value;
  if (rsize && delta) {
    const int residual = int(Get(rsize));
    const int magnitude = ((std::abs(delta) - 1) << rsize) + residual + 1;
    delta = delta < 0 ? -magnitude : magnitude;
  }
  const int f = 1 << rsize;
  int v = predictor + delta;
  if (v < -16 * f) v += 32 * f;
  if (v >= 16 * f) v -= 32 * f;
  return v;
}

// Reads the vectors of direction s (0 forward, 1 backward) and updates the predictors. A
// macroblock with one vector sets both predictor rows, so that a later one with two vectors finds
// a valid start in each.
void CMpeg2Decoder::DecodeMotionVectors(int s, Motion& motion) {
  const int fx = m_pic.fCode[s][0], fy = m_pic.fCode[s][1];
  // One bit 0 means 0, "10" means 1 and "11" means -1.
  auto dmv = [&]() -> int {
    if (!Get(1)) return 0;
    return Get(1) ? -1 : 1;
  };
  if (m_pic.structure == kFramePicture) {
    if (motion.type == 1) {  // field prediction: two vectors
      for (int r = 0; r < 2; ++r) {
        motion.fieldSelect[r][s] = int(Get(1));
        const int x = DecodeVectorComponent(m_pmv[r][s].x, fx);
        // Predictors are kept in frame lines, but a field vector counts field lines. A stored 12
        // is halved to 6, a difference of 1 makes 7, and 14 is stored back.
        const int y = DecodeVectorComponent(m_pmv[r][s].y >> 1, fy);
        m_pmv[r][s] = {x, y * 2};
        motion.mv[r][s] = {x, y};
      }
      return;
    }
    if (motion.type == 3) {  // dual prime
      const int x = DecodeVectorComponent(m_pmv[0][s].x, fx);
      // Each small correction directly follows its own component in the stream, so these four
      // reads cannot be regrouped.
      const int dx = dmv();
      const int y = DecodeVectorComponent(m_pmv[0][s].y >> 1, fy);
      const int dy = dmv();
      m_pmv[0][s] = m_pmv[1][s] = {x, y * 2};
      motion.mv[0][s] = {x, y};
      motion.dmv = {dx, dy};
      return;
    }
    const int x = DecodeVectorComponent(m_pmv[0][s].x, fx);
    const int y = DecodeVectorComponent(m_pmv[0][s].y, fy);
    m_pmv[0][s] = m_pmv[1][s] = motion.mv[0][s] = {x, y};
    return;
  }
  // No halving here: in a field picture both vectors and predictors already count field lines.
  // Each half keeps its own predictor row.
  if (motion.type == 2) {  // 16x8: two vectors
    for (int r = 0; r < 2; ++r) {
      motion.fieldSelect[r][s] = int(Get(1));
      const int x = DecodeVectorComponent(m_pmv[r][s].x, fx);
      const int y = DecodeVectorComponent(m_pmv[r][s].y, fy);
      m_pmv[r][s] = motion.mv[r][s] = {x, y};
    }
    return;
  }
  if (motion.type == 3) {
    const int x = DecodeVectorComponent(m_pmv[0][s].x, fx);
    const int dx = dmv();
    const int y = DecodeVectorComponent(m_pmv[0][s].y, fy);
    const int dy = dmv();
    m_pmv[0][s] = m_pmv[1][s] = motion.mv[0][s] = {x, y};
    motion.dmv = {dx, dy};
    return;
  }
  motion.fieldSelect[0][s] = int(Get(1));
  const int x = DecodeVectorComponent(m_pmv[0][s].x, fx);
  const int y = DecodeVectorComponent(m_pmv[0][s].y, fy);
  m_pmv[0][s] = m_pmv[1][s] = motion.mv[0][s] = {x, y};
}

// ---------------------------------------------------------------- blocks

namespace {

// One run-level pair of a coefficient table: 1 a coefficient, 0 the end of
// the block, -1 no code. The reader is a local copy, kept in registers
// through the block.
template <bool Mpeg1>
inline int ReadCoefficient(BitReader& br, const CoefLookup& table, int& run, int& level) {
  const uint32_t w = br.Peek();
  const CoefEntry& c = table.At(w >> 16);
  // An unfilled entry is all zero, so it also arrives here as run 0 and is told apart only by its
  // length.
  if (c.run < kCoefEob) {
    if (!c.length) return -1;
    // The sign bit follows the code (at most 16 bits) within the 32 read.
    run = c.run;
    // Shifting out the code leaves the sign bit on top.
    level = (w << c.length) & 0x80000000u ? -c.level : c.level;
    br.Dump(c.length + 1);
    return 1;
  }
  if (c.run == kCoefEob) {
    br.Dump(c.length);
    return 0;
  }
  // Escape: six bits of run and the level, all within the 32 read.
  run = int(w >> 20) & 63;
  // The MPEG-1 level has 8 bits, and 0 or 128 announce a second byte: 0 then 200 is 200, 128 then
  // 100 is 100 - 256 = -156, while a plain 200 is -56. The total is 20 or 28 bits.
  if (Mpeg1) {
    level = int(w >> 12) & 255;
    if (level == 0) {
      level = int(w >> 4) & 255;
      br.Dump(28);
    } else if (level == 128) {
      level = int((w >> 4) & 255) - 256;
      br.Dump(28);
    } else {
      if (level > 128) level -= 256;
      br.Dump(20);
    }
  } else {
    // MPEG-2 has one 12-bit two's complement level, so 4095 is -1; 6 + 6 + 12 bits are consumed.
    level = int(w >> 8) & 4095;
    if (level >= 2048) level -= 4096;
    br.Dump(24);
  }
  return 1;
}

// A dequantised magnitude with its sign, within -2048..2047; MPEG-1 makes
// it odd.
template <bool Mpeg1>
inline int Signed(int magnitude, int level) {
  // An even magnitude goes down by one and an odd one stays: 6 becomes 5, 7 remains 7. Zero is
  // left alone, and the limits apply afterwards.
  if (Mpeg1 && magnitude) magnitude = (magnitude - 1) | 1;
  return level < 0 ? -(magnitude < 2048 ? magnitude : 2048) : (magnitude < 2047 ? magnitude : 2047);
}

}  // namespace

// Components 0 to 3 are luma and share one DC predictor; 4 and 5 have their own. The DC goes into
// m_block first, then the remaining coefficients.
bool CMpeg2Decoder::DecodeIntraBlock(int component) {
  const Tables& t = m_tables;
  const int cc = component < 4 ? 0 : component - 3;
  const VlcEntry e = (cc ? t.dcChroma : t.dcLuma)[Show(kDcBits)];
  if (!e.length) return false;
  Dump(e.length);
  int diff = 0;
  if (e.value) {
    diff = int(Get(e.value));
    // Values with a clear top bit are negative. With size 3, the bits 101 give 5 and 010 give 2 -
    // 7 = -5.
    if (diff < (1 << (e.value - 1))) diff -= (1 << e.value) - 1;
  }
  m_dcPred[cc] += diff;
  int16_t* b = m_block;
  const int dc = Saturate(m_dcPred[cc] * (8 >> m_pic.intraDcPrecision));
  b[0] = int16_t(dc);
  if (m_pic.codingType == kCodingD) return true;
  // The table whose first code is special is not used here, because an intra block may end right
  // after its DC.
  const CoefLookup& table = m_pic.intraVlcFormat ? t.intra1 : t.next;
  return m_mpeg1 ? IntraCoefficients<true>(table, dc) : IntraCoefficients<false>(table, dc);
}

// Reads coefficients after the DC, which is scan position 0, so a first run of 0 lands on position
// 1. The sum starts with the DC because it counts for the parity test at the end.
template <bool Mpeg1>
bool CMpeg2Decoder::IntraCoefficients(const CoefLookup& table, int sum) {
  int16_t* b = m_block;
  const uint8_t* scan = m_scan;
  const uint16_t* weight = m_intraWeight;
  BitReader br = m_br;
  for (int idx = 0;;) {
    int run, level;
    const int r = ReadCoefficient<Mpeg1>(br, table, run, level);
    if (r <= 0) {
      // Each way out of the loop must store the local reader back, or the next block would reread
      // the same bits.
      m_br = br;
      if (r < 0) return false;
      break;
    }
    idx += run + 1;
    // Stops before the scan and weight tables are read past their 64 entries.
    if (idx > 63) {
      m_br = br;
      break;
    }
    const int pos = scan[idx];
    const int v = Signed<Mpeg1>((std::abs(level) * weight[idx]) >> 4, level);
    b[pos] = int16_t(v);
    sum += v;
  }
  // MPEG-2 mismatch control: an even sum flips the lowest bit of the last coefficient, which makes
  // the sum odd.
  if (!Mpeg1 && !(sum & 1)) b[63] ^= 1;
  return true;
}

bool CMpeg2Decoder::DecodeNonIntraBlock(int& last) {
  return m_mpeg1 ? NonIntraCoefficients<true>(last) : NonIntraCoefficients<false>(last);
}

// Starts before position 0 since no separate DC exists. Only the first code uses the special
// table, in which a leading 1 is a coefficient and not part of an end code. last returns the
// highest scan position in use.
template <bool Mpeg1>
bool CMpeg2Decoder::NonIntraCoefficients(int& last) {
  const Tables& t = m_tables;
  int16_t* b = m_block;
  const uint8_t* scan = m_scan;
  const uint16_t* weight = m_nonIntraWeight;
  int sum = 0;
  int lastIdx = 0;
  BitReader br = m_br;
  const CoefLookup* table = &t.first;
  for (int idx = -1;;) {
    int run, level;
    const int r = ReadCoefficient<Mpeg1>(br, *table, run, level);
    table = &t.next;
    if (r <= 0) {
      m_br = br;
      if (r < 0) return false;
      break;
    }
    idx += run + 1;
    if (idx > 63) {
      m_br = br;
      break;
    }
    const int pos = scan[idx];
    const int v = Signed<Mpeg1>(((2 * std::abs(level) + 1) * weight[idx]) >> 5, level);
    b[pos] = int16_t(v);
    sum += v;
    lastIdx = idx;
  }
  if (!Mpeg1 && !(sum & 1)) {
    b[63] ^= 1;
    // The flipped coefficient may now be nonzero, so the transform must be told to cover the full
    // block.
    lastIdx = 63;
  }
  // The shortcut of a lone DC needs the DC in raster place 0.
  if (lastIdx == 0 && scan[0] != 0) lastIdx = 63;
  last = lastIdx;
  return true;
}

// Block i is coded when bit 32 >> i of the pattern is set: 60 means the four luma blocks and no
// chroma. Block addresses follow the same field rules as intra macroblocks.
bool CMpeg2Decoder::AddBlocks(int cbp, bool fieldDct) {
  const bool field = m_pic.structure != kFramePicture;
  const int parity = m_pic.structure == kBottomField ? 1 : 0;
  const int pitch = m_codedWidth * (field ? 2 : 1);
  const int cpitch = pitch / 2;
  uint8_t* y = m_current.y + (field && parity ? m_codedWidth : 0) + m_mbY * 16 * pitch + m_mbX * 16;
  const int coff = (field && parity ? m_codedWidth / 2 : 0) + m_mbY * 8 * cpitch + m_mbX * 8;
  uint8_t* dst[6] = {y, y + 8, y + (fieldDct ? pitch : 8 * pitch), nullptr, m_current.u + coff, m_current.v + coff};
  dst[3] = dst[2] + 8;
  const int ls = fieldDct ? pitch * 2 : pitch;
  for (int i = 0; i < 6; ++i) {
    if (!(cbp & (32 >> i))) continue;
    int last;
    if (!DecodeNonIntraBlock(last)) {
      std::memset(m_block, 0, sizeof m_block);
      return false;
    }
    m_dsp->add(m_block, dst[i], i < 4 ? ls : cpitch, last);
  }
  return true;
}

// ---------------------------------------------------------------- prediction

const FrameBuffer* CMpeg2Decoder::ReferenceFor(int dir, int field) const {
  const int parity = m_pic.structure == kBottomField ? 1 : 0;
  // The second field of a P frame can refer to the first field, which lies in the current buffer
  // and not in the forward reference.
  if (dir == 0 && m_pic.secondField && m_pic.codingType == kCodingP && m_pic.structure != kFramePicture &&
      field != parity)
    return &m_current;
  return dir == 0 ? m_forward : m_backward;
}

// Positions are in half samples: x = 16 with mv.x = -5 gives 27, whole sample 13 plus a half. Both
// limits are even, so a block pushed to the far edge has no half step and needs no sample beyond
// the plane.
void CMpeg2Decoder::PredictBlock(uint8_t* dst, const uint8_t* ref, int stride, int planeW, int planeH, int x, int y,
                                 int w, int h, Vector mv, bool average) {
  int px = 2 * x + mv.x, py = 2 * y + mv.y;
  const int maxX = 2 * (planeW - w), maxY = 2 * (planeH - h);
  if (maxX < 0 || maxY < 0) return;
  px = px < 0 ? 0 : px > maxX ? maxX : px;
  py = py < 0 ? 0 : py > maxY ? maxY : py;
  const int half = (px & 1) | ((py & 1) << 1);
  // Selects among 16 routines: averaging adds 8, an 8-wide block 4, a vertical half step 2 and a
  // horizontal one 1.
  const int index = (average ? 8 : 0) | (w == 8 ? 4 : 0) | half;
  m_dsp->motion[index](dst, ref + (py >> 1) * stride + (px >> 1), stride, h);
}

// One field (or a frame, field = -1) of `ref` predicted into the same
// geometry of the current frame: luma rows at yLuma, chroma at yLuma / 2.
void CMpeg2Decoder::PredictFieldPicture(int dir, int refField, Vector mv, int yOffset, int rows, bool average) {
  const FrameBuffer* ref = ReferenceFor(dir, refField);
  // Without a reference the destination keeps its contents.
  if (!ref || !ref->y) return;
  const int parity = m_pic.structure == kBottomField ? 1 : 0;
  const int w = m_codedWidth, h = m_codedHeight / 2, stride = 2 * m_codedWidth;
  const int x = m_mbX * 16, y = m_mbY * 16 + yOffset;
  PredictBlock(m_current.y + parity * w + y * stride + x, ref->y + refField * w, stride, w, h, x, y, 16, rows, mv,
               average);
  // Chroma has half the resolution, and the division rounds towards zero: -3 becomes -1.
  const Vector cmv{mv.x / 2, mv.y / 2};
  const int cw = w / 2, cstride = stride / 2, cx = x / 2, cy = y / 2;
  PredictBlock(m_current.u + parity * cw + cy * cstride + cx, ref->u + refField * cw, cstride, cw, h / 2, cx, cy, 8,
               rows / 2, cmv, average);
  PredictBlock(m_current.v + parity * cw + cy * cstride + cx, ref->v + refField * cw, cstride, cw, h / 2, cx, cy, 8,
               rows / 2, cmv, average);
}

void CMpeg2Decoder::PredictFrameFrame(int dir, Vector mv, bool average) {
  const FrameBuffer* ref = ReferenceFor(dir, 0);
  if (!ref || !ref->y) return;
  // Whole-sample vectors are doubled to half samples before the chroma vector is derived from
  // them.
  if (m_pic.fullPel[dir]) mv = {mv.x * 2, mv.y * 2};
  const int w = m_codedWidth, h = m_codedHeight;
  const int x = m_mbX * 16, y = m_mbY * 16;
  PredictBlock(m_current.y + y * w + x, ref->y, w, w, h, x, y, 16, 16, mv, average);
  const Vector cmv{mv.x / 2, mv.y / 2};
  const int cw = w / 2, cx = x / 2, cy = y / 2;
  PredictBlock(m_current.u + cy * cw + cx, ref->u, cw, cw, h / 2, cx, cy, 8, 8, cmv, average);
  PredictBlock(m_current.v + cy * cw + cx, ref->v, cw, cw, h / 2, cx, cy, 8, 8, cmv, average);
}

// A field of the current frame picture from a field of the reference.
void CMpeg2Decoder::PredictFieldInFrame(int dir, int destField, int refField, Vector mv, bool average) {
  const FrameBuffer* ref = ReferenceFor(dir, refField);
  if (!ref || !ref->y) return;
  const int w = m_codedWidth, h = m_codedHeight / 2, stride = 2 * w;
  // Rows count lines of one field, so a 16-line macroblock starts at m_mbY * 8 and covers 8 lines
  // of each.
  const int x = m_mbX * 16, y = m_mbY * 8;
  PredictBlock(m_current.y + destField * w + y * stride + x, ref->y + refField * w, stride, w, h, x, y, 16, 8, mv,
               average);
  const Vector cmv{mv.x / 2, mv.y / 2};
  const int cw = w / 2, cstride = w, cx = x / 2, cy = y / 2;
  PredictBlock(m_current.u + destField * cw + cy * cstride + cx, ref->u + refField * cw, cstride, cw, h / 2, cx, cy,
               8, 4, cmv, average);
  PredictBlock(m_current.v + destField * cw + cy * cstride + cx, ref->v + refField * cw, cstride, cw, h / 2, cx, cy,
               8, 4, cmv, average);
}

void CMpeg2Decoder::PredictDualPrime(const Motion& motion) {
  const Vector mv = motion.mv[0][0];
  // Scales the vector to the other field's distance, with halves rounded away from zero: for m =
  // 1, 3 gives 2 and -3 gives -2. The vertical offset e allows for the line shift between opposite
  // fields.
  auto scaled = [&](int m, int e) {
    const int x = ((mv.x * m + (mv.x > 0)) >> 1) + motion.dmv.x;
    const int y = ((mv.y * m + (mv.y > 0)) >> 1) + e + motion.dmv.y;
    return Vector{x, y};
  };
  if (m_pic.structure == kFramePicture) {
    // Top field: same parity with the vector, the bottom reference field
    // with the first derived vector; bottom field likewise from the top.
    PredictFieldInFrame(0, 0, 0, mv, false);
    // The second call for each field averages with the first, so the order within a pair is fixed.
    PredictFieldInFrame(0, 0, 1, scaled(1, -1), true);
    PredictFieldInFrame(0, 1, 1, mv, false);
    PredictFieldInFrame(0, 1, 0, scaled(3, 1), true);
    return;
  }
  const int parity = m_pic.structure == kBottomField ? 1 : 0;
  PredictFieldPicture(0, parity, mv, 0, 16, false);
  PredictFieldPicture(0, 1 - parity, scaled(1, parity ? 1 : -1), 0, 16, true);
}

void CMpeg2Decoder::PredictMacroblock(int type, const Motion& motion) {
  if (motion.type == 3) {
    PredictDualPrime(motion);
    return;
  }
  // The first direction present overwrites and the second averages with it, so a backward-only
  // macroblock is not mixed with old contents.
  bool average = false;
  for (int dir = 0; dir < 2; ++dir) {
    if (!(type & (dir ? kMbBackward : kMbForward))) continue;
    if (m_pic.structure == kFramePicture) {
      if (motion.type == 1) {
        PredictFieldInFrame(dir, 0, motion.fieldSelect[0][dir], motion.mv[0][dir], average);
        PredictFieldInFrame(dir, 1, motion.fieldSelect[1][dir], motion.mv[1][dir], average);
      } else {
        PredictFrameFrame(dir, motion.mv[0][dir], average);
      }
    } else if (motion.type == 2) {
      PredictFieldPicture(dir, motion.fieldSelect[0][dir], motion.mv[0][dir], 0, 8, average);
      PredictFieldPicture(dir, motion.fieldSelect[1][dir], motion.mv[1][dir], 8, 8, average);
    } else {
      PredictFieldPicture(dir, motion.fieldSelect[0][dir], motion.mv[0][dir], 0, 16, average);
    }
    average = true;
  }
}

}  // namespace mpeg2

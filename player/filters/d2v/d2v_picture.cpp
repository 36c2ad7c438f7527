// Picture, slice, macroblock and block decoding of CD2VDecoder.
//
// Damaged data: an invalid code abandons the rest of its slice (error codes
// 1 to 5 and 10) and decoding goes on at the next slice start code; the
// macroblocks not decoded keep what the frame store held. A start code that
// is not a slice where a slice is expected ends the picture.
#include <algorithm>
#include <cstring>

#include "d2v_decoder.h"
#include "d2v_idct.h"
#include "d2v_pixels.h"
#include "d2v_tables.h"
#include "d2v_vlc.h"

namespace d2v {
namespace {

// DecodeSlice clears the slice-level codes once it has abandoned a slice, while kErrorStartCode
// stays set until something else, such as OutputFrame, resets errorCode_.
enum ErrorCode : int {
  kErrorCoefficient = 1,
  kErrorMacroblockType = 2,
  kErrorCodedBlockPattern = 3,
  kErrorAddressIncrement = 4,
  kErrorMotionType = 5,
  kErrorStartCode = 10,
};

enum SliceResult { kSliceNext, kPictureEnd };

}  // namespace

// The mask keeps the table index within 0 to 31. On the linear scale, code 10 gives 20.
void CD2VDecoder::SetQuantiserScale(int code) {
  quantiserScale_ = qScaleType_ ? kNonLinearScale[code & 31] : (code & 31) * 2;
}

// The predictors restart at zero instead of mid-grey because PutIntraBlock adds 128 after the
// transform.
void CD2VDecoder::ResetDcPredictors() { dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 0; }

void CD2VDecoder::DecodeNextPicture(bool output, uint8_t* destination, int pitch) {
  // A frame picture drops a first field left without its partner, so that field pairing starts
  // afresh.
  if (pictureStructure_ == 3) secondField_ = false;
  const bool valid = pictureStructure_ >= 1 && pictureStructure_ <= 3 && pictureCodingType_ >= 1 &&
                     pictureCodingType_ <= 3;
  if (!valid) return;  // MPEG-1 or damaged headers: nothing to decode
  const bool isB = pictureCodingType_ == 3;
  if (isB) {
    current_ = &frames_[kAux];
  } else {
    // After the swap forward_ names the newer finished reference, and backward_ the older one,
    // which is overwritten. The second field of a frame must not swap, or its lines would land in
    // a different store from the first field's.
    if (pictureStructure_ == 3 || !secondField_) std::swap(forward_, backward_);
    current_ = &frames_[backward_];
  }
  current_->progressive = progressiveFrame_;
  ++counters_.pictures;

  // A field picture covers half the macroblock rows: 45 x 36 macroblocks make 1620 for a frame and
  // 810 for a field.
  int macroblocks = mbWidth_ * mbHeight_;
  if (pictureStructure_ != 3) macroblocks /= 2;
  while (DecodeSlice(&macroblocks) && !exhausted_) {
  }

  // With field pictures, output waits for the second field, so that a pair yields one frame.
  if (output && (pictureStructure_ == 3 || secondField_))
    OutputFrame(isB ? frames_[kAux] : frames_[forward_], destination, pitch);
  if (pictureStructure_ != 3) secondField_ = !secondField_;
}

// Decodes one slice; false when the picture ends. `macroblocks` holds the
// picture's macroblock count.
bool CD2VDecoder::DecodeSlice(int* macroblocks) {
  const int count = *macroblocks;
  NextStartCode();
  const uint32_t code = Get(32);
  if (code < 0x101 || code > 0x1AF) {
    errorCode_ = kErrorStartCode;
    return false;
  }
  // Tall pictures have more rows than the start code can number, so three more bits count steps of
  // 128 rows.
  const int extension = verticalSize_ > 2800 ? int(Get(3)) : 0;
  int quantiserCode = int(Get(5));
  SetQuantiserScale(quantiserCode);
  if (Show(1)) {
    Flush(1);
    Get(8);  // intra_slice and reserved bits
    while (Show(1) && !exhausted_) {
      Flush(1);
      Get(8);
    }
  }
  Flush(1);  // extra_bit_slice

  // Sums one address increment: an escape followed by the code for 2 gives 33 + 2 = 35, and
  // stuffing adds nothing. The guard bounds a long run of escapes or stuffing, which then fails
  // like an invalid code.
  auto readIncrement = [this]() -> int {
    int increment = 0;
    for (int guard = 0; guard < 4096; ++guard) {
      const VlcEntry& e = Vlc().addressIncrement.Look(Show32());
      if (e.value == kVlcInvalid) return -1;
      Flush(e.length);
      if (e.value == kMbaEscape)
        increment += 33;
      else if (e.value != kMbaStuffing)
        return increment + e.value;
    }
    return -1;
  };

  const int firstIncrement = readIncrement();
  // The low byte of the start code is the row counted from 1. With 45 macroblocks per row, code
  // 0x103 and a first increment of 1 give (3 - 1) * 45 + 1 - 1 = 90, the start of the third row.
  int address = (extension * 128 + int(code & 0xFF) - 1) * mbWidth_ + firstIncrement - 1;
  if (firstIncrement < 1 || address >= count) return true;  // a slice outside the picture
  ResetDcPredictors();
  MotionState ms;
  for (;;) {
    if (!DecodeMacroblock(address, ms, quantiserCode, false)) {
      errorCode_ = 0;
      return true;
    }
    // Passing the last macroblock ends the picture without looking for another start code.
    if (++address >= count) return false;
    // No macroblock begins with 23 zero bits; they lead into the next start code and so end the
    // slice.
    if (Show(23) == 0 || exhausted_) return true;
    const int increment = readIncrement();
    // The address is already one past the last macroblock: with address 10 and increment 3,
    // macroblocks 10 and 11 are skipped and 12 is coded. Checking the whole gap first keeps all
    // three inside the picture.
    if (increment < 1 || address + increment - 1 >= count) {
      errorCode_ = 0;  // kErrorAddressIncrement, abandoned with the slice
      return true;
    }
    for (int k = 1; k < increment; ++k) {
      DecodeMacroblock(address, ms, quantiserCode, true);
      ++address;
    }
  }
}

bool CD2VDecoder::ReadMacroblockModes(int& type, int& motionType, int& dctType) {
  const VlcTable& table = pictureCodingType_ == 1   ? Vlc().mbTypeI
                          : pictureCodingType_ == 2 ? Vlc().mbTypeP
                                                    : Vlc().mbTypeB;
  const VlcEntry& e = table.Look(Show32());
  if (e.value == kVlcInvalid) {
    errorCode_ = kErrorMacroblockType;
    return false;
  }
  Flush(e.length);
  type = e.value;
  motionType = 0;
  if (type & (kMbForward | kMbBackward)) {
    // The two bits are absent when the picture is restricted to frame prediction, where type 2 is
    // implied. Zero is not a valid motion type.
    motionType = (pictureStructure_ == 3 && framePredFrameDct_) ? 2 : int(Get(2));
    if (motionType == 0) {
      errorCode_ = kErrorMotionType;
      return false;
    }
  } else if ((type & kMbIntra) && concealmentVectors_) {
    motionType = pictureStructure_ == 3 ? 2 : 1;  // frame or field vector
  }
  dctType = 0;
  if (pictureStructure_ == 3 && !framePredFrameDct_ && (type & (kMbIntra | kMbPattern))) dctType = int(Get(1));
  return true;
}

// Parses all bits of a coded macroblock before Predict and Reconstruct touch the frame store, so a
// damaged code leaves that macroblock's area as it was. A false result makes DecodeSlice abandon
// the slice.
bool CD2VDecoder::DecodeMacroblock(int address, MotionState& ms, int& quantiserCode, bool skipped) {
  int type = 0, motionType = 0, dctType = 0;
  const int parity = pictureStructure_ == 2 ? 1 : 0;
  if (skipped) {
    ResetDcPredictors();
    if (pictureCodingType_ == 1) return true;  // no skipping in I pictures; keep the store
    if (pictureCodingType_ == 2) {
      std::memset(ms.pmv, 0, sizeof(ms.pmv));
      std::memset(ms.mv, 0, sizeof(ms.mv));
      type = kMbForward;
    } else {
      // A skipped B macroblock repeats the directions of the last coded one. Forward is the
      // fallback when that one had none, as after an intra macroblock.
      type = ms.lastType & (kMbForward | kMbBackward);
      if (!type) type = kMbForward;
      // The previous macroblock's vectors, as their predictors hold them.
      for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t) ms.mv[0][s][t] = ms.pmv[0][s][t];
    }
    ms.fieldSelect[0][0] = ms.fieldSelect[0][1] = parity;
    // A skipped macroblock has no coefficients, so the prediction is already the final result.
    Predict(address, type, pictureStructure_ == 3 ? 2 : 1, ms);
    return true;
  }

  if (!ReadMacroblockModes(type, motionType, dctType)) return false;
  if (type & kMbQuant) {
    quantiserCode = int(Get(5));
    SetQuantiserScale(quantiserCode);
  }
  const bool intra = (type & kMbIntra) != 0;
  // Concealment vectors use the forward syntax. They must be read to stay in step with the bits,
  // though an intra macroblock is not predicted from them here.
  if ((type & kMbForward) || (intra && concealmentVectors_))
    if (!ReadMotionVectors(ms, 0, motionType)) return false;
  if (type & kMbBackward)
    if (!ReadMotionVectors(ms, 1, motionType)) return false;
  if (intra && concealmentVectors_) Flush(1);  // marker bit

  int cbp = 0;
  if (type & kMbPattern) {
    const VlcEntry& e = Vlc().codedBlockPattern.Look(Show32());
    if (e.value == kVlcInvalid) {
      errorCode_ = kErrorCodedBlockPattern;
      return false;
    }
    Flush(e.length);
    cbp = e.value;
    // The two extra chroma flags of 4:2:2 go below the six from the table, since ReadBlocks tests
    // block 0 at the highest bit.
    if (chromaFormat_ == 2) cbp = cbp << 2 | int(Get(2));
  } else if (intra) {
    cbp = (1 << blockCount_) - 1;
  }

  if (!intra) ResetDcPredictors();
  if (intra && !concealmentVectors_) std::memset(ms.pmv, 0, sizeof(ms.pmv));
  if (pictureCodingType_ == 2 && !intra && !(type & kMbForward)) {
    // 7.6.3.5: no forward motion in a P picture means a zero vector.
    std::memset(ms.pmv, 0, sizeof(ms.pmv));
    std::memset(ms.mv, 0, sizeof(ms.mv));
    ms.fieldSelect[0][0] = parity;
    // Without this flag Predict would be given a type that has no direction.
    type |= kMbForward;
    motionType = pictureStructure_ == 3 ? 2 : 1;
  }
  ms.lastType = type;

  if (!ReadBlocks(type, cbp)) return false;
  if (!intra) Predict(address, type, motionType, ms);
  Reconstruct(address, type, cbp, dctType);
  return true;
}

bool CD2VDecoder::ReadBlocks(int type, int cbp) {
  for (int i = 0; i < blockCount_; ++i) {
    int16_t* block = blocks_[i];
    // The buffers are reused by each macroblock, so old coefficients must go even where the block
    // is not coded.
    std::memset(block, 0, 64 * sizeof(int16_t));
    if (!(cbp & (1 << (blockCount_ - 1 - i)))) continue;
    // After four luma blocks the chroma alternates: blocks 4 and 6 are component 1, blocks 5 and 7
    // component 2.
    const int comp = i < 4 ? 0 : 1 + ((i - 4) & 1);
    if (!((type & kMbIntra) ? ReadIntraBlock(comp, block) : ReadInterBlock(comp, block))) return false;
  }
  return true;
}

bool CD2VDecoder::ReadIntraBlock(int comp, int16_t* block) {
  const VlcEntry& size = (comp == 0 ? Vlc().dcSizeLuma : Vlc().dcSizeChroma).Look(Show32());
  if (size.value == kVlcInvalid) {
    errorCode_ = kErrorCoefficient;
    return false;
  }
  Flush(size.length);
  int differential = 0;
  if (size.value > 0) {
    differential = int(Get(size.value));
    // The lower half of the code range stands for negative differences: with size 3, code 2 is
    // below 4 and becomes 2 - 7 = -5, while code 6 stays 6.
    if (differential < 1 << (size.value - 1)) differential -= (1 << size.value) - 1;
  }
  dcPredictor_[comp] += differential;
  block[0] = int16_t(dcPredictor_[comp] * (1 << (3 - intraDcPrecision_)));

  const uint8_t* scan = alternateScan_ ? kAlternateScan : kZigzag;
  const int* matrix = (comp > 0 && chromaFormat_ != 1) ? chromaIntraMatrix_ : intraMatrix_;
  const VlcTable& table = intraVlcFormat_ ? Vlc().dctOne : Vlc().dctZero;
  // Here n is a scan position, starting at 1 because the DC value is already stored. The run can
  // carry it past 63, so it is tested before scan is indexed.
  for (int n = 1;; ++n) {
    int run = 0, level = 0;
    const int got = ReadCoefficient(table, run, level);
    if (got <= 0) return got == 0;
    n += run;
    if (n > 63) {
      errorCode_ = kErrorCoefficient;
      return false;
    }
    const int pos = scan[n];
    // Level -3 with scale 16 and matrix entry 22 gives 1056 >> 4 = 66, stored as -66. Shifting the
    // magnitude rounds toward zero for both signs.
    const int magnitude = (std::abs(level) * quantiserScale_ * matrix[pos]) >> 4;
    block[pos] = int16_t(level < 0 ? -magnitude : magnitude);
    if (exhausted_) return false;
  }
}

// One run and level of Table B.14 or B.15: 1, or 0 at the end of the
// block, or -1 (error set) for a code not in the table.
int CD2VDecoder::ReadCoefficient(const VlcTable& table, int& run, int& level) {
  const VlcEntry& e = table.Look(Show32());
  if (e.value == kVlcInvalid) {
    errorCode_ = kErrorCoefficient;
    return -1;
  }
  Flush(e.length);
  if (e.value == kDctEndOfBlock) return 0;
  if (e.value == kDctEscape) {
    run = int(Get(6));
    level = int(Get(12));
    // The escape level is 12-bit two's complement: 4095 becomes -1.
    if (level >= 2048) level -= 4096;
  } else {
    run = e.extra;
    level = Get(1) ? -e.value : e.value;
  }
  return 1;
}

bool CD2VDecoder::ReadInterBlock(int comp, int16_t* block) {
  const uint8_t* scan = alternateScan_ ? kAlternateScan : kZigzag;
  const int* matrix = (comp > 0 && chromaFormat_ != 1) ? chromaNonIntraMatrix_ : nonIntraMatrix_;
  const VlcTable& table = Vlc().dctZero;
  for (int n = 0;; ++n) {
    int run, level;
    // Later in a block a leading 1 can begin the end-of-block code, so the short form holds for
    // the first coefficient alone.
    if (n == 0 && Show(1)) {
      // The first coefficient's short code for run 0, level 1.
      Flush(1);
      run = 0;
      level = Get(1) ? -1 : 1;
    } else {
      const int got = ReadCoefficient(table, run, level);
      if (got <= 0) return got == 0;
    }
    n += run;
    if (n > 63) {
      errorCode_ = kErrorCoefficient;
      return false;
    }
    const int pos = scan[n];
    // Level 2 with scale 8 and matrix entry 16 gives 5 * 8 * 16 >> 5 = 20.
    const int magnitude = ((2 * std::abs(level) + 1) * quantiserScale_ * matrix[pos]) >> 5;
    block[pos] = int16_t(level < 0 ? -magnitude : magnitude);
    if (exhausted_) return false;
  }
}

// Inverse transforms the macroblock's blocks and puts them into the current
// frame store: intra blocks with 128 added, the others onto the prediction.
void CD2VDecoder::Reconstruct(int address, int type, int cbp, int dctType) {
  const bool intra = (type & kMbIntra) != 0;
  const bool field = pictureStructure_ != 3;
  const int mbx = address % mbWidth_, mby = address / mbWidth_;
  for (int i = 0; i < blockCount_; ++i) {
    // An uncoded block has no residual, so the prediction already in the store stands.
    if (!intra && !(cbp & (1 << (blockCount_ - 1 - i)))) continue;
    int16_t* block = blocks_[i];
    TransformBlock(project_.idct, block);
    const int comp = i < 4 ? 0 : 1 + ((i - 4) & 1);
    const int width = comp == 0 ? codedWidth_ : chromaWidth_;
    uint8_t* plane = current_->plane[comp];
    int stride = width, x, y;
    // A field picture owns every second line of the store, the bottom field starting one line
    // down.
    if (field) {
      stride = 2 * width;
      if (pictureStructure_ == 2) plane += width;
    }
    if (comp == 0) {
      x = 16 * mbx + 8 * (i & 1);
      // With field DCT, luma blocks 0 and 1 fill the macroblock's even lines and blocks 2 and 3
      // its odd lines.
      if (dctType && !field) {
        y = 16 * mby;
        plane += (i >> 1) * width;
        stride = 2 * width;
      } else {
        y = 16 * mby + 8 * (i >> 1);
      }
    } else if (chromaFormat_ == 1) {
      x = 8 * mbx;
      y = 8 * mby;
    } else {  // 4:2:2: two chroma blocks above each other
      const int half = (i - 4) >> 1;
      x = 8 * mbx;
      if (dctType && !field) {
        y = 16 * mby;
        plane += half * width;
        stride = 2 * width;
      } else {
        y = 16 * mby + 8 * half;
      }
    }
    // y counts lines of the stride just chosen (field lines for field DCT).
    uint8_t* out = plane + size_t(dctType && !field ? y / 2 : y) * stride + x;
    if (intra)
      PutIntraBlock(out, stride, block);
    else
      AddInterBlock(out, stride, block);
  }
}

}  // namespace d2v

// Header parsing of CD2VDecoder: sequence, GOP and picture headers with the
// extensions this decoder keeps (sequence, quant matrix, picture coding);
// the others are read past. Sizes parsed here never resize the buffers,
// which the first sequence header fixed at Open.
#include <algorithm>
#include <cstring>

#include "d2v_decoder.h"
#include "d2v_tables.h"

namespace d2v {

bool CD2VDecoder::ReadPictureHeaders() {
  StartBudget();
  for (;;) {
    NextStartCode();
    if (exhausted_) return false;
    const uint32_t code = Get(32);
    if (code == 0x100) break;
    if (code == 0x1B3) ParseSequenceHeader();
    // GOP headers, user data and everything else are passed over.
  }
  ParsePictureHeader();
  return !exhausted_;
}

void CD2VDecoder::LoadMatrix(int* matrix) {
  for (int i = 0; i < 64; ++i) matrix[kZigzag[i]] = int(Get(8));
}

void CD2VDecoder::ParseSequenceHeader() {
  horizontalSize_ = int(Get(12));
  verticalSize_ = int(Get(12));
  Get(4);   // aspect_ratio_information
  Get(4);   // frame_rate_code
  Get(18);  // bit_rate_value
  Get(1);   // marker
  Get(10);  // vbv_buffer_size_value
  Get(1);   // constrained_parameters_flag
  if (Get(1))
    LoadMatrix(intraMatrix_);
  else
    std::copy(kDefaultIntraMatrix, kDefaultIntraMatrix + 64, intraMatrix_);
  if (Get(1))
    LoadMatrix(nonIntraMatrix_);
  else
    std::fill(nonIntraMatrix_, nonIntraMatrix_ + 64, 16);
  std::copy(intraMatrix_, intraMatrix_ + 64, chromaIntraMatrix_);
  std::copy(nonIntraMatrix_, nonIntraMatrix_ + 64, chromaNonIntraMatrix_);
  sequenceSeen_ = true;
  ParseExtensionsAndUserData();
}

void CD2VDecoder::ParseExtensionsAndUserData() {
  for (;;) {
    NextStartCode();
    if (exhausted_) return;
    const uint32_t code = Show32();
    if (code == 0x1B2) {
      Flush(32);  // user data: the next start-code search passes it over
    } else if (code == 0x1B5) {
      Flush(32);
      switch (Get(4)) {
        case 1: ParseSequenceExtension(); break;
        case 3: ParseQuantMatrixExtension(); break;
        case 8: ParsePictureCodingExtension(); break;
        default: break;  // display, copyright, scalable: not used
      }
    } else {
      return;
    }
  }
}

void CD2VDecoder::ParseSequenceExtension() {
  Get(8);  // profile_and_level_indication
  progressiveSequence_ = Get(1) != 0;
  chromaFormat_ = int(Get(2));
  horizontalSize_ = (horizontalSize_ & 0xFFF) | int(Get(2)) << 12;
  verticalSize_ = (verticalSize_ & 0xFFF) | int(Get(2)) << 12;
  // Bit rate, VBV, low delay and frame rate extensions are not used.
}

void CD2VDecoder::ParseQuantMatrixExtension() {
  if (Get(1)) {
    LoadMatrix(intraMatrix_);
    std::copy(intraMatrix_, intraMatrix_ + 64, chromaIntraMatrix_);
  }
  if (Get(1)) {
    LoadMatrix(nonIntraMatrix_);
    std::copy(nonIntraMatrix_, nonIntraMatrix_ + 64, chromaNonIntraMatrix_);
  }
  if (Get(1)) LoadMatrix(chromaIntraMatrix_);
  if (Get(1)) LoadMatrix(chromaNonIntraMatrix_);
}

void CD2VDecoder::ParsePictureCodingExtension() {
  fCode_[0][0] = int(Get(4));
  fCode_[0][1] = int(Get(4));
  fCode_[1][0] = int(Get(4));
  fCode_[1][1] = int(Get(4));
  intraDcPrecision_ = int(Get(2));
  pictureStructure_ = int(Get(2));
  topFieldFirst_ = Get(1) != 0;
  framePredFrameDct_ = Get(1) != 0;
  concealmentVectors_ = Get(1) != 0;
  qScaleType_ = Get(1) != 0;
  intraVlcFormat_ = Get(1) != 0;
  alternateScan_ = Get(1) != 0;
  repeatFirstField_ = Get(1) != 0;
  Get(1);  // chroma_420_type
  progressiveFrame_ = Get(1) != 0;
  // composite_display_flag and its fields are passed over with the rest.
}

void CD2VDecoder::ParsePictureHeader() {
  temporalReference_ = int(Get(10));
  pictureCodingType_ = int(Get(3));
  Get(16);  // vbv_delay
  if (pictureCodingType_ == 2 || pictureCodingType_ == 3) Get(4);  // full_pel_forward_vector, forward_f_code
  if (pictureCodingType_ == 3) Get(4);                             // backward
  while (Get(1) && !exhausted_) Get(8);                            // extra_information_picture
  ParseExtensionsAndUserData();
}

}  // namespace d2v

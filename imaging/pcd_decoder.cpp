/*
 * Maps the file and turns its luma and half-resolution chroma samples into a 24-bit image. The
 * fixed size is published first, so a header-only request ends there; otherwise the image is
 * created and announced as ready before its rows are filled, two per group. Cancellation is tested
 * after each row, and a short file fails at the first incomplete group, with the earlier rows
 * already reported.
 */
#include <cmath>

#include "imaging/byte_reader.h"
#include "imaging/pcd_decoder.h"
#include "seh/seh_guard.h"

namespace {

constexpr int32_t kBaseWidth = 768, kBaseHeight = 512;
constexpr size_t kOrientationAt = 72;
constexpr size_t kBaseAt = 0x30000;
constexpr size_t kLine = 768, kGroup = 3 * kLine;

uint8_t Channel(double v) {
  // Clamping comes before the cast because a double outside 0..255 has no defined uint8_t value.
  double r = std::floor(v + 0.5);
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

}  // namespace

PcdRgb PcdYccToRgb(uint8_t y, uint8_t c1, uint8_t c2) {
  // C1 156 and C2 137 are neutral: with them y = 100 gives 140.75, so all three channels become
  // 141.
  const double l = y * 0.005498 * 256, a = (c1 - 156.0) * 256, b = (c2 - 137.0) * 256;
  return PcdRgb{Channel(l + b * 0.0051681 + a * 0.0000001), Channel(l + a * -0.0015446 + b * -0.0026325),
                Channel(l + a * 0.0079533 + b * 0.0000001)};
}

bool PcdDecoder::Decode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return DecodeBody(path, image); }, false);
}

bool PcdDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  image->fullWidth = kBaseWidth;
  image->fullHeight = kBaseHeight;
  image->SignalProgress();
  if (image->headerOnly) return true;  // the size is fixed: no need to open the file

  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  const ByteReader in(file.GetData(), image->fileSize);
  if (image->cancelled) return false;
  if (!image->CreateWithDepth(kBaseWidth, kBaseHeight, 24, 0)) return false;
  if (image->cancelled) return false;
  if (!image->UpdateColorTable()) return false;
  image->SignalReady();
  Report(image, DecodeCreated);

  const bool fromTop = in.Has(kOrientationAt, 1) && (in.U8(kOrientationAt) & 0x3F) == 8;
  int32_t n = 0;
  for (size_t group = 0; group < kBaseHeight / 2; ++group) {
    // The last group, 255, starts at 784128 and ends at 786432, the least file size that decodes
    // fully.
    const size_t at = kBaseAt + group * kGroup;
    if (!in.Has(at, kGroup)) return false;
    const uint8_t* c1 = in.At(at + 2 * kLine);
    const uint8_t* c2 = c1 + kLine / 2;
    for (int line = 0; line < 2; ++line, ++n) {
      const uint8_t* luma = in.At(at + line * kLine);
      uint8_t* row = image->GetScanLine(n, fromTop);
      for (int32_t x = 0; x < kBaseWidth; ++x, row += 3) {
        PcdRgb c = PcdYccToRgb(luma[x], c1[x / 2], c2[x / 2]);
        row[0] = c.blue;
        row[1] = c.green;
        row[2] = c.red;
      }
      ReportRows(image, n, 1);
      if (image->cancelled) return false;
    }
  }
  image->MarkComplete();
  Report(image, DecodeFinished);
  image->format = kFormatPcd;
  return true;
}

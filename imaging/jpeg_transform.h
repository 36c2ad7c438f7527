// Lossless turns and mirrors of JPEG files: the DCT coefficient blocks are
// rearranged (no generation loss) and every marker (Exif, IPTC, XMP,
// comments) is carried over unchanged. FilterJpegTran refuses a transform
// that would have to drop a partial iMCU on an edge it moves (e.g. a 4:2:0
// picture 1000 pixels wide flipped horizontally); pictures smaller than one
// iMCU on an axis are not refused. The caller then turns the pixels instead.
#pragma once

#include "imaging/codec.h"

class FilterJpegTran : public Filter {
 public:
  enum : int32_t { kFlipHorizontal = 1, kFlipVertical = 2, kRotate = 3 };

  // Does nothing: the work is TransformFile.
  bool Apply(CImage* destination, const CImage* source) override;
  // Writes the transformed source to the destination (the two may be the
  // same file) through a temporary file beside it ("qmx" prefix) that replaces the
  // destination. False when refused, on a library error or when the
  // destination could not be replaced; the destination is then untouched.
  virtual bool TransformFile(const wchar_t* destinationPath, const wchar_t* sourcePath);

  int32_t operation = 0;  // kFlipHorizontal, kFlipVertical, kRotate
  int32_t angle = 0;      // 90, 180 or 270, clockwise (kRotate only)
};

// Called with the temporary file of every transform once its data is
// flushed to the disk and before it replaces the destination (tests watch
// the order). Returns the previous hook.
using TransformedFileFlushed = void (*)(const wchar_t* temporaryPath, const wchar_t* destinationPath);
TransformedFileFlushed SetTransformedFileFlushedHook(TransformedFileFlushed hook);

#include "imaging/filter_tone_frame.h"

namespace tone_frame {

bool AcceptsSource(const CImage* source) {
  if (!source || !source->bits || source->width <= 0 || source->height <= 0) return false;
  int32_t bpp = source->bitsPerPixel;
  if (bpp == 8) return source->palette && source->colorCount >= 1;
  return bpp == 24 || bpp == 32;
}

bool PrepareDestination(CImage* destination, const CImage* source, const Options& o) {
  if (o.createDestination) {
    if (!destination->CreateLike(source) || !destination->UpdateColorTable()) return false;
    destination->SignalReady();
    return true;
  }
  // A preview buffer filled again and again: it must have the source's
  // shape, or the rows would run past its memory.
  if (!destination->bits || destination->width != source->width || destination->height != source->height ||
      destination->bitsPerPixel != source->bitsPerPixel || destination->stride != source->stride ||
      destination->colorCount != source->colorCount)
    return false;
  // Entries no pixel uses keep the source's colours, also when an earlier
  // run left other colours in this buffer.
  if (source->bitsPerPixel == 8) destination->CopyPalette(source);
  return true;
}

bool CopyUnchanged(CImage* destination, const CImage* source, FilterCallback callback, const Options& o) {
  std::memcpy(destination->bits, source->bits, size_t(source->stride) * size_t(source->height));
  if (source->bitsPerPixel == 8 && !destination->UpdateColorTable()) return false;
  if (callback) callback(o.argument, 0, 0, destination->width, destination->height);
  return Finish(destination);
}

bool Finish(CImage* destination) {
  destination->rowsDecoded = destination->height;
  destination->MarkComplete();
  return true;
}

}  // namespace tone_frame

/*
 * Releases a picture list's images if it owns them, skipping nulls.
 */
#include "imaging/image.h"
#include "ui/items/items.h"

CImageItems::~CImageItems() {
  if (!ownsImages) return;
  for (CImage* image : images) {
    if (image) image->Release();
  }
}

#include "ui/viewer/frame_preload.h"

#include "app/application.h"
#include "imaging/image.h"
#include "ui/viewer/image_view.h"

void PreloadNextPicture(CImageView& view, CItems* list, int position, int direction, int nextRandom) {
  CImage* shown = view.GetImage();
  if (!list || !shown || view.PreloadImage()) return;
  // A picture still arriving keeps the decoder busy enough. (A finished
  // decoder need not have counted its last rows.)
  int rows = shown->complete ? shown->height : shown->rowsDecoded;
  if (rows != shown->height) return;
  int next = nextRandom;
  if (next == -1) next = CApplication::NextIndexWrapped(theApp.CountViewableItems(list), position, direction == 1);
  if (next == -1) return;
  int index = theApp.GetItemIndexOfViewable(list, next);
  if (index == -1) return;
  // Decoded for the zoom the view shows now.
  int width = 0, height = 0;
  double factor = 0.0;
  view.GetZoom(&width, &height, &factor);
  view.SetPreloadImage(theApp.OpenItemImage(list, index, width, height, factor, false, false, true));
}

void DropPreloadedPicture(CImageView& view) {
  if (CImage* preloaded = view.TakePreloadImage()) theApp.ReleaseImage(preloaded);
}

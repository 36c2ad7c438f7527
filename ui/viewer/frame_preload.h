// Decoding the picture most likely shown next while the user looks at the
// current one, so that next and previous show it at once. Both frames keep
// it in their image view's preload slot; showing that item later finds the
// same picture in the image cache.
#pragma once

class CImageView;
class CItems;

// Fills the view's empty preload slot with the item one step from viewable
// position `position` in `direction` (0 forward, 1 backward, wrapping), or
// with the viewable position `nextRandom` when that is not -1. Nothing
// happens unless the shown picture is wholly decoded.
void PreloadNextPicture(CImageView& view, CItems* list, int position, int direction, int nextRandom);

// Gives the preloaded picture back, if any.
void DropPreloadedPicture(CImageView& view);

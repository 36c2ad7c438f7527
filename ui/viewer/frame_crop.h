// The marquee commands of both frames: the marquee on and off, its fixed
// size (the marquee options), and the crop of the shown picture to it, in
// place with undo or into a new file.
#pragma once

#include <windows.h>

class CEditingFrame;
class CImage;

// 195, 108 (on or off) and 109 (options).
void MarqueeCommand(CEditingFrame& frame, UINT id);
// The confirmation bar's Options: the options while the marquee is on.
void MarqueeOptionsButton(CEditingFrame& frame);
// The shown picture cut to the marquee as a new modified picture (one
// reference), or null when there is nothing to cut. The source comes out
// through `source` with its reference, or is given back when that is null.
CImage* CropToMarquee(CEditingFrame& frame, CImage** source);
// 348: in place, with the picture before it as undo.
void CropImage(CEditingFrame& frame);
// 349: into a file the user picks, which the frame then shows.
void CropToNewFile(CEditingFrame& frame);

// The "Image" menu's pixel commands of both frames (colour adjustments,
// colour modes, canvas rotation and flips, image size): one picture shown in
// the frame is edited in memory with undo (live preview for four commands, a
// lossless path for JPEG flips and turns); a selection of more than the shown
// picture goes to the batch progress dialog.
#pragma once

#include <windows.h>

class CEditingFrame;

// The commands this handler takes.
bool IsImageEditCommand(UINT id);
// Runs one of them on the frame.
void RunImageEdit(CEditingFrame& frame, UINT id);

// The confirmation bar of both frames: five text buttons of the frame's
// toolbar strip (OK, Cancel, Options, Save, Discard, kept consecutively in the
// frame's button array) that show only while the user has something to
// confirm: OK and Cancel (and Options) while a marquee is made, Save and
// Discard while the shown picture has unsaved edits.
#pragma once

#include <windows.h>

class CSkinButton;

enum class ConfirmLayout { kNone, kOkCancel, kMarquee, kSaveOrDiscard };

// The layout codes the frames pass (the viewer's 1, 3, 4 and the browser's
// 2, 4, 5); any other code hides the bar.
ConfirmLayout ViewerConfirmLayout(int code);
ConfirmLayout BrowserConfirmLayout(int code);

// The five buttons in bar order.
struct ConfirmButtons {
  CSkinButton* button[5];
};

// Shows the buttons of a layout left to right from `left`, each `stripTop`
// plus its skin y offset high and its current state image large, five pixels
// apart, and empties the others. Every rectangle that changes is invalidated
// (with erase) in `window`; `update` is updated at once (the skinned window).
void PlaceConfirmButtons(const ConfirmButtons& buttons, ConfirmLayout layout, int left, int stripTop, HWND window,
                         HWND update);

// Captions and the caption flag of the five buttons (texts by key: "ID_OK",
// "ID_CANCEL", "ID_OPTIONS", "ID_SAVE", "ID_DISCARD"); rectangles emptied.
void SetupConfirmButtons(const ConfirmButtons& buttons);

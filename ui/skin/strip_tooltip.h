// The tooltip of a painted toolbar strip: one tooltip window per frame,
// made when a button becomes hot and destroyed when the mouse leaves it.
#pragma once

#include <windows.h>

// Shows `text` as the tooltip of `owner`, making the window in `tooltip`
// when there is none yet (an existing one is left as it is).
void ShowStripTooltip(HWND owner, HWND& tooltip, const wchar_t* text);
// Deactivates and destroys the tooltip window; `tooltip` becomes null.
void HideStripTooltip(HWND& tooltip);

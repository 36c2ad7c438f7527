// Compact mode's floating folders window. Compact mode has no left pane, so
// command 414 shows the browser's folder tree in a small skinned window of
// its own beside the browser, and closes it again. The tree is lent, not
// copied: it stays the browser's tree, its notifications still reach the
// browser, and it goes back to its place in the left pane, as it was, when
// the window closes or the browser goes to full mode.
#pragma once

#include <windows.h>

class CMainFrame;
class CSkinWnd;

// Opens the window beside the browser's skinned window with the tree in
// it; null when it cannot be made.
CSkinWnd* OpenFoldersWindow(CMainFrame& browser);

// Where the window goes: left of the browser's window `browser` when the
// work area `area` has room for `width` there, else right of it; as high as
// the browser.
RECT FoldersWindowPlace(const RECT& browser, const RECT& area, int width);

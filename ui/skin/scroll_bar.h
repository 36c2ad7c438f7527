// Skinned scroll bars: the standard horizontal and vertical scroll bars of a
// window (its WS_HSCROLL and WS_VSCROLL bars) laid out, painted, hit-tested
// and tracked from the skin instead of by the system.
//
// AttachSkinScrollBars gives the window a state block, marks it with the
// window property "SBSubclassPtr" and subclasses it with
// SkinScrollBarWndProc. The window's own code, the system's list and tree
// views included, keeps calling the user32 scroll-bar functions; with the
// hooks of scroll_hooks.h installed those calls read and write the skinned
// bars' values, else each frame calculation copies the system's values in.
//
// The bar values are read and written under the state's own lock: the items
// view's smooth-scrolling worker calls GetScrollInfo and SetScrollInfo from
// its thread while this thread paints. Everything else (attach, the setters,
// the mouse interaction, painting) runs on the window's thread; the state is
// freed at the window's WM_NCDESTROY, after its procedure has been restored.
//
// Mouse interaction, one at a time across all skinned windows:
//   idle (pressed part -1)
//     -> arrow or page area pressed: the request sent at once, repeated by
//        timer 0xFFFD (300 ms) then 0xFFFE (55 ms) while the cursor is on it
//        -> release: SB_ENDSCROLL
//     -> thumb pressed: SB_THUMBTRACK at every change of position
//        -> release: SB_THUMBPOSITION, SB_ENDSCROLL
//     -> inserted button pressed: NM_CLICK to the parent
//        -> release over it: toggle, WM_COMMAND
// Hover runs beside these on timer 0xFFFFFFF2 (20 ms) while the cursor is
// over a bar.
#pragma once

#include <windows.h>

#include <cstdint>

// Part codes: hit-test results, also the request codes of WM_HSCROLL and
// WM_VSCROLL.
enum SkinScrollPart : int {
  kPartNone = -1,
  kPartFirstArrow = SB_LINEUP,
  kPartSecondArrow = SB_LINEDOWN,
  kPartPageBefore = SB_PAGEUP,
  kPartPageAfter = SB_PAGEDOWN,
  kPartThumb = SB_THUMBTRACK,
  kPartButton = 128,
};

// The skinned bars' timers on every window that carries them.
constexpr UINT_PTR kScrollRepeatFirstTimer = 0xFFFD;  // 300 ms after a press
constexpr UINT_PTR kScrollRepeatTimer = 0xFFFE;       // every 55 ms after that
constexpr UINT_PTR kScrollHoverTimer = 0xFFFFFFF2;    // 20 ms while hovering
constexpr UINT kScrollRepeatFirstDelay = 300;
constexpr UINT kScrollRepeatDelay = 55;
constexpr UINT kScrollHoverDelay = 20;

// The window property that marks a skinned window.
constexpr wchar_t kScrollBarProperty[] = L"SBSubclassPtr";

// Bar flags.
constexpr DWORD kBarFirstArrowDisabled = ESB_DISABLE_LTUP;  // 1
constexpr DWORD kBarSecondArrowDisabled = ESB_DISABLE_RTDN;  // 2
constexpr DWORD kBarAlwaysShow = 4;

// Bar styles.
constexpr int kBarStyleSystemArrows = 0;
constexpr int kBarStyleSkinned = 1;
constexpr int kBarStyleHover = 2;

// Inserted-button kinds (the low five bits of its style) and style bits.
constexpr DWORD kButtonKindMask = 0x1F;
constexpr DWORD kButtonToggle = 2;
constexpr DWORD kButtonSmoothScroll = 7;
constexpr DWORD kButtonResizable = 0x400;
// Placement.
constexpr DWORD kButtonAtStart = 1;
constexpr DWORD kButtonAtEnd = 2;
// Descriptor mask bits.
constexpr DWORD kDescStyle = 0x1;
constexpr DWORD kDescCommand = 0x2;
constexpr DWORD kDescPlacement = 0x4;
constexpr DWORD kDescSize = 0x8;
constexpr DWORD kDescCursor = 0x80;
constexpr DWORD kDescMinMax = 0x100;
constexpr DWORD kDescState = 0x200;

// Inserted buttons show only while their total length is below the bar's
// length less this.
constexpr int kButtonsReserve = 24;

struct SkinScrollBarButton {
  DWORD placement = kButtonAtStart;
  UINT commandId = 0;  // 0 and -1 send nothing
  DWORD style = 1;
  DWORD state = 0;  // bit 0: the toggle state
  int size = -1;    // size rule of the bar's arrow length
  HCURSOR cursor = nullptr;
  int savedSize = -1;  // the size as inserted
  int minSize = 0;
  int maxSize = -1;
};

struct SkinScrollBarButtonDesc {
  DWORD mask = 0;
  DWORD placement = kButtonAtStart;
  UINT commandId = 0;
  DWORD style = 1;
  DWORD state = 0;
  int size = -1;
  HCURSOR cursor = nullptr;
  int minSize = 0;
  int maxSize = -1;
};

struct SkinScrollBarInfo {
  DWORD flags = 0;
  BOOL shown = FALSE;
  SCROLLINFO values{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  int arrowLength = -1;  // > 0 pixels; -n: n system metrics
  int thickness = -1;
  SkinScrollBarButton button;
  UINT buttonCount = 0;
  UINT startButtonsLength = 0;
  UINT endButtonsLength = 0;
  BOOL startButtonsShown = FALSE;
  BOOL endButtonsShown = FALSE;
  int orientation = 0;  // 0 horizontal, 1 vertical
  int style = kBarStyleSystemArrows;
  int minThumbLength = 0;
};

struct SkinScrollBarState {
  WNDPROC previousProc = nullptr;
  SkinScrollBarInfo bars[2];  // SB_HORZ, SB_VERT
  BOOL thumbTracking = FALSE;
  BOOL leftScrollBar = FALSE;
  int insetLeft = 0, insetRight = 0, insetTop = 0, insetBottom = 0;
  // Set by the first frame calculation: the insets above are the system's.
  BOOL frameMeasured = FALSE;
  BOOL stylesStripped = FALSE;
  // Guards `bars` against the hooked functions called on other threads.
  CRITICAL_SECTION lock;
};

// The process-wide mouse interaction (the user-interface thread only).
struct SkinScrollTracking {
  HWND window = nullptr;
  UINT scrollMessage = WM_NULL;
  int bar = -1;
  int pressedPart = kPartNone;
  int pressedPartUnderCursor = kPartNone;
  UINT_PTR repeatTimer = 0;
  int hoverBar = -1;
  RECT hoverRect{};
  UINT_PTR hoverTimer = 0;
  int hotPart = kPartNone;
  int previousHotPart = kPartNone;
  // Thumb drag.
  int thumbLength = -1;
  int thumbStart = -1;
  RECT barRect{};
  int grabOffset = -1;
  int startThumbStart = -1;
  int lastPosition = -1;
  // Inserted buttons.
  int pressedButton = -1;
  int lastMovePart = kPartNone;
  int lastMoveButton = -1;
};
const SkinScrollTracking& GetSkinScrollTracking();

// What the parent gets with WM_NOTIFY (code NM_CLICK, wParam the window's
// control id) when an inserted button is pressed. Rectangle and cursor are in
// screen coordinates.
struct NMSKINSCROLLBUTTON {
  NMHDR hdr;
  RECT button;
  POINT cursor;
  UINT commandId;
  DWORD reserved;
  int bar;
};

// Where the bars read the cursor (GetCursorPos, and the message position
// during a drag); tests drive it themselves. Null restores the system's.
using ScrollCursorSource = bool (*)(POINT* screen);
void SetScrollBarCursorSource(ScrollCursorSource source);

// 6 on NT-family systems of major version 5 or later, else 8.
int GetDefaultMinThumbSize();

BOOL AttachSkinScrollBars(HWND window);
// Restores the window procedure, removes the property, frees the state and
// recalculates the frame; S_OK, or E_FAIL for a window without the state.
// The subclass procedure calls it at WM_NCDESTROY.
HRESULT DetachSkinScrollBars(HWND window);

// Bar selectors: SB_HORZ, SB_VERT or SB_BOTH.
BOOL SetSkinScrollBarSize(HWND window, int bar, int arrowLength, int thickness);
BOOL SetSkinScrollBarStyle(HWND window, int bar, int style);
BOOL SetSkinScrollBarMinThumbSize(HWND window, int bar, int length);
BOOL SetSkinScrollBarAlwaysShow(HWND window, int bar, BOOL always);

// Bar 0 or 1; index -1 appends.
BOOL InsertSkinScrollBarButton(HWND window, int bar, int index, const SkinScrollBarButtonDesc* desc);
// `indexOrId` is an index (byId 0) or a command id (byId 1).
BOOL ModifySkinScrollBarButton(HWND window, int bar, int indexOrId, int byId, const SkinScrollBarButtonDesc* desc);
BOOL RemoveSkinScrollBarButton(HWND window, int bar, int indexOrId, int byId);
// Copies the record when found; returns 0 in every case.
BOOL GetSkinScrollBarButton(HWND window, int bar, int indexOrId, int byId, SkinScrollBarButton* out);

// A consistent copy of a bar (values and sizes) read under the state's lock;
// false when the window is not attached or the bar is not 0 or 1.
bool SnapshotSkinScrollBar(HWND window, int bar, SkinScrollBarInfo* out);

LRESULT CALLBACK SkinScrollBarWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Attaching and detaching the skinned scroll bars, their setters and the
// inserted-button records. The subclass procedure is in scroll_bar_proc.cpp.
#include "ui/skin/scroll_bar.h"

#include <new>

#include "ui/skin/scroll_bar_registry.h"
#include "ui/skin/scroll_hooks.h"
#include "ui/skin/smooth_scroll.h"

namespace {

// SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE although position and size stay the same,
// so the frame is measured again with the current bar sizes.
void RecalcFrame(HWND window) {
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The bars of a selector: SB_HORZ, SB_VERT or both for SB_BOTH.
int Selected(int selector, int out[2]) {
  if (selector == SB_HORZ || selector == SB_VERT) {
    out[0] = selector;
    return 1;
  }
  if (selector == SB_BOTH) {
    out[0] = SB_HORZ;
    out[1] = SB_VERT;
    return 2;
  }
  // For any other selector ChangeBars changes nothing, yet still returns true for an attached
  // window.
  return 0;
}

// Applies `change` to the selected bars under the values lock; false when
// the window is not attached.
template <class Change>
bool ChangeBars(HWND window, int selector, Change change) {
  SkinScrollBarState* state = ScrollStateOf(window);
  if (!state) return false;
  int bars[2];
  int n = Selected(selector, bars);
  ScrollValuesLock lock(state);
  for (int i = 0; i < n; i++) change(state->bars[bars[i]]);
  return true;
}

// Copies only the fields whose mask bit is set: a mask of 0x208 changes size and state and nothing
// else. The other fields keep the record's defaults on insertion and their current values on
// modification. savedSize is not touched here, so it keeps the size as inserted.
void ApplyDesc(SkinScrollBarButton& b, const SkinScrollBarButtonDesc& d) {
  if (d.mask & kDescStyle) b.style = d.style;
  if (d.mask & kDescCommand) b.commandId = d.commandId;
  if (d.mask & kDescPlacement) b.placement = d.placement;
  if (d.mask & kDescSize) b.size = d.size;
  if (d.mask & kDescCursor) b.cursor = d.cursor;
  if (d.mask & kDescMinMax) b.minSize = d.minSize, b.maxSize = d.maxSize;
  if (d.mask & kDescState) b.state = d.state;
}

// The record `indexOrId` names, or null.
SkinScrollBarButton* FindButton(SkinScrollBarState* state, int bar, int indexOrId, int byId) {
  // A null state is accepted, so callers can pass the result of ScrollStateOf unchecked.
  if (!state || (bar != 0 && bar != 1) || (byId != 0 && byId != 1)) return nullptr;
  SkinScrollBarInfo& info = state->bars[bar];
  if (info.buttonCount == 0) return nullptr;
  // A bar holds one record at most, so 0 is the only index that can match.
  if (byId == 0) return indexOrId == 0 ? &info.button : nullptr;
  return info.button.commandId == UINT(indexOrId) ? &info.button : nullptr;
}

}  // namespace

int GetDefaultMinThumbSize() {
  DWORD version = GetVersion();
  bool nt = (version & 0x80000000u) == 0;
  // The low byte of the low word is the major version: version 6.1 gives the word 0x0106, hence 6,
  // and a thumb length of 6.
  return nt && LOBYTE(LOWORD(version)) >= 5 ? 6 : 8;
}

BOOL AttachSkinScrollBars(HWND window) {
  // A second attach must fail: it would save SkinScrollBarWndProc as its own previous procedure,
  // and forwarding a message to that would never end.
  if (!IsWindow(window) || ScrollStateOf(window)) return FALSE;
  // A module loaded since the hooks went in (a dialog's controls) is
  // patched before its windows use the bars.
  PatchScrollBarHooksIntoNewModules();
  auto* state = new (std::nothrow) SkinScrollBarState;
  if (!state) return FALSE;
  InitializeCriticalSection(&state->lock);
  for (int b = 0; b < 2; b++) {
    SkinScrollBarInfo& bar = state->bars[b];
    bar.orientation = b;
    bar.minThumbLength = GetDefaultMinThumbSize();
    // Before the property exists: the system answers with its own values.
    SCROLLINFO si = {sizeof(si), SIF_ALL};
    // If the system has no values for this bar, the defaults of SkinScrollBarInfo stay.
    if (UserScroll().GetScrollInfo && UserScroll().GetScrollInfo(window, b, &si)) {
      si.cbSize = sizeof(si);
      si.fMask = SIF_ALL;
      bar.values = si;
    }
  }
  state->leftScrollBar = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LEFTSCROLLBAR) ? TRUE : FALSE;
  // The state is filled in before the property and the registration make it known, and both are
  // done before the window procedure is replaced, so the first message to SkinScrollBarWndProc
  // finds a complete state. On failure here nothing else refers to the state yet, so it can be
  // freed at once.
  if (!SetPropW(window, kScrollBarProperty, state)) {
    DeleteCriticalSection(&state->lock);
    delete state;
    return FALSE;
  }
  RegisterScrollBarState(window, state);
  LONG_PTR proc = reinterpret_cast<LONG_PTR>(&SkinScrollBarWndProc);
  state->previousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, proc));
  // Comes after the subclassing so that the new procedure handles the frame calculation.
  RecalcFrame(window);
  return TRUE;
}

HRESULT DetachSkinScrollBars(HWND window) {
  SkinScrollBarState* state = ScrollStateOf(window);
  if (!state) return E_FAIL;
  // The order matters: the old procedure goes back first so that new messages bypass the skinned
  // one, then the state is withdrawn, and only then are its lock and memory released. The frame is
  // recalculated last, by the restored procedure.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state->previousProc));
  RemovePropW(window, kScrollBarProperty);
  // Waits for a hooked call on another thread that still uses the state.
  UnregisterScrollBarState(window);
  ForgetScrollTracking(window);
  DeleteCriticalSection(&state->lock);
  delete state;
  RecalcFrame(window);
  return S_OK;
}

BOOL SetSkinScrollBarSize(HWND window, int bar, int arrowLength, int thickness) {
  // Accepts 1 to 256 as pixels and -8 to -1 as multiples of a system metric. Both values are
  // checked before either is stored, so a refused call changes nothing.
  auto bad = [](int v) { return v == 0 || v < -8 || v > 256; };
  if (bad(arrowLength) || bad(thickness)) return FALSE;
  if (!ChangeBars(window, bar, [&](SkinScrollBarInfo& b) {
        b.arrowLength = arrowLength;
        b.thickness = thickness;
      }))
    return FALSE;
  RecalcFrame(window);
  return TRUE;
}

BOOL SetSkinScrollBarStyle(HWND window, int bar, int style) {
  if (!ChangeBars(window, bar, [&](SkinScrollBarInfo& b) { b.style = style; })) return FALSE;
  // A wParam of 1 asks for the whole frame to be painted. The style does not enter into the bar's
  // thickness, so no frame recalculation is needed.
  SendMessageW(window, WM_NCPAINT, 1, 0);
  return TRUE;
}

BOOL SetSkinScrollBarMinThumbSize(HWND window, int bar, int length) {
  // -1 selects the default length. Nothing is repainted here, so the new length shows when the bar
  // is next painted.
  if (length == -1) length = GetDefaultMinThumbSize();
  return ChangeBars(window, bar, [&](SkinScrollBarInfo& b) { b.minThumbLength = length; }) ? TRUE : FALSE;
}

BOOL SetSkinScrollBarAlwaysShow(HWND window, int bar, BOOL always) {
  if (!ChangeBars(window, bar, [&](SkinScrollBarInfo& b) {
        // Only the always-show bit changes; the arrow-disable bits in the same field are kept.
        b.flags = always ? (b.flags | kBarAlwaysShow) : (b.flags & ~kBarAlwaysShow);
      }))
    return FALSE;
  SendMessageW(window, WM_NCPAINT, 1, 0);
  return TRUE;
}

BOOL InsertSkinScrollBarButton(HWND window, int bar, int index, const SkinScrollBarButtonDesc* desc) {
  SkinScrollBarState* state = ScrollStateOf(window);
  if (!desc || !state || (bar != 0 && bar != 1)) return FALSE;
  SkinScrollBarInfo& info = state->bars[bar];
  // Room for one record: a full bar refuses, and -1 appends.
  if (info.buttonCount >= 1 || index < -1 || index > int(info.buttonCount)) return FALSE;
  // The record is completed in a local and copied in under the lock together with the count, so
  // another thread holding that lock sees either no button or a finished one.
  SkinScrollBarButton b;
  ApplyDesc(b, *desc);
  b.savedSize = b.size;
  // At insertion, a button placed at the end loses the resizable bit even if the descriptor sets
  // it.
  if (b.placement == kButtonAtEnd) b.style &= ~kButtonResizable;
  {
    ScrollValuesLock lock(state);
    info.button = b;
    info.buttonCount = 1;
  }
  // The whole style is compared, not just its kind bits, and after the bit above was dropped:
  // 0x407 binds when placed at the end, where it has become 7, but not at the start.
  if (b.style == kButtonSmoothScroll) TheSmoothScrollControl().Bind(window);
  return TRUE;
}

BOOL ModifySkinScrollBarButton(HWND window, int bar, int indexOrId, int byId, const SkinScrollBarButtonDesc* desc) {
  SkinScrollBarState* state = ScrollStateOf(window);
  SkinScrollBarButton* b = desc ? FindButton(state, bar, indexOrId, byId) : nullptr;
  if (!b) return FALSE;
  ScrollValuesLock lock(state);
  ApplyDesc(*b, *desc);
  return TRUE;
}

BOOL RemoveSkinScrollBarButton(HWND window, int bar, int indexOrId, int byId) {
  SkinScrollBarState* state = ScrollStateOf(window);
  if (!FindButton(state, bar, indexOrId, byId)) return FALSE;
  {
    ScrollValuesLock lock(state);
    state->bars[bar].button = SkinScrollBarButton();
    state->bars[bar].buttonCount = 0;
  }
  // The button's length is free again, so the frame is recalculated, after the lock has been
  // released.
  RecalcFrame(window);
  return TRUE;
}

BOOL GetSkinScrollBarButton(HWND window, int bar, int indexOrId, int byId, SkinScrollBarButton* out) {
  SkinScrollBarState* state = ScrollStateOf(window);
  SkinScrollBarButton* b = FindButton(state, bar, indexOrId, byId);
  // `out` is written only when the record is found. As the return value does not tell, a caller
  // can preset `out` to recognise a miss.
  if (b && out) {
    ScrollValuesLock lock(state);
    *out = *b;
  }
  return 0;
}

bool SnapshotSkinScrollBar(HWND window, int bar, SkinScrollBarInfo* out) {
  // The reference is declared before the lock, so on return the lock is left first and the
  // reference to the state is dropped last.
  ScrollStateRef ref(window);
  if (!ref || (bar != 0 && bar != 1) || !out) return false;
  ScrollValuesLock lock(ref.get());
  *out = ref.get()->bars[bar];
  return true;
}

/*
 * Serves eight scroll-bar calls from the skinned window's own values and redirects importing
 * modules to these replacements. Each replacement first asks MaybeSkinnedWindow without a lock,
 * then looks the state up through ScrollStateRef, and works on the values under ScrollValuesLock.
 * The setters that change the frame collect what the window needs in a Followup and pass it to
 * Carry only after both locks are given back, because Carry sends messages. A window without a
 * state goes to user32 through pointers resolved at start-up.
 */
#include "ui/skin/scroll_hooks.h"

#include <atomic>
#include <string>
#include <vector>

#include "trace/debug_trace.h"
#include "ui/skin/hook_import_slots.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_bar_geometry.h"
#include "ui/skin/scroll_bar_registry.h"

namespace {

// The order is shared: ResolveUserScroll picks names by index, and ReportFailures takes the index
// of a failure in the Redirects list as an index here. Reorder all three together.
const char* const kFunctionNames[8] = {"EnableScrollBar", "GetScrollInfo",  "GetScrollPos",   "GetScrollRange",
                                       "SetScrollInfo",   "SetScrollPos",   "SetScrollRange", "ShowScrollBar"};

HMODULE User32() { return GetModuleHandleW(L"user32.dll"); }

// A function that cannot be found stays null in the result; InstallScrollBarHooks looks for such
// nulls before it patches anything.
UserScrollFunctions ResolveUserScroll() {
  UserScrollFunctions f = {};
  HMODULE user32 = User32();
  auto get = [&](const char* name) { return user32 ? GetProcAddress(user32, name) : nullptr; };
  f.EnableScrollBar = reinterpret_cast<decltype(f.EnableScrollBar)>(get(kFunctionNames[0]));
  f.GetScrollInfo = reinterpret_cast<decltype(f.GetScrollInfo)>(get(kFunctionNames[1]));
  f.GetScrollPos = reinterpret_cast<decltype(f.GetScrollPos)>(get(kFunctionNames[2]));
  f.GetScrollRange = reinterpret_cast<decltype(f.GetScrollRange)>(get(kFunctionNames[3]));
  f.SetScrollInfo = reinterpret_cast<decltype(f.SetScrollInfo)>(get(kFunctionNames[4]));
  f.SetScrollPos = reinterpret_cast<decltype(f.SetScrollPos)>(get(kFunctionNames[5]));
  f.SetScrollRange = reinterpret_cast<decltype(f.SetScrollRange)>(get(kFunctionNames[6]));
  f.ShowScrollBar = reinterpret_cast<decltype(f.ShowScrollBar)>(get(kFunctionNames[7]));
  return f;
}

// One patcher for the whole process, made on first use, so that Restore works on the same object
// that patched the slots at installation and in modules loaded later.
ImportSlotPatcher& Patcher() {
  static ImportSlotPatcher patcher;
  return patcher;
}
std::atomic<bool> g_installed{false};

// GetVersion sets its top bit on the Windows 95 family and leaves it clear on NT systems.
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

// `when` ends the sentence, as in "could not be installed". Widening the name character by
// character is enough because the names are plain ASCII.
void ReportFailures(const std::vector<bool>& failed, const wchar_t* when) {
  for (size_t i = 0; i < failed.size(); i++) {
    if (!failed[i]) continue;
    std::string name = kFunctionNames[i];
    std::wstring line = std::wstring(L"Quillmarten: the scroll-bar hook of ") + std::wstring(name.begin(), name.end()) +
                        L" could not be " + when;
    qm::trace::DebugLine(line);
  }
}

// Pairs each user32 address with its replacement, in the order of kFunctionNames.
std::vector<ImportRedirect> Redirects() {
  const UserScrollFunctions& u = UserScroll();
  return {{reinterpret_cast<void*>(u.EnableScrollBar), reinterpret_cast<void*>(&scroll_hooks::EnableScrollBar)},
          {reinterpret_cast<void*>(u.GetScrollInfo), reinterpret_cast<void*>(&scroll_hooks::GetScrollInfo)},
          {reinterpret_cast<void*>(u.GetScrollPos), reinterpret_cast<void*>(&scroll_hooks::GetScrollPos)},
          {reinterpret_cast<void*>(u.GetScrollRange), reinterpret_cast<void*>(&scroll_hooks::GetScrollRange)},
          {reinterpret_cast<void*>(u.SetScrollInfo), reinterpret_cast<void*>(&scroll_hooks::SetScrollInfo)},
          {reinterpret_cast<void*>(u.SetScrollPos), reinterpret_cast<void*>(&scroll_hooks::SetScrollPos)},
          {reinterpret_cast<void*>(u.SetScrollRange), reinterpret_cast<void*>(&scroll_hooks::SetScrollRange)},
          {reinterpret_cast<void*>(u.ShowScrollBar), reinterpret_cast<void*>(&scroll_hooks::ShowScrollBar)}};
}

// ---------------------------------------------------------------------------
// What a replacement asks of the window once every lock is given back.
struct Followup {
  // Indexed by SB_HORZ (0) and SB_VERT (1), like the bars of the state.
  int showBars[2] = {-1, -1};  // -1 nothing, 0 hide, 1 show
  bool recalcFrame = false;
  bool repaint = false;
};

// A bar shown or hidden is painted with the window's next paint, not inside
// the call that changed it: callers change the values and then draw the
// contents, and an erase now costs a frame paint and the parent's erase
// that the next paint repeats.
void RecalcFrame(HWND window) {
  // SWP_FRAMECHANGED forces a new frame calculation although position, size and order stay as they
  // are; a changed scroll style has no effect on the frame without it.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_DEFERERASE);
}

// A wParam of 1 stands for the whole frame rather than an update region.
void RepaintNonClient(HWND window) { SendMessageW(window, WM_NCPAINT, 1, 0); }

// Works out both bits first and writes the style at most once. With only WS_VSCROLL set and
// showBars {1, 0}, the result has WS_HSCROLL alone; with {-1, -1} nothing is written.
void ApplyStyles(HWND window, const Followup& f) {
  LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  LONG_PTR wanted = style;
  const LONG_PTR bits[2] = {WS_HSCROLL, WS_VSCROLL};
  for (int b = 0; b < 2; b++) {
    if (f.showBars[b] == 1) wanted |= bits[b];
    if (f.showBars[b] == 0) wanted &= ~bits[b];
  }
  if (wanted != style) SetWindowLongPtrW(window, GWL_STYLE, wanted);
}

// Call it with no lock held: each step can run the window's procedure before it returns. A style
// change always brings a frame calculation with it, and a plain repaint is asked for only when no
// calculation is due.
void Carry(HWND window, const Followup& f) {
  bool styles = f.showBars[0] != -1 || f.showBars[1] != -1;
  if (styles) ApplyStyles(window, f);
  if (styles || f.recalcFrame) {
    RecalcFrame(window);
  } else if (f.repaint) {
    RepaintNonClient(window);
  }
}

// The bars a selector names: SB_HORZ, SB_VERT, both for SB_BOTH, none else.
int SelectedBars(int selector, int out[2]) {
  if (selector == SB_HORZ || selector == SB_VERT) {
    out[0] = selector;
    return 1;
  }
  if (selector == SB_BOTH) {
    out[0] = SB_HORZ;
    out[1] = SB_VERT;
    return 2;
  }
  return 0;
}

// Guards the index into the two bars of a state; SB_CTL and SB_BOTH fail it and are left to user32
// by the callers.
bool SingleBar(int bar) { return bar == SB_HORZ || bar == SB_VERT; }

// Marks a bar hidden: the style goes after the locks, the range now.
void HideBar(SkinScrollBarInfo& bar, Followup& f, int index) {
  // The range 0..0 also keeps the bar hidden in later SetScrollInfo calls that bring no new range,
  // unless the bar is forced to show. Page and position are not touched.
  bar.values.nMin = 0;
  bar.values.nMax = 0;
  f.showBars[index] = 0;
}

}  // namespace

namespace {
// Resolved once before main; user32 is loaded with the program.
const UserScrollFunctions g_user = ResolveUserScroll();
}  // namespace

// These addresses come from GetProcAddress and not from an import slot, so a replacement that
// calls through them does not land in itself.
const UserScrollFunctions& UserScroll() { return g_user; }

bool ScrollBarHooksInstalled() { return g_installed.load(std::memory_order_acquire); }

// All eight addresses are checked before the first slot is written, so a missing function leaves
// every module untouched. A second call while installed returns TRUE without patching again.
BOOL InstallScrollBarHooks() {
  if (!IsNtFamily()) return FALSE;
  if (ScrollBarHooksInstalled()) return TRUE;
  std::vector<ImportRedirect> redirects = Redirects();
  std::vector<bool> failed(redirects.size(), false);
  bool resolved = true;
  for (size_t i = 0; i < redirects.size(); i++) {
    if (!redirects[i].target) failed[i] = resolved = false;
  }
  if (!resolved) {
    ReportFailures(failed, L"found");
    return FALSE;
  }
  // Some slots may already be written when this fails, so Restore puts them back before FALSE is
  // returned. The installed flag is set only after full success.
  if (!Patcher().PatchLoadedModules(redirects.data(), redirects.size(), User32(), &failed)) {
    ReportFailures(failed, L"installed");
    Patcher().Restore();
    return FALSE;
  }
  g_installed.store(true, std::memory_order_release);
  return TRUE;
}

BOOL RemoveScrollBarHooks() {
  if (!IsNtFamily()) return FALSE;
  // The flag goes first, so that PatchScrollBarHooksIntoNewModules stops adding slots. Calls that
  // still arrive through a patched slot work as before, since the replacements do not read the
  // flag.
  g_installed.store(false, std::memory_order_release);
  Patcher().Restore();
  return TRUE;
}

// A failure here is only reported: the hooks already in place stay, and so does the installed
// flag.
void PatchScrollBarHooksIntoNewModules() {
  if (!ScrollBarHooksInstalled()) return;
  std::vector<ImportRedirect> redirects = Redirects();
  std::vector<bool> failed;
  if (!Patcher().PatchLoadedModules(redirects.data(), redirects.size(), User32(), &failed)) {
    ReportFailures(failed, L"installed in a module loaded later");
  }
}

// ---------------------------------------------------------------------------
namespace scroll_hooks {

BOOL WINAPI EnableScrollBar(HWND window, UINT bars, UINT arrows) {
  // The quick test can say yes for a window that is not skinned, for instance while more windows
  // are attached than there are slots. That is why the look-up below may still come back empty.
  if (!MaybeSkinnedWindow(window)) return g_user.EnableScrollBar(window, bars, arrows);
  ScrollStateRef ref(window);
  // An empty ref holds no lock, so nothing has to be released before user32 is called.
  if (!ref) return UserScroll().EnableScrollBar(window, bars, arrows);
  int selected[2];
  int n = SelectedBars(int(bars), selected);
  bool unchanged = false;
  // Declared after `ref`, so it is destroyed first: the state cannot be freed while its critical
  // section is still being left.
  ScrollValuesLock lock(ref.get());
  for (int i = 0; i < n; i++) {
    SkinScrollBarInfo& bar = ref.get()->bars[selected[i]];
    // Both arrow bits are replaced rather than added to, so an `arrows` of 0 enables both arrows
    // again.
    DWORD flags = (bar.flags & ~(kBarFirstArrowDisabled | kBarSecondArrowDisabled)) | arrows;
    if (flags == bar.flags) unchanged = true;
    bar.flags = flags;
  }
  return unchanged ? FALSE : TRUE;
}

BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
  if (!MaybeSkinnedWindow(window)) return g_user.GetScrollInfo(window, bar, info);
  ScrollStateRef ref(window);
  // For SB_CTL the ref may well hold the lock, and user32 asks a scroll-bar control by message, so
  // the lock is released first.
  if (!ref || !SingleBar(bar)) {
    ref.Release();
    return UserScroll().GetScrollInfo(window, bar, info);
  }
  if (!info) return FALSE;
  ScrollValuesLock lock(ref.get());
  const SCROLLINFO& v = ref.get()->bars[bar].values;
  // Only the fields named in fMask are written; a mask that names none of them gives FALSE and
  // leaves the structure alone.
  bool copied = false;
  if (info->fMask & SIF_PAGE) info->nPage = v.nPage, copied = true;
  if (info->fMask & SIF_POS) info->nPos = v.nPos, copied = true;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = v.nTrackPos, copied = true;
  if (info->fMask & SIF_RANGE) info->nMin = v.nMin, info->nMax = v.nMax, copied = true;
  return copied ? TRUE : FALSE;
}

int WINAPI GetScrollPos(HWND window, int bar) {
  if (!MaybeSkinnedWindow(window)) return g_user.GetScrollPos(window, bar);
  ScrollStateRef ref(window);
  if (!ref || !SingleBar(bar)) {
    ref.Release();
    return UserScroll().GetScrollPos(window, bar);
  }
  ScrollValuesLock lock(ref.get());
  return ref.get()->bars[bar].values.nPos;
}

BOOL WINAPI GetScrollRange(HWND window, int bar, LPINT minPos, LPINT maxPos) {
  if (!MaybeSkinnedWindow(window)) return g_user.GetScrollRange(window, bar, minPos, maxPos);
  ScrollStateRef ref(window);
  if (!ref || !SingleBar(bar)) {
    ref.Release();
    return UserScroll().GetScrollRange(window, bar, minPos, maxPos);
  }
  // Both pointers are needed; when one is null the other is not written either.
  if (!minPos || !maxPos) return FALSE;
  ScrollValuesLock lock(ref.get());
  *minPos = ref.get()->bars[bar].values.nMin;
  *maxPos = ref.get()->bars[bar].values.nMax;
  return TRUE;
}

// Returns the position after clamping, whereas SetScrollPos returns the one before the call.
int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
  if (!MaybeSkinnedWindow(window)) return g_user.SetScrollInfo(window, bar, info, redraw);
  ScrollStateRef ref(window);
  if (!ref || !SingleBar(bar)) {
    ref.Release();
    return UserScroll().SetScrollInfo(window, bar, info, redraw);
  }
  if (!info) return FALSE;
  Followup f;
  int result = 0;
  {
    ScrollValuesLock lock(ref.get());
    SkinScrollBarInfo& b = ref.get()->bars[bar];
    SCROLLINFO& v = b.values;
    // The order matters: both clamps are handed `v`, so the page must see the new range, and the
    // position the new range and page.
    if (info->fMask & SIF_RANGE) v.nMin = info->nMin, v.nMax = info->nMax;
    if (info->fMask & SIF_PAGE) v.nPage = ClampScrollPage(info->nPage, v);
    if (info->fMask & SIF_POS) v.nPos = ClampScrollPos(info->nPos, v);
    bool show;
    if ((info->fMask & SIF_DISABLENOSCROLL) || (b.flags & kBarAlwaysShow)) {
      show = true;
    } else {
      // With the range 0..99 a page of 10 shows the bar, while a page of 100 hides it, as 100 is
      // above 99. An empty range such as 5..5 hides it too.
      show = !(v.nPage > UINT(v.nMax) || (v.nPage == 0 && v.nMax == 0) || v.nMax <= v.nMin);
    }
    // Only a change against `shown` is asked for, so a call that merely moves the thumb costs no
    // frame calculation.
    if (show && !b.shown) f.showBars[bar] = 1;
    if (!show && b.shown) HideBar(b, f, bar);
    if (redraw && !ref.get()->thumbTracking) f.repaint = true;
    result = v.nPos;
  }
  // The value lock ended with the scope above; the shared lock must go as well before Carry, or a
  // window thread waiting to unregister its state and this thread waiting for its answer could
  // block each other.
  ref.Release();
  Carry(window, f);
  return result;
}

int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
  if (!MaybeSkinnedWindow(window)) return g_user.SetScrollPos(window, bar, pos, redraw);
  ScrollStateRef ref(window);
  if (!ref || !SingleBar(bar)) {
    ref.Release();
    return UserScroll().SetScrollPos(window, bar, pos, redraw);
  }
  Followup f;
  int previous = 0;
  {
    ScrollValuesLock lock(ref.get());
    SCROLLINFO& v = ref.get()->bars[bar].values;
    previous = v.nPos;
    v.nPos = ClampScrollPos(pos, v);
    f.repaint = redraw && !ref.get()->thumbTracking;
  }
  ref.Release();
  Carry(window, f);
  return previous;
}

// Stores the limits as given. Unlike SetScrollInfo, it does not decide whether the bar is shown.
BOOL WINAPI SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw) {
  if (!MaybeSkinnedWindow(window)) return g_user.SetScrollRange(window, bar, minPos, maxPos, redraw);
  ScrollStateRef ref(window);
  if (!ref || !SingleBar(bar)) {
    ref.Release();
    return UserScroll().SetScrollRange(window, bar, minPos, maxPos, redraw);
  }
  Followup f;
  {
    ScrollValuesLock lock(ref.get());
    SCROLLINFO& v = ref.get()->bars[bar].values;
    // The range stays unchanged while the thumb is dragged; the guards give both locks back on
    // this early return.
    if (ref.get()->thumbTracking) return v.nPos;
    v.nMin = minPos;
    v.nMax = maxPos;
    f.repaint = redraw != FALSE;
  }
  ref.Release();
  Carry(window, f);
  return TRUE;
}

BOOL WINAPI ShowScrollBar(HWND window, int bars, BOOL show) {
  if (!MaybeSkinnedWindow(window)) return g_user.ShowScrollBar(window, bars, show);
  ScrollStateRef ref(window);
  if (!ref) return UserScroll().ShowScrollBar(window, bars, show);
  int selected[2];
  int n = SelectedBars(bars, selected);
  Followup f;
  // The frame is calculated anew even when no bar was selected. For SB_BOTH the two style bits
  // change in one write, followed by one calculation.
  f.recalcFrame = true;
  {
    ScrollValuesLock lock(ref.get());
    for (int i = 0; i < n; i++) {
      if (show) {
        f.showBars[selected[i]] = 1;
      } else {
        // Hiding also clears the range, so a bar shown again later starts with 0..0 until a new
        // range is set.
        HideBar(ref.get()->bars[selected[i]], f, selected[i]);
      }
    }
  }
  ref.Release();
  Carry(window, f);
  return TRUE;
}

}  // namespace scroll_hooks

// The scroll-bar function hooks: which import slots they write and that
// removal puts every one back; the hooked functions beside user32 on plain
// windows (identical) and on skinned ones (the skinned values and rules);
// and the bars copying the system's values when the hooks are not in.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>

#include "scroll_test_support.h"
#include "ui/skin/hook_import_slots.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_hooks.h"

namespace {

const char* const kNames[8] = {"EnableScrollBar", "GetScrollInfo", "GetScrollPos",   "GetScrollRange",
                               "SetScrollInfo",   "SetScrollPos",  "SetScrollRange", "ShowScrollBar"};

void* UserFunction(int i) { return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), kNames[i])); }

// Every import slot of every module that holds one of the eight functions or
// their replacements, with its value.
std::map<void**, void*> ScrollSlots() {
  const void* replacements[8] = {
      reinterpret_cast<void*>(&scroll_hooks::EnableScrollBar), reinterpret_cast<void*>(&scroll_hooks::GetScrollInfo),
      reinterpret_cast<void*>(&scroll_hooks::GetScrollPos),    reinterpret_cast<void*>(&scroll_hooks::GetScrollRange),
      reinterpret_cast<void*>(&scroll_hooks::SetScrollInfo),   reinterpret_cast<void*>(&scroll_hooks::SetScrollPos),
      reinterpret_cast<void*>(&scroll_hooks::SetScrollRange),  reinterpret_cast<void*>(&scroll_hooks::ShowScrollBar)};
  std::map<void**, void*> slots;
  for (HMODULE module : LoadedModules()) {
    for (int i = 0; i < 8; i++) {
      for (void** slot : ImportSlotsHolding(module, UserFunction(i))) slots[slot] = *slot;
      for (void** slot : ImportSlotsHolding(module, const_cast<void*>(replacements[i]))) slots[slot] = *slot;
    }
  }
  return slots;
}

int SlotsOf(HMODULE module, int function, bool replaced) {
  void* replacements[8] = {
      reinterpret_cast<void*>(&scroll_hooks::EnableScrollBar), reinterpret_cast<void*>(&scroll_hooks::GetScrollInfo),
      reinterpret_cast<void*>(&scroll_hooks::GetScrollPos),    reinterpret_cast<void*>(&scroll_hooks::GetScrollRange),
      reinterpret_cast<void*>(&scroll_hooks::SetScrollInfo),   reinterpret_cast<void*>(&scroll_hooks::SetScrollPos),
      reinterpret_cast<void*>(&scroll_hooks::SetScrollRange),  reinterpret_cast<void*>(&scroll_hooks::ShowScrollBar)};
  return int(ImportSlotsHolding(module, replaced ? replacements[function] : UserFunction(function)).size());
}

TEST(ScrollHooks, PatchTheCommonControlsAndOurProgramAndRemovalRestoresEverySlot) {
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_TRUE(comctl);
  HMODULE self = GetModuleHandleW(nullptr);
  std::map<void**, void*> before = ScrollSlots();
  // The list and tree views' module imports the functions they use; so do we.
  ASSERT_GT(SlotsOf(comctl, 1, false), 0) << "comctl32 imports GetScrollInfo";
  ASSERT_GT(SlotsOf(comctl, 4, false), 0) << "comctl32 imports SetScrollInfo";
  ASSERT_GT(SlotsOf(self, 1, false), 0);

  ASSERT_TRUE(InstallScrollBarHooks());
  EXPECT_TRUE(ScrollBarHooksInstalled());
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(SlotsOf(comctl, i, false), 0) << "no slot of comctl32 still reaches user32";
    EXPECT_EQ(SlotsOf(self, i, false), 0);
  }
  EXPECT_GT(SlotsOf(comctl, 1, true), 0);
  EXPECT_GT(SlotsOf(comctl, 4, true), 0);
  // Installing twice changes nothing.
  std::map<void**, void*> installed = ScrollSlots();
  EXPECT_TRUE(InstallScrollBarHooks());
  EXPECT_EQ(ScrollSlots(), installed);

  EXPECT_TRUE(RemoveScrollBarHooks());
  EXPECT_FALSE(ScrollBarHooksInstalled());
  EXPECT_EQ(ScrollSlots(), before);
  FreeLibrary(comctl);
}

// The eight functions as one table of calls, each returning a number that
// captures its result and what it wrote back.
struct Call {
  const char* what;
  std::function<long long(HWND)> run;
};

long long Info(HWND w, int bar) {
  SCROLLINFO si = {sizeof(si), SIF_ALL};
  BOOL ok = GetScrollInfo(w, bar, &si);
  return ok * 1000000000000LL + si.nMin * 100000000LL + si.nMax * 10000LL + si.nPage * 100LL + si.nPos;
}

const std::vector<Call>& PlainCalls() {
  static const std::vector<Call> calls = {
      {"SetScrollInfo range/page/pos", [](HWND w) {
         SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 99, 10, 500};
         return (long long)SetScrollInfo(w, SB_VERT, &si, TRUE);
       }},
      {"GetScrollInfo", [](HWND w) { return Info(w, SB_VERT); }},
      {"SetScrollPos", [](HWND w) { return (long long)SetScrollPos(w, SB_VERT, 7, TRUE); }},
      {"GetScrollPos", [](HWND w) { return (long long)GetScrollPos(w, SB_VERT); }},
      {"SetScrollRange", [](HWND w) { return (long long)SetScrollRange(w, SB_HORZ, 5, 50, TRUE); }},
      {"GetScrollRange", [](HWND w) {
         int lo = -1, hi = -1;
         BOOL ok = GetScrollRange(w, SB_HORZ, &lo, &hi);
         return ok * 1000000LL + lo * 1000LL + hi;
       }},
      {"EnableScrollBar", [](HWND w) { return (long long)EnableScrollBar(w, SB_VERT, ESB_DISABLE_UP); }},
      {"EnableScrollBar again", [](HWND w) { return (long long)EnableScrollBar(w, SB_VERT, ESB_DISABLE_UP); }},
      {"ShowScrollBar", [](HWND w) { return (long long)ShowScrollBar(w, SB_HORZ, FALSE); }},
      {"GetScrollInfo horizontal", [](HWND w) { return Info(w, SB_HORZ); }},
      {"SB_CTL", [](HWND w) { return Info(w, SB_CTL); }},
      {"null info", [](HWND w) { return (long long)GetScrollInfo(w, SB_VERT, nullptr); }},
  };
  return calls;
}

TEST(ScrollHooks, PlainWindowsGetExactlyWhatUser32Gives) {
  // The same calls on two plain windows: one before the hooks (user32
  // itself), one through the hooked import slots.
  std::vector<long long> user32, hooked;
  {
    ScrollTestWindow w(40, 40, 200, 150);
    for (const Call& c : PlainCalls()) user32.push_back(c.run(w.hwnd));
  }
  HooksInstalled hooks;
  ASSERT_TRUE(hooks.ok);
  ScrollTestWindow skinned(300, 40, 200, 150);
  ASSERT_TRUE(skinned.AttachSkinned());  // another window is skinned meanwhile
  {
    ScrollTestWindow w(40, 40, 200, 150);
    for (const Call& c : PlainCalls()) hooked.push_back(c.run(w.hwnd));
  }
  for (size_t i = 0; i < PlainCalls().size(); i++) {
    SCOPED_TRACE(PlainCalls()[i].what);
    EXPECT_EQ(hooked[i], user32[i]);
  }
}

class SkinnedValuesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hooks.ok);
    window = std::make_unique<ScrollTestWindow>(60, 60, 240, 180);
    twin = std::make_unique<ScrollTestWindow>(320, 60, 240, 180);
    ASSERT_TRUE(window->AttachSkinned());
    SkinScrollBarInfo bar;
    ASSERT_TRUE(SnapshotSkinScrollBar(window->hwnd, SB_VERT, &bar));
    EXPECT_EQ(bar.values.nMax, 100) << "the system's values are taken at attach";
    EXPECT_TRUE(bar.shown);
    for (HWND w : {window->hwnd, twin->hwnd}) ShowScrollBar(w, SB_BOTH, FALSE);
  }
  // The same call on the skinned window and on the plain twin (user32).
  std::pair<long long, long long> Both(const std::function<long long(HWND)>& call) {
    return {call(window->hwnd), call(twin->hwnd)};
  }
  RECT Client() {
    RECT r;
    GetClientRect(window->hwnd, &r);
    return r;
  }
  HooksInstalled hooks;
  std::unique_ptr<ScrollTestWindow> window, twin;
};

TEST_F(SkinnedValuesTest, PositionsAndPagesFollowTheRulesUser32Follows) {
  struct Case {
    const char* what;
    SCROLLINFO set;
    int result;  // SetScrollInfo's new position
    bool sameValues;
  };
  const Case cases[] = {
      {"position beyond the range: nMax - nPage + 1", {sizeof(SCROLLINFO), SIF_ALL, 0, 99, 10, 500}, 90, true},
      {"page 0: nMax", {sizeof(SCROLLINFO), SIF_ALL, 0, 99, 0, 500}, 99, true},
      {"page 1: nMax", {sizeof(SCROLLINFO), SIF_ALL, 0, 99, 1, 500}, 99, true},
      {"below nMin: nMin", {sizeof(SCROLLINFO), SIF_ALL, 10, 99, 10, -5}, 10, true},
      {"position only", {sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 42}, 42, true},
      // Both cut the page to the range; the skinned bar then hides, which
      // empties its range (user32 keeps it).
      {"page larger than the range is cut to it", {sizeof(SCROLLINFO), SIF_ALL, 0, 99, 500, 0}, 0, false},
  };
  SCROLLINFO start = {sizeof(SCROLLINFO), SIF_ALL, 0, 99, 10, 0};
  SetScrollInfo(window->hwnd, SB_VERT, &start, TRUE);
  SetScrollInfo(twin->hwnd, SB_VERT, &start, TRUE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto set = Both([&](HWND w) { return (long long)SetScrollInfo(w, SB_VERT, &c.set, TRUE); });
    EXPECT_EQ(set.first, c.result);
    EXPECT_EQ(set.second, c.result) << "user32 agrees";
    auto info = Both([](HWND w) { return Info(w, SB_VERT); });
    if (c.sameValues) {
      EXPECT_EQ(info.first, info.second);
    }
  }
  SCROLLINFO page = {sizeof(SCROLLINFO), SIF_PAGE};
  GetScrollInfo(window->hwnd, SB_VERT, &page);
  EXPECT_EQ(page.nPage, 100u);
  // SetScrollPos returns the previous position and limits the new one.
  SCROLLINFO range = {sizeof(SCROLLINFO), SIF_ALL, 0, 99, 10, 30};
  SetScrollInfo(window->hwnd, SB_VERT, &range, TRUE);
  EXPECT_EQ(SetScrollPos(window->hwnd, SB_VERT, 1000, TRUE), 30);
  EXPECT_EQ(GetScrollPos(window->hwnd, SB_VERT), 90);
  // SetScrollRange keeps the position.
  EXPECT_TRUE(SetScrollRange(window->hwnd, SB_VERT, 0, 50, TRUE));
  int lo = -1, hi = -1;
  EXPECT_TRUE(GetScrollRange(window->hwnd, SB_VERT, &lo, &hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 50);
  EXPECT_EQ(GetScrollPos(window->hwnd, SB_VERT), 90);
}

TEST_F(SkinnedValuesTest, ArrowStatesNullPointersAndTheControlBar) {
  // EnableScrollBar: TRUE on a change, FALSE when the state is already so;
  // SB_BOTH is FALSE when either bar was unchanged.
  EXPECT_TRUE(EnableScrollBar(window->hwnd, SB_VERT, ESB_DISABLE_UP));
  EXPECT_FALSE(EnableScrollBar(window->hwnd, SB_VERT, ESB_DISABLE_UP));
  EXPECT_FALSE(EnableScrollBar(window->hwnd, SB_BOTH, ESB_DISABLE_UP));
  EXPECT_TRUE(EnableScrollBar(window->hwnd, SB_BOTH, ESB_DISABLE_BOTH));
  SkinScrollBarInfo bar;
  ASSERT_TRUE(SnapshotSkinScrollBar(window->hwnd, SB_HORZ, &bar));
  EXPECT_EQ(bar.flags & 3, DWORD(ESB_DISABLE_BOTH));
  EXPECT_TRUE(EnableScrollBar(window->hwnd, SB_BOTH, ESB_ENABLE_BOTH));

  // Null pointers.
  int value = 0;
  EXPECT_FALSE(GetScrollInfo(window->hwnd, SB_VERT, nullptr));
  EXPECT_FALSE(SetScrollInfo(window->hwnd, SB_VERT, nullptr, TRUE));
  EXPECT_FALSE(GetScrollRange(window->hwnd, SB_VERT, nullptr, &value));
  EXPECT_FALSE(GetScrollRange(window->hwnd, SB_VERT, &value, nullptr));
  // A mask asking for nothing copies nothing.
  SCROLLINFO none = {sizeof(none), 0};
  EXPECT_FALSE(GetScrollInfo(window->hwnd, SB_VERT, &none));

  // SB_CTL on a skinned window is user32's business: the same answers as on
  // the plain twin.
  auto ctl = Both([](HWND w) {
    SetLastError(0);
    long long info = Info(w, SB_CTL);
    return info * 100 + GetLastError() % 100;
  });
  EXPECT_EQ(ctl.first, ctl.second);
  auto pos = Both([](HWND w) { return (long long)SetScrollPos(w, SB_CTL, 5, FALSE); });
  EXPECT_EQ(pos.first, pos.second);
}

TEST_F(SkinnedValuesTest, BarsShowWithARangeAndHideWhenThePageCoversIt) {
  RECT bare = Client();
  SkinScrollBarInfo bar;
  ASSERT_TRUE(SnapshotSkinScrollBar(window->hwnd, SB_VERT, &bar));
  EXPECT_FALSE(bar.shown) << "both ranges 0 to 0";

  SCROLLINFO si = {sizeof(si), SIF_RANGE | SIF_PAGE, 0, 99, 10, 0};
  SetScrollInfo(window->hwnd, SB_VERT, &si, TRUE);
  ASSERT_TRUE(SnapshotSkinScrollBar(window->hwnd, SB_VERT, &bar));
  EXPECT_TRUE(bar.shown);
  EXPECT_EQ(Client().right, bare.right - 15);
  EXPECT_TRUE(GetWindowLongPtrW(window->hwnd, GWL_STYLE) & WS_VSCROLL);

  si.nPage = 200;  // cut to the range, then more than nMax: hidden
  SetScrollInfo(window->hwnd, SB_VERT, &si, TRUE);
  ASSERT_TRUE(SnapshotSkinScrollBar(window->hwnd, SB_VERT, &bar));
  EXPECT_FALSE(bar.shown);
  EXPECT_EQ(Client().right, bare.right);
  int lo = -1, hi = -1;
  GetScrollRange(window->hwnd, SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 0) << "hiding a bar empties its range";

  // SIF_DISABLENOSCROLL keeps a bar with nothing to scroll.
  SCROLLINFO keep = {sizeof(keep), SIF_ALL | SIF_DISABLENOSCROLL, 0, 20, 100, 0};
  SetScrollInfo(window->hwnd, SB_HORZ, &keep, TRUE);
  EXPECT_EQ(Client().bottom, bare.bottom - 15);
  // ShowScrollBar(FALSE) takes the style and the range away.
  EXPECT_TRUE(ShowScrollBar(window->hwnd, SB_HORZ, FALSE));
  EXPECT_EQ(Client().bottom, bare.bottom);
  EXPECT_FALSE(GetWindowLongPtrW(window->hwnd, GWL_STYLE) & WS_HSCROLL);
  // Showing a bar whose range is 0 to 0 leaves it hidden.
  EXPECT_TRUE(ShowScrollBar(window->hwnd, SB_HORZ, TRUE));
  EXPECT_EQ(Client().bottom, bare.bottom);
}

TEST_F(SkinnedValuesTest, BadRangesAreKeptWithoutOverflow) {
  struct Case {
    const char* what;
    SCROLLINFO set;
    int pos;
    UINT page;
    bool shown;
  } const cases[] = {
      {"nMin > nMax", {sizeof(SCROLLINFO), SIF_ALL, 50, 10, 5, 30}, 6, 5, false},
      {"INT_MIN .. INT_MAX", {sizeof(SCROLLINFO), SIF_ALL, INT_MIN, INT_MAX, 0x40000000u, INT_MAX}, 0x40000000, 0x40000000u,
       true},
      {"a huge page", {sizeof(SCROLLINFO), SIF_ALL, 0, 1000, 0xFFFFFFF0u, 500}, 0, 1001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int result = SetScrollInfo(window->hwnd, SB_VERT, &c.set, TRUE);
    EXPECT_EQ(result, c.pos);
    SkinScrollBarInfo bar;
    ASSERT_TRUE(SnapshotSkinScrollBar(window->hwnd, SB_VERT, &bar));
    EXPECT_EQ(bar.values.nPage, c.page);
    EXPECT_EQ(bar.shown != FALSE, c.shown);
    // Painting such a bar must not fault.
    SendMessageW(window->hwnd, WM_NCPAINT, 1, 0);
  }
}

TEST_F(SkinnedValuesTest, NothingChangesTheRangeWhileTheThumbIsDragged) {
  SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 99, 10, 0};
  SetScrollInfo(window->hwnd, SB_VERT, &si, TRUE);
  TestCursor cursor;
  RECT wr;
  GetWindowRect(window->hwnd, &wr);
  int x = wr.right - wr.left - 8;  // inside the vertical bar
  PressAt(window->hwnd, x, 20);    // the thumb lies right below the arrow
  ASSERT_EQ(GetSkinScrollTracking().pressedPart, kPartThumb);
  SetScrollPos(window->hwnd, SB_VERT, 20, TRUE);
  EXPECT_EQ(SetScrollRange(window->hwnd, SB_VERT, 0, 500, TRUE), 20) << "the position, nothing changed";
  int lo = -1, hi = -1;
  GetScrollRange(window->hwnd, SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 99);
  ReleaseAt(window->hwnd, x, 20);
  EXPECT_TRUE(SetScrollRange(window->hwnd, SB_VERT, 0, 500, TRUE));
  GetScrollRange(window->hwnd, SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 500);
}

TEST(ScrollHooksFallback, WithoutHooksEachFrameCalculationCopiesTheSystemValues) {
  ASSERT_FALSE(ScrollBarHooksInstalled());
  ScrollTestWindow window(80, 80, 240, 180);
  ASSERT_TRUE(window.AttachSkinned());
  // The calls reach user32, which keeps the values; the next frame
  // calculation brings them into the skinned bar.
  SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 300, 30, 77};
  SetScrollInfo(window.hwnd, SB_VERT, &si, FALSE);
  SetWindowPos(window.hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  SkinScrollBarInfo bar;
  ASSERT_TRUE(SnapshotSkinScrollBar(window.hwnd, SB_VERT, &bar));
  EXPECT_EQ(bar.values.nMax, 300);
  EXPECT_EQ(bar.values.nPage, 30u);
  EXPECT_EQ(bar.values.nPos, 77);
  EXPECT_TRUE(bar.shown);
}

}  // namespace

// Skin buttons, tabs and frame strips in an owner window, driven by real
// mouse input (SendInput) through the owner's message filter.
#include <gtest/gtest.h>

#include <vector>

#include "skin_test_support.h"
#include "ui/skin/skin_button.h"

namespace {

// A copy of the NMHDR fields, taken because the header itself is only good while its WM_NOTIFY is
// being handled.
struct Notice {
  UINT id;
  UINT code;
  HWND from;
};

// A topmost window at a fixed place with one push button and one tab in its
// client area; its message filter feeds them the mouse messages.
class OwnerWindow : public ATL::CWindowImpl<OwnerWindow, ATL::CWindow, ATL::CWinTraits<WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST>>,
                    public WTL::CMessageFilter {
 public:
  DECLARE_WND_CLASS_EX(L"qmSkinButtonOwner", 0, COLOR_WINDOW)  // no double clicks: every press is a press

  CSkinButton button;
  CSkinTabButton tab;
  // In order of arrival. Nothing clears the list, so a test counts every notice since its fixture
  // was set up.
  std::vector<Notice> notices;

  BEGIN_MSG_MAP(OwnerWindow)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(&ps);
    RECT client;
    GetClientRect(&client);
    // PressedImageShowsTheSheetsPressedState blends the sheet pixel over opaque white, so another
    // background here would break its expected value.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    button.Draw(dc);
    tab.Draw(dc);
    EndPaint(&ps);
    return 0;
  }
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
    notices.push_back({UINT(nm->idFrom), nm->code, nm->hwndFrom});
    return 0;
  }
  // Both controls see each message wherever the pointer is. FALSE lets the message go on to be
  // translated and dispatched, so the window still gets its own input and paints.
  BOOL PreTranslateMessage(MSG* msg) override {
    button.OnMouseMessage(*msg);
    tab.OnMouseMessage(*msg);
    return FALSE;
  }
};

// Loads the skin, gives the two controls their records and places, then opens the window and hooks
// it into the message loop. The pointer starts at (230, 110), outside both rects, so each test
// begins without a hover.
class SkinButtonTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loaded);
    const CSkinButtonInfo& close = host.skin.records.buttons[SkinButtonIndex("CLOSE_BTN")];
    owner.button.SetInfo(close, false);
    // The rect takes the size of the first state's image, which lets a test match an offset in the
    // button to the same offset in the sheet.
    int w = close.stateRects[0].right - close.stateRects[0].left;
    int h = close.stateRects[0].bottom - close.stateRects[0].top;
    owner.button.rect = {20, 20, 20 + w, 20 + h};
    owner.button.id = 7;
    owner.tab.SetInfo(host.skin.records.tabButton, false);
    owner.tab.rect = {100, 20, 180, 46};
    owner.tab.id = 9;
    owner.tab.SetState(CSkinTabButton::kNotSelected);
    // The popup style has no border or caption, so the client point (x, y) lies at the screen
    // point (kLeft + x, kTop + y). MoveToClient relies on that.
    RECT r = {kLeft, kTop, kLeft + 240, kTop + 120};
    ASSERT_TRUE(owner.Create(nullptr, &r, L"buttons"));
    // The window handle exists only after Create, so the controls get their owner here and not
    // with the rest of their setup.
    owner.button.owner = owner.m_hWnd;
    owner.tab.owner = owner.m_hWnd;
    loop.loop.AddMessageFilter(&owner);
    loop.Pump();
    // Start from outside the window.
    MoveToClient(230, 110);
  }
  void TearDown() override {
    // Real input outlives a test: one that stopped at a failed ASSERT with the button held would
    // leave it down for the next. The release is pumped while the filter is still installed, so
    // the controls see it too.
    MouseUp();
    loop.Pump();
    // The loop keeps a plain pointer to the filter, so it has to go before the owner does.
    loop.loop.RemoveMessageFilter(&owner);
    if (owner.m_hWnd) owner.DestroyWindow();
  }
  // Injected input arrives with a delay, so this waits for the cursor to get there and then pumps
  // what the move queued. Tests still wait for the hot state they need.
  void MoveToClient(int x, int y) {
    MouseMoveTo(kLeft + x, kTop + y);
    EXPECT_TRUE(loop.PumpUntil([&] {
      POINT p;
      GetCursorPos(&p);
      return p.x == kLeft + x && p.y == kTop + y;
    })) << "the mouse did not reach " << x << "," << y;
    loop.Pump();
  }
  bool WaitFor(const std::function<bool()>& cond) { return loop.PumpUntil(cond); }
  POINT ButtonCentre() const {
    const RECT& r = owner.button.rect;
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  static constexpr int kLeft = 300, kTop = 200;
  TestSkinHost host;
  TestLoop loop;
  OwnerWindow owner;
};

TEST_F(SkinButtonTest, HoverPressAndReleaseNotifiesOnce) {
  POINT c = ButtonCentre();
  MoveToClient(c.x, c.y);
  EXPECT_TRUE(WaitFor([&] { return owner.button.hotState == CSkinButton::kHover; }));
  EXPECT_EQ(owner.button.DrawnState(), CSkinButton::kHover);
  MouseDown();
  EXPECT_TRUE(WaitFor([&] { return owner.button.hotState == CSkinButton::kPressed; }));
  // The button has no window of its own, so the capture belongs to the owner, and the notice below
  // carries the owner's handle too. The id tells which control sent it.
  EXPECT_EQ(GetCapture(), owner.m_hWnd);
  MouseUp();
  EXPECT_TRUE(WaitFor([&] { return !owner.notices.empty(); }));
  ASSERT_EQ(owner.notices.size(), 1u);
  EXPECT_EQ(owner.notices[0].code, UINT(NM_CLICK));
  EXPECT_EQ(owner.notices[0].id, 7u);
  EXPECT_EQ(owner.notices[0].from, owner.m_hWnd);
  EXPECT_EQ(owner.button.hotState, CSkinButton::kNoHot);
  EXPECT_FALSE(owner.button.captured);
  // Leaving ends the hover again.
  MoveToClient(c.x, c.y + 1);
  // The release reset the hot state although the pointer was still inside; the move by one pixel
  // brings the hover back.
  EXPECT_TRUE(WaitFor([&] { return owner.button.hotState == CSkinButton::kHover; }));
  MoveToClient(230, 110);
  EXPECT_TRUE(WaitFor([&] { return owner.button.hotState == CSkinButton::kNoHot; }));
}

TEST_F(SkinButtonTest, PressedImageShowsTheSheetsPressedState) {
  POINT c = ButtonCentre();
  MoveToClient(c.x, c.y);
  MouseDown();
  ASSERT_TRUE(WaitFor([&] { return owner.button.hotState == CSkinButton::kPressed; }));
  const RECT& image = owner.button.stateRects[CSkinButton::kPressed];
  // One pixel is compared, 3 right and 3 down from the corner of both the pressed image and the
  // button.
  int dx = 3, dy = 3;
  uint32_t expected = Rgb(BlendOver(0xFFFFFFFF, SheetPixel(host.skin, image.left + dx, image.top + dy)));
  HDC dc = GetDC(owner.m_hWnd);
  COLORREF got = GetPixel(dc, owner.button.rect.left + dx, owner.button.rect.top + dy);
  ReleaseDC(owner.m_hWnd, dc);
  EXPECT_EQ(ColorRefToPixel(got), expected);
  MouseUp();
  EXPECT_TRUE(WaitFor([&] { return !owner.notices.empty(); }));
}

TEST_F(SkinButtonTest, PressThenLeaveKeepsThePressedImageAndReleasingOutsideSendsNothing) {
  POINT c = ButtonCentre();
  MoveToClient(c.x, c.y);
  MouseDown();
  ASSERT_TRUE(WaitFor([&] { return owner.button.hotState == CSkinButton::kPressed; }));
  MoveToClient(200, 90);
  loop.Pump();
  // The pointer is now outside, yet the press lasts until the release. Only the release resets the
  // state and gives up the capture, and out here it sends no notice.
  EXPECT_EQ(owner.button.hotState, CSkinButton::kPressed);
  MouseUp();
  EXPECT_TRUE(WaitFor([&] { return owner.button.hotState == CSkinButton::kNoHot; }));
  EXPECT_TRUE(owner.notices.empty());
  EXPECT_NE(GetCapture(), owner.m_hWnd);
}

TEST_F(SkinButtonTest, NotifyOnPressNotifiesOnPressOnly) {
  owner.button.flags = CSkinButton::kNotifyOnPress;
  POINT c = ButtonCentre();
  MoveToClient(c.x, c.y);
  MouseDown();
  EXPECT_TRUE(WaitFor([&] { return owner.notices.size() == 1; }));
  // With this flag the press is over as soon as it has notified: no pressed state and no capture
  // remain.
  EXPECT_EQ(owner.button.hotState, CSkinButton::kNoHot);
  EXPECT_FALSE(owner.button.captured);
  MouseUp();
  // Neither the release nor another move inside the button may add a second notice.
  MoveToClient(c.x + 1, c.y);
  loop.Pump();
  EXPECT_EQ(owner.notices.size(), 1u);
}

TEST_F(SkinButtonTest, DisabledButtonCapturesButNeverNotifies) {
  owner.button.SetState(CSkinButton::kDisabled);
  POINT c = ButtonCentre();
  MoveToClient(c.x, c.y);
  EXPECT_TRUE(WaitFor([&] { return owner.button.hotState == CSkinButton::kHover; }));
  // The hot state still follows the pointer on a disabled button, but DrawnState puts the disabled
  // image first.
  EXPECT_EQ(owner.button.DrawnState(), CSkinButton::kDisabled);
  MouseDown();
  EXPECT_TRUE(WaitFor([&] { return owner.button.captured; }));
  EXPECT_EQ(GetCapture(), owner.m_hWnd);
  EXPECT_NE(owner.button.hotState, CSkinButton::kPressed);
  MouseUp();
  EXPECT_TRUE(WaitFor([&] { return !owner.button.captured; }));
  EXPECT_TRUE(owner.notices.empty());
  // Enabling forgets the hot state.
  owner.button.hotState = CSkinButton::kHover;
  owner.button.SetState(CSkinButton::kNormal);
  EXPECT_EQ(owner.button.hotState, CSkinButton::kNoHot);
}

TEST_F(SkinButtonTest, TabNotifiesOnEveryPressAndHoversOnlyWhenNotSelected) {
  MoveToClient(140, 30);
  EXPECT_TRUE(WaitFor([&] { return owner.tab.hotState == CSkinTabButton::kHover; }));
  for (int press = 0; press < 2; press++) {
    MouseDown();
    // The notice is awaited before the release, which shows that the press sends it. The second
    // round presses a tab that is already selected and still expects a notice.
    EXPECT_TRUE(WaitFor([&] { return int(owner.notices.size()) == press + 1; }));
    MouseUp();
    loop.Pump();
  }
  ASSERT_EQ(owner.notices.size(), 2u);
  EXPECT_EQ(owner.notices[1].code, kTabClickCode);
  EXPECT_EQ(owner.notices[1].id, 9u);
  EXPECT_EQ(owner.tab.selection, CSkinTabButton::kSelected);
  EXPECT_EQ(owner.tab.hotState, CSkinTabButton::kNoHot);
  MoveToClient(141, 31);
  loop.Pump();
  EXPECT_EQ(owner.tab.hotState, CSkinTabButton::kNoHot);  // a selected tab shows no hover
}

TEST_F(SkinButtonTest, ClientAndNonClientHoverEndOnlyByTheirOwnLeave) {
  // Synthetic messages: a non-client hover and a client hover, each followed
  // by the other kind's leave and then its own.
  CSkinButton& b = owner.button;
  struct Case {
    UINT move, otherLeave, ownLeave;
  } cases[] = {{WM_MOUSEMOVE, WM_NCMOUSELEAVE, WM_MOUSELEAVE}, {WM_NCMOUSEMOVE, WM_MOUSELEAVE, WM_NCMOUSELEAVE}};
  for (const Case& c : cases) {
    // A client move carries a client point, so the button's own rect serves unchanged in the first
    // case.
    POINT p = ButtonCentre();
    if (c.move == WM_NCMOUSEMOVE) {
      // A non-client message carries a screen point; the rect is in window coordinates then.
      RECT wr;
      GetWindowRect(owner.m_hWnd, &wr);
      POINT origin = {0, 0};
      ClientToScreen(owner.m_hWnd, &origin);
      // Written relative to the client area, then shifted to window coordinates. With this
      // borderless window the shift is 0, so the point is 300 - 30 + 5 = 275 across and 200 - 30 +
      // 5 = 175 down on the screen.
      b.rect = {-30, -30, -10, -10};
      OffsetRect(&b.rect, origin.x - wr.left, origin.y - wr.top);
      p = {wr.left + b.rect.left + 5, wr.top + b.rect.top + 5};
    }
    MSG move = {owner.m_hWnd, c.move, 0, MAKELPARAM(p.x, p.y), 0, {0, 0}};
    EXPECT_TRUE(b.OnMouseMessage(move));
    ASSERT_EQ(b.hotState, CSkinButton::kHover);
    MSG other = {owner.m_hWnd, c.otherLeave, 0, 0, 0, {0, 0}};
    b.OnMouseMessage(other);
    EXPECT_EQ(b.hotState, CSkinButton::kHover);
    MSG own = {owner.m_hWnd, c.ownLeave, 0, 0, 0, {0, 0}};
    EXPECT_TRUE(b.OnMouseMessage(own));
    EXPECT_EQ(b.hotState, CSkinButton::kNoHot);
  }
}

TEST(SkinButtonState, SetStateRules) {
  // `result` is what SetState returns and `after` the state it leaves. Where the state changes,
  // the old one comes back. Setting kNormal on a checked button returns 0 and leaves it checked;
  // only kUncheck clears it, and on a button that is not checked kUncheck returns itself and
  // changes nothing.
  struct Case {
    int from, set, result, after;
  } cases[] = {
      {CSkinButton::kChecked, CSkinButton::kNormal, 0, CSkinButton::kChecked},
      {CSkinButton::kChecked, CSkinButton::kUncheck, CSkinButton::kChecked, CSkinButton::kNormal},
      {CSkinButton::kNormal, CSkinButton::kUncheck, CSkinButton::kUncheck, CSkinButton::kNormal},
      {CSkinButton::kDisabled, CSkinButton::kUncheck, CSkinButton::kUncheck, CSkinButton::kDisabled},
      {CSkinButton::kNormal, CSkinButton::kChecked, CSkinButton::kNormal, CSkinButton::kChecked},
      {CSkinButton::kDisabled, CSkinButton::kNormal, CSkinButton::kDisabled, CSkinButton::kNormal},
  };
  for (const Case& c : cases) {
    CSkinButton b;
    // Assigned directly, so that the start state does not pass through the rules under test.
    b.state = c.from;
    EXPECT_EQ(b.SetState(c.set), c.result) << c.from << " <- " << c.set;
    EXPECT_EQ(b.state, c.after) << c.from << " <- " << c.set;
  }
}

TEST(SkinImageStrip, AdvancesThroughItsFramesAndDrawsTheCurrentOne) {
  TestSkinHost host;
  ASSERT_TRUE(host.loaded);
  CSkinImageStrip strip;
  strip.SetInfo(host.skin.records.animation);
  int frames = strip.frameCount;
  ASSERT_GT(frames, 2);
  // A shorter strip makes the wrap come after three advances: 0, 1, 2, then 0 again. The check
  // above makes sure that the sheet has at least these three frames.
  strip.frameCount = 3;
  std::vector<int> seen;
  for (int i = 0; i < 4; i++) {
    seen.push_back(strip.frame);
    strip.Advance();
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));

  strip.frame = 1;
  // The width serves as the height too, for the surface and for the sampling below.
  int w = strip.frameRect.right - strip.frameRect.left;
  Surface surface(w + 4, w + 4);
  surface.FillPattern();
  // The pixels before drawing are kept because the frame is blended over them.
  std::vector<uint32_t> before = surface.Copy();
  strip.DrawAt(surface.dc(), 2, 2);
  GdiFlush();
  for (int y = 0; y < w; y += 5) {
    for (int x = 0; x < w; x += 5) {
      // Frames lie side by side in the sheet, so frame 1 starts one width to the right of
      // frameRect. The strip was drawn at (2, 2), hence the + 2 on the surface side.
      uint32_t src = SheetPixel(host.skin, strip.frameRect.left + w + x, strip.frameRect.top + y);
      EXPECT_EQ(Rgb(surface.at(x + 2, y + 2)), Rgb(BlendOver(before[size_t(y + 2) * size_t(w + 4) + size_t(x + 2)], src)));
    }
  }
}

}  // namespace

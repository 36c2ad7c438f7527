/*
 * Tests how windows find their objects and pass messages through their maps, then how a message
 * loop treats filters and idle handlers. Handlers add their names to a shared log, so a test can
 * compare the route a message took as well as its result. Controls are tried as contained,
 * superclassed and subclassed windows, where a message that isn't handled must still reach the
 * control's own procedure. The log is cleared before each use.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "atl/atl.h"

namespace {

constexpr UINT kFirst = WM_USER + 1;
constexpr UINT kToBase = WM_USER + 2;
// Has no entry in the maps below, so it falls through to the default window procedure.
constexpr UINT kNobody = WM_USER + 3;

// Has no lock. The worker test also writes to it, which works because each worker is joined before
// the next one starts.
std::vector<std::string> g_log;

// Not a window itself, only a message map for another class to chain to.
class CLoggingBase {
 public:
  BEGIN_MSG_MAP(CLoggingBase)
  MESSAGE_HANDLER(kToBase, OnToBase)
  MESSAGE_HANDLER(kFirst, OnFirstInBase)
  END_MSG_MAP()
  LRESULT OnToBase(UINT, WPARAM, LPARAM, BOOL&) {
    g_log.push_back("base");
    return 9;
  }
  // A trap: OnSecond handles kFirst earlier, so "base-first" in the log or a result of 99 would
  // mean the chain ran too far.
  LRESULT OnFirstInBase(UINT, WPARAM, LPARAM, BOOL&) {
    g_log.push_back("base-first");
    return 99;
  }
};

// Entries are tried from top to bottom until one leaves the message handled. kFirst has two
// entries here, and kToBase is passed on to the chained base. The part after ALT_MSG_MAP(1) is
// seen only by a contained window created with map number 1.
class CMapWindow : public CWindowImpl<CMapWindow>, public CLoggingBase {
 public:
  DECLARE_WND_CLASS(L"AtlTestMapWindow")
  BEGIN_MSG_MAP(CMapWindow)
  MESSAGE_HANDLER(kFirst, OnFirst)
  MESSAGE_HANDLER(kFirst, OnSecond)
  MESSAGE_HANDLER(kToBase, OnPassOn)
  CHAIN_MSG_MAP(CLoggingBase)
  ALT_MSG_MAP(1)
  MESSAGE_HANDLER(WM_CHAR, OnEditChar)
  END_MSG_MAP()

  LRESULT OnFirst(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    g_log.push_back("first");
    bHandled = FALSE;  // the next entry sees it too
    return 1;
  }
  LRESULT OnSecond(UINT, WPARAM, LPARAM, BOOL&) {
    g_log.push_back("second");
    return 7;
  }
  LRESULT OnPassOn(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    g_log.push_back("pass");
    bHandled = FALSE;
    return 0;
  }
  // For the contained edit: swallows 'x'.
  LRESULT OnEditChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    // True for 'x' alone, which ends the message here; other characters go on to the edit control.
    bHandled = wParam == L'x';
    return 0;
  }
  void OnFinalMessage(HWND) override { finalMessages++; }
  int finalMessages = 0;
};

TEST(AtlWindow, MapsRunEntriesInOrderAndHonourTheHandledFlag) {
  CMapWindow w;
  ASSERT_TRUE(w.Create(nullptr, CRect(0, 0, 100, 100), L"map", WS_OVERLAPPEDWINDOW));
  // The handle must lead back to this very object while the window lives, and to nothing after it
  // is destroyed.
  EXPECT_EQ(detail::FindObject(w.m_hWnd), static_cast<detail::WindowObject*>(&w));
  struct Case {
    UINT msg;
    LRESULT result;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {kFirst, 7, {"first", "second"}},
      {kToBase, 9, {"pass", "base"}},
      {kNobody, 0, {}},  // the default window procedure
  };
  for (const Case& c : cases) {
    g_log.clear();
    // For kFirst the 1 from OnFirst is dropped because it declined the message, so the 7 from
    // OnSecond is returned.
    EXPECT_EQ(w.SendMessage(c.msg), c.result) << c.msg;
    EXPECT_EQ(g_log, c.log) << c.msg;
  }
  // Kept in a local because m_hWnd is null once the window is gone.
  HWND hWnd = w.m_hWnd;
  w.DestroyWindow();
  EXPECT_EQ(w.m_hWnd, nullptr);
  EXPECT_EQ(w.finalMessages, 1);
  EXPECT_EQ(detail::FindObject(hWnd), nullptr);
}

TEST(AtlWindow, ContainedWindowRoutesIntoAnAlternateMap) {
  CMapWindow owner;
  ASSERT_TRUE(owner.Create(nullptr, CRect(0, 0, 200, 100), L"owner", WS_OVERLAPPEDWINDOW));
  CEdit edit;
  edit.Create(owner, CRect(0, 0, 100, 20), L"", WS_CHILD | WS_VISIBLE);
  CContainedWindow contained(&owner, 1);
  ASSERT_TRUE(contained.SubclassWindow(edit));
  EXPECT_FALSE(CContainedWindow(&owner, 1).SubclassWindow(edit));  // one object per window
  // Each 'x' is swallowed by the owner's alternate map, so "axbx" leaves "ab" in the edit.
  for (wchar_t ch : std::wstring(L"axbx")) edit.SendMessage(WM_CHAR, ch, 1);
  CStringW text;
  edit.GetWindowText(text);
  EXPECT_STREQ(text, L"ab");
  // Gives the edit its former procedure back. The 'x' sent next is no longer filtered and appears
  // in the text.
  EXPECT_EQ(contained.UnsubclassWindow(), edit.m_hWnd);
  edit.SendMessage(WM_CHAR, L'x', 1);
  edit.GetWindowText(text);
  EXPECT_STREQ(text, L"abx");
  owner.DestroyWindow();
}

// A superclassed button that counts the clicks its parent reflects to it.
class CCountingButton : public CWindowImpl<CCountingButton, CButton> {
 public:
  DECLARE_WND_SUPERCLASS(L"AtlTestCountingButton", L"BUTTON")
  BEGIN_MSG_MAP(CCountingButton)
  REFLECTED_COMMAND_CODE_HANDLER(BN_CLICKED, OnClicked)
  REFLECTED_NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustom)
  DEFAULT_REFLECTION_HANDLER()
  END_MSG_MAP()
  LRESULT OnClicked(WORD, WORD, HWND, BOOL&) {
    clicks++;
    return 0;
  }
  // The value has to travel back through the reflecting parent and become the result of the
  // WM_NOTIFY sent to it.
  LRESULT OnCustom(int, NMHDR*, BOOL&) { return 42; }
  int clicks = 0;
};

class CReflectingParent : public CWindowImpl<CReflectingParent> {
 public:
  BEGIN_MSG_MAP(CReflectingParent)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    // Created during WM_CREATE, so the button exists by the time the parent's Create returns to
    // the test.
    button.Create(m_hWnd, CRect(0, 0, 80, 24), L"press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 1001);
    return 0;
  }
  CCountingButton button;
};

TEST(AtlWindow, ParentReflectsNotificationsToTheSendingChild) {
  CReflectingParent parent;
  ASSERT_TRUE(parent.Create(nullptr, CRect(0, 0, 200, 100), L"parent", WS_OVERLAPPEDWINDOW));
  ASSERT_TRUE(parent.button.IsWindow());
  parent.button.Click();  // the button tells its parent, which reflects
  EXPECT_EQ(parent.button.clicks, 1);
  // Built by hand with the button as its sender; the parent uses that handle to pick the child
  // that gets the message back.
  NMHDR nm = {parent.button, 1001, UINT(NM_CUSTOMDRAW)};
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 1001, LPARAM(&nm)), 42);
  NMHDR stranger = {nullptr, 5, UINT(NM_CLICK)};
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 5, LPARAM(&stranger)), 0);  // no child: not handled
  parent.DestroyWindow();
}

// Filters in its own main map, unlike the contained window above, which borrows a map from its
// owner.
class CSwallowX : public CWindowImpl<CSwallowX> {
 public:
  BEGIN_MSG_MAP(CSwallowX)
  MESSAGE_HANDLER(WM_CHAR, OnChar)
  END_MSG_MAP()
  LRESULT OnChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = wParam == L'x';
    return 0;
  }
  void OnFinalMessage(HWND) override { finished = true; }
  bool finished = false;
};

TEST(AtlWindow, SubclassingKeepsTheControlsOwnBehaviour) {
  CEdit edit;
  edit.Create(nullptr, CRect(0, 0, 100, 20), L"", WS_POPUP);
  CSwallowX sub;
  ASSERT_TRUE(sub.SubclassWindow(edit));
  // Only 'y' and 'z' reach the edit's own procedure, which still inserts them as usual.
  for (wchar_t ch : std::wstring(L"xyxz")) edit.SendMessage(WM_CHAR, ch, 1);
  CStringW text;
  edit.GetWindowText(text);
  EXPECT_STREQ(text, L"yz");
  ::DestroyWindow(edit);
  // Destroying the control directly must also release the object attached to it and call its final
  // handler.
  EXPECT_TRUE(sub.finished);
  EXPECT_EQ(sub.m_hWnd, nullptr);
}

TEST(AtlWindow, CenterWindowKeepsTheWindowInsideTheWorkArea) {
  CWindow w;
  w.Create(L"STATIC", nullptr, CRect(0, 0, 100, 60), L"", WS_POPUP);
  ASSERT_TRUE(w.CenterWindow(::GetDesktopWindow()));
  CRect screen, r;
  ::GetWindowRect(::GetDesktopWindow(), &screen);
  w.GetWindowRect(&r);
  // The window is 100 wide, so its left edge lies 50 to the left of the centre.
  EXPECT_EQ(r.left, screen.CenterPoint().x - 50);
  EXPECT_EQ(r.Width(), 100);
  MONITORINFO mi = {sizeof(mi)};
  ::GetMonitorInfoW(::MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi);
  // Changes the size only, making the window too large for the work area in both directions, so
  // exact centring would push its corner outside.
  w.SetWindowPos(nullptr, 0, 0, mi.rcWork.right + 500, mi.rcWork.bottom + 500, SWP_NOMOVE | SWP_NOZORDER);
  w.CenterWindow(::GetDesktopWindow());
  w.GetWindowRect(&r);
  EXPECT_EQ(r.TopLeft(), CPoint(mi.rcWork.left, mi.rcWork.top));  // too large: the top-left corner wins
  w.DestroyWindow();
}

// ---------------------------------------------------------------------------
struct CountingFilter : CMessageFilter {
  // Keeps a reference to the caller's log, so several filters write into one list and the order in
  // which they were asked can be read from it.
  CountingFilter(std::vector<std::string>& log, std::string name, bool consume)
      : log(log), name(std::move(name)), consume(consume) {}
  BOOL PreTranslateMessage(MSG* msg) override {
    // The loop also fetches messages the test didn't post, and those must not show up in the log.
    if (msg->message != kFirst) return FALSE;
    log.push_back(name);
    return consume;
  }
  std::vector<std::string>& log;
  std::string name;
  bool consume;
};

// The first idle run posts an empty message, which opens a second idle period. The second run
// posts the quit message with code 5, so the loop ends after exactly two runs.
struct QuittingIdler : CIdleHandler {
  BOOL OnIdle() override {
    runs++;
    if (runs == 1) {
      ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);  // a message that restarts idle time
    } else {
      ::PostQuitMessage(5);
    }
    return TRUE;  // asks for more, but idle handlers run once per idle period
  }
  int runs = 0;
};

TEST(AtlMessageLoop, FiltersRunLastAddedFirstAndIdleRunsOncePerEmptyQueue) {
  CMessageLoop loop;
  CAppModule module;
  ASSERT_TRUE(module.AddMessageLoop(&loop));
  EXPECT_EQ(AtlAppModule()->GetMessageLoop(), &loop);
  std::vector<std::string> log;
  // b is added last and so is asked first. As it consumes the message, a is not asked at all.
  CountingFilter a(log, "a", false), b(log, "b", true);
  loop.AddMessageFilter(&a);
  loop.AddMessageFilter(&b);
  QuittingIdler idler;
  loop.AddIdleHandler(&idler);
  CMapWindow w;
  w.Create(nullptr, CRect(0, 0, 10, 10), L"", WS_POPUP);
  g_log.clear();
  // Has to be posted, because the filters see only what the loop takes from the queue; a sent
  // message would go straight to the window.
  w.PostMessage(kFirst);
  // The code given to PostQuitMessage comes back as the result of the loop.
  EXPECT_EQ(loop.Run(), 5);
  EXPECT_EQ(log, (std::vector<std::string>{"b"}));  // b consumed it: a and the window never saw it
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(idler.runs, 2);
  // With b gone, a gets its turn. It logs the message but doesn't consume it, so the call returns
  // false.
  loop.RemoveMessageFilter(&b);
  MSG msg = {w, kFirst, 0, 0, 0, {0, 0}};
  EXPECT_FALSE(loop.PreTranslateMessage(&msg));
  EXPECT_EQ(log.back(), "a");
  w.DestroyWindow();
  EXPECT_TRUE(module.RemoveMessageLoop());
  EXPECT_EQ(module.GetMessageLoop(), nullptr);
}

// A worker thread that shows a window of its own and then ends must leave
// the process heap sound: the per-thread window table goes with its thread.
TEST(AtlWindow, WorkerThreadsThatShowWindowsEndCleanly) {
  for (int round = 0; round < 8; ++round) {
    std::thread worker([] {
      CMapWindow window;
      // A message-only window is enough here, as the test needs an object in the thread's table
      // and nothing on the screen. A failed ASSERT leaves just the lambda, so the thread can still
      // be joined.
      ASSERT_TRUE(window.Create(HWND_MESSAGE, CWindow::rcDefault, L"worker"));
      g_log.clear();
      window.SendMessageW(kFirst);
      // The two entries are "first" and "second", the same route as on the main thread.
      EXPECT_EQ(g_log.size(), 2u);
      window.DestroyWindow();
    });
    worker.join();
  }
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}


}  // namespace

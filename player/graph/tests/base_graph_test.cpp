// The substitute graph: its defaults, its events posted to a window, the
// graph's own methods answered by a derived graph's overrides, and events
// posted from another thread while the owner drains them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base_graph.h"

namespace {

// Messages from WM_APP upwards are free for an application's own use, so this number cannot clash
// with a system message.
constexpr UINT kNotify = WM_APP + 7;

// A message-only window that takes the graph's announcements.
class NotifyWindow {
 public:
  NotifyWindow() {
    // A child of HWND_MESSAGE is not shown but still receives posted messages. "STATIC" is a class
    // the system registers, so the test needs no window class of its own.
    hwnd_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~NotifyWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND get() const { return hwnd_; }
  OAHWND oa() const { return reinterpret_cast<OAHWND>(hwnd_); }
  // The lParams of the notifications waiting, taken from the queue.
  std::vector<LPARAM> Take() {
    std::vector<LPARAM> out;
    MSG msg;
    // The filter takes just this message and removes it without dispatching. PeekMessageW sees
    // windows of the calling thread only, so Take must run on the thread that made the window.
    while (PeekMessageW(&msg, hwnd_, kNotify, kNotify, PM_REMOVE)) {
      EXPECT_EQ(msg.wParam, 0u);
      out.push_back(msg.lParam);
    }
    return out;
  }

 private:
  HWND hwnd_ = nullptr;
};

// Held through one reference, released at the end of the test.
template <class T>
struct Graph {
  T* g = new T;
  Graph() { g->NonDelegatingAddRef(); }
  ~Graph() { g->NonDelegatingRelease(); }
  T* operator->() { return g; }
  template <class I>
  I* as() {
    // No reference is added, so the pointer is good only while the Graph object lives.
    return static_cast<I*>(g);
  }
};

TEST(BaseGraphTest, EventsReachTheWindowInOrder) {
  Graph<CBaseGraph> graph;
  NotifyWindow window;
  IMediaEventEx* events = graph.as<IMediaEventEx>();
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // The queue is empty, and even INFINITE must come back at once with E_FAIL; a call that waited
  // would hang the test here.
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, INFINITE), E_FAIL);

  // No window yet: nothing queued, nothing posted.
  graph->PostGraphEvent(EC_COMPLETE, 1, 2);
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_FAIL);
  EXPECT_TRUE(window.Take().empty());

  // The third argument is the caller's own value, which comes back as the lParam of the
  // notifications.
  ASSERT_EQ(events->SetNotifyWindow(window.oa(), kNotify, 0x5150), S_OK);
  graph->PostGraphEvent(EC_COMPLETE, 1, 2);
  graph->PostGraphEvent(EC_VIDEO_SIZE_CHANGED, 3, 4);
  // Two posts give two notifications, both before any event has been fetched: the messages
  // announce events, while the events themselves wait in the graph's queue.
  EXPECT_EQ(window.Take(), (std::vector<LPARAM>{0x5150, 0x5150}));
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(p1, 1);
  EXPECT_EQ(p2, 2);
  ASSERT_EQ(events->GetEvent(&code, nullptr, nullptr, 0), S_OK);  // outputs are optional
  EXPECT_EQ(code, EC_VIDEO_SIZE_CHANGED);
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_FAIL);

  // A stale handle: E_FAIL, and later events are dropped.
  NotifyWindow* gone = new NotifyWindow;
  OAHWND stale = gone->oa();
  delete gone;
  // `window` still exists at this point, so the refused call must also have dropped the earlier
  // target; otherwise the event posted next would be queued.
  EXPECT_EQ(events->SetNotifyWindow(stale, kNotify, 1), E_FAIL);
  graph->PostGraphEvent(EC_COMPLETE, 0, 0);
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_FAIL);
}

// A derived graph as the outside players' graphs are: its overrides answer
// the base's calls to the graph's own methods.
class DerivedGraph : public CBaseGraph {
 public:
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR) override {
    rendered = file;
    // An unusual success code, so the test can tell that the caller passes on this result and does
    // not put S_OK in its place.
    return VFW_S_AUDIO_NOT_RENDERED;
  }
  STDMETHODIMP Stop() override {
    stops++;
    return S_FALSE;
  }
  STDMETHODIMP GetCapabilities(DWORD* caps) override {
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards;
    return S_OK;
  }
  STDMETHODIMP IsFormatSupported(const GUID* format) override {
    // The reverse of the base, which accepts media time and refuses frames. The pointer is read
    // unchecked, so the test passes only real formats to this graph.
    return *format == TIME_FORMAT_FRAME ? S_OK : S_FALSE;
  }
  STDMETHODIMP FreeEventParams(long code, LONG_PTR p1, LONG_PTR p2) override {
    freed.push_back(code);
    // Records the code first and then lets the base release what the event owns, so the override
    // changes nothing about memory.
    return CBaseGraph::FreeEventParams(code, p1, p2);
  }
  GraphEngine STDMETHODCALLTYPE GetEngine() override { return EngineQuickTime; }
  std::wstring rendered;
  int stops = 0;
  std::vector<long> freed;
};

TEST(BaseGraphTest, SeekingDefaultsAndOverrides) {
  Graph<CBaseGraph> base;
  IMediaSeeking* seeking = base.as<IMediaSeeking>();
  DWORD caps = 0;
  EXPECT_EQ(seeking->GetCapabilities(nullptr), E_POINTER);
  ASSERT_EQ(seeking->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, 41u);
  struct Check {
    DWORD asked;
    HRESULT result;
  };
  // The set 41 is 1 + 8 + 32. Asking for 1 or 41 finds everything, 3 finds the 1 but not the 2 and
  // gives S_FALSE, 2 finds nothing and gives E_FAIL, and 0 asks for nothing and so succeeds.
  for (Check c : {Check{1, S_OK}, Check{3, S_FALSE}, Check{2, E_FAIL}, Check{0, S_OK}, Check{41, S_OK},
                  Check{0xFFFFFFFF, S_FALSE}}) {
    DWORD asked = c.asked;
    EXPECT_EQ(seeking->CheckCapabilities(&asked), c.result) << c.asked;
    EXPECT_EQ(asked, c.asked);  // not rewritten
  }
  EXPECT_EQ(seeking->CheckCapabilities(nullptr), E_POINTER);
  GUID format = GUID_NULL;
  EXPECT_EQ(seeking->IsFormatSupported(nullptr), E_POINTER);
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
  EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_BYTE), S_FALSE);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(seeking->GetTimeFormat(nullptr), E_POINTER);
  ASSERT_EQ(seeking->QueryPreferredFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);

  Graph<DerivedGraph> derived;
  seeking = derived.as<IMediaSeeking>();
  caps = 3;
  // The same 3 gave S_FALSE on the base graph. It succeeds here because CheckCapabilities gets its
  // set from the overridden GetCapabilities.
  EXPECT_EQ(seeking->CheckCapabilities(&caps), S_OK);  // the override's set
  // SetTimeFormat and IsUsingTimeFormat follow the overridden IsFormatSupported, so the answers
  // for frames and media time are the opposite of the base graph's.
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_INVALIDARG);
  EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_OK);
}

TEST(BaseGraphTest, BuildingControlAndTheGraphsOwnMethods) {
  Graph<DerivedGraph> graph;
  // A made-up address that must not be dereferenced. It shows that AddSourceFilter sets the output
  // to null even though it returns a success code.
  IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(0x1234);
  EXPECT_EQ(graph.as<IGraphBuilder2>()->AddSourceFilter(L"movie.mov", L"name", &filter), VFW_S_AUDIO_NOT_RENDERED);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(graph->rendered, L"movie.mov");
  // S_FALSE and the count of one show that StopWhenReady is answered by a single call to the
  // graph's Stop.
  EXPECT_EQ(graph.as<IMediaControl>()->StopWhenReady(), S_FALSE);
  EXPECT_EQ(graph->stops, 1);

  // FindAddedInterface is the graph's QueryInterface; the flag is not used.
  CComPtr<IGraphEngine> engine;
  ASSERT_EQ(graph.as<IGraphBuilder2>()->FindAddedInterface(IID_IGraphEngine, reinterpret_cast<void**>(&engine), TRUE),
            S_OK);
  EXPECT_EQ(engine->GetEngine(), EngineQuickTime);
  Graph<CBaseGraph> base;
  EXPECT_EQ(base.as<IGraphEngine>()->GetEngine(), EngineDirectShow);

  // ClearEvents hands each queued event to the graph's own FreeEventParams.
  NotifyWindow window;
  // Without a notification window the events below would not be queued and ClearEvents would find
  // nothing.
  ASSERT_EQ(graph.as<IMediaEventEx>()->SetNotifyWindow(window.oa(), kNotify, 0), S_OK);
  // The text belongs to the event once posted: ClearEvents passes it to the override and from
  // there to the base, which frees it. The 6 bytes are "error" with its terminator.
  char* text = static_cast<char*>(CoTaskMemAlloc(6));
  memcpy(text, "error", 6);
  graph->PostGraphEvent(EC_GRAPH_PRIVATE1, 0, 0);
  graph->PostGraphEvent(EC_GRAPH_ERROR_TEXT, reinterpret_cast<LONG_PTR>(text), 0);
  graph->ClearEvents();
  EXPECT_EQ(graph->freed, (std::vector<long>{EC_GRAPH_PRIVATE1, EC_GRAPH_ERROR_TEXT}));
  long code = 0;
  EXPECT_EQ(graph.as<IMediaEventEx>()->GetEvent(&code, nullptr, nullptr, 0), E_FAIL);
  // The first private code frees nothing: its parameter is not memory of the task allocator.
  int local = 0;
  // The address of a stack variable would bring down the process if it were given to the task
  // allocator, so a plain S_OK shows it was left alone. The next call checks that a null text is
  // accepted.
  EXPECT_EQ(base.as<IMediaEventEx>()->FreeEventParams(EC_GRAPH_PRIVATE1, reinterpret_cast<LONG_PTR>(&local), 0), S_OK);
  EXPECT_EQ(base.as<IMediaEventEx>()->FreeEventParams(EC_GRAPH_ERROR_TEXT, 0, 0), S_OK);

  // A sample of the operations a derived graph may answer.
  LONGLONG t = 0;
  // These serve as places to write to; their contents are not looked at, which is why one variable
  // can stand for both width and height.
  long volume = 0;
  UINT count = 0;
  EXPECT_EQ(base.as<IMediaControl>()->Run(), E_NOTIMPL);
  EXPECT_EQ(base.as<IMediaSeeking>()->GetDuration(&t), E_NOTIMPL);
  EXPECT_EQ(base.as<IBasicAudio>()->get_Volume(&volume), E_NOTIMPL);
  EXPECT_EQ(base.as<IVideoWindow>()->SetWindowPosition(0, 0, 1, 1), E_NOTIMPL);
  EXPECT_EQ(base.as<IBasicVideo>()->GetVideoSize(&volume, &volume), E_NOTIMPL);
  EXPECT_EQ(base.as<IAMOpenProgress>()->QueryProgress(&t, &t), E_NOTIMPL);
  EXPECT_EQ(base.as<IMediaControl>()->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(base.as<IGraphBuilder2>()->RenderFile(L"x", nullptr), E_NOTIMPL);
}

TEST(BaseGraphTest, Interfaces) {
  Graph<CBaseGraph> graph;
  // INonDelegatingUnknown has the same three methods in the same order as IUnknown, so this cast
  // reaches the graph's own QueryInterface and not a delegating one.
  IUnknown* unknown = reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(graph.g));
  EXPECT_EQ(unknown->QueryInterface(IID_IFilterGraph, nullptr), E_POINTER);
  auto ask = [&](REFIID iid) {
    void* p = nullptr;
    if (FAILED(unknown->QueryInterface(iid, &p))) return static_cast<void*>(nullptr);
    // Released at once: the address is needed just for comparison, and the reference held by
    // `graph` keeps the object alive.
    static_cast<IUnknown*>(p)->Release();
    return p;
  };
  void* builder = ask(IID_IGraphBuilder2);
  ASSERT_NE(builder, nullptr);
  // The older builder interfaces must share one pointer with IGraphBuilder2, while those in the
  // next loop need only be present.
  for (const IID* iid : {&IID_IFilterGraph, &IID_IGraphBuilder, &IID_IFilterGraph2}) EXPECT_EQ(ask(*iid), builder);
  for (const IID* iid : {&IID_IMediaControl, &IID_IMediaSeeking, &IID_IMediaEventEx, &IID_IVideoWindow,
                         &IID_IBasicVideo, &IID_IBasicAudio, &IID_IAMOpenProgress, &IID_IGraphEngine, &IID_IUnknown})
    EXPECT_NE(ask(*iid), nullptr);
  void* none = reinterpret_cast<void*>(0x1);
  // Refused although IMediaEventEx, which the graph does offer, derives from IMediaEvent.
  EXPECT_EQ(unknown->QueryInterface(IID_IMediaEvent, &none), E_NOINTERFACE);
  EXPECT_EQ(ask(IID_IMediaPosition), nullptr);
}

// The outside players post from their own threads while the view drains
// the queue on its thread: every event arrives once, each poster's in the
// order posted.
TEST(BaseGraphTest, PostingFromOtherThreadsWhileTheOwnerDrains) {
  Graph<CBaseGraph> graph;
  NotifyWindow window;
  ASSERT_EQ(graph.as<IMediaEventEx>()->SetNotifyWindow(window.oa(), kNotify, 0), S_OK);
  constexpr int kPosters = 3;
  constexpr long kEvents = 20000;  // each
  std::atomic<int> done{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kPosters; t++)
    posters.emplace_back([&, t] {
      // The code tells the poster, and the two parameters check each other: event 5 carries 5 and
      // ~5, which is -6. An event mixed from two posts would break that pair.
      for (long i = 0; i < kEvents; i++) graph->PostGraphEvent(EC_USER + 100 + t, i, ~LONG_PTR(i));
      done++;
    });
  long next[kPosters] = {};
  bool inOrder = true;
  for (;;) {
    // Read before draining. If all posters were done by then, their events are already queued and
    // the drain below takes the last of them; a check made afterwards could miss events posted in
    // between.
    bool finished = done == kPosters;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (graph.as<IMediaEventEx>()->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      long t = code - (EC_USER + 100);
      // The range test must come before next[t] is read. After a mismatch the loop goes on
      // draining, so a failure is reported at the end and the posters are still joined.
      if (t < 0 || t >= kPosters || p1 != next[t] || p2 != ~LONG_PTR(next[t])) {
        inOrder = false;
        continue;
      }
      next[t]++;
    }
    // A thread's message queue holds a limited number of posted messages, and 60000 events are
    // announced here, so the notifications are removed on each round.
    window.Take();
    if (finished) break;
  }
  for (std::thread& p : posters) p.join();
  EXPECT_TRUE(inOrder);
  for (long n : next) EXPECT_EQ(n, kEvents);
}

}  // namespace

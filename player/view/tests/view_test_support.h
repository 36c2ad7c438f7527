// What the view's tests share: a test window holding a view, a message
// pump, fixture paths, and a substitute graph of an outside engine whose
// answers the test sets (renders, blocks, steps frames, seeks by frames).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/graph/base_graph.h"
#include "player/view/engines/outside_graphs.h"
#include "player/view/player_view.h"

namespace viewtest {

std::wstring Fixture(const char* name);

// Runs the thread's messages for a while (the view's posted commands).
void Pump(DWORD ms);
// Pumps until the condition holds or the time is up; the condition's result.
template <class F>
bool PumpUntil(F condition, DWORD ms) {
  DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > ms) return false;
    Pump(10);
  }
  return true;
}

// Waits without pumping until the condition holds or the time is up; the
// condition's result.
template <class F>
bool WaitUntil(F condition, DWORD ms) {
  const ULONGLONG start = GetTickCount64();
  while (!condition()) {
    if (GetTickCount64() - start > ms) return false;
    Sleep(1);
  }
  return true;
}

// A visible top-level window at 900,700 with a view filling it.
class ViewWindow {
 public:
  explicit ViewWindow(bool headless = false, int width = 160, int height = 120);
  ~ViewWindow();
  CVideoView view;
  HWND frame = nullptr;
};

// A view in a window of a thread of its own (an STA with its own message
// loop), driven from the test's thread by calls that time out: a call into
// the view that does not return fails the test instead of hanging the
// program. The thread of a call that did not return is left behind with
// the window and the view it owns, so calls capture by value only.
class ViewThread {
 public:
  explicit ViewThread(bool headless = false);
  ~ViewThread();
  ViewThread(const ViewThread&) = delete;
  ViewThread& operator=(const ViewThread&) = delete;

  bool Started() const { return control_ != nullptr; }
  // Runs `call` on the view's thread; false when it did not return within
  // `boundMs` (and no call is made after that).
  bool Run(std::function<void(CVideoView&)> call, DWORD boundMs);
  // The answer of `query` on the view's thread, or false as Run.
  template <class T>
  bool Get(std::function<T(CVideoView&)> query, T* answer, DWORD boundMs) {
    auto kept = std::make_shared<T>();
    if (!Run([kept, query](CVideoView& view) { *kept = query(view); }, boundMs)) return false;
    *answer = *kept;
    return true;
  }
  // Asks `condition` on the view's thread every 20 ms until it holds;
  // false when `boundMs` passes first or a call does not return.
  bool WaitFor(std::function<bool(CVideoView&)> condition, DWORD boundMs);

 private:
  static DWORD WINAPI Main(void* self);
  HANDLE thread_ = nullptr;
  HANDLE ready_ = nullptr;
  HWND control_ = nullptr;  // a message-only window of the view's thread
  bool headless_ = false;
  bool stuck_ = false;
};

// While it lives, the parsers registered from Wine's GStreamer library (its
// AVI, MPEG and WAVE parsers and its generic splitter; not its decoders) are
// listed as not to be used, so that a file the player's own filters refuse
// goes to no parser at all. For the tests whose point is what the view does
// with such a file: handed a file it cannot read, that parser has been seen,
// on a loaded machine, never to return, and the thread left waiting in it
// crashed the end of the program. Nothing to hide (no such library) is fine.
class MachineParsersHidden {
 public:
  MachineParsersHidden();
  ~MachineParsersHidden();
  MachineParsersHidden(const MachineParsersHidden&) = delete;
  MachineParsersHidden& operator=(const MachineParsersHidden&) = delete;

  // False when a registration could not be read or changed.
  bool ok() const { return ok_; }

 private:
  struct Hidden {
    std::wstring key;        // the filter's key in the category
    std::vector<BYTE> data;  // its registration as it was
  };
  std::vector<Hidden> hidden_;
  bool ok_ = true;
};

// The CLSIDs of the graph's filters, in enumeration order.
std::vector<CLSID> FilterClasses(IFilterGraph* graph);
bool HasFilter(IFilterGraph* graph, const CLSID& clsid);

// A substitute graph as an outside engine's would be, with recorded calls.
class TestGraph : public CBaseGraph, public IVideoFrameStep {
 public:
  struct Script {
    GraphEngine engine = EngineRealMedia;
    HRESULT construction = S_OK;
    HRESULT render = S_OK;
    bool frameStep = false;     // answers IVideoFrameStep
    bool frameFormat = false;   // seeks in frames
    bool blockRender = false;   // RenderFile waits for `release` (Abort does not end it)
    bool abortEndsRender = false;
  };
  struct Record {
    std::atomic<int> renders{0};
    std::atomic<int> aborts{0};
    std::atomic<int> steps{0};
    std::atomic<long> volume{1};
    std::atomic<int> state{State_Stopped};
    std::atomic<LONGLONG> position{0};
    std::atomic<bool> inRender{false};
    std::atomic<bool> alive{false};
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<GUID> timeFormats;  // what SetTimeFormat was given
  };
  static Script script;
  static Record* record;
  // Installs the factory (the script's graphs) for the test's life.
  struct Installed {
    Installed();
    ~Installed();
    OutsideGraphFactory previous;
  };

  TestGraph(HRESULT* result);
  ~TestGraph() override;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  GraphEngine STDMETHODCALLTYPE GetEngine() override { return script.engine; }

  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playList) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG msTimeout, OAFilterState* state) override;
  STDMETHODIMP put_Volume(long volume) override;
  STDMETHODIMP get_Volume(long* volume) override;
  STDMETHODIMP put_Balance(long) override { return S_OK; }
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP SetRate(double) override { return S_OK; }
  // IVideoFrameStep
  STDMETHODIMP Step(DWORD frames, IUnknown* filter) override;
  STDMETHODIMP CanStep(long, IUnknown*) override { return S_OK; }
  STDMETHODIMP CancelStep() override { return S_OK; }

 private:
  GUID format_ = TIME_FORMAT_MEDIA_TIME;
};

}  // namespace viewtest

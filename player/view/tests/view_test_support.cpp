/*
 * Gives the view's tests their surroundings: hosts for a CVideoView on the test's own thread or a
 * separate one, temporary registry edits that keep some parsers out of graph building, filter
 * queries, and a scripted graph. ViewThread wraps each call in a message to a control window, so
 * the call executes on the thread that made the view. TestGraph takes its answers from the static
 * script and notes calls in the static record, which must be set before its playback methods are
 * called. Destructors put the registry data and the graph factory back.
 */
#include "view_test_support.h"

#include <uuids.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include <gtest/gtest.h>

#include "support/qmtest.h"

namespace viewtest {

std::wstring Fixture(const char* name) { return qmtest::FixturePath("player/view", name); }

// The body runs at least once, so even 0 ms dispatches what is already queued. The unsigned
// difference survives the tick counter's wrap: a start of 0xFFFFFFF0 and a present 0x10 give 0x20,
// which is 32 ms.
void Pump(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(1);
  } while (GetTickCount() - start < ms);
}

ViewWindow::ViewWindow(bool headless, int width, int height) {
  // A static initializer runs once per process, so later windows reuse the registered class
  // instead of registering it again.
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VideoViewTestFrame";
    return RegisterClassW(&wc);
  }();
  (void)atom;
  frame = CreateWindowExW(WS_EX_TOPMOST, L"VideoViewTestFrame", L"view test", WS_POPUP | WS_VISIBLE, 900, 700, width,
                          height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  view.Headless = headless;
  view.Create(frame, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 110);
  view.SetBounds(RECT{0, 0, width, height});
}

// Media is closed while the window still exists. The pump then handles messages left over from the
// teardown, before the view member itself is destroyed.
ViewWindow::~ViewWindow() {
  view.CloseCurrentMedia();
  if (frame) DestroyWindow(frame);
  Pump(20);
}

namespace {

const UINT kRunCall = WM_APP + 71;

// Wraps the function in a heap object so that one pointer fits in the message's LPARAM; the
// receiving window procedure owns it.
struct Call {
  std::function<void(CVideoView&)> run;
};

struct ThreadState {
  CVideoView* view = nullptr;
};

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunCall) {
    // Ownership is taken before the call runs, so the object is freed here even when the sender
    // has already timed out.
    std::unique_ptr<Call> call(reinterpret_cast<Call*>(lParam));
    auto* state = reinterpret_cast<ThreadState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    call->run(*state->view);
    return 1;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ViewThread::ViewThread(bool headless) : headless_(headless) {
  ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, &ViewThread::Main, this, 0, nullptr);
  // The wait is bounded. If control_ is still null afterwards, Started() is false and Run refuses
  // calls.
  if (thread_) WaitForSingleObject(ready_, 30000);
}

DWORD WINAPI ViewThread::Main(void* param) {
  auto* self = static_cast<ViewThread*>(param);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ControlProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VideoViewTestControl";
    return RegisterClassW(&wc);
  }();
  (void)atom;
  ThreadState state;
  // Windows delivers a window's messages to the thread that created it, so the view has to be made
  // here and not in the constructor.
  auto* window = new ViewWindow(self->headless_);
  state.view = &window->view;
  HWND control = CreateWindowExW(0, L"VideoViewTestControl", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  // The state is attached before control_ is published, so ControlProc has a view to use when the
  // first kRunCall arrives.
  SetWindowLongPtrW(control, GWLP_USERDATA, LONG_PTR(&state));
  self->control_ = control;
  SetEvent(self->ready_);  // `self` is not touched after this: the test may have given up on the thread
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The view goes first, while its thread's COM apartment is still initialized, and this thread
  // destroys the control window because only the creating thread can.
  delete window;
  DestroyWindow(control);
  CoUninitialize();
  return 0;
}

ViewThread::~ViewThread() {
  if (control_ && !stuck_) {
    // The view closes its media on its own thread before the thread ends.
    Run([](CVideoView& view) { view.CloseCurrentMedia(); }, 30000);
  }
  // stuck_ is tested again because the Run above may have just set it. A stuck thread is neither
  // told to quit nor waited for; closing its handle does not end it.
  if (thread_ && !stuck_) {
    PostMessageW(control_, WM_QUIT, 0, 0);
    if (WaitForSingleObject(thread_, 30000) != WAIT_OBJECT_0) ADD_FAILURE() << "the view's thread did not end";
  }
  if (thread_) CloseHandle(thread_);
  if (ready_) CloseHandle(ready_);
}

bool ViewThread::Run(std::function<void(CVideoView&)> run, DWORD boundMs) {
  if (!control_ || stuck_) return false;
  auto* call = new Call{std::move(run)};
  DWORD_PTR result = 0;
  // Zero means a timeout or a failed send. The Call is not deleted in that case, because the
  // handler may still receive it.
  if (SendMessageTimeoutW(control_, kRunCall, 0, reinterpret_cast<LPARAM>(call), SMTO_NORMAL, boundMs, &result)) {
    return true;
  }
  // The call may still run, or be running: it keeps its own copy of what it uses.
  stuck_ = true;
  return false;
}

// The bound applies to each query as well as to the loop. With 1000 ms, a query begun at 990 ms
// may itself take up to 1000 ms, so the total can approach twice the bound.
bool ViewThread::WaitFor(std::function<bool(CVideoView&)> condition, DWORD boundMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    bool holds = false;
    if (!Get(condition, &holds, boundMs)) return false;
    if (holds) return true;
    if (GetTickCount64() - start > boundMs) return false;
    Sleep(20);
  }
}

namespace {

// The legacy DirectShow filter category, where the filter mapper finds parsers.
const wchar_t kFilterCategory[] = L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance";
// A registration's merit: the second DWORD of its filter data.
constexpr size_t kMeritOffset = 4;
constexpr DWORD kMeritDoNotUse = 0x00200000;

// An absent key, an absent value and text too long for the buffer all give an empty string. A null
// name reads the key's default value.
std::wstring StringValue(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t text[MAX_PATH * 2] = {};
  DWORD bytes = sizeof(text) - sizeof(wchar_t);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) return {};
  return text;
}

bool ServedByWineGStreamer(const std::wstring& clsid) {
  const std::wstring server = StringValue(HKEY_CLASSES_ROOT, L"CLSID\\" + clsid + L"\\InprocServer32", nullptr);
  const size_t slash = server.find_last_of(L"\\/");
  // Only the file name is compared, ignoring case: in C:\windows\system32\winegstreamer.dll the
  // last separator is at index 19, so comparison starts at 20. A bare name starts at 0.
  return _wcsicmp(server.c_str() + (slash == std::wstring::npos ? 0 : slash + 1), L"winegstreamer.dll") == 0;
}

}  // namespace

MachineParsersHidden::MachineParsersHidden() {
  HKEY category = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kFilterCategory, 0, KEY_READ, &category) != ERROR_SUCCESS) {
    ok_ = false;
    return;
  }
  // Key names are gathered first, so enumeration is finished and the category closed before any
  // registration is rewritten.
  std::vector<std::wstring> keys;
  wchar_t name[256];
  for (DWORD i = 0;; i++) {
    // RegEnumKeyExW overwrites length with the size of the name it found, so the full capacity is
    // set again for each key.
    DWORD length = DWORD(std::size(name));
    if (RegEnumKeyExW(category, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    keys.push_back(std::wstring(kFilterCategory) + L"\\" + name);
  }
  RegCloseKey(category);
  for (const std::wstring& key : keys) {
    if (!ServedByWineGStreamer(StringValue(HKEY_CLASSES_ROOT, key, L"CLSID"))) continue;
    Hidden hidden{key, std::vector<BYTE>(4096)};
    DWORD bytes = DWORD(hidden.data.size());
    // At least 8 bytes are required, offset 4 plus a 4-byte merit, so the later overwrite stays
    // inside the data.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FilterData", RRF_RT_REG_BINARY, nullptr, hidden.data.data(),
                     &bytes) != ERROR_SUCCESS ||
        bytes < kMeritOffset + sizeof(DWORD)) {
      ok_ = false;
      continue;
    }
    hidden.data.resize(bytes);
    // Parsers only: their pins take a byte stream. The library's decoders stay.
    const auto* stream = reinterpret_cast<const BYTE*>(&MEDIATYPE_Stream);
    // Looks for the GUID's 16 raw bytes anywhere in the data, without parsing the pin records.
    if (std::search(hidden.data.begin(), hidden.data.end(), stream, stream + sizeof(GUID)) == hidden.data.end()) {
      continue;
    }
    // The edit is made on a copy, leaving the original bytes for the destructor to write back.
    std::vector<BYTE> changed = hidden.data;
    std::memcpy(changed.data() + kMeritOffset, &kMeritDoNotUse, sizeof(DWORD));
    if (RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FilterData", REG_BINARY, changed.data(),
                        DWORD(changed.size())) != ERROR_SUCCESS) {
      ok_ = false;
      continue;
    }
    // Recorded only after a successful write, so the destructor restores just the registrations
    // that were changed.
    hidden_.push_back(std::move(hidden));
  }
}

MachineParsersHidden::~MachineParsersHidden() {
  for (const Hidden& hidden : hidden_) {
    RegSetKeyValueW(HKEY_CLASSES_ROOT, hidden.key.c_str(), L"FilterData", REG_BINARY, hidden.data.data(),
                    DWORD(hidden.data.size()));
  }
}

std::vector<CLSID> FilterClasses(IFilterGraph* graph) {
  std::vector<CLSID> classes;
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters))) return classes;
  // f is released before each Next because CComPtr expects to be empty when its address is taken.
  for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    CLSID clsid = GUID_NULL;
    f->GetClassID(&clsid);
    classes.push_back(clsid);
  }
  return classes;
}

bool HasFilter(IFilterGraph* graph, const CLSID& clsid) {
  for (const CLSID& c : FilterClasses(graph)) {
    if (c == clsid) return true;
  }
  return false;
}

TestGraph::Script TestGraph::script;
TestGraph::Record* TestGraph::record = nullptr;

namespace {
IUnknown* MakeTestGraph(GraphEngine engine, HWND, HRESULT* result) {
  // Stores the requested engine so that GetEngine reports it, replacing whatever the test had put
  // there.
  TestGraph::script.engine = engine;
  auto* graph = new (std::nothrow) TestGraph(result);
  IUnknown* unknown = nullptr;
  graph->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  return unknown;
}
}  // namespace

TestGraph::Installed::Installed() : previous(SetOutsideGraphFactory(&MakeTestGraph)) {}
TestGraph::Installed::~Installed() { SetOutsideGraphFactory(previous); }

TestGraph::TestGraph(HRESULT* result) {
  *result = script.construction;
  if (record) record->alive = true;
}

TestGraph::~TestGraph() {
  if (record) record->alive = false;
}

STDMETHODIMP TestGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IVideoFrameStep) {
    if (!script.frameStep) return E_NOINTERFACE;
    return GetInterface(static_cast<IVideoFrameStep*>(this), ppv);
  }
  return CBaseGraph::NonDelegatingQueryInterface(riid, ppv);
}

// With blockRender the call waits for release, at most 60 seconds. If abortEndsRender is also set,
// it returns E_ABORT however the wait ended; otherwise script.render is the answer.
STDMETHODIMP TestGraph::RenderFile(LPCWSTR, LPCWSTR) {
  record->renders++;
  if (script.blockRender) {
    record->inRender = true;
    WaitForSingleObject(record->release, 60000);
    record->inRender = false;
    if (script.abortEndsRender) return E_ABORT;
  }
  return script.render;
}

// Each call is counted, but a blocked render is woken only when the script allows it.
STDMETHODIMP TestGraph::Abort() {
  record->aborts++;
  if (script.abortEndsRender) SetEvent(record->release);
  return S_OK;
}

STDMETHODIMP TestGraph::Run() {
  record->state = State_Running;
  return S_OK;
}
STDMETHODIMP TestGraph::Pause() {
  record->state = State_Paused;
  return S_OK;
}
STDMETHODIMP TestGraph::Stop() {
  record->state = State_Stopped;
  return S_OK;
}
STDMETHODIMP TestGraph::GetState(LONG, OAFilterState* state) {
  *state = record->state;
  return S_OK;
}
STDMETHODIMP TestGraph::put_Volume(long volume) {
  record->volume = volume;
  return S_OK;
}
STDMETHODIMP TestGraph::get_Volume(long* volume) {
  *volume = record->volume;
  return S_OK;
}
STDMETHODIMP TestGraph::IsFormatSupported(const GUID* format) {
  if (*format == TIME_FORMAT_FRAME) return script.frameFormat ? S_OK : S_FALSE;
  return CBaseGraph::IsFormatSupported(format);
}
STDMETHODIMP TestGraph::SetTimeFormat(const GUID* format) {
  record->timeFormats.push_back(*format);
  format_ = *format;
  return S_OK;
}
STDMETHODIMP TestGraph::GetCurrentPosition(LONGLONG* current) {
  *current = record->position;
  return S_OK;
}
STDMETHODIMP TestGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
  // The mask drops modifier flags: absolute positioning (1) with seek-to-key-frame (4) is 5, and 5
  // & 3 is 1, so the position is stored. Relative moves leave it alone.
  if (current && (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
    record->position = *current;
  }
  return S_OK;
}
STDMETHODIMP TestGraph::Step(DWORD frames, IUnknown*) {
  // Adds frames, not calls: Step(1) and then Step(3) leave 4.
  record->steps += static_cast<int>(frames);
  return S_OK;
}

}  // namespace viewtest

#include "view_test_support.h"

#include <new>

#include "support/qmtest.h"

namespace viewtest {

std::wstring Fixture(const char* name) { return qmtest::FixturePath("player/view", name); }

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

ViewWindow::~ViewWindow() {
  view.CloseCurrentMedia();
  if (frame) DestroyWindow(frame);
  Pump(20);
}

std::vector<CLSID> FilterClasses(IFilterGraph* graph) {
  std::vector<CLSID> classes;
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters))) return classes;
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
  if (current && (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
    record->position = *current;
  }
  return S_OK;
}
STDMETHODIMP TestGraph::Step(DWORD frames, IUnknown*) {
  record->steps += static_cast<int>(frames);
  return S_OK;
}

}  // namespace viewtest

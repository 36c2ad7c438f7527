// CBaseGraph: the event queue and the few defaults that are not E_NOTIMPL.
#include "base_graph.h"

CBaseGraph::CBaseGraph() : CUnknown(nullptr, nullptr) {}

CBaseGraph::~CBaseGraph() {
  CAutoLock lock(&m_eventLock);
  m_events.clear();
}

// Answers from a fixed chain of IID tests, so an interface added to the class stays unreachable
// for clients until it gets a test here as well. GetInterface stores the pointer and adds a
// reference, which the caller must release.
STDMETHODIMP CBaseGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // One pointer serves the four IIDs because IGraphBuilder2 extends the other three in a single
  // line of inheritance, so their methods sit at the same places in its vtable.
  if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder || riid == IID_IFilterGraph2 || riid == IID_IGraphBuilder2)
    return GetInterface(static_cast<IGraphBuilder2*>(this), ppv);
  // The casts in this chain matter: each interface base has its own vtable pointer inside the
  // object, and a pointer to the wrong base would send the client's calls to unrelated methods.
  if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
  if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
  if (riid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
  if (riid == IID_IAMOpenProgress) return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
  if (riid == IID_IGraphEngine) return GetInterface(static_cast<IGraphEngine*>(this), ppv);
  // For IID_IUnknown, CUnknown returns the object's one identity pointer, whichever interface was
  // asked. For other IIDs it sets *ppv to null and returns E_NOINTERFACE.
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- events ----

void CBaseGraph::PostGraphEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  // Held until the message is posted, so that window, message number and data come from the same
  // SetNotifyWindow call. PostMessageW does not wait for the window's thread, so the lock is not
  // kept while the view handles the message.
  CAutoLock lock(&m_eventLock);
  if (!m_notifyWnd) return;
  // Stored before the message goes out, so that the event is there when the window reacts.
  m_events.push_back({code, param1, param2});
  // The message does not carry the event, only 0 and the instance data. A view that empties the
  // queue on the first message must expect later ones to find nothing: three posts followed by one
  // draining loop leave two such messages.
  PostMessageW(m_notifyWnd, m_notifyMsg, 0, m_notifyData);
}

// Copies the oldest event to the caller and removes it; on an empty queue the argument stays
// unchanged. The test and the removal share one lock, because another thread could otherwise take
// the last event in between, and front or pop_front on an empty deque is undefined.
bool CBaseGraph::PopEvent(GraphEvent& event) {
  CAutoLock lock(&m_eventLock);
  if (m_events.empty()) return false;
  event = m_events.front();
  m_events.pop_front();
  return true;
}

// Runs until PopEvent finds the queue empty, so events posted meanwhile are released too. A
// FreeEventParams override must not post a new event for each one it frees, or the loop would not
// end while a notify window is set.
void CBaseGraph::ClearEvents() {
  // Freed outside the lock: a derived FreeEventParams may post again.
  for (GraphEvent e; PopEvent(e);) static_cast<IMediaEventEx*>(this)->FreeEventParams(e.code, e.param1, e.param2);
}

STDMETHODIMP CBaseGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long /*timeout*/) {
  GraphEvent e;
  if (!PopEvent(e)) return E_FAIL;
  // Each output may be null, but the event has already left the queue, so a value not taken here
  // cannot be fetched by a second call.
  if (code) *code = e.code;
  if (param1) *param1 = e.param1;
  if (param2) *param2 = e.param2;
  return S_OK;
}

STDMETHODIMP CBaseGraph::FreeEventParams(long code, LONG_PTR param1, LONG_PTR /*param2*/) {
  // Of the event codes handled here only this one carries memory. The text goes back to the COM
  // task allocator, so whoever posts it must have allocated it with CoTaskMemAlloc. Other codes
  // succeed with nothing to free.
  if (code == EC_GRAPH_ERROR_TEXT && param1) CoTaskMemFree(reinterpret_cast<void*>(param1));
  return S_OK;
}

// Replaces window, message and data as one unit under the queue's lock, so a post from a player's
// thread sees either the old set or the new one. Events already queued stay there for GetEvent.
STDMETHODIMP CBaseGraph::SetNotifyWindow(OAHWND hwnd, long msg, LONG_PTR instanceData) {
  CAutoLock lock(&m_eventLock);
  m_notifyWnd = reinterpret_cast<HWND>(hwnd);
  m_notifyMsg = UINT(msg);
  m_notifyData = instanceData;
  // A handle that is no window is reset to null because PostGraphEvent tests for null only.
  // Passing 0 takes this path too: notification ends and the result is E_FAIL, so a failure here
  // does not mean that the previous window is still in use.
  if (!IsWindow(m_notifyWnd)) {
    m_notifyWnd = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

// ---- building and control ----

STDMETHODIMP CBaseGraph::AddSourceFilter(LPCWSTR file, LPCWSTR /*filterName*/, IBaseFilter** filter) {
  // The output stays null even when the file is opened, so callers must test the pointer and not
  // just the result.
  if (filter) *filter = nullptr;
  return static_cast<IGraphBuilder2*>(this)->RenderFile(file, nullptr);
}

STDMETHODIMP CBaseGraph::FindAddedInterface(REFIID iid, void** object, BOOL /*remove*/) {
  return static_cast<IGraphBuilder2*>(this)->QueryInterface(iid, object);
}

STDMETHODIMP CBaseGraph::StopWhenReady() { return static_cast<IMediaControl*>(this)->Stop(); }

GraphEngine STDMETHODCALLTYPE CBaseGraph::GetEngine() { return EngineDirectShow; }

// ---- seeking: media time only ----

STDMETHODIMP CBaseGraph::GetCapabilities(DWORD* capabilities) {
  // The flags stand for SetPositions, GetCurrentPosition and GetDuration, which a derived graph
  // has to supply if it keeps this answer.
  if (!capabilities) return E_POINTER;
  *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
  return S_OK;
}

STDMETHODIMP CBaseGraph::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  // A request for nothing counts as met. Without this line it would end in E_FAIL below, since 0
  // shares no bit with any set of flags.
  if (*capabilities == 0) return S_OK;
  DWORD have = 0;
  // Asked through the interface, so a derived graph that overrides only GetCapabilities changes
  // this answer as well.
  HRESULT hr = static_cast<IMediaSeeking*>(this)->GetCapabilities(&have);
  if (FAILED(hr)) return hr;
  // With the base's flags, have is 0x29: 0x01 for absolute seeking, 0x08 for the current position
  // and 0x20 for the duration. A request of 0x09 leaves 0x09 and gives S_OK, 0x03 leaves 0x01 and
  // gives S_FALSE, and 0x06 leaves 0 and gives E_FAIL.
  DWORD common = have & *capabilities;
  if (common == 0) return E_FAIL;
  return common == *capabilities ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseGraph::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  // S_FALSE also passes a SUCCEEDED test, so callers have to compare with S_OK.
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseGraph::QueryPreferredFormat(GUID* format) {
  return static_cast<IMediaSeeking*>(this)->GetTimeFormat(format);
}

STDMETHODIMP CBaseGraph::GetTimeFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CBaseGraph::IsUsingTimeFormat(const GUID* format) {
  return static_cast<IMediaSeeking*>(this)->IsFormatSupported(format);
}

STDMETHODIMP CBaseGraph::SetTimeFormat(const GUID* format) {
  // The comparison with S_OK turns both S_FALSE for another format and E_POINTER for null into
  // E_INVALIDARG. Nothing needs storing, since the one accepted format is already in use.
  return static_cast<IMediaSeeking*>(this)->IsFormatSupported(format) == S_OK ? S_OK : E_INVALIDARG;
}

// ---- everything a derived graph may answer; E_NOTIMPL here ----

STDMETHODIMP CBaseGraph::CheckPinDirection(IPin*, PIN_DIRECTION) { return E_NOTIMPL; }
// The stubs in this section leave their output parameters untouched, so a caller must check the
// result before reading them. E_NOTIMPL is a failure code, and a FAILED test catches it.
STDMETHODIMP CBaseGraph::CheckPinConnected(IPin*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::ConnectPinToFilter(IPin*, IBaseFilter*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::ConnectFilterToPin(IBaseFilter*, IPin*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::ConnectPinToFilterDirect(IPin*, IBaseFilter*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::RemoveDownstreamFilters(IUnknown*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::RegisterInRunningObjectTable() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::RevokeFromRunningObjectTable() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::AddFilter(IBaseFilter*, LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::RemoveFilter(IBaseFilter*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::EnumFilters(IEnumFilters**) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::FindFilterByName(LPCWSTR, IBaseFilter**) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::Reconnect(IPin*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::Disconnect(IPin*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetDefaultSyncSource() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::Connect(IPin*, IPin*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::Render(IPin*) { return E_NOTIMPL; }
// The three-argument AddSourceFilter ends here too, so one override opens files for both calls.
STDMETHODIMP CBaseGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetLogFile(DWORD_PTR) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::Abort() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::ShouldOperationContinue() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::ReconnectEx(IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::RenderEx(IPin*, DWORD, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::Run() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::Pause() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::Stop() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetState(LONG, OAFilterState*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::RenderFile(BSTR) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::AddSourceFilter(BSTR, IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_FilterCollection(IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_RegFilterCollection(IDispatch**) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetEventHandle(OAEVENT*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::WaitForCompletion(long, long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::CancelDefaultHandling(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::RestoreDefaultHandling(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetNotifyFlags(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetNotifyFlags(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetDuration(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetStopPosition(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }
// Fails even when both formats are media time, so callers cannot use it as a plain copy.
STDMETHODIMP CBaseGraph::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetPositions(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetAvailable(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetRate(double) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetRate(double*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetPreroll(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_Caption(BSTR) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_Caption(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_WindowStyle(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_WindowStyle(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_WindowStyleEx(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_WindowStyleEx(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_AutoShow(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_AutoShow(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_WindowState(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_WindowState(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_BackgroundPalette(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_BackgroundPalette(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_Visible(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_Visible(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_Left(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_Left(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_Width(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_Width(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_Top(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_Top(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_Height(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_Height(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_Owner(OAHWND) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_Owner(OAHWND*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_MessageDrain(OAHWND) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_MessageDrain(OAHWND*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_BorderColor(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_BorderColor(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_FullScreenMode(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_FullScreenMode(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetWindowForeground(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::NotifyOwnerMessage(OAHWND, long, LONG_PTR, LONG_PTR) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetWindowPosition(long, long, long, long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetWindowPosition(long*, long*, long*, long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetMinIdealImageSize(long*, long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetMaxIdealImageSize(long*, long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetRestorePosition(long*, long*, long*, long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::HideCursor(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::IsCursorHidden(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_AvgTimePerFrame(REFTIME*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_BitRate(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_BitErrorRate(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_VideoWidth(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_VideoHeight(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_SourceLeft(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_SourceLeft(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_SourceWidth(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_SourceWidth(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_SourceTop(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_SourceTop(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_SourceHeight(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_SourceHeight(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_DestinationLeft(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_DestinationLeft(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_DestinationWidth(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_DestinationWidth(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_DestinationTop(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_DestinationTop(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_DestinationHeight(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_DestinationHeight(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetSourcePosition(long, long, long, long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetSourcePosition(long*, long*, long*, long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetDefaultSourcePosition() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetDestinationPosition(long, long, long, long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetDestinationPosition(long*, long*, long*, long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::SetDefaultDestinationPosition() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetVideoSize(long*, long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetVideoPaletteEntries(long, long, long*, long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetCurrentImage(long*, long*) { return E_NOTIMPL; }
// The regular answers are S_OK for yes and S_FALSE for no. E_NOTIMPL is neither, and a caller that
// tests only for S_OK will take it for a no.
STDMETHODIMP CBaseGraph::IsUsingDefaultSource() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::IsUsingDefaultDestination() { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_Volume(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_Volume(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::put_Balance(long) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::get_Balance(long*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::QueryProgress(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::AbortOperation() { return E_NOTIMPL; }
// This and the next three methods are written once and override the IDispatch part of each dual
// interface the class inherits. Clients that call by name or dispatch ID therefore get E_NOTIMPL,
// and only direct interface calls reach a derived graph's methods.
STDMETHODIMP CBaseGraph::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CBaseGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// CBaseGraph: a stand-in for a DirectShow filter graph while an outside
// player plays a file instead of a graph. The player view drives every
// graph through the same interfaces; this base answers all of them with
// fixed defaults (most E_NOTIMPL; seeking in media time only) so that a
// derived graph overrides only what its player supports, and it keeps the
// graph-event queue announced to the player view's window.
//
// Threads: the outside players post events from their own threads while
// the view fetches them on its own; the queue and the notify window are
// guarded by one lock. Calls to the graph's own methods go through its
// interfaces, so a derived graph's overrides answer them.
#pragma once

#include <control.h>
#include <strmif.h>
#include <windows.h>

#include <deque>

#include "dshow/baseclasses.h"
#include "graph_builder2.h"
#include "graph_engine.h"

// Private event codes of the outside players.
constexpr long EC_GRAPH_PRIVATE1 = EC_USER + 1;
// EC_USER is 0x8000, the start of the range left to applications, so this code is 0x8002. The text
// belongs to the event until CBaseGraph::FreeEventParams releases it; an override of that method
// must pass this code on or free the text itself.
constexpr long EC_GRAPH_ERROR_TEXT = EC_USER + 2;  // first parameter: a task-allocated 8-bit text

// Implements each inherited interface method, so a derived graph can be created without writing
// the ones its player lacks. Lifetime is ordinary COM reference counting from CUnknown. Methods of
// the same name and signature in several bases, such as those of IUnknown and IDispatch, share one
// implementation here, while the interfaces still have separate vtable pointers. Conversions to
// IUnknown are therefore ambiguous and must name an interface first.
class CBaseGraph : public CUnknown,
                   public IGraphBuilder2,
                   public IMediaControl,
                   public IMediaEventEx,
                   public IMediaSeeking,
                   public IVideoWindow,
                   public IBasicVideo,
                   public IBasicAudio,
                   public IAMOpenProgress,
                   public IGraphEngine {
 public:
  // Hands CUnknown a null outer object, so the graph controls its own lifetime and identity. The
  // reference count starts at zero: the creator must take a reference before passing the graph to
  // code that adds and releases one, or that release deletes it.
  CBaseGraph();
  // Virtual, because the last release deletes the graph through CUnknown and a derived graph's
  // destructor has to run first.
  ~CBaseGraph() override;

  // Defines QueryInterface, AddRef and Release once for all the interface bases and forwards them
  // to the owning unknown. With no outer object that is the graph itself, so queries arrive at
  // NonDelegatingQueryInterface.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Queues an event and announces it to the notify window; dropped while
  // no window is set. Any thread.
  void PostGraphEvent(long code, LONG_PTR param1, LONG_PTR param2);
  // Hands every queued event to the graph's own FreeEventParams.
  void ClearEvents();

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
  STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Reconnect(IPin* ppin) override;
  STDMETHODIMP Disconnect(IPin* ppin) override;
  STDMETHODIMP SetDefaultSyncSource() override;
  // IGraphBuilder
  STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
  STDMETHODIMP Render(IPin* ppinOut) override;
  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;
  // IFilterGraph2
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                         IBaseFilter** ppFilter) override;
  STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;
  // IMediaControl
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
  // A different virtual method from the two-argument RenderFile, with no forwarding between them:
  // overriding one leaves the other at E_NOTIMPL. An override of either name in a derived class
  // also hides the other overload from calls made on that class directly, though not from calls
  // through the interfaces.
  STDMETHODIMP RenderFile(BSTR strFilename) override;
  STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
  STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
  STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
  // Calls Stop at once, without waiting for data to be cued, and returns its result, so overriding
  // Stop is enough for both.
  STDMETHODIMP StopWhenReady() override;
  // IMediaEvent
  STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
  // Does not wait: the timeout is ignored, and an empty queue gives E_FAIL immediately with the
  // outputs unchanged. After a success the caller owns the parameters and passes them to
  // FreeEventParams exactly once, since a second call would free an error text twice.
  STDMETHODIMP GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) override;
  STDMETHODIMP WaitForCompletion(long msTimeout, long* pEvCode) override;
  STDMETHODIMP CancelDefaultHandling(long lEvCode) override;
  STDMETHODIMP RestoreDefaultHandling(long lEvCode) override;
  STDMETHODIMP FreeEventParams(long lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  // IMediaEventEx
  STDMETHODIMP SetNotifyWindow(OAHWND hwnd, long lMsg, LONG_PTR lInstanceData) override;
  // No flags are kept in the base, so notification is turned off only by clearing the window with
  // SetNotifyWindow.
  STDMETHODIMP SetNotifyFlags(long lNoNotifyFlags) override;
  STDMETHODIMP GetNotifyFlags(long* lplNoNotifyFlags) override;
  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  // Returns whatever GetTimeFormat returns, so the preferred and the current format stay the same
  // unless a derived graph overrides this too.
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  // Equates supported with in use, which holds while there is a single format. A derived graph
  // that supports a second one must override this as well, or both would be reported as in use.
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  // In line with GetCapabilities, which does not include AM_SEEKING_CanGetStopPos.
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;
  // IVideoWindow
  STDMETHODIMP put_Caption(BSTR strCaption) override;
  STDMETHODIMP get_Caption(BSTR* strCaption) override;
  STDMETHODIMP put_WindowStyle(long WindowStyle) override;
  STDMETHODIMP get_WindowStyle(long* WindowStyle) override;
  STDMETHODIMP put_WindowStyleEx(long WindowStyleEx) override;
  STDMETHODIMP get_WindowStyleEx(long* WindowStyleEx) override;
  STDMETHODIMP put_AutoShow(long AutoShow) override;
  STDMETHODIMP get_AutoShow(long* AutoShow) override;
  STDMETHODIMP put_WindowState(long WindowState) override;
  STDMETHODIMP get_WindowState(long* WindowState) override;
  STDMETHODIMP put_BackgroundPalette(long BackgroundPalette) override;
  STDMETHODIMP get_BackgroundPalette(long* pBackgroundPalette) override;
  STDMETHODIMP put_Visible(long Visible) override;
  STDMETHODIMP get_Visible(long* pVisible) override;
  STDMETHODIMP put_Left(long Left) override;
  STDMETHODIMP get_Left(long* pLeft) override;
  STDMETHODIMP put_Width(long Width) override;
  STDMETHODIMP get_Width(long* pWidth) override;
  STDMETHODIMP put_Top(long Top) override;
  STDMETHODIMP get_Top(long* pTop) override;
  STDMETHODIMP put_Height(long Height) override;
  STDMETHODIMP get_Height(long* pHeight) override;
  STDMETHODIMP put_Owner(OAHWND Owner) override;
  STDMETHODIMP get_Owner(OAHWND* Owner) override;
  STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
  STDMETHODIMP get_MessageDrain(OAHWND* Drain) override;
  STDMETHODIMP get_BorderColor(long* Color) override;
  STDMETHODIMP put_BorderColor(long Color) override;
  STDMETHODIMP get_FullScreenMode(long* FullScreenMode) override;
  STDMETHODIMP put_FullScreenMode(long FullScreenMode) override;
  STDMETHODIMP SetWindowForeground(long Focus) override;
  STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, long uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
  STDMETHODIMP SetWindowPosition(long Left, long Top, long Width, long Height) override;
  STDMETHODIMP GetWindowPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) override;
  STDMETHODIMP GetMinIdealImageSize(long* pWidth, long* pHeight) override;
  STDMETHODIMP GetMaxIdealImageSize(long* pWidth, long* pHeight) override;
  STDMETHODIMP GetRestorePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) override;
  STDMETHODIMP HideCursor(long HideCursor) override;
  STDMETHODIMP IsCursorHidden(long* CursorHidden) override;
  // IBasicVideo
  STDMETHODIMP get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override;
  STDMETHODIMP get_BitRate(long* pBitRate) override;
  STDMETHODIMP get_BitErrorRate(long* pBitErrorRate) override;
  STDMETHODIMP get_VideoWidth(long* pVideoWidth) override;
  STDMETHODIMP get_VideoHeight(long* pVideoHeight) override;
  STDMETHODIMP put_SourceLeft(long SourceLeft) override;
  STDMETHODIMP get_SourceLeft(long* pSourceLeft) override;
  STDMETHODIMP put_SourceWidth(long SourceWidth) override;
  STDMETHODIMP get_SourceWidth(long* pSourceWidth) override;
  STDMETHODIMP put_SourceTop(long SourceTop) override;
  STDMETHODIMP get_SourceTop(long* pSourceTop) override;
  STDMETHODIMP put_SourceHeight(long SourceHeight) override;
  STDMETHODIMP get_SourceHeight(long* pSourceHeight) override;
  STDMETHODIMP put_DestinationLeft(long DestinationLeft) override;
  STDMETHODIMP get_DestinationLeft(long* pDestinationLeft) override;
  STDMETHODIMP put_DestinationWidth(long DestinationWidth) override;
  STDMETHODIMP get_DestinationWidth(long* pDestinationWidth) override;
  STDMETHODIMP put_DestinationTop(long DestinationTop) override;
  STDMETHODIMP get_DestinationTop(long* pDestinationTop) override;
  STDMETHODIMP put_DestinationHeight(long DestinationHeight) override;
  STDMETHODIMP get_DestinationHeight(long* pDestinationHeight) override;
  STDMETHODIMP SetSourcePosition(long Left, long Top, long Width, long Height) override;
  STDMETHODIMP GetSourcePosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) override;
  STDMETHODIMP SetDefaultSourcePosition() override;
  STDMETHODIMP SetDestinationPosition(long Left, long Top, long Width, long Height) override;
  STDMETHODIMP GetDestinationPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) override;
  STDMETHODIMP SetDefaultDestinationPosition() override;
  STDMETHODIMP GetVideoSize(long* pWidth, long* pHeight) override;
  STDMETHODIMP GetVideoPaletteEntries(long StartIndex, long Entries, long* pRetrieved, long* pPalette) override;
  STDMETHODIMP GetCurrentImage(long* pBufferSize, long* pDIBImage) override;
  STDMETHODIMP IsUsingDefaultSource() override;
  STDMETHODIMP IsUsingDefaultDestination() override;
  // IBasicAudio
  STDMETHODIMP put_Volume(long lVolume) override;
  // The base stores neither volume nor balance, so a derived graph that accepts a value has to
  // supply the matching getter itself.
  STDMETHODIMP get_Volume(long* plVolume) override;
  STDMETHODIMP put_Balance(long lBalance) override;
  STDMETHODIMP get_Balance(long* plBalance) override;
  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent) override;
  STDMETHODIMP AbortOperation() override;
  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  // IGraphBuilder2
  STDMETHODIMP CheckPinDirection(IPin* pin, PIN_DIRECTION dir) override;
  STDMETHODIMP CheckPinConnected(IPin* pin) override;
  STDMETHODIMP ConnectPinToFilter(IPin* output, IBaseFilter* filter) override;
  STDMETHODIMP ConnectFilterToPin(IBaseFilter* filter, IPin* input) override;
  STDMETHODIMP ConnectPinToFilterDirect(IPin* output, IBaseFilter* filter, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP RemoveDownstreamFilters(IUnknown* filterOrPin) override;
  // Looks only at the graph object, not at any filters, so it finds what the final class offers in
  // NonDelegatingQueryInterface. On success the caller holds a new reference; the remove flag has
  // no effect.
  STDMETHODIMP FindAddedInterface(REFIID iid, void** object, BOOL remove) override;
  STDMETHODIMP RegisterInRunningObjectTable() override;
  STDMETHODIMP RevokeFromRunningObjectTable() override;
  // IGraphEngine
  GraphEngine STDMETHODCALLTYPE GetEngine() override;

 private:
  // A plain copyable record: copying it does not duplicate memory that a parameter points to, so
  // only one holder may free it.
  struct GraphEvent {
    long code;
    LONG_PTR param1, param2;
  };
  // Shared by GetEvent and ClearEvents, so both take events in the order they were posted. It
  // takes the lock itself and gives it up before returning, which leaves the caller free to
  // release the parameters unlocked.
  bool PopEvent(GraphEvent& event);

  // Recursive for the thread that holds it. Declared before the queue, so it is destroyed after
  // it.
  CCritSec m_eventLock;  // guards everything below
  // Null means that notification is off and new events are not queued. SetNotifyWindow stores a
  // handle only if it was a window at that moment.
  HWND m_notifyWnd = nullptr;
  UINT m_notifyMsg = 0;
  // Passed back unchanged as the message's lParam; the graph does not interpret it.
  LONG_PTR m_notifyData = 0;
  // Oldest event first: posts append at the back and PopEvent takes from the front. No size limit
  // is applied, so the view has to keep fetching while a window is set.
  std::deque<GraphEvent> m_events;
};

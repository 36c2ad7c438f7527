// A filter with many inputs and one output "Out", of which exactly one
// input, the active one, feeds the output; the user picks it through
// IAMStreamSelect (one entry per connected input). The class is abstract:
// a subclass says which types it takes and how a sample is transformed.
//
// Inputs: "Channel 1" exists from the start and is the active input; each
// time every input is connected a new one, "Channel <pin version>", is
// appended, so one free input always exists. Inputs are never removed
// before the filter dies, and disconnecting one leaves the active input be.
// An input's name becomes its source file's name (with " / " and the
// splitter's stream name) once its connection reaches a file source.
//
// An inactive input either blocks its upstream thread on the pin's block
// event until it is selected, the filter stops or the pin is flushed (when
// it is fed by a chain of its own), or refuses samples at once (when a
// splitter with other streams feeds it, so those keep flowing).
//
// A sample of the active input is transformed into a buffer of the output
// pin. When the subclass makes a different output type for it, the output
// pin takes the new type and the sample carries it downstream: no
// reconnection. A dropped sample sends EC_QUALITY_CHANGE once per input.
//
// Locks, in the order they may be taken:
//   filter lock      the base filter's and every pin's lock: state changes,
//                    connections, the inputs' flushes;
//   pin-list lock    the input list, pin count and lookup, IAMStreamSelect;
//   receive lock     one per input: Receive after its blocking wait,
//                    EndOfStream, DynamicDisconnect (not NewSegment, which
//                    a seek sends while a sender waits downstream);
//   type lock        innermost: the pins' media types once connected, which
//                    streaming threads change and other threads read.
// The blocking wait of Receive holds no lock, so SwitchToInput (which takes
// none but the pin-list lock for its walk) can wake it.
//
// Flushes downstream come from three sides: an input's BeginFlush/EndFlush,
// a switch of input, and a streaming thread that changes the output's
// buffers. They nest: downstream sees BeginFlush when the first begins and
// EndFlush when the last ends, each under the flush lock (taken after the
// receive lock, with no other lock of ours held), so one side's EndFlush
// never ends another's flush while that one waits for a sender. Before an
// EndFlush goes downstream the senders that were in Receive have left it.
#pragma once

#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <atomic>
#include <utility>
#include <memory>
#include <vector>

#include "atl/atl.h"
#include "dshow/baseclasses.h"
#include "dsm_interfaces.h"

class CStreamSwitcherFilter;
class CStreamSwitcherInputPin;

// A pin whose connection type may change while the graph runs (a sample
// carries a new one): it is written and copied under the switcher's type
// lock, so other threads read it whole.
template <class Base>
class CSwitcherPin : public Base {
 public:
  template <class... Args>
  explicit CSwitcherPin(CCritSec* typeLock, Args&&... args) : Base(std::forward<Args>(args)...), m_typeLock(typeLock) {}

  CMediaType CurrentType() {
    CAutoLock lock(m_typeLock);
    return this->m_mt;
  }
  HRESULT SetMediaType(const CMediaType* mt) override {
    CAutoLock lock(m_typeLock);
    return Base::SetMediaType(mt);
  }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override {
    if (!pmt) return E_POINTER;
    CAutoLock lock(m_typeLock);
    if (!this->m_Connected) {
      ZeroMemory(pmt, sizeof(*pmt));
      return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &this->m_mt);
  }

 private:
  CCritSec* m_typeLock;  // the filter's
};

// The input pins' own allocator: a plain memory allocator counted on the
// pin's filter, so it lives as long as the filter.
class CStreamSwitcherAllocator : public CMemAllocator {
 public:
  CStreamSwitcherAllocator(CStreamSwitcherInputPin* pin, HRESULT* phr);
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

 private:
  CStreamSwitcherInputPin* m_pin;  // our owner
};

class CStreamSwitcherInputPin : public CSwitcherPin<CBaseInputPin>, public IPinConnection, public IStreamSwitcherInputPin {
 public:
  CStreamSwitcherInputPin(CStreamSwitcherFilter* filter, HRESULT* phr, LPCWSTR name);
  ~CStreamSwitcherInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // True when this pin is its filter's active input.
  bool IsSelected();
  bool STDMETHODCALLTYPE IsCurrentInput() override { return IsSelected(); }

  bool CanBlock() const { return m_canBlock; }
  bool IsUsingOwnAllocator() const { return m_usingOwnAllocator; }
  IMemAllocator* Allocator() const { return m_pAllocator; }
  // The quality message to our sink, else to the upstream pin.
  HRESULT PassNotify(const Quality& q);
  // Releases or holds a sender waiting in Receive.
  void Unblock() { m_blockEvent.Set(); }
  void Block() { m_blockEvent.Reset(); }

  // CBasePin / CBaseInputPin
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IPinConnection
  STDMETHODIMP DynamicQueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP NotifyEndOfStream(HANDLE event) override;
  STDMETHODIMP IsEndPin() override { return S_OK; }
  STDMETHODIMP DynamicDisconnect() override;

 private:
  HRESULT AskDownstreamAccept(const CMediaType* mt);
  HRESULT ReceiveActive(IMediaSample* sample);
  // Makes sure the output allocator holds buffers for a new type or size.
  void ResizeOutputBuffers(const CMediaType& type, long size);
  HRESULT PrepareOutputSample(IMediaSample* in, IMediaSample** out);
  void NameAfterUpstream();
  HRESULT FlushStep(bool begin);

  CStreamSwitcherFilter* m_switcher;  // our owner
  CStreamSwitcherAllocator m_allocator;
  bool m_sampleSkipped = false;   // streaming thread only
  bool m_qualityChanged = false;  // set once
  bool m_usingOwnAllocator = false;
  CAMEvent m_blockEvent{TRUE};
  std::atomic<bool> m_canBlock{false};
  // Set while the filter is stopped or the pin flushes: a waiting sender
  // gives its sample up.
  std::atomic<bool> m_released{true};
  HANDLE m_endOfStreamEvent = nullptr;  // not owned
  CCritSec m_receiveLock;
  // Set by a BeginFlush that went downstream, so its EndFlush follows it
  // there even when the input was switched away meanwhile.
  bool m_flushedDownstream = false;  // under the filter lock
 public:
  // Returns once no sender of this pin is in Receive.
  void WaitForSender() { CAutoLock lock(&m_receiveLock); }
};

// Seeking and position of the output pin, handed to the inputs' upstream
// pins: questions to the active input's, commands to every connected
// input's (the answer being the active one's).
class CStreamSwitcherPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
 public:
  CStreamSwitcherPassThru(LPUNKNOWN outer, HRESULT* phr, CStreamSwitcherFilter* filter);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  DECLARE_IMEDIASEEKING_METHODS

  // IDispatch: no type information.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // IMediaPosition
  STDMETHODIMP get_Duration(REFTIME* length) override;
  STDMETHODIMP put_CurrentPosition(REFTIME time) override;
  STDMETHODIMP get_CurrentPosition(REFTIME* time) override;
  STDMETHODIMP get_StopTime(REFTIME* time) override;
  STDMETHODIMP put_StopTime(REFTIME time) override;
  STDMETHODIMP get_PrerollTime(REFTIME* time) override;
  STDMETHODIMP put_PrerollTime(REFTIME time) override;
  STDMETHODIMP put_Rate(double rate) override;
  STDMETHODIMP get_Rate(double* rate) override;
  STDMETHODIMP CanSeekForward(LONG* can) override;
  STDMETHODIMP CanSeekBackward(LONG* can) override;

  // The interface on the pin upstream of the active input, or null.
  CComPtr<IMediaSeeking> GetActiveUpstreamSeeking();
  CComPtr<IMediaPosition> GetActiveUpstreamPosition();

 private:
  template <class I, class Call>
  HRESULT Ask(Call call);
  template <class I, class Call>
  HRESULT Tell(Call call);

  CStreamSwitcherFilter* m_filter;  // owns the pin that owns us
};

class CStreamSwitcherOutputPin : public CSwitcherPin<CBaseOutputPin>, public IStreamBuilder {
 public:
  CStreamSwitcherOutputPin(CStreamSwitcherFilter* filter, HRESULT* phr);
  ~CStreamSwitcherOutputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  IPinConnection* DownstreamConnection() const { return m_downstream; }

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;

  // IStreamBuilder: renders straight into a new DirectSound renderer.
  STDMETHODIMP Render(IPin* pin, IGraphBuilder* graph) override;
  STDMETHODIMP Backout(IPin*, IGraphBuilder*) override { return S_OK; }

 private:
  CStreamSwitcherFilter* m_switcher;  // our owner
  std::unique_ptr<CStreamSwitcherPassThru> m_passThru;  // made on first request
  CComPtr<IPinConnection> m_downstream;
};

class CStreamSwitcherFilter : public CBaseFilter, public IAMStreamSelect {
 public:
  CStreamSwitcherFilter(LPUNKNOWN owner, HRESULT* phr, const CLSID& clsid);
  ~CStreamSwitcherFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // IAMStreamSelect
  STDMETHODIMP Count(DWORD* count) override;
  STDMETHODIMP Info(LONG index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* lcid, DWORD* group, WCHAR** name,
                    IUnknown** object, IUnknown** unk) override;
  STDMETHODIMP Enable(LONG index, DWORD flags) override;

  CStreamSwitcherInputPin* ActiveInput() const { return m_active; }
  CStreamSwitcherOutputPin* OutputPin() const { return m_output.get(); }
  int CountConnectedInputs();
  // The connected inputs in list order.
  std::vector<CStreamSwitcherInputPin*> ConnectedInputs();
  // Makes `pin` (or none) the active input: wakes every blocked input so
  // it finds itself inactive, flushes downstream, then frees the new one.
  void SwitchToInput(CStreamSwitcherInputPin* pin);
  HRESULT OnInputConnected(PIN_DIRECTION dir, CStreamSwitcherInputPin* pin, IPin* connected);

  // The subclass's part. AcceptsInputType is the type test of every pin.
  virtual HRESULT AcceptsInputType(const CMediaType* mt) = 0;
  // S_OK delivers the output sample, S_FALSE drops it. The base copies.
  virtual HRESULT TransformSample(IMediaSample* in, IMediaSample* out);
  // The output type for an input type; may change the buffer size (bytes).
  virtual CMediaType MakeOutputType(CMediaType in, long* bufferSize);
  virtual void OnOutputTypeChanged(const CMediaType& in, const CMediaType& out);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // Begins or ends one nested flush downstream (see the locks above).
  // `own`: the output's buffers change, the subclass is not told.
  void FlushDownstream(bool begin, bool own = false);
  // True between a FlushDownstream(true) and its end.
  bool IsFlushingDownstream();

  CCritSec* FilterLock() { return &m_csFilter; }
  CCritSec* TypeLock() { return &m_csTypes; }

 private:
  CStreamSwitcherInputPin* ConnectedInput(LONG index);

  CCritSec m_csFilter;
  CCritSec m_csPins;
  CCritSec m_csTypes;
  CCritSec m_csFlush;
  int m_downstreamFlushes = 0;  // under m_csFlush
  std::vector<std::unique_ptr<CStreamSwitcherInputPin>> m_inputs;  // guarded by m_csPins
  std::atomic<CStreamSwitcherInputPin*> m_active{nullptr};
  std::unique_ptr<CStreamSwitcherOutputPin> m_output;
};

// A graph held still around a change of input or settings: a running graph
// is paused and the position read; afterwards the graph seeks back to it,
// so upstream flushes and sends again through the change, and runs again.
class GraphHold {
 public:
  explicit GraphHold(IFilterGraph* graph);
  GraphHold(const GraphHold&) = delete;
  GraphHold& operator=(const GraphHold&) = delete;
  // Seeks to the position read, unless the graph was stopped.
  void SeekBack();
  // Runs a graph that was running (with `needSeeking`, only when the graph
  // answered IMediaSeeking).
  void RunAgain(bool needSeeking);

 private:
  CComQIPtr<IMediaControl> m_control;
  CComQIPtr<IMediaSeeking> m_seeking;
  OAFilterState m_state = State_Stopped;
  REFERENCE_TIME m_position = 0;
  bool m_positionRead = false;
};

// CBaseSplitterFilter: the base of every container splitter. One pull-mode
// input pin on an upstream IAsyncReader (absent in the source variants,
// which open files themselves through IFileSourceFilter), output pins keyed
// by 32-bit stream id, one demultiplexing thread, flushing, seeking and
// rate, metadata bags and a font installer.
//
// The demultiplexing thread starts when the filter pauses from stopped and
// takes two commands: exit and seek. For each segment it positions the
// demultiplexer (SeekDemux), starts a new segment on every connected pin
// whose downstream path is active, runs the demultiplexing loop until it
// says it is done, and ends the stream on those pins. A seek flushes every
// output pin around the seek command, so no packet of the new segment is
// queued before every pin has ended its flush.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "atl/atl.h"
#include "dshow/baseclasses.h"
#include "dsm_bags.h"
#include "font_installer.h"
#include "packet.h"
#include "splitter_output_pin.h"

class CBaseSplitterFilter;

class CBaseSplitterInputPin : public CBasePin {
 public:
  CBaseSplitterInputPin(LPCTSTR objectName, CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CBaseSplitterInputPin() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pin) override;
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

  HRESULT GetAsyncReader(IAsyncReader** reader);

 private:
  CComPtr<IAsyncReader> m_pAsyncReader;
};

class CBaseSplitterFilter : public CBaseFilter,
                            public CCritSec,
                            public IDSMPropertyBagImpl,
                            public IDSMResourceBagImpl,
                            public IDSMChapterBagImpl,
                            protected CAMThread,
                            public IFileSourceFilter,
                            public IMediaSeeking,
                            public IAMOpenProgress,
                            public IAMMediaContent,
                            public IAMExtendedSeeking,
                            public IKeyFrameInfo,
                            public IBufferInfo {
 public:
  CBaseSplitterFilter(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, const CLSID& clsid);
  ~CBaseSplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // What a splitter supplies.
  virtual HRESULT RemoveOutputPins();
  virtual HRESULT CreateOutputPins(IAsyncReader* reader) = 0;
  virtual bool InitDemux() = 0;
  virtual void SeekDemux(REFERENCE_TIME start) = 0;
  virtual bool RunDemuxLoop() = 0;
  virtual HRESULT SetPositionsById(const void* requester, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                   DWORD stopFlags);

  CBaseSplitterOutputPin* FindOutputPin(DWORD id);
  DWORD FindOutputPinId(CBaseSplitterOutputPin* pin);
  HRESULT AddOutputPin(DWORD id, std::unique_ptr<CBaseSplitterOutputPin> pin);
  HRESULT RemapOutputPin(DWORD oldId, DWORD newId, const AM_MEDIA_TYPE* mt);
  HRESULT DeliverPacket(std::unique_ptr<Packet> packet);
  bool NeedsMoreData();
  // The demultiplexing thread waits here until ready() holds, instead of
  // polling: ready() is looked at again only when QueueRoomChanged is
  // called, which the output pins do after every packet they take off a
  // queue and after a flush, a delivery failure or a stop.
  template <class Ready>
  void WaitForQueueRoom(Ready&& ready);
  void QueueRoomChanged();
  // Times a waiting demultiplexer looked at the queues again; it grows with
  // the changes to them, not with the time spent waiting.
  uint64_t QueueRoomChecks() const { return m_queueRoomChecks.load(); }
  void BeginFlushOutputs();
  void EndFlushOutputs();
  HRESULT BreakPinConnection(PIN_DIRECTION dir, CBasePin* pin);
  HRESULT CompletePinConnection(PIN_DIRECTION dir, CBasePin* pin);
  CFontInstaller& FontInstaller() { return m_fontinst; }
  // Payload buffers for this filter's packets (see Packet::TakePayload).
  const std::shared_ptr<PacketBufferPool>& PacketBuffers() const { return m_packetBuffers; }

  // IMediaFilter
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) override;

  // IMediaSeeking
  DECLARE_IMEDIASEEKING_METHODS

  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG* total, LONGLONG* current) override;
  STDMETHODIMP AbortOperation() override;

  // IDispatch (of IAMMediaContent and IAMExtendedSeeking)
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAMMediaContent
  STDMETHODIMP get_AuthorName(BSTR* text) override;
  STDMETHODIMP get_Title(BSTR* text) override;
  STDMETHODIMP get_Rating(BSTR* text) override;
  STDMETHODIMP get_Description(BSTR* text) override;
  STDMETHODIMP get_Copyright(BSTR* text) override;
  STDMETHODIMP get_BaseURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoIconURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_WatermarkURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerImage(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoText(BSTR*) override { return E_NOTIMPL; }

  // IAMExtendedSeeking
  STDMETHODIMP get_ExSeekCapabilities(long* capabilities) override;
  STDMETHODIMP get_MarkerCount(long* count) override;
  STDMETHODIMP get_CurrentMarker(long* marker) override;
  STDMETHODIMP GetMarkerTime(long marker, double* seconds) override;
  STDMETHODIMP GetMarkerName(long marker, BSTR* name) override;
  STDMETHODIMP put_PlaybackSpeed(double) override { return E_NOTIMPL; }
  STDMETHODIMP get_PlaybackSpeed(double*) override { return E_NOTIMPL; }

  // IKeyFrameInfo
  STDMETHODIMP GetKeyFrameCount(UINT&) override { return E_NOTIMPL; }
  STDMETHODIMP GetKeyFrames(const GUID*, REFERENCE_TIME*, UINT&) override { return E_NOTIMPL; }

  // IBufferInfo
  STDMETHODIMP_(int) GetBufferCount() override;
  STDMETHODIMP GetBufferStatus(int index, int& packets, int& bytes) override;
  STDMETHODIMP_(DWORD) GetPriority() override { return m_priority; }

 protected:
  enum Command : DWORD { CMD_EXIT, CMD_SEEK };
  DWORD ThreadProc() override;
  HRESULT MediaContentText(LPCWSTR key, BSTR* text);
  void DropRetiredPins();
  void SetDeliveryPriority(int priority);

  CCritSec m_csPinMap;
  CAtlMap<DWORD, CBaseSplitterOutputPin*> m_pPinMap;  // not owning
  CCritSec m_csmtnew;
  CAtlMap<DWORD, CMediaType> m_mtnew;
  // Entries in m_mtnew: while there are none, a packet needs neither the
  // lock nor a look-up.
  std::atomic<size_t> m_mtnewCount{0};
  std::vector<std::unique_ptr<CBaseSplitterOutputPin>> m_pRetiredOutputs;
  CComQIPtr<ISyncReader, &IID_ISyncReader> m_pSyncReader;
  CStringW m_fn;
  std::unique_ptr<CBaseSplitterInputPin> m_pInput;
  std::vector<std::unique_ptr<CBaseSplitterOutputPin>> m_pOutputs;
  // Written by the demultiplexing thread, read and set through
  // IAMOpenProgress on the caller's.
  std::atomic<LONGLONG> m_nOpenProgress{100};
  std::atomic<bool> m_fAbort{false};
  REFERENCE_TIME m_rtDuration = 0;
  REFERENCE_TIME m_rtStart = 0, m_rtStop = 0;
  // Written by the demultiplexing thread for every packet, read by position
  // queries on the caller's; on a cache line of its own, since the delivery
  // threads read the rate beside it for every packet they deliver.
  alignas(64) std::atomic<REFERENCE_TIME> m_rtCurrent{0};
  alignas(64) REFERENCE_TIME m_rtNewStart = 0, m_rtNewStop = 0;
  double m_dRate = 1.0;
  std::vector<DWORD> m_bDiscontinuitySent;
  std::vector<CBaseSplitterOutputPin*> m_pActivePins;  // not owning
  CAMEvent m_eEndFlush;
  std::atomic<bool> m_fFlushing{false};
  std::atomic<DWORD> m_priority{0};
  CFontInstaller m_fontinst;
  REFERENCE_TIME m_rtLastStart = Packet::NoTime, m_rtLastStop = Packet::NoTime;
  std::vector<const void*> m_LastSeekers;
  CStateSignal m_queueRoom;
  // Waiters on m_queueRoom: while there are none, taking a packet costs no
  // wake-up.
  std::atomic<int> m_queueRoomWaiters{0};
  std::atomic<uint64_t> m_queueRoomChecks{0};
  // Shared with the packets holding its buffers, which may outlive the filter.
  std::shared_ptr<PacketBufferPool> m_packetBuffers = std::make_shared<PacketBufferPool>();
};

template <class Ready>
void CBaseSplitterFilter::WaitForQueueRoom(Ready&& ready) {
  if (ready()) return;
  // Counted before the queues are looked at under the signal's lock, so a
  // packet taken in between either is seen or finds the waiter and wakes it.
  ++m_queueRoomWaiters;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  m_queueRoom.WaitUntil([&] {
    ++m_queueRoomChecks;
    return ready();
  });
  --m_queueRoomWaiters;
}

// The DirectShow graph's way onto the Direct3D 9 presenter: a video
// renderer filter that hands every frame, at its time, to the presenter,
// which paints it with the subtitle picture of that time over it.
//
//   decoder -> CPresenterRenderer (RGB frames) -> CDS9AllocatorPresenter
//              frame time ------------------------> subtitle time
//
// CDS9AllocatorPresenter is the bitmap-fed presenter (frames copied in as
// bitmaps, see qt9_allocator_presenter.h) whose CreateRenderer makes the
// filter. The filter holds the presenter; the presenter never holds the
// filter, so the graph (owning the filter) and the player view (owning the
// presenter) let go of them in any order.
//
// The filter schedules like a system renderer: while running, a frame waits
// until the reference clock reaches its start (a frame late by more than
// kLateDropMs is dropped unless nothing was shown for kLateShowMs), except
// the first frame after a stop, which is shown at once; while
// paused, the first frame is shown at once and then held, the pause is
// complete (GetState) once a frame or the end of the stream arrived. Stop
// and flushing release a held frame. The end of the stream is reported
// (EC_COMPLETE) when running, or at the next run.
//
// Threads: frames and the end of the stream come on the upstream filter's
// thread; state changes on the graph's. The scheduling state is guarded by
// its own mutex, never held while a frame is painted.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dshow/baseclasses.h"
#include "qt9_allocator_presenter.h"
#include "subpic_interfaces.h"

inline constexpr CLSID CLSID_PresenterRenderer = {
    0x3C1F2E7A, 0x52D4, 0x4B8C, {0x9E, 0x61, 0x0A, 0x7D, 0x44, 0x9B, 0x2F, 0x13}};

class CPresenterRenderer : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  static constexpr LONGLONG kLateDropMs = 100;
  static constexpr LONGLONG kLateShowMs = 250;

  // `surface` receives the frames, `presenter` their times; both of one
  // presenter, referenced for the filter's life.
  CPresenterRenderer(IQTVideoSurface* surface, ISubPicAllocatorPresenter* presenter, HRESULT* phr);
  ~CPresenterRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;

  // IAMFilterMiscFlags: a renderer, so the graph waits for its end of stream.
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  // Frames shown so far (tests).
  unsigned FramesShown() const;

 private:
  class CInputPin;
  friend class CInputPin;

  // The uncompressed layouts taken: 24 and 32-bit RGB, bottom-up or top-down.
  struct Layout {
    LONG width = 0, height = 0;  // height > 0: bottom-up rows
    int bits = 0;
    LONG stride = 0;
  };
  static bool LayoutOf(const CMediaType& mt, Layout& layout);

  HRESULT SetLayout(const CMediaType& mt);
  HRESULT OnReceive(IMediaSample* sample);
  // Waits for the sample's time, or shows it and holds it while paused;
  // false when the frame is not to be shown (stopped, flushing).
  bool Schedule(IMediaSample* sample, bool timed, REFERENCE_TIME start);
  void Show(IMediaSample* sample, REFERENCE_TIME start);
  void OnEndOfStream();
  void OnBeginFlush();
  void OnEndFlush();
  void SendCompleteLocked();

  CCritSec m_filterLock;
  std::unique_ptr<CInputPin> m_pin;
  std::unique_ptr<CPosPassThru> m_seeking;
  CComPtr<IQTVideoSurface> m_surface;
  CComPtr<ISubPicAllocatorPresenter> m_presenter;

  // Painting: the layout frames arrive in, and a top-down copy of a
  // bottom-up frame (the surface reads rows top first).
  std::mutex m_paintLock;
  Layout m_layout;
  bool m_prepared = false;
  std::vector<uint8_t> m_topDown;

  // Scheduling, under m_lock.
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  FILTER_STATE m_mirror = State_Stopped;
  REFERENCE_TIME m_runStart = 0;
  bool m_flushing = false;
  bool m_ready = false;      // the pause is complete
  bool m_ended = false;      // the end of the stream arrived
  bool m_endSent = false;
  bool m_shownSinceStop = false;  // a frame was shown since the last stop
  ULONGLONG m_lastShownTick = 0;
  unsigned m_shown = 0;
};

namespace DSObjects {

// The bitmap-fed Direct3D 9 presenter whose renderer is CPresenterRenderer.
class CDS9AllocatorPresenter : public CQT9AllocatorPresenter {
 public:
  CDS9AllocatorPresenter(HWND window, HRESULT* hr);
  // A new renderer filter for this presenter, with one reference.
  STDMETHODIMP CreateRenderer(IUnknown** renderer) override;
};

}  // namespace DSObjects

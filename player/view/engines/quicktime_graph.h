// The movie engine: a movie played by QuickTime for Windows, wrapped as a
// substitute graph so that the player view drives it like a filter graph.
// Frames reach the screen either through the view's Direct3D 9 presenter
// (QuickTime draws into an off-screen bitmap handed over after every
// drawing) or, when no presenter can be made, straight into a child window
// whose messages feed a hidden movie controller.
//
// Everything runs on the user-interface thread: the view's calls, the
// window messages and the 10 ms timer that gives the movie its time.
#pragma once

#include <windows.h>

#include "player/graph/base_graph.h"
#include "player/video/subpic_interfaces.h"
#include "player_window.h"
#include "qt_client.h"

namespace DSObjects {

class CQuicktimeGraph;

class CQuicktimeWindowImpl : public CPlayerWindow {
 public:
  CQuicktimeWindowImpl(CQuicktimeGraph* owner, qt::Client& client) : owner_(owner), qt_(client) {}
  ~CQuicktimeWindowImpl() override;

  bool OpenMovie(const wchar_t* path);
  void CloseMovie();
  void Run();
  void Pause();
  void Stop();
  OAFilterState GetState() const { return state_; }

  qt::Movie Movie() const { return movie_; }
  qt::MovieController Controller() const { return controller_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 protected:
  static qt::OSErr __cdecl DrawingComplete(qt::Movie movie, LONG_PTR refCon);
  bool OpenMovieData(const wchar_t* path);
  void MakeOffscreen();

  HDC memoryDc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  qt::GWorldPtr world_ = nullptr;
  CQuicktimeGraph* owner_;
  qt::Client& qt_;
  OAFilterState state_ = State_Stopped;
  UINT_PTR timer_ = 0;
  qt::Movie movie_ = nullptr;
  qt::MovieController controller_ = nullptr;
  int width_ = 0, height_ = 0;
};

class CQuicktimeWindow : public CQuicktimeWindowImpl {
 public:
  using CQuicktimeWindowImpl::CQuicktimeWindowImpl;
  BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;

 private:
  LRESULT OnCreate();
  void OnDestroy();
  void OnTimer(UINT_PTR id);
};

class CQuicktimeGraph : public CBaseGraph, public IVideoFrameStep {
 public:
  CQuicktimeGraph(HWND parent, HRESULT* result);
  ~CQuicktimeGraph() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  ISubPicAllocatorPresenter* Presenter() const { return presenter_; }

  // IGraphBuilder
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR playlist) override;
  // IMediaControl
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG timeout, OAFilterState* state) override;
  // IMediaSeeking
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* position) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  // IVideoWindow
  STDMETHODIMP SetWindowPosition(long left, long top, long width, long height) override;
  // IBasicVideo
  STDMETHODIMP SetDestinationPosition(long left, long top, long width, long height) override;
  STDMETHODIMP GetVideoSize(long* width, long* height) override;
  // IBasicAudio
  STDMETHODIMP put_Volume(long volume) override;
  STDMETHODIMP get_Volume(long* volume) override;
  // IVideoFrameStep
  STDMETHODIMP Step(DWORD frames, IUnknown* stepObject) override;
  STDMETHODIMP CanStep(long multiple, IUnknown* stepObject) override;
  STDMETHODIMP CancelStep() override;
  // IGraphEngine
  GraphEngine STDMETHODCALLTYPE GetEngine() override { return EngineQuickTime; }

 private:
  // A movie time at the movie's scale; E_UNEXPECTED without a movie, E_FAIL for scale 0.
  HRESULT ToReferenceTime(qt::TimeValue time, LONGLONG* out);

  qt::Client qt_;
  bool started_ = false;
  CPlayerWindow frameWindow_;
  CQuicktimeWindow movieWindow_;
  ISubPicAllocatorPresenter* presenter_ = nullptr;
};

}  // namespace DSObjects

// Movie volumes (0..256) from and to the DirectShow attenuation (-10000..0).
int16_t QuicktimeVolume(long attenuation);
long QuicktimeAttenuation(int16_t volume);

// How the movie engine makes its presenter; tests put their own in. Returns
// the previous one; null restores CreateAllocatorPresenter9.
using QuicktimePresenterFactory = HRESULT (*)(REFCLSID clsid, HWND window, ISubPicAllocatorPresenter** presenter);
QuicktimePresenterFactory SetQuicktimePresenterFactory(QuicktimePresenterFactory factory);

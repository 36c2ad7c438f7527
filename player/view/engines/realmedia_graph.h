// The RealMedia engine: a presentation played by an installed RealPlayer's
// client engine, wrapped as a substitute graph so that the player view
// drives it like a filter graph. CRealMediaPlayer is our side of the
// client: it loads the client, makes its engine and player, and answers the
// client's callbacks (state, errors, sites for the video, the audio hook).
// The client draws the video into a site window of its own, placed inside
// our two player windows.
//
// Everything runs on the user-interface thread: the view's calls and the
// client's callbacks alike.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "atl/atl.h"
#include "dynload/run_time_functions.h"
#include "player/graph/base_graph.h"
#include "player_window.h"
#include "rma_client.h"

namespace DSObjects {

class CRealMediaGraph;

class CRealMediaPlayer : public CUnknown,
                         public IRMAErrorSink,
                         public IRMAClientAdviseSink,
                         public IRMAAuthenticationManager,
                         public IRMASiteSupplier,
                         public IRMAPassiveSiteWatcher,
                         public IRMAAudioHook {
 public:
  CRealMediaPlayer(HWND parent, CRealMediaGraph* owner);
  ~CRealMediaPlayer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Loads and starts the client; false when it is missing or unusable.
  bool Init();
  // Lets go of the client; safe to call again.
  void Deinit();

  virtual SIZE GetVideoSize() const { return {LONG(videoWidth_), LONG(videoHeight_)}; }
  virtual void SetWindowRect(const RECT&) {}
  virtual void SetDestRect(const RECT&) {}

  IRMAPlayer* Player() const { return player_; }
  IRMAVolume* Volume() const { return volume_; }
  OAFilterState CurrentState() const { return currentState_; }
  void SetRequestedState(OAFilterState state) { requestedState_ = state; }
  LONGLONG Position() const { return position_; }
  LONGLONG Duration() const { return duration_; }
  uint16_t BufferingPercent() const { return bufferingPercent_; }
  void SetBufferingPercent(uint16_t percent) { bufferingPercent_ = percent; }

  // IRMAErrorSink
  STDMETHODIMP ErrorOccurred(uint8_t severity, ULONG clientCode, ULONG userCode, const char* userText,
                             const char* moreInfoUrl) override;
  // IRMAClientAdviseSink
  STDMETHODIMP OnPosLength(ULONG positionMs, ULONG lengthMs) override;
  STDMETHODIMP OnPresentationOpened() override { return 0; }
  STDMETHODIMP OnPresentationClosed() override { return 0; }
  STDMETHODIMP OnStatisticsChanged() override;
  STDMETHODIMP OnPreSeek(ULONG oldMs, ULONG newMs) override;
  STDMETHODIMP OnPostSeek(ULONG oldMs, ULONG newMs) override;
  STDMETHODIMP OnStop() override;
  STDMETHODIMP OnPause(ULONG timeMs) override;
  STDMETHODIMP OnBegin(ULONG timeMs) override;
  STDMETHODIMP OnBuffering(ULONG flags, uint16_t percent) override;
  STDMETHODIMP OnContacting(const char*) override { return 0; }
  // IRMAAuthenticationManager
  STDMETHODIMP HandleAuthenticationRequest(IRMAAuthenticationManagerResponse* response) override;
  // IRMASiteSupplier
  STDMETHODIMP SitesNeeded(uint32_t requestId, IRMAValues* properties) override;
  STDMETHODIMP SitesNotNeeded(uint32_t requestId) override;
  STDMETHODIMP BeginChangeLayout() override { return E_NOTIMPL; }
  STDMETHODIMP DoneChangeLayout() override;
  // IRMAPassiveSiteWatcher
  STDMETHODIMP PositionChanged(rma::Point*) override { return E_NOTIMPL; }
  STDMETHODIMP SizeChanged(rma::Size* size) override;
  // IRMAAudioHook
  STDMETHODIMP OnInit(rma::AudioFormat* format) override;
  STDMETHODIMP OnBuffer(IRMABuffer*, IRMABuffer**) override { return E_NOTIMPL; }

 protected:
  virtual bool CreateSite(IRMASite** site) = 0;
  virtual void DestroySite(IRMASite* site) = 0;
  // Leaves the site the client asked for: out of the manager, unwatched, gone.
  void DropSite(IRMASite* site, IRMASite2* site2);
  void SetDllAccessPath();

  CRealMediaGraph* owner_;
  HWND parent_;
  int32_t videoWidth_ = 0, videoHeight_ = 0;
  bool sizeChanged_ = true;
  CPlayerWindow frameWindow_, videoWindow_;

  qm::dynload::CLibrary library_;
  rma::CreateEngineFn createEngine_ = nullptr;
  rma::CloseEngineFn closeEngine_ = nullptr;
  rma::SetDLLAccessPathFn setDllAccessPath_ = nullptr;
  CComPtr<IRMAClientEngine> engine_;
  CComPtr<IRMAPlayer> player_;
  CComPtr<IRMAAudioPlayer> audioPlayer_;
  CComPtr<IRMAVolume> volume_;
  CComPtr<IRMASiteManager> siteManager_;
  CComPtr<IRMACommonClassFactory> classFactory_;
  CComPtr<IRMASite> site_;
  CComPtr<IRMASite2> site2_;
  std::map<uint32_t, CComPtr<IRMASite>> sites_;
  OAFilterState currentState_ = State_Stopped;
  OAFilterState requestedState_ = State_Stopped;
  LONGLONG position_ = 0, duration_ = 0;
  uint16_t bufferingPercent_ = 0;
};

class CRealMediaPlayerWindowed : public CRealMediaPlayer {
 public:
  CRealMediaPlayerWindowed(HWND parent, CRealMediaGraph* owner);
  ~CRealMediaPlayerWindowed() override;

  void SetWindowRect(const RECT& rect) override;
  void SetDestRect(const RECT& rect) override;

 protected:
  bool CreateSite(IRMASite** site) override;
  void DestroySite(IRMASite* site) override;
};

class CRealMediaGraph : public CBaseGraph {
 public:
  CRealMediaGraph(HWND parent, HRESULT* result);
  ~CRealMediaGraph() override;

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
  // IVideoWindow
  STDMETHODIMP SetWindowPosition(long left, long top, long width, long height) override;
  // IBasicVideo
  STDMETHODIMP SetDestinationPosition(long left, long top, long width, long height) override;
  STDMETHODIMP GetVideoSize(long* width, long* height) override;
  // IBasicAudio
  STDMETHODIMP put_Volume(long volume) override;
  STDMETHODIMP get_Volume(long* volume) override;
  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG* total, LONGLONG* current) override;
  // IGraphEngine
  GraphEngine STDMETHODCALLTYPE GetEngine() override { return EngineRealMedia; }

 private:
  CRealMediaPlayerWindowed* player_ = nullptr;  // one reference
  std::wstring fileName_;
};

}  // namespace DSObjects

// The client's volumes (0..100) from and to the DirectShow attenuation
// (-10000..0).
uint16_t RealMediaVolume(long attenuation);
long RealMediaAttenuation(uint16_t volume);

// The client library's path from the registry's folder value: the folder
// and the library name joined as they stand. Empty unless the folder is an
// absolute path on a local drive ("X:\..."): the value is outside input, and
// a relative folder, a share or no folder at all would load whatever file of
// that name the search finds.
std::wstring RealMediaClientPath(const std::wstring& folder);

/*
 * Passes the view's graph calls on to the RealMedia player object and converts units on the way:
 * file names to URLs, 100 ns times to milliseconds, attenuation to a 0..100 volume. The
 * constructor makes and starts the player; if that fails, player_ stays null, and later calls
 * return E_UNEXPECTED, give an empty answer or do nothing. Run, Pause and Stop record the wanted
 * state before they call the client, because the player's stop callback compares against it.
 * State, position and duration are read back from what the callbacks last stored.
 */
#include "realmedia_graph.h"

#include <algorithm>
#include <cmath>
#include <new>

// The result is 100 * 10^(attenuation / 5000), cut to a whole number: 0 gives 100 and -5000 gives
// 10. The formula would give 1 for -10000, hence the separate test for silence.
uint16_t RealMediaVolume(long attenuation) {
  if (attenuation == -10000) return 0;
  const double volume = std::pow(10.0, attenuation / 5000.0 + 2);
  return uint16_t(std::clamp(long(volume), 0L, 100L));
}

long RealMediaAttenuation(uint16_t volume) {
  // log10(0) is minus infinity: silence reads back as -10000.
  if (volume == 0) return -10000;
  // Inverse of the formula above: 10 gives -5000, and 50 gives -1505, which converts back to 50.
  // Volume 1 gives -10000, the same as silence.
  const double attenuation = (std::log10(double(volume)) - 2) * 5000;
  return std::clamp(long(attenuation), -10000L, 0L);
}

namespace DSObjects {

CRealMediaGraph::CRealMediaGraph(HWND parent, HRESULT* result) {
  *result = S_OK;
  player_ = new (std::nothrow) CRealMediaPlayerWindowed(parent, this);
  if (!player_) {
    *result = E_OUTOFMEMORY;
    return;
  }
  // Held before Init: the client may add and drop references of its own.
  player_->NonDelegatingAddRef();
  if (!player_->Init()) {
    // An Init that stopped halfway may already have registered the player with the client, so this
    // is undone before our reference goes.
    player_->Deinit();
    player_->NonDelegatingRelease();
    player_ = nullptr;
    *result = E_FAIL;
  }
}

CRealMediaGraph::~CRealMediaGraph() {
  if (!player_) return;
  // The callbacks reach this graph through a plain pointer, and our reference need not be the
  // last, so the client is detached here and not left to the player's destructor.
  player_->Deinit();
  player_->NonDelegatingRelease();
}

STDMETHODIMP CRealMediaGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!player_) return E_UNEXPECTED;
  fileName_ = file ? file : L"";
  char ansi[260] = {};
  // A name too long for the client is refused: a cut one could name another file.
  if (!WideCharToMultiByte(CP_ACP, 0, fileName_.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr)) return E_FAIL;
  std::string url = ansi;
  if (url.find("://") == std::string::npos) url = "file://" + url;
  player_->SetBufferingPercent(100);
  ClearEvents();
  if (player_->Player()->OpenURL(url.c_str()) != 0) return E_FAIL;
  // Opened paused: the view runs it.
  player_->Player()->Pause();
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::Run() {
  if (!player_) return E_UNEXPECTED;
  // A presentation that has ended plays again from the start.
  if (player_->Player()->IsDone()) RenderFile(fileName_.c_str(), nullptr);
  player_->SetRequestedState(State_Running);
  return player_->Player()->Begin() != 0 ? E_FAIL : S_OK;
}

STDMETHODIMP CRealMediaGraph::Pause() {
  if (!player_) return E_UNEXPECTED;
  player_->SetRequestedState(State_Paused);
  return player_->Player()->Pause() != 0 ? E_FAIL : S_OK;
}

STDMETHODIMP CRealMediaGraph::Stop() {
  if (!player_) return E_UNEXPECTED;
  // Set before the call: OnStop may run inside Stop, and with any other requested state it would
  // post EC_COMPLETE.
  player_->SetRequestedState(State_Stopped);
  return player_->Player()->Stop() != 0 ? E_FAIL : S_OK;
}

STDMETHODIMP CRealMediaGraph::GetState(LONG, OAFilterState* state) {
  if (!state) return E_POINTER;
  *state = player_ ? player_->CurrentState() : State_Stopped;
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  *duration = player_ ? player_->Duration() : 0;
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::GetCurrentPosition(LONGLONG* position) {
  if (!position) return E_POINTER;
  *position = player_ ? player_->Position() : 0;
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
  if (!(currentFlags & AM_SEEKING_AbsolutePositioning)) return E_FAIL;
  if (!current) return E_POINTER;
  if (!player_) return E_UNEXPECTED;
  // 25,000,000 units become 2500 ms. Clamping before the cast keeps a negative or very large time
  // from wrapping to another position.
  const LONGLONG ms = std::clamp<LONGLONG>(*current / 10000, 0, LONGLONG(ULONG(-1)));
  return player_->Player()->Seek(ULONG(ms)) != 0 ? E_FAIL : S_OK;
}

STDMETHODIMP CRealMediaGraph::SetWindowPosition(long left, long top, long width, long height) {
  if (player_) player_->SetWindowRect({left, top, left + width, top + height});
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::SetDestinationPosition(long left, long top, long width, long height) {
  if (player_) player_->SetDestRect({left, top, left + width, top + height});
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::GetVideoSize(long* width, long* height) {
  if (!width || !height) return E_POINTER;
  // Stays 0 x 0 until the client has reported a size.
  const SIZE size = player_ ? player_->GetVideoSize() : SIZE{};
  *width = size.cx;
  *height = size.cy;
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::put_Volume(long volume) {
  // Init succeeds without the client's audio interface, so the volume can be null although the
  // player works.
  if (!player_ || !player_->Volume()) return E_UNEXPECTED;
  return player_->Volume()->SetVolume(RealMediaVolume(volume)) != 0 ? E_FAIL : S_OK;
}

STDMETHODIMP CRealMediaGraph::get_Volume(long* volume) {
  if (!player_ || !player_->Volume()) return E_UNEXPECTED;
  if (!volume) return E_POINTER;
  *volume = RealMediaAttenuation(player_->Volume()->GetVolume());
  return S_OK;
}

STDMETHODIMP CRealMediaGraph::QueryProgress(LONGLONG* total, LONGLONG* current) {
  if (!total || !current) return E_POINTER;
  // Zero counts as nothing to wait for and is reported as 100 of 100.
  const uint16_t percent = player_ ? player_->BufferingPercent() : 0;
  *total = 100;
  *current = percent ? percent : 100;
  return S_OK;
}

}  // namespace DSObjects

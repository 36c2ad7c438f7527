// Stopping a graph and letting it go within a bound (bounded_call.h), what
// the view does about a graph that would not stop, going back to the start
// of a file whose streams have ended, and seeking a graph that must be
// stopped for it.
#include <atomic>
#include <string>

#include "trace/debug_trace.h"
#include "bounded_call.h"
#include "player_view.h"

namespace {

std::atomic<DWORD> g_stopBound{kGraphStopBoundMs};
std::atomic<VideoViewTrace> g_trace{nullptr};

void Trace(const std::wstring& line) {
  if (VideoViewTrace trace = g_trace) {
    trace(line.c_str());
  } else {
    qm::trace::DebugLine(L"Quillmarten video view: " + line);
  }
}

}  // namespace

DWORD SetVideoViewStopBound(DWORD ms) { return g_stopBound.exchange(ms); }

VideoViewTrace SetVideoViewTrace(VideoViewTrace trace) { return g_trace.exchange(trace); }

bool CVideoView::StopGraph() {
  if (!mediaControl) return true;
  if (IsOutsideEngine()) {
    mediaControl->Stop();
    return true;
  }
  CComPtr<IMediaControl> control = mediaControl;
  const DWORD bound = g_stopBound;
  // Messages sent to this thread are served while it waits; one of them
  // may have closed the media meanwhile.
  if (RunWithin([control] { control->Stop(); }, bound)) return GetLoadState() == Loaded;
  // The stop goes on holding the graph's lock: nothing more is asked of
  // the graph here, not even to stop again before it is let go.
  Trace(L"the graph did not stop within " + std::to_wstring(bound) +
        L" ms: the media is closed and the graph left to a worker");
  m_graphStuck = true;
  CloseCurrentMedia();
  m_reopenOnPlay = true;
  LastErrorText = L"Playback did not stop";
  return false;
}

void CVideoView::ReleaseGraph() {
  if (!m_graph || IsOutsideEngine()) {
    presenter.Release();
    dvdControl.Release();
    dvdInfo.Release();
    frameStep.Release();
    mediaControl.Release();
    mediaEvent.Release();
    mediaSeeking.Release();
    videoWindow.Release();
    basicVideo.Release();
    basicAudio.Release();
    if (m_graph) {
      m_graph->RevokeFromRunningObjectTable();
      m_graph.Release();
    }
    return;
  }
  // The graph's last release stops it too, and the machine's renderers
  // destroy their windows through this thread: the wait serves them.
  auto letGo = [presenter = std::move(presenter), dvdControl = std::move(dvdControl), dvdInfo = std::move(dvdInfo),
                frameStep = std::move(frameStep), control = std::move(mediaControl), event = std::move(mediaEvent),
                seeking = std::move(mediaSeeking), window = std::move(videoWindow), video = std::move(basicVideo),
                audio = std::move(basicAudio), graph = std::move(m_graph)]() mutable {
    if (control) control->Stop();
    presenter.Release();
    dvdControl.Release();
    dvdInfo.Release();
    frameStep.Release();
    control.Release();
    event.Release();
    seeking.Release();
    window.Release();
    video.Release();
    audio.Release();
    graph->RevokeFromRunningObjectTable();
    graph.Release();
  };
  const DWORD bound = m_graphStuck ? 0 : DWORD(g_stopBound);
  if (!RunWithin(std::move(letGo), bound) && !m_graphStuck) {
    Trace(L"the graph was not let go within " + std::to_wstring(bound) + L" ms: left to a worker");
  }
}

// Sought where its streams ended, a DirectShow graph can lose a streaming
// thread to the machine's parser (bounded_call.h): it is stopped, sought
// and run again, at the rate it had. An outside engine's graph is sought
// where it stands.
void CVideoView::RepeatFromStart() {
  const int state = QueryGraphState();
  if (state == State_Stopped) {
    SendCommand(kCmdPlay);
    return;
  }
  if (!IsOutsideEngine() && !StopGraph()) return;
  LONGLONG zero = 0;
  if (mediaSeeking) mediaSeeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (!IsOutsideEngine()) mediaControl->Run();
  if (state == State_Paused) SendCommand(kCmdPlay);
}

bool CVideoView::SetFilePosition(LONGLONG time) {
  const int state = QueryGraphState();
  const bool stopFirst = m_machineParser && state != State_Stopped;
  if (stopFirst && !StopGraph()) return false;
  const HRESULT hr =
      mediaSeeking->SetPositions(&time, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (stopFirst) {
    if (state == State_Running) mediaControl->Run();
    else mediaControl->Pause();
  }
  return SUCCEEDED(hr);
}

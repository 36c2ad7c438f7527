// Transport: play, pause, stop, frame steps, rate steps, volume and mute,
// seeking, the polling timers and the position text.
#include <cmath>
#include <cwchar>

#include <qnetwork.h>

#include "media_helpers.h"
#include "player_shared.h"
#include "player_view.h"

int VolumeToAttenuation(int volume) {
  if (volume <= 0) return -10000;  // log10(0) has no value: silence
  int a = static_cast<int>((std::log10(static_cast<double>(volume)) - 2) * 5000);
  if (a > 0) a = 0;
  if (a < -9999) a = -10000;
  return a;
}

double RateOfIndex(int index) {
  if (index == -4) return 0;
  double rate = index >= -3 ? std::pow(2.0, index) : std::pow(2.0, -index - 8);
  return std::fabs(rate - 1) < 0.01 ? 1.0 : rate;
}

std::wstring FormatPositionText(LONGLONG position, LONGLONG duration, const GUID& timeFormat) {
  wchar_t pos[64] = L"", dur[64] = L"";
  if (timeFormat == TIME_FORMAT_MEDIA_TIME) {
    DVD_HMSF_TIMECODE p = RefTimeToHmsfTimecode(position, 0);
    DVD_HMSF_TIMECODE d = RefTimeToHmsfTimecode(duration, 0);
    if (d.bHours || (position >= duration && p.bHours)) {
      swprintf(pos, 64, L"%02d:%02d:%02d", p.bHours, p.bMinutes, p.bSeconds);
    } else {
      swprintf(pos, 64, L"%02d:%02d", p.bMinutes, p.bSeconds);
    }
    if (d.bHours) swprintf(dur, 64, L"%02d:%02d:%02d", d.bHours, d.bMinutes, d.bSeconds);
    else swprintf(dur, 64, L"%02d:%02d", d.bMinutes, d.bSeconds);
  } else if (timeFormat == TIME_FORMAT_FRAME) {
    swprintf(pos, 64, L"%lld", static_cast<long long>(position));
    swprintf(dur, 64, L"%lld", static_cast<long long>(duration));
  }
  std::wstring text = pos;
  if (duration > 0) text += std::wstring(L" / ") + dur;
  return text;
}

int CVideoView::QueryGraphState() {
  if (GetLoadState() != Loaded || !mediaControl) return -1;
  OAFilterState state = -1;
  if (FAILED(mediaControl->GetState(0, &state)) && state == -1) return -1;
  return static_cast<int>(state);
}

void CVideoView::StartPlayback() {
  // At its end a file plays again from the start, through a stop.
  if (GetLoadState() == Loaded && playbackMode == File && pausedAtEnd) SendCommand(kCmdStop);
  if (GetLoadState() == Closed && m_reopenOnPlay) {
    // The last graph would not stop and was let go: the entry is opened
    // again; a shown view plays it once the load's own pause has come.
    m_reopenOnPlay = false;
    OpenCurrentEntry(0);
    if (GetLoadState() == Loaded && m_hWnd && !Headless) {
      PostMessageW(m_hWnd, WM_COMMAND, kCmdPlay, 0);
      return;
    }
  }
  if (GetLoadState() == Loaded) {
    if (QueryGraphState() == State_Stopped) RateIndex = 0;
    if (playbackMode == File) {
      mediaControl->Run();
    } else if (playbackMode == Dvd && dvdControl) {
      double rate = 1;
      if (RateIndex != 0 && RateIndex != -4) rate = std::pow(2.0, RateIndex < -3 ? -RateIndex - 8 : RateIndex);
      dvdControl->PlayForwards(rate, DVD_CMD_FLAG_Block, nullptr);
      dvdControl->Pause(FALSE);
      mediaControl->Run();
    }
    StartTimers();
    if (stepActive) {
      stepActive = false;
      basicAudio->put_Volume(volumeBeforeStep);
    }
  }
  UpdateVideoLayout();
  SetButtonImage(0, 37);
}

void CVideoView::PausePlayback() {
  if (GetLoadState() == Loaded) {
    mediaControl->Pause();
    StartTimers();
  }
  UpdateVideoLayout();
  SetButtonImage(0, 35);
}

// Back at the start, stopped. A DirectShow graph is sought once stopped:
// a stopped graph only notes the position, while one sought where its
// streams wait (at their end, paused) can lose a streaming thread to the
// machine's parser (bounded_call.h). An outside engine's graph is sought
// first, as its client expects.
bool CVideoView::StopAtStart() {
  LONGLONG zero = 0;
  if (IsOutsideEngine()) {
    mediaSeeking->SetRate(1);
    mediaSeeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    mediaControl->Stop();
    return true;
  }
  if (!StopGraph()) return false;
  mediaSeeking->SetRate(1);
  mediaSeeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  return true;
}

// A network stream starts again from its beginning.
void CVideoView::ReloadNetworkSource() {
  CComPtr<IEnumFilters> filters;
  if (!m_graph || FAILED(m_graph->EnumFilters(&filters))) return;
  for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    CComQIPtr<IAMNetworkStatus> network(f);
    CComQIPtr<IFileSourceFilter> source(f);
    if (!network || !source) continue;
    LPOLESTR name = nullptr;
    if (SUCCEEDED(source->GetCurFile(&name, nullptr)) && name) {
      std::wstring file = name;
      CoTaskMemFree(name);
      if (!file.empty()) source->Load(file.c_str(), nullptr);
    }
    return;
  }
}

void CVideoView::StopPlayback() {
  if (GetLoadState() == Loaded) {
    if (playbackMode == File) {
      if (StopAtStart()) ReloadNetworkSource();
    } else if (playbackMode == Dvd) {
      mediaSeeking->SetRate(1);
      if (dvdControl) dvdControl->SetOption(DVD_ResetOnStop, TRUE);
      if (StopGraph() && dvdControl) dvdControl->SetOption(DVD_ResetOnStop, FALSE);
    }
    // A graph that would not stop has been closed with its media by now.
    RateIndex = 0;
    if (stepActive) {
      stepActive = false;
      if (basicAudio) basicAudio->put_Volume(volumeBeforeStep);
    }
    pausedAtEnd = false;
    StopTimers();
    UpdateVideoLayout();
  }
  SetButtonImage(0, 35);
  SetSeekPosition(0, seekSlider.maximum);
  // The clock reads the start too: its timer stopped with the graph.
  if (GetLoadState() == Loaded && playbackMode == File)
    SetStatusText(FormatPositionText(0, static_cast<LONGLONG>(seekSlider.maximum), TIME_FORMAT_MEDIA_TIME));
}

void CVideoView::StepOneFrame() {
  if (GetLoadState() != Loaded) return;
  if (frameStep) {
    if (!IsPaused()) SendCommand(kCmdPause);
    if (!quickTimeGraph) {
      stepActive = true;
      volumeBeforeStep = VolumeToAttenuation(static_cast<int>(volumeSlider.position));
      basicAudio->put_Volume(-10000);
    }
    if (SUCCEEDED(frameStep->Step(1, nullptr))) return;
    // Wine's graph offers the interface but steps nothing.
    if (stepActive) {
      stepActive = false;
      basicAudio->put_Volume(volumeBeforeStep);
    }
  }
  if (mediaSeeking->IsFormatSupported(&TIME_FORMAT_FRAME) != S_OK) {
    if (IsOutsideEngine()) return;
    if (!IsPaused()) SendCommand(kCmdPause);
    SeekOneFrame();
    return;
  }
  if (!IsPaused()) SendCommand(kCmdPause);
  mediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME);
  LONGLONG frame = 0;
  if (SUCCEEDED(mediaSeeking->GetCurrentPosition(&frame))) {
    frame += 1;
    mediaSeeking->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  mediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
}

// The paused picture moves on by one frame's time (the stream's own, or
// 25 frames a second where the renderer does not say), never past the end.
void CVideoView::SeekOneFrame() {
  if (playbackMode != File || !IsPaused()) return;
  REFTIME frameSeconds = 0;
  if (!basicVideo || FAILED(basicVideo->get_AvgTimePerFrame(&frameSeconds)) || frameSeconds <= 0)
    frameSeconds = 0.04;
  LONGLONG position = 0, duration = 0;
  if (FAILED(mediaSeeking->GetCurrentPosition(&position))) return;
  mediaSeeking->GetDuration(&duration);
  LONGLONG next = position + static_cast<LONGLONG>(frameSeconds * 10000000.0 + 0.5);
  if (duration > 0 && next > duration) return;
  if (!SetFilePosition(next)) return;
  seekSlider.SetPos(static_cast<uint64_t>(next));
  SetStatusText(FormatPositionText(next, duration, TIME_FORMAT_MEDIA_TIME));
}

// 507 lowers the index (slower), 508 raises it (faster).
void CVideoView::ChangeRate(int step) {
  if (GetLoadState() != Loaded) return;
  const int next = RateIndex + step;
  HRESULT hr = E_FAIL;
  if (next == -4) {
    if (!IsPaused()) SendCommand(kCmdPause);
    if (IsPaused()) hr = S_OK;
  } else {
    double rate = RateOfIndex(next);
    if (!IsRunning()) SendCommand(kCmdPlay);
    if (playbackMode == File) {
      hr = mediaSeeking->SetRate(rate);
    } else if (playbackMode == Dvd && dvdControl) {
      hr = next >= -3 ? dvdControl->PlayForwards(rate, DVD_CMD_FLAG_Block, nullptr)
                      : dvdControl->PlayBackwards(rate, DVD_CMD_FLAG_Block, nullptr);
    }
  }
  if (SUCCEEDED(hr)) RateIndex = next;
}

void CVideoView::SeekTo(LONGLONG time) {
  if (time < 0) time = 0;
  if (GetLoadState() == Loaded) {
    if (playbackMode == File && IsOutsideEngine()) {
      if (QueryGraphState() == State_Stopped) SendCommand(kCmdPause);
      mediaSeeking->SetPositions(&time, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    } else if (playbackMode == File) {
      // A graph at its end is stopped first, and a stopped graph sought
      // before it is paused: its streaming threads are not waiting then
      // (see StopPlayback).
      if (pausedAtEnd && !StopGraph()) {
        pausedAtEnd = false;
        return;
      }
      const bool stopped = QueryGraphState() == State_Stopped;
      SetFilePosition(time);
      if (stopped) SendCommand(kCmdPause);
    } else if (playbackMode == Dvd && dvdDomain == DVD_DOMAIN_Title && dvdControl) {
      if (!IsRunning()) SendCommand(kCmdPlay);
      DVD_HMSF_TIMECODE code = RefTimeToHmsfTimecode(time, 0);
      dvdControl->PlayAtTime(&code, DVD_CMD_FLAG_Block | DVD_CMD_FLAG_Flush, nullptr);
    }
  }
  pausedAtEnd = false;
}

void CVideoView::ToggleAutoPlay() {
  autoPlay = !autoPlay;
  SetButtonChecked(8, autoPlay);
}

void CVideoView::ToggleRepeat() {
  repeat = !repeat;
  SetButtonChecked(9, repeat);
}

void CVideoView::ToggleMute() {
  if (TheSharedPlayerAudio().mute) RestoreAudio();
  else MuteAudio();
}

void CVideoView::MuteAudio() {
  if (basicAudio) basicAudio->put_Volume(-10000);
  TheSharedPlayerAudio().mute = true;
  SetButtonImage(7, 44);
}

void CVideoView::RestoreAudio() {
  if (basicAudio) basicAudio->put_Volume(VolumeToAttenuation(static_cast<int>(volumeSlider.position)));
  TheSharedPlayerAudio().mute = false;
  SetButtonImage(7, 43);
}

void CVideoView::VolumeUp() {
  volumeSlider.SetPos(volumeSlider.position + 10);
  TheSharedPlayerAudio().volume = static_cast<int>(volumeSlider.position);
  if (TheSharedPlayerAudio().mute) RestoreAudio();
  else if (basicAudio) basicAudio->put_Volume(VolumeToAttenuation(static_cast<int>(volumeSlider.position)));
}

void CVideoView::VolumeDown() {
  volumeSlider.SetPos(volumeSlider.position > 10 ? volumeSlider.position - 10 : 0);
  TheSharedPlayerAudio().volume = static_cast<int>(volumeSlider.position);
  if (TheSharedPlayerAudio().mute) RestoreAudio();
  else if (basicAudio) basicAudio->put_Volume(VolumeToAttenuation(static_cast<int>(volumeSlider.position)));
}

void CVideoView::OnHScroll(LPARAM lParam) {
  if (static_cast<UINT>(lParam) == kSeekSliderId) {
    SeekTo(static_cast<LONGLONG>(seekSlider.position));  // which pauses a stopped graph
  } else if (static_cast<UINT>(lParam) == kVolumeSliderId) {
    if (basicAudio) basicAudio->put_Volume(VolumeToAttenuation(static_cast<int>(volumeSlider.position)));
    TheSharedPlayerAudio().volume = static_cast<int>(volumeSlider.position);
    if (TheSharedPlayerAudio().mute) RestoreAudio();
  }
}

void CVideoView::OnTimer(UINT_PTR id) {
  if (GetLoadState() != Loaded) return;
  if (id == kTimerSlider && playbackMode == File) {
    LONGLONG position = 0, duration = 0;
    mediaSeeking->GetCurrentPosition(&position);
    mediaSeeking->GetDuration(&duration);
    SetSeekPosition(position > 0 ? static_cast<uint64_t>(position) : 0,
                    duration > 0 ? static_cast<uint64_t>(duration) : 0);
  } else if (id == kTimerText) {
    GUID format = TIME_FORMAT_MEDIA_TIME;
    mediaSeeking->GetTimeFormat(&format);
    SetStatusText(FormatPositionText(static_cast<LONGLONG>(seekSlider.position),
                                     static_cast<LONGLONG>(seekSlider.maximum), format));
    if (presenter && IsPaused()) presenter->Paint(true);
  }
}

void CVideoView::SetStatusText(const std::wstring& text) {
  statusText = text;
  if (!m_hWnd || Headless) return;
  RECT field = GetStatusTextRect();
  InvalidateRect(m_hWnd, &field, FALSE);
  UpdateWindow(m_hWnd);
}

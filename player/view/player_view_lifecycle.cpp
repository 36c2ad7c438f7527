// The media lifecycle: open requests, the playlist's current entry, the
// loading sequence with its failover to the next entry, closing and
// tearing down.
#include <cwctype>

#include "disc_helpers.h"
#include "frame_capture.h"
#include "key_provider.h"
#include "player_shared.h"
#include "seams/seams.h"
#include "trace/debug_trace.h"
#include "player_view.h"

namespace {

// Thrown for a load that should end quietly and recognised by its text: it shows no failure, does
// not mark the entry invalid and does not move on to the next.
const wchar_t kAborted[] = L"Aborted";

std::wstring Trimmed(const std::wstring& text) {
  const wchar_t* spaces = L" \t\r\n\v\f";
  size_t first = text.find_first_not_of(spaces);
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// A file on a removable drive, or on a disc other than an audio CD, must be
// there: else the drive is empty or holds another medium.
bool IsMissingFromRemovableDrive(const std::wstring& path) {
  size_t colon = path.find(L":\\");
  // Paths without a drive, such as network shares and relative names, are not checked. For
  // L"D:\\a.avi" the colon is at 1 and the root becomes L"D:\\", with the backslash GetDriveTypeW
  // expects.
  if (colon == std::wstring::npos || colon == 0) return false;
  std::wstring root = path.substr(0, colon + 2);
  UINT type = GetDriveTypeW(root.c_str());
  bool check = type == DRIVE_REMOVABLE;
  if (type == DRIVE_CDROM) {
    CAtlList<CStringW> files;
    check = DetectDiscType(root[colon - 1], files) != DiscAudioCd;
  }
  if (!check) return false;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  // Any failure of the search counts as missing, not only a file that was not found.
  if (search == INVALID_HANDLE_VALUE) return true;
  FindClose(search);
  return false;
}

}  // namespace

// Replaces the playlist with this one file and runs it. True does not mean that it plays: a failed
// load also returns true and is reported through the view's own text.
bool CVideoView::PlayFile(const std::wstring& path) {
  if (!OpenEnabled) return false;
  // The file that is already current is left as it is, neither reopened nor sent back to its
  // start.
  if (GetCurrentFileName() == path) return true;
  try {
    CloseCurrentMedia();
    playlist.RemoveAll();
    AppendFiles({path}, false, {});
    OpenCurrentEntry(0);
    // Null after a failed load, because the teardown has released it.
    if (mediaControl) mediaControl->Run();
  } catch (...) {
  }
  if (m_hWnd && !Headless) {
    SetButtonImage(0, QueryGraphState() == State_Running ? 37 : 35);
    SetButtonImage(1, 36);
    SetSeekPosition(0, seekSlider.maximum);
    UpdateVideoLayout();
  }
  return true;
}

bool CVideoView::PlayDvd(const std::wstring& path) {
  if (!OpenEnabled) return false;
  if (GetCurrentFileName() == path) return true;
  CloseCurrentMedia();
  OpenRequestedMedia(new OpenDVDData);
  UpdateVideoLayout();
  return true;
}

std::wstring CVideoView::GetCurrentFileName() {
  CPlaylist::OptionalPosition current = playlist.CurrentPosition();
  if (!current) return std::wstring();
  const CPlaylistItem& entry = playlist.GetAt(current.at);
  return entry.files.empty() ? std::wstring() : entry.files.front();
}

// Adds names to the playlist as one entry each, or all as one entry played together. {L"a.avi", L"
// ", L"b.avi"} gives two entries in the first case and one entry with two files in the second.
// Every entry added gets the same subtitles, and nothing is opened here.
void CVideoView::AppendFiles(const std::vector<std::wstring>& files, bool entryPerFile,
                             const std::vector<std::wstring>& subtitles) {
  std::vector<std::wstring> subs;
  for (const std::wstring& s : subtitles) {
    std::wstring t = Trimmed(s);
    if (!t.empty()) subs.push_back(t);
  }
  auto append = [&](const std::vector<std::wstring>& names) {
    CPlaylistItem entry;
    for (const std::wstring& n : names) {
      std::wstring t = Trimmed(n);
      if (!t.empty()) entry.files.push_back(t);
    }
    entry.subtitles = subs;
    // Blank names were dropped above; an entry left with none is not added, so the entries made
    // here have a first file.
    if (!entry.files.empty()) playlist.Append(entry);
  };
  if (entryPerFile) {
    for (const std::wstring& f : files) append({f});
  } else {
    append(files);
  }
}

// Hands out a copy, so changes to it do not reach the playlist. Without a current entry it returns
// false and leaves the argument untouched.
bool CVideoView::CopyCurrentEntry(CPlaylistItem& entry) {
  CPlaylist::OptionalPosition current = playlist.CurrentPosition();
  if (!current) return false;
  entry = playlist.GetAt(current.at);
  return true;
}

// The invalid mark is what the two searches below skip; a later successful load clears it again.
void CVideoView::SetCurrentEntryOpened(bool opened) {
  CPlaylist::OptionalPosition current = playlist.CurrentPosition();
  if (current) playlist.GetAt(current.at).invalid = !opened;
}

// Steps on until an entry is not invalid, for at most one round: the loop relies on StepForward
// coming back to the start. If all entries are invalid, the current one stays.
void CVideoView::AdvanceToNextValidEntry() {
  CPlaylist::OptionalPosition start = playlist.CurrentPosition();
  if (!start || playlist.GetCount() == 0) return;
  CPlaylist::OptionalPosition p = start;
  do {
    if (!playlist.StepForward(p).invalid) break;
  } while (p.at != start.at);
  playlist.SetCurrentPosition(p);
}

void CVideoView::SelectFirstValidEntry() {
  // Starting from the last entry makes the first step land on the first one; the last is then
  // tested at the end of the round.
  CPlaylist::OptionalPosition start = playlist.LastPosition();
  if (!start) return;
  CPlaylist::OptionalPosition p = start;
  do {
    if (!playlist.StepForward(p).invalid) break;
  } while (p.at != start.at);
  playlist.SetCurrentPosition(p);
}

// Builds a request from the current entry; the caller owns it. Null means that there is no current
// entry or that it has no files. The start time is passed on for files only.
OpenMediaData* CVideoView::MakeOpenRequest(LONGLONG startTime) {
  CPlaylistItem entry;
  if (!CopyCurrentEntry(entry) || entry.files.empty()) return nullptr;
  std::wstring lower = entry.files.front();
  // The lower-case copy serves the comparison alone; the request keeps the path as it was written.
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  if (lower.find(L"video_ts.ifo") != std::wstring::npos || lower.find(L".ratdvd") != std::wstring::npos) {
    auto* dvd = new OpenDVDData;
    dvd->path = entry.files.front();
    dvd->subtitles = entry.subtitles;
    return dvd;
  }
  auto* file = new OpenFileData;
  file->files = entry.files;
  file->subtitles = entry.subtitles;
  file->startTime = startTime;
  return file;
}

void CVideoView::OpenCurrentEntry(LONGLONG startTime) {
  if (playlist.GetCount() == 0) return;
  if (!playlist.CurrentPosition()) SelectFirstValidEntry();
  if (!playlist.CurrentPosition()) return;
  if (OpenMediaData* request = MakeOpenRequest(startTime)) OpenRequestedMedia(request);
}

// Takes ownership of the request and frees it when the load ends. Media still open is closed
// first, since LoadRequestedMedia refuses to start in another state than Closed or Loading.
void CVideoView::OpenRequestedMedia(OpenMediaData* request) {
  std::unique_ptr<OpenMediaData> owned(request);
  if (GetLoadState() != Closed) CloseCurrentMedia();
  m_loadState = Loading;
  LoadRequestedMedia(owned.get());
}

// Called between the loading steps, so that a close on another thread is noticed soon; the
// exception leads to the common failure path.
void CVideoView::ThrowIfAborted() {
  if (AbortRequested) throw std::wstring(kAborted);
}

// Runs the steps from graph to Loaded in a fixed order. A failure tears the graph down and, for a
// playlist file, goes on with the next valid entry; the result is then that entry's.
bool CVideoView::LoadRequestedMedia(OpenMediaData* request) {
  int state = m_loadState;
  if (state != Closed && state != Loading) return false;
  m_loadState = Loading;
  // Compared again later: a changed count means that a close gave up waiting and took the graph
  // down, so this load must not touch the view's state any more.
  const unsigned abandoned = m_abandonedLoads;
  const unsigned closes = m_closeRequests;
  std::wstring failure;
  ShowLoadFailure(std::wstring());
  auto* file = dynamic_cast<OpenFileData*>(request);
  auto* dvd = dynamic_cast<OpenDVDData*>(request);
  try {
    ThrowIfAborted();
    if (file) {
      if (file->files.empty()) throw std::wstring(L"File not found");
      if (IsMissingFromRemovableDrive(file->files.front())) throw std::wstring(kAborted);
    }
    ThrowIfAborted();
    CreateGraphForRequest(request);
    ThrowIfAborted();
    if (file) {
      RenderFileRequest(file);
      // The hidden window's view serves the thumbnailer, which copies frames.
      if (Headless) AskRendererForRgb(m_graph);
    } else if (dvd) RenderDvdRequest(dvd);
    else throw std::wstring(L"Can't open, invalid input parameters");
    if (m_abandonedLoads != abandoned) throw std::wstring(kAborted);
    // Looked up after rendering, when the renderer is in the graph. It may stay null, and the
    // steps below allow for that.
    m_graph->FindAddedInterface(__uuidof(ISubPicAllocatorPresenter), reinterpret_cast<void**>(&presenter), TRUE);
    PrepareStreams();
    // Asked after PrepareStreams, so that only filters that remain in the graph are judged.
    m_machineParser = FileReadByMachineParser(m_graph);
    if (file && !IsOutsideEngine()) {
      // Which filters play the file (ours or the machine's), for whoever
      // reads the debugger's output.
      qm::trace::DebugLine(L"Quillmarten video view: graph of " + file->files.front() + L": " +
                           DescribeGraphFilters(m_graph));
    }
    AttachVideoWindow();
    if (!Headless) {
      ApplyVolumeAndBalance();
      // Comes after the volume has been set, which would otherwise make a muted player sound
      // again.
      if (TheSharedPlayerAudio().mute) MuteAudio();
      ThrowIfAborted();
      if (presenter && (!noVideo || realMediaGraph)) LoadSubtitles(request);
      ThrowIfAborted();
    }
    if (presenter) presenter->SetSubtitleDelay(0);
    // The last check before the state changes: an abandoned load must not report Loaded over a
    // close that has already finished.
    if (m_abandonedLoads != abandoned) throw std::wstring(kAborted);
    m_loadState = Loaded;
    if (m_hWnd && !Headless) {
      // Posted rather than called, so the window handles the commands in this order, pause before
      // play, once it gets back to its messages.
      PostMessageW(m_hWnd, WM_COMMAND, kCmdPause, 0);
      if (autoPlay) PostMessageW(m_hWnd, WM_COMMAND, kCmdPlay, 0);
    }
  } catch (const std::wstring& text) {
    failure = text;
  } catch (const std::bad_alloc&) {
    failure = L"Out of memory";
  }
  if (!failure.empty()) {
    // A close that gave up waiting has torn this load's graph down already.
    if (m_abandonedLoads != abandoned) return false;
    {
      // The same lock that CloseCurrentMedia takes. TearDownGraph takes it again, which is allowed
      // on the same thread.
      CAutoLock hold(&m_teardownLock);
      TearDownGraph();
      LastErrorText = failure;
      if (file && failure != kAborted) SetCurrentEntryOpened(false);
    }
    if (failure != kAborted) ShowLoadFailure(failure);
    // Not while a close waits for this load: it is ending the view's media.
    if (file && failure != kAborted && m_closeRequests == closes && playlist.GetCount() > 1) {
      CPlaylistItem before;
      CopyCurrentEntry(before);
      AdvanceToNextValidEntry();
      CPlaylistItem now;
      // An unchanged id means that no other valid entry is left, and the chain ends. With A and B
      // both bad, A fails and is marked, B is tried and marked, and the search then stays on B.
      if (CopyCurrentEntry(now) && now.id != before.id) {
        std::unique_ptr<OpenMediaData> next(MakeOpenRequest(0));
        // The teardown has set the state to Closed, so the nested call passes its own check. Each
        // failure marks one more entry, which limits the depth.
        if (next) return LoadRequestedMedia(next.get());
      }
    }
    return false;
  }
  SetCurrentEntryOpened(true);
  return true;
}

// Closes whatever is open and returns at once if that is done or under way. A load in progress is
// asked to stop and waited for, within a limit.
void CVideoView::CloseCurrentMedia() {
  m_reopenOnPlay = false;
  int state = m_loadState;
  if (state == Closed || state == Closing) return;
  // A load on another thread notices the flag at its next step; the graph
  // builder is asked to stop rendering meanwhile.
  uint32_t waited = 0;
  // Counted before the wait, so a load that fails meanwhile does not start the next entry.
  if (m_loadState == Loading) ++m_closeRequests;
  while (m_loadState == Loading) {
    AbortRequested = true;
    // The local pointer keeps the graph alive during the call even if the loading thread releases
    // m_graph.
    if (CComPtr<IGraphBuilder2> graph = m_graph) graph->Abort();
    if (waited > 5000) {
      ++m_abandonedLoads;  // given up: that load stops without tearing down
      break;
    }
    // The wait is counted in steps of 50 ms and given up once it exceeds 5000, so after 101
    // sleeps, or 5050 ms.
    qm::seams::SleepMs(50);
    waited += 50;
  }
  // A failing load finishes its teardown and its text before this goes on.
  CAutoLock hold(&m_teardownLock);
  // Cleared only after the wait; left set, it would abort the next load at its first check.
  AbortRequested = false;
  LastErrorText.clear();
  m_loadState = Closing;
  // Done while the presenter is still held, as the teardown gives it up.
  if (presenter) presenter->SetSubPicProvider(nullptr);
  TearDownGraph();
  UnloadExternalObjects();
}

// Brings the view back to its state without media, for a close and for a failed load alike. It
// must cope with a graph that was only partly built.
void CVideoView::TearDownGraph() {
  CAutoLock hold(&m_teardownLock);
  m_loadState = Closing;
  StopPlayback();
  playbackMode = None;
  RateIndex = 0;
  pausedAtEnd = false;
  // Needs m_graphStuck as it was set, because that decides how long to wait; the flag is therefore
  // reset only further down.
  ReleaseGraph();
  if (m_pictureWindow) ShowWindow(m_pictureWindow, SW_HIDE);
  realMediaGraph = false;
  quickTimeGraph = false;
  m_machineParser = false;
  subtitleClock.Release();
  subtitles.clear();
  subtitleIndex = -1;
  m_keyProvider.Release();
  m_graphStuck = false;
  // The clock was the media's: a file that follows and cannot be loaded
  // shows none, not the last one's. Its field is only invalidated: a load
  // may fail, and tear down, on another thread than the window's.
  statusText.clear();
  if (m_hWnd && !Headless) {
    const RECT field = GetStatusTextRect();
    InvalidateRect(m_hWnd, &field, FALSE);
  }
  // Set last: a new load accepts this state, and must not begin while members are still being
  // reset.
  m_loadState = Closed;
}

// CVideoView: the media player pane. It plays one playlist entry at a time
// through a graph it builds for the entry (the system's DirectShow graph
// through the player's graph builder, or an outside player's substitute
// graph), and takes the transport commands of its owners as WM_COMMAND.
//
// Load states: Closed -> Loading (an open request) -> Loaded, or back to
// Closed through the teardown when a step fails (then possibly Loading
// again for the next entry); Loaded or Loading -> Closing -> Closed on
// close. Loading runs on the caller's thread; a close from another thread
// asks the load to stop and waits a bounded time for it.
//
// A headless view (the hidden window's) shows no video, runs no timers and
// posts itself no play or pause after loading.
//
// The view never waits on a DirectShow graph's stop or release without a
// bound (player/graph/bounded_call.h): a graph that does not stop within the
// stop bound is left to a worker, the media is closed with a line in the
// view's trace, and the next play opens the entry again. A graph whose
// streams have ended is stopped before it is sought back to its start, and
// a graph whose file the machine's parser reads is sought only while
// stopped (SetFilePosition). A load whose builder met a machine's parser
// that did not return fails with "Opening timed out", its graph let go
// unwaited.
#pragma once

#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "content_type.h"
#include "dshow/sync.h"
#include "open_requests.h"
#include "player/graph/graph_builder2.h"
#include "player/view/media_formats.h"
#include "playlist.h"
#include "sub_clock.h"
#include "subpic_interfaces.h"
#include "uuid_decls.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_ctrl.h"
#include "ui/skin/slider.h"

class CKeyProvider;

// The view's commands (WM_COMMAND, low word of wParam).
enum VideoViewCommand : UINT {
  kCmdPlay = 500,
  kCmdPause = 501,
  kCmdPlayPause = 502,
  kCmdStop = 503,
  kCmdFrameStep = 504,
  kCmdRateDown = 507,
  kCmdRateUp = 508,
  kCmdAutoPlay = 520,
  kCmdRepeat = 521,
  kCmdSaveFrame = 522,
  kCmdMute = 523,
  kCmdVolumeUp = 524,
  kCmdVolumeDown = 525,
  // Subtitles: show the next of the media's subtitles (after the last, the
  // first again), and hide or show them.
  kCmdSubtitleNext = 526,
  kCmdSubtitleShow = 527,
};
// Control identifiers of the two sliders (lParam of their WM_HSCROLL).
constexpr UINT kSeekSliderId = 11;
constexpr UINT kVolumeSliderId = 12;
// Timers: the slider every 40 ms, the position text every 500 ms.
enum VideoViewTimer : UINT_PTR { kTimerSlider = 1, kTimerText = 2 };

// How the view starts and stops its timers: SetTimer/KillTimer unless a test
// drives them (period 0 kills).
using VideoViewTimerHook = void (*)(HWND window, UINT_PTR id, UINT period);
VideoViewTimerHook SetVideoViewTimerHook(VideoViewTimerHook hook);

// How long the view waits for a graph to stop, or to be let go, before it
// goes on without it; returns the previous bound.
constexpr DWORD kGraphStopBoundMs = 10000;
DWORD SetVideoViewStopBound(DWORD ms);
// Where the view says what it did about a graph that would not stop: the
// debugger's output unless a hook is set. Called on the view's thread.
using VideoViewTrace = void (*)(const wchar_t* line);
VideoViewTrace SetVideoViewTrace(VideoViewTrace trace);

// Attenuation in hundredths of a decibel for a volume of 0..100.
int VolumeToAttenuation(int volume);
// "mm:ss" or "hh:mm:ss" (media time), frame numbers (frames), else empty;
// " / " and the duration when the duration is positive.
std::wstring FormatPositionText(LONGLONG position, LONGLONG duration, const GUID& timeFormat);
// Enables the first "Sound..." and the first "Subtitle..." stream (not
// "off") whose primary language is the wanted one; true for each enabled.
void SelectStreamsByLanguage(IAMStreamSelect* select, LCID wanted);
// The rate of a rate step: 2^r from -3 up, a pause (0) at -4, below that
// 2^(-r-8) (a disc plays it backwards).
double RateOfIndex(int index);
// The engine for a file: the media-format table's, unless the content type
// names a RealMedia or QuickTime type.
GraphEngine ChooseEngine(const std::wstring& path, const std::wstring& contentType);
// The filters of a graph in its order, each "name (ours)" or "name
// (machine)", a source by its class; for the view's trace.
std::wstring DescribeGraphFilters(IFilterGraph* graph);
// Whether a filter of the machine's takes the file's bytes (a byte stream
// on one of its inputs): the machine's parser reads the file.
bool FileReadByMachineParser(IFilterGraph* graph);
// The load failure text of a render result.
std::wstring RenderFailureText(HRESULT hr);

// The control bar's skin elements by code and layout mode (0 the viewers,
// 1 the browser's compact mode, 2 its full mode): button images 35..47,
// bar elements 42..48 (42 the background, 43..46 decorations, 48 the status
// text field), sliders 4 (seek) and 5 (volume).
int BarButtonInfoIndex(int code, int mode);
int BarElementIndex(int code, int mode);
int BarSliderInfoIndex(int slider, int mode);
// The picture of a video of the given size fitted into an area and
// centred, relative to the area's top-left; empty when either is empty.
RECT FitVideoRect(SIZE video, SIZE area);
// Where a bar element of the given size lands in the bar by its offsets
// and alignments.
POINT PlaceBarElement(const CSkinImageInfo& element, const RECT& bar);
// The bar's buttons: their tooltips (the first and the sound button's by
// state) and the image each shows.
constexpr int kBarButtonCount = 11;
const wchar_t* BarButtonTooltip(int index, bool running, bool muted);
// The notification sent to the parent for every handled left-button release.
constexpr UINT kViewClickNotify = UINT(-98);
// Commands the bar's previous and next buttons send to the parent.
constexpr UINT kCmdPrevious = 202;
constexpr UINT kCmdNext = 32792;

class CVideoView : public WTL::CMessageFilter, public CSkinCtrl {
 public:
  enum MediaLoadState { Closed = 0, Loading = 1, Loaded = 2, Closing = 3 };
  enum PlaybackMode { None = 0, File = 1, Dvd = 2 };

  CVideoView();
  ~CVideoView() override;
  CVideoView(const CVideoView&) = delete;
  CVideoView& operator=(const CVideoView&) = delete;

  // Creates the view's window as a child with a control id.
  HWND Create(HWND parent, DWORD style, UINT id);

  // CSkinCtrl.
  void SetBounds(const RECT& rect) override;
  void GetBounds(RECT* rect) override;
  void Focus(bool set) override;
  void FillMenus() override {}
  bool CreateInSkinWindow(HWND) override { return false; }
  HMENU CreateMenuBar() override { return nullptr; }
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList*) override { return false; }
  bool ApplySkinColors(COLORREF) override;
  void ReloadTexts() override;
  HWND GetHwnd() override { return m_hWnd; }
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;

  // Media lifecycle.
  bool PlayFile(const std::wstring& path);
  bool PlayDvd(const std::wstring& path);
  void CloseCurrentMedia();
  std::wstring GetCurrentFileName();
  OpenMediaData* MakeOpenRequest(LONGLONG startTime);
  void OpenCurrentEntry(LONGLONG startTime);
  void OpenRequestedMedia(OpenMediaData* request);
  bool LoadRequestedMedia(OpenMediaData* request);
  void AppendFiles(const std::vector<std::wstring>& files, bool entryPerFile,
                   const std::vector<std::wstring>& subtitles);
  bool CopyCurrentEntry(CPlaylistItem& entry);
  void SetCurrentEntryOpened(bool opened);
  void AdvanceToNextValidEntry();
  void SelectFirstValidEntry();
  void TearDownGraph();

  // Graph choice and building.
  void CreateGraphForRequest(OpenMediaData* request);
  void RenderFileRequest(OpenFileData* request);
  void RenderDvdRequest(OpenDVDData* request);
  void PrepareStreams();
  void RemoveUnconnectedFilters();
  void AttachVideoWindow();
  void ApplyVolumeAndBalance();
  SIZE ComputeVideoSize();
  // Adds a subtitle file to the media's subtitles; false when no reader
  // takes it.
  bool LoadSubtitleFile(const std::wstring& path);

  // Subtitles over the video: the streams of the graph's subtitle renderers
  // (in their splitter's pin order), then the request's subtitle files and
  // the files beside the media with its name ("film.srt", "film.en.ass"),
  // the first of them shown. Only with a presenter, which draws them.
  void LoadSubtitles(OpenMediaData* request);
  // Which of the subtitles the presenter shows: an index into `subtitles`,
  // -1 for none; and whether they are hidden.
  void SelectSubtitle(int index);
  void NextSubtitle();
  void ShowSubtitles(bool show);
  int GetSubtitleIndex() const { return subtitleIndex; }
  bool SubtitlesShown() const { return subtitlesShown; }

  // Transport.
  void StartPlayback();
  void PausePlayback();
  void StopPlayback();
  // Stops the graph within the stop bound. False when it would not stop:
  // the media is then closed and the graph left to a worker.
  bool StopGraph();
  void StepOneFrame();
  void ChangeRate(int step);
  void SeekTo(LONGLONG time);
  // A file's graph sought to `time`, left in the state it had. The
  // machine's parser, sought while its streams flow (paused or running),
  // loses a streaming thread (bounded_call.h): a graph it reads is stopped
  // first and paused or run again after. False when the seek failed, or
  // when that graph would not stop (its media is closed then).
  bool SetFilePosition(LONGLONG time);
  void ToggleAutoPlay();
  void ToggleRepeat();
  void ToggleMute();
  void MuteAudio();
  void RestoreAudio();
  void VolumeUp();
  void VolumeDown();
  int QueryGraphState();
  void SetStatusText(const std::wstring& text);
  // The seek slider at a position within a range, repainted whole when its
  // thumb moves: the slider repaints only the thumb's old and new places,
  // and a jump (to the start at a stop, to a sought place, a new range)
  // left the fill between them as it was.
  void SetSeekPosition(uint64_t position, uint64_t maximum);
  // Control bar and layout.
  void SetLayoutMode(int mode);
  void SetControlBarVisible(bool visible);
  void UpdateVideoLayout();
  RECT GetControlBarRect();
  RECT GetStatusTextRect();
  void PaintControlBar(HDC dc, const RECT& update);
  BOOL PreTranslateMessage(MSG* message) override;
  void ShowTooltip(const wchar_t* text);
  void HideTooltip();

  MediaLoadState GetLoadState() const { return static_cast<MediaLoadState>(m_loadState.load()); }
  IGraphBuilder2* GetGraph() const { return m_graph; }

  // Fields the owners and the tests read and set.
  bool Headless = false;
  // Whether a shown view's DirectShow video goes through its own presenter
  // (which draws the subtitles); off, the system's renderers take it.
  bool ownPresenter = true;
  bool OpenEnabled = true;
  bool autoPlay = false;
  bool repeat = false;
  int layoutMode = 0;
  bool controlBarVisible = true;
  CPlaylist playlist;
  PlaybackMode playbackMode = None;
  bool realMediaGraph = false;
  bool quickTimeGraph = false;
  bool noVideo = true;
  std::atomic<bool> AbortRequested{false};
  std::wstring LastErrorText;
  int RateIndex = 0;
  bool pausedAtEnd = false;
  bool stepActive = false;
  long volumeBeforeStep = 0;
  std::wstring statusText;
  CSkinSlider seekSlider;
  CSkinSlider volumeSlider;
  CSkinButton buttons[kBarButtonCount];
  // The image code each button shows (35 play, 37 pause, 43 sound, 44 muted...).
  int buttonImage[kBarButtonCount] = {35, 36, 38, 39, 40, 41, 42, 43, 45, 46, 47};
  // -1 idle, 0 after a press, 1 after a double click.
  int mouseState = -1;
  POINT lastPoint = {-1, -1};
  // Where the video window lies (window coordinates of the view) and the
  // picture inside it (relative to its top-left).
  RECT videoWindowRect{};
  RECT videoRect{};
  HWND tooltip = nullptr;
  HFONT font = nullptr;
  // DVD domain (graph events keep it): 2 and 3 menus, 4 the title, 5 stopped.
  int dvdDomain = 0;
  CComPtr<ISubClock> subtitleClock;
  // The media's subtitles, held until the teardown.
  std::vector<CComPtr<ISubPicProvider>> subtitles;
  int subtitleIndex = -1;
  bool subtitlesShown = true;

  // Graph interfaces, released in TearDownGraph in this order.
  CComPtr<ISubPicAllocatorPresenter> presenter;
  CComPtr<IDvdControl2> dvdControl;
  CComPtr<IDvdInfo2> dvdInfo;
  CComPtr<IVideoFrameStep> frameStep;
  CComPtr<IMediaControl> mediaControl;
  CComPtr<IMediaEventEx> mediaEvent;
  CComPtr<IMediaSeeking> mediaSeeking;
  CComPtr<IVideoWindow> videoWindow;
  CComPtr<IBasicVideo> basicVideo;
  CComPtr<IBasicAudio> basicAudio;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool IsOutsideEngine() const { return realMediaGraph || quickTimeGraph; }
  void SendCommand(UINT command);
  void StartTimers();
  void StopTimers();
  void OnTimer(UINT_PTR id);
  void OnHScroll(LPARAM lParam);
  HRESULT OnGraphNotify();
  void OnDestroy();
  void OnCreate();
  void OnPaint(HDC dc);
  // The text of a load that failed, where its picture would be.
  void PaintLoadFailure(HDC dc);
  void ShowLoadFailure(const std::wstring& text);
  // One frame on by seeking, for graphs that cannot step.
  void SeekOneFrame();
  // The window the view's own presenter draws on: a child of the view,
  // placed where a system renderer's window would be, so the picture is a
  // window of its own to whoever looks from outside. Made at the first graph
  // that may use it; mouse input passes through it to the view.
  HWND PictureWindow();
  static LRESULT CALLBACK PictureWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnLButtonUp(POINT point);
  void OnLButtonDblClk(POINT point);
  void OnMouseMove(POINT point);
  void OnBarButtonClick(UINT id);
  void NotifyParent(UINT code);
  void LoadBarImages();
  void SetButtonImage(int index, int code);
  void SetButtonChecked(int index, bool checked);
  void LayOutControlBar();
  void PlaceButton(CSkinButton& button, const RECT& bar);
  int BarHeight();
  void OnDvdTime(LONG_PTR time, LONG_PTR flags);
  // Releases the graph and its interfaces: a DirectShow graph is stopped
  // and let go on a worker within the stop bound (at once when it would not
  // stop before); an outside engine's on this thread, whose windows and
  // client belong to it.
  void ReleaseGraph();
  bool StopAtStart();
  void ReloadNetworkSource();
  void RepeatFromStart();
  bool IsPaused() { return QueryGraphState() == State_Paused; }
  bool IsRunning() { return QueryGraphState() == State_Running; }
  void ThrowIfAborted();
  // Hands the presenter the subtitles to draw and repaints a still picture.
  void ApplySubtitle();

  HWND m_hWnd = nullptr;
  HWND m_pictureWindow = nullptr;  // a child of m_hWnd, destroyed with it
  std::atomic<int> m_loadState{Closed};
  // Raised when a close starts waiting for a load (the load then moves to
  // no other entry), and when it gave up waiting (the load's graph is no
  // longer the view's: it stops at its next check without tearing down).
  std::atomic<unsigned> m_closeRequests{0};
  std::atomic<unsigned> m_abandonedLoads{0};
  // Set when the graph would not stop, or its builder met a parser that
  // did not return, until the teardown has let it go unwaited.
  std::atomic<bool> m_graphStuck{false};
  // Set after the media of a graph that would not stop was closed, until
  // the next play opens the entry again or a close.
  std::atomic<bool> m_reopenOnPlay{false};
  // Whether the machine's parser reads the loaded file (FileReadByMachineParser).
  bool m_machineParser = false;
  CComPtr<IGraphBuilder2> m_graph;
  CComPtr<IServiceProvider> m_keyProvider;
  CCritSec m_teardownLock;  // a load failing on one thread, a close on another
  // What the view shows of the last failed load, copied for the paint
  // (the load may fail on another thread).
  CCritSec m_shownFailureLock;
  std::wstring m_shownFailure;
};

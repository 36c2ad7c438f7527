/*
 * Plays a movie through the QuickTime client behind the graph interface, in one of two ways fixed
 * at construction. With a presenter, the movie draws into an offscreen bitmap and a callback hands
 * over the finished frames. Without one, it draws in a child window and a hidden controller gets
 * that window's messages. The graph owns the client, the presenter and both windows; the movie
 * window holds the movie and the play state. Run starts a timer that notices the end of the movie.
 * Calls for time, rate and volume need a movie opened by RenderFile.
 */
#include "quicktime_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "player/video/presenter_factory.h"

namespace {

// Null means the built-in presenter. It is read when a graph is constructed, so a change does not
// reach graphs that already exist.
QuicktimePresenterFactory g_presenterFactory = nullptr;

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr UINT_PTR kMovieTimer = 1;

// The text in the system's ANSI code page; empty when it does not convert.
std::string Ansi(const wchar_t* text) {
  // A length of -1 makes the count include the terminator: "abc" gives 4, and the resize below
  // brings the string back to 3.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(size_t(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(size_t(bytes - 1));
  return out;
}

}  // namespace

QuicktimePresenterFactory SetQuicktimePresenterFactory(QuicktimePresenterFactory factory) {
  QuicktimePresenterFactory old = g_presenterFactory;
  g_presenterFactory = factory;
  return old;
}

int16_t QuicktimeVolume(long attenuation) {
  // Silence needs its own case, because the formula gives about 1.004 for -10000, which is volume
  // 1 and still audible.
  if (attenuation == -10000) return 0;
  // Maps hundredths of a decibel to the client's 0 to 256. For example, -5000 gives 10^1.206,
  // about 16.07, and so 16. At 0 the result is 257, which the clamp brings down to 256.
  const double volume = std::pow(10.0, attenuation / 4152.41 + 2.41);
  return int16_t(std::clamp(long(volume), 0L, 256L));
}

long QuicktimeAttenuation(int16_t volume) {
  // log10(0) is minus infinity: a silent movie reads back as -10000.
  if (volume <= 0) return -10000;
  // The inverse of the formula above, cut to whole numbers: 16 gives -5007 and full volume, 256,
  // gives -7. Volume 1 comes out as -10007, so the lower clamp is needed to stay in the DirectShow
  // range.
  const double attenuation = (std::log10(double(volume)) - 2.41) * 4152.41;
  return std::clamp(long(attenuation), -10000L, 0L);
}

namespace DSObjects {

// ---- the movie window ----

CQuicktimeWindowImpl::~CQuicktimeWindowImpl() { CloseMovie(); }

bool CQuicktimeWindowImpl::OpenMovie(const wchar_t* path) {
  CloseMovie();
  const bool presenter = owner_->Presenter() != nullptr;
  // A new movie takes the graphics world that is current when it is made, so the window's port has
  // to be set before the movie is opened.
  if (!presenter) qt_.SetGWorld(qt_.GetHWNDPort(m_hWnd), nullptr);
  if (!OpenMovieData(path)) return false;

  qt::Rect box = {};
  qt_.GetMovieBox(movie_, &box);
  // Moves the box to the origin. The sizes must be taken before top and left are cleared: top 10,
  // left 20, bottom 250, right 340 becomes 240 high and 320 wide.
  box.bottom = int16_t(box.bottom - box.top);
  box.right = int16_t(box.right - box.left);
  box.top = box.left = 0;
  qt_.SetMovieBox(movie_, &box);
  width_ = box.right;
  height_ = box.bottom;

  // Only a movie in a window gets a controller, and SetPositions looks at this to know who draws.
  // With a presenter, a movie without a picture gets neither controller nor bitmap, and still
  // opens.
  if (!presenter) {
    controller_ = qt_.NewMovieController(movie_, &box, qt::mcTopLeftMovie | qt::mcNotVisible);
  } else if (width_ > 0 && height_ > 0) {
    MakeOffscreen();
  }
  return movie_ != nullptr;
}

bool CQuicktimeWindowImpl::OpenMovieData(const wchar_t* path) {
  const std::wstring text = path ? path : L"";
  const size_t scheme = text.find(L"://");
  // Text before "://" makes it an address; anything else is taken as a file path.
  if (scheme != std::wstring::npos && scheme > 0) {
    const std::string url = Ansi(text.c_str());
    // A Handle points to a pointer to the data, hence the *handle below. The data must include the
    // terminating zero: a URL of 10 characters takes 11 bytes.
    qt::Handle handle = qt_.NewHandle(int32_t(url.size() + 1));
    if (!handle) return false;
    memcpy(*handle, url.c_str(), url.size() + 1);
    const qt::OSErr error = qt_.NewMovieFromDataRef(&movie_, qt::newMovieActive, nullptr, handle, qt::kUrlDataRef);
    qt_.DisposeHandle(handle);
    // On failure movie_ must be null, since CloseMovie disposes of whatever it finds there.
    if (error) movie_ = nullptr;
    return error == 0;
  }
  // The length has to fit in the single length byte of the name built below.
  if (text.empty() || text.size() >= 255) return false;
  const std::string ansi = Ansi(text.c_str());
  unsigned char name[260] = {};
  // The converted text can be longer than the wide one, as some code pages use two bytes for a
  // character, so the length is limited again. For C:\a.mov the byte is 8 and the text starts at
  // name + 1.
  name[0] = uint8_t(std::min<size_t>(ansi.size(), 255));
  memcpy(name + 1, ansi.data(), std::min<size_t>(ansi.size(), 259));
  qt::FSSpec fileSpec = {};
  if (qt_.FSMakeFSSpec(0, 0, name, &fileSpec)) return false;
  int16_t refNum = 0;
  if (qt_.OpenMovieFile(&fileSpec, &refNum, qt::fsRdPerm)) return false;
  const qt::OSErr error = qt_.NewMovieFromFile(&movie_, refNum, nullptr, nullptr, qt::newMovieActive, nullptr);
  // The file is closed whether or not a movie was made from it.
  qt_.CloseMovieFile(refNum);
  if (error) movie_ = nullptr;
  return error == 0;
}

void CQuicktimeWindowImpl::MakeOffscreen() {
  // The callback gets this window back through refCon. It may run before the bitmap exists, which
  // it checks for.
  qt_.SetMovieDrawingCompleteProc(movie_, 0, DrawingComplete, reinterpret_cast<LONG_PTR>(this));
  HDC windowDc = GetDC();
  memoryDc_ = CreateCompatibleDC(windowDc);
  ReleaseDC(windowDc);

  // BI_BITFIELDS expects the three colour masks directly after the header, so the struct supplies
  // the room that a plain BITMAPINFO lacks.
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width_;
  info.header.biHeight = -height_;  // top-down rows
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = 0x00FF0000;
  info.masks[1] = 0x0000FF00;
  info.masks[2] = 0x000000FF;
  void* bits = nullptr;
  HBITMAP made = CreateDIBSection(memoryDc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap_ && bitmap_ != made) DeleteObject(bitmap_);
  bitmap_ = made;

  qt_.NewGWorldFromHBITMAP(&world_, nullptr, nullptr, 0, bitmap_, memoryDc_);
  // From here the movie draws into the bitmap instead of a window.
  qt_.SetMovieGWorld(movie_, world_, qt_.GetGWorldDevice(world_));

  BITMAP described = {};
  GetObjectW(bitmap_, sizeof described, &described);
  // Tells the presenter the size and format of the frames before the first one arrives in
  // DrawingComplete.
  if (CComQIPtr<IQTVideoSurface> surface = owner_->Presenter()) surface->PrepareSurfaces(&described);
}

qt::OSErr __cdecl CQuicktimeWindowImpl::DrawingComplete(qt::Movie, LONG_PTR refCon) {
  auto* window = reinterpret_cast<CQuicktimeWindowImpl*>(refCon);
  if (!window) return 0;
  CComPtr<IQTVideoSurface> surface;
  // The graph passes this query on to its presenter. Without a presenter the query finds nothing
  // and the frame is not presented.
  window->owner_->QueryInterface(__uuidof(IQTVideoSurface), reinterpret_cast<void**>(&surface));
  if (surface && window->bitmap_) {
    BITMAP described = {};
    // For a DIB section this also yields the address of the pixels, which the presenter needs to
    // read the frame.
    GetObjectW(window->bitmap_, sizeof described, &described);
    surface->PresentBitmap(&described);
  }
  return 0;
}

// Users go before what they use: the controller before its movie, the movie before the world it
// draws into, the world before its context and bitmap. Handles are cleared as they are freed, so
// it can be called again from OnDestroy and the destructors. The tests for null also matter when
// the client did not load, because its function pointers are then null too.
void CQuicktimeWindowImpl::CloseMovie() {
  if (controller_) qt_.DisposeMovieController(controller_);
  controller_ = nullptr;
  if (movie_) qt_.DisposeMovie(movie_);
  movie_ = nullptr;
  width_ = height_ = 0;
  state_ = State_Stopped;
  if (world_) qt_.DisposeGWorld(world_);
  world_ = nullptr;
  if (memoryDc_) DeleteDC(memoryDc_);
  memoryDc_ = nullptr;
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
}

void CQuicktimeWindowImpl::Run() {
  if (movie_) {
    qt_.StartMovie(movie_);
    // Ticks every 10 ms. A timer that already runs is kept, so calling Run twice does not start
    // another.
    if (!timer_) timer_ = SetTimer(kMovieTimer, 10);
  }
  // The state changes even without a movie, so GetState reports what was last asked for.
  state_ = State_Running;
}

void CQuicktimeWindowImpl::Pause() {
  if (movie_) {
    qt_.StopMovie(movie_);
    if (timer_) KillTimer(timer_);
    timer_ = 0;
  }
  state_ = State_Paused;
}

void CQuicktimeWindowImpl::Stop() {
  if (movie_) {
    qt_.StopMovie(movie_);
    // This is what sets Stop apart from Pause: the next Run starts from the beginning.
    qt_.GoToBeginningOfMovie(movie_);
    if (timer_) KillTimer(timer_);
    timer_ = 0;
  }
  state_ = State_Stopped;
}

BOOL CQuicktimeWindow::ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                            DWORD mapId) {
  switch (message) {
    case WM_CREATE:
      // Returns straight away, because OnCreate has already called the default procedure and its
      // result decides whether the window is made.
      result = OnCreate();
      return TRUE;
    case WM_DESTROY:
      // This closes the movie and clears controller_, so the destroy message itself no longer goes
      // to a controller.
      OnDestroy();
      break;
    case WM_TIMER:
      // The message then goes on to the controller below, which uses it to keep a movie in a
      // window going.
      OnTimer(wParam);
      break;
    default:
      break;
  }
  // The controller sees every message but the keyboard's and the mouse's.
  const bool input = (message >= WM_KEYFIRST && message <= 0x109) || (message >= 0x200 && message <= 0x20D);
  if (controller_ && !input) {
    MSG msg = {hWnd, message, wParam, lParam, DWORD(GetMessageTime()), {}};
    const DWORD pos = GetMessagePos();
    // The position is packed as two signed 16-bit values. The casts keep the sign for screens left
    // of or above the main one.
    msg.pt = {short(LOWORD(pos)), short(HIWORD(pos))};
    qt::EventRecord event = {};
    qt_.WinEventToMacEvent(&msg, &event);
    qt_.MCIsPlayerEvent(controller_, &event);
  }
  return CPlayerWindow::ProcessWindowMessage(hWnd, message, wParam, lParam, result, mapId);
}

LRESULT CQuicktimeWindow::OnCreate() {
  // Returning -1 makes the creation of the window fail, which the graph's constructor reports as
  // E_FAIL.
  if (DefWindowProc() == -1) return -1;
  // The client draws in a window only once it has a port for it. OpenMovie fetches this port with
  // GetHWNDPort.
  if (!owner_->Presenter()) qt_.CreatePortAssociation(m_hWnd, nullptr, 0);
  return 0;
}

void CQuicktimeWindow::OnDestroy() {
  // The movie must be gone before its port is, as it draws there.
  CloseMovie();
  if (!owner_->Presenter()) {
    if (qt::GWorldPtr port = qt_.GetHWNDPort(m_hWnd)) qt_.DestroyPortAssociation(port);
  }
}

void CQuicktimeWindow::OnTimer(UINT_PTR id) {
  // After CloseMovie the timer may still tick; without a movie the tick is ignored.
  if (id != kMovieTimer || !movie_) return;
  if (qt_.IsMovieDone(movie_)) {
    // Pausing stops the timer, so the end is reported once and not again on every tick. The state
    // is then paused, not stopped.
    Pause();
    owner_->PostGraphEvent(EC_COMPLETE, 0, 0);
  } else if (owner_->Presenter()) {
    // Gives the client time to draw the next frame, which leads to DrawingComplete. Without a
    // presenter the controller does this work.
    qt_.MoviesTask(movie_, 0);
  }
}

// ---- the graph ----

CQuicktimeGraph::CQuicktimeGraph(HWND parent, HRESULT* result)
    : frameWindow_(), movieWindow_(this, qt_) {
  *result = S_OK;
  DWORD style = kChildStyle;
  const QuicktimePresenterFactory factory = g_presenterFactory ? g_presenterFactory : CreateAllocatorPresenter9;
  // Has to come before the windows are created: the style depends on it, and OnCreate asks for the
  // presenter.
  if (SUCCEEDED(factory(CLSID_QT9AllocatorPresenter, parent, &presenter_)) && presenter_) {
    style &= ~WS_VISIBLE;  // the presenter shows the frames; the windows stay hidden
  } else {
    presenter_ = nullptr;
  }
  qt_ = qt::LoadClient();
  // The client's calls return zero for success, so a nonzero result here is a failure.
  if (!qt_.IsLoaded() || qt_.InitializeQTML(0)) {
    *result = E_FAIL;
    return;
  }
  if (qt_.EnterMovies()) {
    // Undoes the first start-up step here, because started_ is still false and the destructor will
    // not do it.
    qt_.TerminateQTML();
    *result = E_FAIL;
    return;
  }
  // Set before the windows are made, so the destructor shuts the client down even when their
  // creation fails.
  started_ = true;
  if (!frameWindow_.Create(parent, nullptr, nullptr, style, WS_EX_NOPARENTNOTIFY) ||
      !movieWindow_.Create(frameWindow_.m_hWnd, nullptr, nullptr, style, 0)) {
    *result = E_FAIL;
  }
}

CQuicktimeGraph::~CQuicktimeGraph() {
  // Destroying the window runs OnDestroy, which still calls the client and asks for the presenter.
  // The windows therefore go first, then the client is shut down, and the presenter is released
  // last.
  if (movieWindow_.m_hWnd) movieWindow_.DestroyWindow();
  if (frameWindow_.m_hWnd) frameWindow_.DestroyWindow();
  movieWindow_.CloseMovie();  // when the window was never made
  if (started_) {
    qt_.ExitMovies();
    qt_.TerminateQTML();
  }
  if (presenter_) presenter_->Release();
}

STDMETHODIMP CQuicktimeGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IVideoFrameStep)) return GetInterface(static_cast<IVideoFrameStep*>(this), ppv);
  // These interfaces belong to the presenter, so it answers for them. DrawingComplete gets its
  // surface this way.
  if (presenter_ && (riid == __uuidof(ISubPicAllocatorPresenter) || riid == __uuidof(IQTVideoSurface)))
    return presenter_->QueryInterface(riid, ppv);
  return CBaseGraph::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CQuicktimeGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!movieWindow_.OpenMovie(file)) return E_FAIL;
  const qt::Movie movie = movieWindow_.Movie();
  const int32_t tracks = qt_.GetMovieTrackCount(movie);
  // The client numbers tracks from 1, so the last index is the count itself. The loop ends at the
  // first sound track whose description could be read; a movie without one still opens, but no
  // channel event is posted.
  for (int32_t i = 1; i <= tracks; i++) {
    const qt::Media media = qt_.GetTrackMedia(qt_.GetMovieIndTrack(movie, i));
    qt::OSType type = 0;
    qt_.GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    if (type != qt::kSoundMedia) continue;
    // An empty handle is enough, since the client enlarges it to hold the description.
    qt::Handle description = qt_.NewHandle(0);
    if (!description) continue;
    qt_.GetMediaSampleDescription(media, 1, description);
    bool counted = false;
    // The call above returns nothing, so its failure shows only in the client's error state.
    if (!qt_.GetMoviesError() && *description) {
      const auto* sound = reinterpret_cast<const qt::SoundDescription*>(*description);
      PostGraphEvent(EC_GRAPH_PRIVATE1, sound->numChannels, 0);
      counted = true;
    }
    qt_.DisposeHandle(description);
    if (counted) break;
  }
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::Run() {
  movieWindow_.Run();
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::Pause() {
  movieWindow_.Pause();
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::Stop() {
  movieWindow_.Stop();
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::GetState(LONG, OAFilterState* state) {
  if (!state) return E_POINTER;
  *state = movieWindow_.GetState();
  return S_OK;
}

HRESULT CQuicktimeGraph::ToReferenceTime(qt::TimeValue time, LONGLONG* out) {
  // Units per second, which differ from movie to movie. A scale of 0 would divide by zero below,
  // hence the E_FAIL.
  const qt::TimeScale scale = qt_.GetMovieTimeScale(movieWindow_.Movie());
  if (!scale) return E_FAIL;
  *out = ((LONGLONG(time) * 10000) / scale) * 1000;
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  *duration = 0;
  if (!movieWindow_.Movie()) return E_UNEXPECTED;
  if (!qt_.GetMovieTimeScale(movieWindow_.Movie())) return E_FAIL;
  return ToReferenceTime(qt_.GetMovieDuration(movieWindow_.Movie()), duration);
}

STDMETHODIMP CQuicktimeGraph::GetCurrentPosition(LONGLONG* position) {
  if (!position) return E_POINTER;
  *position = 0;
  if (!movieWindow_.Movie()) return E_UNEXPECTED;
  if (!qt_.GetMovieTimeScale(movieWindow_.Movie())) return E_FAIL;
  return ToReferenceTime(qt_.GetMovieTime(movieWindow_.Movie(), nullptr), position);
}

STDMETHODIMP CQuicktimeGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
  if (!current) return E_POINTER;
  // Only an absolute start position is accepted; the stop position and its flags are ignored.
  if (!(currentFlags & AM_SEEKING_AbsolutePositioning)) return E_INVALIDARG;
  const qt::Movie movie = movieWindow_.Movie();
  if (!movie) return E_UNEXPECTED;
  const qt::TimeScale scale = qt_.GetMovieTimeScale(movie);
  if (!scale) return E_FAIL;
  // Goes from 100 ns units to movie units: 15000000 at a scale of 600 gives 900, or 1.5 seconds.
  // ToReferenceTime does the opposite, 900 * 10000 / 600 * 1000 = 15000000. The product is taken
  // in 64 bits before dividing, so fractions of a second are not lost.
  qt_.SetMovieTimeValue(movie, qt::TimeValue(((*current * scale) / 1000) / 10000));
  if (!movieWindow_.Controller()) {
    // No controller draws for us: draw the new frame (and present it).
    qt_.UpdateMovie(movie);
    qt_.MoviesTask(movie, 0);
  }
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::SetRate(double rate) {
  if (!movieWindow_.Movie()) return E_UNEXPECTED;
  // The client takes rates as 16.16 fixed point: 1.5 becomes 98304.
  qt_.SetMovieRate(movieWindow_.Movie(), qt::Fixed(rate * 65536));
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = 1.0;
  if (!movieWindow_.Movie()) return E_UNEXPECTED;
  *rate = qt_.GetMovieRate(movieWindow_.Movie()) / 65536.0;
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::SetWindowPosition(long left, long top, long width, long height) {
  if (frameWindow_.m_hWnd) frameWindow_.MoveWindow(left, top, width, height, TRUE);
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::SetDestinationPosition(long left, long top, long width, long height) {
  if (presenter_) return S_OK;  // the view places the video through the presenter
  if (movieWindow_.m_hWnd) movieWindow_.MoveWindow(left, top, width, height, TRUE);
  if (qt::MovieController controller = movieWindow_.Controller()) {
    // The order is top, left, bottom, right, so the height comes before the width. The origin is
    // that of the movie window, which has just been moved into place.
    const qt::Rect box = {0, 0, int16_t(height), int16_t(width)};
    qt_.MCPositionController(controller, &box, nullptr, qt::mcTopLeftMovie | qt::mcScaleMovieToFit);
  }
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::GetVideoSize(long* width, long* height) {
  if (!width || !height) return E_POINTER;
  *width = movieWindow_.Width();
  *height = movieWindow_.Height();
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::put_Volume(long volume) {
  if (!movieWindow_.Movie()) return E_UNEXPECTED;
  qt_.SetMovieVolume(movieWindow_.Movie(), QuicktimeVolume(volume));
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::get_Volume(long* volume) {
  if (!volume) return E_POINTER;
  if (!movieWindow_.Movie()) return E_UNEXPECTED;
  *volume = QuicktimeAttenuation(qt_.GetMovieVolume(movieWindow_.Movie()));
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::Step(DWORD frames, IUnknown* stepObject) {
  if (stepObject) return E_INVALIDARG;
  if (!frames) return S_OK;
  const qt::Movie movie = movieWindow_.Movie();
  if (!movie) return E_UNEXPECTED;
  qt::TimeValue t = qt_.GetMovieTime(movie, nullptr);
  // A negative count arrives as a large unsigned number and means steps backwards: 0xFFFFFFFF is
  // one step back.
  const auto signedFrames = static_cast<int32_t>(frames);
  const qt::Fixed rate = signedFrames > 0 ? 0x10000 : -0x10000;
  // Negated as an unsigned number, because the lowest 32-bit value has no positive counterpart.
  const uint32_t count = signedFrames > 0 ? uint32_t(signedFrames) : 0u - uint32_t(signedFrames);
  const qt::OSType visual = qt::kVisualCharacteristic;
  for (uint32_t i = 0; i < count; i++) {
    // Each search starts from the time the last one found. The movie itself does not move until
    // the final frame is known, so frames passed on the way are not drawn.
    qt::TimeValue next = t;
    qt_.GetMovieNextInterestingTime(movie, qt::nextTimeStep, 1, &visual, t, rate, &next, nullptr);
    if (qt_.GetMoviesError()) return E_FAIL;
    t = next;
  }
  // A step past either end leaves the movie where it is, yet the completion event is still posted,
  // so a caller waiting for it is not left hanging.
  if (t >= 0 && t < qt_.GetMovieDuration(movie)) {
    qt_.SetMovieTimeValue(movie, t);
    if (qt_.GetMoviesError()) return E_FAIL;
    // Setting the time does not draw by itself. These two calls draw the new frame at once, even
    // while paused with no timer running.
    qt_.UpdateMovie(movie);
    if (qt_.GetMoviesError()) return E_FAIL;
    qt_.MoviesTask(movie, 0);
  }
  PostGraphEvent(EC_STEP_COMPLETE, 0, 0);
  return S_OK;
}

STDMETHODIMP CQuicktimeGraph::CanStep(long, IUnknown*) { return movieWindow_.Movie() ? S_OK : S_FALSE; }

STDMETHODIMP CQuicktimeGraph::CancelStep() { return E_NOTIMPL; }

}  // namespace DSObjects

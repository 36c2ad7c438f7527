// Graph choice and building: the engine for a request, the graph object
// and its interfaces, rendering files and discs, trimming the graph,
// choosing streams by language, the video window and the volume.
#include <memory>
#include <new>

#include "engines/outside_graphs.h"
#include "fg_manager_player.h"
#include "graph_helpers.h"
#include "internal_filters.h"
#include "key_provider.h"
#include "media_helpers.h"
#include "player_settings.h"
#include "player_shared.h"
#include "player_view.h"
#include "presenter_renderer.h"
#include "view_presenter.h"

namespace {

// A subtitle filter of another maker takes the view's clock through this
// interface; no such filter is part of the player.
const IID kSubtitleClockSink = {0xAB52FC9C, 0x2415, 0x4DCA, {0xBC, 0x1C, 0x8D, 0xCC, 0x2E, 0xAE, 0x81, 0x50}};
// Another maker's splitter whose streams the view chooses by language.
const CLSID kLanguageSplitter = {0xF07E245F, 0x5A1F, 0x4D1E, {0x8B, 0xFF, 0xDC, 0x31, 0xD8, 0x4A, 0x55, 0xAB}};

// Pairs one result code with the text shown for it; RenderFailureText searches the table from the
// top for an exact match.
struct RenderText {
  HRESULT hr;
  const wchar_t* text;
};
// Codes are compared whole, so a related but different code does not match and gets the general
// text. A new entry may stand anywhere, as long as its code is not in the table already.
const RenderText kRenderTexts[] = {
    {E_INVALIDARG, L"Invalid file name"},
    {E_OUTOFMEMORY, L"Out of memory"},
    {E_ABORT, L"Opening aborted"},
    {VFW_E_TIMEOUT, L"Opening timed out"},
    {VFW_E_NOT_FOUND, L"File not found"},
    {VFW_E_CANNOT_CONNECT, L"Cannot connect the filters"},
    {VFW_E_CANNOT_RENDER, L"Cannot render the file"},
    {VFW_E_INVALID_FILE_FORMAT, L"Invalid file format"},
    {VFW_E_UNKNOWN_FILE_TYPE, L"Unknown file type"},
    {VFW_E_CANNOT_LOAD_SOURCE_FILTER, L"Cannot load any source filter"},
    {VFW_E_UNSUPPORTED_STREAM, L"Unsupported stream"},
};

// Cuts white space at both ends and leaves inner spaces alone: L"  a b.avi\r\n" gives L"a b.avi".
// Text made of white space alone gives an empty string.
std::wstring Trimmed(const std::wstring& text) {
  const wchar_t* spaces = L" \t\r\n\v\f";
  size_t first = text.find_first_not_of(spaces);
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// Narrow content types are compared as the bytes of the wide text.
std::string Narrowed(const std::wstring& text) {
  std::string narrow;
  // Only the low eight bits are kept: plain ASCII passes unchanged, while a character such as
  // 0x0141 becomes 0x41, 'A'.
  for (wchar_t c : text) narrow += static_cast<char>(c & 0xFF);
  return narrow;
}

// Lets a content type override the engine passed in, which is also the answer for a type not known
// here. The comparisons are case-sensitive, so types must arrive in lower case to match.
GraphEngine EngineForContentType(const std::string& type, GraphEngine engine) {
  // Settled first: an ASF type leaves the choice as it was made from the path.
  if (type == "video/x-ms-asf") return engine;
  for (const char* real : {"audio/x-pn-realaudio", "audio/x-pn-realaudio-plugin", "audio/x-realaudio-secure",
                           "video/vnd.rn-realvideo-secure", "application/vnd.rn-realmedia"}) {
    if (type == real) return EngineRealMedia;
  }
  // These parts count anywhere in the type, so a variant outside the list above, such as
  // "audio/vnd.rn-realaudio", is still taken for RealMedia.
  for (const char* part : {"vnd.rn-", "realaudio", "realvideo"}) {
    if (type.find(part) != std::string::npos) return EngineRealMedia;
  }
  if (type == "video/quicktime" || type == "application/x-quicktimeplayer") return EngineQuickTime;
  return engine;
}

// Calls f for the filters of a graph until it returns false; true means go on. The pointer handed
// to f is borrowed, so f must take its own reference to keep the filter. A null graph, or one that
// cannot be enumerated, results in no call at all. f must not add or remove filters: the
// enumerator then falls out of step and Next stops returning S_OK.
template <class F>
void ForEachFilter(IFilterGraph* graph, F f) {
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters))) return;
  // The release after each round empties the pointer before Next writes the following filter into
  // it; without it the earlier reference would leak.
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    if (!f(filter.p)) return;
  }
}

// A class's registered name, else its class id.
std::wstring RegisteredClassName(const CLSID& clsid) {
  const std::wstring id = GuidToString(clsid).GetString();
  wchar_t name[256] = {};
  // One character less than the buffer is offered, 510 of 512 bytes, so the last element stays
  // zero. A name too long for it makes the call fail, and the class id is returned instead.
  DWORD bytes = sizeof(name) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, (L"CLSID\\" + id).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, name, &bytes) ==
          ERROR_SUCCESS &&
      name[0]) {
    return name;
  }
  return id;
}

// Whether a filter class is one of the player's own: the internal table's
// (its entry in `factory` when asked), or the view's presenter renderer,
// which the view makes itself.
bool IsOwnFilterClass(const CLSID& clsid, InternalFilterFactory* factory) {
  InternalFilterFactory found;
  const bool own = FindInternalFilterFactory(clsid, found) || clsid == CLSID_PresenterRenderer;
  // Written whether or not the class was found, so the entry means something only when the class
  // is in the internal table.
  if (factory) *factory = found;
  return own;
}

// The length is tested first, so a text shorter than the prefix is refused without being compared.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

// Turns a failed render into the text that the render steps throw and LoadRequestedMedia shows.
std::wstring RenderFailureText(HRESULT hr) {
  for (const RenderText& r : kRenderTexts) {
    if (r.hr == hr) return r.text;
  }
  return L"Failed to render the file";
}

// The path gives the first choice and the content type may overrule it: "video/quicktime" selects
// EngineQuickTime whatever the path says, while an empty or unknown type leaves the path's engine
// in place.
GraphEngine ChooseEngine(const std::wstring& path, const std::wstring& contentType) {
  return EngineForContentType(Narrowed(contentType), PlayerMediaFormats().EngineForPath(path));
}

// Makes m_graph for the request and collects its control interfaces. Failures are thrown as
// std::wstring and may leave the members half filled; LoadRequestedMedia catches them and calls
// TearDownGraph, which lets go of whatever was obtained.
void CVideoView::CreateGraphForRequest(OpenMediaData* request) {
  realMediaGraph = quickTimeGraph = false;
  const PlayerSettings& settings = ThePlayerSettings();
  if (auto* file = dynamic_cast<OpenFileData*>(request)) {
    // Needs at least one file; LoadRequestedMedia refuses an empty list before it calls this.
    const std::wstring& first = file->files.front();
    GraphEngine engine = ChooseEngine(first, ContentTypeOfFile(first));
    // An outside engine is only tried: if it cannot start, or lacks IGraphBuilder2, m_graph stays
    // null and the player's own graph is built below.
    if (engine == EngineRealMedia || engine == EngineQuickTime) {
      HRESULT hr = E_FAIL;
      CComPtr<IUnknown> outside;
      // Attach takes over the reference that comes with the new object; an assignment would add a
      // second one and leak it.
      outside.Attach(CreateOutsideGraph(engine, m_hWnd, &hr));
      if (!outside) throw std::wstring(L"Out of memory");
      if (SUCCEEDED(hr)) {
        CComQIPtr<IGraphBuilder> builder(outside);
        CComQIPtr<IGraphBuilder2> graph(builder);
        if (graph) {
          // The engine's flag is set only together with m_graph, so a failed attempt leaves both
          // flags false.
          m_graph = graph;
          (engine == EngineRealMedia ? realMediaGraph : quickTimeGraph) = true;
        }
      }
    }
    if (!IsOutsideEngine()) {
      auto* player = new (std::nothrow) CFGManagerPlayer(L"CFGManagerPlayer", nullptr, settings.sourceOptions,
                                                         settings.transformOptions, m_hWnd);
      // A view that shows its video takes it through its own presenter, which
      // draws the subtitles over each frame; the system's renderers follow.
      HWND picture = player && ownPresenter && !Headless && m_hWnd ? PictureWindow() : nullptr;
      // One above the highest video renderer merit, so this renderer is tried before the others.
      // Without a picture window, as in a headless view, it is not added.
      if (picture)
        player->AddTransform(
            std::make_unique<CFGFilterViewPresenter>(picture, player->GetTopVideoRendererMerit() + 1));
      // The query takes the reference that m_graph then owns. If the allocation or the query
      // fails, m_graph stays null and the common check below throws.
      if (player) player->NonDelegatingQueryInterface(IID_IGraphBuilder2, reinterpret_cast<void**>(&m_graph));
    }
  } else if (dynamic_cast<OpenDVDData*>(request)) {
    auto* player = new (std::nothrow)
        CFGManagerDVD(L"CFGManagerDVD", nullptr, settings.sourceOptions, settings.transformOptions, m_hWnd);
    if (player) player->NonDelegatingQueryInterface(IID_IGraphBuilder2, reinterpret_cast<void**>(&m_graph));
  }
  if (!m_graph) throw std::wstring(L"Failed to create the filter graph object");
  // Paired with RevokeFromRunningObjectTable in ReleaseGraph, which has to come before the graph's
  // last release.
  m_graph->RegisterInRunningObjectTable();
  // The results of these queries are not looked at one by one: a failed query leaves its pointer
  // null, and the test after them finds it.
  m_graph->QueryInterface(__uuidof(IMediaControl), reinterpret_cast<void**>(&mediaControl));
  m_graph->QueryInterface(__uuidof(IMediaEventEx), reinterpret_cast<void**>(&mediaEvent));
  m_graph->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void**>(&mediaSeeking));
  m_graph->QueryInterface(__uuidof(IVideoWindow), reinterpret_cast<void**>(&videoWindow));
  m_graph->QueryInterface(__uuidof(IBasicVideo), reinterpret_cast<void**>(&basicVideo));
  m_graph->QueryInterface(__uuidof(IBasicAudio), reinterpret_cast<void**>(&basicAudio));
  m_graph->QueryInterface(__uuidof(IVideoFrameStep), reinterpret_cast<void**>(&frameStep));
  // frameStep is left out on purpose: a graph without frame stepping can still play. Code past
  // this point may use the six tested interfaces without a null check.
  if (!mediaControl || !mediaEvent || !mediaSeeking || !videoWindow || !basicVideo || !basicAudio) {
    throw std::wstring(L"Failed to query the needed interfaces for playback");
  }
  // From here on graph events reach the view as window messages, so the window has to exist and
  // outlive the graph's use of it.
  if (FAILED(mediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), GraphNotifyMessage(), 0))) {
    throw std::wstring(L"Could not set target window for graph notification");
  }
  auto* provider = new CKeyProvider;
  // m_keyProvider holds the provider's reference for as long as the media is open; TearDownGraph
  // releases it after the graph, which is given it as its site here.
  provider->NonDelegatingQueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&m_keyProvider));
  if (CComQIPtr<IObjectWithSite> site = m_graph) site->SetSite(m_keyProvider);
}

// Renders the files of one entry into the same graph, for example a film and a separate sound
// track. The first file must succeed; a later one may fail without ending the load, unless it
// times out. Needs the graph from CreateGraphForRequest.
void CVideoView::RenderFileRequest(OpenFileData* request) {
  if (request->files.empty()) throw std::wstring(L"Invalid argument");
  CComPtr<IGraphBuilder2> graph = m_graph;  // held while rendering, whatever a close does
  for (size_t i = 0; i < request->files.size(); i++) {
    std::wstring name = Trimmed(request->files[i]);
    // A blank name ends the list: {L"a.avi", L" ", L"b.ac3"} renders a.avi alone. A blank first
    // name is still passed on, so that its failure is reported.
    if (name.empty() && i > 0) break;
    HRESULT hr = graph->RenderFile(name.c_str(), nullptr);
    if (hr == VFW_E_TIMEOUT) {
      // A parser that did not return holds the graph: it is let go unwaited.
      m_graphStuck = true;
      throw RenderFailureText(hr);
    }
    if (i == 0) {
      if (FAILED(hr)) throw RenderFailureText(hr);
      request->title = name;
    }
    // An outside engine is given the first file only.
    if (IsOutsideEngine()) break;
  }
  // Reached only when rendering did not throw; PrepareStreams and others depend on the mode being
  // right.
  playbackMode = File;
}

// Renders a disc, then finds the filter that controls it. The results are judged after the search,
// because a successful render is of no use without both DVD interfaces.
void CVideoView::RenderDvdRequest(OpenDVDData* request) {
  CComPtr<IGraphBuilder2> graph = m_graph;
  HRESULT hr = graph->RenderFile(request->path.c_str(), nullptr);
  // Must come before the search below, which would ask a graph that may still be held. The flag
  // makes ReleaseGraph hand the graph over without waiting for it.
  if (hr == VFW_E_TIMEOUT) {
    m_graphStuck = true;
    throw RenderFailureText(hr);
  }
  // Takes the first filter that offers both interfaces; the members keep their own references
  // after the enumeration ends.
  ForEachFilter(graph, [this](IBaseFilter* filter) {
    CComQIPtr<IDvdControl2> control(filter);
    CComQIPtr<IDvdInfo2> info(filter);
    if (!control || !info) return true;
    dvdControl = control;
    dvdInfo = info;
    return false;
  });
  if (hr == E_INVALIDARG) throw std::wstring(L"Cannot find DVD directory");
  if (hr == VFW_E_CANNOT_RENDER) throw std::wstring(L"Failed to render all pins of the DVD Navigator filter");
  // This is a success code, so the FAILED test below would let it through; a disc rendered only in
  // part is refused here.
  if (hr == VFW_S_PARTIAL_RENDER) throw std::wstring(L"Failed to render some of the pins of the DVD Navigator filter");
  // Past this test both pointers are set, and the calls below rely on that.
  if (hr == E_NOINTERFACE || !dvdControl || !dvdInfo) {
    throw std::wstring(L"Failed to query the needed interfaces for DVD playback");
  }
  if (hr == VFW_E_CANNOT_LOAD_SOURCE_FILTER) throw std::wstring(L"Can't create the DVD Navigator filter");
  if (FAILED(hr)) throw std::wstring(L"Failed");
  WCHAR folder[MAX_PATH] = {};
  ULONG length = 0;
  if (SUCCEEDED(dvdInfo->GetDVDDirectory(folder, MAX_PATH, &length))) request->title = folder;
  // With this option off, stopping does not send the disc back to its beginning. The next one
  // makes the navigator report time as hours, minutes, seconds and frames.
  dvdControl->SetOption(DVD_ResetOnStop, FALSE);
  dvdControl->SetOption(DVD_HMSF_TimeCodeEvents, TRUE);
  dvdDomain = DVD_DOMAIN_Stop;
  playbackMode = Dvd;
}

// Gives one line such as "Source (ours), Decoder (machine), Renderer (machine)"; a null or empty
// graph gives an empty string.
std::wstring DescribeGraphFilters(IFilterGraph* graph) {
  // The graph lists its filters last added first: the text starts at the source.
  std::wstring text;
  ForEachFilter(graph, [&text](IBaseFilter* filter) {
    const CLSID clsid = GetFilterClsid(filter);
    std::wstring name = QueryFilterName(filter).GetString();
    InternalFilterFactory ours;
    const bool internal = IsOwnFilterClass(clsid, &ours);
    // A source is named after its file: its class says more.
    if (CComQIPtr<IFileSourceFilter>(filter)) name = internal ? ours.className : RegisteredClassName(clsid);
    // Each filter goes in front of those already listed, which turns the order round; the comma is
    // left out for the first one handled.
    text = name + (internal ? L" (ours)" : L" (machine)") + (text.empty() ? L"" : L", ") + text;
    return true;
  });
  return text;
}

// Tells whether a filter that is not the player's own takes in a raw byte stream, as a parser
// does. LoadRequestedMedia stores the answer, and SetFilePosition then stops the graph before
// seeking.
bool FileReadByMachineParser(IFilterGraph* graph) {
  bool found = false;
  ForEachFilter(graph, [&found](IBaseFilter* filter) {
    if (IsOwnFilterClass(GetFilterClsid(filter), nullptr)) return true;
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) return true;
    for (CComPtr<IPin> pin; !found && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      PIN_DIRECTION direction;
      CMediaType type;
      // ConnectionMediaType returns S_OK only for a connected pin, so a parser that was added but
      // not joined to anything does not count.
      found = SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
              pin->ConnectionMediaType(&type) == S_OK && type.majortype == MEDIATYPE_Stream;
    }
    return !found;
  });
  return found;
}

// Removes filters that have pins but no connection. Sources are kept, and so are filters without
// pins, which may serve the graph in another way.
void CVideoView::RemoveUnconnectedFilters() {
  for (bool again = true; again;) {
    again = false;
    CComPtr<IBaseFilter> loose;
    // Only notes the filter and ends the enumeration; removing it inside the callback would upset
    // the enumerator. The outer loop starts afresh after each removal until a pass finds nothing.
    ForEachFilter(m_graph, [&loose](IBaseFilter* filter) {
      CComQIPtr<IAMFilterMiscFlags> flags(filter);
      if (flags && (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_SOURCE)) return true;
      if (CComQIPtr<IFileSourceFilter>(filter)) return true;
      int connectedIn = 0, connectedOut = 0;
      int pins = CountFilterPins(filter, nullptr, nullptr, &connectedIn, &connectedOut);
      // A decoder with two pins and neither connected is removed; with its input alone connected
      // the sum is 1 and it stays.
      if (pins > 0 && connectedIn + connectedOut == 0) {
        loose = filter;
        return false;
      }
      return true;
    });
    if (loose) {
      m_graph->RemoveFilter(loose);
      again = true;
    }
  }
}

// Enables at most one sound stream and one subtitle stream in the wanted language. Streams are
// told apart by the start of their names, and the first that can be enabled wins.
void SelectStreamsByLanguage(IAMStreamSelect* select, LCID wanted) {
  DWORD count = 0;
  if (!select || FAILED(select->Count(&count))) return;
  // Only the primary language counts: 0x0809 and 0x0409, British and American English, both give
  // 0x09 and match each other.
  const LANGID wantedLanguage = PRIMARYLANGID(LANGIDFROMLCID(wanted));
  bool audioWanted = true, subtitleWanted = true;
  for (DWORD i = 0; i < count; i++) {
    LCID locale = 0;
    WCHAR* name = nullptr;
    if (FAILED(select->Info(static_cast<long>(i), nullptr, nullptr, &locale, nullptr, &name, nullptr, nullptr))) {
      continue;
    }
    // The name is copied at once because the caller has to free the original; a stream without a
    // name becomes empty text and matches neither prefix.
    std::wstring text = name ? name : L"";
    if (name) CoTaskMemFree(name);
    if (PRIMARYLANGID(LANGIDFROMLCID(locale)) != wantedLanguage) continue;
    // More than five characters are required, so a bare "Sound" with nothing after it is not taken
    // for a stream.
    if (audioWanted && text.size() > 5 && StartsWithNoCase(text, L"Sound")) {
      // The search ends only on success; if enabling fails, the next matching stream is tried.
      if (SUCCEEDED(select->Enable(static_cast<long>(i), AMSTREAMSELECTENABLE_ENABLE))) audioWanted = false;
    } else if (subtitleWanted && text.size() > 8 && StartsWithNoCase(text, L"Subtitle") &&
               _wcsicmp(Trimmed(text.substr(8)).c_str(), L"off") != 0) {
      if (SUCCEEDED(select->Enable(static_cast<long>(i), AMSTREAMSELECTENABLE_ENABLE))) subtitleWanted = false;
    }
  }
}

// Tidies the graph before the streams are chosen, and again after, since a changed choice can
// leave filters without a connection. Needs playbackMode, which the render step has set.
void CVideoView::PrepareStreams() {
  RemoveUnconnectedFilters();
  // A disc's subtitle filter of another maker reads the disc time from the
  // view's clock, handed over through the forty-fifth slot of its
  // interface's table.
  if (playbackMode == Dvd) {
    ForEachFilter(m_graph, [this](IBaseFilter* filter) {
      CComPtr<IUnknown> sink;
      if (FAILED(filter->QueryInterface(kSubtitleClockSink, reinterpret_cast<void**>(&sink))) || !sink) return true;
      // Made for the first filter that asks and shared by the rest; TearDownGraph releases it with
      // the media.
      if (!subtitleClock) {
        auto* clock = new CSubClock;
        clock->NonDelegatingQueryInterface(__uuidof(ISubClock), reinterpret_cast<void**>(&subtitleClock));
      }
      using SetClock = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, ISubClock*);
      auto** table = *reinterpret_cast<void***>(sink.p);
      // Index 44 is the forty-fifth slot, counting from zero. The pointer type must match the
      // method's signature and calling convention exactly, as the compiler cannot check a call
      // made through the table.
      reinterpret_cast<SetClock>(table[44])(sink, subtitleClock);
      return true;
    });
  }
  ForEachFilter(m_graph, [](IBaseFilter* filter) {
    if (GetFilterClsid(filter) != kLanguageSplitter) return true;
    if (CComQIPtr<IAMStreamSelect> select = filter) SelectStreamsByLanguage(select, GetUserDefaultLCID());
    return true;
  });
  RemoveUnconnectedFilters();
}

// Finds out whether there is a picture, then makes the graph's video window a child of the view.
// Call it after the presenter has been looked up, since the presenter's size takes precedence over
// the renderer's.
void CVideoView::AttachVideoWindow() {
  noVideo = true;
  if (presenter) {
    SIZE size = presenter->GetVideoSize(true);
    noVideo = size.cx < 1 || size.cy < 1;
  } else {
    long width = 0, height = 0;
    if (SUCCEEDED(basicVideo->GetVideoSize(&width, &height)) && width > 0 && height > 0) {
      noVideo = false;
    } else {
      // Some renderers are not reached through the graph's own IBasicVideo. One whose window
      // answers with a width and height above zero is enough to count as video.
      ForEachFilter(m_graph, [this](IBaseFilter* filter) {
        CComQIPtr<IVideoWindow> window(filter);
        long visible = 0, w = 0, h = 0;
        if (!window || FAILED(window->get_Visible(&visible))) return true;
        if (SUCCEEDED(window->get_Width(&w)) && SUCCEEDED(window->get_Height(&h)) && w > 0 && h > 0) {
          noVideo = false;
          return false;
        }
        return true;
      });
    }
  }
  // noVideo is already settled here, so a view without a window still knows whether the media has
  // a picture.
  if (!m_hWnd) return;
  // The owner is set before the child style, which needs a parent window to belong to.
  videoWindow->put_Owner(reinterpret_cast<OAHWND>(m_hWnd));
  // Without this the renderer would show its window by itself when the graph pauses or runs.
  if (Headless) videoWindow->put_AutoShow(0);
  videoWindow->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  videoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(m_hWnd));
  if (Headless) {
    videoWindow->put_Visible(0);
    return;
  }
  // In place before the graph first pauses and the renderer shows its
  // window: a frame drawn at the window's default place and size would stay
  // on screen beside the picture, where a renderer drawing with GDI never
  // paints again.
  long width = 0, height = 0;
  if (!presenter && !noVideo && SUCCEEDED(basicVideo->GetVideoSize(&width, &height))) {
    RECT area{};
    GetClientRect(m_hWnd, &area);
    if (controlBarVisible) area.bottom -= BarHeight();
    if (!IsRectEmpty(&area)) {
      // The height can be negative for a picture stored top-down, hence labs. The window fills the
      // whole area and the picture is fitted inside it.
      RECT video = FitVideoRect(SIZE{width, labs(height)}, SIZE{area.right - area.left, area.bottom - area.top});
      videoWindow->SetWindowPosition(area.left, area.top, area.right - area.left, area.bottom - area.top);
      basicVideo->SetDestinationPosition(video.left, video.top, video.right - video.left, video.bottom - video.top);
    }
  }
}

// Needs basicAudio, which CreateGraphForRequest guarantees for a loaded graph. A balance of 0 is
// the centre.
void CVideoView::ApplyVolumeAndBalance() {
  basicAudio->put_Volume(VolumeToAttenuation(static_cast<int>(volumeSlider.position)));
  basicAudio->put_Balance(0);
}

// Gives {0, 0} until loading is complete, when there is no video, or when the size cannot be read,
// so callers must be ready for an empty size.
SIZE CVideoView::ComputeVideoSize() {
  SIZE size = {0, 0};
  if (GetLoadState() != Loaded || noVideo) return size;
  if (presenter) return presenter->GetVideoSize(false);
  long w = 0, h = 0;
  if (basicVideo && SUCCEEDED(basicVideo->GetVideoSize(&w, &h))) size = {w, h};
  return size;
}

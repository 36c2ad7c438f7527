// CFGManagerPlayer and CFGManagerDVD.
#include "fg_manager_player.h"

#include <algorithm>

#include <uuids.h>

#include "graph_helpers.h"
#include "host/host_drives.h"
#include "media_helpers.h"
#include "player_settings.h"

namespace {

const CLSID kVmr7 = {0xB87BEB7B, 0x8D29, 0x423F, {0xAE, 0x4D, 0x65, 0x82, 0xC1, 0x01, 0x75, 0xAC}};
const CLSID kDefaultVideoRenderer = {0x6BC1CFFA, 0x8FC1, 0x4261, {0xAC, 0x22, 0xCF, 0xB4, 0xCC, 0x38, 0xDB, 0x50}};
const CLSID kOverlayMixer = {0xCD8743A1, 0x3736, 0x11D0, {0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B}};
const CLSID kMpeg2Demultiplexer = {0xAFB6C280, 0x2C41, 0x11D3, {0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A}};
const CLSID kDvdNavigator = {0x9B8C4620, 0x2C1A, 0x11D0, {0x84, 0x93, 0x00, 0xA0, 0x24, 0x38, 0xAD, 0x48}};
const wchar_t kRatDvdNavigator[] = L"{482d10b6-376e-4411-8a17-833800A065DB}";
const wchar_t kBlockedInDvdGraphs[] = L"{F50B3F13-19C4-11CF-AA9A-02608C9BABA2}";

}  // namespace

const CLSID& WindowedVideoRendererClass() {
  return qm::host::RunningUnderWine() ? CLSID_VideoRenderer : kVmr7;
}

PlayerSettings& ThePlayerSettings() {
  static PlayerSettings settings = [] {
    PlayerSettings s;
    OSVERSIONINFOW v = {sizeof(v)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&v);
#pragma GCC diagnostic pop
    s.windowsVersionFlag = v.dwMajorVersion >= 6 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1);
    return s;
  }();
  return settings;
}

// ---- CFGManagerPlayer ----

CFGManagerPlayer::CFGManagerPlayer(LPCTSTR name, LPUNKNOWN owner, UINT sourceOptions, UINT transformOptions,
                                   HWND videoWindow)
    : CFGManagerCustom(name, owner, sourceOptions, transformOptions), m_videoWindow(videoWindow) {
  // Under Wine no decoder filter takes most video streams from our
  // splitters (H.264, MPEG-4 Part 2, Motion JPEG), where the system's own
  // parser decodes them itself: a file of ours that would play its sound
  // only is played whole by the system's filters when they can.
  m_preferWholeRender = qm::host::RunningUnderWine();
  if (IFilterMapper2* mapper = Mapper()) {
    GUID video[2] = {MEDIATYPE_Video, GUID_NULL};
    CComPtr<IEnumMoniker> monikers;
    if (SUCCEEDED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, video, nullptr,
                                              nullptr, TRUE, FALSE, 0, nullptr, nullptr, nullptr)) &&
        monikers)
      for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) {
        CFGFilterRegistry renderer(m, FILTER_MERIT_USABLE);
        if (renderer.GetMerit() > m_topVideoMerit) m_topVideoMerit = renderer.GetMerit();
      }
    m_topVideoMerit += 0x100;
  }
  const CLSID& renderer = WindowedVideoRendererClass();
  // Where the VMR-7 is passed over for the plain renderer, its registrations
  // (its own and the default renderer's, which makes one) are kept out of
  // every connection too: it shows nothing there, and asking it to take a
  // stream no decoder could (Motion JPEG, MPEG-4 in AVI) cost 130-210 ms of
  // each such file's opening before it refused. So is the plain renderer's
  // own registration: the description below makes the same filter, and a
  // second one refuses what the first refused (2-3 ms a video stream). The
  // renderer's description stays the last of the list.
  if (renderer != kVmr7)
    for (const CLSID& registered : {kVmr7, kDefaultVideoRenderer, renderer})
      m_transform.push_back(std::make_unique<CFGFilterRegistry>(registered, FILTER_MERIT_BLOCKED));
  m_transform.push_back(std::make_unique<CFGFilterVideoRenderer>(
      m_videoWindow, renderer, renderer == kVmr7 ? L"Video Mixing Render 7 (Windowed)" : L"Video Renderer",
      m_topVideoMerit));
}

CFGManagerPlayer::~CFGManagerPlayer() = default;

STDMETHODIMP CFGManagerPlayer::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) {
  CAutoLock lock(this);
  if (IsStuck()) return VFW_E_TIMEOUT;
  // The demultiplexer's pins offer streams before it knows they exist;
  // one without a duration leads nowhere.
  if (GetPinFilterClsid(output) == kMpeg2Demultiplexer) {
    CComQIPtr<IMediaSeeking> seeking = output;
    LONGLONG duration = 0;
    if (!seeking || FAILED(seeking->GetDuration(&duration)) || duration <= 0) return E_FAIL;
  }
  return CFGManagerCustom::ConnectDirect(output, input, mt);
}

// ---- CFGManagerDVD ----

CFGManagerDVD::CFGManagerDVD(LPCTSTR name, LPUNKNOWN owner, UINT sourceOptions, UINT transformOptions, HWND videoWindow)
    : CFGManagerPlayer(name, owner, sourceOptions, transformOptions, videoWindow) {
  if (ThePlayerSettings().windowsVersionFlag == 0)
    m_transform.push_back(
        std::make_unique<CFGFilterVideoRenderer>(m_videoWindow, kOverlayMixer, L"Overlay Mixer", m_topVideoMerit - 1));
  m_transform.push_back(std::make_unique<CFGFilterRegistry>(GuidFromString(kBlockedInDvdGraphs), FILTER_MERIT_BLOCKED));
}

CFGManagerDVD::~CFGManagerDVD() = default;

STDMETHODIMP CFGManagerDVD::RenderFile(LPCWSTR file, LPCWSTR /*playList*/) {
  CAutoLock lock(this);
  CComPtr<IBaseFilter> navigator;
  HRESULT hr = AddSourceFilter(file, file, &navigator);
  if (FAILED(hr)) return hr;
  return ConnectFilterToPin(navigator, nullptr);
}

STDMETHODIMP CFGManagerDVD::AddSourceFilter(LPCWSTR file, LPCWSTR /*filterName*/, IBaseFilter** filter) {
  CAutoLock lock(this);
  if (!file || !filter) return E_POINTER;
  CStringW location = file;
  location.TrimLeft();
  // The extension of the last path component, from its last dot.
  int name = std::max(location.ReverseFind(L'\\'), location.ReverseFind(L'/')) + 1;
  int dot = location.ReverseFind(L'.');
  CStringW extension = dot >= name ? location.Mid(dot) : CStringW();
  extension.MakeLower();
  const CLSID clsid = extension == L".ratdvd" ? GuidFromString(kRatDvdNavigator) : kDvdNavigator;

  CComPtr<IBaseFilter> navigator;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&navigator))) ||
      !navigator)
    return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  if (FAILED(AddFilter(navigator, L"DVD Navigator"))) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  CComQIPtr<IDvdControl2, &IID_IDvdControl2> control = navigator.p;
  CComQIPtr<IDvdInfo2, &IID_IDvdInfo2> info = navigator.p;
  if (!control || !info) return E_NOINTERFACE;

  if (!location.IsEmpty()) {
    const CStringW tries[] = {location, location + L"VIDEO_TS", location + L"\\VIDEO_TS"};
    bool accepted = false;
    for (const CStringW& folder : tries)
      if (SUCCEEDED(control->SetDVDDirectory(folder))) {
        accepted = true;
        break;
      }
    if (!accepted) return E_INVALIDARG;
  }
  wchar_t folder[MAX_PATH] = {};
  ULONG length = 0;
  if (FAILED(info->GetDVDDirectory(folder, MAX_PATH, &length)) || length == 0) return E_INVALIDARG;

  control->SetOption(DVD_ResetOnStop, FALSE);
  control->SetOption(DVD_HMSF_TimeCodeEvents, TRUE);
  *filter = navigator.Detach();
  return S_OK;
}

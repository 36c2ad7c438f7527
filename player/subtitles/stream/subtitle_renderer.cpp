/*
 * Builds subtitle documents from a file or from the samples of a stream and hands them out for
 * drawing. When the pin gets its media type, StartDocument makes a fresh document from the format
 * block and publishes it; Receive then passes samples to AddCue, which decodes, times and splits
 * the text and inserts it. The filter lock guards the published document and the cue layout, the
 * document lock the contents. Where both are held, the document lock is taken first and the filter
 * lock inside it; taking them the other way round could deadlock.
 */
#include "subtitle_renderer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "media_helpers.h"
#include "player/splitters/matroska/player_media_types.h"

namespace {

// The MP4 splitter's timed-text scripts (v4++ cues, with two vertical margins).
constexpr GUID kSubtypeSsaV4pp = {0x8FE9C3C1, 0x4D9B, 0x4B0A, {0x9E, 0x3A, 0x61, 0x1E, 0x2C, 0x5A, 0x77, 0x10}};
// A cue without a usable stop shows this long.
constexpr int32_t kDefaultCueMs = 5000;
constexpr double kFileFrameRate = 25.0;

bool IsScriptSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_SSA || subtype == MEDIASUBTYPE_ASS || subtype == kSubtypeSsaV4pp;
}

std::wstring FromUtf8(const BYTE* bytes, long length) {
  std::string text(reinterpret_cast<const char*>(bytes), size_t(std::max(0L, length)));
  // A cue ends at its first zero, if it has one.
  text.resize(strnlen(text.c_str(), text.size()));
  return std::wstring(static_cast<LPCWSTR>(Utf8ToWide(text.c_str())));
}

// Line breaks of a cue's text in the document's form.
std::wstring WithLineBreaks(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A \r is dropped wherever it stands, so "a\r\nb\n" becomes "a\Nb": one break inside and none
    // at the end.
    if (text[i] == L'\r') continue;
    if (text[i] == L'\n') out += L"\\N";
    else out += text[i];
  }
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, L"\\N") == 0) out.resize(out.size() - 2);
  return out;
}

// The next comma-separated field; the rest stays in `rest`.
std::wstring NextField(std::wstring& rest) {
  const size_t comma = rest.find(L',');
  // Without a comma the whole remainder is the field and rest becomes empty, so a cue that is cut
  // short gives empty fields, which ToInt reads as 0.
  std::wstring field = rest.substr(0, comma);
  rest = comma == std::wstring::npos ? std::wstring() : rest.substr(comma + 1);
  return field;
}

int32_t ToInt(const std::wstring& field) { return int32_t(wcstol(field.c_str(), nullptr, 10)); }

// REFERENCE_TIME counts units of 100 ns, 10000 to a millisecond. The upper bound leaves room for
// kDefaultCueMs: the latest start, 2147478647, plus 5000 is exactly INT32_MAX, so the sum in
// AddCue cannot overflow.
int32_t ToMs(REFERENCE_TIME t) {
  return int32_t(std::clamp<REFERENCE_TIME>(t / 10000, INT32_MIN + 1, INT32_MAX - kDefaultCueMs));
}

}  // namespace

CComPtr<ISubPicProvider> OpenSubtitleFile(const std::wstring& path) {
  CComPtr<ISubPicProvider> provider;
  auto* document = new (std::nothrow) CStandaloneTextSubtitle;
  if (!document) return provider;
  document->NonDelegatingQueryInterface(IID_ISubPicProvider, reinterpret_cast<void**>(&provider));
  try {
    CAutoLock hold(&document->DocumentLock());
    if (!document->Open(path.c_str(), DEFAULT_CHARSET) || document->GetEntryCount() == 0) provider.Release();
    else document->FramesToMilliseconds(kFileFrameRate);
  } catch (...) {
    provider.Release();
  }
  return provider;
}

class CSubtitleRendererFilter::CInputPin : public CBaseInputPin {
 public:
  CInputPin(CSubtitleRendererFilter* filter, HRESULT* phr)
      : CBaseInputPin(NAME("CSubtitleRendererFilter input"), filter, &filter->m_filterLock, phr, L"Input"),
        m_renderer(filter) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt && Accepts(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT SetMediaType(const CMediaType* mt) override {
    HRESULT hr = CBaseInputPin::SetMediaType(mt);
    return FAILED(hr) ? hr : m_renderer->StartDocument(*mt);
  }
  STDMETHODIMP Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    // A cue that cannot be read is skipped; the stream goes on.
    m_renderer->AddCue(sample, CurrentStartTime());
    return S_OK;
  }

 private:
  CSubtitleRendererFilter* m_renderer;  // owns the pin
};

CSubtitleRendererFilter::CSubtitleRendererFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("CSubtitleRendererFilter"), outer, &m_filterLock, CLSID_SubtitleRendererFilter, phr) {
  HRESULT hr = S_OK;
  m_pin = std::make_unique<CInputPin>(this, &hr);
  if (phr && FAILED(hr)) *phr = hr;
}

CSubtitleRendererFilter::~CSubtitleRendererFilter() = default;

STDMETHODIMP CSubtitleRendererFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISubtitleRendererFilter) return GetInterface(static_cast<ISubtitleRendererFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CSubtitleRendererFilter::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

bool CSubtitleRendererFilter::Accepts(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Subtitle && (mt.subtype == MEDIASUBTYPE_UTF8 || IsScriptSubtype(mt.subtype));
}

STDMETHODIMP CSubtitleRendererFilter::GetSubPicProvider(ISubPicProvider** provider) {
  if (!provider) return E_POINTER;
  *provider = nullptr;
  CAutoLock hold(&m_filterLock);
  if (!m_provider) return E_FAIL;
  return m_provider.CopyTo(provider);
}

HRESULT CSubtitleRendererFilter::StartDocument(const CMediaType& mt) {
  // Whoever holds the previous connection's document keeps it as it was.
  CComPtr<ISubPicProvider> provider;
  auto* document = new (std::nothrow) CStandaloneTextSubtitle;
  if (!document) return E_OUTOFMEMORY;
  // The local provider now holds the document, so an error return below frees it and leaves the
  // document published before in place.
  document->NonDelegatingQueryInterface(IID_ISubPicProvider, reinterpret_cast<void**>(&provider));
  const bool script = mt.majortype == MEDIATYPE_Subtitle && IsScriptSubtype(mt.subtype);
  std::wstring name;
  std::string header;
  if (mt.majortype == MEDIATYPE_Subtitle && mt.pbFormat && mt.cbFormat >= sizeof(SUBTITLEINFO)) {
    const auto* info = reinterpret_cast<const SUBTITLEINFO*>(mt.pbFormat);
    name.assign(info->TrackName, wcsnlen(info->TrackName, 256));
    // The offset comes from the format block, so it has to lie behind the fixed structure and
    // inside the block before the rest is taken as the header.
    if (info->dwOffset >= sizeof(SUBTITLEINFO) && info->dwOffset < mt.cbFormat)
      header.assign(reinterpret_cast<const char*>(mt.pbFormat) + info->dwOffset, mt.cbFormat - info->dwOffset);
  }
  try {
    CAutoLock hold(&document->DocumentLock());
    bool opened = false;
    if (script && !header.empty()) {
      // The header is UTF-8; the mark says so to the text reader.
      std::string bytes = "\xEF\xBB\xBF" + header;
      opened = document->Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), DEFAULT_CHARSET, name);
    }
    // Plain text, a script without a header and a header that cannot be opened all end here, with
    // an empty document whose default style lets cues be shown.
    if (!opened) {
      document->Empty();
      document->name = name;
      document->EnsureDefaultStyle(DEFAULT_CHARSET);
      // The play resolution a file without one gets when opened.
      document->scriptWidth = 384;
      document->scriptHeight = 288;
    }
  } catch (const CSubtitleError& e) {
    return FAILED(e.hr) ? e.hr : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The document is published only once it is complete, and its provider, pointer and cue layout
  // change under one lock, so AddCue copies a matching set. The seen cues go too, as the new
  // document holds none of them.
  CAutoLock hold(&m_filterLock);
  m_provider = provider;
  m_document = document;
  m_script = script;
  m_marginFields = mt.subtype == kSubtypeSsaV4pp ? 4 : 3;
  m_seen.clear();
  return S_OK;
}

HRESULT CSubtitleRendererFilter::AddCue(IMediaSample* sample, REFERENCE_TIME segmentStart) {
  CComPtr<ISubPicProvider> provider;
  CStandaloneTextSubtitle* document = nullptr;
  bool script = false;
  int marginFields = 3;
  {
    // The copied provider keeps the document alive until this cue is done, even if a new
    // connection replaces it in the meantime.
    CAutoLock hold(&m_filterLock);
    provider = m_provider;
    document = m_document;
    script = m_script;
    marginFields = m_marginFields;
  }
  BYTE* bytes = nullptr;
  if (!provider || FAILED(sample->GetPointer(&bytes)) || !bytes) return E_UNEXPECTED;
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = sample->GetTime(&start, &stop);
  if (FAILED(timed)) return VFW_E_SAMPLE_TIME_NOT_SET;
  const int32_t startMs = ToMs(segmentStart + start);
  // GetTime succeeds with a code other than S_OK when the sample has no stop time. The end then
  // equals the start and the default length applies: a cue at 12000 ms ends at 17000.
  int32_t endMs = timed == S_OK ? ToMs(segmentStart + stop) : startMs;
  if (endMs <= startMs) endMs = startMs + kDefaultCueMs;

  std::wstring cue = FromUtf8(bytes, sample->GetActualDataLength());
  try {
    CAutoLock docLock(&document->DocumentLock());
    {
      CAutoLock hold(&m_filterLock);
      // The filter lock was released in between, so a cue for a document since replaced is dropped
      // here. The key is start, end and the whole cue; for scripts that includes the read order,
      // so two lines with equal text and times but different read orders both stay.
      if (document != m_document || !m_seen.emplace(startMs, endMs, cue).second) return S_FALSE;
    }
    if (!script) {
      const std::wstring text = WithLineBreaks(cue);
      if (!text.empty()) document->InsertEntry(text, true, startMs, endMs);
      return S_OK;
    }
    // Fields are cut from the front and the text is whatever remains, so its own commas survive:
    // "3,0,Default,,0,0,20,,Hi, you" gives read order 3, an empty actor and effect, top and bottom
    // margins of 20 and the text "Hi, you". The calls must stay in this order, since each one
    // shortens rest.
    std::wstring rest = cue;
    const int32_t readOrder = ToInt(NextField(rest));
    const int32_t layer = ToInt(NextField(rest));
    const std::wstring style = NextField(rest);
    const std::wstring actor = NextField(rest);
    RECT margins{};
    margins.left = ToInt(NextField(rest));
    margins.right = ToInt(NextField(rest));
    margins.top = margins.bottom = ToInt(NextField(rest));
    if (marginFields == 4) margins.bottom = ToInt(NextField(rest));
    const std::wstring effect = NextField(rest);
    const std::wstring text = WithLineBreaks(rest);
    if (text.empty()) return S_OK;
    document->InsertEntry(text, true, startMs, endMs, style.empty() ? L"Default" : style, actor, effect, margins,
                          layer, readOrder);
  } catch (const CSubtitleError& e) {
    return FAILED(e.hr) ? e.hr : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

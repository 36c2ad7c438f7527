// The DSM splitter's pins, properties, fonts, packet loop and key frames.
#include "dsm_splitter.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "media_helpers.h"

namespace {

CStringW WideKey(const std::string& key) { return CStringW(key.c_str()); }

// A language code as the table's narrow text (codes are ASCII).
std::string Narrow(const CStringW& text) {
  std::string out;
  // Anything outside ASCII becomes '?', because a bare cast would keep only the low byte: U+0165
  // would turn into 'e' and could form a different, valid-looking code.
  for (int i = 0; i < text.GetLength(); ++i) out += char(text[i] < 0x80 ? text[i] : '?');
  return out;
}

}  // namespace

CDSMSplitterFilter::CDSMSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(nullptr, outer, phr, CLSID_DSMSplitterFilter) {}

CDSMSplitterFilter::~CDSMSplitterFilter() {
  RemoveOutputPins();
  m_pFile.reset();
}

// Builds the file object first, then one pin per stream from its tables. A failed open returns
// with m_pFile null, the state the key frame methods test for.
HRESULT CDSMSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  m_pFile.reset();
  HRESULT hr = S_OK;
  // Held in a local until hr is known, so a half-opened file never reaches m_pFile.
  auto file = std::unique_ptr<CDSMSplitterFile>(new (std::nothrow) CDSMSplitterFile(reader, hr, *this, *this));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  m_pFile = std::move(file);

  m_rtNewStart = m_rtCurrent = 0;
  m_rtNewStop = m_rtStop = m_rtDuration = m_pFile->m_rtDuration;

  // std::map keeps the stream ids in ascending order.
  for (const auto& [id, mt] : m_pFile->m_mts) {
    wchar_t name[16];
    swprintf(name, 16, L"Output %02d", int(id));
    CAtlArray<CMediaType> types;
    types.Add(mt);
    HRESULT pinResult = S_OK;
    auto pin = std::make_unique<CBaseSplitterOutputPin>(types, name, this, this, &pinResult);
    CStringW streamName, language;
    auto info = m_pFile->m_sim.find(id);
    if (info != m_pFile->m_sim.end()) {
      for (const auto& [key, value] : info->second) {
        pin->SetProperty(WideKey(key), value);
        if (key == "NAME") streamName = value;
        if (key == "LANG") {
          language = LanguageNameFromIso6392(Narrow(value).c_str());
          // A code the lookup doesn't know is shown as it stands.
          if (language.IsEmpty()) language = value;
        }
      }
    }
    // NAME "Commentary" with a language of English gives "Commentary (English)". With only one of
    // the two, that one is the name; with neither, the pin keeps its "Output 01" style name.
    if (!streamName.IsEmpty() && !language.IsEmpty())
      pin->SetPinName(streamName + L" (" + language + L")");
    else if (!streamName.IsEmpty())
      pin->SetPinName(streamName);
    else if (!language.IsEmpty())
      pin->SetPinName(language);
    AddOutputPin(id, std::move(pin));
  }

  for (const auto& [key, value] : m_pFile->m_fim) SetProperty(WideKey(key), value);

  // Fonts for the subtitle renderers, while the file is open.
  for (size_t i = 0; i < m_resources.GetCount(); ++i) {
    const CDSMResource& r = m_resources[i];
    if (r.mime == L"application/x-truetype-font") FontInstaller().Install(r.data);
  }
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

bool CDSMSplitterFilter::InitDemux() { return true; }

// Dereferences m_pFile unchecked, so CreateOutputPins must have succeeded first.
void CDSMSplitterFilter::SeekDemux(REFERENCE_TIME rt) { m_pFile->Seek(m_pFile->FindSeekPosition(rt)); }

// Handles one packet per pass until the data ends, a request is pending or a delivery fails. All
// three endings return true.
bool CDSMSplitterFilter::RunDemuxLoop() {
  CDSMSplitterFile& f = *m_pFile;
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && !CheckRequest(nullptr) && f.GetRemaining() > 0) {
    int64_t sync = 0;
    int type = 0;
    uint64_t length = 0;
    const CDSMSplitterFile::Search s = f.FindNextPacket(65536, sync, type, length);
    if (s == CDSMSplitterFile::Search::End) break;
    // No packet yet, but going round again tests CheckRequest between search steps.
    if (s == CDSMSplitterFile::Search::Moved) continue;
    const int64_t payload = f.GetPosition();
    if (type == DSMP_SAMPLE) {
      auto p = std::make_unique<Packet>();
      if (f.ReadSampleHeader(length, p.get())) {
        // Times are made relative to the file's first timestamp: with m_rtFirst 5000000, a start
        // of 7000000 becomes 2000000. The NoTime marker must stay unshifted to remain
        // recognisable.
        if (p->Start != Packet::NoTime) {
          p->Start -= f.m_rtFirst;
          p->Stop -= f.m_rtFirst;
        }
        hr = DeliverPacket(std::move(p));
      }
    }
    // Jumps to the packet's end however much of it was read, which also skips other packet types.
    // Payload 100 with length 50 gives 150; a length that would overflow the sum is clamped to
    // INT64_MAX.
    f.Seek(length > uint64_t(INT64_MAX - payload) ? INT64_MAX : payload + int64_t(length));
  }
  return true;
}

STDMETHODIMP CDSMSplitterFilter::GetKeyFrameCount(UINT& frames) {
  if (!m_pFile) return E_UNEXPECTED;
  frames = UINT(m_pFile->m_sps.size());
  return S_OK;
}

STDMETHODIMP CDSMSplitterFilter::GetKeyFrames(const GUID* format, REFERENCE_TIME* frames, UINT& count) {
  if (!format || !frames) return E_POINTER;
  if (!m_pFile) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  // Never more than the caller has room for.
  const UINT written = UINT(std::min<size_t>(count, m_pFile->m_sps.size()));
  for (UINT i = 0; i < written; ++i) frames[i] = m_pFile->m_sps[i].rt;
  // On entry count is the caller's capacity, on return the number written: room for 10 with 4 key
  // frames returns 4.
  count = written;
  return S_OK;
}

CDSMSourceFilter::CDSMSourceFilter(LPUNKNOWN outer, HRESULT* phr) : CDSMSplitterFilter(outer, phr) {
  // Replaces the splitter's class id that the base constructor passed on.
  m_clsid = CLSID_DSMSourceFilter;
  m_pInput.reset();
}

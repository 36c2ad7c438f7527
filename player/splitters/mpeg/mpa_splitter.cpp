// The MPEG audio splitter's pin, properties and frame loop.
#include "mpa_splitter.h"

#include "seams/seams.h"

using namespace mpeg;

// Feeds one output pin with frames pulled from a CMpaSplitterFile, stamping each from a running
// clock. CreateOutputPins builds the parser; m_file stays null when that fails, which InitDemux
// and GetDuration test for. SeekDemux then sets the byte position and m_rtCur together, and
// RunDemuxLoop carries both forward frame by frame. Both dereference m_file, so they may run only
// after InitDemux has returned true.
CMpaSplitterFilter::CMpaSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(nullptr, outer, phr, CLSID_MpaSplitterFilter) {}

CMpaSplitterFilter::~CMpaSplitterFilter() {
  RemoveOutputPins();
  m_file.reset();
}

STDMETHODIMP CMpaSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMpaSplitterFilter::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  if (!m_file) return VFW_E_NOT_CONNECTED;
  *duration = m_file->GetDurationEstimate();
  return S_OK;
}

HRESULT CMpaSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  // The old parser goes first, so that a failure below leaves m_file null and GetDuration cannot
  // answer for the previous source.
  m_file.reset();
  HRESULT hr = S_OK;
  auto file = std::unique_ptr<CMpaSplitterFile>(new (std::nothrow) CMpaSplitterFile(reader, hr));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  m_file = std::move(file);

  CAtlArray<CMediaType> types;
  types.Add(m_file->MediaType());
  HRESULT pinResult = S_OK;
  AddOutputPin(0, std::make_unique<CBaseSplitterOutputPin>(types, L"Audio", this, this, &pinResult));

  m_rtCurrent = 0;
  m_rtNewStart = 0;
  m_rtDuration = m_rtStop = m_rtNewStop = m_file->GetDurationEstimate();

  CStringW title, year, text;
  // The year joins only a title that exists: "Song" and "1999" give "Song (1999)". The emptiness
  // tests are needed because an ID3v1 tag stores its blank fields too.
  if (m_file->FindTag("TIT2", title) && m_file->FindTag("TYER", year) && !title.IsEmpty() && !year.IsEmpty())
    title += L" (" + year + L")";
  if (!title.IsEmpty()) SetProperty(L"TITL", title);
  if (m_file->FindTag("TPE1", text)) SetProperty(L"AUTH", text);
  if (m_file->FindTag("TCOP", text)) SetProperty(L"CPYR", text);
  if (m_file->FindTag("COMM", text)) SetProperty(L"DESC", text);
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

bool CMpaSplitterFilter::InitDemux() { return m_file != nullptr; }

void CMpaSplitterFilter::SeekDemux(REFERENCE_TIME rt) {
  CMpaSplitterFile& f = *m_file;
  const REFERENCE_TIME duration = f.GetDurationEstimate();
  if (rt > 0 && duration > 0) {
    const int64_t span = f.GetAudioEnd() - f.GetAudioStart();
    // Bytes are taken as proportional to time: 25 s of 100 s in a span of 1,600,000 bytes lands
    // 400,000 bytes after the audio start. That is rarely a frame boundary; the next FindNextFrame
    // searches for one from there.
    f.Seek(f.GetAudioStart() + int64_t(double(rt) / duration * span));
    m_rtCur = rt;
  } else {
    f.Seek(f.GetAudioStart());
    m_rtCur = 0;
  }
}

bool CMpaSplitterFilter::RunDemuxLoop() {
  CMpaSplitterFile& f = *m_file;
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && !CheckRequest(nullptr)) {
    // Nine bytes is the longest ADTS header, the least FindNextFrame needs in that mode.
    if (f.GetPosition() >= f.GetAudioEnd() - 9) break;
    int size = 0;
    REFERENCE_TIME duration = 0;
    const int64_t at = f.GetPosition();
    if (!f.FindNextFrame(size, duration, 8192)) {
      // Nothing will arrive on a complete file: move on rather than spin.
      if (f.GetPosition() <= at) f.Seek(at + 1);
      if (!f.IsRandomAccess()) qm::seams::SleepMs(1);
      continue;
    }
    auto p = std::make_unique<Packet>();
    p->StreamId = 0;
    p->SetCount(size_t(size));
    if (FAILED(f.ReadBytes(p->GetData(), size))) break;
    p->Start = m_rtCur;
    p->Stop = m_rtCur + duration;
    p->SyncPoint = TRUE;
    hr = DeliverPacket(std::move(p));
    m_rtCur += duration;
  }
  return true;
}

CMpaSourceFilter::CMpaSourceFilter(LPUNKNOWN outer, HRESULT* phr) : CMpaSplitterFilter(outer, phr) {
  m_clsid = CLSID_MpaSourceFilter;
  m_pInput.reset();
}

// The subtitle source's pin: loading, samples, positions and seeking (see
// subtitle_source.h).
#include "subtitle_source.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "player/splitters/matroska/player_media_types.h"
#include "subtitle_event.h"

CSubtitleStream::CSubtitleStream(LPCWSTR fileName, CSource* filter, HRESULT* phr)
    : CBaseStream(L"Subtitle stream", filter, phr) {
  CAutoLock lock(&m_cSharedState);
  if (FAILED(*phr)) return;
  *phr = Load(fileName);
  if (FAILED(*phr)) m_subtitle.Empty();
}

HRESULT CSubtitleStream::Load(LPCWSTR fileName) {
  try {
    if (!m_subtitle.Open(fileName, DEFAULT_CHARSET, L"")) return E_FAIL;
    m_subtitle.EnsureDefaultStyle(DEFAULT_CHARSET);
    // Must come before the end times are read below, which are taken as milliseconds.
    m_subtitle.FramesToMilliseconds(kFrameRate);
    m_subtitle.SortEntries();
  } catch (const CSubtitleError& e) {
    return FAILED(e.hr) ? e.hr : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  int64_t lastEnd = 0;
  // The last entry need not end last, so all ends are compared.
  for (int32_t i = 0; i < m_subtitle.GetEntryCount(); ++i) lastEnd = std::max<int64_t>(lastEnd, m_subtitle.GetEntry(i).end);
  // Milliseconds to 100 ns units: an end of 2500 gives 25000000. Without entries, or with no end
  // above zero, the duration stays 0 and the load fails.
  m_rtDuration = m_rtStop = lastEnd * 10000;
  return m_rtDuration > 0 ? S_OK : E_FAIL;
}

HRESULT CSubtitleStream::GetMediaType(CMediaType* pmt) {
  return static_cast<CSubtitleSource*>(m_pFilter)->GetOutputMediaType(pmt);
}

HRESULT CSubtitleStream::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mt;
  GetMediaType(&mt);
  // The format block with the script header is not compared.
  return pmt->majortype == mt.majortype && pmt->subtype == mt.subtype ? S_OK : E_FAIL;
}

HRESULT CSubtitleStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  properties->cBuffers = 1;
  properties->cbBuffer = kBufferSize;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(properties, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than it was asked for.
  return actual.cbBuffer < kBufferSize ? E_FAIL : S_OK;
}

void CSubtitleStream::PositionAtStart() {
  const REFERENCE_TIME ms = m_rtStart / 10000;
  // Clamped before narrowing, so a far start time cannot wrap to a wrong entry.
  const int32_t t = int32_t(std::clamp<REFERENCE_TIME>(ms, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
  const int32_t entry = m_subtitle.FindEntryAt(t, kFrameRate);
  // A negative look-up result starts at the first entry. With t = 5000, an entry found that ends
  // at 5000 is passed over for the next one.
  m_position = entry < 0 ? 0 : entry;
  // An entry already over at the start time is not sent.
  if (entry >= 0 && m_subtitle.EntryEndMs(entry, kFrameRate) <= t) m_position = entry + 1;
}

HRESULT CSubtitleStream::OnThreadCreate() {
  CAutoLock lock(&m_cSharedState);
  PositionAtStart();
  return S_OK;
}

HRESULT CSubtitleStream::FillBuffer(IMediaSample* sample) {
  CAutoLock lock(&m_cSharedState);
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || !buffer) return S_FALSE;
  AM_MEDIA_TYPE* attached = nullptr;
  // A type attached to the sample is a format change; it is adopted before the type check below.
  // The returned structure is ours to free, and mt holds a copy.
  if (sample->GetMediaType(&attached) == S_OK && attached) {
    CMediaType mt(*attached);
    DeleteMediaType(attached);
    SetMediaType(&mt);
  }
  if (m_position >= m_subtitle.GetEntryCount()) return S_FALSE;
  // S_FALSE tells the worker loop that the stream has ended. An entry starting exactly at the stop
  // time is not sent.
  if (m_subtitle.GetEntry(m_position).start >= m_rtStop / 10000) return S_FALSE;
  if (m_mt.majortype != MEDIATYPE_Subtitle || m_mt.subtype != MEDIASUBTYPE_ASS) return S_FALSE;

  std::string line;
  try {
    line = SubtitleEventLine(m_subtitle.GetEntry(m_position), m_subtitle.EntryTextWide(m_position, true));
  } catch (const CSubtitleError& e) {
    return FAILED(e.hr) ? e.hr : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // A line longer than the buffer is cut at the last whole character that
  // fits, never written past it.
  const size_t length = Utf8CutLength(line, size_t(std::max(0L, sample->GetSize())));
  memcpy(buffer, line.data(), length);
  sample->SetActualDataLength(long(length));

  const STSEntry& e = m_subtitle.GetEntry(m_position);
  // Sample times count from the start position and shrink with the rate: an entry at 12000 ms,
  // played from 10 s at rate 2, starts at 10000000, or 1 s. One already showing at the start
  // position gets a negative start.
  REFERENCE_TIME start = REFERENCE_TIME((10000.0 * e.start - double(m_rtStart)) / m_dRateSeeking);
  REFERENCE_TIME stop = REFERENCE_TIME((10000.0 * e.end - double(m_rtStart)) / m_dRateSeeking);
  sample->SetTime(&start, &stop);
  // Moved on only once the sample is filled, so a failed conversion above leaves the position
  // unchanged.
  ++m_position;
  sample->SetSyncPoint(TRUE);
  if (m_bDiscontinuity) {
    sample->SetDiscontinuity(TRUE);
    m_bDiscontinuity = FALSE;
  }
  return S_OK;
}

HRESULT CSubtitleStream::ChangeStart() {
  {
    CAutoLock lock(&m_cSharedState);
    // The inner scope drops the lock before the restart: the worker takes the same lock in
    // FillBuffer, and waiting for it while holding the lock would deadlock.
    PositionAtStart();
  }
  UpdateFromSeek();
  return S_OK;
}

HRESULT CSubtitleStream::ChangeStop() {
  // FillBuffer compares each entry with the stop time as it goes, so no position is worked out
  // here.
  UpdateFromSeek();
  return S_OK;
}

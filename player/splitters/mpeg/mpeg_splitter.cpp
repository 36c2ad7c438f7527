// The MPEG splitter's pins and stream selection.
#include "mpeg_splitter.h"

#include <algorithm>
#include <cwchar>

#include "mpeg_output_pin.h"

using namespace mpeg;

namespace {

// Opens a source through the parser, gives each stream kind at most one output pin, and lets a
// player move those pins between streams. CreateOutputPins builds the parser in m_file, whose
// survey fills the stream lists, and binds each pin to a stream id. The selection methods number
// the streams of the three lists in one run, which Locate resolves, and find the stream now
// showing by asking for a pin with its id. The names below are indexed by list number.
const wchar_t* const kListNames[kListCount] = {L"Video", L"Audio", L"Subtitle"};

}  // namespace

CMpegSplitterFilter::CMpegSplitterFilter(LPUNKNOWN outer, HRESULT* phr, const CLSID& clsid)
    : CBaseSplitterFilter(nullptr, outer, phr, clsid) {}

CMpegSplitterFilter::~CMpegSplitterFilter() {
  // Members of this class are destroyed before the base class is, so the pins are removed here,
  // while the parser still exists.
  RemoveOutputPins();
  m_file.reset();
}

STDMETHODIMP CMpegSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IAMStreamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpegSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  // The old parser goes first: after a failed open m_file stays null, and Count and Locate then
  // find no streams.
  m_file.reset();
  HRESULT hr = S_OK;
  auto file = std::unique_ptr<CMpegSplitterFile>(new (std::nothrow) CMpegSplitterFile(reader, hr));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  m_file = std::move(file);

  m_rtCurrent = 0;
  m_rtNewStart = m_rtDuration = m_rtStop = m_rtNewStop = 0;

  for (int list = 0; list < kListCount; ++list) {
    // The first stream whose pin is accepted ends the search for its kind; a stream that fails
    // leaves the turn to the next.
    for (const MpegStream& s : m_file->Streams(list)) {
      CAtlArray<CMediaType> types;
      types.Add(s.mt);
      HRESULT pinResult = S_OK;
      auto pin = std::make_unique<CMpegSplitterOutputPin>(types, kListNames[list], this, this, &pinResult);
      if (SUCCEEDED(pinResult) && AddOutputPin(s.Id(), std::move(pin)) == S_OK) break;
    }
  }

  if (m_file->IsRandomAccess() && m_file->ByteRate()) {
    // Bytes over bytes a second, in 100 ns units: 3000000 bytes at 1000000 a second give 30000000,
    // or 3 s.
    m_rtDuration = m_rtStop = m_rtNewStop = 10000000 * m_file->GetAvailableLength() / m_file->ByteRate();
    // The byte rate is measured between the first and the last stamped
    // unit, so the estimate misses most of the last unit: a short file read
    // 2.99 s for 3.02 s, and its clock said 00:02. The file lasts at least
    // as long as its stamps span and one video frame.
    const REFERENCE_TIME stamped = m_file->LastPts() - m_file->FirstPts();
    if (m_file->FirstPts() != CMpegSplitterFile::kNoPts && stamped > 0) {
      const REFERENCE_TIME atLeast = stamped + FirstVideoFramePeriod();
      if (atLeast > m_rtDuration) m_rtDuration = m_rtStop = m_rtNewStop = atLeast;
    }
  }
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

// The frame period of the first video stream's type; 0 without one.
REFERENCE_TIME CMpegSplitterFilter::FirstVideoFramePeriod() const {
  for (int list = 0; list < kListCount; ++list)
    for (const MpegStream& s : m_file->Streams(list)) {
      const CMediaType& mt = s.mt;
      // The subpicture type that ScanFile adds is video by major type but has no format block, so
      // it is passed over.
      if (mt.majortype != MEDIATYPE_Video || !mt.pbFormat) continue;
      // An MPEG-1 format block begins with a VIDEOINFOHEADER, and the MPEG-2 one below with a
      // VIDEOINFOHEADER2, so one cast serves both types of each pair once the size is checked.
      if ((mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo) &&
          mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return std::max<REFERENCE_TIME>(0, reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame);
      if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2_VIDEO) &&
          mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return std::max<REFERENCE_TIME>(0, reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame);
    }
  return 0;
}

// --- stream selection ------------------------------------------------------

bool CMpegSplitterFilter::Locate(long index, int& list, MpegStream& stream) {
  if (!m_file || index < 0) return false;
  // With 2 video, 3 audio and 1 subtitle streams, index 4 is past the video list, becomes 2 and
  // names the third audio stream.
  for (list = 0; list < kListCount; ++list) {
    std::vector<MpegStream> streams = m_file->Streams(list);
    if (size_t(index) < streams.size()) {
      stream = streams[size_t(index)];
      return true;
    }
    index -= long(streams.size());
  }
  return false;
}

STDMETHODIMP CMpegSplitterFilter::Count(DWORD* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (m_file)
    for (int list = 0; list < kListCount; ++list) *count += DWORD(m_file->Streams(list).size());
  return S_OK;
}

STDMETHODIMP CMpegSplitterFilter::Info(long index, AM_MEDIA_TYPE** mt, DWORD* flags, LCID* lcid, DWORD* group,
                                       WCHAR** name, IUnknown** object, IUnknown** unknown) {
  int list = 0;
  MpegStream s;
  if (!Locate(index, list, s)) return S_OK;
  if (mt) *mt = CreateMediaType(&s.mt);
  if (flags) *flags = FindOutputPin(s.Id()) ? AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE : 0;
  if (lcid) *lcid = 0;
  // The list number is the group, so the exclusive flag above applies within one stream kind.
  if (group) *group = DWORD(list);
  if (object) *object = nullptr;
  if (unknown) *unknown = nullptr;
  if (name) {
    wchar_t text[64];
    // Pid 0x100 with PES id 0xE0 and a zero last field reads "Video (0100,e0,00)".
    swprintf(text, 64, L"%ls (%04x,%02x,%02x)", kListNames[list], unsigned(s.pid), unsigned(s.pesid),
             unsigned(s.ps1id));
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    *name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (!*name) return E_OUTOFMEMORY;
    memcpy(*name, text, bytes);
  }
  return S_OK;
}

STDMETHODIMP CMpegSplitterFilter::Enable(long index, DWORD flags) {
  if (!(flags & AMSTREAMSELECTENABLE_ENABLE)) return E_NOTIMPL;
  int list = 0;
  MpegStream target;
  if (!Locate(index, list, target)) return S_FALSE;

  // The pointer pinned refers into this copy, so the copy must outlive the remapping.
  const std::vector<MpegStream> same = m_file->Streams(list);
  const MpegStream* pinned = nullptr;
  for (const MpegStream& s : same)
    if (FindOutputPin(s.Id())) {
      pinned = &s;
      break;
    }
  if (!pinned) return S_FALSE;
  HRESULT hr = RemapOutputPin(pinned->Id(), target.Id(), &target.mt);
  if (FAILED(hr)) return hr;

  // In a transport stream the other pins follow to the same program.
  MpegProgram program;
  // Program and PES streams are registered with pid 0, which ProgramOfPid refuses, so for them the
  // change ends here.
  if (!m_file->ProgramOfPid(target.pid, program)) return S_OK;
  for (int other = 0; other < kListCount; ++other) {
    if (other == list) continue;
    const std::vector<MpegStream> streams = m_file->Streams(other);
    const MpegStream* current = nullptr;
    for (const MpegStream& s : streams)
      if (FindOutputPin(s.Id())) {
        current = &s;
        break;
      }
    if (!current) continue;
    // The pids are tried in program table order, and the first one found in the other list wins.
    for (WORD pid : program.pids) {
      const MpegStream* match = nullptr;
      for (const MpegStream& s : streams)
        if (s.pid == pid) {
          match = &s;
          break;
        }
      if (!match) continue;
      // A failure here does not undo the selection already made, which still returns S_OK.
      if (match->Id() != current->Id()) RemapOutputPin(current->Id(), match->Id(), &match->mt);
      break;
    }
  }
  return S_OK;
}

CMpegSourceFilter::CMpegSourceFilter(LPUNKNOWN outer, HRESULT* phr, const CLSID& clsid)
    : CMpegSplitterFilter(outer, phr, clsid) {
  // The source filter opens its file by name and has no use for an input pin.
  m_pInput.reset();
}

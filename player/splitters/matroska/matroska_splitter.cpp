// Opening a Matroska file: the pins, their types and properties, the
// title, attachments, fonts and chapters; ITrackInfo.
#include "matroska_splitter.h"

#include <oleauto.h>

#include <algorithm>
#include <cstring>

#include "matroska_output_pin.h"
#include "media_helpers.h"

using namespace MatroskaReader;

namespace {
// Track numbers below this are looked up by index.
constexpr DWORD kTracksByNumber = 128;

// The MPEG video sequence header of a frame with what belongs to it
// (extensions and user data), up to the next start code of another kind
// (a group or a picture); empty when the frame has none.
CBinaryValue SequenceHeaderOf(const CBinaryValue& frame) {
  const size_t n = frame.size();
  auto startCodeAt = [&](size_t i) { return i + 3 < n && frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1; };
  size_t begin = 0;
  while (begin < n && !(startCodeAt(begin) && frame[begin + 3] == 0xB3)) ++begin;
  if (begin >= n) return {};
  size_t end = begin + 4;
  while (end < n && !(startCodeAt(end) && frame[end + 3] != 0xB5 && frame[end + 3] != 0xB2)) ++end;
  CBinaryValue header;
  header.assign(frame.begin() + ptrdiff_t(begin), frame.begin() + ptrdiff_t(end));
  return header;
}
}  // namespace

// A cache of 512 KiB rather than a few KiB: every cache fill is a trip
// through the upstream reader, which costs about 2 ms under Wine's file
// source, so small fills held demultiplexing to a few MiB/s. Nor larger: the
// cached file keeps four blocks of that size (the cache, the block before
// and two read ahead), each new memory touched page by page as it is first
// filled, and at 1 MiB that cost a file of ten thousand small frames a third
// of its pass; at 256 KiB and below a large file's pass slows with the
// number of fills (bench/matroska-bench.sh).
CMatroskaReaderFile::CMatroskaReaderFile(IAsyncReader* reader, HRESULT& hr)
    : m_file(reader, hr, kMatroskaReadCache, false, false) {
  // A straight pass reads the next block while this one is demultiplexed.
  m_file.SetReadAhead(true);
  m_length = std::max<int64_t>(m_file.GetAvailableLength(), 0);
  if (SUCCEEDED(hr)) hr = Init();
}

void CMatroskaReaderFile::Seek(int64_t position) {
  m_pos = std::clamp<int64_t>(position, 0, m_length);
}

HRESULT CMatroskaReaderFile::ReadBytes(void* data, int64_t count) {
  if (count < 0) return E_INVALIDARG;
  const int64_t offset = m_pos - m_windowPos;
  if (offset >= 0 && offset <= m_windowLength && count <= m_windowLength - offset) {
    memcpy(data, m_window + offset, size_t(count));
    m_pos += count;
    return S_OK;
  }
  // Headers and the values in them are a few bytes; a fill for them brings
  // the block's header and a small frame after it.
  constexpr int64_t kSmallRead = 64;
  if (count > kSmallRead) return ReadThrough(data, count);
  const int64_t fill = std::min<int64_t>(kMatroskaReadWindow, m_length - m_pos);
  if (fill < count) return ReadThrough(data, count);  // the data ends within it
  m_windowLength = 0;
  m_file.Seek(m_pos);
  if (m_file.ReadBytes(m_window, fill) != S_OK) return ReadThrough(data, count);
  m_windowPos = m_pos, m_windowLength = fill;
  memcpy(data, m_window, size_t(count));
  m_pos += count;
  return S_OK;
}

HRESULT CMatroskaReaderFile::ReadThrough(void* data, int64_t count) {
  m_file.Seek(m_pos);
  const HRESULT hr = m_file.ReadBytes(static_cast<BYTE*>(data), count);
  m_pos = m_file.GetPosition();
  return hr;
}

CMatroskaSplitterFilter::CMatroskaSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(NAME("CMatroskaSplitterFilter"), outer, phr, CLSID_MatroskaSplitter) {}

CMatroskaSplitterFilter::~CMatroskaSplitterFilter() {
  // The worker thread is gone (the base stops it when the filter stops);
  // the pins point at records of the file, so they go first.
  RemoveOutputPins();
  orderedTracks.clear();
  tracksByNumber.clear();
  blockNode.reset(), clusterNode.reset(), segmentNode.reset();
  file.reset();
}

STDMETHODIMP CMatroskaSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ITrackInfo) return GetInterface(static_cast<ITrackInfo*>(this), ppv);
  return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMatroskaSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  blockNode.reset(), clusterNode.reset(), segmentNode.reset();
  orderedTracks.clear();
  tracksByNumber.clear();
  distinctTracks = 0;
  file.reset();
  // Data that does not start with the EBML header's ID is refused before the
  // reader fills its half-megabyte cache and starts reading ahead: that cost
  // 1-2.5 ms of opening every other kind of file offered to this splitter.
  BYTE head[4] = {};
  if (reader->SyncRead(0, 4, head) != S_OK || memcmp(head, "\x1A\x45\xDF\xA3", 4) != 0) return E_FAIL;
  HRESULT hr = S_OK;
  file.reset(new (std::nothrow) CMatroskaReaderFile(reader, hr));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    file.reset();
    return hr;
  }
  m_rtNewStart = m_rtCurrent = 0;
  m_rtNewStop = m_rtStop = m_rtDuration = 0;
  int videos = 1, audios = 1, subtitles = 1;
  Segment& segment = file->segment;
  for (auto& tracks : segment.Tracks) {
    for (auto& entry : *tracks) {
      TrackEntry& t = *entry;
      if (!t.DecodeContent(t.CodecPrivate, kScopeCodecPrivate)) continue;
      // MPEG-2 video may go without private data (the sequence header is in
      // the stream, as some muxers write it): the first frame's header then
      // stands for it.
      if (t.TrackType == kTrackVideo && t.CodecPrivate.empty() && t.CodecIdText() == "V_MPEG2") {
        CBinaryValue frame;
        if (ReadFirstFrame(t, frame)) t.CodecPrivate = SequenceHeaderOf(frame);
      }
      wchar_t label[32] = L"";
      switch (t.TrackType.Get()) {
        case kTrackVideo: wsprintfW(label, L"Video %d", videos++); break;
        case kTrackAudio: wsprintfW(label, L"Audio %d", audios++); break;
        case kTrackSubtitle:
          if (subtitles == 1) InstallEmbeddedFonts();
          wsprintfW(label, L"Subtitle %d", subtitles++);
          break;
        default: continue;
      }
      CAtlArray<CMediaType> types;
      if (!MatroskaTrackMediaTypes(t, types)) continue;
      CStringW name = MatroskaPinName(t, label);
      HRESULT pinResult = S_OK;
      auto pin = std::make_unique<CMatroskaSplitterOutputPin>(REFERENCE_TIME(t.DefaultDuration.Get() / 100), types,
                                                              name, this, this, &pinResult);
      if (!t.Name.empty()) pin->SetProperty(L"NAME", t.Name.c_str());
      if (t.Language.Text().size() == 3) pin->SetProperty(L"LANG", CStringW(t.Language.c_str()));
      const DWORD id = DWORD(t.TrackNumber.Get());
      if (FAILED(AddOutputPin(id, std::move(pin)))) continue;
      if (!PinnedTrack(id)) ++distinctTracks;
      orderedTracks.push_back(&t);
      if (id < kTracksByNumber) {
        if (tracksByNumber.size() <= id) tracksByNumber.resize(id + 1);
        tracksByNumber[id] = &t;
      }
    }
  }
  if (file->IsRandomAccess()) {
    m_rtDuration = REFERENCE_TIME(segment.Info.Duration.Get() * double(segment.Info.TimecodeScale.Get()) / 100);
    m_rtNewStop = m_rtStop = m_rtDuration;
  }
  SetProperty(L"TITL", segment.Info.Title.c_str());

  // Attachments: only those whose data lies within the file are read.
  const uint64_t available = uint64_t(file->GetAvailableLength());
  for (auto& attachments : segment.Attachments) {
    for (auto& a : *attachments) {
      if (a->FileDataPos > available || a->FileDataLen > available - a->FileDataPos || a->FileDataLen > MAXDWORD)
        continue;
      std::vector<BYTE> data(size_t(a->FileDataLen));
      file->Seek(int64_t(a->FileDataPos));
      if (!data.empty() && file->ReadBytes(data.data(), int64_t(data.size())) != S_OK) continue;
      AppendResource(a->FileName.c_str(), a->FileDescription.c_str(), CStringW(a->FileMimeType.c_str()),
                     data.data(), DWORD(data.size()), 0);
    }
  }

  if (ChapterAtom* edition = segment.LookupChapterAtom(0, 0)) {
    char two[3] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, two, 3);
    CStringW three = Iso6391ToIso6392(two);
    char language[4] = "eng";
    if (three.GetLength() >= 3)
      for (int i = 0; i < 3; ++i) language[i] = char(three[i]);
    std::vector<const ChapterAtom*> walk;
    AddChapters(language, edition, 0, walk);
  }
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

void CMatroskaSplitterFilter::AddChapters(const char* language, ChapterAtom* atom, int depth,
                                          std::vector<const ChapterAtom*>& walk) {
  // Atoms already on the walk (looping or repeated UIDs) are not entered again.
  walk.push_back(atom);
  CStringW prefix;
  for (int i = 0; i < depth; ++i) prefix += L"+";
  if (depth > 0) prefix += L" ";
  for (auto& child : atom->ChapterAtoms) {
    ChapterAtom* found = file->segment.LookupChapterAtom(child->ChapterUID, 0);
    if (!found || std::find(walk.begin(), walk.end(), found) != walk.end()) continue;
    CStringW title;
    for (auto& display : found->ChapterDisplays)
      if (display->ChapLanguage.Text() == language) title = display->ChapString.c_str();
    if (title.IsEmpty())
      for (auto& display : found->ChapterDisplays)
        if (!display->ChapString.empty()) {
          title = display->ChapString.c_str();
          break;
        }
    AppendChapter(REFERENCE_TIME(found->ChapterTimeStart.Get() / 100) - file->startTime, prefix + title);
    if (!found->ChapterAtoms.empty()) AddChapters(language, found, depth + 1, walk);
  }
}

void CMatroskaSplitterFilter::InstallEmbeddedFonts() {
  const uint64_t available = uint64_t(file->GetAvailableLength());
  for (auto& attachments : file->segment.Attachments)
    for (auto& a : *attachments) {
      if (a->FileMimeType != "application/x-truetype-font") continue;
      if (a->FileDataPos > available || a->FileDataLen > available - a->FileDataPos || a->FileDataLen > MAXDWORD)
        continue;
      std::vector<BYTE> data(size_t(a->FileDataLen));
      file->Seek(int64_t(a->FileDataPos));
      if (!data.empty() && file->ReadBytes(data.data(), int64_t(data.size())) == S_OK)
        m_fontinst.Install(data.data(), UINT(data.size()));
    }
}

// --- ITrackInfo ----------------------------------------------------------------

TrackEntry* CMatroskaSplitterFilter::Track(UINT index) {
  return index < orderedTracks.size() ? orderedTracks[index] : nullptr;
}

UINT CMatroskaSplitterFilter::GetTrackCount() { return distinctTracks; }

BOOL CMatroskaSplitterFilter::GetTrackSummary(UINT index, void* out) {
  TrackEntry* t = Track(index);
  if (!t || !out) return FALSE;
  auto* s = static_cast<TrackSummary*>(out);
  s->Type = BYTE(t->TrackType.Get());
  s->FlagDefault = t->FlagDefault != 0;
  s->FlagLacing = t->FlagLacing != 0;
  s->MinCache = UINT(t->MinCache.Get());
  s->MaxCache = UINT(t->MaxCache.Get());
  memset(s->Language, 0, 4);
  strncpy(s->Language, t->Language.empty() ? "eng" : t->Language.c_str(), 3);
  return TRUE;
}

BOOL CMatroskaSplitterFilter::GetTrackFormatDetails(UINT index, void* out) {
  TrackEntry* t = Track(index);
  if (!t || !out) return FALSE;
  if (t->TrackType == kTrackVideo) {
    auto* d = static_cast<TrackVideoDetails*>(out);
    d->Interlaced = t->Video.FlagInterlaced != 0;
    d->PixelWidth = UINT(t->Video.PixelWidth.Get());
    d->PixelHeight = UINT(t->Video.PixelHeight.Get());
    d->DisplayWidth = UINT(t->Video.DisplayWidth.Get());
    d->DisplayHeight = UINT(t->Video.DisplayHeight.Get());
    d->DisplayUnit = BYTE(t->Video.DisplayUnit.Get());
    d->AspectRatioType = BYTE(t->Video.AspectRatioType.Get());
    return TRUE;
  }
  if (t->TrackType == kTrackAudio) {
    auto* d = static_cast<TrackAudioDetails*>(out);
    d->SamplingFrequency = FLOAT(t->Audio.SamplingFrequency.Get());
    d->OutputSamplingFrequency = FLOAT(t->Audio.OutputSamplingFrequency.Get());
    d->Channels = UINT(t->Audio.Channels.Get());
    d->BitDepth = UINT(t->Audio.BitDepth.Get());
    return TRUE;
  }
  return FALSE;
}

namespace {
BSTR Text(const std::wstring& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }
BSTR Text(const std::string& s) { return Text(std::wstring(s.begin(), s.end())); }
}  // namespace

BSTR CMatroskaSplitterFilter::GetTrackCodecId(UINT index) {
  TrackEntry* t = Track(index);
  return t ? Text(t->CodecIdText()) : nullptr;
}
BSTR CMatroskaSplitterFilter::GetTrackName(UINT index) {
  TrackEntry* t = Track(index);
  return t ? Text(t->Name) : nullptr;
}
BSTR CMatroskaSplitterFilter::GetTrackCodecName(UINT index) {
  TrackEntry* t = Track(index);
  return t ? Text(t->CodecName) : nullptr;
}
BSTR CMatroskaSplitterFilter::GetTrackCodecInfoUrl(UINT index) {
  TrackEntry* t = Track(index);
  return t ? Text(t->CodecInfoURL) : nullptr;
}
BSTR CMatroskaSplitterFilter::GetTrackCodecDownloadUrl(UINT index) {
  TrackEntry* t = Track(index);
  return t ? Text(t->CodecDownloadURL) : nullptr;
}

CMatroskaSourceFilter::CMatroskaSourceFilter(LPUNKNOWN outer, HRESULT* phr) : CMatroskaSplitterFilter(outer, phr) {
  m_clsid = CLSID_MatroskaSource;
  m_pInput.reset();
}

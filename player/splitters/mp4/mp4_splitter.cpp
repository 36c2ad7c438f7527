// Opening an MP4 file into pins, chapters and properties; the key-frame
// list.
#include "mp4_splitter.h"

#include <algorithm>
#include <new>

#include "media_helpers.h"
#include "reference_time.h"

// Opens an MP4 file and turns its usable tracks into output pins, then serves chapters, tags and
// key-frame times. CreateOutputPins builds the file object first, since every later step reads
// through its movie, and each track that gets a pin also gets a TrackPosition holding its
// edit-list shift and sorted sync samples. Those positions point into the movie that m_pFile owns,
// so they are cleared before the file is replaced or released. The key-frame queries use the same
// positions and take m_csTables around their table lookups.
CMP4SplitterFilter::CMP4SplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(L"CMP4SplitterFilter", outer, phr, CLSID_MP4SplitterFilter) {}

// The positions hold track pointers owned by the file's movie, so they go before the file does.
CMP4SplitterFilter::~CMP4SplitterFilter() {
  RemoveOutputPins();
  m_TrackPositions.clear();
  m_pFile.reset();
}

STDMETHODIMP CMP4SplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

namespace {

// Up to eight bytes, most significant first: 00 00 02 58 gives 600. Four-byte values come back
// non-negative, so a caller with a signed 32-bit field must extend the sign itself; eight-byte
// values already carry theirs.
int64_t BigEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return int64_t(v);
}

}  // namespace

// Returns the amount to add to a composition time, in the track's media time scale. A missing,
// undersized, oversized or unreadable list gives 0, as does a list made of empty edits alone.
int64_t Mp4EditListShift(KX3_Track& track) {
  // "elst": version, flags, entry count, then per entry the segment's
  // duration (movie time scale), the media time it shows from (-1: an
  // empty edit, a delay) and a rate; 32-bit fields in version 0, 64-bit
  // duration and time in version 1. The first edit that shows media gives
  // the start: its media time, after the empty edits before it. Later
  // edits (cuts, repeats) are not followed.
  auto* elst = dynamic_cast<KX3_UnknownAtom*>(track.GetTrakAtom()->FindChild("edts/elst"));
  KX3_ByteStream* stream = elst ? elst->GetSourceStream() : nullptr;
  const uint64_t size = elst ? elst->GetPayloadSize() : 0;
  // Eight bytes cover the version, flags and entry count read below. A movie time scale of 0 is
  // refused because the shift divides by it.
  if (!stream || size < 8 || size > kMaxEditListBytes || track.GetMovieTimeScale() == 0) return 0;
  std::vector<uint8_t> bytes(size_t(size), 0);
  uint64_t was = 0;
  // The stream is shared with the other readers of the file, so its position is put back whether
  // or not the read succeeds.
  stream->Tell(was);
  const bool read = stream->Seek(elst->GetSourcePosition()) == KX3_OK && stream->Read(bytes.data(), uint32_t(size)) == KX3_OK;
  stream->Seek(was);
  if (!read) return 0;
  const int wide = bytes[0] == 1 ? 8 : 4;
  // Duration and media time of the chosen width plus the four-byte rate: 12 bytes in version 0, 20
  // in version 1.
  const size_t entry = size_t(2 * wide + 4);
  // The stored count is capped by the entries that fit in the payload, so the loop stays inside
  // the buffer whatever the file claims.
  const uint64_t count = std::min<uint64_t>(uint64_t(BigEndian(&bytes[4], 4)), (size - 8) / entry);
  double delay = 0;  // movie time scale
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = &bytes[8 + size_t(i) * entry];
    const uint64_t duration = uint64_t(BigEndian(e, wide));
    int64_t mediaTime = BigEndian(e + wide, wide);
    // In version 0 an empty edit is stored as FFFFFFFF, which reads as 4294967295; the narrowing
    // cast turns it into -1.
    if (wide == 4) mediaTime = int32_t(uint32_t(mediaTime));
    if (mediaTime == -1) {
      delay += double(duration);
      continue;
    }
    if (mediaTime < 0) return 0;
    // The delay is converted from movie to media units, then the media start is taken off. With
    // scales of 600 and 48000, an empty edit of 300 followed by media time 1024 gives 300 * 48000
    // / 600 - 1024 = 22976.
    const double shift = delay * track.GetMediaTimeScale() / track.GetMovieTimeScale() - double(mediaTime);
    return reftime::FromDouble(shift);
  }
  return 0;
}

// Keeps m_TrackPositions ordered by id modulo 17. KeyFrameTrack takes the first match in this
// order, so the order decides which video track answers the key-frame queries.
void CMP4SplitterFilter::AddTrackPosition(DWORD id, KX3_Track* track) {
  TrackPosition p;
  p.id = id;
  p.track = track;
  p.shift = Mp4EditListShift(*track);
  if (auto* stss = dynamic_cast<KX3_StssAtom*>(track->GetTrakAtom()->FindChild("mdia/minf/stbl/stss"))) {
    p.sync = stss->GetEntries();
    std::sort(p.sync.begin(), p.sync.end());
  }
  const DWORD bin = id % 17;
  // Inserting before the first entry with an equal or larger remainder puts a newcomer ahead of
  // its equals: ids 1, 2 and 18, added in that order, end up as 18, 1, 2.
  auto at = std::find_if(m_TrackPositions.begin(), m_TrackPositions.end(),
                         [&](const TrackPosition& q) { return q.id % 17 >= bin; });
  m_TrackPositions.insert(at, std::move(p));
}

// Tracks that can't be used are skipped one by one; the call fails only when the file can't be
// opened or no pin results.
HRESULT CMP4SplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  m_TrackPositions.clear();
  m_pFile.reset();
  HRESULT hr = S_OK;
  // The constructor also parses the movie and reports through hr, so m_pFile is set only once both
  // have succeeded.
  std::unique_ptr<CMP4SplitterFile> file(new (std::nothrow) CMP4SplitterFile(reader, hr));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  m_pFile = std::move(file);

  m_rtCurrent = m_rtNewStart = m_rtDuration = m_rtNewStop = m_rtStop = 0;
  m_FrameSize = Mp4FrameSize();

  if (KX3_Movie* movie = m_pFile->GetMovie()) {
    for (const auto& t : movie->GetTracks()) {
      KX3_Track& track = *t;
      const KX3_Track::Type type = track.GetType();
      if (type < KX3_Track::TYPE_AUDIO || type > KX3_Track::TYPE_SUBPICTURE) continue;
      // Times of a track without a time scale mean nothing: no pin.
      if (track.GetMediaTimeScale() == 0) continue;
      KX3_Sample sample0;
      // The first sample must exist and name a sample description, because the media types are
      // built from both.
      if (track.GetSample(0, sample0) != KX3_OK || sample0.m_DescriptionIndex == 0xFFFFFFFF) continue;

      Mp4TrackContext context;
      context.file = m_pFile.get();
      // A copy of the size known so far: 640 by 480 until an earlier track in this loop has
      // supplied a bitmap header.
      context.frame = m_FrameSize;
      context.name = static_cast<LPCWSTR>(Utf8ToWide(track.GetTrackName().c_str()));
      context.language = track.GetTrackLanguage();
      CAtlArray<CMediaType> types;
      BuildMp4TrackMediaTypes(track, context, types);
      if (types.IsEmpty()) continue;

      // Milliseconds to 100 ns units. The longest track that has media types sets the duration of
      // the whole file.
      const REFERENCE_TIME duration = REFERENCE_TIME(track.GetDurationMs()) * 10000;
      m_rtDuration = std::max(m_rtDuration, duration);

      CStringW pinName;
      pinName.Format(L"Output %u", track.GetId());
      if (!context.name.empty()) pinName = context.name.c_str();
      const CStringW language = static_cast<LPCWSTR>(Utf8ToWide(context.language.c_str()));
      // "und" is the ISO 639-2 code for an undetermined language, so it is kept out of the name.
      // An unnamed English track with id 3 becomes "Output 3 (eng)".
      if (!context.language.empty() && context.language != "und") pinName += L" (" + language + L")";

      for (size_t i = 0; i < types.GetCount(); ++i) {
        BITMAPINFOHEADER bih;
        // Bitmap heights are negative for top-down images, hence the absolute value. Tracks later
        // in the loop get this size in their context.
        if (ExtractBitmapInfoHeader(&types[i], &bih)) m_FrameSize = {int(bih.biWidth), std::abs(int(bih.biHeight))};
      }

      HRESULT pinResult = S_OK;
      auto pin = std::make_unique<CBaseSplitterOutputPin>(types, pinName, this, this, &pinResult);
      if (!context.name.empty()) pin->SetProperty(L"NAME", context.name.c_str());
      if (!context.language.empty()) pin->SetProperty(L"LANG", language);
      const DWORD id = track.GetId();
      // Without a pin the track gets no position either, so the two lists stay in step.
      if (FAILED(AddOutputPin(id, std::move(pin)))) continue;
      AddTrackPosition(id, &track);

      // A text track's companion pin: the same lines without tags.
      if (types.GetCount() == 1 && types[0].subtype == MEDIASUBTYPE_SSA_V4PP) {
        CMediaType plain = types[0];
        plain.SetSubtype(&MEDIASUBTYPE_UTF8_TEXT);
        if (plain.FormatLength() >= sizeof(SubtitleStreamInfo)) {
          // Cuts the block to its fixed fields: the script header that follows them has no meaning
          // for plain text.
          plain.ReallocFormatBuffer(sizeof(SubtitleStreamInfo));
          auto* si = reinterpret_cast<SubtitleStreamInfo*>(plain.Format());
          const std::wstring named = std::wstring(si->TrackName) + L" (plain text)";
          // At most 255 of the 256 units are filled, so the zeroed field keeps its terminator.
          const size_t units = std::min<size_t>(named.size(), 255);
          memset(si->TrackName, 0, sizeof si->TrackName);
          memcpy(si->TrackName, named.c_str(), units * sizeof(WCHAR));
        }
        CAtlArray<CMediaType> plainTypes;
        plainTypes.Add(plain);
        auto second = std::make_unique<CBaseSplitterOutputPin>(plainTypes, pinName + L" (plain text)", this, this,
                                                               &pinResult);
        if (!context.name.empty()) second->SetProperty(L"NAME", (context.name + L" (plain text)").c_str());
        if (!context.language.empty()) second->SetProperty(L"LANG", language);
        // The mask derives the companion's id from the track's, and applying it again gives the
        // track id back: 3 becomes 0x80402013. No TrackPosition is added, as both pins share one
        // track.
        AddOutputPin(id ^ kPlainTextIdMask, std::move(second));
      }
    }
    ReadChaptersAndMetadata(*movie);
  }
  m_rtNewStop = m_rtStop = m_rtDuration;
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

namespace {

CStringW DataText(const KX3_DataAtom& data) {
  const KX3_DataBuffer& b = data.GetData();
  // The length is passed explicitly because the atom's bytes carry no terminator of their own.
  std::string text(reinterpret_cast<const char*>(b.GetData()), b.GetDataSize());
  return Utf8ToWide(text.c_str());
}

}  // namespace

void CMP4SplitterFilter::ReadChaptersAndMetadata(KX3_Movie& movie) {
  KX3_MoovAtom* moov = movie.GetMoovAtom();
  // A cast of a null pointer yields null, so a missing atom and one of another type are handled
  // alike.
  if (auto* chpl = dynamic_cast<KX3_ChplAtom*>(moov->FindChild("udta/chpl"))) {
    for (const auto& chapter : chpl->GetChapters())
      AppendChapter(REFERENCE_TIME(chapter.m_Time), Utf8ToWide(chapter.m_Title.c_str()));
    SortChapters();
  }
  auto* ilst = dynamic_cast<KX3_ContainerAtom*>(moov->FindChild("udta/meta/ilst"));
  if (!ilst) return;
  CStringW title, artist, writer, album, year, genre, tool, comment, track;
  for (KX3_Atom* item : ilst->GetChildren()) {
    auto* container = dynamic_cast<KX3_ContainerAtom*>(item);
    // The value of a tag sits in a "data" atom inside the item; items without one are skipped. If
    // a tag occurs twice, the later one wins.
    auto* data = container ? dynamic_cast<KX3_DataAtom*>(container->GetChild(KX3_Type("data"))) : nullptr;
    if (!data) continue;
    switch (item->GetType()) {
      case 0xA96E616D: title = DataText(*data); break;    // ©nam
      case 0xA9415254: artist = DataText(*data); break;   // ©ART
      case 0xA9777274: writer = DataText(*data); break;   // ©wrt
      case 0xA9616C62: album = DataText(*data); break;    // ©alb
      case 0xA9646179: year = DataText(*data); break;     // ©day
      case 0xA967656E: genre = DataText(*data); break;    // ©gen
      case 0xA9746F6F: tool = DataText(*data); break;     // ©too
      case 0xA9636D74: comment = DataText(*data); break;  // ©cmt
      case KX3_Type("trkn"): {
        const KX3_DataBuffer& b = data->GetData();
        if (b.GetDataSize() < 4) break;
        // The track number is the big-endian pair at bytes 2 and 3: 00 00 00 07 gives 7, shown as
        // "07". Zero leaves the number empty, so it drops out of the title.
        const int n = b.GetData()[2] << 8 | b.GetData()[3];
        track.Empty();
        if (n >= 1 && n <= 99) track.Format(L"%02d", n);
        else if (n >= 100) track.Format(L"%d", n);
        break;
      }
      default: break;
    }
  }
  if (!title.IsEmpty()) {
    // The title collects the parts that exist, for example "Album - 07 - Title - 2004 - Genre".
    // Without a title none of them is published.
    CStringW full = title;
    if (!track.IsEmpty()) full = track + L" - " + full;
    if (!album.IsEmpty()) full = album + L" - " + full;
    if (!year.IsEmpty()) full += L" - " + year;
    if (!genre.IsEmpty()) full += L" - " + genre;
    SetProperty(L"TITL", full);
  }
  if (!artist.IsEmpty()) SetProperty(L"AUTH", artist);
  else if (!writer.IsEmpty()) SetProperty(L"AUTH", writer);
  if (!tool.IsEmpty()) SetProperty(L"APPL", tool);
  if (!comment.IsEmpty()) SetProperty(L"DESC", comment);
}

KX3_Track* CMP4SplitterFilter::KeyFrameTrack() {
  for (const TrackPosition& p : m_TrackPositions) {
    if (p.track->GetType() != KX3_Track::TYPE_VIDEO) continue;
    // This check is what lets the callers use static_cast on the same lookup. Video tracks without
    // a sync table are passed over.
    if (dynamic_cast<KX3_StssAtom*>(p.track->GetTrakAtom()->FindChild("mdia/minf/stbl/stss"))) return p.track;
  }
  return nullptr;
}

STDMETHODIMP CMP4SplitterFilter::GetKeyFrameCount(UINT& count) {
  if (!m_pFile) return E_UNEXPECTED;
  CAutoLock lock(&m_csTables);
  KX3_Track* track = KeyFrameTrack();
  if (!track) return E_FAIL;
  // Counts the raw table entries. GetKeyFrames skips entries it can't resolve, so it may write
  // fewer.
  count = UINT(static_cast<KX3_StssAtom*>(track->GetTrakAtom()->FindChild("mdia/minf/stbl/stss"))->GetEntries().size());
  return S_OK;
}

STDMETHODIMP CMP4SplitterFilter::GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT& count) {
  if (!format || !times) return E_POINTER;
  if (!m_pFile) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  CAutoLock lock(&m_csTables);
  KX3_Track* track = KeyFrameTrack();
  if (!track) return E_FAIL;
  // The count carries the caller's capacity in and the number written out, so it must be saved
  // before it is cleared.
  const UINT capacity = count;
  count = 0;
  auto* stss = static_cast<KX3_StssAtom*>(track->GetTrakAtom()->FindChild("mdia/minf/stbl/stss"));
  for (uint32_t number : stss->GetEntries()) {
    if (count >= capacity) break;
    KX3_Sample sample;
    // Sync sample numbers start at 1 while GetSample counts from 0; a 0 entry would wrap around to
    // the largest index.
    if (number == 0 || track->GetSample(number - 1, sample) != KX3_OK) continue;
    // Composition offsets may be negative: the times are signed, and shown
    // where the edit list puts them.
    int64_t shift = 0;
    for (const TrackPosition& p : m_TrackPositions)
      if (p.track == track) shift = p.shift;
    // At a time scale of 90000, a composition time of 180000 with a shift of -3600 gives 176400 *
    // 1e7 / 90000 = 19600000, or 1.96 s. The scale can't be 0, as CreateOutputPins gives such
    // tracks no position.
    times[count++] = reftime::FromDouble(double(reftime::Add(sample.GetSignedCts(), shift)) * 1e7 /
                                         track->GetMediaTimeScale());
  }
  return S_OK;
}

// The source variant takes its own class id and drops the input pin, since it is opened by file
// name.
CMP4SourceFilter::CMP4SourceFilter(LPUNKNOWN outer, HRESULT* phr) : CMP4SplitterFilter(outer, phr) {
  m_clsid = CLSID_MP4SourceFilter;
  m_pInput.reset();
}

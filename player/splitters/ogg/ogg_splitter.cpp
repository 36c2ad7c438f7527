/*
 * Opens an Ogg file, turns its logical streams into output pins and then feeds those pins page by
 * page. CreateOutputPins runs its stages in a fixed order: ScanStreams comes first, because the
 * duration needs the pins' granule conversion, and properties and chapters are read from the pins'
 * comments. Pages find their pin by serial number through OggPin. The stages share one file object
 * and its read position: the scan and the duration search seek for themselves, while RunDemuxLoop
 * reads on from wherever the file stands.
 */
#include "ogg_splitter.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "ogg_pins.h"

namespace {

constexpr int64_t kDurationSpan = 65536;  // the duration comes from the file's last 64 KiB

// The first packet of a page: its bytes up to the first segment below 255.
size_t FirstPacketLength(const OggPage& page) {
  size_t length = 0;
  // Segments 255, 255, 30, 100 give 540. If none is below 255 the whole page counts, and the clamp
  // at the end keeps callers inside the body.
  for (int v : page.segments) {
    length += size_t(v);
    if (v < 255) break;
  }
  return std::min(length, page.body.size());
}

bool Starts(const std::vector<BYTE>& body, size_t length, const char* text, size_t count) {
  // The text follows the type byte, hence the offset of 1. The length passed in must not exceed
  // the body, which FirstPacketLength ensures.
  return length >= 1 + count && !memcmp(body.data() + 1, text, count);
}

template <class T>
T ReadAt(const BYTE* p) {
  // Copied bytewise because p may be unaligned; the caller must have checked that sizeof(T) bytes
  // are there.
  T value;
  memcpy(&value, p, sizeof value);
  return value;
}

// hours:minutes:seconds.milliseconds in 100 ns units; false when a field
// is missing or the time does not fit.
bool ChapterTime(const CStringW& text, REFERENCE_TIME& time) {
  int h = 0, m = 0, s = 0, ms = 0;
  wchar_t c1, c2, c3;
  // The separators may be any characters, but all seven items must be read. "00:01:02.500" becomes
  // 62 s, then 62500 ms, then 625000000 units.
  if (swscanf(text, L"%d%lc%d%lc%d%lc%d", &h, &c1, &m, &c2, &s, &c3, &ms) < 7) return false;
  int64_t t = 0;
  return !__builtin_mul_overflow(int64_t(h), 60, &t) && !__builtin_add_overflow(t, m, &t) &&
         !__builtin_mul_overflow(t, 60, &t) && !__builtin_add_overflow(t, s, &t) &&
         !__builtin_mul_overflow(t, 1000, &t) && !__builtin_add_overflow(t, ms, &t) &&
         !__builtin_mul_overflow(t, 10000, &time);
}

}  // namespace

COggSplitterFilter::COggSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(NAME("COggSplitterFilter"), outer, phr, CLSID_OggSplitter) {}

COggSplitterFilter::~COggSplitterFilter() {
  RemoveOutputPins();
  file.reset();
}

// The result is null for a serial without a pin, so callers test it before use.
COggSplitterOutputPin* COggSplitterFilter::OggPin(DWORD serial) {
  // Every output pin of this filter is an Ogg pin.
  return static_cast<COggSplitterOutputPin*>(FindOutputPin(serial));
}

HRESULT COggSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  file.reset();
  HRESULT hr = S_OK;
  file.reset(new (std::nothrow) COggFile(reader, hr));
  if (!file) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    // InitDemux takes a non-null file as ready, so a failed open must not leave the object behind.
    file.reset();
    return hr;
  }
  m_rtCurrent = 0;
  // FindDuration only ever raises m_rtDuration, so a value left from an earlier file would survive
  // without this.
  m_rtDuration = m_rtStop = m_rtNewStart = m_rtNewStop = 0;
  ScanStreams();
  if (m_pOutputs.empty()) return E_FAIL;
  FindDuration();
  m_rtCurrent = m_rtNewStart = 0;
  m_rtStop = m_rtNewStop = m_rtDuration;
  CopyProperties();
  CopyChapters();
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

void COggSplitterFilter::ScanStreams() {
  file->Seek(0);
  // Vorbis streams whose three headers have not all been read: the media
  // types must be final before a pin connects. Counted once per stream.
  std::set<DWORD> waiting;
  OggPage page;
  // The index counts pages, not streams: it only makes the pin names differ, as in "Video 0" and
  // "Audio 1".
  for (int index = 0; file->ReadPage(page); ++index) {
    const DWORD serial = page.header.serial;
    const std::vector<BYTE>& body = page.body;
    // A continued page begins in the middle of a packet, so its first byte is not a packet type.
    if (!(page.header.type & kOggContinued) && !body.empty()) {
      const BYTE type = body[0];
      const size_t first = FirstPacketLength(page);
      if (type == 1 && (page.header.type & kOggFirstPage)) {
        // Each kind of first packet must hold the structure its pin reads.
        std::unique_ptr<COggSplitterOutputPin> pin;
        HRESULT pinResult = S_OK;
        CStringW name;
        // Returns a pointer into the page body rather than a copy, since the extra format data
        // lies right behind the 56 bytes. It holds only until the next page is read.
        auto header = [&]() -> const OggStreamHeader* {
          if (first < 1 + sizeof(OggStreamHeader)) return nullptr;
          const auto* h = reinterpret_cast<const OggStreamHeader*>(body.data() + 1);
          // No header longer than its packet, and no time base with 0 or
          // a negative value in it to divide by.
          if (h->size < 0 || size_t(h->size) > first - 1 || h->timeUnit <= 0 || h->samplesPerUnit <= 0) return nullptr;
          return h;
        };
        if (Starts(body, first, "vorbis", 6)) {
          if (first >= 7 + sizeof(OggVorbisIdHeader)) {
            const auto id = ReadAt<OggVorbisIdHeader>(body.data() + 7);
            if (id.sampleRate) {
              name.Format(L"Vorbis %d", index);
              pin = std::make_unique<COggVorbisOutputPin>(id, name, this, this, &pinResult);
            }
          }
        } else if (Starts(body, first, "video", 5)) {
          if (const OggStreamHeader* h = header()) {
            name.Format(L"Video %d", index);
            pin = std::make_unique<COggVideoOutputPin>(*h, name, this, this, &pinResult);
          }
        } else if (Starts(body, first, "audio", 5)) {
          if (const OggStreamHeader* h = header()) {
            name.Format(L"Audio %d", index);
            pin = std::make_unique<COggAudioOutputPin>(*h, name, this, this, &pinResult);
          }
        } else if (Starts(body, first, "text", 4)) {
          if (const OggStreamHeader* h = header()) {
            name.Format(L"Text %d", index);
            pin = std::make_unique<COggTextOutputPin>(*h, name, this, this, &pinResult);
          }
        } else if (Starts(body, first, "Direct Show Samples embedded in Ogg", 35)) {
          constexpr size_t kMediaType = 52, kFormat = 124;
          // The DWORD at offset 116 is the length of the format block. With a packet of 164 bytes
          // 40 remain from offset 124, so 40 is accepted and 41 refused. Testing first >= kFormat
          // beforehand keeps the subtraction from wrapping.
          if (first >= kFormat && ReadAt<DWORD>(body.data() + kFormat - 8) <= first - kFormat) {
            name.Format(L"DirectShow %d", index);
            pin = std::make_unique<COggDirectShowOutputPin>(body.data() + kMediaType, first - kMediaType, name,
                                                             this, this, &pinResult);
          }
        }
        // A second first page under a serial number already served is not a new stream.
        if (pin && !FindOutputPin(serial)) {
          // Has to precede AddOutputPin, as the move leaves pin null.
          if (dynamic_cast<COggVorbisOutputPin*>(pin.get())) waiting.insert(serial);
          AddOutputPin(serial, std::move(pin));
        }
      } else if (type == 3 && body.size() >= 7 && !memcmp(body.data() + 1, "vorbis", 6)) {
        if (COggSplitterOutputPin* pin = OggPin(serial)) pin->AddComment(body.data() + 7, body.size() - 7);
      } else if (!(type & 1) && waiting.empty() && !(page.header.type & kOggFirstPage)) {
        // The first data page ends the scan. A stream's first page never
        // does: a Theora header (0x80) first in the file hid every stream
        // after it.
        break;
      }
    }
    // Stands outside the test for continued pages, because Vorbis headers may run over several
    // pages and the pin needs every piece. The serial leaves the waiting set once three headers
    // are in.
    if (auto* vorbis = dynamic_cast<COggVorbisOutputPin*>(OggPin(serial))) {
      vorbis->UnpackInitPage(page);
      if (vorbis->IsInitialized()) waiting.erase(serial);
    }
  }
}

void COggSplitterFilter::FindDuration() {
  // Without random access the duration stays 0.
  if (!file->IsRandomAccess()) return;
  const int64_t length = file->GetAvailableLength();
  // A file of 1000000 bytes is read from 934464, one shorter than the span from its start. The
  // latest time among all streams becomes the duration.
  file->Seek(length > kDurationSpan ? length - kDurationSpan : 0);
  OggPage page;
  while (file->ReadPage(page, false)) {
    if (page.header.granulePosition == kOggNoGranule) continue;
    if (COggSplitterOutputPin* pin = OggPin(page.header.serial))
      m_rtDuration = std::max(m_rtDuration, pin->GranuleToTime(page.header.granulePosition));
  }
}

void COggSplitterFilter::CopyProperties() {
  static const struct {
    const wchar_t* comment;
    const wchar_t* property;
  } kProperties[] = {{L"TITLE", L"TITL"}, {L"ARTIST", L"AUTH"}, {L"COPYRIGHT", L"CPYR"}, {L"DESCRIPTION", L"DESC"}};
  // For each property the first pin with a non-empty comment wins; later pins are not asked.
  for (const auto& row : kProperties)
    for (const auto& pin : m_pOutputs) {
      const CStringW value = static_cast<COggSplitterOutputPin*>(pin.get())->GetComment(row.comment);
      if (!value.IsEmpty()) {
        SetProperty(row.property, value);
        break;
      }
    }
}

void COggSplitterFilter::CopyChapters() {
  for (const auto& output : m_pOutputs) {
    // The first pin that yields a chapter supplies the whole list, so two streams with the same
    // chapters do not double it.
    if (GetChapterCount() != 0) break;
    const auto* pin = static_cast<COggSplitterOutputPin*>(output.get());
    // Chapter 7 is read from CHAPTER07 and its name from CHAPTER07NAME. Numbering starts at 1, and
    // the first gap or unreadable time ends this pin's list.
    for (int n = 1;; ++n) {
      CStringW key;
      key.Format(L"CHAPTER%02d", n);
      const CStringW text = pin->GetComment(key);
      if (text.IsEmpty()) break;
      CStringW name = pin->GetComment(key + L"NAME");
      if (name.IsEmpty()) name.Format(L"Chapter %d", n);
      REFERENCE_TIME time = 0;
      if (!ChapterTime(text, time)) break;
      AppendChapter(time, name);
    }
  }
}

bool COggSplitterFilter::InitDemux() { return file != nullptr; }

bool COggSplitterFilter::RunDemuxLoop() {
  HRESULT hr = S_OK;
  OggPage page;
  // Lets a waiting command interrupt a long page read as well; the loops themselves look for one
  // only between pages and packets.
  const OggBreakTest commandPending = [this] { return CheckRequest(nullptr) != FALSE; };
  while (SUCCEEDED(hr) && !CheckRequest(nullptr) && file->ReadPage(page, true, commandPending)) {
    COggSplitterOutputPin* pin = OggPin(page.header.serial);
    if (!pin || !pin->IsConnected()) continue;
    // A page dropped for its sequence number returns S_FALSE, which is no failure, so the loop
    // goes on with the next page.
    if (FAILED(pin->UnpackPage(page))) break;
    while (!CheckRequest(nullptr) && SUCCEEDED(hr)) {
      std::unique_ptr<OggPacket> packet = pin->GetPacket();
      if (!packet) break;
      // Packets marked skip came before the clock was set; they are taken off the queue and freed
      // undelivered. A failed delivery ends both loops through hr.
      if (!packet->skip) hr = DeliverPacket(std::move(packet));
    }
  }
  return true;
}

COggSourceFilter::COggSourceFilter(LPUNKNOWN outer, HRESULT* phr) : COggSplitterFilter(outer, phr) {
  // The base constructor has set the splitter's class id, so it is replaced here. Opened by file
  // name, the source needs no input pin.
  m_clsid = CLSID_OggSource;
  m_pInput.reset();
}

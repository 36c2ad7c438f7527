/*
 * Opens a RealMedia file, creates the output pins, chapters and properties from its headers, and
 * feeds the packets to the pins. CreateOutputPins has to succeed first, since the demultiplexing
 * and key-frame methods do nothing useful without a file. InitDemux then clears the cursor,
 * SeekDemux places it on a packet and RunDemuxLoop reads on from there. A file without an index
 * gets one from two sources that share one scan: the packets RunDemuxLoop reads, and the walk in
 * CompleteIndex. Whichever finishes the scan calls EndScan, and indexLock keeps the two apart.
 */
#include "rm_splitter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "rm_media_types.h"
#include "rm_output_pin.h"

namespace {

// Demultiplexing and the index walk read the file straight through, and
// each read from the upstream reader has a fixed cost well above that of
// copying 64 KiB under Wine: the reads are large. With 64 KiB ones the walk
// over a 35 MB file took about a third of a pass.
constexpr int kDemuxCache = 1 << 20;

// Converts from the system's ANSI code page in two calls, one to measure and one to convert. Empty
// input returns early because MultiByteToWideChar fails on a length of 0. A failed conversion
// gives an empty string, and the result ends at the first zero character.
CStringW Wide(const std::string& s) {
  if (s.empty()) return CStringW();
  const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), &w[0], n);
  return CStringW(w.c_str());
}

// The format must take exactly one int. Number 0 with the name "Video" gives "Output 00 (Video)";
// without a name the brackets are left out.
CStringW PinName(const wchar_t* format, int number, const std::string& name) {
  CStringW text;
  text.Format(format, number);
  if (!name.empty()) text += L" (" + Wide(name) + L")";
  return text;
}

}  // namespace

CRealMediaSplitterFilter::CRealMediaSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(NAME("CRealMediaSplitterFilter"), outer, phr, CLSID_RealMediaSplitter) {}

// The pins were constructed with this filter as their owner and lock, so they are removed while
// its members still exist.
CRealMediaSplitterFilter::~CRealMediaSplitterFilter() {
  RemoveOutputPins();
  file.reset();
}

// The fixed parts add up to 19 bytes: 5 for the tag with its zero, 6 for each field's type and
// length, and 2 for the name's terminator. A 2-byte name with 3 bytes of data gives a name length
// of 6, the second field at 17, the data at 23 and 26 bytes in all.
std::vector<BYTE> EmbeddedTextRecord(const RmTextEntry& entry) {
  const size_t n = entry.name.size();
  const uint32_t nameLength = uint32_t(2 * n + 2), dataLength = uint32_t(entry.data.size());
  std::vector<BYTE> out(19 + 2 * n + entry.data.size(), 0);
  memcpy(out.data(), "TLV2", 5);
  const uint16_t nameType = 2, dataType = 4;
  memcpy(&out[5], &nameType, 2);
  memcpy(&out[7], &nameLength, 4);
  // The converted name may be shorter than the field (multi-byte code
  // pages): the rest stays zero.
  if (n) MultiByteToWideChar(CP_ACP, 0, entry.name.data(), int(n), reinterpret_cast<wchar_t*>(&out[11]), int(n));
  memcpy(&out[13 + 2 * n], &dataType, 2);
  memcpy(&out[15 + 2 * n], &dataLength, 4);
  if (dataLength) memcpy(&out[19 + 2 * n], entry.data.data(), dataLength);
  return out;
}

std::map<std::string, std::string> ReadFileInfoProperties(const std::vector<BYTE>& data) {
  std::map<std::string, std::string> out;
  const size_t size = data.size();
  uint32_t count = size >= 12 ? Be32(&data[8]) : 0;
  size_t at = 12;
  // A count above 0xFFFF is taken as a sign of the other header layout, whose count is at byte 14
  // and whose properties start at 18. Data too short for either count gives an empty map.
  if (count > 0xFFFF) {
    count = size >= 18 ? Be32(&data[14]) : 0;
    at = 18;
  }
  for (; count && at + 4 < size; --count) {
    const uint32_t propertySize = Be32(&data[at]);
    // A property past the data ends the walk; one too small to hold its
    // fields would never move the cursor.
    if (propertySize < 13 || propertySize > size - at) break;
    const BYTE* p = &data[at];
    const size_t end = propertySize;
    const size_t k = Be16(p + 5);
    // The value's length lies behind the name, so the name's length is checked before that field
    // is read, and the value's length before the value is copied. A property failing either check
    // is left out, but the walk goes on behind it by its size.
    if (7 + k + 6 <= end) {
      const size_t v = Be16(p + 11 + k);
      if (13 + k + v <= end)
        out[std::string(reinterpret_cast<const char*>(p + 7), k)] = std::string(reinterpret_cast<const char*>(p + 13 + k), v);
    }
    at += propertySize;
  }
  return out;
}

void CRealMediaSplitterFilter::AddChapters(const RmStreamProperties& s) {
  const auto properties = ReadFileInfoProperties(s.typeSpecific);
  for (const auto& [name, value] : properties) {
    // Only names of the form CHAPTER, number, TIME count: text after TIME or a number below 1
    // drops the entry.
    if (name.compare(0, 7, "CHAPTER") != 0) continue;
    const size_t time = name.find("TIME");
    if (time == std::string::npos || time + 4 != name.size()) continue;
    const int number = atoi(name.c_str() + 7);
    if (number < 1) continue;
    int h, m, sec, ms;
    char c1, c2, c3;
    // Any single character may separate the four numbers, and all four must be there.
    // "00:01:30.250" gives 90250 ms, which is 902500000 in units of 100 ns.
    if (sscanf(value.c_str(), "%d%c%d%c%d%c%d", &h, &c1, &m, &c2, &sec, &c3, &ms) != 7) continue;
    char key[32];
    snprintf(key, sizeof key, "CHAPTER%02dNAME", number);
    const auto named = properties.find(key);
    CStringW chapter;
    if (named != properties.end() && !named->second.empty())
      chapter = Wide(named->second);
    else
      chapter.Format(L"Chapter %d", number);
    const REFERENCE_TIME at = ((((REFERENCE_TIME(h) * 60 + m) * 60 + sec) * 1000) + ms) * 10000;
    AppendChapter(at, chapter);
  }
}

HRESULT CRealMediaSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  BYTE signature[4];
  // The signature is checked before any state changes, so a stream of another kind leaves the
  // filter as it was.
  if (reader->SyncRead(0, 4, signature) != S_OK || memcmp(signature, ".RMF", 4) != 0) return E_FAIL;
  CAutoLock indexing(&indexLock);
  file.reset();
  scanning = false;
  cursor = Cursor();
  HRESULT hr = S_OK;
  // The new file is held in a local until it has opened without error; after a failure the member
  // stays null, which the other methods test for.
  auto opened = std::make_unique<CRMFile>(reader, hr);
  if (FAILED(hr)) return hr;
  file = std::move(opened);
  upstream = reader;
  if (file->index.empty()) {
    scan.Reset(file->sections, file->GetIndexedStream());
    scanning = true;
  }

  m_rtNewStart = m_rtCurrent = 0;
  m_rtNewStop = m_rtStop = REFERENCE_TIME(file->properties.duration) * 10000;
  for (const auto& s : file->streams) {
    CAtlArray<CMediaType> types;
    bool ok = true;
    if (s->mime == kRealVideoMime)
      ok = RealVideoMediaTypes(*s, types);
    else if (s->mime == kRealAudioMime)
      ok = RealAudioMediaTypes(*s, types);
    else if (s->mime == kFileInfoMime)
      AddChapters(*s);
    if (!ok) return E_OUTOFMEMORY;
    if (types.IsEmpty()) continue;
    HRESULT pinResult = S_OK;
    const CStringW name = PinName(L"Output %02d", s->stream, s->name);
    auto pin = std::make_unique<CRealMediaSplitterOutputPin>(types, name, this, this, &pinResult);
    // m_rtStop still holds the duration from the file's properties here, so 0 means that they gave
    // none and the longest stream's is taken instead. With streams of 3000 and 5000 ms the
    // duration set after the loops is 50000000.
    if (SUCCEEDED(AddOutputPin(s->stream, std::move(pin))) && m_rtStop == 0)
      file->properties.duration = std::max(file->properties.duration, s->duration);
  }
  for (size_t i = 0; i < file->texts.size(); ++i) {
    CMediaType mt;
    mt.majortype = MEDIATYPE_Text;
    mt.subtype = GUID_NULL;
    mt.formattype = GUID_NULL;
    mt.SetSampleSize(1);
    CAtlArray<CMediaType> types;
    types.Add(mt);
    HRESULT pinResult = S_OK;
    const CStringW name = PinName(L"Subtitle %02d", int(i), file->texts[i].name);
    // Text pins count down from 0xFFFFFFFF, out of reach of the 16-bit stream numbers.
    // RunDemuxLoop addresses its text packets with the same ~i.
    AddOutputPin(~DWORD(i), std::make_unique<CRealMediaSplitterOutputPin>(types, name, this, this, &pinResult));
  }
  m_rtDuration = m_rtNewStop = m_rtStop = REFERENCE_TIME(file->properties.duration) * 10000;
  SetProperty(L"TITL", Wide(file->content.title));
  SetProperty(L"AUTH", Wide(file->content.author));
  SetProperty(L"CPYR", Wide(file->content.copyright));
  SetProperty(L"DESC", Wide(file->content.comment));
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

// The cleared cursor names no section, so RunDemuxLoop delivers no stream packets until SeekDemux
// has set it.
bool CRealMediaSplitterFilter::InitDemux() {
  if (!file) return false;
  // Packets are read one after another from here on: a larger cache makes
  // each trip to the upstream reader worth it (the headers were walked with
  // the small one).
  file->SetCacheSize(kDemuxCache);
  cursor = Cursor();
  return true;
}

void CRealMediaSplitterFilter::CompleteIndex(bool demuxThread) {
  if (!scanning) return;
  CAutoLock indexing(&indexLock);
  // The flag is tested again under the lock, because the other thread may have finished the scan
  // while this one waited.
  if (!scanning || !file) return;
  std::unique_ptr<CBaseSplitterFile> own;
  CBaseSplitterFile* through = file.get();
  // The demultiplexing thread reads on from the position of `file`, so a walk on another thread
  // must not move it and gets a reader of its own. If that reader fails, scanning stays set and a
  // later call tries again.
  if (!demuxThread) {
    HRESULT hr = S_OK;
    own = std::make_unique<CBaseSplitterFile>(upstream, hr, kDemuxCache, true, false);
    if (FAILED(hr)) return;
    through = own.get();
  }
  // At least 1, as the progress below divides by it.
  const int64_t available = std::max<int64_t>(through->GetAvailableLength(), 1);
  m_nOpenProgress = 0;
  const bool done = scan.Walk(*through, file->index, [&](int64_t position) {
    m_nOpenProgress = position * 100 / available;
    // Only an exit stops the thread's walk: the seek being served is still
    // pending while it walks, and a seek sent meanwhile needs the index too.
    DWORD command;
    return m_fAbort || (demuxThread && CheckRequest(&command) && command == CMD_EXIT);
  });
  m_nOpenProgress = 100;
  // Cleared so that an abort ends this walk only and not the next one as well.
  m_fAbort = false;
  if (done) EndScan();
}

// The flag is cleared last: CompleteIndex tests it without the lock, and whoever finds it false
// must find the index and duration complete.
void CRealMediaSplitterFilter::EndScan() {
  m_rtDuration = scan.Duration();
  scanning = false;
}

void CRealMediaSplitterFilter::SeekDemux(REFERENCE_TIME start) {
  cursor = Cursor();
  if (!file || file->sections.empty()) return;
  cursor.section = 0;
  cursor.offset = file->sections[0].firstPacket;
  if (start <= 0) return;
  CompleteIndex(true);
  CAutoLock indexing(&indexLock);
  const auto& index = file->index;
  // Searches backwards for the last key frame at or before the start, compared in whole
  // milliseconds: 3999999 becomes 399 and misses an entry at 400, which 4000000 finds. If none is
  // early enough, the cursor stays on the first packet.
  for (size_t i = index.size(); i-- > 0;) {
    if (REFERENCE_TIME(index[i].time) > start / 10000) continue;
    size_t section = 0;
    for (size_t k = 0; k < file->sections.size(); ++k)
      if (file->sections[k].firstPacket <= int64_t(index[i].offset)) section = k;
    uint32_t before = 0;
    // Index entries number packets through the whole file, while the cursor counts within its
    // section. Packet 11 behind a first section of 8 packets becomes packet 3 of the second.
    for (size_t k = 0; k < section; ++k) before += file->sections[k].packets;
    cursor.section = section;
    cursor.packet = index[i].packet - before;
    cursor.offset = index[i].offset;
    return;
  }
}

bool CRealMediaSplitterFilter::RunDemuxLoop() {
  if (!file) return true;
  HRESULT hr = S_OK;
  // The text entries go out again on every run, so also after each seek. Any pending request ends
  // this loop and the packet loops below.
  for (size_t i = 0; i < file->texts.size() && SUCCEEDED(hr) && !CheckRequest(nullptr); ++i) {
    auto packet = std::make_unique<Packet>();
    packet->StreamId = ~DWORD(i);
    packet->SyncPoint = TRUE;
    packet->Start = 0;
    packet->Stop = 1;
    const std::vector<BYTE> record = EmbeddedTextRecord(file->texts[i]);
    packet->SetData(record.data(), record.size());
    hr = DeliverPacket(std::move(packet));
  }
  // Each stream's payload lead, and whether its words are exchanged, as
  // its pin wants them.
  struct PinNeeds {
    uint16_t stream;
    size_t lead;
    bool exchangeWords;
  };
  std::vector<PinNeeds> needs;
  for (const auto& s : file->streams) {
    if (auto* pin = static_cast<CRealMediaSplitterOutputPin*>(FindOutputPin(s->stream)))
      needs.push_back({s->stream, pin->PayloadLead(), pin->ExchangesWords()});
  }
  for (size_t s = cursor.section; s < file->sections.size() && SUCCEEDED(hr) && !CheckRequest(nullptr); ++s) {
    const RmDataSection& section = file->sections[s];
    // The only seek in a section: from here each packet must be read to its end for the next
    // header to be found.
    file->Seek(cursor.offset ? cursor.offset : section.firstPacket);
    for (uint32_t i = cursor.packet; i < section.packets && !CheckRequest(nullptr); ++i) {
      const int64_t position = file->GetPosition();
      RmMediaPacket p;
      int payload = 0;
      if ((hr = file->ReadMediaPacketHeader(p, payload)) != S_OK) {
        // A short read can report success without being S_OK. It is made a failure so that the
        // loop over the sections ends too.
        if (SUCCEEDED(hr)) hr = E_FAIL;
        break;
      }
      // The scan takes the header once the payload is read (a packet cut
      // short is for its own walk to meet).
      auto indexPacket = [&] {
        // A cheap way out without the lock for files whose index is complete; a stale true is
        // caught by the second test under the lock.
        if (!scanning.load(std::memory_order_relaxed)) return;
        CAutoLock indexing(&indexLock);
        if (scanning && scan.Take(s, i, position, file->GetPosition(), p, file->index) && scan.Done()) EndScan();
      };
      // Such a packet has nothing to deliver, but it takes up a number in its section, so the scan
      // still gets it.
      if (p.stream == 0xFFFF && payload == 0) {
        indexPacket();
        continue;
      }
      auto packet = std::make_unique<RmPacket>();
      packet->StreamId = p.stream;
      packet->SyncPoint = (p.flags & 2) != 0;
      // Milliseconds become units of 100 ns, and the stop is only a nominal one later: time 40
      // gives 400000 to 400001.
      packet->Start = REFERENCE_TIME(p.time) * 10000;
      packet->Stop = packet->Start + 1;
      // The payload goes from the file's cache straight into the buffer
      // that is delivered, behind the lead its pin wants (a video packet
      // that is one whole frame becomes its frame sample in this buffer).
      bool exchangeWords = false;
      // A stream without a pin keeps a lead of 0 and its bytes as they are.
      for (const PinNeeds& n : needs)
        if (n.stream == p.stream) packet->lead = n.lead, exchangeWords = n.exchangeWords;
      if (!packet->TakePayload(PacketBuffers(), packet->lead + size_t(payload))) {
        hr = E_OUTOFMEMORY;
        break;
      }
      if (payload && (hr = file->ReadBytes(packet->GetData() + packet->lead, payload)) != S_OK) {
        if (SUCCEEDED(hr)) hr = E_FAIL;
        break;
      }
      if (exchangeWords) {
        SwapWordBytes(packet->GetData() + packet->lead, size_t(payload));
        packet->wordsExchanged = true;
      }
      // Done before delivery, so that a packet whose delivery fails has still been offered to the
      // scan.
      indexPacket();
      if (FAILED(hr = DeliverPacket(std::move(packet)))) break;
    }
    // The cursor applies only to the section the run began in; later ones start at their first
    // packet.
    cursor.packet = 0;
    cursor.offset = 0;
  }
  return true;
}

// If the walk was stopped early, this counts the key frames found so far.
STDMETHODIMP CRealMediaSplitterFilter::GetKeyFrameCount(UINT& count) {
  if (!file) return E_UNEXPECTED;
  CompleteIndex(false);
  CAutoLock indexing(&indexLock);
  count = UINT(file->index.size());
  return S_OK;
}

// On entry count is the room in times, on return the number written; entries beyond the room are
// left out. The arguments are checked first, as completing the index may mean walking the file.
STDMETHODIMP CRealMediaSplitterFilter::GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT& count) {
  if (!format || !times) return E_POINTER;
  if (!file) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  CompleteIndex(false);
  CAutoLock indexing(&indexLock);
  UINT filled = 0;
  for (const RmIndexEntry& e : file->index) {
    if (filled >= count) break;
    times[filled++] = REFERENCE_TIME(e.time) * 10000;
  }
  count = filled;
  return S_OK;
}

// The base constructor has set up the splitter's class id and its input pin. This filter replaces
// the id and drops the pin, since it opens its file by name.
CRealMediaSourceFilter::CRealMediaSourceFilter(LPUNKNOWN outer, HRESULT* phr) : CRealMediaSplitterFilter(outer, phr) {
  m_clsid = CLSID_RealMediaSource;
  m_pInput.reset();
}

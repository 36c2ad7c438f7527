// The DSM reader: packet search, payload readers, the opening scans and the
// seek lookup.
//
// Bounds: every payload reader stays inside its packet's declared length,
// and no length read from the file is allocated beyond the bytes the source
// still holds.
#include "dsm_splitter_file.h"

#include <algorithm>
#include <set>

#include "media_helpers.h"
#include "player/splitters/matroska/player_media_types.h"

namespace {

// Reads a DSM file into the tables its owner uses, then answers seeks from them. The constructor
// runs Open, which finds packets with FindNextPacket, notes where each payload starts, hands the
// length to one of the Read methods, and seeks to payload plus length however much that method
// consumed. FindSeekPosition relies on the media types, first time, duration and seek points that
// Open left behind. Both work through the single read position of the base class, so either one
// moves it.
constexpr uint32_t kSync = 0x44534D53;  // "DSMS"
constexpr int64_t kBlock = 65536;
constexpr int64_t kNarrowTo = 1048576;
// Caps the halving: a round that finds no timed sample leaves the range unchanged, so without a
// cap the loop could repeat the same midpoint for ever. Ten halvings take 1 GiB down to 1 MiB.
constexpr int kNarrowRounds = 10;
constexpr REFERENCE_TIME kNoTime = INT64_MIN;

}  // namespace

CDSMSplitterFile::CDSMSplitterFile(IAsyncReader* reader, HRESULT& hr, IDSMResourceBagImpl& resources,
                                   IDSMChapterBagImpl& chapters)
    : CBaseSplitterFile(reader, hr, 2048, false, false), m_resources(resources), m_chapters(chapters) {
  if (SUCCEEDED(hr)) hr = Open();
}

// Compares against the room left above `from` before adding, so an 8-byte length of all ones gives
// INT64_MAX instead of wrapping to an earlier position. `from` must not be negative.
int64_t CDSMSplitterFile::After(int64_t from, uint64_t length) {
  return length > uint64_t(INT64_MAX - from) ? INT64_MAX : from + int64_t(length);
}

// Slides a window over the bytes and compares its low 32 bits with the sync word. The budget of
// limit + 4 means that a limit of 0 reads exactly four bytes, so the packet must start right at
// the current place. The outputs are set only when the result is Found.
CDSMSplitterFile::Search CDSMSplitterFile::FindNextPacket(int64_t limit, int64_t& syncPosition, int& type,
                                                          uint64_t& length) {
  AlignToByte();
  uint64_t id = 0;
  int64_t budget = limit + 4;
  while (uint32_t(id) != kSync) {
    if (GetRemaining() <= 2) return Search::End;
    if (budget-- <= 0) return Search::Moved;
    id = (id << 8) | ReadBits(8);
  }
  syncPosition = GetPosition() - 4;
  type = int(ReadBits(5));
  // The 3-bit field holds 0 to 7 and stands for 1 to 8 length bytes. A type byte of 0x25 is type 4
  // with a 6-byte length.
  const int bytes = int(ReadBits(3)) + 1;
  length = ReadBits(bytes * 8);
  return Search::Found;
}

// The result is signed because the list readers subtract what each entry used and take a count
// below zero as the sign of an overrun.
int64_t CDSMSplitterFile::Held(uint64_t length) {
  const int64_t remaining = GetRemaining();
  return length > uint64_t(remaining) ? remaining : int64_t(length);
}

int64_t CDSMSplitterFile::ReadString(int64_t limit, CStringW& out) {
  std::string text;
  int64_t used = 0;
  while (used < limit) {
    const char c = char(ReadBits(8));
    ++used;
    if (!c) {
      out = Utf8ToWide(text.c_str());
      return used;
    }
    text += c;
  }
  out = Utf8ToWide(text.c_str());
  // One more than the limit, so that the caller's remaining count drops to -1 and a missing zero
  // byte differs from a string that ends exactly at the packet's end. A limit of 0 reads nothing
  // and returns 1.
  return limit + 1;
}

bool CDSMSplitterFile::ReadMediaType(uint64_t length) {
  // The fixed fields add up to 53 bytes: id, two GUIDs, flags with sample size, and the format
  // GUID. The subtraction for the format block below cannot wrap because of this test.
  if (length < 1 + 16 + 16 + 4 + 16) return false;
  const BYTE id = BYTE(ReadBits(8));
  // GUIDs as in memory: the first three fields least significant byte first.
  auto guid = [&] {
    GUID g;
    g.Data1 = 0;
    // The bytes 48 32 36 34 (hex) give 0x34363248.
    for (int i = 0; i < 4; ++i) g.Data1 |= uint32_t(ReadBits(8)) << (8 * i);
    g.Data2 = WORD(ReadBits(8) | ReadBits(8) << 8);
    g.Data3 = WORD(ReadBits(8) | ReadBits(8) << 8);
    for (BYTE& b : g.Data4) b = BYTE(ReadBits(8));
    return g;
  };
  CMediaType mt;
  mt.majortype = guid();
  mt.subtype = guid();
  // Two flag bits and a 30-bit sample size fill the four bytes between the GUIDs.
  mt.bFixedSizeSamples = ReadBits(1) ? TRUE : FALSE;
  mt.bTemporalCompression = ReadBits(1) ? TRUE : FALSE;
  mt.lSampleSize = ULONG(ReadBits(30));
  mt.formattype = guid();
  const uint64_t format = length - 53;
  // Tested before allocating, so a false length cannot ask for more than the source holds, and the
  // casts to ULONG below lose nothing.
  if (format > uint64_t(GetRemaining()) || format > ULONG(-1) / 2) return false;
  if (format) {
    BYTE* block = mt.AllocFormatBuffer(ULONG(format));
    if (!block || FAILED(ReadBytes(block, int64_t(format)))) return false;
  }
  // Reached only after the whole format block was read; a later media type with the same id
  // replaces the earlier one.
  m_mts[id] = mt;
  return true;
}

// An entry is a 4-byte key and a zero-terminated value, so at least five bytes must be left to
// start one. Entries go into `out` as they are read and stay there even when the result is false.
bool CDSMSplitterFile::ReadProperties(uint64_t length, Properties& out) {
  int64_t left = Held(length);
  while (left > 4) {
    char key[5] = {};
    for (int i = 0; i < 4; ++i) key[i] = char(ReadBits(8));
    left -= 4;
    CStringW value;
    left -= ReadString(left, value);
    out[key] = value;
  }
  return left == 0;
}

// Each entry is a step from the one before: a byte with the sign and the two field sizes, then the
// time step and the position step. Only the time step has a sign. A new list replaces the old one.
bool CDSMSplitterFile::ReadSeekPoints(uint64_t length) {
  m_sps.clear();
  int64_t left = Held(length);
  REFERENCE_TIME rt = 0;
  int64_t position = 0;
  while (left > 0) {
    const bool negative = ReadBits(1) != 0;
    const int timeBytes = int(ReadBits(3)), positionBytes = int(ReadBits(3));
    ReadBits(1);
    const REFERENCE_TIME delta = REFERENCE_TIME(ReadBits(timeBytes * 8));
    rt += negative ? -delta : delta;
    position += int64_t(ReadBits(positionBytes * 8));
    m_sps.push_back({rt, position});
    // The size byte plus both fields; with 3 time bytes and 2 position bytes an entry takes 6.
    left -= 1 + timeBytes + positionBytes;
  }
  // An entry that ran over the end took bytes from beyond its packet, so the whole list goes and
  // FindSeekPosition bisects instead.
  if (left != 0) {
    m_sps.clear();
    return false;
  }
  return true;
}

bool CDSMSplitterFile::ReadResource(uint64_t length) {
  int64_t left = Held(length);
  if (left < 1) return false;
  const int compression = int(ReadBits(2));
  ReadBits(6);
  --left;
  CStringW name, description, mime;
  left -= ReadString(left, name);
  // The count is -1 if the name had no zero byte; the clamp turns that into a limit of 0, which
  // yields an empty string.
  left -= ReadString(std::max<int64_t>(left, 0), description);
  left -= ReadString(std::max<int64_t>(left, 0), mime);
  // Only uncompressed data is taken; the caller's seek skips the rest of the payload.
  if (compression != 0) return false;
  left = std::max<int64_t>(left, 0);
  if (left > GetRemaining() || left > int64_t(ULONG(-1) / 2)) return false;
  std::vector<BYTE> data(static_cast<size_t>(left));
  if (left && FAILED(ReadBytes(data.data(), left))) return false;
  m_resources.AppendResource(name, description, mime, data.data(), DWORD(left), 0);
  return true;
}

// Times are steps from the previous chapter, as in the seek points, but chapters already appended
// stay when the list overruns.
bool CDSMSplitterFile::ReadChapters(uint64_t length) {
  int64_t left = Held(length);
  REFERENCE_TIME rt = 0;
  while (left > 0) {
    const bool negative = ReadBits(1) != 0;
    const int timeBytes = int(ReadBits(3));
    ReadBits(4);
    const REFERENCE_TIME delta = REFERENCE_TIME(ReadBits(timeBytes * 8));
    rt += negative ? -delta : delta;
    left -= 1 + timeBytes;
    CStringW name;
    left -= ReadString(std::max<int64_t>(left, 0), name);
    m_chapters.AppendChapter(rt, name);
  }
  // Steps may be negative, so file order need not be time order: +5, +10, -5 gives 5, 15, 10.
  m_chapters.SortChapters();
  return left == 0;
}

// Reads the stream id, a byte of flags and field sizes, the time and the duration. Without `data`
// it stops there, and the caller must seek past the payload itself.
bool CDSMSplitterFile::ReadSampleHeader(uint64_t length, Packet* packet, bool data) {
  if (!packet) return false;
  packet->StreamId = DWORD(ReadBits(8));
  packet->SyncPoint = ReadBits(1) ? TRUE : FALSE;
  const bool negative = ReadBits(1) != 0;
  const int timeBytes = int(ReadBits(3)), durationBytes = int(ReadBits(3));
  // A minus sign with no time bytes marks a sample without times. Stop is set one above Start, and
  // the duration below is still read, to reach the data, but not applied.
  if (negative && !timeBytes) {
    packet->Start = kNoTime;
    packet->Stop = kNoTime + 1;
  } else {
    const REFERENCE_TIME time = REFERENCE_TIME(ReadBits(timeBytes * 8));
    packet->Start = negative ? -time : time;
  }
  const REFERENCE_TIME duration = REFERENCE_TIME(ReadBits(durationBytes * 8));
  if (packet->Start != kNoTime) packet->Stop = packet->Start + duration;
  if (data) {
    // Two fixed bytes plus both fields: a length of 17 with 3 time and 2 duration bytes leaves 10
    // bytes of data. A length shorter than its own header gives no data instead of wrapping.
    const uint64_t header = uint64_t(2 + timeBytes + durationBytes);
    const uint64_t bytes = length > header ? length - header : 0;
    // Never more than the source still holds.
    const uint64_t size = std::min<uint64_t>(bytes, uint64_t(GetRemaining()));
    packet->SetCount(size_t(size));
    if (size && FAILED(ReadBytes(packet->GetData(), int64_t(size)))) packet->SetCount(0);
  }
  return true;
}

HRESULT CDSMSplitterFile::Open() {
  Seek(0);
  if (ReadBits(32) != kSync || ReadBits(5) != DSMP_FILEINFO) return E_FAIL;
  // Back to the start, so that the scan below reads the file information as an ordinary packet.
  Seek(0);
  m_mts.clear();
  m_fim.clear();
  m_sim.clear();
  // The bags belong to the caller and can already hold entries.
  m_resources.RemoveResources(0);
  m_chapters.RemoveAllChapters();
  m_rtFirst = m_rtDuration = 0;

  // Header scan: packets one after the other up to the first time-stamped sample.
  int type = -1, lastType = -1;
  uint64_t length = 0;
  int64_t sync = 0;
  // With a limit of 0 a single stray byte between packets ends the scan; the open then goes on
  // only if the last packet was a sample.
  while (FindNextPacket(0, sync, type, length) == Search::Found) {
    lastType = type;
    const int64_t payload = GetPosition();
    if (type == DSMP_MEDIATYPE) {
      ReadMediaType(length);
    } else if (type == DSMP_SAMPLE) {
      Packet p;
      ReadSampleHeader(length, &p, false);
      if (p.Start != kNoTime) {
        m_rtFirst = p.Start;
        break;
      }
    } else if (type == DSMP_FILEINFO) {
      // The version byte: 0 and 1 are accepted. The property length below leaves this byte out.
      if (ReadBits(8) > 1) return E_FAIL;
      ReadProperties(length ? length - 1 : 0, m_fim);
    } else if (type == DSMP_STREAMINFO) {
      const BYTE id = BYTE(ReadBits(8));
      ReadProperties(length ? length - 1 : 0, m_sim[id]);
    } else if (type == DSMP_SYNCPOINTS) {
      ReadSeekPoints(length);
    } else if (type == DSMP_RESOURCES) {
      ReadResource(length);
    } else if (type == DSMP_CHAPTERS) {
      ReadChapters(length);
    }
    // Counted from the payload's start, so unknown types and readers that stopped early or ran
    // over all resume at the next packet.
    Seek(After(payload, length));
  }
  if (lastType != DSMP_SAMPLE) return E_FAIL;
  // Packets up to here have been read; a short file's last block holds them
  // again, and its resources and chapters are not added twice.
  const int64_t headerEnd = GetPosition();

  // Duration: 64 KiB blocks from the end until one holds a time-stamped sample.
  if (IsRandomAccess()) {
    const int64_t available = GetAvailableLength();
    bool found = false;
    // Rounded to the nearest block: below 32 KiB no block is read and the duration stays 0, while
    // 100000 bytes allow two.
    for (int64_t i = 1; i <= (available + kBlock / 2) / kBlock && !found; ++i) {
      const int64_t start = std::max<int64_t>(0, available - i * kBlock);
      Seek(start);
      for (;;) {
        const Search s = FindNextPacket(kBlock, sync, type, length);
        if (s == Search::End) break;
        if (s == Search::Moved) {
          if (GetPosition() >= start + kBlock) break;
          continue;
        }
        const int64_t payload = GetPosition();
        if (payload >= start + kBlock) break;
        if (type == DSMP_SAMPLE) {
          Packet p;
          ReadSampleHeader(length, &p, false);
          if (p.Start != kNoTime) {
            // The block is scanned to its end and the latest stop wins, since streams interleave
            // and the last sample need not end last.
            m_rtDuration = std::max(m_rtDuration, p.Stop - m_rtFirst);
            found = true;
          }
        } else if (payload < headerEnd) {
          // Read by the header scan already.
        } else if (type == DSMP_SYNCPOINTS) {
          ReadSeekPoints(length);
        } else if (type == DSMP_RESOURCES) {
          ReadResource(length);
        } else if (type == DSMP_CHAPTERS) {
          ReadChapters(length);
        }
        Seek(After(payload, length));
      }
    }
  }
  // A first time below 0 moves to 0 and the duration shrinks by the same amount: first -1000000
  // and last stop 9000000 give 10000000, then 9000000.
  if (m_rtFirst < 0) {
    m_rtDuration += m_rtFirst;
    m_rtFirst = 0;
  }
  return m_mts.empty() ? E_FAIL : S_OK;
}

int64_t CDSMSplitterFile::FindSeekPosition(REFERENCE_TIME rt) {
  if (m_sps.size() > 1) {
    // Seek points hold the file's own times, while `rt` counts from the first sample.
    const REFERENCE_TIME target = m_rtFirst + rt;
    auto after = std::upper_bound(m_sps.begin(), m_sps.end(), target,
                                  [](REFERENCE_TIME t, const SeekPoint& p) { return t < p.rt; });
    return after == m_sps.begin() ? 0 : std::prev(after)->position;
  }
  if (m_rtDuration <= 0 || rt <= m_rtFirst) return 0;

  int64_t sync = 0;
  int type = 0;
  uint64_t length = 0;
  // The first time-stamped sample from the current place below `end`: its
  // sync position and start, or false.
  auto firstSample = [&](int64_t end, bool toTheEnd, int64_t& at, REFERENCE_TIME& start) {
    for (;;) {
      const Search s = FindNextPacket(kBlock, sync, type, length);
      if (s == Search::End) return false;
      if (s == Search::Moved) {
        if (!toTheEnd && GetPosition() >= end) return false;
        continue;
      }
      const int64_t payload = GetPosition();
      if (!toTheEnd && payload >= end) return false;
      if (type == DSMP_SAMPLE) {
        Packet p;
        ReadSampleHeader(length, &p, false);
        if (p.Start != kNoTime) {
          at = sync;
          start = p.Start;
          Seek(After(payload, length));
          return true;
        }
      }
      Seek(After(payload, length));
    }
  };

  int64_t minimum = 0, maximum = GetAvailableLength();
  for (int round = 0; round < kNarrowRounds && maximum - minimum >= kNarrowTo; ++round) {
    // The middle mostly falls inside a packet; the search then runs on to the next sync word.
    Seek((minimum + maximum) / 2);
    int64_t at = 0;
    REFERENCE_TIME start = 0;
    if (!firstSample(maximum, false, at, start)) continue;
    if (start - m_rtFirst >= rt)
      maximum = std::max(at - kBlock, minimum);
    else
      minimum = at;
  }
  // The minimum is 0 or a sample that starts before the target, so walking on from it meets the
  // first sample at or after `rt`.
  Seek(minimum);
  for (;;) {
    int64_t at = 0;
    REFERENCE_TIME start = 0;
    if (!firstSample(0, true, at, start)) break;
    if (start - m_rtFirst >= rt) {
      maximum = at;
      break;
    }
  }

  // Back up in blocks until every stream that is not text has a key sample.
  std::set<BYTE> ids;
  // Text streams are left out because one without key samples would drag the search back to the
  // file's start.
  for (const auto& [id, mt] : m_mts)
    if (mt.majortype != MEDIATYPE_Text && mt.majortype != MEDIATYPE_Subtitle) ids.insert(id);
  int64_t result = maximum;
  while (maximum > 0 && !ids.empty()) {
    minimum = std::max<int64_t>(0, maximum - kBlock);
    Seek(minimum);
    for (;;) {
      const Search s = FindNextPacket(kBlock, sync, type, length);
      if (s == Search::End) break;
      if (s == Search::Moved) {
        if (GetPosition() >= maximum) break;
        continue;
      }
      const int64_t payload = GetPosition();
      if (payload >= maximum) break;
      if (type == DSMP_SAMPLE) {
        Packet p;
        ReadSampleHeader(length, &p, false);
        // Erasing succeeds once per stream, so each counts with its first key sample in the block
        // where it is found, and the result is the earliest of these.
        if (p.Start != kNoTime && p.SyncPoint && ids.erase(BYTE(p.StreamId))) result = std::min(result, sync);
      }
      Seek(After(payload, length));
    }
    maximum = minimum;
  }
  return result;
}

// Detection, survey, PTS search and program tables of the MPEG parser.
#include "mpeg_splitter_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "dshow/guids.h"
#include "read_ahead_reader.h"

namespace mpeg {

namespace {

// Recognises the container format, samples the source for its streams, time stamps and byte rate,
// and answers later searches by time stamp or program. Construction runs ScanFile, which settles
// the kind with DetectKind and then walks several windows with ScanRange; that walk registers
// streams, feeds NotePts and reads the program tables. UpdateRate turns the noted stamps and their
// positions into bytes a second. The stream lists and the program map have a lock each, and
// Streams and ProgramOfPid hand out copies.
constexpr int64_t kStartCodeSearch = 65536;
constexpr int64_t kFirstWindow = 5242880;
constexpr int64_t kWindow = 131072;
constexpr int64_t kEndWindow = 512000;

// Takes in private stream 1 (BD), padding (BE), private stream 2 (BF), audio (C0 to DF) and video
// (E0 to EF); pack and system headers, BA and BB, fall below.
bool IsPesCode(BYTE b) { return b >= 0xBD && b <= 0xEF; }

}  // namespace

// The parser's 2 KiB cache refills from blocks read ahead (a refill
// straight from the source costs a trip through the file system for every
// 2 KiB); each read returns what it would from the source itself.
CMpegSplitterFile::CMpegSplitterFile(IAsyncReader* reader, HRESULT& hr)
    : CMpegSplitterFile(ReadAheadReader::Wrap(reader), reader, hr) {}

CMpegSplitterFile::CMpegSplitterFile(IAsyncReader* ahead, IAsyncReader* reader, HRESULT& hr)
    : CBaseSplitterFileEx(ahead ? ahead : reader, hr, 2048, false, true),
      m_ahead(static_cast<ReadAheadReader*>(ahead)) {
  if (SUCCEEDED(hr)) hr = ScanFile();
}

const BYTE* CMpegSplitterFile::Peek(int64_t position, LONG length) {
  return m_ahead && position + length <= GetAvailableLength() ? m_ahead->Peek(position, length) : nullptr;
}

bool CMpegSplitterFile::DetectKind() {
  Seek(0);
  const int64_t tsStart = ReadBits(32, true) == 0x54467263 ? 1660 : 0;  // "TFrc"
  Seek(tsStart);
  // Four headers in a row must parse, each where the one before said the next packet begins, so a
  // stray sync byte does not pass for a transport stream.
  int found = 0;
  for (; found < 4; ++found) {
    TransportPacketHeader h;
    if (!ReadTransportPacketHeader(h, true)) break;
    Seek(h.next);
  }
  if (found == 4) {
    m_type = FileKind::Transport;
    return true;
  }

  Seek(0);
  for (found = 0; found < 4; ++found) {
    PvaHeader h;
    if (!ReadPvaHeader(h, true)) break;
    Seek(GetPosition() + h.length);
  }
  if (found == 4) {
    m_type = FileKind::Pva;
    return true;
  }

  Seek(0);
  for (int examined = 0; examined < 4 || GetPosition() < kStartCodeSearch; ++examined) {
    BYTE b = 0;
    if (!FindNextStartCode(b, kStartCodeSearch)) break;
    if (b == 0xBA) {
      PackHeader h;
      if (ReadPackHeader(h)) {
        m_type = FileKind::Program;
        m_rate = int(h.bitrate / 8);
        return true;
      }
    } else if ((b & 0xE0) == 0xC0 || (b & 0xF0) == 0xE0 || b == 0xBD) {
      PesHeader h;
      // Without a pack header, a PES packet settles the kind only if its payload itself opens with
      // a start code prefix.
      if (ReadPesHeader(h, b) && ReadBits(24, true) == 0x000001) {
        m_type = FileKind::Pes;
        return true;
      }
    }
  }
  return false;
}

HRESULT CMpegSplitterFile::ScanFile() {
  if (!DetectKind()) return E_FAIL;

  m_rtMin = kNoPts, m_rtMax = 0;
  m_posMin = INT64_MAX, m_posMax = 0;
  if (IsRandomAccess() || IsStreaming()) {
    if (IsStreaming()) {
      for (int i = 0; i < 30 && WaitForData(102400, 100) != S_OK; ++i) {
      }
    }
    const int64_t length = GetAvailableLength();
    int64_t previousEnd = 0;
    for (int m = 0; m <= 5; ++m) {
      int64_t p = length * m / 5;
      // In a file of 100000000 bytes the last window would start at the very end and is pulled
      // back by 131072 to 99868928. The next line keeps windows from overlapping: in a file
      // shorter than the first window, the later ones begin past the end and read nothing.
      p = std::min(p, length - kWindow);
      p = std::max(p, previousEnd);
      const int64_t end = p + (previousEnd == 0 ? kFirstWindow : kWindow);
      HRESULT hr = ScanRange(p, end);
      if (FAILED(hr)) return hr;
      previousEnd = end;
    }
  } else {
    HRESULT hr = ScanRange(0, kWindow);
    if (FAILED(hr)) return hr;
  }
  // A rate needs two stamps at two positions, the later one larger; without them the source is
  // refused.
  if (m_posMax <= m_posMin || m_rtMax <= m_rtMin) return E_FAIL;
  UpdateRate();

  // A video file with subpictures starts its subtitle pin on a stream of
  // its own that no packet carries: no subpictures until one is chosen.
  if (!m_streams[kVideo].empty() && !m_streams[kSubpicture].empty()) {
    MpegStream none;
    none.mt.InitMediaType();
    none.mt.SetType(&MEDIATYPE_Video);
    none.mt.SetSubtype(&MEDIASUBTYPE_DVD_SUBPICTURE);
    none.mt.SetFormatType(&FORMAT_None);
    Insert(kSubpicture, std::move(none));
  }
  Seek(0);
  return S_OK;
}

void CMpegSplitterFile::UpdateRate() {
  if (m_rtMax <= m_rtMin || m_posMax <= m_posMin) return;
  const int64_t rate = 10000000 * (m_posMax - m_posMin) / (m_rtMax - m_rtMin);
  // A rate already held, such as a pack header's, survives only a measurement at least 1.1 times
  // as high and 51200 or more above it: against 1000000, a measured 1050000 replaces it and
  // 1200000 does not.
  if (m_rate == 0 || double(rate) / m_rate < 1.1 || std::llabs(rate - m_rate) < 51200)
    m_rate = int(std::min<int64_t>(rate, INT32_MAX));
}

void CMpegSplitterFile::SurveyCompletedSource() {
  if (!m_completed) return;
  // Cleared before the scan, so the tail is surveyed once for each completion even when the scan
  // fails.
  m_completed = false;
  const int64_t pos = GetPosition();
  const int64_t length = GetAvailableLength();
  if (SUCCEEDED(ScanRange(length - kEndWindow, length))) UpdateRate();
  Seek(pos);
}

void CMpegSplitterFile::NotePts(REFERENCE_TIME pts) {
  const int64_t pos = GetPosition();
  // The first stamp noted stays the origin, and a smaller one later changes nothing. Callers have
  // just read the header, so the position paired with a stamp lies behind it.
  if (m_rtMin == kNoPts) m_rtMin = pts, m_posMin = pos;
  if (pts > m_rtMin && pts > m_rtMax) m_rtMax = pts, m_posMax = pos;
}

HRESULT CMpegSplitterFile::ScanRange(int64_t start, int64_t stop) {
  Seek(start);
  stop = std::min(stop, GetAvailableLength());
  while (GetPosition() < stop) {
    const int64_t at = GetPosition();
    if (m_type == FileKind::Program || m_type == FileKind::Pes) {
      BYTE b = 0;
      if (FindNextStartCode(b, kStartCodeSearch)) {
        if (b == 0xBA) {
          PackHeader h;
          ReadPackHeader(h);
        } else if (b == 0xBB) {
          SystemHeader h;
          ReadSystemHeader(h);
        } else if (IsPesCode(b)) {
          PesHeader h;
          if (ReadPesHeader(h, b)) {
            // The scrambling bits exist only in the MPEG-2 header form. One scrambled packet ends
            // the scan, and during ScanFile the open with it.
            if (h.type == 2 && h.scrambling) return E_FAIL;
            if (h.fpts) NotePts(h.pts);
            const int64_t p = GetPosition();
            RegisterStream(0, b, h.len);
            if (h.len) Seek(p + h.len);
          }
        }
      }
    } else if (m_type == FileKind::Transport) {
      TransportPacketHeader h;
      if (ReadTransportPacketHeader(h, true)) {
        const int64_t p = GetPosition();
        if (h.payload && h.payloadstart) {
          ParseProgramTables(h);
          Seek(p);
        }
        // Pids below 16 are kept for tables, and 0x1FFF marks null packets.
        if (h.payload && h.pid >= 16 && h.pid < 0x1FFF) {
          BYTE pesid = 0, b = 0;
          PesHeader pes;
          // The PES header must stand at the very start of the payload; packets that start none
          // are registered with pesid 0.
          if (h.payloadstart && FindNextStartCode(b, 4) && ReadPesHeader(pes, b)) {
            pesid = b;
            if (pes.type == 2 && pes.scrambling) return E_FAIL;
            if (pes.fpts) NotePts(pes.pts);
          }
          const int64_t left = h.bytes - (GetPosition() - p);
          RegisterStream(h.pid, pesid, DWORD(std::max<int64_t>(left, 0)));
        }
        Seek(h.next);
      }
    } else if (m_type == FileKind::Pva) {
      PvaHeader h;
      if (ReadPvaHeader(h, true)) {
        if (h.fpts) NotePts(h.pts);
        const int64_t p = GetPosition();
        // PVA numbers its streams 1 for video and 2 for audio; they are registered under the first
        // PES video and audio codes.
        if (h.streamid == 1) RegisterStream(1, 0xE0, h.length);
        if (h.streamid == 2) RegisterStream(2, 0xC0, h.length);
        if (h.length) Seek(p + h.length);
      }
    } else {
      break;
    }
    // A read that failed where it stood (too few bytes left for its
    // header) must not hold the walk there.
    if (GetPosition() <= at) Seek(at + 1);
  }
  return S_OK;
}

REFERENCE_TIME CMpegSplitterFile::FindNextPts(DWORD id) {
  bool found = false;
  REFERENCE_TIME rt = 0;
  int64_t unit = -1;
  while (!found && GetRemaining() > 0) {
    const int64_t at = GetPosition();
    if (m_type == FileKind::Program || m_type == FileKind::Pes) {
      BYTE b = 0;
      if (!FindNextStartCode(b, kStartCodeSearch)) break;
      unit = GetPosition() - 4;
      if (IsPesCode(b)) {
        PesHeader h;
        if (ReadPesHeader(h, b) && h.len) {
          const int64_t p = GetPosition();
          if (h.fpts && RegisterStream(0, b, h.len) == id) {
            rt = h.pts, found = true;
          } else {
            Seek(p + h.len);
          }
        }
      }
    } else if (m_type == FileKind::Transport) {
      TransportPacketHeader h;
      if (ReadTransportPacketHeader(h, true)) {
        // The packet's own start: its header may carry an adaptation field.
        unit = h.next - TransportPacketLength();
        const int64_t p = GetPosition();
        BYTE b = 0;
        PesHeader pes;
        if (h.payload && h.payloadstart && h.pid >= 16 && h.pid < 0x1FFF && FindNextStartCode(b, 4) &&
            ReadPesHeader(pes, b) && pes.fpts) {
          const int64_t left = h.bytes - (GetPosition() - p);
          if (RegisterStream(h.pid, b, DWORD(std::max<int64_t>(left, 0))) == id) rt = pes.pts, found = true;
        }
        if (!found) Seek(h.next);
      }
    } else if (m_type == FileKind::Pva) {
      PvaHeader h;
      if (ReadPvaHeader(h, true) && h.fpts) rt = h.pts, found = true;
    } else {
      break;
    }
    if (!found && GetPosition() <= at) Seek(at + 1);
  }
  // Goes back to the start of the last unit examined, so that whoever reads next gets the stamped
  // unit with its header.
  if (unit >= 0) Seek(unit);
  // The time counts from the first stamp the survey noted; -1 means that the search ended without
  // a match.
  return found ? rt - m_rtMin : -1;
}

void CMpegSplitterFile::ParseProgramTables(const TransportPacketHeader& h) {
  CAutoLock lock(&m_csPrograms);
  PsiSectionHeader s;
  if (h.pid == 0) {
    if (!ReadPsiSectionHeader(s) || s.table_id != 0) return;
    std::set<WORD> seen;
    // Besides the entries of 4 bytes each, section_length counts 5 header bytes and a 4-byte CRC:
    // 17 gives (17 - 9) / 4 = 2 entries.
    for (int n = (int(s.section_length) - 9) / 4; n > 0; --n) {
      const WORD number = WORD(ReadBits(16));
      ReadBits(3);
      const WORD pid = WORD(ReadBits(13));
      // Number 0 points to the network table, not to a program.
      if (number) {
        m_programs[pid].number = number;
        seen.insert(number);
      }
    }
    for (auto it = m_programs.begin(); it != m_programs.end();)
      it = seen.count(it->second.number) ? std::next(it) : m_programs.erase(it);
    return;
  }
  auto entry = m_programs.find(WORD(h.pid));
  if (entry == m_programs.end()) return;
  if (!ReadPsiSectionHeader(s) || s.table_id != 2) return;
  MpegProgram& program = entry->second;
  std::fill(std::begin(program.pids), std::end(program.pids), WORD(0));
  int remaining = int(s.section_length) - 9;
  ReadBits(3);
  ReadBits(13);  // PCR PID
  ReadBits(4);
  const int info = int(ReadBits(12));
  // The PCR pid and the info length take 4 bytes, and each stream below takes 5 plus its
  // descriptors: a section_length of 23 without descriptors leaves 14 - 4 = 10, two streams.
  remaining -= info + 4;
  Seek(GetPosition() + info);
  for (int i = 0; i < 16 && remaining >= 5; ++i) {
    ReadBits(8);  // stream type
    ReadBits(3);
    const WORD pid = WORD(ReadBits(13));
    ReadBits(4);
    const int esInfo = int(ReadBits(12));
    remaining -= esInfo + 5;
    Seek(GetPosition() + esInfo);
    program.pids[i] = pid;
  }
}

bool CMpegSplitterFile::ProgramOfPid(WORD pid, MpegProgram& program) {
  // Unused places in pids hold 0, so a search for 0 would match a program with fewer than 16
  // streams.
  if (!pid) return false;
  CAutoLock lock(&m_csPrograms);
  for (auto& [key, p] : m_programs) {
    if (std::find(std::begin(p.pids), std::end(p.pids), pid) != std::end(p.pids)) {
      program = p;
      return true;
    }
  }
  return false;
}

int CMpegSplitterFile::ReferenceList() const {
  for (int i = 0; i < kListCount; ++i)
    if (!m_streams[i].empty()) return i;
  return -1;
}

std::vector<MpegStream> CMpegSplitterFile::Streams(int list) {
  // The copy is taken under the lock, so the caller can walk it while Insert changes the list.
  CAutoLock lock(&m_csStreams);
  return m_streams[list];
}

bool CMpegSplitterFile::Has(int list, DWORD id) const {
  for (const MpegStream& s : m_streams[list])
    if (s.Id() == id) return true;
  return false;
}

void CMpegSplitterFile::Insert(int list, MpegStream&& s) {
  CAutoLock lock(&m_csStreams);
  auto& v = m_streams[list];
  const DWORD id = s.Id();
  // The place before the first larger id keeps the list sorted, with an equal id landing after the
  // one already there; CreateOutputPins thus tries the lowest id first.
  auto at = std::find_if(v.begin(), v.end(), [id](const MpegStream& o) { return o.Id() > id; });
  v.insert(at, std::move(s));
}

}  // namespace mpeg

// The MPEG splitter's demultiplexing: seeking by PTS and one pack, PES,
// transport or PVA packet a step.
#include <algorithm>
#include <cstring>
#include <new>

#include "mpeg_splitter.h"
#include "seams/seams.h"

using namespace mpeg;

namespace {

constexpr REFERENCE_TIME kSecond = 10000000;

}  // namespace

bool CMpegSplitterFilter::InitDemux() {
  if (!m_file) return false;
  m_rtStartOffset = 0;
  DropRuns();
  return true;
}

void CMpegSplitterFilter::SeekDemux(REFERENCE_TIME rt) {
  DropRuns();
  CMpegSplitterFile& f = *m_file;
  const int ref = f.ReferenceList();
  if (ref < 0) return;
  const DWORD refId = f.List(ref).front().Id();
  const int64_t len = f.GetAvailableLength();

  if (f.IsStreaming()) {
    // Live: start near the end, with packet times from 0.
    f.Seek(std::max<int64_t>(0, len - 102400));
    m_rtStartOffset = f.FindNextPts(refId) + f.FirstPts();
    return;
  }
  if (rt <= kSecond || m_rtDuration <= 0) {
    f.Seek(0);
    return;
  }

  int64_t seekpos = int64_t(double(rt) / m_rtDuration * len);
  int64_t best = INT64_MAX;
  const REFERENCE_TIME rtmax = rt - kSecond, rtmin = rtmax - kSecond / 2;
  if (m_rtStartOffset == 0) {
    for (int list : {kVideo, kAudio}) {
      std::vector<DWORD> ids;
      for (const MpegStream& s : f.List(list)) ids.push_back(s.Id());
      for (DWORD id : ids) {
        CBaseSplitterOutputPin* pin = FindOutputPin(id);
        if (!pin || !pin->IsConnected()) continue;
        f.Seek(seekpos);
        REFERENCE_TIME previous = Packet::NoTime;
        for (int j = 0; j < 10; ++j) {
          const REFERENCE_TIME t = f.FindNextPts(id);
          if (t < 0) break;
          REFERENCE_TIME step = t - rtmax;
          if (step > 0 && step == previous) step = kSecond;
          if ((rtmin <= t && t <= rtmax) || (previous > 0 && step < 0)) {
            best = std::min(best, f.GetPosition());
            break;
          }
          f.Seek(f.GetPosition() - int64_t(double(step) / m_rtDuration * len));
          previous = step;
        }
      }
    }
  }
  if (best != INT64_MAX) {
    seekpos = best;
  } else {
    // Nothing usable found: the proportional place, its first unit stamped
    // one second before the time asked.
    rt -= kSecond;
    seekpos = int64_t(double(rt) / m_rtDuration * len);
    f.Seek(seekpos);
    m_rtStartOffset = f.FirstPts() + f.FindNextPts(refId) - rt;
  }
  f.Seek(seekpos);
}

bool CMpegSplitterFilter::RunDemuxLoop() {
  CMpegSplitterFile& f = *m_file;
  const REFERENCE_TIME offset = m_rtStartOffset ? m_rtStartOffset : f.FirstPts();
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && !CheckRequest(nullptr)) {
    f.SurveyCompletedSource();
    hr = f.WaitForData(512000, 1);
    if (hr != S_OK) {
      // Nothing more for now: what was gathered goes on rather than wait.
      if (hr == S_FALSE) DeliverRuns(offset);
      continue;
    }
    const int64_t at = f.GetPosition();
    hr = ReadNextPacket(offset);
    if (hr != S_FALSE) continue;
    if (f.IsRandomAccess()) {
      // Nothing will arrive: a step that could not read here moves on, so
      // the loop ends at the end of the data instead of spinning.
      if (f.GetPosition() <= at) f.Seek(at + 1);
    } else {
      DeliverRuns(offset);
      qm::seams::SleepMs(1);
    }
  }
  // Ended by a request (a seek, a stop): the outputs are flushed, and what
  // was gathered before it is not wanted.
  if (CheckRequest(nullptr))
    DropRuns();
  else
    DeliverRuns(offset);
  return true;
}

CMpegSplitterFilter::Run& CMpegSplitterFilter::RunOf(DWORD id) {
  for (Run& run : m_runs)
    if (run.id == id) return run;
  m_runs.emplace_back();
  m_runs.back().id = id;
  return m_runs.back();
}

void CMpegSplitterFilter::DeliverRuns(REFERENCE_TIME offset) {
  for (Run& run : m_runs) DeliverRun(run, offset);
}

void CMpegSplitterFilter::DropRuns() {
  for (Run& run : m_runs) run.bytes.clear(), run.timed = false;
}

void CMpegSplitterFilter::MakePacket(DWORD id, bool timed, REFERENCE_TIME pts, int64_t length,
                                     REFERENCE_TIME offset) {
  m_single.bytes.clear();
  if (!ReadIntoRun(m_single.bytes, length)) return;
  m_single.id = id, m_single.timed = timed, m_single.pts = pts;
  DeliverRun(m_single, offset);
}

bool CMpegSplitterFilter::ReadIntoRun(Packet::Storage& to, int64_t length) {
  length = std::min(length, m_file->GetRemaining());
  if (length <= 0) return true;
  const size_t old = to.size();
  try {
    to.resize(old + size_t(length));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (SUCCEEDED(m_file->ReadBytes(to.data() + old, length))) return true;
  to.resize(old);
  return false;
}

void CMpegSplitterFilter::JoinTransportRun(DWORD id, CMpegSplitterFile::TransportPacketHeader& h,
                                           Packet::Storage& to) {
  CMpegSplitterFile& f = *m_file;
  const int64_t step = f.TransportPacketLength();
  // Each packet is looked at whole in memory, in place in the read-ahead
  // block (or read whole in one read where it cannot be): the fields the
  // parser's header reader gives, without going through the cache a bit at
  // a time. A packet that is not whole (the end of the data, or of what has
  // arrived so far) is left to the next step, which reads it as ever.
  BYTE copy[188];
  while (to.size() + 184 <= m_maxRunBytes) {
    if (f.GetAvailableLength() - h.next < 188) return;
    const BYTE* t = f.Peek(h.next, 188);
    if (!t) {
      f.Seek(h.next);
      if (FAILED(f.ReadBytes(copy, 188))) return;
      t = copy;
    }
    const DWORD pid = DWORD(t[1] & 0x1F) << 8 | t[2];
    // Sync, no PES start, not scrambled, a payload; the same stream.
    if (t[0] != 0x47 || (t[1] & 0x40) || (t[3] & 0xD0) != 0x10 || pid != id) return;
    int at = 4, bytes = 184;
    if (t[3] & 0x20) {
      bytes -= t[4] + 1;
      // An empty payload stays a packet of its own, as it was.
      if (bytes <= 0) return;
      at += t[4] + 1;
    }
    const size_t old = to.size();
    to.resize(old + size_t(bytes));
    memcpy(to.data() + old, t + at, size_t(bytes));
    h.next += step;
  }
}

void CMpegSplitterFilter::JoinProgramRun(DWORD id, Packet::Storage& to) {
  CMpegSplitterFile& f = *m_file;
  // Only what follows at once: pack and system headers and padding are
  // passed over (they make no packets); a PES packet of the same stream
  // without a time joins. Anything else, and whatever does not read as it
  // should, is left where the run ends for the next step.
  int64_t end = f.GetPosition();
  const int64_t farthest = end + 2 * int64_t(m_maxRunBytes);  // a step stays short however much is passed over
  while (to.size() < m_maxRunBytes && f.GetPosition() < farthest) {
    if (f.GetRemaining() < 6 || (f.ReadBits(32, true) >> 8) != 1) break;
    const BYTE b = BYTE(f.ReadBits(32));
    if (b == 0xBA) {
      CMpegSplitterFile::PackHeader pack;
      if (!f.ReadPackHeader(pack)) break;
      continue;
    }
    if (b == 0xBB) {
      CMpegSplitterFile::SystemHeader system;
      if (!f.ReadSystemHeader(system)) break;
      continue;
    }
    CMpegSplitterFile::PesHeader h;
    if (b < 0xBD || b > 0xEF || !f.ReadPesHeader(h, b) || h.len == 0) break;
    const int64_t p = f.GetPosition();
    if (b == 0xBE) {
      if (p + h.len > f.GetAvailableLength()) break;
      f.Seek(p + h.len);
      continue;
    }
    if (h.fpts || (h.type == 2 && h.scrambling) || f.RegisterStream(0, b, h.len) != id) break;
    const int64_t length = std::min<int64_t>(h.len - (f.GetPosition() - p), f.GetRemaining());
    if (length <= 0 || to.size() + size_t(length) > m_maxRunBytes || !ReadIntoRun(to, length)) break;
    f.Seek(p + h.len);
    end = f.GetPosition();
  }
  f.Seek(end);
}

void CMpegSplitterFilter::DeliverRun(Run& run, REFERENCE_TIME offset) {
  const bool timed = run.timed;
  run.timed = false;
  if (run.bytes.empty() && !timed) return;
  auto p = std::make_unique<Packet>();
  p->StreamId = run.id;
  p->SyncPoint = timed;
  p->Appendable = !timed;
  p->Start = timed ? run.pts - offset : Packet::NoTime;
  p->Stop = timed ? p->Start + 1 : Packet::NoTime;
  if (!run.bytes.empty()) {
    const bool taken = p->TakePayload(PacketBuffers(), run.bytes.size());
    if (taken) memcpy(p->GetData(), run.bytes.data(), run.bytes.size());
    run.bytes.clear();
    if (!taken) return;
  }
  Deliver(std::move(p));
}

HRESULT CMpegSplitterFilter::ReadNextPacket(REFERENCE_TIME offset) {
  CMpegSplitterFile& f = *m_file;
  switch (f.Kind()) {
    case FileKind::Program:
    case FileKind::Pes: {
      BYTE b = 0;
      if (!f.FindNextStartCode(b, 65536)) return S_FALSE;
      if (b == 0xBA) {
        CMpegSplitterFile::PackHeader h;
        if (!f.ReadPackHeader(h)) return S_FALSE;
      } else if (b == 0xBB) {
        CMpegSplitterFile::SystemHeader h;
        if (!f.ReadSystemHeader(h)) return S_FALSE;
      } else if (b >= 0xBD && b <= 0xEF) {
        CMpegSplitterFile::PesHeader h;
        if (!f.ReadPesHeader(h, b) || h.len == 0) return S_FALSE;
        if (h.type == 2 && h.scrambling) return E_FAIL;
        const int64_t p = f.GetPosition();
        const DWORD id = f.RegisterStream(0, b, h.len);
        if (!FindOutputPin(id)) {
          f.Seek(p + h.len);
          return S_OK;
        }
        Run& run = RunOf(id);
        const int64_t length = h.len - (f.GetPosition() - p);
        // A new time begins a new run; so does a payload that would not fit.
        if (h.fpts || run.bytes.size() + size_t(std::max<int64_t>(length, 0)) > m_maxRunBytes) DeliverRun(run, offset);
        if (h.fpts) run.timed = true, run.pts = h.pts;
        const bool read = ReadIntoRun(run.bytes, length);
        f.Seek(p + h.len);
        if (!read) return S_OK;
        if (!run.bytes.empty()) JoinProgramRun(id, run.bytes);
        if (run.bytes.size() >= m_maxRunBytes) DeliverRun(run, offset);
      }
      return S_OK;
    }
    case FileKind::Transport: {
      CMpegSplitterFile::TransportPacketHeader h;
      if (!f.ReadTransportPacketHeader(h, true)) return S_FALSE;
      const int64_t p = f.GetPosition();
      if (h.payload && h.payloadstart) {
        f.ParseProgramTables(h);
        f.Seek(p);
      }
      if (h.payload && h.pid >= 16 && h.pid < 0x1FFF && h.scrambling == 0) {
        DWORD id = h.pid;
        BYTE b = 0;
        CMpegSplitterFile::PesHeader pes = {};
        bool hasPes = false;
        if (h.payloadstart && f.FindNextStartCode(b, 4) && f.ReadPesHeader(pes, b)) {
          if (pes.type == 2 && pes.scrambling) return E_FAIL;
          hasPes = true;
          const int64_t left = h.bytes - (f.GetPosition() - p);
          id = f.RegisterStream(WORD(h.pid), b, DWORD(std::max<int64_t>(left, 0)));
        } else {
          f.Seek(p);
        }
        if (FindOutputPin(id)) {
          Run& run = RunOf(id);
          const bool timed = hasPes && pes.fpts;
          if (timed || run.bytes.size() + 184 > m_maxRunBytes) DeliverRun(run, offset);
          if (timed) run.timed = true, run.pts = pes.pts;
          if (ReadIntoRun(run.bytes, h.bytes - (f.GetPosition() - p))) JoinTransportRun(id, h, run.bytes);
          if (run.bytes.size() + 184 > m_maxRunBytes) DeliverRun(run, offset);
        }
      }
      f.Seek(h.next);
      return S_OK;
    }
    case FileKind::Pva: {
      CMpegSplitterFile::PvaHeader h;
      if (!f.ReadPvaHeader(h, true)) return S_FALSE;
      const int64_t p = f.GetPosition();
      const DWORD id = h.streamid;
      if (FindOutputPin(id)) MakePacket(id, h.fpts, h.pts, h.length, offset);
      f.Seek(p + h.length);
      return S_OK;
    }
    default: return S_FALSE;
  }
}

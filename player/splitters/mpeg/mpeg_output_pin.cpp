// Timestamp smoothing and AAC and H.264 unit rebuilding of the MPEG pin.
#include "mpeg_output_pin.h"

#include <cstdlib>
#include <cstring>

#include "player/splitters/mpeg/mpeg_media_types.h"

namespace mpeg {

namespace {

constexpr REFERENCE_TIME kMaxJump = 50000000;  // 5 s

bool AdtsSync(BYTE x, BYTE y) { return x == 0xFF && (y & 0xF6) == 0xF0; }

void MoveHeader(Packet& to, Packet& from) {
  to.StreamId = from.StreamId;
  to.Discontinuity = from.Discontinuity;
  to.SyncPoint = from.SyncPoint;
  to.Start = from.Start;
  to.Stop = from.Stop;
}

// The next Annex B start code whose last byte lies before `end`, looked
// for from `from` on: its position (-1 when none) and its length, 4 for
// 00 00 00 01 and 3 for 00 00 01. Both forms are legal (an encoder may
// write the short one for any unit but an access unit's first); a zero
// before a short one is taken as part of it, as the long form is.
ptrdiff_t FindStartCode(const BYTE* p, ptrdiff_t from, ptrdiff_t end, int& length) {
  for (ptrdiff_t i = from; i + 3 <= end; ++i) {
    if (p[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    if (i > from && p[i - 1] == 0) {
      length = 4;
      return i - 1;
    }
    length = 3;
    return i;
  }
  return -1;
}

}  // namespace

CMpegSplitterOutputPin::CMpegSplitterOutputPin(const CAtlArray<CMediaType>& types, LPCWSTR name, CBaseFilter* filter,
                                               CCritSec* lock, HRESULT* phr)
    : CBaseSplitterOutputPin(types, name, filter, lock, phr, 0) {}

void CMpegSplitterOutputPin::DropBuffers() {
  m_pending.reset();
  m_nals.clear();
  m_nalBytes = 0;
}

HRESULT CMpegSplitterOutputPin::DeliverEndFlush() {
  {
    CAutoLock lock(&m_csQueue);
    DropBuffers();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}

HRESULT CMpegSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    CAutoLock lock(&m_csQueue);
    m_rtPrev = Packet::NoTime;
    m_rtOffset = 0;
  }
  return CBaseSplitterOutputPin::DeliverNewSegment(start, stop, rate);
}

HRESULT CMpegSplitterOutputPin::DeliverPacket(std::unique_ptr<Packet> p) {
  CAutoLock lock(&m_csQueue);
  if (p->Start != Packet::NoTime) {
    const REFERENCE_TIME t = p->Start + m_rtOffset;
    if (m_rtPrev != Packet::NoTime && std::llabs(t - m_rtPrev) > kMaxJump) m_rtOffset += m_rtPrev - t;
    p->Start += m_rtOffset;
    p->Stop += m_rtOffset;
    m_rtPrev = p->Start;
  }
  GUID subtype;
  {
    CAutoLock typeLock(&m_csTypes);
    subtype = m_mt.subtype;
  }
  if (p->NewMediaType) subtype = p->NewMediaType->subtype;
  if (subtype == WaveSubtype(0x00FF)) return DeliverAac(std::move(p));
  if (subtype == WaveSubtype(Fourcc("AVC1")) || subtype == WaveSubtype(Fourcc("avc1"))) return DeliverAvc(std::move(p));
  DropBuffers();
  return CBaseSplitterOutputPin::DeliverPacket(std::move(p));
}

HRESULT CMpegSplitterOutputPin::DeliverAac(std::unique_ptr<Packet> p) {
  if (m_pending && m_pending->GetCount() == 1 && (*m_pending)[0] == 0xFF &&
      (p->GetCount() == 0 || ((*p)[0] & 0xF6) != 0xF0))
    m_pending.reset();

  bool appended = false;
  if (!m_pending) {
    const size_t n = p->GetCount();
    const BYTE* d = p->GetData();
    size_t i = 0;
    for (; i < n; ++i)
      if (d[i] == 0xFF && (i + 1 == n || AdtsSync(d[i], d[i + 1]))) break;
    if (i == n) return S_OK;
    p->RemoveAt(0, i);
    m_pending = std::move(p);
    m_timeAt = 0;
  } else {
    m_pending->Append(*p);
    appended = true;
  }
  // A PES time belongs to the first frame that starts in its payload, not
  // to the frame its first bytes complete: the incoming time waits at the
  // offset where its payload begins until the pending time is used.
  REFERENCE_TIME inStart = Packet::NoTime, inStop = Packet::NoTime;
  size_t inAt = 0;
  if (appended) inStart = p->Start, inStop = p->Stop, inAt = m_pending->GetCount() - p->GetCount();
  auto takeIncoming = [&] {
    if (m_pending->Start != Packet::NoTime || inStart == Packet::NoTime) return;
    m_pending->Start = inStart, m_pending->Stop = inStop, m_timeAt = inAt;
    inStart = Packet::NoTime;
  };
  takeIncoming();

  while (m_pending && m_pending->GetCount() >= 10) {
    const BYTE* d = m_pending->GetData();
    const size_t size = m_pending->GetCount();
    const int length = ((d[3] & 3) << 11) | (d[4] << 3) | (d[5] >> 5);
    const int header = (d[1] & 1) ? 7 : 9;
    if (length - header <= 0) {
      m_pending.reset();
      break;
    }
    if (size < size_t(length)) break;
    if (size >= size_t(length) + 2 && !AdtsSync(d[length], d[length + 1])) {
      m_pending.reset();
      break;
    }
    auto frame = std::make_unique<Packet>();
    frame->StreamId = m_pending->StreamId;
    frame->Discontinuity = m_pending->Discontinuity;
    m_pending->Discontinuity = FALSE;
    if (m_timeAt == 0 && m_pending->Start != Packet::NoTime) {
      frame->SyncPoint = TRUE;
      frame->Start = m_pending->Start;
      frame->Stop = m_pending->Stop;
      m_pending->Start = m_pending->Stop = Packet::NoTime;
    }
    m_timeAt = m_timeAt > size_t(length) ? m_timeAt - size_t(length) : 0;
    inAt = inAt > size_t(length) ? inAt - size_t(length) : 0;
    frame->NewMediaType = m_pending->NewMediaType;
    m_pending->NewMediaType = nullptr;
    frame->SetData(d + header, size_t(length - header));
    m_pending->RemoveAt(0, size_t(length));
    takeIncoming();
    HRESULT hr = CBaseSplitterOutputPin::DeliverPacket(std::move(frame));
    if (hr != S_OK) return hr;
  }

  if (appended && m_pending) {
    if (!m_pending->Discontinuity) m_pending->Discontinuity = p->Discontinuity;
    if (!m_pending->SyncPoint) m_pending->SyncPoint = p->SyncPoint;
    takeIncoming();
    if (p->NewMediaType) {
      if (m_pending->NewMediaType) DeleteMediaType(m_pending->NewMediaType);
      m_pending->NewMediaType = p->NewMediaType;
      p->NewMediaType = nullptr;
    }
  }
  return S_OK;
}

HRESULT CMpegSplitterOutputPin::DeliverAvc(std::unique_ptr<Packet> p) {
  if (!m_pending) {
    m_pending = std::make_unique<Packet>();
    MoveHeader(*m_pending, *p);
    p->Discontinuity = p->SyncPoint = FALSE;
    p->Start = p->Stop = Packet::NoTime;
  }
  m_pending->Append(*p);

  const BYTE* d = m_pending->GetData();
  const ptrdiff_t end = ptrdiff_t(m_pending->GetCount());
  int code = 0;
  ptrdiff_t s = FindStartCode(d, 0, end, code);
  if (s >= 0) {
    for (;;) {
      int nextCode = 0;
      const ptrdiff_t n = FindStartCode(d, s + code, end, nextCode);
      if (n < 0) break;
      CutNal(s, code, n);
      if (p->Start != Packet::NoTime) {
        m_pending->Start = p->Start, m_pending->Stop = p->Stop;
        p->Start = p->Stop = Packet::NoTime;
      }
      if (p->Discontinuity) m_pending->Discontinuity = TRUE, p->Discontinuity = FALSE;
      if (p->SyncPoint) m_pending->SyncPoint = TRUE, p->SyncPoint = FALSE;
      if (p->NewMediaType) {
        if (m_pending->NewMediaType) DeleteMediaType(m_pending->NewMediaType);
        m_pending->NewMediaType = p->NewMediaType;
        p->NewMediaType = nullptr;
      }
      s = n, code = nextCode;
    }
    m_pending->RemoveAt(0, size_t(s));
  } else if (m_pending->GetCount() > kMaxPendingBytes) {
    // No start code in all this: nothing here can become a NAL unit.
    m_pending->RemoveAll();
  }
  if (m_pending->GetCount() > kMaxPendingBytes) m_pending->RemoveAll();

  if (HRESULT hr = DeliverEndedUnits(); hr != S_OK) return hr;
  // A stream whose units never end is cut into bounded pieces.
  if (m_nalBytes > kMaxPendingBytes && m_nals.size() > 1) return DeliverAccessUnit(m_nals.size() - 1);
  return S_OK;
}

HRESULT CMpegSplitterOutputPin::DeliverEndedUnits() {
  for (size_t i = 1; i < m_nals.size();) {
    const Packet& nal = *m_nals[i];
    const int type = nal.GetCount() > 4 ? nal[4] & 0x1F : 0;
    if (type == 9) m_delimiters = true;
    if (type == 9 || (!m_delimiters && nal.Start != Packet::NoTime)) {
      HRESULT hr = DeliverAccessUnit(i);
      if (hr != S_OK) return hr;
      i = 1;
    } else {
      ++i;
    }
  }
  return S_OK;
}

void CMpegSplitterOutputPin::CutNal(ptrdiff_t s, int code, ptrdiff_t n) {
  // The unit with its big-endian length in place of its start code, with
  // the pending buffer's header, which then goes to the units after it.
  const BYTE* d = m_pending->GetData();
  const size_t length = size_t(n - s - code);
  auto nal = std::make_unique<Packet>();
  MoveHeader(*nal, *m_pending);
  nal->NewMediaType = m_pending->NewMediaType;
  m_pending->NewMediaType = nullptr;
  m_pending->Discontinuity = m_pending->SyncPoint = FALSE;
  m_pending->Start = Packet::NoTime;
  nal->SetCount(4 + length);
  BYTE* out = nal->GetData();
  out[0] = BYTE(length >> 24), out[1] = BYTE(length >> 16), out[2] = BYTE(length >> 8), out[3] = BYTE(length);
  if (length) memcpy(out + 4, d + s + code, length);
  m_nalBytes += nal->GetCount();
  m_nals.push_back(std::move(nal));
}

HRESULT CMpegSplitterOutputPin::DeliverEndOfStream() {
  {
    // The last access unit has no successor to show where it ends: the
    // end of the stream does. Its last unit runs to the end of the bytes.
    CAutoLock lock(&m_csQueue);
    if (m_pending) {
      int code = 0;
      const ptrdiff_t end = ptrdiff_t(m_pending->GetCount());
      const ptrdiff_t s = FindStartCode(m_pending->GetData(), 0, end, code);
      if (s >= 0 && s + code < end) CutNal(s, code, end);
      m_pending.reset();
    }
    if (HRESULT hr = DeliverEndedUnits(); hr != S_OK) return hr;
    if (!m_nals.empty()) {
      HRESULT hr = DeliverAccessUnit(m_nals.size());
      if (hr != S_OK) return hr;
    }
  }
  return CBaseSplitterOutputPin::DeliverEndOfStream();
}

// Joins the first `count` NAL units into one sample and delivers it.
HRESULT CMpegSplitterOutputPin::DeliverAccessUnit(size_t count) {
  std::unique_ptr<Packet> unit = std::move(m_nals.front());
  m_nals.pop_front();
  m_nalBytes -= unit->GetCount();
  for (size_t k = 1; k < count; ++k) {
    m_nalBytes -= m_nals.front()->GetCount();
    unit->Append(*m_nals.front());
    m_nals.pop_front();
  }
  return CBaseSplitterOutputPin::DeliverPacket(std::move(unit));
}

}  // namespace mpeg

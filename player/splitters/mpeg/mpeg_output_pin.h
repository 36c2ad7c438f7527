// CMpegSplitterOutputPin: the MPEG splitter's pin. It hides PTS jumps of
// more than five seconds, cuts AAC payloads into raw frames without their
// ADTS headers and H.264 byte streams into length-prefixed NAL units joined
// into access units (the last one delivered at the end of the stream, a
// flush dropping what is held); everything else passes one payload a
// sample.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "splitter_output_pin.h"

namespace mpeg {

class CMpegSplitterOutputPin : public CBaseSplitterOutputPin {
 public:
  // Rebuilt units never grow past this: a stream that never shows the
  // next unit's start is cut here instead of buffering without end.
  static constexpr size_t kMaxPendingBytes = 16u << 20;

  CMpegSplitterOutputPin(const CAtlArray<CMediaType>& types, LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                         HRESULT* phr);

  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT DeliverPacket(std::unique_ptr<Packet> packet) override;
  // Delivers the H.264 access unit still held, then the end of the stream.
  HRESULT DeliverEndOfStream() override;

 private:
  void DropBuffers();
  HRESULT DeliverAac(std::unique_ptr<Packet> packet);
  HRESULT DeliverAvc(std::unique_ptr<Packet> packet);
  HRESULT DeliverAccessUnit(size_t count);
  // Delivers every access unit of the NAL list whose end has been seen (the
  // start of the next one: a delimiter, or without them a timed unit).
  HRESULT DeliverEndedUnits();
  // Makes the pending bytes from the start code at s (code bytes long) up
  // to n one length-prefixed NAL unit at the end of the NAL list.
  void CutNal(ptrdiff_t s, int code, ptrdiff_t n);

  CCritSec m_csQueue;
  std::unique_ptr<Packet> m_pending;
  // Where in the pending AAC bytes the pending time begins to apply.
  size_t m_timeAt = 0;
  std::deque<std::unique_ptr<Packet>> m_nals;
  size_t m_nalBytes = 0;
  REFERENCE_TIME m_rtPrev = Packet::NoTime;
  REFERENCE_TIME m_rtOffset = 0;
  bool m_delimiters = false;
};

}  // namespace mpeg

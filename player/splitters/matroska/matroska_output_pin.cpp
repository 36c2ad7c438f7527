/*
 * Turns blocks into timed packets for the base pin. DeliverPacket parks a block without a duration
 * in heldPacket, and the next block, the end of the stream or a flush settles what becomes of it.
 * Blocks that are ready go through DeliverBlock, which splits them into frames. The three entry
 * points share heldPacket under queueLock.
 */
#include "matroska_output_pin.h"

#include <cstring>

#include "base_splitter.h"
#include "player_media_types.h"

// Counts the packet's own bytes, the decoded frames and the payload packets together, as a block
// may keep its data in any of these places.
size_t MatroskaPacket::GetDataSize() {
  size_t size = GetCount();
  for (const auto& frame : frames) size += frame->size();
  for (const auto& payload : payloads)
    if (payload) size += payload->GetCount();  // null once delivered
  return size;
}

CMatroskaSplitterOutputPin::CMatroskaSplitterOutputPin(REFERENCE_TIME duration, const CAtlArray<CMediaType>& types,
                                                       LPCWSTR name, CBaseFilter* filter, CCritSec* lock,
                                                       HRESULT* phr)
    : CBaseSplitterOutputPin(types, name, filter, lock, phr, 0), defaultDuration(duration) {}

CMatroskaSplitterOutputPin::~CMatroskaSplitterOutputPin() = default;

HRESULT CMatroskaSplitterOutputPin::DeliverPacket(std::unique_ptr<Packet> packet) {
  auto* p = dynamic_cast<MatroskaPacket*>(packet.get());
  // Packets of another kind go straight to the base pin, past the held block.
  if (!p) return CBaseSplitterOutputPin::DeliverPacket(std::move(packet));
  // Ownership passes to a pointer of the derived type; p is the same object.
  packet.release();
  std::unique_ptr<MatroskaPacket> block(p);
  CAutoLock lock(&queueLock);
  if (heldPacket) {
    // The held block takes its stop from its successor's start.
    if (heldPacket->Start < block->Start) heldPacket->Stop = block->Start;
    HRESULT hr = DeliverBlock(std::move(heldPacket));
    // The new block is freed here undelivered when downstream did not take the held one.
    if (hr != S_OK) return hr;
  }
  if (!block->hasDuration) {
    heldPacket = std::move(block);
    return S_OK;
  }
  return DeliverBlock(std::move(block));
}

HRESULT CMatroskaSplitterOutputPin::DeliverEndOfStream() {
  {
    CAutoLock lock(&queueLock);
    if (heldPacket) {
      // No successor will supply a stop, so the track's default duration does; without one the
      // stop stays as it was.
      if (defaultDuration > 0) heldPacket->Stop = heldPacket->Start + defaultDuration;
      // The stream ends even when downstream refuses its last block (a
      // decoder that gives up on damaged data): without the end, a graph
      // playing the file never completes.
      DeliverBlock(std::move(heldPacket));
    }
  }
  return CBaseSplitterOutputPin::DeliverEndOfStream();
}

HRESULT CMatroskaSplitterOutputPin::DeliverEndFlush() {
  {
    CAutoLock lock(&queueLock);
    // Dropped, or a block from before a seek would get its stop from one after it.
    heldPacket.reset();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}

HRESULT CMatroskaSplitterOutputPin::DeliverBlock(std::unique_ptr<MatroskaPacket> p) {
  HRESULT hr = S_FALSE;
  // The additions follow the frames; a block that is its own frame is gone
  // once delivered, so what they need is taken first.
  MatroskaReader::BlockAdditions additions;
  additions.swap(p->additions);
  const DWORD id = p->StreamId;
  const REFERENCE_TIME blockStart = p->Start, blockStop = p->Stop;
  const auto& frames = p->frames;
  const bool own = p->payloads.empty() && frames.empty();
  const size_t count = own ? 1 : p->payloads.empty() ? frames.size() : p->payloads.size();
  // count is at least 1 in each of the three cases, so this cannot divide by zero. Three frames
  // over 0 to 100 get a step of 33 and run 0-33, 33-66 and 66-99.
  const REFERENCE_TIME step = (p->Stop - p->Start) / REFERENCE_TIME(count);
  REFERENCE_TIME start = p->Start, stop = p->Start + step;
  BOOL sync = p->SyncPoint, discontinuity = p->Discontinuity;
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<Packet> packet;
    // Tested first because p is null after the move; this case runs the loop once.
    if (own) {
      packet = std::move(p);
    } else if (!p->payloads.empty()) {
      packet = std::move(p->payloads[i]);  // the frame already in place
    } else {
      const auto& frame = frames[i];
      packet = std::make_unique<Packet>();
      if (!packet->TakePayload(SplitterFilter()->PacketBuffers(), frame->size())) return E_OUTOFMEMORY;
      if (!frame->empty()) memcpy(packet->GetData(), frame->data(), frame->size());
    }
    packet->StreamId = id;
    packet->Discontinuity = discontinuity;
    packet->SyncPoint = sync;
    packet->Start = start;
    packet->Stop = stop;
    hr = CBaseSplitterOutputPin::DeliverPacket(std::move(packet));
    if (hr != S_OK) break;
    start += step, stop += step;
    // The flags describe the block's start, so later frames go out without them.
    sync = discontinuity = FALSE;
  }
  // Additions are sent for the WavPack tag, after the frames were accepted, with the whole block's
  // times.
  if (hr == S_OK && !additions.empty() && CurrentMediaType().subtype == FourccSubtype(0x5756)) {
    for (const auto& more : additions) {
      auto packet = std::make_unique<Packet>();
      packet->StreamId = id;
      packet->Start = blockStart;
      packet->Stop = blockStop;
      packet->SetData(more->BlockAdditional.data(), more->BlockAdditional.size());
      hr = CBaseSplitterOutputPin::DeliverPacket(std::move(packet));
      if (hr != S_OK) break;
    }
  }
  return hr;
}

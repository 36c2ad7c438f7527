#include "matroska_output_pin.h"

#include <cstring>

#include "base_splitter.h"
#include "player_media_types.h"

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
  auto* block = dynamic_cast<MatroskaPacket*>(packet.get());
  if (!block) return CBaseSplitterOutputPin::DeliverPacket(std::move(packet));
  packet.release();
  CAutoLock lock(&queueLock);
  pendingPackets.emplace_back(block);
  reorderBuffer.push_back(block);
  if (reorderBuffer.size() == size_t(reorderDepth) + 1) {
    // The held block takes its stop from its successor's start.
    MatroskaPacket* held = reorderBuffer[0];
    if (!held->hasDuration) {
      held->hasDuration = true;
      if (held->Start < reorderBuffer[1]->Start) held->Stop = reorderBuffer[1]->Start;
    }
  }
  while (!pendingPackets.empty() && pendingPackets.front()->hasDuration) {
    MatroskaPacket* timed = reorderBuffer.front();
    reorderBuffer.pop_front();
    timeOverrides.push_back({timed->Start, timed->Stop});
    std::unique_ptr<MatroskaPacket> next = std::move(pendingPackets.front());
    pendingPackets.pop_front();
    HRESULT hr = DeliverBlock(std::move(next));
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT CMatroskaSplitterOutputPin::DeliverEndOfStream() {
  {
    CAutoLock lock(&queueLock);
    while (!reorderBuffer.empty()) {
      MatroskaPacket* p = reorderBuffer.front();
      reorderBuffer.pop_front();
      if (!reorderBuffer.empty()) {
        if (!p->hasDuration) p->Stop = reorderBuffer.front()->Start;
      } else if (defaultDuration > 0) {
        p->Stop = p->Start + defaultDuration;
      }
      timeOverrides.push_back({p->Start, p->Stop});
    }
    while (!pendingPackets.empty()) {
      std::unique_ptr<MatroskaPacket> next = std::move(pendingPackets.front());
      pendingPackets.pop_front();
      HRESULT hr = DeliverBlock(std::move(next));
      if (hr != S_OK) return hr;
    }
  }
  return CBaseSplitterOutputPin::DeliverEndOfStream();
}

HRESULT CMatroskaSplitterOutputPin::DeliverEndFlush() {
  {
    CAutoLock lock(&queueLock);
    reorderBuffer.clear();
    pendingPackets.clear();
    timeOverrides.clear();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}

HRESULT CMatroskaSplitterOutputPin::DeliverBlock(std::unique_ptr<MatroskaPacket> p) {
  HRESULT hr = S_FALSE;
  if (!timeOverrides.empty()) {
    p->Start = timeOverrides.front().start;
    p->Stop = timeOverrides.front().stop;
    timeOverrides.pop_front();
  }
  // The additions follow the frames; a block that is its own frame is gone
  // once delivered, so what they need is taken first.
  MatroskaReader::BlockAdditions additions;
  additions.swap(p->additions);
  const DWORD id = p->StreamId;
  const REFERENCE_TIME blockStart = p->Start, blockStop = p->Stop;
  const auto& frames = p->frames;
  const bool own = p->payloads.empty() && frames.empty();
  const size_t count = own ? 1 : p->payloads.empty() ? frames.size() : p->payloads.size();
  const REFERENCE_TIME step = (p->Stop - p->Start) / REFERENCE_TIME(count);
  REFERENCE_TIME start = p->Start, stop = p->Start + step;
  BOOL sync = p->SyncPoint, discontinuity = p->Discontinuity;
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<Packet> packet;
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
    sync = discontinuity = FALSE;
  }
  if (hr == S_OK && CurrentMediaType().subtype == FourccSubtype(0x5756)) {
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

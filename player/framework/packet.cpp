#include "packet.h"

#include <cstring>

#include "dshow/mediatype.h"

Packet::~Packet() {
  if (NewMediaType) DeleteMediaType(NewMediaType);
  if (m_pool) {
    Storage buffer;
    SwapStorage(buffer);
    m_pool->Give(std::move(buffer));
  }
}

bool Packet::TakePayload(const std::shared_ptr<PacketBufferPool>& pool, size_t length) {
  if (pool && !m_pool) {
    Storage buffer = pool->Take(length);
    // The packet's own buffer, if any, is dropped: nothing in it is kept.
    SwapStorage(buffer);
    m_pool = pool;
  }
  return SetCountForOverwrite(length);
}

Packet::Storage PacketBufferPool::Take(size_t length) {
  Packet::Storage taken;
  CAutoLock lock(&m_lock);
  auto best = m_buffers.lower_bound(length);
  if (best == m_buffers.end()) return taken;
  taken.swap(best->second);
  m_buffers.erase(best);
  m_bytes -= taken.capacity();
  taken.clear();
  return taken;
}

void PacketBufferPool::Give(Packet::Storage&& buffer) {
  size_t capacity = buffer.capacity();
  if (capacity == 0 || capacity > kMaxBufferBytes) return;
  CAutoLock lock(&m_lock);
  if (m_buffers.size() >= kMaxBuffers || m_bytes + capacity > kMaxBytes) return;  // freed on return
  try {
    m_buffers.emplace(capacity, std::move(buffer));
  } catch (const std::bad_alloc&) {
    return;
  }
  m_bytes += capacity;
}

size_t PacketBufferPool::GetCount() {
  CAutoLock lock(&m_lock);
  return m_buffers.size();
}

size_t PacketBufferPool::GetBytes() {
  CAutoLock lock(&m_lock);
  return m_bytes;
}

void Packet::SetData(const void* data, size_t length) {
  if (!SetCountForOverwrite(length)) {
    SetCount(0);
    return;
  }
  if (length) memcpy(GetData(), data, length);
}

void CSplitterPacketQueue::Add(std::unique_ptr<Packet> packet) {
  CAutoLock lock(&m_lock);
  if (packet) {
    m_size.store(m_size.load(std::memory_order_relaxed) + int64_t(packet->GetDataSize()));
    if (packet->Appendable && !packet->Discontinuity && !packet->NewMediaType && packet->Start == Packet::NoTime &&
        !m_entries.empty() && m_entries.back() && m_entries.back()->Start != Packet::NoTime) {
      Packet* tail = m_entries.back().get();
      size_t oldSize = tail->GetCount(), newSize = packet->GetCount();
      // Out of memory to grow the tail: the packet is queued on its own.
      if (tail->SetCountForOverwrite(oldSize + newSize)) {
        if (newSize) memcpy(tail->GetData() + oldSize, packet->GetData(), newSize);
        return;
      }
    }
  }
  m_entries.push_back(std::move(packet));
  m_count.store(m_entries.size());
}

std::unique_ptr<Packet> CSplitterPacketQueue::Remove() {
  CAutoLock lock(&m_lock);
  if (m_entries.empty()) return nullptr;
  std::unique_ptr<Packet> packet = std::move(m_entries.front());
  m_entries.pop_front();
  m_count.store(m_entries.size());
  if (packet) m_size.store(m_size.load(std::memory_order_relaxed) - int64_t(packet->GetDataSize()));
  return packet;
}

void CSplitterPacketQueue::RemoveAll() {
  CAutoLock lock(&m_lock);
  m_entries.clear();
  m_count.store(0);
  m_size.store(0);
}

#include "packet.h"

#include <cstring>

#include "dshow/mediatype.h"

Packet::~Packet() {
  if (NewMediaType) DeleteMediaType(NewMediaType);
}

void Packet::SetData(const void* data, size_t length) {
  SetCount(length);
  if (length) memcpy(GetData(), data, length);
}

void CSplitterPacketQueue::Add(std::unique_ptr<Packet> packet) {
  CAutoLock lock(&m_lock);
  if (packet) {
    m_size += int64_t(packet->GetDataSize());
    if (packet->Appendable && !packet->Discontinuity && !packet->NewMediaType && packet->Start == Packet::NoTime &&
        !m_entries.empty() && m_entries.back() && m_entries.back()->Start != Packet::NoTime) {
      Packet* tail = m_entries.back().get();
      size_t oldSize = tail->GetCount(), newSize = packet->GetCount();
      tail->SetCount(oldSize + newSize);
      if (newSize) memcpy(tail->GetData() + oldSize, packet->GetData(), newSize);
      return;
    }
  }
  m_entries.push_back(std::move(packet));
}

std::unique_ptr<Packet> CSplitterPacketQueue::Remove() {
  CAutoLock lock(&m_lock);
  if (m_entries.empty()) return nullptr;
  std::unique_ptr<Packet> packet = std::move(m_entries.front());
  m_entries.pop_front();
  if (packet) m_size -= int64_t(packet->GetDataSize());
  return packet;
}

void CSplitterPacketQueue::RemoveAll() {
  CAutoLock lock(&m_lock);
  m_entries.clear();
  m_size = 0;
}

size_t CSplitterPacketQueue::GetCount() {
  CAutoLock lock(&m_lock);
  return m_entries.size();
}

int64_t CSplitterPacketQueue::GetSize() {
  CAutoLock lock(&m_lock);
  return m_size;
}

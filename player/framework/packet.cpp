#include "packet.h"

#include <bit>
#include <cstring>
#include <new>

#include "dshow/mediatype.h"

namespace {

// Recycled packet blocks: list i holds blocks of (i + 1) * kPacketGranule
// bytes. A block on a list is never handed back to the heap, so a pop that
// races with another thread's pop reads memory that is still ours. The
// headers are zero-initialized, which is an empty list.
constexpr size_t kPacketGranule = 32;
constexpr size_t kPacketLists = 16;  // objects of up to 512 bytes
constexpr USHORT kPacketsKeptPerList = 8192;
SLIST_HEADER g_freePackets[kPacketLists];

size_t PacketListOf(size_t size) { return size == 0 ? 0 : (size - 1) / kPacketGranule; }

}  // namespace

void* Packet::operator new(size_t size) {
  if (void* p = operator new(size, std::nothrow)) return p;
  throw std::bad_alloc();
}

void* Packet::operator new(size_t size, const std::nothrow_t&) noexcept {
  const size_t list = PacketListOf(size);
  if (list >= kPacketLists) return ::operator new(size, std::nothrow);
  if (PSLIST_ENTRY entry = InterlockedPopEntrySList(&g_freePackets[list])) return entry;
  // Heap blocks are aligned as a list entry must be (16 bytes).
  return ::operator new((list + 1) * kPacketGranule, std::nothrow);
}

void Packet::operator delete(void* p, size_t size) noexcept {
  if (!p) return;
  const size_t list = PacketListOf(size);
  if (list < kPacketLists && QueryDepthSList(&g_freePackets[list]) < kPacketsKeptPerList) {
    InterlockedPushEntrySList(&g_freePackets[list], static_cast<PSLIST_ENTRY>(p));
    return;
  }
  ::operator delete(p);
}

// Only when a constructor throws in `new (std::nothrow)`; the size is not
// known here, so the block goes to the heap (it came from it, whichever
// list it was sized for).
void Packet::operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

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

size_t PacketBufferPool::ClassOf(size_t capacity) { return capacity ? std::bit_width(capacity) - 1 : 0; }

Packet::Storage PacketBufferPool::Take(size_t length) {
  Packet::Storage taken;
  if (length > kMaxBufferBytes) return taken;  // never kept
  // Entries of the length's own class looked at for one that fits, before
  // a larger class (where any fits) is tried.
  constexpr size_t kLooks = 8;
  CAutoLock lock(&m_lock);
  if (m_count == 0) return taken;
  size_t k = ClassOf(length);
  std::vector<Packet::Storage>* from = nullptr;
  size_t at = 0;
  {
    auto& own = m_classes[k];
    for (size_t i = own.size(), looked = 0; i > 0 && looked < kLooks; --i, ++looked)
      if (own[i - 1].capacity() >= length) {
        from = &own, at = i - 1;
        break;
      }
  }
  for (size_t j = k + 1; !from && j < kClasses; ++j)
    if (!m_classes[j].empty()) from = &m_classes[j], at = m_classes[j].size() - 1;
  if (!from) return taken;
  taken.swap((*from)[at]);
  if (at + 1 != from->size()) (*from)[at].swap(from->back());
  from->pop_back();
  --m_count;
  m_bytes -= taken.capacity();
  taken.clear();
  return taken;
}

void PacketBufferPool::Give(Packet::Storage&& buffer) {
  size_t capacity = buffer.capacity();
  if (capacity == 0 || capacity > kMaxBufferBytes) return;
  CAutoLock lock(&m_lock);
  if (m_count >= kMaxBuffers || m_bytes + capacity > kMaxBytes) return;  // freed on return
  try {
    m_classes[ClassOf(capacity)].push_back(std::move(buffer));
  } catch (const std::bad_alloc&) {
    return;
  }
  ++m_count;
  m_bytes += capacity;
}

size_t PacketBufferPool::GetCount() {
  CAutoLock lock(&m_lock);
  return m_count;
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

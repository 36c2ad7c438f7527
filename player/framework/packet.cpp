#include "packet.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "dshow/mediatype.h"

namespace {

// Recycled packet blocks: list i holds blocks of (i + 1) * kPacketGranule
// bytes. A thread's cache keeps its free blocks as an array of pointers and
// the shared lists hold batches of pointers, so neither taking nor freeing
// a block reads the block itself: a block freed on the other thread's core
// is first touched by the constructor's writes, and those do not hold the
// demultiplexer up as a chain of reads through the blocks (each a miss on
// a line the other core wrote) does. The batches' own nodes are recycled
// through a list of empty ones and never freed, so a pop that races with
// another thread's pop reads memory that is still mapped (and the list's
// sequence number fails the stale pop). The headers are zero-initialized,
// which is an empty list.
constexpr size_t kPacketGranule = 32;
constexpr size_t kPacketLists = 16;  // objects of up to 512 bytes
constexpr size_t kBatchesKeptPerList = 8192 / Packet::kBlockBatch;

struct alignas(MEMORY_ALLOCATION_ALIGNMENT) BlockBatch {
  SLIST_ENTRY entry;  // first: the popped entry is the batch
  size_t count;
  void* blocks[Packet::kBlockBatch];
};
SLIST_HEADER g_fullBatches[kPacketLists];
SLIST_HEADER g_emptyBatches;

size_t PacketListOf(size_t size) { return size == 0 ? 0 : (size - 1) / kPacketGranule; }

// A thread's free blocks of one size, the last freed on top. At two
// batches the older one goes to the other threads.
struct BlockCache {
  void* blocks[2 * Packet::kBlockBatch];
  size_t count = 0;
};
struct PayloadStash {
  uint64_t poolId = 0;
  Packet::Storage buffers[PacketBufferPool::kStashBuffers];
  size_t count = 0;
  size_t bytes = 0;
};

struct ThreadCache {
  BlockCache blocks[kPacketLists];
  PayloadStash stash;
};

// The `count` blocks at the bottom of `cache` (the oldest) to the shared
// list as one batch (to the heap when the list holds all it may).
void HandBack(BlockCache& cache, size_t list, size_t count) {
  BlockBatch* batch = nullptr;
  if (QueryDepthSList(&g_fullBatches[list]) < kBatchesKeptPerList) {
    batch = reinterpret_cast<BlockBatch*>(InterlockedPopEntrySList(&g_emptyBatches));
    if (!batch) batch = new (std::nothrow) BlockBatch;
  }
  if (batch) {
    batch->count = count;
    memcpy(batch->blocks, cache.blocks, count * sizeof(void*));
    InterlockedPushEntrySList(&g_fullBatches[list], &batch->entry);
  } else {
    for (size_t i = 0; i < count; ++i) ::operator delete(cache.blocks[i]);
  }
  cache.count -= count;
  memmove(cache.blocks, cache.blocks + count, cache.count * sizeof(void*));
}

// The live pools by number. A pool is found and given buffers under the
// shared lock, and leaves under the exclusive one as it is destroyed, so a
// pool found stays alive until the lock is released. Looked up once a
// stash (and once a buffer returned on its taker's thread), not once a
// packet on the delivery threads.
SRWLOCK g_poolsLock = SRWLOCK_INIT;
std::vector<std::pair<uint64_t, PacketBufferPool*>>* g_pools;
std::atomic<uint64_t> g_lastPoolId{0};

void GiveToPool(uint64_t poolId, Packet::Storage* buffers, size_t count) {
  AcquireSRWLockShared(&g_poolsLock);
  if (g_pools)
    for (const auto& [id, pool] : *g_pools)
      if (id == poolId) {
        pool->Give(buffers, count);
        break;
      }
  ReleaseSRWLockShared(&g_poolsLock);
}

void FlushStash(PayloadStash& stash) {
  if (stash.count) GiveToPool(stash.poolId, stash.buffers, stash.count);
  for (size_t i = 0; i < stash.count; ++i) Packet::Storage().swap(stash.buffers[i]);
  stash.count = 0;
  stash.bytes = 0;
  stash.poolId = 0;
}

void EmptyThreadCache(ThreadCache& cache) {
  for (size_t list = 0; list < kPacketLists; ++list)
    while (cache.blocks[list].count)
      HandBack(cache.blocks[list], list, std::min(cache.blocks[list].count, Packet::kBlockBatch));
  FlushStash(cache.stash);
}

void NTAPI ReleaseThreadCache(void* data) {
  auto* cache = static_cast<ThreadCache*>(data);
  if (!cache) return;
  EmptyThreadCache(*cache);
  delete cache;
}

// A fiber-local slot rather than thread_local: its callback runs when the
// thread ends, and reading it is no call into the runtime.
DWORD ThreadCacheSlot() {
  static const DWORD slot = FlsAlloc(ReleaseThreadCache);
  return slot;
}

// The calling thread's cache, made on first use; null when out of memory.
ThreadCache* GetThreadCache() {
  const DWORD slot = ThreadCacheSlot();
  if (slot == FLS_OUT_OF_INDEXES) return nullptr;
  if (auto* cache = static_cast<ThreadCache*>(FlsGetValue(slot))) return cache;
  auto* cache = new (std::nothrow) ThreadCache;
  if (cache && !FlsSetValue(slot, cache)) {
    delete cache;
    return nullptr;
  }
  return cache;
}

}  // namespace

void Packet::ReleaseThreadMemory() noexcept {
  const DWORD slot = ThreadCacheSlot();
  if (slot == FLS_OUT_OF_INDEXES) return;
  if (auto* cache = static_cast<ThreadCache*>(FlsGetValue(slot))) EmptyThreadCache(*cache);
}

void* Packet::operator new(size_t size) {
  if (void* p = operator new(size, std::nothrow)) return p;
  throw std::bad_alloc();
}

void* Packet::operator new(size_t size, const std::nothrow_t&) noexcept {
  const size_t list = PacketListOf(size);
  if (list >= kPacketLists) return ::operator new(size, std::nothrow);
  if (ThreadCache* cache = GetThreadCache()) {
    BlockCache& own = cache->blocks[list];
    // An empty cache takes a whole batch, and its node goes back empty.
    if (own.count == 0)
      if (auto* batch = reinterpret_cast<BlockBatch*>(InterlockedPopEntrySList(&g_fullBatches[list]))) {
        own.count = batch->count;
        memcpy(own.blocks, batch->blocks, own.count * sizeof(void*));
        InterlockedPushEntrySList(&g_emptyBatches, &batch->entry);
      }
    if (own.count) {
      void* block = own.blocks[--own.count];
      // The next block's line is asked for now, to be written: it is
      // likely on the other core, and the constructor writes it first.
      if (own.count) __builtin_prefetch(own.blocks[own.count - 1], 1);
      return block;
    }
  }
  // Heap blocks are aligned as the largest member of a packet must be.
  return ::operator new((list + 1) * kPacketGranule, std::nothrow);
}

void Packet::operator delete(void* p, size_t size) noexcept {
  if (!p) return;
  const size_t list = PacketListOf(size);
  ThreadCache* cache = list < kPacketLists ? GetThreadCache() : nullptr;
  if (!cache) {
    ::operator delete(p);
    return;
  }
  BlockCache& own = cache->blocks[list];
  own.blocks[own.count++] = p;
  // At two batches the older one goes to the other threads; the newer,
  // likelier in this core's cache, stays for this thread's next packets.
  if (own.count == 2 * kBlockBatch) HandBack(own, list, kBlockBatch);
}

// Only when a constructor throws in `new (std::nothrow)`; the size is not
// known here, so the block goes to the heap (it came from it, whichever
// list it was sized for).
void Packet::operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

Packet::~Packet() {
  if (NewMediaType) DeleteMediaType(NewMediaType);
  if (m_poolId) {
    Storage buffer;
    SwapStorage(buffer);
    PacketBufferPool::Return(m_poolId, m_takerThread, std::move(buffer));
  }
}

bool Packet::TakePayload(const std::shared_ptr<PacketBufferPool>& pool, size_t length) {
  if (pool && !m_poolId) {
    Storage buffer = pool->Take(length);
    // The packet's own buffer, if any, is dropped: nothing in it is kept.
    SwapStorage(buffer);
    m_poolId = pool->Id();
    m_takerThread = GetCurrentThreadId();
  }
  return SetCountForOverwrite(length);
}

PacketBufferPool::PacketBufferPool() : m_id(++g_lastPoolId) {
  AcquireSRWLockExclusive(&g_poolsLock);
  try {
    if (!g_pools) g_pools = new std::vector<std::pair<uint64_t, PacketBufferPool*>>;
    g_pools->emplace_back(m_id, this);
  } catch (...) {
    ReleaseSRWLockExclusive(&g_poolsLock);
    throw;
  }
  ReleaseSRWLockExclusive(&g_poolsLock);
}

PacketBufferPool::~PacketBufferPool() {
  AcquireSRWLockExclusive(&g_poolsLock);
  for (auto& entry : *g_pools)
    if (entry.first == m_id) {
      entry = g_pools->back();
      g_pools->pop_back();
      break;
    }
  ReleaseSRWLockExclusive(&g_poolsLock);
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

void PacketBufferPool::Give(Packet::Storage* buffers, size_t count) {
  CAutoLock lock(&m_lock);
  for (size_t i = 0; i < count; ++i) {
    const size_t capacity = buffers[i].capacity();
    if (capacity == 0 || capacity > kMaxBufferBytes) continue;
    if (m_count >= kMaxBuffers || m_bytes + capacity > kMaxBytes) continue;
    try {
      m_classes[ClassOf(capacity)].push_back(std::move(buffers[i]));
    } catch (const std::bad_alloc&) {
      continue;
    }
    ++m_count;
    m_bytes += capacity;
  }
}

void PacketBufferPool::Return(uint64_t poolId, DWORD takerThread, Packet::Storage&& buffer) {
  const size_t capacity = buffer.capacity();
  if (capacity == 0 || capacity > kMaxBufferBytes) return;
  ThreadCache* cache = nullptr;
  if (capacity <= kStashBufferBytes && GetCurrentThreadId() != takerThread) cache = GetThreadCache();
  if (!cache) {
    GiveToPool(poolId, &buffer, 1);
    return;
  }
  PayloadStash& stash = cache->stash;
  if (stash.count && stash.poolId != poolId) FlushStash(stash);
  if (stash.count == 0) stash.poolId = poolId;
  stash.buffers[stash.count++].swap(buffer);
  stash.bytes += capacity;
  if (stash.count == kStashBuffers || stash.bytes >= kStashBytes) FlushStash(stash);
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

void CSplitterPacketQueue::Push(std::unique_ptr<Packet> packet, int64_t size) {
  if (m_used == m_ring.size()) {
    std::vector<Slot> grown(m_ring.empty() ? 64 : 2 * m_ring.size());
    for (size_t i = 0; i < m_used; ++i) grown[i] = std::move(Entry(i));
    m_ring.swap(grown);
    m_head = 0;
  }
  Slot& slot = Entry(m_used++);
  slot.packet = std::move(packet);
  slot.size = size;
}

std::unique_ptr<Packet> CSplitterPacketQueue::Pop(int64_t* bytes) {
  Slot& slot = Entry(0);
  *bytes += slot.size;
  m_head = (m_head + 1) & (m_ring.size() - 1);
  --m_used;
  return std::move(slot.packet);
}

void CSplitterPacketQueue::Add(std::unique_ptr<Packet> packet) {
  // Measured before the lock: the packet was just written on this thread.
  const int64_t size = packet ? int64_t(packet->GetDataSize()) : 0;
  CAutoLock lock(&m_lock);
  if (packet) {
    Slot* tail = m_used ? &Entry(m_used - 1) : nullptr;
    if (packet->Appendable && !packet->Discontinuity && !packet->NewMediaType && packet->Start == Packet::NoTime &&
        tail && tail->packet && tail->packet->Start != Packet::NoTime) {
      Packet* glued = tail->packet.get();
      size_t oldSize = glued->GetCount(), newSize = packet->GetCount();
      // Out of memory to grow the tail: the packet is queued on its own.
      if (glued->SetCountForOverwrite(oldSize + newSize)) {
        if (newSize) memcpy(glued->GetData() + oldSize, packet->GetData(), newSize);
        tail->size += size;
        m_size.store(m_size.load(std::memory_order_relaxed) + size, std::memory_order_release);
        return;
      }
    }
  }
  Push(std::move(packet), size);
  m_size.store(m_size.load(std::memory_order_relaxed) + size, std::memory_order_release);
  m_count.store(m_used, std::memory_order_release);
}

std::unique_ptr<Packet> CSplitterPacketQueue::Remove() {
  CAutoLock lock(&m_lock);
  if (m_used == 0) return nullptr;
  int64_t bytes = 0;
  std::unique_ptr<Packet> packet = Pop(&bytes);
  m_count.store(m_used, std::memory_order_release);
  m_size.store(m_size.load(std::memory_order_relaxed) - bytes, std::memory_order_release);
  return packet;
}

size_t CSplitterPacketQueue::RemoveBatch(std::unique_ptr<Packet>* out, size_t max, uint64_t* removals) {
  CAutoLock lock(&m_lock);
  *removals = m_removals.load(std::memory_order_relaxed);
  size_t n = 0;
  int64_t bytes = 0;
  for (; n < max && m_used; ++n) out[n] = Pop(&bytes);
  if (n) {
    m_count.store(m_used, std::memory_order_release);
    m_size.store(m_size.load(std::memory_order_relaxed) - bytes, std::memory_order_release);
  }
  return n;
}

void CSplitterPacketQueue::RemoveAll() {
  CAutoLock lock(&m_lock);
  m_removals.store(m_removals.load(std::memory_order_relaxed) + 1);
  int64_t bytes = 0;
  while (m_used) Pop(&bytes);
  m_count.store(0);
  m_size.store(0);
}

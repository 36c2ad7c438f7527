// Packet: the splitters' data unit, a payload plus the stream it belongs
// to, its times and flags, and an optional new media type that takes effect
// with it. Packets travel as single-owner pointers: whoever queues one gives
// it up. CSplitterPacketQueue is the locked queue inside each output pin; an
// empty entry (null) stands for end of stream.
//
// Payload buffers: a splitter that writes a packet's whole payload takes it
// with TakePayload from its PacketBufferPool instead of SetCount. The bytes
// are not cleared, and when the packet is destroyed (after delivery, a
// flush or a stop) its buffer goes back to the pool for a later packet, so
// that the demultiplexer writes into pages already mapped rather than into
// fresh ones (first touch of a fresh page costs far more than the copy).
#pragma once

#include <strmif.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "atl/atl.h"
#include "dshow/sync.h"

class PacketBufferPool;

class Packet : public CAtlArray<BYTE> {
 public:
  static constexpr REFERENCE_TIME NoTime = INT64_MIN;  // 0x8000000000000000

  Packet() = default;
  virtual ~Packet();
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  // Packets (and the splitters' own kinds of packet) are made on the
  // demultiplexing thread and destroyed on a delivery thread, one pair a
  // packet: through the heap each pair would take its lock on both threads,
  // and a lock taken by the other thread costs a wait in the kernel. Their
  // memory is therefore recycled instead: each thread keeps the blocks it
  // frees in a cache of its own, a stack a size, and hands them on to the
  // other threads kBlockBatch at a time through lock-free lists of batches,
  // from which a thread whose cache is empty takes a whole batch. A
  // thread's cache goes to those lists when its run ends
  // (ReleaseThreadMemory) or the thread does. (A bounded number of blocks a
  // size is kept; larger objects and those over the bound go to the heap.)
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p, size_t size) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;
  static constexpr size_t kBlockBatch = 32;
  // Hands the calling thread's cached blocks to the other threads and its
  // stash of payload buffers (see PacketBufferPool::Return) to their pool
  // now. Our own threads call it as their run ends: a pooled worker lives
  // on, parked, after its run, and the end of a thread is only a backstop.
  static void ReleaseThreadMemory() noexcept;

  virtual size_t GetDataSize() { return GetCount(); }
  void SetData(const void* data, size_t length);
  // Sizes the payload to `length` bytes that are NOT cleared, in a buffer
  // from `pool` when it has one large enough; the buffer returns to the
  // pool with the packet. The caller must write all `length` bytes (or
  // shrink the payload to what it wrote) before queuing the packet. False
  // when out of memory.
  // The packet does not keep the pool alive: a packet destroyed after its
  // pool frees its buffer.
  bool TakePayload(const std::shared_ptr<PacketBufferPool>& pool, size_t length);

  DWORD StreamId = 0;
  BOOL Discontinuity = FALSE;
  BOOL SyncPoint = FALSE;
  BOOL Appendable = FALSE;
  REFERENCE_TIME Start = NoTime;
  REFERENCE_TIME Stop = NoTime;
  AM_MEDIA_TYPE* NewMediaType = nullptr;  // owned

 private:
  // Where the payload buffer returns: the pool's number (see
  // PacketBufferPool::Id), not a reference to it, so that the two threads
  // a packet passes through do not both write a reference count for each
  // packet; and the thread that took the buffer.
  uint64_t m_poolId = 0;
  DWORD m_takerThread = 0;
};

// Releases the calling thread's packet memory as it leaves scope: the first
// local of a thread's run, so that it runs after the other locals are gone.
struct ThreadPacketMemoryRelease {
  ThreadPacketMemoryRelease() = default;
  ThreadPacketMemoryRelease(const ThreadPacketMemoryRelease&) = delete;
  ThreadPacketMemoryRelease& operator=(const ThreadPacketMemoryRelease&) = delete;
  ~ThreadPacketMemoryRelease() { Packet::ReleaseThreadMemory(); }
};

// An allocator for containers that a packet carries from the demultiplexing
// thread to a delivery thread (where they are freed): their storage comes
// from the packets' recycled blocks when small enough, so it costs neither
// thread the heap's lock.
template <class T>
struct PacketRecycledAllocator {
  using value_type = T;
  PacketRecycledAllocator() = default;
  template <class U>
  PacketRecycledAllocator(const PacketRecycledAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(Packet::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { Packet::operator delete(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PacketRecycledAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const PacketRecycledAllocator<U>&) const noexcept { return false; }
};

// A bounded, thread-safe store of payload buffers: packets are filled on the
// demultiplexing thread and destroyed on the pins' delivery threads. Taking
// and giving a buffer allocates nothing once the pool has warmed up (the
// heap's lock is shared by every thread, and these two run once a packet
// on different threads).
class PacketBufferPool {
 public:
  PacketBufferPool();
  ~PacketBufferPool();
  PacketBufferPool(const PacketBufferPool&) = delete;
  PacketBufferPool& operator=(const PacketBufferPool&) = delete;

  // This pool's number, never given to another pool of the process (nor
  // reused after this one is gone; 0 is no pool's). Buffers return by it:
  // a buffer whose pool is gone is freed, even when a new pool has the
  // old one's address.
  uint64_t Id() const { return m_id; }

  static constexpr size_t kMaxBuffers = 1024;
  static constexpr size_t kMaxBytes = 64u << 20;  // capacity kept, all buffers
  static constexpr size_t kMaxBufferBytes = 16u << 20;  // larger ones are freed

  // A kept buffer of at least `length` bytes' capacity (empty, ready to be
  // sized) from the smallest size class that has one, so it is less than
  // twice the length unless nothing nearer is kept; an empty new one when
  // none is large enough.
  Packet::Storage Take(size_t length);
  // Keeps as many of `buffers[0..count)` as the bounds allow, under one
  // lock; those kept are left empty, the rest are freed.
  void Give(Packet::Storage* buffers, size_t count);
  // A destroyed packet's buffer back to the pool numbered `poolId`, if it
  // still exists (freed otherwise). On the thread that took the buffer
  // (`takerThread`) it is given at once; on any other (a delivery thread) a
  // buffer of up to kStashBufferBytes waits in that thread's stash and the
  // stash is given whole under one lock when it holds kStashBuffers or
  // kStashBytes, when the thread returns a buffer of another pool, and when
  // the thread's run ends (Packet::ReleaseThreadMemory) or the thread does.
  // The stash does not keep the pool alive: a pool that is gone by then has
  // its stashed buffers freed.
  static void Return(uint64_t poolId, DWORD takerThread, Packet::Storage&& buffer);
  static constexpr size_t kStashBuffers = 16;
  static constexpr size_t kStashBufferBytes = 256u << 10;
  static constexpr size_t kStashBytes = 1u << 20;

  size_t GetCount();
  size_t GetBytes();

 private:
  // Size class of a capacity: its highest set bit (class k holds
  // capacities from 2^k to 2^(k+1) - 1).
  static size_t ClassOf(size_t capacity);
  static constexpr size_t kClasses = 25;  // kMaxBufferBytes is 2^24

  CCritSec m_lock;
  // Each class is a stack: the last given is the first taken (its pages
  // are the likeliest to be in the cache). Popping frees nothing, so the
  // stacks keep their room for the next Give.
  std::vector<Packet::Storage> m_classes[kClasses];
  size_t m_count = 0;
  size_t m_bytes = 0;  // capacity of the kept buffers
  const uint64_t m_id;
};

class CSplitterPacketQueue {
 public:
  // Appends, or glues an appendable time-less packet onto the tail packet.
  void Add(std::unique_ptr<Packet> packet);
  // The head entry; null for an end-of-stream entry (check GetCount first).
  std::unique_ptr<Packet> Remove();
  // Up to `max` head entries, in order, into out[0..n) under one lock (the
  // delivery thread takes the lock once a batch rather than once a packet,
  // and the lock's line stays with the demultiplexer in between); returns
  // n. *removals: RemoveAll's count at that moment (see Removals).
  size_t RemoveBatch(std::unique_ptr<Packet>* out, size_t max, uint64_t* removals);
  // Also counted: whoever still holds entries taken before it (a batch)
  // drops them once the count has moved.
  void RemoveAll();
  uint64_t Removals() const { return m_removals.load(); }
  // Read without the lock: the demultiplexer and the delivery thread look
  // at both for every packet, and each look at a lock held by the other
  // thread costs a wait in the kernel.
  size_t GetCount() const { return m_count.load(); }
  int64_t GetSize() const { return m_size.load(); }

 private:
  // The entries in a ring that grows by doubling and never shrinks while
  // the queue lives: queuing and taking a packet allocate nothing, where a
  // list of chunks would take a chunk from the heap on the demultiplexing
  // thread and give it back on the delivery thread every so many packets.
  // Each entry keeps its packet's size, measured as it is queued: a batch
  // taken under the lock then reads the ring alone, not the packets (lines
  // the other core wrote, each a miss while the demultiplexer waits for
  // the lock).
  struct Slot {
    std::unique_ptr<Packet> packet;
    int64_t size = 0;
  };
  Slot& Entry(size_t i) { return m_ring[(m_head + i) & (m_ring.size() - 1)]; }
  void Push(std::unique_ptr<Packet> packet, int64_t size);  // throws std::bad_alloc as growing fails
  // The head entry off the ring; its size added to *bytes.
  std::unique_ptr<Packet> Pop(int64_t* bytes);

  CCritSec m_lock;
  std::vector<Slot> m_ring;  // a power of two entries, or none
  size_t m_head = 0;
  size_t m_used = 0;
  // Changed under m_lock only, by release stores: a full fence with each
  // would wait on every write still in flight for every packet, and the
  // wake-ups pair their own fences (see NotifyDeliveryWaiters).
  std::atomic<size_t> m_count{0};
  std::atomic<int64_t> m_size{0};  // bytes of the queued packets; 64-bit so it cannot wrap
  std::atomic<uint64_t> m_removals{0};  // RemoveAll calls
};

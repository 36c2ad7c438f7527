#include <gtest/gtest.h>

#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "dshow/mediatype.h"
#include "packet.h"
#include "packet_handover.h"

namespace {

std::unique_ptr<Packet> MakePacket(size_t size, REFERENCE_TIME start, bool appendable = false) {
  auto p = std::make_unique<Packet>();
  p->SetCount(size);
  p->Start = start;
  p->Stop = start == Packet::NoTime ? Packet::NoTime : start + 1;
  p->Appendable = appendable;
  return p;
}

TEST(PacketQueueTest, AppendablePacketsGlueOntoATimedTail) {
  CSplitterPacketQueue queue;
  queue.Add(MakePacket(10, 100));
  queue.Add(MakePacket(5, Packet::NoTime, true));
  queue.Add(MakePacket(7, Packet::NoTime, true));
  EXPECT_EQ(queue.GetCount(), 1u);
  EXPECT_EQ(queue.GetSize(), 22);

  // Behind a time-less packet an appendable one stays separate.
  queue.Add(MakePacket(3, Packet::NoTime));
  queue.Add(MakePacket(4, Packet::NoTime, true));
  EXPECT_EQ(queue.GetCount(), 3u);

  queue.Add(nullptr);  // end of stream
  std::unique_ptr<Packet> head = queue.Remove();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->GetCount(), 22u);
  EXPECT_EQ(head->Start, 100);
  EXPECT_EQ(queue.GetSize(), 7);
  queue.Remove();
  queue.Remove();
  EXPECT_EQ(queue.GetCount(), 1u);
  EXPECT_FALSE(queue.Remove());  // the end-of-stream entry
  EXPECT_EQ(queue.GetSize(), 0);

  queue.Add(MakePacket(8, 1));
  queue.RemoveAll();
  EXPECT_EQ(queue.GetCount(), 0u);
  EXPECT_EQ(queue.GetSize(), 0);
}

// A delivery thread takes its packets a batch at a time: the head entries
// in order (the end of the stream among them), the counts lowered by what
// was taken, and each emptying of the queue counted so that a batch taken
// before a flush can tell.
TEST(PacketQueueTest, BatchesComeOffTheHeadInOrderAndKnowTheFlushesBefore) {
  CSplitterPacketQueue queue;
  for (size_t size = 1; size <= 5; ++size) queue.Add(MakePacket(size, REFERENCE_TIME(size)));
  queue.Add(nullptr);
  struct Step {
    size_t max, taken;
    std::vector<size_t> sizes;  // 0: the end-of-stream entry
    size_t countAfter;
    int64_t sizeAfter;
  };
  const Step steps[] = {
      {3, 3, {1, 2, 3}, 3, 9},
      {32, 3, {4, 5, 0}, 0, 0},
      {32, 0, {}, 0, 0},
  };
  std::unique_ptr<Packet> batch[32];
  for (const Step& step : steps) {
    SCOPED_TRACE(step.max);
    uint64_t removals = 99;
    ASSERT_EQ(queue.RemoveBatch(batch, step.max, &removals), step.taken);
    EXPECT_EQ(removals, 0u);
    for (size_t i = 0; i < step.taken; ++i)
      EXPECT_EQ(batch[i] ? batch[i]->GetCount() : 0u, step.sizes[i]) << i;
    EXPECT_EQ(queue.GetCount(), step.countAfter);
    EXPECT_EQ(queue.GetSize(), step.sizeAfter);
  }

  queue.Add(MakePacket(6, 6));
  uint64_t before = 0, after = 0;
  ASSERT_EQ(queue.RemoveBatch(batch, 1, &before), 1u);
  queue.Add(MakePacket(7, 7));
  queue.RemoveAll();
  EXPECT_NE(queue.Removals(), before);
  queue.Add(MakePacket(8, 8));
  ASSERT_EQ(queue.RemoveBatch(batch, 32, &after), 1u);
  EXPECT_EQ(after, queue.Removals());
  EXPECT_EQ(batch[0]->GetCount(), 8u);
}

// The queue keeps its entries in a ring that grows as it fills: entries
// come off in the order they went in however far the head has gone round
// when it grows, an appendable packet still glues onto the tail across the
// ring's end, and an emptied queue takes packets again.
TEST(PacketQueueTest, EntriesKeepTheirOrderAsTheQueueWrapsAndGrows) {
  struct Case {
    const char* name;
    size_t before;   // packets queued and taken first, moving the head round
    size_t queued;   // then queued at once
  };
  const Case cases[] = {
      {"fills from the start", 0, 200},
      {"wraps without growing", 50, 40},
      {"grows with the head at the ring's end", 63, 65},
      {"grows over and over with the head part way round", 37, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSplitterPacketQueue queue;
    std::unique_ptr<Packet> batch[32];
    uint64_t removals = 0;
    for (size_t i = 0; i < c.before; ++i) {
      queue.Add(MakePacket(1, REFERENCE_TIME(i)));
      ASSERT_EQ(queue.RemoveBatch(batch, 1, &removals), 1u);
    }
    REFERENCE_TIME next = 1000;
    for (size_t i = 0; i < c.queued; ++i) queue.Add(MakePacket(2, next++));
    queue.Add(MakePacket(3, Packet::NoTime, true));  // onto the last one
    queue.Add(nullptr);
    EXPECT_EQ(queue.GetCount(), c.queued + 1);
    EXPECT_EQ(queue.GetSize(), int64_t(2 * c.queued + 3));
    REFERENCE_TIME expected = 1000;
    size_t seen = 0, ends = 0;
    while (size_t n = queue.RemoveBatch(batch, 32, &removals))
      for (size_t i = 0; i < n; ++i, ++seen) {
        if (!batch[i]) {
          ++ends;
          continue;
        }
        EXPECT_EQ(batch[i]->Start, expected++) << "entry " << seen;
        EXPECT_EQ(batch[i]->GetCount(), seen + 1 == c.queued ? 5u : 2u) << "entry " << seen;
      }
    EXPECT_EQ(seen, c.queued + 1);
    EXPECT_EQ(ends, 1u);
    EXPECT_EQ(queue.GetSize(), 0);
    queue.Add(MakePacket(4, 1));
    queue.RemoveAll();
    queue.Add(MakePacket(5, 2));
    ASSERT_EQ(queue.RemoveBatch(batch, 32, &removals), 1u);
    EXPECT_EQ(batch[0]->Start, 2);
  }
}

// A packet taken from the pool gets the smallest kept buffer that fits,
// sized to exactly what was asked, and gives it back when destroyed.
TEST(PacketBufferPoolTest, ReusedBufferIsSizedToTheNewPacket) {
  auto pool = std::make_shared<PacketBufferPool>();
  const BYTE* bigBuffer = nullptr;
  {
    auto big = std::make_unique<Packet>();
    ASSERT_TRUE(big->TakePayload(pool, 4000));
    memset(big->GetData(), 0xAA, big->GetCount());
    bigBuffer = big->GetData();
    auto small = std::make_unique<Packet>();
    ASSERT_TRUE(small->TakePayload(pool, 100));
    memset(small->GetData(), 0xBB, small->GetCount());
  }
  EXPECT_EQ(pool->GetCount(), 2u);
  EXPECT_GE(pool->GetBytes(), 4100u);

  // 200 bytes: only the 4000-byte buffer fits.
  auto next = std::make_unique<Packet>();
  ASSERT_TRUE(next->TakePayload(pool, 200));
  EXPECT_EQ(next->GetData(), bigBuffer);
  EXPECT_EQ(next->GetCount(), 200u);
  EXPECT_EQ(next->GetDataSize(), 200u);
  EXPECT_EQ(pool->GetCount(), 1u);
  memset(next->GetData(), 0x11, 200);

  // Through a queue the packet carries its 200 bytes and nothing of the
  // 4000 the buffer held before.
  CSplitterPacketQueue queue;
  queue.Add(std::move(next));
  EXPECT_EQ(queue.GetSize(), 200);
  std::unique_ptr<Packet> out = queue.Remove();
  ASSERT_TRUE(out);
  EXPECT_EQ(std::vector<BYTE>(out->GetData(), out->GetData() + out->GetCount()), std::vector<BYTE>(200, 0x11));

  // An appendable packet glued onto a pooled tail grows it with its own
  // bytes only.
  auto tail = std::make_unique<Packet>();
  ASSERT_TRUE(tail->TakePayload(pool, 3));
  memset(tail->GetData(), 0x22, 3);
  tail->Start = 0;
  queue.Add(std::move(tail));
  auto glued = std::make_unique<Packet>();
  const BYTE two[2] = {0x33, 0x44};
  glued->SetData(two, 2);
  glued->Appendable = TRUE;
  queue.Add(std::move(glued));
  out = queue.Remove();
  ASSERT_TRUE(out);
  EXPECT_EQ(std::vector<BYTE>(out->GetData(), out->GetData() + out->GetCount()),
            (std::vector<BYTE>{0x22, 0x22, 0x22, 0x33, 0x44}));
}

// Buffers are kept by size class: a request gets one of its own class only
// when that one is large enough, else one of the next class that has any,
// else a new buffer.
TEST(PacketBufferPoolTest, TakesABufferThatFitsFromTheNearestClass) {
  struct Case {
    const char* name;
    size_t length;
    int from;  // index into kept[], -1 for a new buffer
  };
  const size_t kept[] = {100, 300, 5000};
  const Case cases[] = {
      {"the same class, large enough", 260, 1},
      {"the same class holds only a smaller one: the next class that has any", 400, 2},
      {"a smaller class skipped for the next one up", 90, 0},
      {"nothing kept is large enough", 6000, -1},
      {"the class above is empty: one further up", 600, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = std::make_shared<PacketBufferPool>();
    const BYTE* where[3] = {};
    {
      std::vector<std::unique_ptr<Packet>> live;
      for (size_t i = 0; i < 3; ++i) {
        live.push_back(std::make_unique<Packet>());
        ASSERT_TRUE(live.back()->TakePayload(pool, kept[i]));
        where[i] = live.back()->GetData();
      }
    }
    ASSERT_EQ(pool->GetCount(), 3u);
    auto packet = std::make_unique<Packet>();
    ASSERT_TRUE(packet->TakePayload(pool, c.length));
    EXPECT_EQ(packet->GetCount(), c.length);
    if (c.from < 0) {
      for (const BYTE* w : where) EXPECT_NE(packet->GetData(), w);
      EXPECT_EQ(pool->GetCount(), 3u);
    } else {
      EXPECT_EQ(packet->GetData(), where[c.from]);
      EXPECT_EQ(pool->GetCount(), 2u);
      EXPECT_EQ(pool->GetBytes(), kept[0] + kept[1] + kept[2] - kept[c.from]);
    }
  }
}

TEST(PacketBufferPoolTest, KeepsNoMoreThanItsBounds) {
  struct Case {
    const char* name;
    size_t packets, bytes;
    size_t keptCount;
  };
  const Case cases[] = {
      {"a buffer over the single-buffer bound is freed", 1, PacketBufferPool::kMaxBufferBytes + 1, 0},
      {"at most kMaxBuffers kept", PacketBufferPool::kMaxBuffers + 10, 1000, PacketBufferPool::kMaxBuffers},
      {"at most kMaxBytes kept", 8, PacketBufferPool::kMaxBufferBytes, PacketBufferPool::kMaxBytes /
                                                                             PacketBufferPool::kMaxBufferBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = std::make_shared<PacketBufferPool>();
    {
      std::vector<std::unique_ptr<Packet>> live;
      for (size_t i = 0; i < c.packets; ++i) {
        live.push_back(std::make_unique<Packet>());
        ASSERT_TRUE(live.back()->TakePayload(pool, c.bytes));
      }
    }
    EXPECT_EQ(pool->GetCount(), c.keptCount);
    EXPECT_LE(pool->GetBytes(), PacketBufferPool::kMaxBytes);
  }
}

// Packet memory is recycled: a block freed by one packet goes to the next
// packet of its size, never to a larger one.
struct WiderPacket : Packet {
  BYTE extra[64] = {};
};
struct HugePacket : Packet {
  BYTE extra[4096] = {};
};

TEST(PacketMemoryTest, AFreedBlockServesOnlyPacketsItHolds) {
  auto* first = new Packet;
  void* block = first;
  delete first;
  auto* wider = new WiderPacket;
  EXPECT_NE(static_cast<void*>(wider), block);
  auto* same = new Packet;
  EXPECT_EQ(static_cast<void*>(same), block);
  delete same;
  auto* huge = new (std::nothrow) HugePacket;  // beyond the recycled sizes: the heap's
  ASSERT_TRUE(huge);
  EXPECT_NE(static_cast<void*>(huge), block);
  delete huge;
  delete wider;
  auto* again = new WiderPacket;
  EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(wider));
  delete again;
}

// Containers that packets carry keep their storage in the same recycled
// blocks: storage freed by one serves the next request it holds, never a
// larger one.
TEST(PacketMemoryTest, RecycledContainerStorageServesOnlyWhatItHolds) {
  using Bytes = std::vector<BYTE, PacketRecycledAllocator<BYTE>>;
  const void* block;
  {
    Bytes first(40);
    block = first.data();
  }
  {
    Bytes larger(100);
    EXPECT_NE(static_cast<const void*>(larger.data()), block);
    Bytes smaller(50);  // still within the freed block
    EXPECT_EQ(static_cast<const void*>(smaller.data()), block);
  }
  struct Wide {
    int64_t a, b, c;
  };
  std::vector<Wide, PacketRecycledAllocator<Wide>> wide(2);  // 48 bytes: the same block
  EXPECT_EQ(static_cast<const void*>(wide.data()), block);
  wide[0].a = wide[1].c = -1;
  EXPECT_EQ(wide[1].c, -1);
}

// Made on one thread and destroyed on another, as the splitters do, in
// packets of several sizes: none shares its memory with another packet
// alive at the same time (each is filled with its own number and checked
// on the other side).
TEST(PacketMemoryTest, PacketsMadeAndDestroyedOnTwoThreadsNeverOverlap) {
  constexpr int kPackets = 200000;
  const auto result = playertest::PassPacketsAcrossThreads(
      kPackets,
      [](int n) -> std::unique_ptr<Packet> {
        std::unique_ptr<Packet> p;
        if (n % 3 == 0) {
          auto w = std::make_unique<WiderPacket>();
          memset(w->extra, n & 0xFF, sizeof w->extra);
          p = std::move(w);
        } else {
          p = std::make_unique<Packet>();
        }
        p->StreamId = DWORD(n);
        p->Start = n;
        return p;
      },
      [](int n, Packet& p) {
        int wrong = int(p.StreamId) != n || p.Start != n;
        if (auto* w = dynamic_cast<WiderPacket*>(&p)) {
          wrong += n % 3 != 0;
          for (BYTE b : w->extra) wrong += b != BYTE(n & 0xFF);
        } else {
          wrong += n % 3 == 0;
        }
        return wrong;
      },
      [](Packet& p) { return int(p.Start != REFERENCE_TIME(p.StreamId)); });
  EXPECT_EQ(result.arrived, kPackets);
  EXPECT_EQ(result.wrong, 0);
}

// A thread that runs the calls it is given one at a time, each to its end
// before Run returns, and lives until Finish (or destruction): what a
// thread does while it runs and what it leaves behind when its run ends
// (releasing its packet memory, as the splitters' threads do) can both be
// looked at.
class Worker {
 public:
  Worker() : m_thread([this] { Loop(); }) {}
  ~Worker() { Finish(); }
  void Run(std::function<void()> call) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_call = std::move(call);
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_call; });
  }
  void Finish() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
      m_changed.notify_all();
    }
    m_thread.join();
  }

 private:
  void Loop() {
    ThreadPacketMemoryRelease releaseAtEnd;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_done || m_call; });
      if (!m_call) return;
      m_call();
      m_call = nullptr;
      m_changed.notify_all();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::function<void()> m_call;
  bool m_done = false;
  std::thread m_thread;  // last: started once the rest is ready
};

// Blocks freed on a thread stay in its cache until they make a batch, and
// whatever it holds when its run ends goes to the other threads: a new
// thread (its cache empty) that then makes as many blocks of that size
// gets exactly those, none from the heap.
TEST(PacketMemoryTest, BlocksFreedOnAThreadWhoseRunEndsServeTheOtherThreads) {
  struct Case {
    const char* name;
    size_t size;
    size_t blocks;
  };
  const Case cases[] = {
      {"one block", 100, 1},
      {"less than a batch", 300, Packet::kBlockBatch - 1},
      {"batches handed on while it ran, and what was left", 500, 3 * Packet::kBlockBatch + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<void*> freed;
    std::thread([&] {
      ThreadPacketMemoryRelease releaseAtEnd;
      std::vector<void*> made;
      for (size_t i = 0; i < c.blocks; ++i) made.push_back(Packet::operator new(c.size));
      for (void* p : made) {
        freed.insert(p);
        Packet::operator delete(p, c.size);
      }
    }).join();
    ASSERT_EQ(freed.size(), c.blocks);
    std::vector<void*> again;
    std::thread([&] {
      for (size_t i = 0; i < c.blocks; ++i) again.push_back(Packet::operator new(c.size));
    }).join();
    for (size_t i = 0; i < c.blocks; ++i) EXPECT_EQ(freed.count(again[i]), 1u) << "block " << i;
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), c.blocks);
    for (void* p : again) Packet::operator delete(p, c.size);
  }
}

// Payload buffers of packets destroyed on a thread other than the one that
// takes from the pool (a delivery thread) come back in batches: the pool
// has them once the thread's stash is full, holds a stash's worth of
// bytes, meets a buffer of another pool, or its run ends.
TEST(PacketBufferPoolTest, ADeliveryThreadsBuffersComeBackInBatches) {
  constexpr size_t kSmall = 1000, kLarge = 220u << 10;
  static_assert(4 * kLarge < PacketBufferPool::kStashBytes && 5 * kLarge >= PacketBufferPool::kStashBytes &&
                kLarge <= PacketBufferPool::kStashBufferBytes);
  struct Case {
    const char* name;
    std::vector<size_t> first, second;  // payloads of the first pool's packets, then the second's
    size_t firstKeptWhileRunning, secondKeptWhileRunning;
  };
  const Case cases[] = {
      {"fewer than a stash: back when the run ends", {kSmall, kSmall, kSmall}, {}, 0, 0},
      {"a full stash", std::vector<size_t>(PacketBufferPool::kStashBuffers, kSmall), {}, PacketBufferPool::kStashBuffers,
       0},
      {"a stash's worth of bytes", std::vector<size_t>(5, kLarge), {}, 5, 0},
      {"a buffer over the stash's bound: at once", {PacketBufferPool::kStashBufferBytes + 1}, {}, 1, 0},
      {"a buffer of another pool sends the stash back", {kSmall, kSmall}, {kSmall}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto firstPool = std::make_shared<PacketBufferPool>(), secondPool = std::make_shared<PacketBufferPool>();
    std::vector<std::unique_ptr<Packet>> packets;
    std::set<const BYTE*> payloads;
    auto make = [&](const std::shared_ptr<PacketBufferPool>& pool, const std::vector<size_t>& lengths) {
      for (size_t length : lengths) {
        packets.push_back(std::make_unique<Packet>());
        ASSERT_TRUE(packets.back()->TakePayload(pool, length));
        payloads.insert(packets.back()->GetData());
      }
    };
    make(firstPool, c.first);
    make(secondPool, c.second);
    Worker delivery;
    delivery.Run([&] { packets.clear(); });
    EXPECT_EQ(firstPool->GetCount(), c.firstKeptWhileRunning);
    EXPECT_EQ(secondPool->GetCount(), c.secondKeptWhileRunning);
    delivery.Finish();
    EXPECT_EQ(firstPool->GetCount(), c.first.size());
    EXPECT_EQ(secondPool->GetCount(), c.second.size());
    // What came back is what was handed out, each buffer once.
    for (auto* pool : {&firstPool, &secondPool}) {
      for (size_t n = (*pool)->GetCount(); n > 0; --n) {
        auto p = std::make_unique<Packet>();
        ASSERT_TRUE(p->TakePayload(*pool, 1));
        EXPECT_EQ(payloads.erase(p->GetData()), 1u);
        packets.push_back(std::move(p));
      }
    }
    EXPECT_TRUE(payloads.empty());
  }

  // A stash does not keep its pool: a splitter destroyed while a delivery
  // thread holds some of its buffers frees its pool, and the thread then
  // frees those buffers when its run ends.
  auto pool = std::make_shared<PacketBufferPool>();
  std::weak_ptr<PacketBufferPool> watch = pool;
  std::vector<std::unique_ptr<Packet>> packets(3);
  for (auto& p : packets) {
    p = std::make_unique<Packet>();
    ASSERT_TRUE(p->TakePayload(pool, kSmall));
  }
  Worker delivery;
  delivery.Run([&] { packets.clear(); });
  pool.reset();
  EXPECT_TRUE(watch.expired());
  delivery.Finish();
}

// A packet may outlive the filter that owned its pool. The packet does not
// keep the pool: the pool goes with its filter, and the packet's buffer is
// freed when the packet is, on the thread that took it or on another (its
// stash), never given to a later pool, even one made where the old one was.
TEST(PacketBufferPoolTest, APacketOutlivingItsPoolFreesItsBuffer) {
  alignas(PacketBufferPool) static unsigned char place[sizeof(PacketBufferPool)];
  auto makeInPlace = [] {
    return std::shared_ptr<PacketBufferPool>(new (place) PacketBufferPool, [](PacketBufferPool* p) {
      p->~PacketBufferPool();
    });
  };
  for (bool onAnotherThread : {false, true}) {
    SCOPED_TRACE(onAnotherThread ? "freed on a delivery thread" : "freed on the taker's thread");
    auto pool = makeInPlace();
    std::weak_ptr<PacketBufferPool> watch = pool;
    std::vector<std::unique_ptr<Packet>> packets(2);
    for (auto& p : packets) {
      p = std::make_unique<Packet>();
      ASSERT_TRUE(p->TakePayload(pool, 64));
    }
    pool.reset();
    EXPECT_TRUE(watch.expired());
    auto later = makeInPlace();
    ASSERT_EQ(static_cast<void*>(later.get()), static_cast<void*>(place));
    if (onAnotherThread) {
      Worker delivery;
      delivery.Run([&] { packets.clear(); });
      delivery.Finish();
    } else {
      packets.clear();
    }
    EXPECT_EQ(later->GetCount(), 0u);
    // The later pool's own buffers still come back to it.
    auto own = std::make_unique<Packet>();
    ASSERT_TRUE(own->TakePayload(later, 64));
    own.reset();
    EXPECT_EQ(later->GetCount(), 1u);
  }
}

// Payloads filled on one thread and freed on another through the pool and
// the delivery thread's stash: no buffer serves two live packets (each is
// filled with its packet's number and checked on the other side).
TEST(PacketBufferPoolTest, PayloadsMadeAndFreedOnTwoThreadsNeverOverlap) {
  constexpr int kPackets = 100000;
  auto pool = std::make_shared<PacketBufferPool>();
  auto sizeOf = [](int n) { return size_t(16 + (n * 37) % 3000); };
  auto wrongBytes = [&](int n, Packet& p) {
    int wrong = p.GetCount() != sizeOf(n);
    for (size_t i = 0; i < p.GetCount(); ++i) wrong += p.GetData()[i] != BYTE(n);
    return wrong;
  };
  const auto result = playertest::PassPacketsAcrossThreads(
      kPackets,
      [&](int n) {
        auto p = std::make_unique<Packet>();
        if (p->TakePayload(pool, sizeOf(n))) memset(p->GetData(), BYTE(n), p->GetCount());
        p->StreamId = DWORD(n);
        return p;
      },
      wrongBytes, [&](Packet& p) { return wrongBytes(int(p.StreamId), p); });
  EXPECT_EQ(result.arrived, kPackets);
  EXPECT_EQ(result.wrong, 0);
  EXPECT_GT(pool->GetCount(), 0u);
  EXPECT_LE(pool->GetCount(), PacketBufferPool::kMaxBuffers);
}

TEST(PacketQueueTest, PacketOwnsItsMediaType) {
  auto p = std::make_unique<Packet>();
  CMediaType mt(&MEDIATYPE_Video);
  p->NewMediaType = CreateMediaType(&mt);
  const BYTE bytes[3] = {1, 2, 3};
  p->SetData(bytes, 3);
  EXPECT_EQ(p->GetDataSize(), 3u);
  EXPECT_EQ(Packet::NoTime, INT64_MIN);
}

}  // namespace

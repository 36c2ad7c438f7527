// The Matroska output pin on its own, connected to a recording sink and fed
// blocks on the test's thread: which blocks it holds, the stop times it
// completes, laced frames spread over the block, WavPack additions, ends of
// stream and flushes.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "com_env.h"
#include "matroska_output_pin.h"
#include "matroska_splitter.h"
#include "packet_handover.h"
#include "player_media_types.h"
#include "record_sink.h"

#include <mmreg.h>

namespace {

using matroskatest::RecordSink;
using MatroskaReader::BlockMore;
using MatroskaReader::CBinaryValue;

constexpr REFERENCE_TIME kMs = 10000;

// The pin with its allocator committed but without its delivery thread, so
// that the test hands it the packets the thread would.
class PinUnderTest : public CMatroskaSplitterOutputPin {
 public:
  using CMatroskaSplitterOutputPin::CMatroskaSplitterOutputPin;
  HRESULT CommitAllocator() { return CBaseOutputPin::Active(); }
  HRESULT DecommitAllocator() { return CBaseOutputPin::Inactive(); }
};

// A block of three-byte frames (each of one byte given), with a duration
// when `duration` is not negative. With `own`, the block's single frame is
// the packet's own payload, as the splitter reads an unlaced block.
std::unique_ptr<Packet> Block(REFERENCE_TIME start, REFERENCE_TIME duration, std::vector<BYTE> frames,
                              bool sync = true, bool own = false) {
  auto packet = std::make_unique<MatroskaPacket>();
  for (BYTE b : frames) {
    const std::vector<BYTE> bytes(3, b);
    if (own) {
      packet->SetData(bytes.data(), bytes.size());
      continue;
    }
    auto frame = std::make_unique<CBinaryValue>();
    frame->assign(bytes.begin(), bytes.end());
    packet->frames.push_back(std::move(frame));
  }
  packet->Start = start;
  packet->Stop = start + (duration >= 0 ? duration : 1);
  packet->hasDuration = duration >= 0;
  packet->SyncPoint = sync;
  return packet;
}

class MatroskaOutputPinTest : public dshowtest::ComTest {
 protected:
  // A pin of the given default duration whose track has `subtype`.
  void Wire(REFERENCE_TIME defaultDuration, const GUID& subtype = MEDIASUBTYPE_PCM) {
    HRESULT hr = S_OK;
    host = new CMatroskaSplitterFilter(nullptr, &hr);
    host->AddRef();
    CAtlArray<CMediaType> types;
    CMediaType mt;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfe = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe));
    types.Add(mt);
    pin = std::make_unique<PinUnderTest>(defaultDuration, types, L"Audio", host, &lock, &hr);
    ASSERT_EQ(hr, S_OK);
    sink = new RecordSink;
    sink->AddRef();
    ASSERT_EQ(pin->Connect(sink->GetPin(0), &types[0]), S_OK);
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(pin->CommitAllocator(), S_OK);
  }
  void Unwire() {
    if (pin) {
      pin->DecommitAllocator();
      sink->Stop();
      sink->GetPin(0)->Disconnect();
      pin->Disconnect();
      pin.reset();
    }
    if (sink) sink->Release();
    if (host) host->Release();
    sink = nullptr, host = nullptr;
  }
  void TearDown() override {
    Unwire();
    ComTest::TearDown();
  }
  HRESULT Give(std::unique_ptr<Packet> packet) { return pin->DeliverPacket(std::move(packet)); }
  // The first bytes of the samples delivered so far.
  std::vector<int> Firsts() {
    std::vector<int> out;
    for (const auto& s : sink->Samples()) out.push_back(s.first);
    return out;
  }

  CCritSec lock;
  CMatroskaSplitterFilter* host = nullptr;
  std::unique_ptr<PinUnderTest> pin;
  RecordSink* sink = nullptr;
};

TEST_F(MatroskaOutputPinTest, BlocksWithDurationsLeaveAtOnce) {
  Wire(0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Give(Block(i * 40 * kMs, 40 * kMs, {BYTE(i)})), S_OK);
    ASSERT_EQ(sink->Samples().size(), size_t(i + 1)) << "block " << i << " was held";
  }
  const auto got = sink->Samples();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].start, i * 40 * kMs);
    EXPECT_EQ(got[i].stop, (i + 1) * 40 * kMs);
  }
}

// Blocks without a duration wait for their successor and stop where it
// starts; the last one stops at the track's default duration, or keeps
// its 100 ns without one. A successor that starts earlier (reordered
// video) leaves the held block's stop alone. Every other block carries its
// frame in its own packet.
TEST_F(MatroskaOutputPinTest, BlocksWithoutDurationStopWhereTheNextStarts) {
  const struct {
    REFERENCE_TIME defaultDuration;
    std::vector<REFERENCE_TIME> starts;
    std::vector<REFERENCE_TIME> stops;
  } rows[] = {
      {40 * kMs, {0, 40, 80}, {40, 80, 120}},
      {0, {0, 40, 80}, {40, 80, 80}},  // the last keeps start + 100 ns
      {0, {0, 120, 40, 80}, {120, 120, 80, 80}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.defaultDuration);
    Wire(row.defaultDuration);
    for (size_t i = 0; i < row.starts.size(); ++i) {
      ASSERT_EQ(Give(Block(row.starts[i] * kMs, -1, {BYTE(i)}, true, i % 2 == 1)), S_OK);
      EXPECT_EQ(sink->Samples().size(), i) << "a block without duration is held until the next";
    }
    ASSERT_EQ(pin->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(sink->EndsOfStream(), 1);
    const auto got = sink->Samples();
    ASSERT_EQ(got.size(), row.starts.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, int(i));
      EXPECT_EQ(got[i].start, row.starts[i] * kMs) << i;
      const REFERENCE_TIME stop = row.stops[i] * kMs + (row.stops[i] == row.starts[i] ? 1 : 0);
      EXPECT_EQ(got[i].stop, stop) << i;
    }
    Unwire();
  }
}

TEST_F(MatroskaOutputPinTest, LacedFramesShareTheBlockEvenly) {
  Wire(0);
  ASSERT_EQ(Give(Block(100 * kMs, 60 * kMs, {7, 8, 9})), S_OK);
  const auto got = sink->Samples();
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].first, int(7 + i));
    EXPECT_EQ(got[i].size, 3);
    EXPECT_EQ(got[i].start, (100 + 20 * REFERENCE_TIME(i)) * kMs);
    EXPECT_EQ(got[i].stop, (120 + 20 * REFERENCE_TIME(i)) * kMs);
    EXPECT_EQ(got[i].sync, i == 0);
  }
}

// Also when the block's frame is its own packet, which is gone once
// delivered.
TEST_F(MatroskaOutputPinTest, WavPackAdditionsFollowTheirBlock) {
  for (const auto& [subtype, own] : {std::pair{FourccSubtype(0x5756), false}, std::pair{FourccSubtype(0x5756), true},
                                     std::pair{MEDIASUBTYPE_PCM, false}}) {
    const bool wavpack = subtype != MEDIASUBTYPE_PCM;
    SCOPED_TRACE(wavpack ? "WavPack" : "PCM");
    SCOPED_TRACE(own ? "frame in the block's packet" : "frame in the block data");
    Wire(0, subtype);
    auto block = Block(10 * kMs, 30 * kMs, {1}, true, own);
    for (BYTE b : {0xA1, 0xA2}) {
      auto more = std::make_unique<BlockMore>();
      more->BlockAdditional.assign(5, b);
      static_cast<MatroskaPacket*>(block.get())->additions.push_back(std::move(more));
    }
    ASSERT_EQ(Give(std::move(block)), S_OK);
    const auto got = sink->Samples();
    ASSERT_EQ(got.size(), wavpack ? 3u : 1u);
    EXPECT_EQ(got[0].first, 1);
    EXPECT_EQ(got[0].size, 3);
    EXPECT_EQ(got[0].start, 10 * kMs);
    EXPECT_EQ(got[0].stop, 40 * kMs);
    EXPECT_TRUE(got[0].sync);
    for (size_t i = 1; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, int(0xA0 + i));
      EXPECT_EQ(got[i].size, 5);
      EXPECT_EQ(got[i].start, 10 * kMs);
      EXPECT_EQ(got[i].stop, 40 * kMs);
      EXPECT_FALSE(got[i].sync);
    }
    Unwire();
  }
}

// A flush drops the held block; the first block after it is held again
// until its successor arrives.
TEST_F(MatroskaOutputPinTest, FlushDropsTheHeldBlock) {
  Wire(0);
  ASSERT_EQ(Give(Block(0, -1, {1})), S_OK);
  ASSERT_EQ(Give(Block(40 * kMs, -1, {2})), S_OK);  // 1 goes, 2 is held
  ASSERT_EQ(Firsts(), std::vector<int>{1});
  ASSERT_EQ(pin->DeliverBeginFlush(), S_OK);
  pin->DeliverEndFlush();
  EXPECT_EQ(sink->BeganFlushes(), 1);
  EXPECT_EQ(sink->EndedFlushes(), 1);
  ASSERT_EQ(Give(Block(500 * kMs, -1, {3})), S_OK);
  EXPECT_EQ(Firsts(), std::vector<int>{1}) << "the block after the flush is held";
  ASSERT_EQ(Give(Block(540 * kMs, -1, {4})), S_OK);
  ASSERT_EQ(Firsts(), (std::vector<int>{1, 3}));
  EXPECT_EQ(sink->Samples()[1].stop, 540 * kMs);
  ASSERT_EQ(pin->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(Firsts(), (std::vector<int>{1, 3, 4}));
}

// A block is made on the demultiplexing thread and freed on the delivery
// thread: the packet and its payload list are recycled memory, and a block
// made again starts fresh.
TEST(MatroskaPacketMemoryTest, AFreedBlockIsReusedWhole) {
  auto* first = new MatroskaPacket;
  first->payloads.reserve(3);
  const void* where = first;
  const void* list = first->payloads.data();
  first->hasDuration = true;
  first->frames.push_back(std::make_unique<CBinaryValue>());
  first->additions.push_back(std::make_unique<BlockMore>());
  for (int i = 0; i < 3; ++i) first->payloads.push_back(std::make_unique<Packet>());
  delete first;
  // The heap hands back a block just freed to it when asked for its size:
  // these must not get the block's memory, the next block must.
  void* fromHeap[] = {::operator new(sizeof(MatroskaPacket)), ::operator new(3 * sizeof(void*))};
  EXPECT_NE(fromHeap[0], where) << "the block went back to the heap";
  EXPECT_NE(fromHeap[1], list) << "the payload list's storage went back to the heap";

  auto* again = new MatroskaPacket;
  EXPECT_EQ(static_cast<void*>(again), where);
  EXPECT_FALSE(again->hasDuration);
  EXPECT_TRUE(again->frames.empty());
  EXPECT_TRUE(again->additions.empty());
  EXPECT_TRUE(again->payloads.empty());
  again->payloads.reserve(3);
  EXPECT_EQ(static_cast<const void*>(again->payloads.data()), list);
  for (void* p : fromHeap) ::operator delete(p);
  // A longer payload list needs a larger block than the one just freed.
  auto* longer = new MatroskaPacket;
  longer->payloads.reserve(40);
  EXPECT_NE(static_cast<const void*>(longer->payloads.data()), list);
  delete longer;
  delete again;
}

// Blocks of one to four frames made on one thread and freed on another
// while more are made: every block arrives with its own group and frames
// (each marked with the block's number), so no two live blocks share memory.
TEST(MatroskaPacketMemoryTest, BlocksMadeAndFreedOnTwoThreadsStayApart) {
  constexpr int kBlocks = 60000;
  const auto result = playertest::PassPacketsAcrossThreads(
      kBlocks,
      [](int n) -> std::unique_ptr<Packet> {
        auto block = std::make_unique<MatroskaPacket>();
        block->StreamId = DWORD(n);
        block->Stop = n;
        for (int f = 0; f <= n % 4; ++f) {
          auto frame = std::make_unique<Packet>();
          frame->SetData(&n, sizeof n);
          frame->Start = f;
          block->payloads.push_back(std::move(frame));
        }
        return block;
      },
      [](int n, Packet& p) {
        auto* block = dynamic_cast<MatroskaPacket*>(&p);
        if (!block || int(block->StreamId) != n || block->Stop != n ||
            block->payloads.size() != size_t(n % 4 + 1)) {
          return 1;
        }
        int wrong = 0;
        for (size_t f = 0; f < block->payloads.size(); ++f) {
          const Packet& frame = *block->payloads[f];
          int mark = -1;
          if (frame.GetCount() == sizeof mark) memcpy(&mark, frame.GetData(), sizeof mark);
          wrong += mark != n || frame.Start != REFERENCE_TIME(f);
        }
        return wrong;
      },
      [](Packet& p) {
        auto* block = dynamic_cast<MatroskaPacket*>(&p);
        return int(!block || block->Stop != REFERENCE_TIME(block->StreamId));
      });
  EXPECT_EQ(result.arrived, kBlocks);
  EXPECT_EQ(result.wrong, 0);
}

}  // namespace

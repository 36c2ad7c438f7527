#include <gtest/gtest.h>

#include "dshow/mediatype.h"
#include "packet.h"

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

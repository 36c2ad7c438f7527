#include <gtest/gtest.h>

#include <vector>

#include "dshow/baseclasses.h"

namespace {

// Echoes each command + 100 until it gets 0; polls between commands the
// way a streaming loop does.
class EchoThread : public CAMThread {
 public:
  DWORD ThreadProc() override {
    for (;;) {
      DWORD command = 0;
      while (!CheckRequest(&command)) Sleep(1);
      // A pending command stays pending until replied to.
      seenTwice = CheckRequest(nullptr) != FALSE;
      seen.push_back(command);
      if (command == 0) {
        Reply(S_OK);
        return 0;
      }
      Reply(command + 100);
    }
  }
  std::vector<DWORD> seen;
  bool seenTwice = false;
};

TEST(CAMThreadTest, CommandsAreAnsweredInOrderAndTheThreadEnds) {
  EchoThread thread;
  EXPECT_EQ(thread.CallWorker(5), DWORD(E_FAIL));  // no worker yet
  ASSERT_TRUE(thread.Create());
  EXPECT_FALSE(thread.Create());
  EXPECT_EQ(thread.CallWorker(1), 101u);
  EXPECT_EQ(thread.CallWorker(7), 107u);
  EXPECT_TRUE(thread.seenTwice);
  EXPECT_EQ(thread.CallWorker(0), DWORD(S_OK));
  thread.Close();
  EXPECT_FALSE(thread.ThreadExists());
  EXPECT_EQ(thread.seen, (std::vector<DWORD>{1, 7, 0}));
}

TEST(CCritSecTest, OwnershipIsTrackedThroughNesting) {
  CCritSec lock;
  EXPECT_FALSE(CritCheckIn(&lock));
  {
    CAutoLock outer(&lock);
    {
      CAutoLock inner(&lock);
      EXPECT_TRUE(CritCheckIn(&lock));
    }
    EXPECT_TRUE(CritCheckIn(&lock));
  }
  EXPECT_FALSE(CritCheckIn(&lock));
}

}  // namespace

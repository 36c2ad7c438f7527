// The idle flush of the catalog, on the seam's clock: idle time flushes a
// changed catalog once 16 seconds have passed since the first change, not
// before, and a clock set back holds the flush up until it has passed the
// change by 16 seconds again.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "app/application.h"
#include "app/tests/catalog_util.h"
#include "seams/seams.h"
#include "tests/support/qmtest.h"

namespace {

std::atomic<uint64_t> g_nowMs{0};
uint64_t ManualNow() { return g_nowMs; }

// The seam's clock held at a value the test sets, for the test's length.
class ManualClock {
 public:
  explicit ManualClock(uint64_t startMs) {
    g_nowMs = startMs;
    previous_ = qm::seams::SetClockHook(ManualNow);
  }
  ~ManualClock() { qm::seams::SetClockHook(previous_); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  void Set(uint64_t ms) { g_nowMs = ms; }

 private:
  qm::seams::ClockHook previous_;
};

struct IdleStep {
  int64_t secondsAfterChange;
  bool flushed;  // the catalog is clean after this idle call
};

struct IdleCase {
  const char* name;
  std::vector<IdleStep> steps;
};

const IdleCase kCases[] = {
    {"sixteen seconds", {{0, false}, {15, false}, {16, true}}},
    {"long idle", {{40, true}}},
    {"clock set back", {{-60, false}, {10, false}, {15, false}, {16, true}}},
};

TEST(IdleFlushTest, FlushesSixteenSecondsAfterTheFirstChange) {
  constexpr uint64_t kChangeMs = 5'000'000'000;
  for (const IdleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    qmtest::TempDir dir;
    OpenCatalogForTest open(dir.File(L"Quillmarten.qdb"));
    ASSERT_TRUE(open.ok);
    ManualClock clock(kChangeMs);
    FillCollectionsAndOrders();  // the first change: the catalog goes dirty
    ASSERT_NE(0, theApp.CatalogDirtySince());
    ASSERT_TRUE(qmtest::FileExists(dir.File(L"APP.lock")));
    for (const IdleStep& step : c.steps) {
      SCOPED_TRACE(step.secondsAfterChange);
      clock.Set(kChangeMs + step.secondsAfterChange * 1000);
      EXPECT_FALSE(theApp.OnIdle());
      EXPECT_EQ(step.flushed, theApp.CatalogDirtySince() == 0);
      EXPECT_EQ(step.flushed, !qmtest::FileExists(dir.File(L"APP.lock")));
    }
  }
}

}  // namespace

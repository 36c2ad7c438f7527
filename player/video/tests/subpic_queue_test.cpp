// The device-independent subpicture bases and the on-demand queue, with
// pictures in memory and a provider of fixed segments.
#include <gtest/gtest.h>

#include "subpic_doubles.h"
#include "subpic_queue.h"

namespace videotest {
namespace {

TEST(SubPicBaseTest, SetSizeKeepsTheSizeWithinTheMaximumAndShrinksTheVideoRect) {
  // The expected sizes keep the proportions asked for. 1440x576 is twice too wide for 720x576, so
  // both sides are halved to 720x288. In the last case both sides are too large and end up at a
  // quarter, 360x576; the video rectangle follows, with halves rounded up: 10 / 4 = 2.5 gives 3
  // and 1430 / 4 = 357.5 gives 358.
  struct Case {
    SIZE max, asked;
    RECT video;
    SIZE size;
    RECT shrunk;
  } cases[] = {
      {{720, 576}, {640, 480}, {0, 60, 640, 420}, {640, 480}, {0, 60, 640, 420}},
      {{720, 576}, {1440, 576}, {0, 0, 1440, 576}, {720, 288}, {0, 0, 720, 288}},
      {{720, 576}, {720, 1152}, {0, 100, 720, 1000}, {360, 576}, {0, 50, 360, 500}},
      {{720, 576}, {1440, 2304}, {10, 20, 1430, 2280}, {360, 576}, {3, 5, 358, 570}},
  };
  for (const Case& c : cases) {
    Held<MemorySubPic> pic(new MemorySubPic(c.max));
    EXPECT_EQ(S_OK, pic->SetSize(c.asked, c.video));
    EXPECT_EQ(c.size.cx, pic->Size().cx);
    EXPECT_EQ(c.size.cy, pic->Size().cy);
    const RECT got = pic->VideoRect();
    EXPECT_TRUE(EqualRect(&c.shrunk, &got)) << got.left << "," << got.top << "," << got.right << "," << got.bottom;
  }
}

TEST(SubPicBaseTest, CopyToGivesSpanDirtyRectAndGeometryAndRefusesNull) {
  Held<MemorySubPic> from(new MemorySubPic({100, 100}));
  Held<MemorySubPic> to(new MemorySubPic({100, 100}));
  from->SetStart(10);
  from->SetStop(20);
  const RECT dirty{1, 2, 3, 4};
  from->SetDirtyRect(&dirty);
  from->SetSize({50, 40}, {0, 5, 50, 35});
  // The qualified call goes past the override in MemorySubPic, so only the base's own checks and
  // copying are tested, without the pixels.
  EXPECT_EQ(E_POINTER, from->ISubPicImpl::CopyTo(nullptr));
  EXPECT_EQ(S_OK, from->ISubPicImpl::CopyTo(to.p));
  EXPECT_EQ(10, to->GetStart());
  EXPECT_EQ(20, to->GetStop());
  RECT got;
  to->GetDirtyRect(&got);
  EXPECT_TRUE(EqualRect(&dirty, &got));
  EXPECT_EQ(50, to->Size().cx);
  EXPECT_EQ(35, to->VideoRect().bottom);
  EXPECT_EQ(E_POINTER, to->GetDirtyRect(nullptr));
  EXPECT_EQ(E_POINTER, to->SetDirtyRect(nullptr));
  EXPECT_EQ(E_POINTER, to->GetMaxSize(nullptr));
}

TEST(SubPicBaseTest, StaticPictureIsKeptUntilADeviceChangeAndDynamicOnesAreNew) {
  Held<MemoryAllocator> allocator(new MemoryAllocator({320, 240}));
  // Pictures made from here on should carry this size, not the maximum of 320x240; the checks on
  // 160 and 120 below rely on it.
  allocator->SetCurrentSize({160, 120});
  CComPtr<ISubPic> a, b, c, d1, d2;
  ASSERT_EQ(S_OK, allocator->GetStaticSubPic(&a));
  ASSERT_EQ(S_OK, allocator->GetStaticSubPic(&b));
  EXPECT_EQ(a.p, b.p);
  EXPECT_EQ(160, static_cast<MemorySubPic*>(a.p)->Size().cx);
  EXPECT_EQ(S_OK, allocator->ChangeDevice(nullptr));
  ASSERT_EQ(S_OK, allocator->GetStaticSubPic(&c));
  // `a` still holds the old picture, so its memory cannot be reused and a different address really
  // means a new picture.
  EXPECT_NE(a.p, c.p);
  ASSERT_EQ(S_OK, allocator->AllocDynamicSubPic(&d1));
  ASSERT_EQ(S_OK, allocator->AllocDynamicSubPic(&d2));
  EXPECT_NE(d1.p, d2.p);
  EXPECT_EQ(120, static_cast<MemorySubPic*>(d2.p)->Size().cy);
  EXPECT_EQ(E_POINTER, allocator->GetStaticSubPic(nullptr));
  // The double now returns false without touching the out pointer, which the allocator base must
  // report as E_OUTOFMEMORY.
  allocator->failAlloc = true;
  CComPtr<ISubPic> none;
  EXPECT_EQ(E_OUTOFMEMORY, allocator->AllocDynamicSubPic(&none));
  EXPECT_EQ(nullptr, none.p);
}

TEST(SubPicBaseTest, ProviderWithoutALockRefusesLockAndUnlock) {
  // Null has to be passed explicitly, since the default argument is the shared lock.
  Held<TestProvider> none(new TestProvider({}, nullptr));
  EXPECT_EQ(E_FAIL, none->Lock());
  EXPECT_EQ(E_FAIL, none->Unlock());
  CCritSec lock;
  Held<TestProvider> locked(new TestProvider({}, &lock));
  EXPECT_EQ(S_OK, locked->Lock());
  EXPECT_TRUE(lock.OwnedByCurrentThread());
  EXPECT_EQ(S_OK, locked->Unlock());
  EXPECT_FALSE(lock.OwnedByCurrentThread());
}

// Builds a queue on a 200x100 memory allocator. It has no provider until SetSegments is called,
// which the test for a missing provider depends on.
class QueueTest : public ::testing::Test {
 protected:
  QueueTest() : allocator(new MemoryAllocator({200, 100})) {
    HRESULT hr = E_UNEXPECTED;
    queue.reset(new Held<CSubPicQueueNoThread>(new CSubPicQueueNoThread(allocator.p, &hr)));
    EXPECT_EQ(S_OK, hr);
  }
  void SetSegments(std::vector<Segment> segments) {
    provider.reset(new Held<TestProvider>(new TestProvider(std::move(segments))));
    (*queue)->SetSubPicProvider(provider->p);
  }
  bool Lookup(REFERENCE_TIME t, CComPtr<ISubPic>& out) {
    // CComPtr's address operator expects an empty pointer, so a picture from an earlier lookup is
    // let go first.
    out.Release();
    return (*queue)->LookupSubPic(t, &out);
  }
  TestProvider& P() { return *provider->p; }

  // Declared before the queue because the constructor passes allocator.p to it.
  Held<MemoryAllocator> allocator;
  std::unique_ptr<Held<CSubPicQueueNoThread>> queue;
  std::unique_ptr<Held<TestProvider>> provider;
};

TEST_F(QueueTest, StaticSegmentIsRenderedOnceAtItsMiddleAndReusedWithinItsSpan) {
  SetSegments({{1000, 3000, false}, {5000, 6000, false}});
  CComPtr<ISubPic> pic;
  ASSERT_TRUE(Lookup(1500, pic));
  ASSERT_EQ(1u, P().renderTimes.size());
  // A static segment is rendered for its middle, (1000 + 3000) / 2 = 2000, and not for the time
  // looked up, 1500.
  EXPECT_EQ(2000, P().renderTimes[0]);
  // No rate was set in this test, so this is the queue's default.
  EXPECT_EQ(25.0, P().lastFps);
  EXPECT_EQ(1000, pic->GetStart());
  EXPECT_EQ(3000, pic->GetStop());
  // Rendered into the static picture, then copied into the shown one.
  EXPECT_EQ(1, allocator->lastStatic->copies);
  // Row 15, column 20 lies inside the provider's drawRect of {10, 10, 50, 30}. The factor 200 is
  // the allocator's maximum width, which is the row length of a MemorySubPic.
  EXPECT_EQ(0x00FFFF00u, static_cast<uint32_t*>(pic->GetSurfaceObject())[15 * 200 + 20]);
  const int finds = P().finds;
  CComPtr<ISubPic> again;
  // 2999 is the last time inside the span, as the stop time of 3000 no longer belongs to it.
  ASSERT_TRUE(Lookup(2999, again));
  EXPECT_EQ(pic.p, again.p);
  EXPECT_EQ(finds, P().finds);  // the provider was not asked
  EXPECT_EQ(1u, P().renderTimes.size());

  // Starting at -1, which no check below expects, shows that each value was really written.
  int count = -1;
  REFERENCE_TIME now = -1, start = -1, stop = -1;
  (*queue)->SetCurrentTime(2500);
  EXPECT_EQ(S_OK, (*queue)->GetQueueStats(count, now, start, stop));
  EXPECT_EQ(1, count);
  EXPECT_EQ(2500, now);
  EXPECT_EQ(1000, start);
  EXPECT_EQ(3000, stop);
  EXPECT_EQ(S_OK, (*queue)->GetSubPicStats(0, start, stop));
  // The queue holds one picture, so index 0 is the last valid one.
  EXPECT_EQ(E_INVALIDARG, (*queue)->GetSubPicStats(1, start, stop));
}

TEST_F(QueueTest, BetweenSubtitlesNothingIsShownAndTheCachedPictureStays) {
  SetSegments({{1000, 3000, false}, {5000, 6000, false}});
  CComPtr<ISubPic> pic;
  ASSERT_TRUE(Lookup(1500, pic));
  CComPtr<ISubPic> none;
  // For 4000 the provider offers the segment that starts at 5000. The queue has to notice that it
  // has not begun and show nothing.
  EXPECT_FALSE(Lookup(4000, none));
  EXPECT_EQ(nullptr, none.p);
  REFERENCE_TIME start = 0, stop = 0;
  // The miss at 4000 must not have emptied the cache: the picture of the first segment is still at
  // index 0.
  ASSERT_EQ(S_OK, (*queue)->GetSubPicStats(0, start, stop));
  EXPECT_EQ(1000, start);
  EXPECT_FALSE(Lookup(7000, none));  // after the last
  ASSERT_TRUE(Lookup(5500, pic));
  EXPECT_EQ(5000, pic->GetStart());
}

TEST_F(QueueTest, AnimatedSegmentIsRenderedForEveryNewTimeAsOneTick) {
  // One long animated segment: its own span of 10000 must not be used for caching, or the later
  // lookups would reuse the first picture.
  SetSegments({{0, 10000, true}});
  CComPtr<ISubPic> pic;
  for (REFERENCE_TIME t : {100, 200, 200, 300}) ASSERT_TRUE(Lookup(t, pic));
  // 200 twice: the second lookup falls inside [200, 201).
  ASSERT_EQ(3u, P().renderTimes.size());
  EXPECT_EQ(100, P().renderTimes[0]);  // (t + t + 1) / 2
  EXPECT_EQ(300, P().renderTimes[2]);
  EXPECT_EQ(300, pic->GetStart());
  EXPECT_EQ(301, pic->GetStop());
}

TEST_F(QueueTest, FailedCopyHandsOutNothing) {
  SetSegments({{1000, 3000, false}});
  CComPtr<ISubPic> staticPic;
  // Makes the allocator create its static picture now, so that lastStatic is set. The queue later
  // renders into this same picture, and its copy to the shown one then fails.
  ASSERT_EQ(S_OK, allocator->GetStaticSubPic(&staticPic));
  allocator->lastStatic->failCopy = true;
  CComPtr<ISubPic> pic;
  EXPECT_FALSE(Lookup(1500, pic));
  EXPECT_EQ(nullptr, pic.p);
}

TEST_F(QueueTest, InvalidateDropsTheCachedPictureAndSettingTheSameProviderInvalidates) {
  SetSegments({{1000, 3000, false}});
  CComPtr<ISubPic> first, second, third;
  ASSERT_TRUE(Lookup(1500, first));
  // The time given lies far outside the cached span of [1000, 3000), and the picture is dropped
  // all the same.
  EXPECT_EQ(S_OK, (*queue)->Invalidate(123456));
  REFERENCE_TIME start, stop;
  // With the cache empty, even index 0 is out of range.
  EXPECT_EQ(E_INVALIDARG, (*queue)->GetSubPicStats(0, start, stop));
  ASSERT_TRUE(Lookup(1500, second));
  // `first` keeps the old picture alive, so the new one cannot have the same address by chance.
  EXPECT_NE(first.p, second.p);
  EXPECT_EQ(2u, P().renderTimes.size());
  (*queue)->SetSubPicProvider(provider->p);
  ASSERT_TRUE(Lookup(1500, third));
  EXPECT_NE(second.p, third.p);
  CComPtr<ISubPicProvider> got;
  ASSERT_EQ(S_OK, (*queue)->GetSubPicProvider(&got));
  // The cast picks the interface part of the provider, whose address can differ from that of the
  // whole object.
  EXPECT_EQ(static_cast<ISubPicProvider*>(provider->p), got.p);
}

TEST_F(QueueTest, WithoutProviderOrItsLockNothingIsRendered) {
  CComPtr<ISubPic> pic;
  EXPECT_FALSE(Lookup(0, pic));
  CComPtr<ISubPicProvider> got;
  EXPECT_EQ(E_FAIL, (*queue)->GetSubPicProvider(&got));
  EXPECT_EQ(E_POINTER, (*queue)->GetSubPicProvider(nullptr));
  // Its Lock returns E_FAIL. The segment does cover time 50, so only the missing lock can be the
  // reason that nothing is rendered.
  Held<TestProvider> lockless(new TestProvider({{0, 100, false}}, nullptr));
  (*queue)->SetSubPicProvider(lockless.p);
  EXPECT_FALSE(Lookup(50, pic));
  EXPECT_TRUE(lockless->renderTimes.empty());
}

TEST(QueueConstructionTest, NullAllocatorReportsFailure) {
  // Starts as success, so the E_FAIL below must come from the constructor. The object exists in
  // spite of the failure and Held releases it.
  HRESULT hr = S_OK;
  Held<CSubPicQueueNoThread> queue(new CSubPicQueueNoThread(nullptr, &hr));
  EXPECT_EQ(E_FAIL, hr);
}

}  // namespace
}  // namespace videotest

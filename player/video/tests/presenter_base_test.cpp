// The presenter base: video size, subtitle delay and time, provider hand-over
// and what a change of window or video rectangle touches, with an allocator
// and queue that count their calls.
#include <gtest/gtest.h>

#include "allocator_presenter.h"
#include "subpic_doubles.h"
#include "subpic_queue.h"

namespace videotest {
namespace {

// Drives the presenter base on a plain window and records its side effects. CountingQueue notes
// each Invalidate and SetCurrentTime before passing it on to the real queue, and TestPresenter
// notes each Paint without drawing. SetUp attaches an allocator and that queue, sets a first 320 x
// 240 layout and then empties the logs of invalidations and paints, so a test counts just what its
// own calls cause.
class CountingQueue : public CSubPicQueueNoThread {
 public:
  explicit CountingQueue(ISubPicAllocator* allocator) : CSubPicQueueNoThread(allocator, nullptr) {}
  STDMETHODIMP Invalidate(REFERENCE_TIME from) override {
    invalidations.push_back(from);
    return CSubPicQueueNoThread::Invalidate(from);
  }
  STDMETHODIMP SetCurrentTime(REFERENCE_TIME now) override {
    times.push_back(now);
    return CSubPicQueueNoThread::SetCurrentTime(now);
  }
  std::vector<REFERENCE_TIME> invalidations, times;
};

// A presenter that draws nothing: Paint logs its flag and reports success, so a test can tell a
// full repaint (true) from a lighter one (false).
class TestPresenter : public ISubPicAllocatorPresenterImpl {
 public:
  TestPresenter(HWND window, HRESULT* hr) : ISubPicAllocatorPresenterImpl(window, hr) {}
  STDMETHODIMP CreateRenderer(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP_(bool) Paint(bool all) override {
    paints.push_back(all);
    return true;
  }
  void Attach(MemoryAllocator* allocator, CountingQueue* queue) {
    m_allocator = allocator;
    m_queue = queue;
  }
  void SetNative(SIZE native, SIZE aspect) { m_nativeVideoSize = native, m_aspectRatio = aspect; }
  ISubPicProvider* Provider() const { return m_provider; }
  std::vector<bool> paints;
};

class PresenterBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    // Starts as a failure, so the check below passes only if the constructor itself writes S_OK.
    HRESULT hr = E_UNEXPECTED;
    presenter = std::make_unique<Held<TestPresenter>>(new TestPresenter(window, &hr));
    ASSERT_EQ(S_OK, hr);
    allocator = new MemoryAllocator({640, 480});
    allocator->NonDelegatingAddRef();
    queue = new CountingQueue(allocator);
    queue->NonDelegatingAddRef();
    P().Attach(allocator, queue);
    // Sets the layout that later calls are compared with. It may paint and invalidate by itself,
    // which is why the logs are emptied after it.
    P().SetWindowAndVideoRects({0, 0, 320, 240}, {0, 0, 320, 240});
    queue->invalidations.clear();
    P().paints.clear();
  }
  void TearDown() override {
    // The presenter goes first, while the queue and allocator it was given are still held by the
    // fixture, and the window it was made on goes last.
    presenter.reset();
    if (queue) queue->NonDelegatingRelease();
    if (allocator) allocator->NonDelegatingRelease();
    DestroyWindow(window);
  }
  TestPresenter& P() { return *presenter->p; }

  HWND window = nullptr;
  std::unique_ptr<Held<TestPresenter>> presenter;
  MemoryAllocator* allocator = nullptr;
  CountingQueue* queue = nullptr;
};

TEST_F(PresenterBaseTest, VideoSizeIsCorrectedByTheAspectRatioWhenAsked) {
  P().SetNative({720, 576}, {16, 9});
  // The height is kept and the width follows from the aspect ratio: 576 * 16 / 9 = 1024.
  EXPECT_EQ(1024, P().GetVideoSize(true).cx);
  EXPECT_EQ(576, P().GetVideoSize(true).cy);
  EXPECT_EQ(720, P().GetVideoSize(false).cx);
  // An aspect ratio of 0:0 means none is known; the native width comes back and nothing is divided
  // by zero.
  P().SetNative({720, 576}, {0, 0});
  EXPECT_EQ(720, P().GetVideoSize(true).cx);
}

TEST_F(PresenterBaseTest, SubtitleDelayShiftsTheTimeGivenToTheQueue) {
  P().SetSubtitleDelay(-500);
  EXPECT_EQ(-500, P().GetSubtitleDelay());
  P().SetCurrentTime(100000000);
  ASSERT_EQ(1u, queue->times.size());
  // The delay is in milliseconds, the time in units of 100 ns, and the delay is subtracted:
  // 100000000 - (-500 * 10000) = 105000000.
  EXPECT_EQ(105000000, queue->times[0]);
  // Formed in 32 bits: delays beyond about 214 seconds wrap.
  P().SetSubtitleDelay(214748);
  EXPECT_EQ(214748, P().GetSubtitleDelay());
  P().SetSubtitleDelay(300000);
  // 300000 * 10000 = 3000000000 does not fit a signed 32-bit number and becomes -1294967296, so
  // the delay reads back as -129496. The 214748 above gives 2147480000, which just fits.
  EXPECT_EQ(int(int32_t(uint32_t(300000) * 10000u) / 10000), P().GetSubtitleDelay());
  EXPECT_EQ(25.0, P().GetFrameRate());
}

TEST_F(PresenterBaseTest, WindowAndVideoRectChangesTouchOnlyWhatTheyMust) {
  P().SetWindowAndVideoRects({0, 0, 320, 240}, {0, 0, 320, 240});
  EXPECT_TRUE(P().paints.empty());
  EXPECT_TRUE(queue->invalidations.empty());

  // A size that no step below asks for, so the 400 x 300 found later must have been set by the
  // resize.
  allocator->SetCurrentSize({1, 1});
  P().SetWindowAndVideoRects({10, 10, 330, 250}, {0, 0, 320, 240});  // moved only
  ASSERT_EQ(1u, P().paints.size());
  EXPECT_FALSE(P().paints[0]);
  EXPECT_TRUE(queue->invalidations.empty());

  P().SetWindowAndVideoRects({10, 10, 410, 310}, {0, 0, 320, 240});  // resized
  ASSERT_EQ(2u, P().paints.size());
  EXPECT_TRUE(P().paints[1]);
  ASSERT_EQ(1u, queue->invalidations.size());
  // A start time of -1 lies before every subtitle, so the queue drops all it has rendered at the
  // old size.
  EXPECT_EQ(-1, queue->invalidations[0]);
  CComPtr<ISubPic> pic;
  ASSERT_EQ(S_OK, allocator->AllocDynamicSubPic(&pic));
  EXPECT_EQ(400, static_cast<MemorySubPic*>(pic.p)->Size().cx);
  EXPECT_EQ(300, static_cast<MemorySubPic*>(pic.p)->Size().cy);

  P().SetWindowAndVideoRects({10, 10, 410, 310}, {0, 30, 400, 270});  // video only
  ASSERT_EQ(3u, P().paints.size());
  EXPECT_TRUE(P().paints[2]);
  EXPECT_EQ(2u, queue->invalidations.size());
}

TEST_F(PresenterBaseTest, ProviderIsHandedToTheQueueEvenWhenUnchanged) {
  Held<TestProvider> provider(new TestProvider({{0, 10, false}}));
  P().SetSubPicProvider(provider.p);
  const size_t afterFirst = queue->invalidations.size();
  P().SetSubPicProvider(provider.p);
  // Setting the same provider again must cost exactly one more invalidation, the sign that the
  // queue was handed it anew and dropped what it had rendered.
  EXPECT_EQ(afterFirst + 1, queue->invalidations.size());
  EXPECT_EQ(static_cast<ISubPicProvider*>(provider.p), P().Provider());
  P().InvalidateSubPictures(777);
  EXPECT_EQ(777, queue->invalidations.back());
  P().SetSubPicProvider(nullptr);
  CComPtr<ISubPicProvider> none;
  EXPECT_EQ(E_FAIL, queue->GetSubPicProvider(&none));
}

TEST_F(PresenterBaseTest, VideoAngleRepaintsOnceAndUnimplementedSlotsSaySo) {
  EXPECT_EQ(S_OK, P().SetVideoAngle({0.5f, 1.0f, 3.14f}, true));
  ASSERT_EQ(1u, P().paints.size());
  EXPECT_TRUE(P().paints[0]);
  // The second argument asks for the repaint; without it the angle is accepted and the count of
  // paints stays at one.
  EXPECT_EQ(S_OK, P().SetVideoAngle({0, 0, 0}, false));
  EXPECT_EQ(1u, P().paints.size());
  DWORD size = 0;
  EXPECT_EQ(E_NOTIMPL, P().GetCurrentImage(nullptr, &size));
  EXPECT_EQ(E_NOTIMPL, P().SetPixelShader("x", "ps_2_0"));
}

TEST(PresenterBaseConstructionTest, HandleThatIsNotAWindowIsRefused) {
  // Starts as success, so the refusal has to come from the constructor.
  HRESULT hr = S_OK;
  Held<TestPresenter> presenter(new TestPresenter(reinterpret_cast<HWND>(0x12345678), &hr));
  EXPECT_EQ(E_INVALIDARG, hr);
}

}  // namespace
}  // namespace videotest

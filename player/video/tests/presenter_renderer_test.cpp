// The graph's renderer in front of the presenter, driven by a push pin of
// RGB32 frames: when the first frame of a start is shown; and the Direct3D
// object every presenter of the process shares.
#include <gtest/gtest.h>

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <uuids.h>

#include <atomic>
#include <thread>

#include "d3d_test_device.h"
#include "dx9_allocator_presenter.h"
#include "presenter_factory.h"
#include "presenter_renderer.h"

namespace videotest {
namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr REFERENCE_TIME kHour = 36000000000LL;
// The bound on waiting for a frame that is due now: far beyond any load,
// far below the hour a held frame would wait.
constexpr DWORD kBoundMs = 20000;

CMediaType Rgb32Type() {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB32);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  ZeroMemory(vih, sizeof(*vih));
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = kWidth;
  vih->bmiHeader.biHeight = -kHeight;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 32;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = kWidth * kHeight * 4;
  mt.SetSampleSize(kWidth * kHeight * 4);
  return mt;
}

// A filter with one output pin that delivers a frame when asked.
class PushFilter : public CBaseFilter {
 public:
  explicit PushFilter(HRESULT* hr) : CBaseFilter(NAME("push"), nullptr, &lock_, GUID_NULL, hr), pin_(this, hr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  CBaseOutputPin* Output() { return &pin_; }
  // A grey frame timed [start, start + 40 ms), through the renderer's Receive.
  HRESULT Push(REFERENCE_TIME start) {
    CComPtr<IMediaSample> sample;
    HRESULT hr = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* bits = nullptr;
    sample->GetPointer(&bits);
    memset(bits, 0x80, kWidth * kHeight * 4);
    sample->SetActualDataLength(kWidth * kHeight * 4);
    REFERENCE_TIME stop = start + 400000;
    sample->SetTime(&start, &stop);
    return pin_.Deliver(sample);
  }

 private:
  class Pin : public CBaseOutputPin {
   public:
    Pin(CBaseFilter* filter, HRESULT* hr) : CBaseOutputPin(NAME("push out"), filter, &lock, hr, L"Out") {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
      return *mt->Type() == MEDIATYPE_Video && *mt->Subtype() == MEDIASUBTYPE_RGB32 ? S_OK : E_FAIL;
    }
    HRESULT GetMediaType(int position, CMediaType* mt) override {
      if (position != 0) return VFW_S_NO_MORE_ITEMS;
      *mt = Rgb32Type();
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* wanted) override {
      wanted->cBuffers = 2;
      wanted->cbBuffer = kWidth * kHeight * 4;
      ALLOCATOR_PROPERTIES actual;
      return allocator->SetProperties(wanted, &actual);
    }
    CCritSec lock;
  };
  CCritSec lock_;
  Pin pin_;
};

class PresenterRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<TestWindow>(kWidth * 2, kHeight * 2);
    ASSERT_EQ(S_OK, CreateAllocatorPresenter9(CLSID_DS9AllocatorPresenter, window->hwnd(), &presenter));
    presenter->SetWindowAndVideoRects({0, 0, kWidth * 2, kHeight * 2}, {0, 0, kWidth * 2, kHeight * 2});
    CComPtr<IUnknown> made;
    ASSERT_EQ(S_OK, presenter->CreateRenderer(&made));
    ASSERT_EQ(S_OK, made->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
    renderer = static_cast<CPresenterRenderer*>(static_cast<CBaseFilter*>(filter.p));
    HRESULT hr = S_OK;
    source = new PushFilter(&hr);
    ASSERT_EQ(S_OK, hr);
    source->AddRef();
    CMediaType mt = Rgb32Type();
    ASSERT_EQ(S_OK, source->Output()->Connect(renderer->GetPin(0), &mt));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                     reinterpret_cast<void**>(&clock)));
    ASSERT_EQ(S_OK, filter->SetSyncSource(clock));
  }
  void TearDown() override {
    if (source) {
      filter->Stop();
      source->Stop();
      source->Output()->Disconnect();
      renderer->GetPin(0)->Disconnect();
      source->Release();
    }
  }
  // From a stop, as a graph runs: both filters pause, then the renderer runs
  // with its stream starting `ahead` after the clock's present time.
  void RunFromStop(REFERENCE_TIME ahead) {
    ASSERT_EQ(S_OK, source->Pause());
    ASSERT_EQ(S_OK, filter->Pause());
    REFERENCE_TIME now = 0;
    ASSERT_EQ(S_OK, clock->GetTime(&now));
    ASSERT_EQ(S_OK, source->Run(now + ahead));
    ASSERT_EQ(S_OK, filter->Run(now + ahead));
  }
  // Pushes a frame of stream time `start` on a thread of its own, as the
  // upstream filter's would; waits (bounded) until `shown` frames were
  // shown, then stops both filters, which lets a held frame go.
  unsigned PushAndStop(REFERENCE_TIME start, unsigned shown) {
    std::atomic<bool> returned{false};
    std::thread pusher([&] {
      source->Push(start);
      returned = true;
    });
    for (DWORD waited = 0; renderer->FramesShown() < shown && waited < kBoundMs; waited += 10) Sleep(10);
    const unsigned result = renderer->FramesShown();
    filter->Stop();
    source->Stop();
    pusher.join();
    EXPECT_TRUE(returned);
    return result;
  }

  std::unique_ptr<TestWindow> window;
  CComPtr<ISubPicAllocatorPresenter> presenter;
  CComPtr<IBaseFilter> filter;
  CPresenterRenderer* renderer = nullptr;
  PushFilter* source = nullptr;
  CComPtr<IReferenceClock> clock;
};

// A graph run from a stop may start its stream well after the clock's
// present time; the first frame is shown when it comes, not held until
// then, and so again after the next stop.
TEST_F(PresenterRendererTest, FirstFrameOfARunFromAStopIsShownAsItComes) {
  RunFromStop(kHour);
  EXPECT_EQ(1u, PushAndStop(0, 1)) << "first frame held for its time an hour ahead";
  RunFromStop(kHour);
  EXPECT_EQ(2u, PushAndStop(0, 2)) << "first frame after the second stop held";
}

// A paused renderer shows its first frame at once, as before.
TEST_F(PresenterRendererTest, PausedRendererShowsTheFirstFrame) {
  ASSERT_EQ(S_OK, source->Pause());
  ASSERT_EQ(S_OK, filter->Pause());
  EXPECT_EQ(1u, PushAndStop(kHour, 1));
}

// Making the Direct3D object is the costliest part of a presenter under
// Wine: presenters share one, and it outlives the presenter that made it.
TEST(SharedDirect3DTest, PresentersOfTheProcessShareOneDirect3DObject) {
  TestWindow first(32, 32), second(32, 32);
  CComPtr<ISubPicAllocatorPresenter> a, b;
  ASSERT_EQ(S_OK, CreateAllocatorPresenter9(CLSID_QT9AllocatorPresenter, first.hwnd(), &a));
  CComPtr<IDirect3D9> fromA;
  ASSERT_EQ(S_OK, static_cast<DSObjects::CDX9AllocatorPresenter*>(a.p)->Device()->GetDirect3D(&fromA));
  a.Release();
  ASSERT_EQ(S_OK, CreateAllocatorPresenter9(CLSID_QT9AllocatorPresenter, second.hwnd(), &b));
  CComPtr<IDirect3D9> fromB;
  ASSERT_EQ(S_OK, static_cast<DSObjects::CDX9AllocatorPresenter*>(b.p)->Device()->GetDirect3D(&fromB));
  EXPECT_EQ(fromA.p, fromB.p);
  EXPECT_EQ(fromA.p, DSObjects::CDX9AllocatorPresenter::SharedDirect3D().p);
}

}  // namespace
}  // namespace videotest

// The shared image cache and its decoder threads: sharing by path, the held
// image, decoding again when too small or failed, messages to registered
// views, the header probe, the shadow frame, and a stress run of many threads opening,
// cancelling and giving back pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "atl/atl_handles.h"
#include "app/pictures/image_cache.h"
#include "app/skin/skin_elements.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"

namespace {

std::wstring Fixture(const char* name) { return qmtest::FixturePath("app", name); }

void WaitDecoded(CImage* image) {
  if (image->decodeThread) WaitForSingleObject(image->decodeThread, 30000);
}

// Until no decoder runs: a cancelled one ends at its next report. The count
// is the only sign; 60 s bound a slow, busy machine, and the caller's check
// of the count then fails.
void WaitForDecodersToEnd() {
  ULONGLONG start = GetTickCount64();
  while (theApp.RunningDecoderCount() != 0 && GetTickCount64() - start < 60000) Sleep(5);
}

// Gives back whatever the cache still holds so every test starts empty.
class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FIXTURE("app", "pic.bmp");
  }
  void TearDown() override {
    theApp.ReleaseImage(nullptr);
    WaitForDecodersToEnd();
    theApp.ReleaseImage(nullptr);
    EXPECT_EQ(0, theApp.RunningDecoderCount());
    EXPECT_EQ(0u, theApp.CachedImageCount());
    EXPECT_EQ(nullptr, theApp.HeldImage());
  }
};

TEST_F(ImageCacheTest, PathsDifferingInCaseShareOneImage) {
  std::wstring path = Fixture("pic.bmp");
  CImage* a = theApp.OpenImage(path.c_str(), -1, -1, 0, false, true, true);
  ASSERT_NE(nullptr, a);
  WaitDecoded(a);
  std::wstring upper = path;
  for (wchar_t& c : upper) c = towupper(c);
  CImage* b = theApp.OpenImage(upper.c_str(), -1, -1, 0, false, false, true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(400, a->width);
  EXPECT_EQ(300, a->height);
  EXPECT_EQ(300, a->rowsDecoded);
  theApp.ReleaseImage(b);
  theApp.ReleaseImage(a);
}

TEST_F(ImageCacheTest, TheImageGivenBackLastStaysForAnInstantReopen) {
  CImage* a = theApp.OpenImage(Fixture("pic.bmp").c_str(), -1, -1, 0, false, false, true);
  ASSERT_NE(nullptr, a);
  WaitDecoded(a);
  // The finished decoder's reference went to the held slot.
  EXPECT_EQ(a, theApp.HeldImage());
  theApp.ReleaseImage(a);  // the caller's reference: a stays held
  EXPECT_EQ(a, theApp.HeldImage());
  CImage* again = theApp.OpenImage(Fixture("pic.bmp").c_str(), -1, -1, 0, false, false, true);
  EXPECT_EQ(a, again);
  theApp.ReleaseImage(again);

  CImage* other = theApp.OpenImage(Fixture("pic.gif").c_str(), -1, -1, 0, false, false, true);
  ASSERT_NE(nullptr, other);
  WaitDecoded(other);
  EXPECT_EQ(other, theApp.HeldImage());
  EXPECT_FALSE(theApp.IsImageCached(a));  // freed when the gif took the slot
  theApp.ReleaseImage(other);
}

TEST_F(ImageCacheTest, FailedAndTooSmallDecodesAreDoneAgain) {
  CImage* broken = theApp.OpenImage(Fixture("broken.jpg").c_str(), -1, -1, 0, false, false, true);
  ASSERT_NE(nullptr, broken);
  WaitDecoded(broken);
  EXPECT_EQ(0, broken->rowsDecoded);
  CImage* retry = theApp.OpenImage(Fixture("broken.jpg").c_str(), -1, -1, 0, false, false, true);
  EXPECT_NE(broken, retry);
  WaitDecoded(retry);
  theApp.ReleaseImage(retry);
  theApp.ReleaseImage(broken);

  // A 3000 x 2000 JPEG decoded for a 200 x 150 thumbnail is too small for a
  // 1600 x 1200 view but good enough for 195 x 140.
  std::wstring large = Fixture("large.jpg");
  CImage* small = theApp.OpenImage(large.c_str(), 200, 150, 0, false, false, true);
  ASSERT_NE(nullptr, small);
  WaitDecoded(small);
  EXPECT_EQ(kFormatJpeg, small->GetFormat());
  EXPECT_EQ(3000, small->fullWidth);
  EXPECT_LT(small->width, 3000);
  CImage* same = theApp.OpenImage(large.c_str(), 195, 140, 0, false, false, true);
  EXPECT_EQ(small, same);
  CImage* bigger = theApp.OpenImage(large.c_str(), 1600, 1200, 0, false, false, true);
  EXPECT_NE(small, bigger);
  WaitDecoded(bigger);
  EXPECT_GE(bigger->width, 1600 - 10);
  theApp.ReleaseImage(bigger);
  theApp.ReleaseImage(same);
  theApp.ReleaseImage(small);
}

TEST_F(ImageCacheTest, UnknownExtensionEndsAtOnceAndGivingBackWhileDecodingCancels) {
  qmtest::TempDir dir;
  std::wstring odd = dir.File(L"notes.xyz");
  qmtest::WriteFileBytes(odd, std::string("no picture"));
  CImage* none = theApp.OpenImage(odd.c_str(), -1, -1, 0, false, false, true);
  ASSERT_NE(nullptr, none);
  WaitDecoded(none);
  DWORD code = 99;
  GetExitCodeThread(none->decodeThread, &code);
  EXPECT_EQ(1u, code);
  EXPECT_EQ(0, none->rowsDecoded);
  theApp.ReleaseImage(none);

  EXPECT_EQ(none, theApp.HeldImage());

  // Given back while decoding (its decoder waits at its first report for the
  // registry lock this test holds): out of the cache at once, cancelled, and
  // freed by its own thread instead of taking the held slot.
  {
    CriticalSectionLock hold(theApp.ImageViewLock());
    CImage* big = theApp.OpenImage(Fixture("large.jpg").c_str(), -1, -1, 0, false, false, true);
    ASSERT_NE(nullptr, big);
    EXPECT_TRUE(theApp.IsImageCached(big));
    EXPECT_TRUE(big->loading);
    theApp.ReleaseImage(big);
    EXPECT_FALSE(theApp.IsImageCached(big));
    EXPECT_TRUE(theApp.IsImageCached(none));  // the held image stays listed
    EXPECT_TRUE(big->cancelled);
  }
  WaitForDecodersToEnd();
  EXPECT_EQ(0, theApp.RunningDecoderCount());
  EXPECT_EQ(none, theApp.HeldImage());
}

TEST_F(ImageCacheTest, DropCachedImageTakesThePathOutButHoldersKeepIt) {
  std::wstring path = Fixture("pic.png");
  CImage* a = theApp.OpenImage(path.c_str(), -1, -1, 0, false, false, true);
  ASSERT_NE(nullptr, a);
  WaitDecoded(a);
  EXPECT_TRUE(theApp.DropCachedImage(path.c_str()));
  EXPECT_FALSE(theApp.DropCachedImage(path.c_str()));
  CImage* b = theApp.OpenImage(path.c_str(), -1, -1, 0, false, false, true);
  EXPECT_NE(a, b);
  WaitDecoded(b);
  EXPECT_EQ(400, a->width);  // still ours
  theApp.ReleaseImage(a);
  theApp.ReleaseImage(b);
}

TEST_F(ImageCacheTest, ReadImageInfoReadsOnlyTheHeaderAndTriesOtherDecoders) {
  CImage* info = theApp.ReadImageInfo(Fixture("pic.bmp").c_str());
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(400, info->fullWidth);
  EXPECT_EQ(300, info->fullHeight);
  EXPECT_TRUE(info->IsEmpty());
  info->Release();

  CImage* disguised = theApp.ReadImageInfo(Fixture("png-named.jpg").c_str());
  ASSERT_NE(nullptr, disguised);
  EXPECT_EQ(400, disguised->fullWidth);
  EXPECT_EQ(kFormatPng, disguised->format);
  EXPECT_TRUE(disguised->IsEmpty());
  disguised->Release();
  EXPECT_EQ(nullptr, theApp.ReadImageInfo(L"C:\\no\\such.bmp"));
}

// A registered view on a message-only window that counts the decode messages.
struct CountingView : CImageViewBase {
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<CountingView*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self && m >= WM_IMAGECREATED && m <= WM_IMAGEFAILED) self->counts[m - WM_IMAGECREATED]++;
    return DefWindowProcW(w, m, wp, lp);
  }
  CountingView() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"QmCountingView";
    RegisterClassW(&wc);
    m_hWnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, LONG_PTR(this));
  }
  ~CountingView() override { DestroyWindow(m_hWnd); }
  void QueueRepaint(const RECT&) override { repaints++; }
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  int counts[3] = {};
  int repaints = 0;
};

TEST_F(ImageCacheTest, RegisteredViewsHearOfTheirPictureOnly) {
  CountingView view, bystander;
  theApp.RegisterImageView(&view);
  theApp.RegisterImageView(&view);  // no duplicate
  theApp.RegisterImageView(&bystander);

  // Views set their picture under the registry lock, which also holds the
  // decoder's reports back until the view shows it.
  auto show = [&](const char* name) {
    CriticalSectionLock hold(theApp.ImageViewLock());
    CImage* image = theApp.OpenImage(Fixture(name).c_str(), -1, -1, 0, false, false, true);
    view.m_image = image;
    return image;
  };
  CImage* image = show("pic.bmp");
  ASSERT_NE(nullptr, image);
  WaitDecoded(image);
  view.Pump();
  bystander.Pump();
  EXPECT_EQ(1, view.counts[0]);
  EXPECT_EQ(1, view.counts[1]);
  EXPECT_EQ(0, view.counts[2]);
  EXPECT_EQ(300, view.m_rowsReady.load());
  EXPECT_EQ(0, bystander.counts[0] + bystander.counts[1] + bystander.counts[2]);

  CImage* broken = show("broken.jpg");
  ASSERT_NE(nullptr, broken);
  WaitDecoded(broken);
  view.Pump();
  EXPECT_EQ(1, view.counts[2]);

  theApp.UnregisterImageView(&view);
  theApp.UnregisterImageView(&bystander);
  view.m_image = nullptr;
  theApp.ReleaseImage(broken);
  theApp.ReleaseImage(image);
}

// A view holds its picture's decoder at the decoder's reports while its
// gate is shut; another view's shut gate, or a gate the view no longer
// asks for, holds nothing.
TEST_F(ImageCacheTest, AViewHoldsItsPicturesDecoderUntilItsGateOpens) {
  CountingView view, bystander;
  ATL::CHandle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ATL::CHandle shut(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(gate.IsValid() && shut.IsValid());
  theApp.RegisterImageView(&view);
  theApp.RegisterImageView(&bystander);
  auto show = [&](bool hold) {
    CriticalSectionLock lock(theApp.ImageViewLock());
    CImage* image = theApp.OpenImage(Fixture("pic.bmp").c_str(), -1, -1, 0, false, false, false);
    view.m_image = image;
    view.m_decoderGate = gate;
    view.m_holdDecoder = hold;
    bystander.m_decoderGate = shut;
    bystander.m_holdDecoder = true;
    return image;
  };
  CImage* image = show(true);
  ASSERT_NE(nullptr, image);
  // Held at its first report: the size is known, no row has come.
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(image->decodeThread, 300));
  EXPECT_EQ(300, image->height);
  EXPECT_EQ(0, image->rowsDecoded);
  EXPECT_TRUE(image->loading);
  SetEvent(gate);
  WaitDecoded(image);
  EXPECT_TRUE(image->complete);
  EXPECT_EQ(300, view.m_rowsReady.load());
  view.Pump();
  EXPECT_EQ(1, view.counts[1]);

  ResetEvent(gate);
  CImage* again = show(false);
  ASSERT_NE(nullptr, again);
  WaitDecoded(again);
  EXPECT_TRUE(again->complete) << "a gate the view does not ask for holds nothing";

  theApp.UnregisterImageView(&view);
  theApp.UnregisterImageView(&bystander);
  view.m_image = nullptr;
  theApp.ReleaseImage(again);
  theApp.ReleaseImage(image);
}

// The frames as the image cache sees them: a browser with one image view and
// viewers with theirs.
struct FrameViews : CItemsChangeWindows {
  HWND browser = nullptr;
  CImageViewBase* browserView = nullptr;
  std::vector<CImageViewBase*> viewerViews;
  HWND BrowserWindow() override { return browser; }
  int ViewerCount() override { return int(viewerViews.size()); }
  HWND ViewerWindow(int) override { return nullptr; }
  CItems* ViewerItems(int) override { return nullptr; }
  CImageViewBase* BrowserImageView() override { return browserView; }
  CImageViewBase* ViewerImageView(int viewer) override { return viewerViews[size_t(viewer)]; }
  bool InsertIntoItemsView(const wchar_t*, int32_t, INT_PTR, int32_t) override { return false; }
  void ItemInsertedIntoList(CItems*, int32_t) override {}
  void BeginBatchUpdate() override {}
  void EndBatchUpdate(bool) override {}
  void RenameInPrintList(const wchar_t*, const wchar_t*) override {}
};

TEST_F(ImageCacheTest, RedrawReachesTheBrowsersAndTheViewersImageViewsOnly) {
  CountingView browserView, viewerView, registeredOnly;
  theApp.RegisterImageView(&registeredOnly);
  RedrawImageView(&browserView, 1, 2, 3, 4);  // no frames at all
  FrameViews frames;
  frames.browser = browserView.m_hWnd;
  frames.browserView = &browserView;
  frames.viewerViews = {&viewerView, &browserView, &viewerView};
  theApp.SetItemsChangeWindows(&frames);

  RedrawImageView(&browserView, 1, 2, 3, 4);  // the browser's, and viewer 1's
  RedrawImageView(&viewerView, 0, 0, 8, 8);   // viewers 0 and 2
  RedrawImageView(&registeredOnly, 1, 2, 3, 4);
  RedrawImageView(nullptr, 1, 2, 3, 4);
  EXPECT_EQ(2, browserView.repaints);
  EXPECT_EQ(2, viewerView.repaints);
  EXPECT_EQ(0, registeredOnly.repaints);

  // An empty rectangle invalidates the whole window instead.
  ValidateRect(viewerView.m_hWnd, nullptr);
  RedrawImageView(&viewerView, 0, 0, 0, 0);
  EXPECT_EQ(2, viewerView.repaints);
  // Without a browser window its image view is not the browser's.
  frames.browser = nullptr;
  frames.viewerViews.clear();
  RedrawImageView(&browserView, 1, 2, 3, 4);
  EXPECT_EQ(2, browserView.repaints);

  theApp.SetItemsChangeWindows(nullptr);
  theApp.UnregisterImageView(&registeredOnly);
}

// Many threads open and give back the same and different pictures, some at
// once (cancelling their decode), some after it, while a painter holds image
// locks as views do. Afterwards nothing is cached, held or running, and the
// process holds no more handles than before (every image owns two events and
// a thread handle, so a leaked image shows).
TEST_F(ImageCacheTest, StressOfOpeningCancellingAndGivingBack) {
  const std::wstring paths[] = {Fixture("pic.bmp"), Fixture("pic.gif"), Fixture("large.jpg"), Fixture("pic.png"),
                                Fixture("broken.jpg"), Fixture("pic.tif")};
  DWORD handlesBefore = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);

  std::atomic<int> wrongPath{0};
  std::atomic<bool> stop{false};
  std::atomic<CImage*> painted{nullptr};
  auto worker = [&](int seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < 60; i++) {
      const std::wstring& path = paths[random() % 6];
      int sizeKind = random() % 3;
      int w = sizeKind == 0 ? -1 : sizeKind == 1 ? 160 : 1600;
      int h = sizeKind == 0 ? -1 : sizeKind == 1 ? 120 : 1200;
      CImage* image = theApp.OpenImage(path.c_str(), w, h, 0, false, random() % 4 == 0, true);
      if (!image) continue;
      if (lstrcmpiW(image->path, path.c_str()) != 0) wrongPath++;
      switch (random() % 4) {
        case 0: break;  // give back at once: cancels a running decode
        case 1: WaitDecoded(image); break;
        case 2: theApp.DropCachedImage(path.c_str()); break;
        default: Sleep(random() % 5); break;
      }
      theApp.ReleaseImage(image);
      if (random() % 10 == 0) theApp.ReleaseImage(nullptr);
    }
  };
  // The painter takes an image's own lock and never the cache lock inside it.
  auto painter = [&] {
    while (!stop) {
      CImage* image = theApp.OpenImage(paths[0].c_str(), -1, -1, 0, false, false, true);
      if (!image) continue;
      for (int i = 0; i < 20; i++) {
        CriticalSectionLock hold(&image->lock);
        volatile int32_t rows = image->rowsDecoded;
        (void)rows;
      }
      painted = image;
      theApp.ReleaseImage(image);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) threads.emplace_back(worker, t + 1);
  std::thread paint(painter);
  // A deadlock shows as threads that never end; detach nothing, just report.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread joiner([&] {
    for (auto& t : threads) t.join();
    SetEvent(done);
  });
  DWORD waited = WaitForSingleObject(done, 240000);
  stop = true;
  ASSERT_EQ(WAIT_OBJECT_0, waited) << "stress threads did not finish: deadlock";
  joiner.join();
  paint.join();
  CloseHandle(done);
  EXPECT_EQ(0, wrongPath.load());

  theApp.ReleaseImage(nullptr);
  WaitForDecodersToEnd();
  theApp.ReleaseImage(nullptr);
  EXPECT_EQ(0, theApp.RunningDecoderCount());
  EXPECT_EQ(0u, theApp.CachedImageCount());
  DWORD handlesAfter = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
  EXPECT_LE(handlesAfter, handlesBefore + 4) << "images (their events and threads) leaked";
}

}  // namespace

namespace {

// The shadow frame: too small a rectangle draws nothing; otherwise the
// outline is drawn in the colour around the picture, outside it.
TEST(ImageFrameTest, ShadowFrameThicknessAndOutline) {
  CSkinBkgndPos* shadow = nullptr;
  for (int i = 0; i < kSkinBkgndCount; i++) {
    if (kSkinBkgndElements[i] && std::string(kSkinBkgndElements[i]) == "SHADOW") {
      shadow = &theApp.GetSkin().records.backgrounds[i];
    }
  }
  ASSERT_NE(nullptr, shadow);
  CSkinBkgndPos saved = *shadow;
  shadow->leftEdge = {0, 0, 4, 10};
  shadow->topEdge = {0, 0, 10, 2};
  shadow->rightEdge = {0, 0, 5, 10};
  shadow->bottomEdge = {0, 0, 10, 6};

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 64);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all = {0, 0, 64, 64};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  RECT tiny = {20, 20, 23, 23};
  EXPECT_FALSE(theApp.DrawImageFrame(dc, tiny, RGB(255, 0, 0)));
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 16, 20));
  RECT picture = {20, 20, 40, 40};
  EXPECT_TRUE(theApp.DrawImageFrame(dc, picture, RGB(255, 0, 0)));
  EXPECT_EQ(RGB(255, 0, 0), GetPixel(dc, 16, 30));   // outer left edge, 4 wide
  EXPECT_EQ(RGB(255, 0, 0), GetPixel(dc, 19, 30));
  EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, 30, 30));  // the picture is left alone

  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  *shadow = saved;
}

}  // namespace

// Preloading in the viewer: once the shown picture is whole, the picture one
// step further in the direction of travel (wrapping at the ends), or the one
// the random command drew next, waits decoded in the view's preload slot,
// and the step then shows that very picture.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/viewer/viewer_frame.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

std::wstring NameOf(const CImage* image) {
  if (!image) return L"";
  const wchar_t* slash = wcsrchr(image->path, L'\\');
  return slash ? slash + 1 : image->path;
}

class PreloadTest : public ViewerTest {
 protected:
  // The view's progress timer runs for real here: it reports the shown
  // picture whole once its last rows arrive.
  void SetUp() override {
    ViewerTest::SetUp();
    recordedTimers_ = SetViewTimerHook(nullptr);
    theApp.Settings().viewerPreload = true;
  }
  void TearDown() override {
    theApp.Settings().viewerPreload = true;
    SetViewTimerHook(recordedTimers_);
    ViewerTest::TearDown();
  }
  ViewTimerHook recordedTimers_ = nullptr;
  void Command(CImageFrame* frame, UINT id) {
    SendMessageW(frame->GetHwnd(), WM_COMMAND, id, 0);
    Pump();
  }
  // The preloaded picture's name once there is one ("" if none comes).
  std::wstring Preloaded(CImageFrame* frame) {
    PumpUntil([&] { return frame->imageView.PreloadImage() != nullptr; });
    return NameOf(frame->imageView.PreloadImage());
  }
  // The shown picture whole and painted: a preload would have started.
  void Settle(CImageFrame* frame) {
    EXPECT_TRUE(PumpUntil([&] { return frame->GetImage() && frame->GetImage()->complete; }));
    Pump();
  }
};

// The list: a text file, then a.png to e.png (viewable positions 0 to 4).
TEST_F(PreloadTest, TheNextPictureInTheDirectionOfTravelWaitsDecoded) {
  // Opened before its folder was listed: the first preload follows the
  // first step.
  CImageFrame* frame = OpenListed(L"c.bmp");
  Settle(frame);
  struct Step {
    UINT command;
    const wchar_t* shown;
    const wchar_t* preloaded;
  } steps[] = {
      {ViewerCmd::kPrevious, L"b.jpg", L"a.png"},
      {ViewerCmd::kNext, L"c.bmp", L"d.png"},
      {ViewerCmd::kNext, L"d.png", L"e.png"},
      {ViewerCmd::kNext, L"e.png", L"a.png"},  // wraps forward
      {ViewerCmd::kPrevious, L"d.png", L"c.bmp"},
      {ViewerCmd::kFirst, L"a.png", L"b.jpg"},
      {ViewerCmd::kNext, L"b.jpg", L"c.bmp"},
      {ViewerCmd::kPrevious, L"a.png", L"e.png"},  // wraps backward
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "to " << testing::PrintToString(std::wstring(s.shown)));
    CImage* waiting = frame->imageView.PreloadImage();
    std::wstring waitingName = NameOf(waiting);
    Command(frame, s.command);
    EXPECT_EQ(s.shown, Shown(frame));
    // The step to the preloaded item shows that picture, not a new decode.
    if (waitingName == s.shown) EXPECT_EQ(waiting, frame->GetImage());
    EXPECT_EQ(s.preloaded, Preloaded(frame));
  }
}

TEST_F(PreloadTest, RandomPreloadsThePictureItDrewNext) {
  CImageFrame* frame = OpenListed(L"a.png");
  Settle(frame);
  frame->DropPreloadedImage();
  frame->nextRandomPosition = 2;
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    int target = frame->nextRandomPosition;
    CImage* waiting = frame->imageView.PreloadImage();
    Command(frame, ViewerCmd::kRandom);
    EXPECT_EQ(kPictures[target], Shown(frame));
    if (waiting) EXPECT_EQ(waiting, frame->GetImage());
    int drawn = frame->nextRandomPosition;
    ASSERT_NE(-1, drawn);
    if (drawn == frame->CurrentPosition()) {
      // Drawn the shown one again: the next round moves elsewhere itself.
      frame->nextRandomPosition = (drawn + 1) % 5;
      frame->DropPreloadedImage();
      continue;
    }
    EXPECT_EQ(kPictures[drawn], Preloaded(frame));
  }
}

TEST_F(PreloadTest, NothingWithOneItemOrWithTheSettingOff) {
  // The setting off: what is preloaded stays, nothing new comes.
  CImageFrame* frame = OpenListed(L"c.bmp");
  Settle(frame);
  Command(frame, ViewerCmd::kPrevious);
  ASSERT_EQ(L"a.png", Preloaded(frame));
  theApp.Settings().viewerPreload = false;
  Pump();
  EXPECT_EQ(L"a.png", NameOf(frame->imageView.PreloadImage()));
  Command(frame, ViewerCmd::kNext);
  Settle(frame);
  EXPECT_EQ(L"c.bmp", Shown(frame));
  EXPECT_EQ(nullptr, frame->imageView.PreloadImage());
  DestroyWindow(frame->owner->m_hWnd);
  Pump();

  // A folder of one picture has no next one.
  theApp.Settings().viewerPreload = true;
  qmtest::TempDir alone;
  ASSERT_TRUE(CopyFileW(viewtest::Fixture("pic.png").c_str(), alone.File(L"only.png").c_str(), FALSE));
  auto* single = static_cast<CImageFrame*>(
      theApp.OpenFileInViewer(alone.File(L"only.png").c_str(), false, RGB(0x50, 0x50, 0x50), false));
  ASSERT_NE(nullptr, single);
  ASSERT_TRUE(PumpUntil([&] { return single->GetFirstItems() != nullptr; }));
  Settle(single);
  single->PreloadNextImage();  // as the view's notice asks
  EXPECT_EQ(nullptr, single->imageView.PreloadImage());
  DestroyWindow(single->owner->m_hWnd);
  Pump();
}

}  // namespace

// Preloading in the browser: once the previewed picture is whole, the next
// picture of the folder (after the last, the first) waits decoded in the
// preview's preload slot, and stepping to it shows that very picture.
#include <windows.h>

#include "browser_test_support.h"
#include "imaging/image.h"

namespace browsertest {
namespace {

std::wstring NameOf(const CImage* image) {
  if (!image) return L"";
  const wchar_t* slash = wcsrchr(image->path, L'\\');
  return slash ? slash + 1 : image->path;
}

class PreviewPreloadTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    theApp.Settings().explorerPreload = true;
    OpenFolder();
  }
  void TearDown() override {
    theApp.Settings().explorerPreload = true;
    BrowserTest::TearDown();
  }
  void Preview(const wchar_t* name) {
    browser->itemsView.DeselectAll(-1);
    browser->itemsView.SetFocusItem(IndexOf(name), true, true);
    Pump();
  }
  std::wstring Preloaded() {
    PumpUntil([&] { return browser->previewView.PreloadImage() != nullptr; });
    return NameOf(browser->previewView.PreloadImage());
  }
};

// The folder: album (a folder), a.bmp, b.bmp, c.bmp and a text file.
TEST_F(PreviewPreloadTest, TheNextPictureWaitsAndIsShownFromTheSlot) {
  struct Step {
    const wchar_t* preview;
    const wchar_t* preloaded;
  } steps[] = {{L"a.bmp", L"b.bmp"}, {L"b.bmp", L"c.bmp"}, {L"c.bmp", L"a.bmp"}, {L"a.bmp", L"b.bmp"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(s.preview)));
    CImage* waiting = browser->previewView.PreloadImage();
    bool fromSlot = NameOf(waiting) == s.preview;
    Preview(s.preview);
    ASSERT_TRUE(PumpUntil([&] { return NameOf(browser->GetImage()) == s.preview; }));
    if (fromSlot) EXPECT_EQ(waiting, browser->GetImage());
    EXPECT_EQ(s.preloaded, Preloaded());
  }
  // Leaving the folder drops it.
  browser->ClearView();
  EXPECT_EQ(nullptr, browser->previewView.PreloadImage());
}

TEST_F(PreviewPreloadTest, NothingWithTheSettingOff) {
  theApp.Settings().explorerPreload = false;
  Preview(L"a.bmp");
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() && browser->GetImage()->complete; }));
  Pump();
  Pump();
  EXPECT_EQ(nullptr, browser->previewView.PreloadImage());
}

}  // namespace
}  // namespace browsertest

// Drawing through the back buffer, read back from the window: thumbnails
// copied unscaled land pixel for pixel, cut items blend at constant alpha
// 125, selection frames and group headers come from the skin sheet, the
// focus item's full label stays on top of the cells it covers, and every
// mode is kept as a screenshot.
#include <algorithm>
#include <cstdlib>

#include "app/application.h"
#include "imaging/image.h"
#include "view_test_support.h"

namespace {

class DrawTest : public ItemsViewFixture {
 protected:
  // A list of in-memory pictures: each picture is width x height of one
  // pattern; the view shows the list's own pictures.
  CImageItems* Pictures(const std::vector<std::pair<int, int>>& sizes) {
    auto* list = new CImageItems();
    int seed = 0;
    for (auto [w, h] : sizes) {
      CImage* image = new CImage();
      EXPECT_TRUE(image->Create(w, h, 24, 0));
      seed++;
      for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
          uint8_t* p = image->GetPixel24(x, y, true);
          p[0] = uint8_t(x * 2 + seed * 40);
          p[1] = uint8_t(y * 3 + seed);
          p[2] = uint8_t((x ^ y) + seed * 7);
        }
      }
      list->images.push_back(image);
    }
    return list;
  }
  static uint32_t Bgr(const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
  static uint32_t Pixel(const std::vector<uint32_t>& pixels, int width, int x, int y) {
    return pixels[size_t(y) * width + x] & 0xFFFFFF;
  }
  // The window position of item `index`'s picture when it fills the box.
  POINT PictureAt(int index) {
    int x, y;
    EXPECT_TRUE(view_->GetItemPosition(index, &x, &y));
    return {x + view_->layout.FrameLeft(), y + view_->layout.FrameTop() - view_->GetScrollPos()};
  }
};

TEST_F(DrawTest, ThumbnailsOfTheBoxSizeAreCopiedPixelForPixel) {
  view_->colorBackground = RGB(250, 250, 250);
  CreateView(IVM_THUMBNAILS);
  view_->SetViewStyle(0, IVS_SHADOW);
  view_->SetThumbnailSize(100, 100);
  CImageItems* list = Pictures({{100, 100}, {100, 100}, {60, 100}});
  list->AddRef();
  Show(list);
  loop_->Pump();
  int w, h;
  std::vector<uint32_t> pixels = Grab(&w, &h);
  // Item 1 is not selected: its picture is exact.
  POINT at = PictureAt(1);
  int wrong = 0;
  for (int y = 0; y < 100; y++) {
    for (int x = 0; x < 100; x++) {
      if (Pixel(pixels, w, at.x + x, at.y + y) != Bgr(list->images[1]->GetPixel24(x, y, true))) wrong++;
    }
  }
  EXPECT_EQ(0, wrong);
  // The portrait is centred in the box (20 pixels each side), exact too,
  // with background beside it.
  at = PictureAt(2);
  wrong = 0;
  for (int y = 0; y < 100; y++) {
    for (int x = 0; x < 60; x++) {
      if (Pixel(pixels, w, at.x + 20 + x, at.y + y) != Bgr(list->images[2]->GetPixel24(x, y, true))) wrong++;
    }
  }
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(0xFAFAFAu, Pixel(pixels, w, at.x + 5, at.y + 50));
  // The size word took the picture's size.
  EXPECT_EQ(100u << 16 | 60u, view_->GetItemSizeWord(2));
  list->Release();
}

// A thumbnail whose pixels carry alpha (a 32-bit TGA or PNG) shows the
// view's background through its clear parts, not the colour bytes there.
// A horizontal strip scrolls along x: the bar is the horizontal one, and
// after every scroll (a step inside the buffer, a shift of its contents
// either way, a jump past it) the pictures on the window are the ones whose
// cells lie there, pixel for pixel.
TEST_F(DrawTest, AHorizontalStripScrollsSidewaysThroughTheBuffer) {
  view_->colorBackground = RGB(250, 250, 250);
  CreateView(IVM_THUMBNAILS, 480, 240);
  view_->SetViewStyle(IVS_HORIZONTAL, IVS_HORIZONTAL | IVS_SHADOW);
  view_->SetThumbnailSize(100, 100);
  CImageItems* list = Pictures(std::vector<std::pair<int, int>>(60, {100, 100}));
  list->AddRef();
  Show(list);
  loop_->Pump();
  int max = view_->GetScrollMax();
  ASSERT_GT(max, 3 * view_->BufferRect().right) << "the strip must reach past the buffer";
  LONG_PTR style = GetWindowLongPtrW(view_->m_hWnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_HSCROLL);
  EXPECT_FALSE(style & WS_VSCROLL);
  int step = view_->layout.cellWidth + view_->layout.hSpacing;
  for (int position : {130, 700, 2 * step + 3, max - 50, max, max / 2, 0}) {
    view_->ScrollTo(position);
    loop_->Pump();
    ASSERT_EQ(position, view_->GetScrollPos());
    int w, h;
    std::vector<uint32_t> pixels = Grab(&w, &h);
    // The first item whose picture lies wholly in the window.
    int index = (position + step - 1) / step + 1;
    ASSERT_LT(index, 60);
    int x, y;
    ASSERT_TRUE(view_->GetItemPosition(index, &x, &y));
    POINT at = {x + view_->layout.FrameLeft() - position, y + view_->layout.FrameTop()};
    ASSERT_LE(at.x + 100, w) << position;
    int wrong = 0;
    for (int py = 0; py < 100; py++) {
      for (int px = 0; px < 100; px++) {
        if (Pixel(pixels, w, at.x + px, at.y + py) != Bgr(list->images[size_t(index)]->GetPixel24(px, py, true)))
          wrong++;
      }
    }
    EXPECT_EQ(0, wrong) << "item " << index << " at scroll position " << position;
    EXPECT_LE(view_->GetFirstVisibleItem(), index) << position;
    EXPECT_GE(view_->GetLastVisibleItem(), index) << position;
  }
}

TEST_F(DrawTest, ThumbnailsWithAlphaShowTheBackgroundThroughTheirClearParts) {
  view_->colorBackground = RGB(250, 250, 250);
  CreateView(IVM_THUMBNAILS);
  view_->SetViewStyle(0, IVS_SHADOW);
  view_->SetThumbnailSize(100, 100);
  auto* list = new CImageItems();
  for (int i = 0; i < 2; i++) {
    CImage* image = new CImage();
    ASSERT_TRUE(image->Create(100, 100, 32, 0));
    for (int y = 0; y < 100; y++) {
      for (int x = 50; x < 100; x++) {
        uint8_t* p = image->GetPixel32(x, y, true);
        p[2] = p[3] = 255;  // opaque red; the left half stays clear black
      }
    }
    image->SignalReady();
    list->images.push_back(image);
  }
  list->AddRef();
  Show(list);
  loop_->Pump();
  int w, h;
  std::vector<uint32_t> pixels = Grab(&w, &h);
  POINT at = PictureAt(1);  // not selected
  EXPECT_EQ(0xFAFAFAu, Pixel(pixels, w, at.x + 20, at.y + 50));
  EXPECT_EQ(0xFF0000u, Pixel(pixels, w, at.x + 80, at.y + 50));
  list->Release();
}

TEST_F(DrawTest, SelectionFrameCornersAreTheSkinsPiecesOverTheBackground) {
  view_->colorBackground = RGB(250, 250, 250);
  CreateView(IVM_THUMBNAILS);
  view_->SetViewStyle(0, IVS_SHADOW);
  view_->SetThumbnailSize(100, 100);
  Show(Pictures({{100, 100}, {100, 100}}));  // item 0 is the selected focus item
  loop_->Pump();
  ASSERT_TRUE(view_->GetItemState(0) & IIS_SELECTED);
  int w, h;
  std::vector<uint32_t> pixels = Grab(&w, &h);
  const CSkinBkgndPos& selection = skin_->skin.records.backgrounds[SkinBkgndIndex("SELECTION")];
  ASSERT_FALSE(IsRectEmpty(&selection.topLeft));
  int x0, y0;
  ASSERT_TRUE(view_->GetItemPosition(0, &x0, &y0));
  uint32_t background = ColorRefToPixel(RGB(250, 250, 250));
  int wrong = 0;
  for (int j = 0; j < selection.topLeft.bottom - selection.topLeft.top; j++) {
    for (int i = 0; i < selection.topLeft.right - selection.topLeft.left; i++) {
      uint32_t expected = Rgb(BlendOver(background, SheetPixel(skin_->skin, selection.topLeft.left + i,
                                                               selection.topLeft.top + j)));
      if (Pixel(pixels, w, x0 + i, y0 + j) != expected) wrong++;
    }
  }
  EXPECT_EQ(0, wrong);
  // Item 1 is not selected: no frame, the corner stays background.
  ASSERT_TRUE(view_->GetItemPosition(1, &x0, &y0));
  EXPECT_EQ(background, Pixel(pixels, w, x0, y0));
  // With IVS_ACTIVESELONLY an inactive view shows no frame.
  view_->SetViewStyle(IVS_ACTIVESELONLY, IVS_ACTIVESELONLY);
  view_->SetActive(false);
  view_->Refresh(true);
  pixels = Grab(&w, &h);
  ASSERT_TRUE(view_->GetItemPosition(0, &x0, &y0));
  EXPECT_EQ(background, Pixel(pixels, w, x0, y0));
}

TEST_F(DrawTest, CutPicturesBlendAtConstantAlpha125) {
  view_->colorBackground = RGB(255, 255, 255);
  CreateView(IVM_THUMBNAILS);
  view_->SetViewStyle(0, IVS_SHADOW);
  view_->SetThumbnailSize(100, 100);
  auto* list = new CImageItems();
  for (int i = 0; i < 2; i++) {
    CImage* image = new CImage();
    ASSERT_TRUE(image->Create(100, 100, 24, 0));
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 100; x++) {
        uint8_t* p = image->GetPixel24(x, y, true);
        p[0] = 0, p[1] = 0, p[2] = 200;
      }
    list->images.push_back(image);
  }
  Show(list);
  view_->SetItemState(1, IIS_CUT, true);
  loop_->Pump();
  int w, h;
  std::vector<uint32_t> pixels = Grab(&w, &h);
  POINT at = PictureAt(1);
  uint32_t p = Pixel(pixels, w, at.x + 50, at.y + 50);
  // 200 * 125/255 + 255 * 130/255 for red, 255 * 130/255 for green and blue.
  EXPECT_NEAR(228, int(p >> 16 & 0xFF), 2);
  EXPECT_NEAR(130, int(p >> 8 & 0xFF), 2);
  EXPECT_NEAR(130, int(p & 0xFF), 2);
}

TEST_F(DrawTest, GroupHeadersDrawTheOwnersElementOnlyWhenChosen) {
  view_->colorBackground = RGB(250, 250, 250);
  view_->groupHeaderElement = SkinBkgndIndex("PROPERTIES_GROUP");
  CreateView(IVM_DETAILS);
  auto* a = FileList({dir_.File(L"a.txt")});
  auto* b = FileList({dir_.File(L"b.txt")});
  Show(a);
  Show(b);
  loop_->Pump();
  int w, h;
  std::vector<uint32_t> pixels = Grab(&w, &h);
  const CSkinBkgndPos& group = skin_->skin.records.backgrounds[SkinBkgndIndex("PROPERTIES_GROUP")];
  ASSERT_FALSE(IsRectEmpty(&group.topLeft));
  // The first list's header band starts below the top margin at the left margin.
  int x0 = view_->layout.marginLeft, y0 = view_->layout.marginTop;
  uint32_t background = ColorRefToPixel(RGB(250, 250, 250));
  uint32_t expected = Rgb(BlendOver(background, SheetPixel(skin_->skin, group.topLeft.left, group.topLeft.top)));
  EXPECT_EQ(expected, Pixel(pixels, w, x0, y0));

  view_ = std::make_unique<CItemsViewCtrl>();
  view_->callbackUser = this;
  view_->colorBackground = RGB(250, 250, 250);
  CreateView(IVM_DETAILS);
  Show(FileList({dir_.File(L"a.txt")}));
  loop_->Pump();
  pixels = Grab(&w, &h);
  EXPECT_EQ(background, Pixel(pixels, w, x0, y0));
}

TEST_F(DrawTest, TheFocusItemsFullLabelStaysOnTopOfTheCellsBelow) {
  view_->colorBackground = RGB(255, 255, 255);
  view_->itemTextCallback = [](int index, wchar_t* buffer, int size, void*) {
    wcsncpy(buffer, index == 0 ? L"a name long enough to need several lines under its thumbnail cell" : L"short",
            size_t(size));
  };
  CreateView(IVM_THUMBNAILS, 240, 360);  // two columns
  view_->SetViewStyle(0, IVS_SHADOW);
  view_->SetThumbnailSize(80, 80);
  Show(Pictures({{80, 80}, {80, 80}, {80, 80}, {80, 80}}));
  loop_->Pump();
  ASSERT_EQ(0, view_->GetFocusItem());
  RECT expanded = view_->GetExpandedLabelRect();
  EXPECT_GT(expanded.bottom - expanded.top, view_->layout.labelHeight + 2);  // wrapped onto more lines
  int x2, y2;
  ASSERT_TRUE(view_->GetItemPosition(2, &x2, &y2));
  ASSERT_GT(expanded.bottom, y2);  // it reaches into the next row
  int w, h;
  std::vector<uint32_t> before = Grab(&w, &h);
  view_->RedrawItem(2, false);  // the cell below is repainted
  std::vector<uint32_t> after = Grab(&w, &h);
  int changed = 0;
  for (int y = expanded.top; y < expanded.bottom && y < h; y++)
    for (int x = expanded.left; x < expanded.right; x++)
      if (Pixel(before, w, x, y) != Pixel(after, w, x, y)) changed++;
  EXPECT_EQ(0, changed);
  // Hit testing finds the label before the item it covers.
  ItemsHitTest hit;
  hit.x = (expanded.left + expanded.right) / 2;
  hit.y = expanded.bottom - 3;
  view_->HitTest(hit);
  EXPECT_EQ(0, hit.item);
  EXPECT_EQ(uint32_t(kHitLabel), hit.flags);
}

TEST_F(DrawTest, EveryModeLeavesAScreenshot) {
  struct Case {
    int mode;
    const wchar_t* name;
  } cases[] = {{IVM_THUMBNAILS, L"itemsview_thumbnails.png"},
               {IVM_TILES, L"itemsview_tiles.png"},
               {IVM_DETAILS, L"itemsview_details.png"},
               {IVM_PATHLIST, L"itemsview_pathlist.png"}};
  std::wstring exe(MAX_PATH, L'\0');
  exe.resize(GetModuleFileNameW(nullptr, exe.data(), MAX_PATH));
  for (const Case& c : cases) {
    view_ = std::make_unique<CItemsViewCtrl>();
    view_->callbackUser = this;
    view_->colorBackground = RGB(245, 245, 240);
    CreateView(c.mode);
    if (c.mode == IVM_DETAILS) view_->layout.columnRights = {200, 300, 470};
    view_->SetThumbnailSize(96, 96);
    Show(Pictures({{96, 72}, {64, 96}, {96, 96}}));
    Show(Pictures({{40, 30}}));
    view_->SetViewStyle(IVS_GROUPS | IVS_NUMBERS, IVS_GROUPS | IVS_NUMBERS);
    view_->SetItemState(1, IIS_SELECTED, true);
    view_->SetItemState(2, IIS_CUT, true);
    loop_->Pump();
    EXPECT_TRUE(qmtest::CaptureWindowToPng(view_->m_hWnd, ArtefactPath(c.name))) << c.mode;
    int w, h;
    std::vector<uint32_t> pixels = Grab(&w, &h);
    uint32_t background = ColorRefToPixel(RGB(245, 245, 240));
    int drawn = int(std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return (p & 0xFFFFFF) != background; }));
    EXPECT_GT(drawn, 50) << c.mode;  // something besides the background
  }
}

}  // namespace

// The skins the build compiled with the program's own compiler: every named
// element is in the loaded records, lies inside the sheet and has pixels. A
// contact sheet of every element, drawn from the loaded skin, is written
// beside the test program for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/skin/skin_elements.h"
#include "app/skin/skin_list.h"
#include "app/skin/skin_loader.h"
#include "sheet_source.h"
#include "tests/support/qmtest.h"

namespace {

const std::wstring kBuiltSkins = qmtest::Widen(QM_BUILT_SKINS);
const std::wstring kArtefacts = qmtest::Widen(QM_TEST_ARTEFACTS);

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The element's pieces, by element name.
struct Element {
  std::string name;
  std::vector<RECT> pieces;  // present pieces only
  int wanted;                // pieces the element must have
};

std::vector<Element> ElementsOf(const SkinRecords& r) {
  std::vector<Element> all;
  auto add = [&](const char* name, std::vector<RECT> rects, int wanted) {
    std::vector<RECT> present;
    for (const RECT& rect : rects) {
      if (!IsEmpty(rect)) present.push_back(rect);
    }
    all.push_back({name, present, wanted});
  };
  for (int i = 0; i < kSkinImageCount; ++i) add(kSkinImageElements[i], {r.images[i].rect}, 1);
  for (int i = 0; i < kSkinButtonCount; ++i) {
    if (!kSkinButtonElements[i]) continue;
    add(kSkinButtonElements[i], std::vector<RECT>(r.buttons[i].stateRects, r.buttons[i].stateRects + 5), 5);
  }
  for (int i = 0; i < kSkinBkgndCount; ++i) {
    if (!kSkinBkgndElements[i]) continue;
    std::vector<RECT> parts;
    for (auto part : CSkinBkgndPos::kParts) parts.push_back(r.backgrounds[i].*part);
    add(kSkinBkgndElements[i], parts, 1);  // at least one piece
  }
  for (int i = 0; i < kSkinSliderCount; ++i) {
    add(kSkinSliderElements[i], std::vector<RECT>(r.sliders[i].pieces, r.sliders[i].pieces + 5), 5);
  }
  add(kSkinTabButtonElements[0], std::vector<RECT>(&r.tabButton.parts[0][0], &r.tabButton.parts[0][0] + 9), 9);
  RECT frames = r.animation.rect;
  frames.right += (r.animation.frameCount - 1) * (frames.right - frames.left);
  add(kSkinAnimationElements[0], {frames}, 1);
  return all;
}

int OpaquePixels(const CImage& image, const RECT& r) {
  int count = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) count += image.GetPixel32(x, y, true)[3] != 0;
  }
  return count;
}

// The contact sheet: every element in a cell under its name. Buttons show
// their five states, backgrounds are laid out nine-piece over 120 x 40 (the
// way the windows draw them), sliders as a track with the thumb at 60%,
// other elements piece by piece.
class ContactSheet {
 public:
  static constexpr int kCellW = 256, kCellH = 64, kColumns = 6;

  ContactSheet(Skin& skin, int count) : skin_(skin) {
    const int rows = (count + kColumns - 1) / kColumns;
    width_ = kCellW * kColumns;
    height_ = kCellH * rows;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB};
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width_, height_};
    Fill(all, RGB(128, 128, 128));
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, RGB(255, 255, 255));
  }
  ~ContactSheet() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }

  // Cell origin (x, y) of element `index`, with its name drawn.
  POINT Cell(int index, const std::string& name) {
    const POINT at{(index % kColumns) * kCellW, (index / kColumns) * kCellH};
    RECT label{at.x + 2, at.y + 1, at.x + kCellW - 2, at.y + 15};
    const std::wstring text = qmtest::Widen(name);
    DrawTextW(dc_, text.c_str(), -1, &label, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    return POINT{at.x + 2, at.y + 18};
  }

  void Blend(const RECT& src, int x, int y, int w, int h) {
    if (IsEmpty(src) || w <= 0 || h <= 0) return;
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc_, x, y, w, h, skin_.image.dc(), src.left, src.top, src.right - src.left, src.bottom - src.top,
               blend);
  }

  // Pieces side by side, shrunk to the cell when larger.
  void Pieces(POINT at, const std::vector<RECT>& pieces) {
    int x = at.x;
    for (const RECT& r : pieces) {
      const int w = r.right - r.left, h = r.bottom - r.top;
      const double scale = std::min({1.0, double(kCellH - 20) / h, double(kCellW - 4) / w});
      const int dw = std::max(1, int(w * scale)), dh = std::max(1, int(h * scale));
      if (x + dw > at.x + kCellW - 2) break;
      Blend(r, x, at.y, dw, dh);
      x += dw + 3;
    }
  }

  void Background(POINT at, const CSkinBkgndPos& b) {
    const int x = at.x, y = at.y, cx = 120, cy = 40;
    auto W = [](const RECT& r) { return int(r.right - r.left); };
    auto H = [](const RECT& r) { return int(r.bottom - r.top); };
    RECT body = b.mode == 1 ? RECT{x + W(b.topLeft), y + H(b.topLeft), x + cx - W(b.topRight), y + cy - H(b.bottomLeft)}
                            : RECT{x, y, x + cx, y + cy};
    if (!IsEmpty(b.centre)) {
      Blend(b.centre, body.left, body.top, body.right - body.left, body.bottom - body.top);
    } else if (b.hasFill) {
      Fill(body, b.fillColor);
    }
    Blend(b.topLeft, x, y, W(b.topLeft), H(b.topLeft));
    Blend(b.topRight, x + cx - W(b.topRight), y, W(b.topRight), H(b.topRight));
    Blend(b.bottomLeft, x, y + cy - H(b.bottomLeft), W(b.bottomLeft), H(b.bottomLeft));
    Blend(b.bottomRight, x + cx - W(b.bottomRight), y + cy - H(b.bottomRight), W(b.bottomRight), H(b.bottomRight));
    Blend(b.leftEdge, x, y + H(b.topLeft), W(b.leftEdge), cy - H(b.topLeft) - H(b.bottomLeft));
    Blend(b.topEdge, x + W(b.topLeft), y, cx - W(b.topLeft) - W(b.topRight), H(b.topEdge));
    Blend(b.rightEdge, x + cx - W(b.rightEdge), y + H(b.topRight), W(b.rightEdge), cy - H(b.topRight) - H(b.bottomRight));
    Blend(b.bottomEdge, x + W(b.bottomLeft), y + cy - H(b.bottomEdge), cx - W(b.bottomLeft) - W(b.bottomRight),
          H(b.bottomEdge));
  }

  void Slider(POINT at, const CSkinSliderInfo& s, bool horizontal) {
    const RECT* p = s.pieces;
    auto W = [](const RECT& r) { return int(r.right - r.left); };
    auto H = [](const RECT& r) { return int(r.bottom - r.top); };
    if (horizontal) {
      const int x = at.x, y = at.y + 12, len = 160, c = x + len * 6 / 10;
      Blend(p[0], x, y, W(p[0]), H(p[0]));
      Blend(p[1], x + W(p[0]), y, c - x - W(p[0]), H(p[1]));
      Blend(p[2], c, y, x + len - W(p[3]) - c, H(p[2]));
      Blend(p[3], x + len - W(p[3]), y, W(p[3]), H(p[3]));
      Blend(p[4], c - W(p[4]) / 2, y - (H(p[4]) - H(p[0])) / 2, W(p[4]), H(p[4]));
    } else {
      const int x = at.x + 8, y = at.y, len = 42, c = y + len * 6 / 10;
      Blend(p[0], x, y, W(p[0]), H(p[0]));
      Blend(p[1], x, y + H(p[0]), W(p[1]), c - y - H(p[0]));
      Blend(p[2], x, c, W(p[2]), y + len - H(p[3]) - c);
      Blend(p[3], x, y + len - H(p[3]), W(p[3]), H(p[3]));
      Blend(p[4], x - (W(p[4]) - W(p[0])) / 2, c - H(p[4]) / 2, W(p[4]), H(p[4]));
    }
  }

  // The three tab states, each with a caption in the tab's text colour.
  void Tab(POINT at, CSkinTabButtonInfo t) {
    int x = at.x;
    SetTextColor(dc_, t.textColor.GetRgb());
    for (int s = 0; s < 3; ++s) {
      const RECT* q = t.parts[s];
      const int w = 72;
      Blend(q[0], x, at.y, q[0].right - q[0].left, q[0].bottom - q[0].top);
      Blend(q[1], x + (q[0].right - q[0].left), at.y, w - (q[0].right - q[0].left) - (q[2].right - q[2].left),
            q[1].bottom - q[1].top);
      Blend(q[2], x + w - (q[2].right - q[2].left), at.y, q[2].right - q[2].left, q[2].bottom - q[2].top);
      RECT caption{x, at.y, x + w, at.y + q[1].bottom - q[1].top};
      DrawTextW(dc_, L"Tab", -1, &caption, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
      x += w + 6;
    }
    SetTextColor(dc_, RGB(255, 255, 255));
  }

  bool Write(const std::wstring& png) {
    GdiFlush();
    return qmtest::WritePng(png, width_, height_, static_cast<unsigned char*>(bits_), width_ * 4);
  }

 private:
  void Fill(const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
  }

  Skin& skin_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  void* bits_ = nullptr;
  int width_, height_;
};

bool WriteContactSheet(Skin& skin, const std::vector<Element>& elements, const std::wstring& png) {
  ContactSheet sheet(skin, int(elements.size()));
  SkinImageLock hold(skin.image);
  const SkinRecords& r = skin.records;
  for (size_t i = 0; i < elements.size(); ++i) {
    const POINT at = sheet.Cell(int(i), elements[i].name);
    const std::string& name = elements[i].name;
    bool drawn = false;
    for (int b = 0; b < kSkinBkgndCount && !drawn; ++b) {
      if (kSkinBkgndElements[b] && name == kSkinBkgndElements[b]) {
        sheet.Background(at, r.backgrounds[b]);
        drawn = true;
      }
    }
    for (int s = 0; s < kSkinSliderCount && !drawn; ++s) {
      if (name == kSkinSliderElements[s]) {
        sheet.Slider(at, r.sliders[s], s != 0);  // the smooth-scroll slider is vertical
        drawn = true;
      }
    }
    if (!drawn && name == kSkinTabButtonElements[0]) {
      sheet.Tab(at, r.tabButton);
      drawn = true;
    }
    if (!drawn) sheet.Pieces(at, elements[i].pieces);
  }
  return sheet.Write(png);
}

class BuiltSkin : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(BuiltSkin, EveryElementIsThereWithPixels) {
  Skin skin;
  ASSERT_TRUE(LoadSkinFile(kBuiltSkins + L"\\skin_" + GetParam() + L".dat", skin, PngSheetSource()));
  ASSERT_TRUE(skin.image.IsLoaded());
  const CImage& sheet = *skin.image.image();
  ASSERT_EQ(sheet.bitsPerPixel, 32);
  const std::vector<Element> elements = ElementsOf(skin.records);
  EXPECT_EQ(elements.size(), 75u + 124u + 35u + 10u + 1u + 1u);
  for (const Element& e : elements) {
    SCOPED_TRACE(e.name);
    EXPECT_GE(int(e.pieces.size()), e.wanted);
    for (const RECT& r : e.pieces) {
      ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= sheet.width && r.bottom <= sheet.height);
      EXPECT_GT(OpaquePixels(sheet, r), 0) << r.left << "," << r.top;
    }
  }
  const SkinValues& v = skin.records.values;
  EXPECT_NE(v.menuBk, v.menuText);
  EXPECT_GT(v.splitterBar, 0);
  EXPECT_TRUE(skin.records.backgrounds[kSkinBkgndEdit].hasFill);
  EXPECT_TRUE(WriteContactSheet(skin, elements, kArtefacts + L"\\contact-sheet-" + GetParam() + L".png"));
}

// The buttons of the browser's and the viewer's captions, placed as the
// skinned window places them on a window 1000 pixels wide: no two may share
// a pixel, or one click presses both (the mode button once lay over the
// close box, so closing the browser also switched it to compact mode for
// the next start).
TEST_P(BuiltSkin, CaptionButtonsStandApart) {
  Skin skin;
  ASSERT_TRUE(LoadSkinFile(kBuiltSkins + L"\\skin_" + GetParam() + L".dat", skin, PngSheetSource()));
  auto placed = [&](const char* name) {
    for (int i = 0; i < kSkinButtonCount; ++i) {
      if (!kSkinButtonElements[i] || std::string(kSkinButtonElements[i]) != name) continue;
      const CSkinButtonInfo& b = skin.records.buttons[i];
      const RECT& image = b.stateRects[0];
      RECT r;
      r.left = b.align == 3 ? 1000 - b.x : b.x;
      r.top = b.y;
      r.right = r.left + (image.right - image.left);
      r.bottom = r.top + (image.bottom - image.top);
      return r;
    }
    ADD_FAILURE() << "no element " << name;
    return RECT{};
  };
  // Each group's buttons take turns in one place (maximize and restore, the
  // browser's two modes and the viewer's full-screen button); buttons of
  // different groups must stand apart.
  const std::vector<std::vector<const char*>> groups = {{"SYSMENU_BTN"}, {"MIN_BTN"}, {"MAX_BTN", "NORMAL_BTN"},
                                                        {"CLOSE_BTN"},
                                                        {"MAIN_COMPACT_MODE_BTN", "MAIN_FULL_MODE_BTN", "VIEWER_FULLSCREEN_BTN"}};
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t h = g + 1; h < groups.size(); ++h) {
      for (const char* one : groups[g]) {
        for (const char* other : groups[h]) {
          RECT a = placed(one), b = placed(other), both;
          EXPECT_FALSE(IntersectRect(&both, &a, &b)) << one << " lies over " << other;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Skins, BuiltSkin, ::testing::Values(L"default", L"light"));

// Switching to the light skin keeps one shared image and one DC, which
// draws the light pixels after the switch; every other decoded sheet has
// been given back.
TEST(BuiltSkins, SwitchingKeepsTheSharedImage) {
  const int before = OutstandingSheets();
  Skin skin;
  ASSERT_TRUE(LoadSkinFile(kBuiltSkins + L"\\skin_default.dat", skin, PngSheetSource()));
  const HDC dc = skin.image.dc();
  const CImage* shared = skin.image.image();
  const COLORREF darkBk = skin.records.values.itemsBk;
  ASSERT_TRUE(LoadSkinFile(kBuiltSkins + L"\\skin_light.dat", skin, PngSheetSource()));
  EXPECT_EQ(skin.image.dc(), dc);
  EXPECT_EQ(skin.image.image(), shared);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), shared->bitmap);
  EXPECT_NE(skin.records.values.itemsBk, darkBk);
  EXPECT_EQ(OutstandingSheets(), before + 1);  // only the shared one is kept
  // A pixel read through the DC is the shared image's premultiplied pixel.
  const RECT& r = skin.records.backgrounds[kSkinBkgndEdit].topLeft;
  ASSERT_FALSE(IsEmpty(r));
  const uint8_t* p = shared->GetPixel32(r.left, r.top, true);
  EXPECT_EQ(GetPixel(dc, r.left, r.top), RGB(p[2], p[1], p[0]));
}

// The installed skin list names the two built skins, the dark one first.
TEST(BuiltSkins, SkinListNamesTheBuiltFiles) {
  SkinList list;
  ASSERT_TRUE(ReadSkinList(kBuiltSkins + L"\\Skin.xml", &list));
  ASSERT_EQ(list.ids.size(), 2u);
  EXPECT_EQ(ChooseSkin(L"", list), list.ids[0]);
  for (const std::wstring& id : list.ids) {
    std::wstring path;
    ASSERT_TRUE(SkinFilePath(kBuiltSkins, id, list, &path));
    EXPECT_TRUE(qmtest::FileExists(path)) << qmtest::Narrow(path);
  }
  std::wstring first;
  ASSERT_TRUE(SkinFilePath(kBuiltSkins, L"", list, &first));
  EXPECT_EQ(first, kBuiltSkins + L"\\skin_default.dat");
}

TEST(BuiltSkins, MissingOrDamagedSkinFileFails) {
  qmtest::TempDir dir;
  Skin skin;
  EXPECT_FALSE(LoadSkinFile(dir.File(L"none.dat"), skin, PngSheetSource()));
  // A file that is no database, and the built skin cut short at a few places.
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"text.dat"), std::string("not a skin database")));
  EXPECT_FALSE(LoadSkinFile(dir.File(L"text.dat"), skin, PngSheetSource()));
  const std::vector<unsigned char> whole = qmtest::ReadFileBytes(kBuiltSkins + L"\\skin_default.dat");
  ASSERT_GT(whole.size(), 8192u);
  for (size_t size : {size_t(0), size_t(100), size_t(8192), whole.size() / 2, whole.size() - 1}) {
    const std::wstring cut = dir.File(L"cut" + std::to_wstring(size) + L".dat");
    ASSERT_TRUE(qmtest::WriteFileBytes(cut, std::vector<unsigned char>(whole.begin(), whole.begin() + size)));
    EXPECT_FALSE(LoadSkinFile(cut, skin, PngSheetSource())) << size;
  }
  EXPECT_FALSE(skin.image.IsLoaded());
}

}  // namespace

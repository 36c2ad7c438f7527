// The element name tables, checked whole.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/skin/skin_elements.h"

namespace {

struct Table {
  const char* what;
  const char* const* names;
  int count;
  int named;                      // indices that have an element
  std::vector<int> holes;         // indices that have none
};

const Table kTables[] = {
    {"images", kSkinImageElements, kSkinImageCount, 75, {}},
    {"buttons", kSkinButtonElements, kSkinButtonCount, 124, {5, 14, 120, 121, 122}},
    {"backgrounds", kSkinBkgndElements, kSkinBkgndCount, 35, {30}},
    {"sliders", kSkinSliderElements, kSkinSliderCount, 10, {}},
    {"tab buttons", kSkinTabButtonElements, kSkinTabButtonCount, 1, {}},
    {"animations", kSkinAnimationElements, kSkinAnimationCount, 1, {}},
};

bool IsElementName(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c) {
    if (!((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_')) return false;
  }
  return true;
}

TEST(SkinTables, HolesCountsAndNameShape) {
  for (const Table& t : kTables) {
    SCOPED_TRACE(t.what);
    std::vector<int> holes;
    for (int i = 0; i < t.count; ++i) {
      if (!t.names[i]) {
        holes.push_back(i);
      } else {
        EXPECT_TRUE(IsElementName(t.names[i])) << i << " " << t.names[i];
      }
    }
    EXPECT_EQ(holes, t.holes);
    EXPECT_EQ(t.count - int(holes.size()), t.named);
  }
}

// Names are unique across all tables (the skin source has one XML element
// per name), except the meter background that two records share and the
// image "MENU", which shares its element with the menu colours.
TEST(SkinTables, NamesAreUniqueExceptTheSharedMeter) {
  std::map<std::string, int> uses;
  for (const Table& t : kTables) {
    for (int i = 0; i < t.count; ++i) {
      if (t.names[i]) ++uses[t.names[i]];
    }
  }
  for (const auto& [name, n] : uses) {
    EXPECT_EQ(n, name == "RECORDDISC_METER_BK" ? 2 : 1) << name;
  }
  EXPECT_STREQ(kSkinBkgndElements[33], kSkinBkgndElements[35]);
  EXPECT_EQ(uses.size(), 75u + 124u + 34u + 10u + 1u + 1u);
}

// Names at the indices other code relies on, and at the ends of each run.
TEST(SkinTables, NamesAtKnownIndices) {
  struct Case {
    const char* const* names;
    int index;
    const char* name;
  };
  const Case cases[] = {
      {kSkinImageElements, 0, "LOGO"},
      {kSkinImageElements, 2, "MENU"},
      {kSkinImageElements, 48, "MP_TIMER_BACKGROUND"},
      {kSkinImageElements, 74, "SCROLL_HORZ_VERT_SPACEING"},
      {kSkinButtonElements, 0, "SYSMENU_BTN"},
      {kSkinButtonElements, 4, "CLOSE_BTN"},
      {kSkinButtonElements, 6, "COMBOBOX_BTN"},
      {kSkinButtonElements, 15, "MAIN_BROWSE_BTN"},
      {kSkinButtonElements, 111, "VIEWER_NETVIGATOR_BTN"},
      {kSkinButtonElements, 119, "NETVIGATOR_CLOSE_BTN"},
      {kSkinButtonElements, 123, "SCROLL_LEFT_ARROW_BTN"},
      {kSkinButtonElements, 128, "SCROLL_PAGEDOWN_ARROW_BTN"},
      {kSkinBkgndElements, 0, "TITLE_BAR_BK"},
      {kSkinBkgndElements, 1, "BORDER"},
      {kSkinBkgndElements, 18, "SHADOW"},
      {kSkinBkgndElements, kSkinBkgndEdit, "EDIT"},
      {kSkinBkgndElements, 29, "PRINTING_TITLE_BK"},
      {kSkinBkgndElements, 31, "NETVIGATOR_BK"},
      {kSkinSliderElements, 0, "SMOOTH_SCROLL_SLIDER"},
      {kSkinSliderElements, 9, "MPF_VOLUME_SLIDER"},
      {kSkinTabButtonElements, 0, "MAIN_TAG"},
      {kSkinAnimationElements, 0, "WAIT_ANIMATION"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.names[c.index], c.name) << c.index;
}

}  // namespace

// The texts the items view writes beside its pictures.
#include <windows.h>

#include <gtest/gtest.h>

#include "ui/browser/itemsview/text_filler.h"

namespace {

// A write time shows as the whole short date and time: the details view
// once showed "1 7" for every file, a wide date read as a narrow string.
TEST(ItemTexts, FileTimeShowsTheWholeDateAndTime) {
  SYSTEMTIME st = {2024, 6, 1, 3, 12, 25, 30, 0};  // the 3rd of June 2024, midday (UTC)
  FILETIME utc;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &utc));
  std::wstring text = FileTimeText(utc);
  EXPECT_NE(std::wstring::npos, text.find(L"2024")) << text;
  size_t space = text.find(L' ');
  ASSERT_NE(std::wstring::npos, space) << text;
  EXPECT_GE(text.size(), 12u) << text;  // "6/3/2024" and a time such as "12:25"
  EXPECT_NE(std::wstring::npos, text.find_first_of(L"0123456789", space)) << text;
}

}  // namespace

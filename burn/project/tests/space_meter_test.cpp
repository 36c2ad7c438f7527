// The space meter: scale labels, fill, tool tip and the size menu.
#include <gtest/gtest.h>

#include "project_fixture.h"
#include "seams/seams.h"

using Names = std::vector<std::wstring>;

namespace {

Names Labels(const CSpaceMeter& m) {
  Names labels;
  for (int i = 0; i < 10; ++i) labels.push_back(m.Label(i));
  return labels;
}

// Gives the first checked position, or -1 when no size is checked.
int CheckedPosition(HMENU menu) {
  for (int i = 0; i < CSpaceMeter::kSizeCount; ++i)
    if (GetMenuState(menu, i, MF_BYPOSITION) & MF_CHECKED) return i;
  return -1;
}

UINT g_menuAnswer = 0;
// Takes the place of the popup menu, which would wait for a user. A plain function pointer carries
// no state, so the answer comes from a global.
UINT AnswerMenu(HMENU, HWND, POINT) { return g_menuAnswer; }

}  // namespace

TEST(SpaceMeter, NewProjectShowsTheEightyMinuteCd) {
  ProjectViews views;
  CSpaceMeter& m = views.meter;
  EXPECT_EQ(CheckedPosition(m.SizeMenu()), 4);
  EXPECT_EQ(m.Capacity(), 737148928u);
  // The capacity is exactly 703 MB, yet the last label reads 702. A ninth of it cut to whole bytes
  // is 81905436, and nine of those make 737148924, four bytes short of 703 MB.
  EXPECT_EQ(Labels(m), (Names{L"0 Bytes", L"78 MB", L"156 MB", L"234 MB", L"312 MB", L"390 MB", L"468 MB",
                              L"546 MB", L"624 MB", L"702 MB"}));
  EXPECT_EQ(m.ToolTipText(), L"Used: 0 Bytes (0 Bytes)\r\nFree: 703.00 MB (737148928 Bytes)");
  EXPECT_EQ(m.FillWidth(), 0);
}

TEST(SpaceMeter, DvdLabelsTurnToTwoDecimalsPastOneGigabyte) {
  ProjectViews views;
  views.meter.SetDiscSize(1);
  EXPECT_EQ(views.meter.Capacity(), 4702989189u);
  EXPECT_EQ(Labels(views.meter), (Names{L"0 Bytes", L"498 MB", L"996 MB", L"1.46 GB", L"1.95 GB", L"2.43 GB",
                                        L"2.92 GB", L"3.41 GB", L"3.89 GB", L"4.38 GB"}));
  EXPECT_EQ(CheckedPosition(views.meter.SizeMenu()), 1);
}

TEST(SpaceMeter, FillFollowsUsedSizeOnTheScale) {
  ProjectViews views;
  CSpaceMeter& m = views.meter;
  const int margin = m.Margin();
  ASSERT_TRUE(margin == 2 || margin == 4);
  // A width that leaves exactly 100 pixels of room.
  const int width = 100 + 2 * margin + 2;
  m.SetUsedSize(m.Capacity());
  m.Layout(width);
  // The scale runs one step past the capacity, to 737148928 + 81905436 = 819054364 bytes, so a
  // full disc fills nine tenths of the 100 pixels.
  EXPECT_EQ(m.FillWidth(), 90);
  EXPECT_EQ(m.TickSpacing(), 10);
  m.SetUsedSize(m.ScaleEnd() * 2);
  m.Layout(width);
  // Twice the scale's end would need 200 pixels; the fill stops at the room there is, and the free
  // size stops at 0.
  EXPECT_EQ(m.FillWidth(), 100);
  EXPECT_EQ(m.ToolTipText(),
            L"Used: 1.53 GB (1638108728 Bytes)\r\nFree: 0 Bytes (0 Bytes)");
}

TEST(SpaceMeter, SizeMenuChoosesTheDiscAndKeepsTheUsedSize) {
  ProjectViews views;
  CSpaceMeter& m = views.meter;
  m.SetUsedSize(1000);
  // The menu hook is static and so shared by all meters; it is put back below for later tests.
  auto previous = CSpaceMeter::TrackSizeMenu;
  CSpaceMeter::TrackSizeMenu = AnswerMenu;
  g_menuAnswer = CSpaceMeter::kFirstSizeCommand + 7;
  SendMessageW(m.m_hWnd, WM_RBUTTONDOWN, 0, MAKELPARAM(300, 30));  // over the labels
  EXPECT_EQ(m.Capacity(), 193986560u);
  EXPECT_EQ(CheckedPosition(m.SizeMenu()), 7);
  EXPECT_EQ(m.UsedSize(), 1000u);
  EXPECT_EQ(m.ToolTipText(), L"Used: 1000 Bytes (1000 Bytes)\r\nFree: 185.00 MB (193985560 Bytes)");
  g_menuAnswer = 0;  // dismissed: nothing changes
  SendMessageW(m.m_hWnd, WM_RBUTTONDOWN, 0, 0);
  EXPECT_EQ(m.Capacity(), 193986560u);
  CSpaceMeter::TrackSizeMenu = previous;

  m.SetTimeMode(true);
  m.SetDiscSize(12);  // 80 minutes of audio
  // In time mode sizes are milliseconds: 80 * 60000 = 4800000. A ninth cut to 533333 gives 4799997
  // at label 9, just under 80 minutes, hence "79 min".
  EXPECT_EQ(m.Capacity(), 4800000u);
  EXPECT_EQ(m.Label(9), L"79 min");
  m.SetUsedSize(60000 * 10);
  EXPECT_EQ(m.ToolTipText(), L"Used: 10 minutes\r\nFree: 70 minutes");
  m.SetDiscSize(20);  // out of range: the capacity stays, nothing checked
  EXPECT_EQ(m.Capacity(), 4800000u);
  EXPECT_EQ(CheckedPosition(m.SizeMenu()), -1);
}

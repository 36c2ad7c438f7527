// Checks of the shared test helpers themselves: they are what every other
// test stands on.
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "seams/seams.h"
#include "support/fixture_checks.h"
#include "support/peak_memory.h"
#include "support/qmtest.h"

namespace {

TEST(TempDir, IsCreatedEmptyAndRemovedWithItsContents) {
  std::wstring path;
  {
    qmtest::TempDir dir;
    path = dir.path();
    ASSERT_TRUE(qmtest::FileExists(path));
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"sub").c_str(), nullptr));
    ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"sub\\a.bin"), std::string("abc")));
    EXPECT_EQ(qmtest::ReadFileBytes(dir.File(L"sub\\a.bin")).size(), 3u);
  }
  EXPECT_FALSE(qmtest::FileExists(path));
}

// The peak's rise sees memory that was taken and given back, and, where the
// peak can be brought down, a later measure does not see an earlier one's.
TEST(PeakMemory, SeesMemoryTakenAndGivenBackEachMeasureItsOwn) {
  constexpr size_t kBig = size_t(160) << 20;
  qmtest::PeakMemory big;
  {
    void* block = VirtualAlloc(nullptr, kBig, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_TRUE(block);
    memset(block, 1, kBig);
    VirtualFree(block, 0, MEM_RELEASE);
  }
  EXPECT_GE(big.Rise(), kBig - (size_t(8) << 20));
  ASSERT_TRUE(qmtest::PeakMemory::Resets()) << "the peak working set cannot be brought down here";
  qmtest::PeakMemory small;
  std::vector<char> block(size_t(1) << 20, 1);
  EXPECT_LT(small.Rise(), size_t(32) << 20);
}

// A missing fixture fails the test that needs it, naming the file; it never
// lets the test pass as a skip. ASSERT_FIXTURE ends the test there.
void NeedsAMissingFixture(bool* reachedEnd) {
  ASSERT_FIXTURE("support", "no-such-fixture.bin");
  *reachedEnd = true;
}

TEST(Fixtures, AMissingFixtureFailsTheTestNamingIt) {
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(qmtest::FixtureMade("support", "no-such-fixture.bin")),
                          "support/no-such-fixture.bin");
  static bool reachedEnd = false;
  EXPECT_FATAL_FAILURE(NeedsAMissingFixture(&reachedEnd), "support/no-such-fixture.bin");
  EXPECT_FALSE(reachedEnd);
  // Fixture folders are keyed by the library's path.
  std::wstring path = qmtest::FixturePath("ui/items", "nested.zip");
  EXPECT_EQ(path.substr(path.size() - 20), L"\\ui\\items\\nested.zip");
}

TEST(Seams, MessageBoxesAndModalLoopsAreAnsweredWithoutAPerson) {
  int before = qmtest::Ui().messageBoxes;
  qmtest::SetMessageBoxAnswer(IDYES);
  EXPECT_EQ(qm::seams::ShowMessageBox(nullptr, L"Replace?", L"Quillmarten", MB_YESNO), IDYES);
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(qmtest::Ui().messageBoxes, before + 1);
  EXPECT_EQ(qmtest::Ui().lastText, L"Replace?");
  INT_PTR result = 0;
  EXPECT_TRUE(qm::seams::AnswerModal(L"dialog", nullptr, &result));
  EXPECT_EQ(result, IDCANCEL);
}

TEST(Seams, ClockCanBeDrivenByTheTest) {
  static uint64_t now = 1000;
  auto oldClock = qm::seams::SetClockHook([] { return now; });
  auto oldSleep = qm::seams::SetSleepHook([](uint32_t ms) { now += ms; });
  qm::seams::SleepMs(16000);
  EXPECT_EQ(qm::seams::NowMs(), 17000u);
  qm::seams::SetClockHook(oldClock);
  qm::seams::SetSleepHook(oldSleep);
}

// The PNG writer is checked by reading its header back; pixel round trips are
// checked by the GUI tests against an independent reader.
TEST(WindowCapture, CapturesAPaintedWindowAsPng) {
  qmtest::TempDir dir;
  HWND wnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 10, 10, 40, 30, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(wnd, nullptr);
  HDC dc = GetDC(wnd);
  RECT rc = {0, 0, 40, 30};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &rc, red);
  DeleteObject(red);
  ReleaseDC(wnd, dc);
  std::wstring png = dir.File(L"shot.png");
  ASSERT_TRUE(qmtest::CaptureWindowToPng(wnd, png));
  DestroyWindow(wnd);
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(png);
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(bytes[1], 'P');
  EXPECT_EQ(bytes[19], 40);  // width, big-endian, in IHDR
  EXPECT_EQ(bytes[23], 30);  // height
}

}  // namespace

// The receiving side's reading of a hand-over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/hidden_wnd.h"

namespace {

TEST(HandOverData, StringsMustLieWithinTheData) {
  const wchar_t two[] = L"C:\\a\0C:\\b\0";  // two strings and the array's own terminator
  const wchar_t emptyStops[] = L"one\0\0two\0";
  const wchar_t open[] = {L'a', L'b', L'\0', L'c', L'd'};  // "cd" has no terminator
  const struct {
    const void* data;
    DWORD bytes;
    std::vector<std::wstring> expected;
  } cases[] = {
      {two, sizeof(two), {L"C:\\a", L"C:\\b"}},
      {two, 10, {L"C:\\a"}},        // cut right after the first terminator
      {two, 9, {}},                 // cut inside the first terminator: nothing whole
      {emptyStops, sizeof(emptyStops), {L"one"}},
      {open, sizeof(open), {L"ab"}},
      {nullptr, 100, {}},
      {two, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, ParseHandOverData(c.data, c.bytes)) << c.bytes;
}

TEST(HandOverData, OnlyWindowsOfTheProgramsClassMaySend) {
  HWND sender = CreateHandOverSender();
  ASSERT_NE(nullptr, sender);
  EXPECT_TRUE(IsHandOverSender(sender));
  HWND other = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  EXPECT_FALSE(IsHandOverSender(other));
  EXPECT_FALSE(IsHandOverSender(nullptr));
  DestroyWindow(other);
  DestroyWindow(sender);
}

}  // namespace

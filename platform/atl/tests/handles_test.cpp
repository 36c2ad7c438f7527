// The handle and registry-key owners: what they close, and a failed open or
// create that leaves the key held before untouched.
#include <gtest/gtest.h>

#include "atl/atl.h"
#include "atl/atl_handles.h"

namespace {
constexpr wchar_t kTestKey[] = L"Software\\QuillmartenAtlTest";
}

TEST(AtlHandles, HandleClosesWhatItOwnsAndGivesUpWhatItDetaches) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    CHandle owned(raw);
    EXPECT_TRUE(owned.IsValid());
  }
  EXPECT_FALSE(SetEvent(raw));  // closed with its owner

  HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    CHandle owner(kept);
    CHandle moved(std::move(owner));
    EXPECT_EQ(HANDLE(owner), nullptr);
    EXPECT_EQ(moved.Detach(), kept);
  }
  EXPECT_TRUE(SetEvent(kept));  // detached: still open
  CloseHandle(kept);
  CHandle invalid(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(invalid.IsValid());
}

TEST(AtlHandles, RegistryKeyWritesReadsAndDeletesItsTree) {
  CRegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kTestKey), ERROR_SUCCESS);
  HKEY before = key;
  // A failed open keeps the key it had.
  EXPECT_NE(key.Open(HKEY_CURRENT_USER, L"Software\\QuillmartenAtlTest\\missing\\deeper"), ERROR_SUCCESS);
  EXPECT_EQ(HKEY(key), before);

  EXPECT_EQ(key.SetDWORDValue(L"n", 42), ERROR_SUCCESS);
  EXPECT_EQ(key.SetStringValue(L"s", L"text"), ERROR_SUCCESS);
  DWORD n = 0;
  EXPECT_EQ(key.QueryDWORDValue(L"n", n), ERROR_SUCCESS);
  EXPECT_EQ(n, 42u);
  EXPECT_EQ(key.QueryDWORDValue(L"s", n), ERROR_INVALID_DATA);  // not a number
  CRegKey sub;
  ASSERT_EQ(sub.Create(key, L"a\\b"), ERROR_SUCCESS);
  sub.Close();

  CRegKey root;
  ASSERT_EQ(root.Open(HKEY_CURRENT_USER, L"Software"), ERROR_SUCCESS);
  key.Close();
  EXPECT_EQ(root.RecurseDeleteKey(L"QuillmartenAtlTest"), ERROR_SUCCESS);
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, kTestKey), ERROR_FILE_NOT_FOUND);
}

/*
 * Exercises the string list through its public calls and compares the outcome with entries copied
 * out in order, so a lost or misplaced string shows up as well as a wrong count or capacity.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/skin/wide_string_list.h"

namespace {

std::vector<std::wstring> Entries(const CWideStringList& list) {
  std::vector<std::wstring> out;
  for (int i = 0; i < list.GetCount(); i++) out.push_back(list[i]);
  return out;
}

TEST(WideStringList, InsertsCopiesAtTheIndexAndGrowsByDoubling) {
  CWideStringList list;
  wchar_t text[] = L"b";
  EXPECT_TRUE(list.Add(text));
  text[0] = L'x';  // the list holds its own copy
  EXPECT_EQ(list.GetCapacity(), 2);
  EXPECT_TRUE(list.Add(L"c"));
  EXPECT_TRUE(list.Add(L"a", 0));
  // The third entry outgrows 2 slots and the fifth outgrows 4, hence 4 here and 8 below.
  EXPECT_EQ(list.GetCapacity(), 4);
  // An index equal to the count is valid and appends.
  EXPECT_TRUE(list.Add(L"d", list.GetCount()));
  EXPECT_TRUE(list.Add(L"e"));
  EXPECT_EQ(list.GetCapacity(), 8);
  EXPECT_EQ(Entries(list), (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e"}));
}

TEST(WideStringList, FindAndRemoveIgnoreCaseAndTakeTheFirstMatch) {
  CWideStringList list;
  for (const wchar_t* s : {L"Photos", L"Music", L"photos"}) list.Add(s);
  EXPECT_EQ(list.Find(L"photos"), 0);
  EXPECT_EQ(list.Find(L"video"), -1);
  EXPECT_EQ(list.Remove(L"video"), -1);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Remove(L"PHOTOS"), 0);
  EXPECT_EQ(Entries(list), (std::vector<std::wstring>{L"Music", L"photos"}));
  EXPECT_EQ(list.GetCapacity(), 4);  // removal keeps the slots
  EXPECT_TRUE(list.RemoveAt(1));
  EXPECT_EQ(Entries(list), (std::vector<std::wstring>{L"Music"}));
}

TEST(WideStringList, SetAtReplacesWithANewCopyAndRemoveAllEmpties) {
  CWideStringList list;
  list.Add(L"same");
  const wchar_t* before = list[0];
  // The argument is the list's own string, so the new copy has to be made before the old one is
  // freed.
  list.SetAt(0, before);
  EXPECT_STREQ(list[0], L"same");
  list.SetAt(0, L"other");
  EXPECT_STREQ(list[0], L"other");
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 0);
  // Emptying a list that is already empty must do no harm.
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace

/*
 * Exercises the ATL containers in two ways. Short tests run a fixed series of calls and compare
 * the contents with literal values, so each expectation depends on the state left by the calls
 * before it. Longer tests apply the same edit to the container and to a standard library model,
 * then compare sizes and contents. The random runs use fixed seeds, so a failing run repeats with
 * the same edits. Each test builds its own containers and shares nothing with the others.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <list>
#include <map>
#include <random>

#include "atl/atl.h"

namespace {

struct Slot {
  int x;
  int y;
  bool operator==(const Slot& o) const { return x == o.x && y == o.y; }
};

TEST(AtlSimpleArray, AddInsertsAtAnIndexAndGrowsByDoubling) {
  CSimpleArray<int> a;
  struct Step {
    int value;
    int index;
    BOOL ok;
    std::vector<int> after;
  };
  // Index -1 appends, and an index equal to the size does too: 7 goes in at 4 when four elements
  // are present. Past the end (9 with five elements) or below -1, Add returns FALSE and the array
  // must stay as it was.
  const Step steps[] = {
      {1, -1, TRUE, {1}},          {2, -1, TRUE, {1, 2}},       {0, 0, TRUE, {0, 1, 2}},
      {9, 1, TRUE, {0, 9, 1, 2}},  {7, 4, TRUE, {0, 9, 1, 2, 7}}, {5, 9, FALSE, {0, 9, 1, 2, 7}},
      {5, -2, FALSE, {0, 9, 1, 2, 7}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(a.Add(s.value, s.index), s.ok) << s.value;
    EXPECT_EQ(std::vector<int>(a.GetData(), a.GetData() + a.GetSize()), s.after) << s.value;
  }
  // The array is {0, 9, 1, 2, 7} here. RemoveAt drops the 9 by index and Remove drops the 7 by
  // value, which leaves {0, 1, 2}.
  EXPECT_EQ(a.Find(2), 3);
  EXPECT_TRUE(a.RemoveAt(1));
  EXPECT_TRUE(a.Remove(7));
  EXPECT_EQ(std::vector<int>(a.GetData(), a.GetData() + a.GetSize()), (std::vector<int>{0, 1, 2}));
  a.RemoveAll();
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetData(), nullptr);
}

TEST(AtlSimpleArray, HoldsRecordsAndStringsAndAddsItsOwnElement) {
  CSimpleArray<Slot> slots;
  // Every insertion at index 0 pushes the earlier records up, so the last one added, {4, -4}, ends
  // first and {0, 0} ends at index 4.
  for (int i = 0; i < 5; i++) slots.Add(Slot{i, -i}, 0);
  EXPECT_EQ(slots[0], (Slot{4, -4}));
  EXPECT_EQ(slots[4], (Slot{0, 0}));
  CSimpleArray<CStringW> names;
  names.Add(L"b");
  names.Add(L"a", 0);
  names.Add(names[0]);  // the element lives in the buffer that grows
  // The copy must own its elements, because the source is emptied before the copy is read.
  CSimpleArray<CStringW> copy(names);
  names.RemoveAll();
  ASSERT_EQ(copy.GetSize(), 3);
  EXPECT_STREQ(copy[0], L"a");
  EXPECT_STREQ(copy[2], L"a");
}

// Strings keep short text inside themselves: growing, inserting and removing
// must move them as objects, not as bytes.
TEST(AtlSimpleArray, StringsSurviveGrowthInsertionAndRemoval) {
  CSimpleArray<CStringW> names;
  std::vector<std::wstring> model;
  for (int i = 0; i < 200; i++) {
    std::wstring text = L"n" + std::to_wstring(i);
    // Every third string goes to the front, which shifts all the others; the rest are appended.
    int at = (i % 3 == 0) ? 0 : -1;
    ASSERT_TRUE(names.Add(text.c_str(), at));
    if (at == 0) model.insert(model.begin(), text); else model.push_back(text);
    if (i % 7 == 6) {
      // Both sides compute the middle from their size before the removal. At i = 6 each holds
      // seven strings, so index 3 goes from both.
      ASSERT_TRUE(names.RemoveAt(names.GetSize() / 2));
      model.erase(model.begin() + ptrdiff_t(model.size() / 2));
    }
  }
  ASSERT_EQ(size_t(names.GetSize()), model.size());
  for (size_t i = 0; i < model.size(); i++) EXPECT_STREQ(names[int(i)], model[i].c_str());
}

TEST(AtlSimpleMap, KeepsOrderAndComparesKeysExactly) {
  CSimpleMap<CStringW, CStringW> bag;
  bag.Add(L"Title", L"one");
  bag.Add(L"title", L"two");
  EXPECT_STREQ(bag.Lookup(L"Title"), L"one");
  EXPECT_STREQ(bag.Lookup(L"title"), L"two");
  // A missing key yields an empty string, the value type's default, and not an error.
  EXPECT_TRUE(bag.Lookup(L"TITLE").IsEmpty());
  // SetAt replaces the value of a key that is present and refuses an unknown one without adding
  // it; the size of 1 after the removal below depends on that.
  EXPECT_TRUE(bag.SetAt(L"title", L"three"));
  EXPECT_FALSE(bag.SetAt(L"none", L"x"));
  EXPECT_STREQ(bag.GetKeyAt(1), L"title");
  EXPECT_STREQ(bag.GetValueAt(1), L"three");
  EXPECT_TRUE(bag.Remove(L"Title"));
  EXPECT_EQ(bag.GetSize(), 1);
  // Removing the first pair moves the second down, so "three" is now found at index 0.
  EXPECT_EQ(bag.FindVal(L"three"), 0);
}

TEST(AtlArray, GrowsInsertsAndRemoves) {
  CAtlArray<BYTE> bytes;
  EXPECT_TRUE(bytes.SetCount(3));
  EXPECT_EQ(bytes[2], 0);
  bytes[0] = 1;
  bytes.Add(4);
  // From {1, 0, 0, 4}, two nines inserted at index 1 give {1, 9, 9, 0, 0, 4}; removing index 0
  // then leaves the five bytes expected below.
  bytes.InsertAt(1, 9, 2);
  bytes.RemoveAt(0);
  EXPECT_EQ(std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetCount()), (std::vector<BYTE>{9, 9, 0, 0, 4}));
  CAtlArray<BYTE> more;
  more.Copy(bytes);
  // Append returns the index of the first element it added, which is the old count of 5.
  EXPECT_EQ(more.Append(bytes), 5u);
  EXPECT_EQ(more.GetCount(), 10u);
  more.RemoveAll();
  EXPECT_TRUE(more.IsEmpty());
  EXPECT_EQ(more.GetData(), nullptr);
}

// A buffer grown a few bytes at a time, as a packet gluing payloads on its
// tail grows, keeps every byte written before each growth.
TEST(AtlArray, GrowingByStepsKeepsWhatWasWritten) {
  CAtlArray<BYTE> bytes;
  size_t written = 0;
  // The step cycles through 1 to 13, so growth happens at many different sizes, and the loop stops
  // at the first total of at least 100000.
  for (size_t step = 1; written < 100000; step = step % 13 + 1) {
    ASSERT_TRUE(bytes.SetCountForOverwrite(written + step));
    // The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0 but index
    // 256 gives 1793, which is 1 as a byte. A block misplaced by 256 would therefore show up.
    for (size_t i = written; i < written + step; ++i) bytes[i] = BYTE(i * 7 + i / 251);
    written += step;
  }
  ASSERT_EQ(bytes.GetCount(), written);
  // Mismatches are added up so that a broken buffer gives one failure instead of one for each
  // byte.
  size_t wrong = 0;
  for (size_t i = 0; i < written; ++i) wrong += bytes[i] != BYTE(i * 7 + i / 251);
  EXPECT_EQ(wrong, 0u);
  ASSERT_TRUE(bytes.SetCount(written + 5));
  EXPECT_EQ(bytes[written + 4], 0);
  EXPECT_EQ(bytes[written - 1], BYTE((written - 1) * 7 + (written - 1) / 251));
}

// Storage grown without clearing and then shrunk keeps its old bytes in
// its capacity: growing it again through SetCount or Add must clear them.
TEST(AtlArray, OnlySetCountForOverwriteLeavesOldBytes) {
  CAtlArray<BYTE> bytes;
  ASSERT_TRUE(bytes.SetCountForOverwrite(64));
  memset(bytes.GetData(), 0xEE, 64);
  // Shrinking to one element leaves 63 bytes of 0xEE beyond the count. The check after regrowth
  // starts at index 1, because element 0 was kept and still holds 0xEE.
  ASSERT_TRUE(bytes.SetCount(1));
  ASSERT_TRUE(bytes.SetCount(64));
  EXPECT_EQ(std::vector<BYTE>(bytes.GetData() + 1, bytes.GetData() + 64), std::vector<BYTE>(63, 0));
  memset(bytes.GetData(), 0xEE, 64);
  bytes.SetCount(0);
  bytes.Add();
  EXPECT_EQ(bytes[0], 0);

  // The same rule for a record type, whose members must read as zero after regrowth.
  struct Plain {
    int a;
    double b;
  };
  CAtlArray<Plain> plain;
  ASSERT_TRUE(plain.SetCountForOverwrite(4));
  memset(plain.GetData(), 0xEE, 4 * sizeof(Plain));
  plain.SetCount(0);
  ASSERT_TRUE(plain.SetCount(4));
  EXPECT_EQ(plain[3].a, 0);
  EXPECT_EQ(plain[3].b, 0.0);

  // A count no allocation can hold fails instead of throwing.
  EXPECT_FALSE(bytes.SetCount(SIZE_MAX));
  // After both refusals the array must still hold the single element that Add() made above.
  EXPECT_FALSE(bytes.SetCountForOverwrite(SIZE_MAX));
  EXPECT_EQ(bytes.GetCount(), 1u);

  // Storage swapped out and back in keeps elements and capacity.
  CAtlArray<BYTE>::Storage outside;
  bytes.SwapStorage(outside);
  EXPECT_TRUE(bytes.IsEmpty());
  EXPECT_EQ(outside.size(), 1u);
  bytes.SwapStorage(outside);
  EXPECT_EQ(bytes.GetCount(), 1u);
}

// The list and the map against the standard containers under random edits.
TEST(AtlList, MatchesAStandardListUnderRandomEdits) {
  std::mt19937 rng(7);
  CAtlList<int> list;
  std::list<int> model;
  for (int step = 0; step < 2000; step++) {
    // Values stay within 0 to 99, so Find often hits and duplicates occur; both sides then act on
    // the first match.
    int v = int(rng() % 100);
    switch (rng() % 6) {
      case 0: list.AddHead(v); model.push_front(v); break;
      case 1: list.AddTail(v); model.push_back(v); break;
      case 2:
        if (!model.empty()) { EXPECT_EQ(list.RemoveHead(), model.front()); model.pop_front(); }
        break;
      case 3:
        if (!model.empty()) { EXPECT_EQ(list.RemoveTail(), model.back()); model.pop_back(); }
        break;
      case 4: {
        POSITION p = list.Find(v);
        auto it = std::find(model.begin(), model.end(), v);
        ASSERT_EQ(p == nullptr, it == model.end());
        // Adding 1000 puts the new value outside the range that Find is asked for, so it can leave
        // only by a removal at the head or tail.
        if (p) { list.InsertBefore(p, v + 1000); model.insert(it, v + 1000); }
        break;
      }
      case 5: {
        POSITION p = list.Find(v);
        auto it = std::find(model.begin(), model.end(), v);
        if (p) { list.RemoveAt(p); model.erase(it); }
        break;
      }
    }
    ASSERT_EQ(list.GetCount(), model.size());
  }
  std::vector<int> forward, backward;
  // GetNext returns the element at p and then moves p on, leaving it null after the last one.
  for (POSITION p = list.GetHeadPosition(); p;) forward.push_back(list.GetNext(p));
  // Walking from the tail meets the elements in reverse, so inserting each at the front restores
  // the forward order for the comparison.
  for (POSITION p = list.GetTailPosition(); p;) backward.insert(backward.begin(), list.GetPrev(p));
  EXPECT_EQ(forward, std::vector<int>(model.begin(), model.end()));
  EXPECT_EQ(backward, forward);
}

TEST(AtlMap, MatchesAStandardMapUnderRandomEdits) {
  std::mt19937 rng(11);
  CAtlMap<CStringW, int> map;
  std::map<std::wstring, int> model;
  for (int step = 0; step < 5000; step++) {
    CStringW key;
    // Only 300 different keys over 5000 steps, so many steps overwrite or remove a key that is
    // already there.
    key.Format(L"k%u", unsigned(rng() % 300));
    if (rng() % 3 == 0) {
      // The model's erase returns 0 or 1, so RemoveKey must report whether the key was present.
      EXPECT_EQ(map.RemoveKey(key), model.erase(key.GetString()) == 1);
    } else {
      map[key] = step;
      model[key.GetString()] = step;
    }
  }
  ASSERT_EQ(map.GetCount(), model.size());
  size_t walked = 0;
  // The walk visits the pairs in the map's own order, so each is looked up in the model; at()
  // throws on a key the model lacks. The count taken alongside shows whether the walk ended early.
  for (POSITION p = map.GetStartPosition(); p;) {
    CStringW k;
    int v = 0;
    map.GetNextAssoc(p, k, v);
    EXPECT_EQ(model.at(k.GetString()), v);
    walked++;
  }
  EXPECT_EQ(walked, model.size());
  int v = 0;
  EXPECT_FALSE(map.Lookup(L"absent", v));
  // With these traits keys match regardless of case, unlike in the map above.
  CAtlMap<CStringW, int, CStringElementTraitsI> folded;
  folded.SetAt(L"Key", 1);
  EXPECT_TRUE(folded.Lookup(L"KEY", v));
  CAtlMap<GUID, int> byId;
  byId[IID_IUnknown] = 3;
  // This form of Lookup returns a pointer to the stored pair, not a copy of the value.
  EXPECT_EQ(byId.Lookup(IID_IUnknown)->m_value, 3);
}

}  // namespace

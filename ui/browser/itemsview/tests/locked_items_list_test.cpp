// The locked set of item lists: running indexes across lists, the kind
// rule, item look-up, and readers on other threads while the owner changes
// the set.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui/browser/itemsview/locked_items_list.h"

namespace {

// A list of a given kind whose items are plain paths.
class FakeItems : public CItems {
 public:
  FakeItems(int32_t kind, std::vector<std::wstring> paths) : CItems(kind), m_paths(std::move(paths)) {}
  bool Matches(int32_t, const void*, const CTagCatalog*) override { return false; }
  void GetItemName(int index, wchar_t* buffer, int chars) override { GetItemPath(buffer, chars, index); }
  void GetTitle(wchar_t* buffer, int chars) override { wcsncpy_s(buffer, chars, L"fake", _TRUNCATE); }
  // The match is exact, case included, and the first equal path wins; the result is local to this
  // list, so the set still has to add the counts of the lists before it.
  int FindItem(const wchar_t* pathOrName) override {
    for (size_t i = 0; i < m_paths.size(); ++i) {
      if (m_paths[i] == pathOrName) return int(i);
    }
    return -1;
  }
  void RenameItem(const wchar_t*, int) override {}
  void GetItemPath(wchar_t* buffer, int chars, int index) override {
    // at() throws for an index outside the list, so a running index passed on without being made
    // local does not go unnoticed. _TRUNCATE cuts a long path to fit the buffer.
    wcsncpy_s(buffer, chars, m_paths.at(size_t(index)).c_str(), _TRUNCATE);
  }
  LPCITEMIDLIST GetItemIdList(int) override { return nullptr; }
  int AddFile(const wchar_t*, int) override { return -1; }
  void SetItemName(const wchar_t*, int) override {}
  int InsertItem(const wchar_t*, int) override { return -1; }
  // m_paths is not changed after construction, so reader threads can call this and FindItem at the
  // same time.
  int GetCount() override { return int(m_paths.size()); }
  void RemoveAll() override {}
  void RemoveAt(int) override {}
  bool IsEmpty() override { return m_paths.empty(); }

 private:
  std::vector<std::wstring> m_paths;
};

// Paths(L"C:\\a\\", 3) gives C:\a\0.jpg to C:\a\2.jpg, so the digit in a name is the item's local
// index; n = 0 gives an empty list.
std::vector<std::wstring> Paths(const wchar_t* prefix, int n) {
  std::vector<std::wstring> out;
  for (int i = 0; i < n; ++i) out.push_back(std::wstring(prefix) + std::to_wstring(i) + L".jpg");
  return out;
}

// Three folder lists of 3, 0 and 5 items; each keeps the creator's reference.
struct ThreeLists {
  ThreeLists() {
    for (FakeItems* items : {&a, &b, &c}) items->AddRef();  // never deleted by a test's release
    EXPECT_TRUE(set.Add(&a));
    EXPECT_TRUE(set.Add(&b));
    EXPECT_TRUE(set.Add(&c));
  }
  // Running indexes 0 to 2 fall in a, none in b, and 3 to 7 in c.
  FakeItems a{kFolderItems, Paths(L"C:\\a\\", 3)};
  FakeItems b{kFolderItems, {}};
  FakeItems c{kFolderItems, Paths(L"C:\\c\\", 5)};
  // Declared last so that it is destroyed first, while the lists it points to still exist.
  CLockedItemsList set;
};

TEST(LockedItemsListTest, RunningIndexesWalkTheListsInOrder) {
  ThreeLists t;
  struct Case {
    int index;
    CItems* list;
    int local;
    int position;
  };
  // The local index is what remains after taking off the counts of the lists passed: 7 - 3 - 0 = 4
  // in c, and 20 - 3 - 0 - 5 = 12 with no list left.
  const Case cases[] = {
      {0, &t.a, 0, 0}, {2, &t.a, 2, 0}, {3, &t.c, 0, 2},   // the empty list holds nothing
      {7, &t.c, 4, 2}, {8, nullptr, 0, -1}, {20, nullptr, 12, -1},
      {-1, &t.a, -1, 0},  // negative: the first list's, the caller checks the local index
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    LONG before = t.c.GetRefCount() + t.a.GetRefCount();
    // LockItemsAt rewrites its index argument to the local one, so it gets a copy and c.index
    // stays usable for the calls below.
    int index = c.index;
    int position = -1;
    CItems* got = t.set.LockItemsAt(index, &position);
    EXPECT_EQ(c.list, got);
    EXPECT_EQ(c.local, index);
    EXPECT_EQ(c.position, position);
    EXPECT_EQ(c.position, t.set.FindCollectionOf(c.index));
    EXPECT_EQ(before + (got ? 1 : 0), t.c.GetRefCount() + t.a.GetRefCount()) << "one reference for the caller";
    if (got) got->Release();
    CItems* containing = t.set.LockItemsContaining(c.index);
    EXPECT_EQ(c.list, containing);
    if (containing) containing->Release();
  }

  wchar_t path[MAX_PATH] = L"";
  EXPECT_TRUE(t.set.GetItemPathAt(path, MAX_PATH, 4));
  EXPECT_STREQ(L"C:\\c\\1.jpg", path);
  EXPECT_FALSE(t.set.GetItemPathAt(path, MAX_PATH, 8));
  // The fake has no id list for any item, so null is expected here although index 1 exists.
  EXPECT_EQ(nullptr, t.set.GetItemIdListAt(1));
  EXPECT_EQ(2, t.c.GetRefCount()) << "calls that take a reference for themselves give it back";

  // 3 items in a, none in b, local index 2 in c: 3 + 0 + 2 = 5.
  EXPECT_EQ(5, t.set.FindItem(L"C:\\c\\2.jpg")) << "first list's count plus the local index";
  EXPECT_EQ(1, t.set.FindItem(L"C:\\a\\1.jpg"));
  EXPECT_EQ(-1, t.set.FindItem(L"C:\\nowhere.jpg"));
  EXPECT_EQ(2, t.a.GetRefCount());
}

TEST(LockedItemsListTest, EveryListOfASetHasOneKind) {
  ThreeLists t;
  FakeItems tag(kTagItems, Paths(L"C:\\t\\", 2));
  EXPECT_FALSE(t.set.Add(&tag)) << "a tag list does not join folder lists";
  EXPECT_EQ(3, t.set.GetCount());
  EXPECT_EQ(kFolderItems, t.set.GetKind());
  EXPECT_EQ(-1, t.set.Find(&tag));
  EXPECT_EQ(2, t.set.Find(&t.c));

  t.set.RemoveAt(3);  // at the count: nothing
  EXPECT_EQ(3, t.set.GetCount());
  t.set.RemoveAt(0);
  EXPECT_EQ(&t.b, t.set.GetAt(0)) << "later lists move up";
  // Two lists remain, so position 2 is now past the end.
  EXPECT_EQ(nullptr, t.set.GetAt(2));
  EXPECT_EQ(nullptr, t.set.GetAt(-1));

  t.set.RemoveAll();
  EXPECT_TRUE(t.set.IsEmpty());
  EXPECT_EQ(-1, t.set.GetKind());
  EXPECT_TRUE(t.set.Add(&tag)) << "after RemoveAll any kind may come";
  EXPECT_EQ(kTagItems, t.set.GetKind());
  // The rule works both ways: the list already in the set decides, and here that is the tag list.
  EXPECT_FALSE(t.set.Add(&t.a));
  EXPECT_EQ(1, tag.GetRefCount()) << "the set takes no reference of its own";
}

TEST(LockedItemsListTest, ReadersOnOtherThreadsSeeWholeStates) {
  FakeItems first(kFileItems, Paths(L"C:\\f\\", 4));
  FakeItems second(kFileItems, Paths(L"C:\\s\\", 6));
  // With the creator's reference this makes two, so a reader's Release cannot bring a list on the
  // stack down to zero.
  first.AddRef();
  second.AddRef();
  CLockedItemsList set;
  set.Add(&first);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        // Either [first] or [first, second]: index 5 is second's item 1 or nothing.
        int index = 5;
        CItems* items = set.LockItemsAt(index);
        // Both states leave index at 1: 5 - 4 is item 1 of second, or the remainder when first is
        // the only list. Only the returned pointer tells them apart.
        if (items && (items != &second || index != 1)) ++bad;
        if (!items && index != 1) ++bad;
        if (items) items->Release();
        int found = set.FindItem(L"C:\\s\\3.jpg");
        // Item 3 of second comes after first's 4 items, so it is found at 7, or not at all while
        // second is out of the set.
        if (found != -1 && found != 7) ++bad;
      }
    });
  }
  for (int i = 0; i < 20000; ++i) {
    set.Add(&second);
    // Position 1 is second; first stays at position 0 throughout, which the readers' expected
    // values depend on.
    set.RemoveAt(1);
  }
  stop = true;
  // The counts below are exact only after the join, since a running reader may still hold a
  // reference from LockItemsAt.
  for (auto& t : readers) t.join();
  EXPECT_EQ(0, bad.load());
  EXPECT_EQ(2, first.GetRefCount());
  EXPECT_EQ(2, second.GetRefCount());
}

}  // namespace

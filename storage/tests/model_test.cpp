// Model test: a table driven by a long random sequence of puts, overwrites,
// deletes, lookups and cursor walks, compared at every step with std::map,
// with the database closed and reopened at random points.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "db_test_util.h"

namespace {

using namespace dbtest;

struct Layout {
  const char* name;
  uint16_t pageSize;
  uint32_t keySize;    // 0 variable
  bool longKeys;
  uint32_t valueSize;  // 0 variable
  bool longValues;
  uint32_t maxKey;     // longest key generated (variable keys)
  uint32_t maxValue;   // longest value generated (variable values)
  int operations;
  uint32_t sharedPrefix = 0;  // leading bytes every key has in common
};

class Model {
 public:
  Model(const Layout& l, uint32_t seed) : l_(l), rng_(seed) {}

  std::string Key() {
    // Few distinct leading bytes, so keys share prefixes and collide often.
    uint32_t n = l_.keySize ? l_.keySize : Size(1, l_.maxKey);
    std::string k(n, 'a');
    for (auto& c : k) c = char('a' + rng_() % 3);
    for (uint32_t i = 0; i < std::min(n, l_.sharedPrefix); ++i) k[i] = 'p';
    if (n >= 2) k[n - 1] = char('a' + rng_() % 26);
    return k;
  }
  std::string Value() {
    uint32_t n = l_.valueSize ? l_.valueSize : Size(0, l_.maxValue);
    std::string v(n, 0);
    for (auto& c : v) c = char(rng_());
    return v;
  }
  // Mostly short, sometimes up to the maximum.
  uint32_t Size(uint32_t lo, uint32_t hi) {
    if (rng_() % 8) return lo + rng_() % std::min<uint32_t>(hi - lo + 1, 24);
    return lo + rng_() % (hi - lo + 1);
  }
  uint32_t Pick(uint32_t n) { return rng_() % n; }
  // An existing key half the time.
  std::string AnyKey(const std::map<std::string, std::string>& m) {
    if (m.empty() || rng_() % 2) return Key();
    auto it = m.begin();
    std::advance(it, rng_() % std::min<size_t>(m.size(), 64));
    return it->first;
  }

 private:
  Layout l_;
  std::mt19937 rng_;
};

class ModelTest : public ::testing::TestWithParam<Layout> {};

TEST_P(ModelTest, TableMatchesStdMap) {
  const Layout& l = GetParam();
  TempDb t;
  std::map<std::string, std::string> model;
  Model gen(l, 20240613);
  nDB::Table* tab = nullptr;
  auto open = [&](int mode) {
    ASSERT_TRUE(t.Open(mode, l.pageSize));
    tab = t.db.OpenTable("model", l.keySize, l.longKeys, l.valueSize, l.longValues, true);
    ASSERT_NE(tab, nullptr);
  };
  auto reopen = [&] {
    t.db.CloseTable(tab);
    t.db.Close();
    open(nDB::kOpenExisting);
  };
  open(nDB::kOpenCreate);
  auto stored = [&](const std::string& v) {
    return l.valueSize ? v.substr(0, l.valueSize) : v;
  };

  for (int op = 0; op < l.operations; ++op) {
    SCOPED_TRACE(op);
    const uint32_t what = gen.Pick(100);
    if (what < 40) {
      const std::string k = gen.AnyKey(model), v = gen.Value();
      ASSERT_TRUE(Put(tab, k, v));
      model[k] = stored(v);
    } else if (what < 60) {
      const std::string k = gen.AnyKey(model);
      ASSERT_EQ(Delete(tab, k), model.erase(k) == 1);
    } else if (what < 75) {
      const std::string k = gen.AnyKey(model);
      auto it = model.find(k);
      ASSERT_EQ(Get(tab, k), it == model.end() ? std::nullopt : std::optional<std::string>(it->second));
    } else if (what < 90) {
      // Seek and walk a few steps either way.
      nDB::Cursor* c = tab->CreateCursor();
      const std::string k = gen.AnyKey(model);
      const nDB::STREAM ks = S(k);
      const bool found = c->Seek(&ks);
      ASSERT_EQ(found, model.count(k) == 1);
      if (model.empty()) {
        ASSERT_FALSE(c->IsPositioned());
      } else {
        const std::string at = CursorKey(c);
        auto it = model.find(at);
        ASSERT_NE(it, model.end());
        // On the key, or the entry right after it, or (at a leaf's end) right before it.
        if (!found) {
          auto next = model.upper_bound(k);
          auto prev = next == model.begin() ? model.end() : std::prev(next);
          ASSERT_TRUE(it == next || it == prev) << "seek landed on an unrelated key";
        }
        ASSERT_EQ(CursorValue(c), it->second);
        const bool forward = gen.Pick(2);
        for (int step = 0; step < 20; ++step) {
          const bool moved = forward ? c->MoveNext() : c->MovePrevious();
          auto want = forward ? std::next(it) : (it == model.begin() ? model.end() : std::prev(it));
          ASSERT_EQ(moved, want != model.end());
          if (!moved) break;
          it = want;
          ASSERT_EQ(CursorKey(c), it->first);
        }
      }
      c->Release();
    } else if (what < 93) {
      // Delete a run through a cursor, as the catalog does.
      nDB::Cursor* c = tab->CreateCursor();
      const std::string k = gen.AnyKey(model);
      const nDB::STREAM ks = S(k);
      c->Seek(&ks);
      for (int n = gen.Pick(30); n > 0 && c->IsPositioned(); --n) {
        const std::string at = CursorKey(c);
        ASSERT_TRUE(c->Delete());
        ASSERT_EQ(model.erase(at), 1u);
        if (c->IsPositioned()) {
          auto next = model.upper_bound(at);
          ASSERT_NE(next, model.end());
          ASSERT_EQ(CursorKey(c), next->first);
        }
      }
      c->Release();
    } else if (what < 94) {
      t.db.Flush(gen.Pick(2));
    } else if (what < 96) {
      if (gen.Pick(4) == 0) reopen();
    } else {
      // Overwrite with a value of another size.
      if (model.empty()) continue;
      const std::string k = model.begin()->first, v = gen.Value();
      const nDB::STREAM ks = S(k), vs = S(v);
      ASSERT_TRUE(tab->Replace(&ks, &vs));
      model[k] = stored(v);
    }
    ASSERT_EQ(tab->GetEntryCount(), model.size());
  }

  // A full walk both ways, then everything once more after a reopen.
  for (int pass = 0; pass < 2; ++pass) {
    nDB::Cursor* c = tab->CreateCursor();
    auto it = model.begin();
    for (bool more = c->MoveFirst(); more; more = c->MoveNext(), ++it) {
      ASSERT_NE(it, model.end());
      ASSERT_EQ(CursorKey(c), it->first);
      ASSERT_EQ(CursorValue(c), it->second);
    }
    ASSERT_EQ(it, model.end());
    auto rit = model.rbegin();
    for (bool more = c->MoveLast(); more; more = c->MovePrevious(), ++rit) {
      ASSERT_NE(rit, model.rend());
      ASSERT_EQ(CursorKey(c), rit->first);
    }
    ASSERT_EQ(rit, model.rend());
    c->Release();
    reopen();
  }
  // Emptied, the file shrinks back to a handful of pages.
  nDB::Cursor* c = tab->CreateCursor();
  c->MoveFirst();
  while (c->IsPositioned()) ASSERT_TRUE(c->Delete());
  c->Release();
  EXPECT_EQ(tab->GetEntryCount(), 0u);
  EXPECT_EQ(tab->GetHeader().depth, 0u);
  t.db.CloseTable(tab);
  t.db.Close();
  EXPECT_LE(t.FileSize(), 12 * l.pageSize);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ModelTest,
    ::testing::Values(
        // Long keys and values from 1 (key) or 0 (value) bytes to several pages.
        Layout{"LongKeysLongValues", 1024, 0, true, 0, true, 3500, 5000, 12000},
        // Inline variable keys and values, a small page: deep trees, many splits.
        Layout{"InlineVariable", 512, 0, false, 0, false, 60, 100, 15000},
        // Fixed inline keys and values.
        Layout{"FixedInline", 256, 8, false, 12, false, 0, 0, 15000},
        // Inline keys, long values on default pages (the thumbnail layout).
        Layout{"InlineKeysLongValues", 8192, 0, false, 0, true, 200, 20000, 6000},
        // Fixed inline keys longer than a length byte can count, whose
        // neighbours share more than 255 leading bytes: separators must
        // keep every byte that orders them.
        Layout{"FixedLongSharedKeys", 1024, 300, false, 0, false, 0, 40, 6000, 280}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

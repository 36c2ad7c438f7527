/*
 * Checks how filter descriptions match media types, rank in a list, read registered filter data
 * and create filters. The data tests build a byte blob from a pin table, feed it to the direct
 * parser, the system-backed parser or both, and compare the result with the input pairs of that
 * table. The registry tests store such blobs under real HKEY_CLASSES_ROOT keys through a scoped
 * helper, then construct a description, which reads them in its constructor. Those tests share one
 * class id and the same registry tree, so two runs in one prefix at the same time would disturb
 * each other. The parser maker is also process-wide state, replaced only while a scoped object
 * lives.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "dshow/baseclasses.h"
#include "filter_descriptions.h"

// After every other header, so that only this file's own GUIDs are defined.
#include <initguid.h>

namespace {

// COM for every test in this program.
class ComEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};
// Registered during static initialization, so it is in place before the tests run. Google Test
// takes ownership of the environment and deletes it; the constant exists only to make the call
// happen.
const auto* const kCom = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

// Types of our own so no registered filter can be mistaken for the test's.
DEFINE_GUID(kMajorA, 0x6a1f0001, 0x1111, 0x4a4a, 0x80, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06);
DEFINE_GUID(kMajorB, 0x6a1f0002, 0x1111, 0x4a4a, 0x80, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06);
DEFINE_GUID(kSubA, 0x6a1f0003, 0x1111, 0x4a4a, 0x80, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06);
DEFINE_GUID(kSubB, 0x6a1f0004, 0x1111, 0x4a4a, 0x80, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06);
DEFINE_GUID(kSubOut, 0x6a1f0005, 0x1111, 0x4a4a, 0x80, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06);
// FakeRegistration deletes the whole CLSID key of this id, so it must never be the id of a class
// that is really installed.
DEFINE_GUID(kTestClsid, 0x6a1f00f1, 0x2222, 0x4b4b, 0x90, 0x01, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f);
DEFINE_GUID(kOtherClsid, 0x6a1f00f2, 0x2222, 0x4b4b, 0x90, 0x01, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f);

// The smallest concrete description: it adds no media types and cannot create a filter, which is
// enough for matching and sorting. The optional counter must outlive the object, because the
// destructor writes to it.
class PlainFilter : public CFGFilter {
 public:
  PlainFilter(const CLSID& clsid, UINT64 merit, int* deleted = nullptr)
      : CFGFilter(clsid, L"plain", merit), deleted_(deleted) {}
  ~PlainFilter() override {
    if (deleted_) ++*deleted_;
  }
  HRESULT CreateFilter(IBaseFilter**, CAtlList<CComPtr<IUnknown>>&) override { return E_NOTIMPL; }

 private:
  int* deleted_;
};

// A registry description that counts its deletion.
class CountedRegistry : public CFGFilterRegistry {
 public:
  // Unlike PlainFilter, the counter is required here: the destructor increments it without a null
  // check.
  CountedRegistry(const CLSID& clsid, UINT64 merit, int* deleted) : CFGFilterRegistry(clsid, merit), deleted_(deleted) {}
  ~CountedRegistry() override { ++*deleted_; }

 private:
  int* deleted_;
};

// Replaces the contents of out with a flat list in which major type and subtype alternate. An odd
// number of GUIDs is accepted as it is, and one caller uses that to plant a single marker value.
void Pairs(CAtlArray<GUID>& out, std::initializer_list<GUID> guids) {
  out.RemoveAll();
  for (const GUID& g : guids) out.Add(g);
}

// Matching goes pair by pair, and one matching pair is enough. A null GUID on either side acts as
// a wildcard in loose mode only; in exact mode even null against null fails.
TEST(FilterDescriptionTest, TypeMatchingExactAndLoose) {
  struct Case {
    const char* what;
    // Flat lists of major type and subtype in turn, the same form MatchesMediaTypes takes.
    std::vector<GUID> ours, given;
    bool exact, loose;
  };
  const Case cases[] = {
      {"equal pair", {kMajorA, kSubA}, {kMajorA, kSubA}, true, true},
      {"other subtype", {kMajorA, kSubA}, {kMajorA, kSubB}, false, false},
      {"other major", {kMajorA, kSubA}, {kMajorB, kSubA}, false, false},
      {"our null subtype", {kMajorA, GUID_NULL}, {kMajorA, kSubA}, false, true},
      {"their null major", {kMajorA, kSubA}, {GUID_NULL, kSubA}, false, true},
      {"null pair matches all loosely", {GUID_NULL, GUID_NULL}, {kMajorB, kSubB}, false, true},
      {"null against null", {GUID_NULL, GUID_NULL}, {GUID_NULL, GUID_NULL}, false, true},
      {"second pair of ours", {kMajorB, kSubB, kMajorA, kSubA}, {kMajorA, kSubA}, true, true},
      {"second given pair", {kMajorA, kSubA}, {kMajorB, kSubB, kMajorA, kSubA}, true, true},
      {"no types of ours", {}, {kMajorA, kSubA}, false, false},
      {"empty given", {kMajorA, kSubA}, {}, false, false},
      {"given odd last ignored", {GUID_NULL, GUID_NULL}, {kMajorA}, false, false},
  };
  for (const Case& c : cases) {
    PlainFilter f(kTestClsid, FILTER_MERIT_USABLE);
    // Written as i + 1 < size because size() - 1 would wrap around for the case with no types of
    // ours and index an empty vector.
    for (size_t i = 0; i + 1 < c.ours.size(); i += 2) f.AddMediaType(c.ours[i], c.ours[i + 1]);
    CAtlArray<GUID> given;
    // Copied GUID by GUID rather than in pairs, so the odd-length case reaches the matcher with
    // its lone last entry.
    for (const GUID& g : c.given) given.Add(g);
    EXPECT_EQ(f.MatchesMediaTypes(given, true), c.exact) << c.what;
    EXPECT_EQ(f.MatchesMediaTypes(given, false), c.loose) << c.what;
  }
}

// The 32-bit DirectShow merit occupies bits 16 to 47 of the 64-bit merit. So 0x600000 becomes
// 0x600000 << 16 = 0x6000000000, while the top 16 and the low 16 bits pass through, as ABCD and
// FFFF do in the second check.
TEST(FilterDescriptionTest, MeritKeepsBitsAroundTheDirectShowMerit) {
  EXPECT_EQ(WithDirectShowMerit(FILTER_MERIT_USABLE, 0x600000), 0x0000006000000000ull);
  EXPECT_EQ(WithDirectShowMerit(0xABCD00000000FFFFull, 0x12345678), 0xABCD12345678FFFFull);
  EXPECT_EQ(FILTER_MERIT_USABLE, WithDirectShowMerit(0, 0x200001));
  EXPECT_EQ(FILTER_MERIT_BLOCKED, WithDirectShowMerit(0, 0x200000));
}

// The order is group ascending, then merit descending, then exact before loose, then insertion.
// The filters are added in a scrambled order so that insertion order alone cannot give the
// expected result.
TEST(FilterListTest, SortsByGroupMeritExactnessThenInsertion) {
  CFGFilterList list;
  int deleted = 0;
  auto* lowGroupLowMerit = new PlainFilter(GUID_NULL, FILTER_MERIT_USABLE, &deleted);
  auto* highMerit = new PlainFilter(GUID_NULL, 0x0000008000000000ull, &deleted);
  auto* loose = new PlainFilter(GUID_NULL, FILTER_MERIT_USABLE, &deleted);
  auto* exact = new PlainFilter(GUID_NULL, FILTER_MERIT_USABLE, &deleted);
  auto* tieFirst = new PlainFilter(GUID_NULL, FILTER_MERIT_USABLE, &deleted);
  auto* tieSecond = new PlainFilter(GUID_NULL, FILTER_MERIT_USABLE, &deleted);
  // One below FILTER_MERIT_USABLE, which is 0x0000002000010000. The list still counts and owns it,
  // but Sorted() leaves it out even though it is an exact match in the lowest group so far.
  auto* unusable = new PlainFilter(GUID_NULL, 0x000000200000FFFFull, &deleted);
  auto* negativeGroup = new PlainFilter(GUID_NULL, FILTER_MERIT_USABLE, &deleted);
  list.Add(loose, 1, false, true);
  list.Add(unusable, 0, true, true);
  list.Add(exact, 1, true, true);
  list.Add(tieFirst, 2, false, true);
  list.Add(tieSecond, 2, false, true);
  list.Add(highMerit, 1, false, true);
  list.Add(lowGroupLowMerit, 0, false, true);
  EXPECT_EQ(list.Sorted(), (std::vector<CFGFilter*>{lowGroupLowMerit, highMerit, exact, loose, tieFirst, tieSecond}));
  // A later addition is sorted in; the very same object is kept once.
  list.Add(negativeGroup, -1, false, true);
  // Another group and exactness do not make a second entry of the same pointer. Two owned entries
  // for one object would delete it twice in RemoveAll().
  list.Add(exact, 5, true, true);
  // Seven filters from the first round plus negativeGroup make eight entries; Sorted() gives seven
  // because the unusable one is skipped.
  EXPECT_EQ(list.GetEntryCount(), 8u);
  EXPECT_EQ(list.Sorted().front(), negativeGroup);
  EXPECT_EQ(list.Sorted().size(), 7u);
  EXPECT_EQ(deleted, 0);
  list.RemoveAll();
  EXPECT_EQ(deleted, 8);
  EXPECT_TRUE(list.Sorted().empty());
}

// Within a group, a later registry description with an already listed class id is dropped,
// whatever its merit. The last argument of Add decides whether the list deletes a dropped or
// removed description.
TEST(FilterListTest, FirstRegistryDescriptionOfAClassIdInAGroupWins) {
  int deleted = 0;
  {
    CFGFilterList list;
    auto* first = new CountedRegistry(kTestClsid, FILTER_MERIT_USABLE, &deleted);
    // Higher merit than the first one, to show that arrival order and not merit picks the
    // survivor. The pointer is dangling once Add has dropped it, so it must not be used after
    // that.
    auto* sameGroupHigher = new CountedRegistry(kTestClsid, 0x0000009000000000ull, &deleted);
    auto* otherGroup = new CountedRegistry(kTestClsid, FILTER_MERIT_USABLE, &deleted);
    auto* notOwned = new CountedRegistry(kTestClsid, FILTER_MERIT_USABLE, &deleted);
    auto* otherClass = new CountedRegistry(kOtherClsid, FILTER_MERIT_USABLE, &deleted);
    PlainFilter plainSameClass(kTestClsid, FILTER_MERIT_USABLE);
    list.Add(first, 0, false, true);
    list.Add(sameGroupHigher, 0, false, true);
    EXPECT_EQ(deleted, 1) << "an owned duplicate is deleted at once";
    list.Add(notOwned, 0, false, false);
    EXPECT_EQ(deleted, 1) << "a caller's duplicate is left to the caller";
    delete notOwned;
    list.Add(otherGroup, 1, false, true);
    list.Add(otherClass, 0, false, true);
    list.Add(&plainSameClass, 0, false, false);  // only registry descriptions shadow each other
    // The three group 0 entries tie on merit and exactness and so keep their insertion order;
    // otherGroup follows because its group is 1.
    EXPECT_EQ(list.Sorted(), (std::vector<CFGFilter*>{first, otherClass, &plainSameClass, otherGroup}));
    // Clears the two deletions counted so far, so the check after the block sees only what the
    // list's destructor deletes: first, otherClass and otherGroup. plainSameClass is not owned and
    // has no counter.
    deleted = 0;
  }
  EXPECT_EQ(deleted, 3);
  // Descriptions without a class id are not duplicates of each other.
  CFGFilterList list;
  // GUID_NULL is the exception to the duplicate rule: otherwise the second description would be
  // dropped and the count would be 1.
  list.Add(new CFGFilterRegistry(GUID_NULL), 0, false, true);
  list.Add(new CFGFilterRegistry(GUID_NULL), 0, false, true);
  EXPECT_EQ(list.GetEntryCount(), 2u);
}

// ---- filter data ----

struct BlobType {
  GUID major, sub;
};
// One pin of a test blob. Types of output pins are written like the others, but the parsers are
// expected to leave them out.
struct BlobPin {
  bool output;
  std::vector<BlobType> types;
};

// Stores v with the lowest byte first, whatever the host's byte order. It never grows the buffer:
// the four bytes at that position must already exist.
void Put32(std::vector<BYTE>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

// Filter data in the registry's layout: header, pin records each followed
// by their type records, then the GUIDs the type records point at.
std::vector<BYTE> MakeFilterData(uint32_t version, uint32_t merit, const std::vector<BlobPin>& pins) {
  // The header takes 16 bytes, a pin record 24 and a type record 16. For kPins that is 16 + 3 * 24
  // + 4 * 16 = 152 bytes of records, followed by 4 * 32 bytes of GUIDs, 280 in total. Fields not
  // written below stay zero.
  size_t records = 16;
  for (const BlobPin& p : pins) records += 24 + 16 * p.types.size();
  std::vector<BYTE> b(records, 0);
  Put32(b, 0, version);
  Put32(b, 4, merit);
  Put32(b, 8, uint32_t(pins.size()));
  // Walks the record area only. GUIDs are appended behind that area, so the two never overlap, and
  // positions are kept as indexes because each resize may move the buffer.
  size_t at = 16;
  for (const BlobPin& p : pins) {
    Put32(b, at, 0x33697030);  // "0pi3"
    Put32(b, at + 4, p.output ? REG_PINFLAG_B_OUTPUT : 0);
    Put32(b, at + 12, uint32_t(p.types.size()));
    at += 24;
    for (const BlobType& t : p.types) {
      Put32(b, at, 0x33797430);  // "0ty3"
      // Taken before the resize, so it is where the new GUID pair starts. Offsets in a type record
      // count from the start of the blob: the first record of kPins points at 152 for its major
      // type and 168 for its subtype.
      size_t guids = b.size();
      b.resize(guids + 32);
      memcpy(&b[guids], &t.major, 16);
      memcpy(&b[guids + 16], &t.sub, 16);
      Put32(b, at + 8, uint32_t(guids));
      Put32(b, at + 12, uint32_t(guids + 16));
      at += 16;
    }
  }
  return b;
}

// Gives the tests a container that Google Test can compare and print.
std::vector<GUID> ToVector(const CAtlArray<GUID>& a) {
  std::vector<GUID> v;
  for (size_t i = 0; i < a.GetCount(); i++) v.push_back(a[i]);
  return v;
}

// The output pin stands between two input pins, so a parser must step over its type record
// correctly to reach the last pin.
const std::vector<BlobPin> kPins = {
    {false, {{kMajorA, kSubA}, {kMajorA, kSubB}}},
    {true, {{kMajorB, kSubOut}}},
    {false, {{kMajorB, GUID_NULL}}},
};
// What a correct parse of kPins returns: the input pins' pairs in record order, without
// kMajorB/kSubOut of the output pin.
const std::vector<GUID> kInputPairs = {kMajorA, kSubA, kMajorA, kSubB, kMajorB, GUID_NULL};

TEST(FilterDataTest, DirectParserTakesMeritAndInputTypes) {
  std::vector<BYTE> blob = MakeFilterData(2, 0x600000, kPins);
  DWORD merit = 0;
  CAtlArray<GUID> types;
  types.Add(kSubOut);  // a merit read clears what was there
  ASSERT_TRUE(ParseFilterDataDirect(blob.data(), blob.size(), merit, types));
  EXPECT_EQ(merit, 0x600000u);
  EXPECT_EQ(ToVector(types), kInputPairs);

  // Version 1 is not read at all.
  std::vector<BYTE> v1 = MakeFilterData(1, 0x600000, kPins);
  merit = 7;
  // The marker type and the merit of 7 must both survive: the version is checked before either
  // output is touched.
  Pairs(types, {kSubOut});
  EXPECT_FALSE(ParseFilterDataDirect(v1.data(), v1.size(), merit, types));
  EXPECT_EQ(merit, 7u);
  EXPECT_EQ(types.GetCount(), 1u);
}

// A type record whose major type or subtype offset is unusable loses only its own pair; the parse
// still succeeds and goes on with the next record. An offset must lie behind its type record and
// leave room for 16 bytes.
TEST(FilterDataTest, BadTypeRecordsAreSkippedNotFollowed) {
  struct Case {
    const char* what;
    uint32_t majorAt, subAt;  // 0 keeps the built offset
  };
  const Case cases[] = {
      {"major inside the record", 20, 0},
      {"subtype before the record's end", 0, 16},
      {"major past the end", 0xFFFFFFF0u, 0},
      {"subtype straddles the end", 0, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> blob = MakeFilterData(2, 0x400000, kPins);
    // The first type record follows the header and one pin record, so it spans bytes 40 to 56. The
    // offsets 20 and 16 from the table both lie before its end.
    const size_t firstType = 16 + 24;
    // The two large table values are markers for places that depend on the blob's size. With 280
    // bytes this one becomes 272, where a GUID would run 8 bytes past the end; the subtype marker
    // below becomes 280, exactly the end.
    if (c.majorAt) Put32(blob, firstType + 8, c.majorAt == 0xFFFFFFF0u ? uint32_t(blob.size() - 8) : c.majorAt);
    if (c.subAt) Put32(blob, firstType + 12, c.subAt == 0xFFFFFFFFu ? uint32_t(blob.size()) : c.subAt);
    DWORD merit = 0;
    CAtlArray<GUID> types;
    ASSERT_TRUE(ParseFilterDataDirect(blob.data(), blob.size(), merit, types)) << c.what;
    // The first pair, two GUIDs, is gone and the other pairs are intact and in order.
    EXPECT_EQ(ToVector(types), std::vector<GUID>(kInputPairs.begin() + 2, kInputPairs.end())) << c.what;
  }
  // Huge counts end at the data's end instead of running on.
  std::vector<BYTE> blob = MakeFilterData(2, 0x400000, kPins);
  Put32(blob, 8, 0xFFFFFFFFu);
  // The type count of the first pin record, which starts at 16. With both counts at their maximum,
  // only the size of the data can end the loops.
  Put32(blob, 16 + 12, 0xFFFFFFFFu);
  DWORD merit = 0;
  CAtlArray<GUID> types;
  EXPECT_TRUE(ParseFilterDataDirect(blob.data(), blob.size(), merit, types));
  EXPECT_EQ(merit, 0x400000u);
}

// Tries each length from 0 to the full 280 bytes. The GUID pairs start at 152, so a cut at 200,
// for instance, can keep only the first pair: the second pair's subtype would need bytes 200 to
// 216.
TEST(FilterDataTest, CutAtEveryLengthStopsCleanlyWithAPrefix) {
  std::vector<BYTE> blob = MakeFilterData(2, 0x600000, kPins);
  for (size_t len = 0; len <= blob.size(); len++) {
    // A copy of exactly `len` bytes so that a read past it is a real overrun.
    std::vector<BYTE> cut(blob.begin(), blob.begin() + ptrdiff_t(len));
    DWORD merit = 0;
    CAtlArray<GUID> types;
    bool read = ParseFilterDataDirect(cut.empty() ? nullptr : cut.data(), len, merit, types);
    // Version and merit fill the first 8 bytes, and having those is enough for success, even if no
    // pin can be read.
    EXPECT_EQ(read, len >= 8) << len;
    std::vector<GUID> got = ToVector(types);
    // Must be an ASSERT, since the loop below indexes kInputPairs with positions from got.
    ASSERT_LE(got.size(), kInputPairs.size()) << len;
    // Types lie after the records, so a cut blob keeps none or only whole pairs
    // whose GUIDs survived.
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], kInputPairs[i]) << len;
    // The system parser is only given whole data: a cut blob never reaches it.
    CAtlArray<GUID> viaMapper;
    bool mapped = ParseFilterDataWithMapper(cut.empty() ? nullptr : cut.data(), len, merit, viaMapper);
    // Nothing is required at full length, because the system parser may decline version 2 data.
    if (len < blob.size()) EXPECT_FALSE(mapped) << len;
  }
}

// Every byte set to values that make counts and offsets large or small:
// both parsers stop inside the data (a copy of exactly its size).
TEST(FilterDataTest, MutatedBytesNeverReadOutside) {
  // 280 positions with 4 values each give 1120 damaged blobs. The return values are ignored, since
  // many of these blobs still parse; what counts is that no read leaves the copy.
  const std::vector<BYTE> blob = MakeFilterData(2, 0x600000, kPins);
  for (size_t at = 0; at < blob.size(); at++) {
    for (BYTE v : {BYTE(0x00), BYTE(0x01), BYTE(0x7F), BYTE(0xFF)}) {
      std::vector<BYTE> bad = blob;
      bad[at] = v;
      DWORD merit = 0;
      CAtlArray<GUID> direct, mapped;
      ParseFilterDataDirect(bad.data(), bad.size(), merit, direct);
      ParseFilterDataWithMapper(bad.data(), bad.size(), merit, mapped);
      // The allowance of 2 is for the second pin: setting its flag byte to 0 or 1 clears the
      // output flag, and its one pair then counts as input, giving 6 + 2 = 8 GUIDs.
      EXPECT_LE(direct.GetCount(), kInputPairs.size() + 2) << at;
    }
  }
}

// ---- registry ----

const wchar_t kInstances[] = L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance";

// The braced text form has 38 characters plus the closing zero, so 40 are enough.
CStringW Braced(const GUID& g) {
  wchar_t text[40];
  StringFromGUID2(g, text, 40);
  return text;
}

// Writes a filter registration into this test run's own prefix and removes
// it again.
class FakeRegistration {
 public:
  // Removes leftovers first, so values from an interrupted run cannot leak into the test. The
  // check is an EXPECT because Google Test's ASSERT macros return from the function and cannot be
  // used in a constructor.
  explicit FakeRegistration(const CStringW& instanceName) : instance_(CStringW(kInstances) + L"\\" + instanceName) {
    Remove();
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, instance_, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  ~FakeRegistration() {
    // The handle is closed before the key behind it is deleted.
    RegCloseKey(key_);
    Remove();
  }
  // Type and byte count are passed through unchecked, which lets tests store values of the wrong
  // type or without a closing zero.
  void Set(const wchar_t* name, DWORD type, const void* data, size_t bytes) {
    EXPECT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), DWORD(bytes)), ERROR_SUCCESS);
  }
  // The byte count includes the closing zero, at two bytes per character.
  void SetText(const wchar_t* name, const wchar_t* text) { Set(name, REG_SZ, text, (wcslen(text) + 1) * 2); }
  // Sets the unnamed default value of the class key, the name a description falls back to without
  // a usable FriendlyName. It registers no server, so the class still cannot be created.
  void SetClassDefault(const wchar_t* text) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, CStringW(L"CLSID\\") + Braced(kTestClsid), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD((wcslen(text) + 1) * 2));
    RegCloseKey(k);
  }

 private:
  void Remove() {
    // Results are ignored because either key may be absent, as before the first registration or
    // when no class default was set.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, instance_);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, CStringW(L"CLSID\\") + Braced(kTestClsid));
  }
  CStringW instance_;
  HKEY key_ = nullptr;
};

TEST(RegistryDescriptionTest, ReadsNameMeritAndTypesFromTheInstanceKey) {
  FakeRegistration reg(Braced(kTestClsid));
  reg.SetClassDefault(L"Class Name");
  reg.SetText(L"FriendlyName", L"Friendly Test Filter");
  std::vector<BYTE> blob = MakeFilterData(2, 0x600000, kPins);
  reg.Set(L"FilterData", REG_BINARY, blob.data(), blob.size());

  CFGFilterRegistry byDefault(kTestClsid);
  EXPECT_EQ(byDefault.GetName(), L"Friendly Test Filter");
  EXPECT_EQ(byDefault.GetClassId(), kTestClsid);
  EXPECT_EQ(byDefault.GetMerit(), 0x0000006000000000ull);
  EXPECT_EQ(ToVector(byDefault.GetMediaTypes()), kInputPairs);

  // A merit given to the constructor replaces only the merit; the media types still come from the
  // registry.
  CFGFilterRegistry given(kTestClsid, 0x0000001000000000ull);
  EXPECT_EQ(given.GetMerit(), 0x0000001000000000ull) << "a chosen merit wins over the registered one";
  EXPECT_EQ(ToVector(given.GetMediaTypes()), kInputPairs);

  // Not registered as a COM class: creation fails cleanly.
  IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
  CAtlList<CComPtr<IUnknown>> extra;
  EXPECT_EQ(byDefault.CreateFilter(&filter, extra), E_FAIL);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(byDefault.CreateFilter(nullptr, extra), E_POINTER);
  EXPECT_EQ(CFGFilterRegistry(GUID_NULL).CreateFilter(&filter, extra), E_FAIL);
}

// The subkey is not named after the class id, so only its CLSID value can lead to it. With no
// FilterData stored, the merit stays at FILTER_MERIT_USABLE and the type list is empty.
TEST(RegistryDescriptionTest, FindsAnInstanceUnderAnotherNameByItsClsidValue) {
  FakeRegistration reg(L"Some Other Name");
  reg.SetClassDefault(L"Class Name");
  reg.SetText(L"CLSID", Braced(kTestClsid));
  reg.SetText(L"FriendlyName", L"Found By Value");
  CFGFilterRegistry f(kTestClsid);
  EXPECT_EQ(f.GetName(), L"Found By Value");
  EXPECT_EQ(f.GetMerit(), FILTER_MERIT_USABLE);
  EXPECT_EQ(f.GetMediaTypes().GetCount(), 0u);
}

// The walk of the instances is kept between descriptions: a registration
// removed and made again under another name, leaving as many instances as
// before, is still found.
TEST(RegistryDescriptionTest, FindsAnInstanceRegisteredAgainUnderAnotherName) {
  int round = 0;
  // The third round returns to the first name, so a stale result from either earlier round would
  // show. Each registration is removed at the end of its pass, before the next one is made.
  for (const wchar_t* name : {L"First Other Name", L"Second Other Name", L"First Other Name"}) {
    SCOPED_TRACE(++round);
    FakeRegistration reg(name);
    reg.SetText(L"CLSID", Braced(kTestClsid));
    reg.SetText(L"FriendlyName", name);
    EXPECT_EQ(CFGFilterRegistry(kTestClsid).GetName(), name);
  }
}

TEST(RegistryDescriptionTest, BadValuesLeaveTheFieldsAsTheyWere) {
  const DWORD number = 0x600000;
  // 0x8010 characters of two bytes are 65568 bytes, just over 64 KiB.
  std::vector<wchar_t> unterminated(0x8000 + 16, L'x');  // 64 KiB and more, no zero
  std::vector<BYTE> cut = MakeFilterData(2, 0x600000, kPins);
  // Ends after the first 8 bytes of the first type record, just before its two GUID offsets.
  cut.resize(16 + 24 + 8);  // the merit survives, the types do not
  FakeRegistration reg(Braced(kTestClsid));
  reg.SetClassDefault(L"Class Name");
  reg.Set(L"FriendlyName", REG_DWORD, &number, sizeof number);
  // 22 bytes are the ten characters and the closing zero, so the text itself is well formed and
  // only the value type is wrong.
  reg.Set(L"FilterData", REG_SZ, L"not binary", 22);
  {
    CFGFilterRegistry f(kTestClsid);
    EXPECT_EQ(f.GetName(), L"Class Name");
    EXPECT_EQ(f.GetMerit(), FILTER_MERIT_USABLE);
    EXPECT_EQ(f.GetMediaTypes().GetCount(), 0u);
  }
  reg.Set(L"FriendlyName", REG_SZ, unterminated.data(), unterminated.size() * 2);
  reg.Set(L"FilterData", REG_BINARY, cut.data(), cut.size());
  {
    CFGFilterRegistry f(kTestClsid);
    // The unterminated name is rejected and the class default is used again, while the merit below
    // comes from the part of the blob that survived.
    EXPECT_EQ(f.GetName(), L"Class Name");
    EXPECT_EQ(f.GetMerit(), 0x0000006000000000ull);
    EXPECT_EQ(f.GetMediaTypes().GetCount(), 0u);
  }
  // Six bytes are exactly three characters. The reader has to end the string by the stored size,
  // as no zero marks its end.
  reg.Set(L"FriendlyName", REG_SZ, L"abc", 6);  // stored without its zero
  {
    CFGFilterRegistry f(kTestClsid);
    EXPECT_EQ(f.GetName(), L"abc");
  }
}

// A filter-data parser in the system's place (the one here reads version 2
// only): it keeps the data it is given and answers as the system parser
// answers for version 1 data, with version 1 pins: two inputs, the second
// ending its list at a null type, and an output between them.
class VersionOneParser : public IAMFilterData {
 public:
  // Static because the code under test creates and releases the parser itself, so the test never
  // holds the object. Clear it before each use.
  static std::vector<BYTE> given;

  // The new object starts with one reference, which passes to the caller; its Release then deletes
  // the parser.
  static HRESULT Make(IAMFilterData** parser) {
    *parser = new VersionOneParser;
    return S_OK;
  }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IAMFilterData) return E_NOINTERFACE;
    *out = static_cast<IAMFilterData*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // Kept in a local because refs_ no longer exists after delete this.
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  STDMETHODIMP ParseFilterData(BYTE* data, ULONG size, BYTE** out) override {
    given.assign(data, data + size);
    // One block: its reader frees it with one CoTaskMemFree.
    struct Block {
      REGFILTER2 filter;
      REGFILTERPINS pins[3];
      REGPINTYPES types[5];
      GUID guids[5];
    };
    auto* b = static_cast<Block*>(CoTaskMemAlloc(sizeof(Block)));
    if (!b) return E_OUTOFMEMORY;
    memset(b, 0, sizeof(Block));
    const GUID guids[5] = {kMajorA, kSubA, kSubB, kMajorB, kSubOut};
    memcpy(b->guids, guids, sizeof guids);
    const GUID *majorA = &b->guids[0], *subA = &b->guids[1], *subB = &b->guids[2], *majorB = &b->guids[3];
    b->types[0] = {majorA, subA};
    b->types[1] = {majorA, subB};
    b->types[2] = {majorB, &b->guids[4]};
    b->types[3] = {majorB, &GUID_NULL};
    // The null major type ends the last pin's list early: that pin announces two types but yields
    // only kMajorB with GUID_NULL.
    b->types[4] = {nullptr, subA};
    b->pins[0].nMediaTypes = 2, b->pins[0].lpMediaType = &b->types[0];
    b->pins[1].bOutput = TRUE, b->pins[1].nMediaTypes = 1, b->pins[1].lpMediaType = &b->types[2];
    b->pins[2].nMediaTypes = 2, b->pins[2].lpMediaType = &b->types[3];
    // The version selects the member of the REGFILTER2 union: with 1, readers use cPins and
    // rgPins, which are set below.
    b->filter.dwVersion = 1;
    b->filter.dwMerit = 0x600000;
    b->filter.cPins = 3;
    b->filter.rgPins = b->pins;
    // The answer is the address of a pointer to the description.
    static REGFILTER2* answer;
    answer = &b->filter;
    *out = reinterpret_cast<BYTE*>(&answer);
    return S_OK;
  }
  STDMETHODIMP CreateFilterData(REGFILTER2*, BYTE**, ULONG*) override { return E_NOTIMPL; }

 private:
  ULONG refs_ = 1;
};
std::vector<BYTE> VersionOneParser::given;

// Installs a parser maker for the length of a scope. The destructor sets null rather than the
// earlier maker, so these objects must not be nested.
class ParserInPlace {
 public:
  explicit ParserInPlace(FilterDataParserMaker maker) { SetFilterDataParserMaker(maker); }
  ~ParserInPlace() { SetFilterDataParserMaker(nullptr); }
};

// Version 1 data goes to the system parser, and the version 1 pins it
// answers with fill the description: the input pins' types in order, the
// DirectShow merit.
TEST(FilterDataTest, VersionOneIsReadThroughTheSystemParser) {
  const std::vector<BYTE> v1 = MakeFilterData(1, 0x600000, kPins);
  FakeRegistration reg(Braced(kTestClsid));
  reg.Set(L"FilterData", REG_BINARY, v1.data(), v1.size());
  ParserInPlace parser(VersionOneParser::Make);
  VersionOneParser::given.clear();
  // The registration and the parser must both be in place by now, as the constructor already reads
  // and parses the data.
  CFGFilterRegistry description(kTestClsid);
  // The parser must receive the registered bytes unchanged and in full.
  EXPECT_EQ(VersionOneParser::given, v1);
  EXPECT_EQ(description.GetMerit(), 0x0000006000000000ull);
  EXPECT_EQ(ToVector(description.GetMediaTypes()), kInputPairs);
}

// What the system's own filter-data parser makes of the data, where it
// answers: the same merit and input types as the direct parser, for our
// blob and for every filter registered in this prefix.
TEST(FilterDataTest, DirectParserAgreesWithTheSystemParser) {
  std::vector<std::vector<BYTE>> blobs = {MakeFilterData(2, 0x600000, kPins)};
  HKEY instances;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kInstances, 0, KEY_READ, &instances), ERROR_SUCCESS);
  wchar_t name[257];
  for (DWORD i = 0;; i++) {
    // Reset on every pass, because RegEnumKeyExW replaces the buffer size with the length of the
    // name it returned.
    DWORD len = 257;
    if (RegEnumKeyExW(instances, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    DWORD type = 0, bytes = 0;
    // The first call only asks for the size. Instances with no FilterData, or with one that is not
    // binary, are passed over.
    if (RegGetValueW(instances, name, L"FilterData", RRF_RT_REG_BINARY, &type, nullptr, &bytes) != ERROR_SUCCESS)
      continue;
    std::vector<BYTE> data(bytes);
    if (RegGetValueW(instances, name, L"FilterData", RRF_RT_REG_BINARY, &type, data.data(), &bytes) == ERROR_SUCCESS)
      blobs.push_back(data);
  }
  RegCloseKey(instances);
  EXPECT_GT(blobs.size(), 5u) << "the prefix should have registered filters";
  int answered = 0;
  for (size_t i = 0; i < blobs.size(); i++) {
    DWORD m1 = 0, m2 = 0;
    CAtlArray<GUID> t1, t2;
    bool direct = ParseFilterDataDirect(blobs[i].data(), blobs[i].size(), m1, t1);
    // Having no answer is not a failure, so the test could pass without comparing anything; the
    // count reported at the end shows how many blobs were really answered.
    if (!ParseFilterDataWithMapper(blobs[i].data(), blobs[i].size(), m2, t2)) continue;
    answered++;
    if (!direct) continue;  // version 1: only the system parser reads it
    EXPECT_EQ(m1, m2) << i;
    EXPECT_EQ(ToVector(t1), ToVector(t2)) << i;
  }
  RecordProperty("system_parser_answered", answered);
  std::printf("system filter-data parser answered %d of %zu blobs\n", answered, blobs.size());
}

// ---- monikers and renderers ----

TEST(RegistryDescriptionTest, FromAMonikerOfTheSystemEnumerator) {
  CComPtr<ICreateDevEnum> devEnum;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                            reinterpret_cast<void**>(&devEnum)));
  CComPtr<IEnumMoniker> monikers;
  // Compared with S_OK rather than tested for success, because an empty category gives S_FALSE, a
  // success code, with no enumerator.
  ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &monikers, 0), S_OK);
  int checked = 0;
  // The release after each pass also runs on continue, leaving the pointer empty before Next
  // writes to it again.
  for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) {
    CFGFilterRegistry f(m);
    EXPECT_EQ(f.GetMoniker(), m.p);
    if (f.GetClassId() != CLSID_AviSplitter) continue;
    checked++;
    EXPECT_FALSE(f.GetDisplayName().IsEmpty());
    EXPECT_NE(f.GetName(), f.GetDisplayName()) << "the friendly name replaces the display name";
    EXPECT_GE(f.GetMerit(), FILTER_MERIT_USABLE);
    CAtlArray<GUID> avi;
    Pairs(avi, {MEDIATYPE_Stream, MEDIASUBTYPE_Avi});
    EXPECT_TRUE(f.MatchesMediaTypes(avi, false));
    // The same filter reached by class id must give the same name, merit and types as by moniker.
    CFGFilterRegistry byClass(CLSID_AviSplitter);
    EXPECT_EQ(byClass.GetName(), f.GetName());
    EXPECT_EQ(byClass.GetMerit(), f.GetMerit());
    EXPECT_EQ(ToVector(byClass.GetMediaTypes()), ToVector(f.GetMediaTypes()));
    CComPtr<IBaseFilter> filter;
    CAtlList<CComPtr<IUnknown>> extra;
    EXPECT_EQ(f.CreateFilter(&filter, extra), S_OK);
    EXPECT_NE(filter.p, nullptr);
    EXPECT_TRUE(extra.IsEmpty());
    // Moniker and class id both name the same filter: one entry per group.
    CFGFilterList list;
    // Both descriptions live on the stack, so they are added as not owned. The second is dropped
    // because its class id is already in group 0.
    list.Add(&f, 0, false, false);
    list.Add(&byClass, 0, false, false);
    EXPECT_EQ(list.GetEntryCount(), 1u);
  }
  // Guards against a silent pass: the checks in the loop run only if the enumerator lists the AVI
  // splitter, and it must do so exactly once.
  EXPECT_EQ(checked, 1);
}

TEST(VideoRendererDescriptionTest, CreatesTheRendererAndMatchesVideoLoosely) {
  CFGFilterVideoRenderer f(reinterpret_cast<HWND>(0x1234), CLSID_VideoMixingRenderer, L"Video Renderer");
  EXPECT_EQ(f.GetWindow(), reinterpret_cast<HWND>(0x1234));
  CAtlArray<GUID> rgb;
  Pairs(rgb, {MEDIATYPE_Video, MEDIASUBTYPE_RGB32});
  EXPECT_TRUE(f.MatchesMediaTypes(rgb, false));
  // The requested pair has no null GUID, so a loose match without an exact one means that the
  // renderer's own entry holds a null.
  EXPECT_FALSE(f.MatchesMediaTypes(rgb, true));

  CComPtr<IBaseFilter> filter;
  CAtlList<CComPtr<IUnknown>> extra;
  ASSERT_EQ(f.CreateFilter(&filter, extra), S_OK);
  ASSERT_NE(filter.p, nullptr);
  CLSID clsid;
  // Asks the created filter for its class id, to confirm that the class given to the constructor
  // is the one created.
  filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_VideoMixingRenderer);
  EXPECT_LE(extra.GetCount(), 1u);
  EXPECT_EQ(f.CreateFilter(nullptr, extra), E_POINTER);
  // kTestClsid has no registered server, so creation must fail and leave the output null.
  CFGFilterVideoRenderer missing(nullptr, kTestClsid, L"none");
  IBaseFilter* none = nullptr;
  EXPECT_EQ(missing.CreateFilter(&none, extra), E_FAIL);
  EXPECT_EQ(none, nullptr);
}

}  // namespace

/*
 * Checks which source filters are offered for a file name or address and in what order. Each test
 * sets up own descriptions (check bytes, extensions, protocols) and registry keys with made-up
 * class ids, calls CollectSourceCandidates, and compares the sorted list with the expected
 * sequence. The list refers to descriptions that Fixture holds, so Fixture is declared before the
 * list and outlives it. Keys removes its registry entries when the test's scope ends, on failure
 * too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dshow/baseclasses.h"
#include "source_candidates.h"
#include "support/qmtest.h"

namespace {

const GUID kReader = {0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kUrlReader = {0xE436EBB6, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kSbe = {0xC9F5FE02, 0xF851, 0x4EB5, {0x99, 0xEE, 0xAD, 0x60, 0x2A, 0xF1, 0xE6, 0x19}};
const GUID kSourceA = {0x6a1f00a1, 0x3333, 0x4c4c, {0x90, 0x01, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}};
const GUID kSourceB = {0x6a1f00a2, 0x3333, 0x4c4c, {0x90, 0x01, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}};
const GUID kMajor = {0x6a1f00a3, 0x3333, 0x4c4c, {0x90, 0x01, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}};
const GUID kSub = {0x6a1f00a4, 0x3333, 0x4c4c, {0x90, 0x01, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}};

// Its class id is GUID_NULL, so tests tell own sources apart by address, and CreateFilter fails
// because no test here creates a filter.
class Own : public CFGFilter {
 public:
  Own(const wchar_t* name, std::vector<const wchar_t*> protocols, std::vector<const wchar_t*> checks,
      std::vector<const wchar_t*> exts)
      : CFGFilter(GUID_NULL, name, FILTER_MERIT_USABLE) {
    for (auto* p : protocols) m_protocols.AddTail(p);
    for (auto* c : checks) m_checkBytes.AddTail(c);
    for (auto* e : exts) m_extensions.AddTail(e);
  }
  HRESULT CreateFilter(IBaseFilter**, CAtlList<CComPtr<IUnknown>>&) override { return E_NOTIMPL; }
};

CStringW Braced(const GUID& g) {
  wchar_t text[40];
  StringFromGUID2(g, text, 40);
  return text;
}

// Registry keys written into this run's own prefix, removed afterwards.
class Keys {
 public:
  ~Keys() {
    for (auto& k : made_) RegDeleteTreeW(HKEY_CLASSES_ROOT, k);
  }
  void Text(const CStringW& key, const wchar_t* name, const CStringW& value) {
    HKEY h;
    // Creates missing parents and opens a key that exists, so a second call with the same key adds
    // another value to it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the closing null: a braced GUID of 38 characters gives 78.
    RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                   DWORD((value.GetLength() + 1) * 2));
    RegCloseKey(h);
    made_.push_back(key);
  }

 private:
  std::vector<CStringW> made_;
};

// sources points at the members of this same object, so a copy would still refer to the first
// one's filters.
struct Fixture {
  // The first pattern does not fit the test file and the second does, so one fitting entry has to
  // be enough.
  Own byCheck{L"check", {}, {L"0,4,,00000000", L"0,4,,51544D31"}, {}};
  Own byExt{L"ext", {}, {}, {L".qmt"}};
  Own any{L"any", {}, {}, {}};
  Own byProtocol{L"proto", {L"qmtp"}, {}, {}};
  Own checkAndExt{L"both", {}, {L"0,2,,5154"}, {L".qmt"}};
  std::vector<CFGFilter*> sources{&byCheck, &byExt, &any, &byProtocol, &checkAndExt};
};

std::vector<CLSID> Classes(CFGFilterList& list) {
  std::vector<CLSID> out;
  for (CFGFilter* f : list.Sorted()) out.push_back(f->GetClassId());
  return out;
}

TEST(SourceCandidatesTest, LocalFileGroupsInOrder) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"Clip.QMT");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("QTM1 and more")));
  Keys keys;
  keys.Text(L"Media Type\\Extensions\\.qmt", L"Source Filter", Braced(kSourceB));
  CStringW subKey = L"Media Type\\" + Braced(kMajor) + L"\\" + Braced(kSub);
  keys.Text(subKey, L"Source Filter", Braced(kSourceA));
  keys.Text(subKey, L"0", L"0,4,,51544D31");
  Fixture fx;
  CFGFilterList list;
  ASSERT_EQ(CollectSourceCandidates(fx.sources, (L"  " + path).c_str(), list), S_OK);
  const std::vector<CFGFilter*>& got = list.Sorted();
  // Four own sources, the two keys written above and the file reader make seven; there may be
  // more, since the system's own registry entries can fit too.
  ASSERT_GE(got.size(), 7u);
  // Own sources: check bytes, then extension, then the catch-all.
  EXPECT_EQ(std::vector<CFGFilter*>(got.begin(), got.begin() + 4),
            (std::vector<CFGFilter*>{&fx.byCheck, &fx.checkAndExt, &fx.byExt, &fx.any}));
  std::vector<CLSID> classes = Classes(list);
  // A class that is missing gets the position past the end, hence the bounds check before
  // at(kSourceA) is used as an index.
  auto at = [&](const CLSID& c) { return std::find(classes.begin(), classes.end(), c) - classes.begin(); };
  EXPECT_LT(at(kSourceB), at(kSourceA)) << "extension key (7) before check bytes (8)";
  ASSERT_LT(size_t(at(kSourceA)), classes.size());
  EXPECT_EQ(got[size_t(at(kSourceA))]->GetMediaTypes().GetCount(), 2u);
  EXPECT_EQ(got[size_t(at(kSourceA))]->GetMediaTypes()[0], kMajor);
  EXPECT_EQ(got[size_t(at(kSourceA))]->GetMediaTypes()[1], kSub);
  EXPECT_EQ(classes.back(), kReader);
  EXPECT_EQ(std::count(classes.begin(), classes.end(), kUrlReader), 0);
}

TEST(SourceCandidatesTest, AddressUsesProtocolKeysAndTheUrlReader) {
  Keys keys;
  keys.Text(L"qmtp", L"Source Filter", Braced(kSourceA));
  keys.Text(L"qmtp\\Extensions", L".qmt", Braced(kSourceB));
  Fixture fx;
  CFGFilterList list;
  ASSERT_EQ(CollectSourceCandidates(fx.sources, L"QMTP://host/Movie.QMT", list), S_OK);
  const std::vector<CFGFilter*>& got = list.Sorted();
  ASSERT_EQ(got.size(), 8u);
  // For an address the check bytes play no part, so byCheck drops out and checkAndExt is placed by
  // its extension alone, behind byExt.
  EXPECT_EQ(std::vector<CFGFilter*>(got.begin(), got.begin() + 4),
            (std::vector<CFGFilter*>{&fx.byProtocol, &fx.byExt, &fx.checkAndExt, &fx.any}));
  std::vector<CLSID> classes = Classes(list);
  EXPECT_EQ(std::vector<CLSID>(classes.begin() + 4, classes.end()),
            (std::vector<CLSID>{kSourceB, kSourceA, kUrlReader, kReader}));
}

TEST(SourceCandidatesTest, NamesThatFailOrSteer) {
  Fixture fx;
  CFGFilterList list;
  EXPECT_EQ(CollectSourceCandidates(fx.sources, nullptr, list), E_POINTER);
  for (const wchar_t* missing : {L"C:\\no\\such\\file.avi", L"file:///C:/windows/win.ini", L"nofile"}) {
    // An entry from before shows that a failing call leaves the list empty rather than unchanged.
    list.Add(new Own(L"stale", {}, {}, {}), 0, false, true);
    EXPECT_EQ(CollectSourceCandidates(fx.sources, missing, list), VFW_E_NOT_FOUND) << missing;
    EXPECT_EQ(list.GetEntryCount(), 0u) << missing;
  }
  // A protocol that is not a URL scheme is never used as a registry path.
  Keys keys;
  keys.Text(L"Media Type\\Extensions\\.qmx", L"Source Filter", Braced(kSourceA));
  // Taken as a key path, the text before the colon would lead to the key just written and bring in
  // kSourceA.
  ASSERT_EQ(CollectSourceCandidates(fx.sources, L"Media Type\\Extensions\\.qmx:x", list), S_OK);
  std::vector<CLSID> classes = Classes(list);
  EXPECT_EQ(std::count(classes.begin(), classes.end(), kSourceA), 0);
  EXPECT_EQ(classes.back(), kReader);
  // The stream-buffer source leads for its extension, at its own merit.
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"rec.dvr-ms");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("x")));
  ASSERT_EQ(CollectSourceCandidates(fx.sources, path.c_str(), list), S_OK);
  ASSERT_FALSE(list.Sorted().empty());
  EXPECT_EQ(list.Sorted().front()->GetClassId(), kSbe);
  EXPECT_EQ(list.Sorted().front()->GetMerit(), 0x0000008000000000ull);
}

}  // namespace

// The DVD builder over a test navigator of our own (Wine has no DVD
// navigator that works), registered with regsvr32 in the test's prefix
// under the navigator's class ids: the folders tried, the options set, the
// navigator's name and the failure codes, and the builder's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fg_manager_player.h"
#include "graph_helpers.h"
#include "media_helpers.h"
#include "player_settings.h"
#include "support/qmtest.h"
#include "test_filters.h"
#include "test_navigator_host.h"

namespace {

using graphtest::Held;

const CLSID kEvr = {0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};
// Registry key of the navigator chosen for a .ratdvd location, the same class id that the
// RenderFile test compares with. Deleting it makes that navigator impossible to create.
const wchar_t kRatDvdKey[] = L"CLSID\\{482D10B6-376E-4411-8A17-833800A065DB}";

// The DVD builder with its filter table made public. The constructor runs after the base has
// filled the table, so the EVR block is the last entry, and the table test counts it as one extra.
class Dvd : public CFGManagerDVD {
 public:
  Dvd() : CFGManagerDVD(L"CFGManagerDVD", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr) {
    m_transform.push_back(std::make_unique<CFGFilterRegistry>(kEvr, FILTER_MERIT_BLOCKED));
  }
  using CFGManager::m_transform;
};
// The player builder without the EVR block, so its table size is exactly the number of entries the
// DVD builder starts from.
class Player : public CFGManagerPlayer {
 public:
  Player() : CFGManagerPlayer(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr) {}
  using CFGManager::m_transform;
};

// One navigator host serves all tests of the suite. Each test checks ok() first, then calls Setup
// to say which folders the navigator accepts.
class DvdBuilderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { navigator_ = new TestNavigatorHost(QM_GRAPH_TEST_DLLS); }
  static void TearDownTestSuite() {
    delete navigator_;
    navigator_ = nullptr;
  }
  static TestNavigatorHost* navigator_;
};
TestNavigatorHost* DvdBuilderTest::navigator_ = nullptr;

// The log lines expected after a folder is settled. The failing cases expect none of them, so
// options are set only once the navigator has a usable folder.
const wchar_t kOptions[] = L"option 1=0\noption 3=1\n";

TEST_F(DvdBuilderTest, FolderAttemptsOptionsAndFailures) {
  ASSERT_TRUE(navigator_->ok());
  // An empty accepted string refuses every folder, and ownFolder is what the navigator reports
  // when no location is given. In flags, 1 takes IDvdInfo2 away and 2 makes the reported folder
  // length 0.
  struct Case {
    const char* what;
    const wchar_t* location;
    const wchar_t* accepted;
    const wchar_t* ownFolder;
    int flags;
    HRESULT result;
    std::wstring log;
    bool navigatorAdded;
  };
  const Case cases[] = {
      {"a drive root, taken as its VIDEO_TS", L"D:\\", L"D:\\VIDEO_TS", L"", 0, S_OK,
       std::wstring(L"folder D:\\\nfolder D:\\VIDEO_TS\n") + kOptions, true},
      {"a folder, taken with \\VIDEO_TS", L"D:\\Movie", L"D:\\Movie\\VIDEO_TS", L"", 0, S_OK,
       std::wstring(L"folder D:\\Movie\nfolder D:\\MovieVIDEO_TS\nfolder D:\\Movie\\VIDEO_TS\n") + kOptions, true},
      {"taken as given", L"E:\\Disc\\VIDEO_TS", L"E:\\Disc\\VIDEO_TS", L"", 0, S_OK,
       std::wstring(L"folder E:\\Disc\\VIDEO_TS\n") + kOptions, true},
      {"leading spaces dropped, trailing kept", L"  D:\\Movie ", L"D:\\Movie \\VIDEO_TS", L"", 0, S_OK,
       std::wstring(L"folder D:\\Movie \nfolder D:\\Movie VIDEO_TS\nfolder D:\\Movie \\VIDEO_TS\n") + kOptions, true},
      {"every folder refused", L"D:\\", L"", L"", 0, E_INVALIDARG,
       L"folder D:\\\nfolder D:\\VIDEO_TS\nfolder D:\\\\VIDEO_TS\n", true},
      {"no location, the navigator's own folder", L"", L"", L"F:\\VIDEO_TS", 0, S_OK, kOptions, true},
      {"no location and no folder of its own", L"", L"", L"", 0, E_INVALIDARG, L"", true},
      {"a folder of length 0 reported", L"D:\\VIDEO_TS", L"D:\\VIDEO_TS", L"", 2, E_INVALIDARG,
       L"folder D:\\VIDEO_TS\n", true},
      {"no IDvdInfo2", L"D:\\VIDEO_TS", L"D:\\VIDEO_TS", L"", 1, E_NOINTERFACE, L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    navigator_->Setup(c.accepted, c.ownFolder, c.flags);
    // A fresh graph for each case, so the filter list below shows only what this call added.
    Held<Dvd> dvd;
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(dvd.graph()->AddSourceFilter(c.location, L"a name that is not used", &filter), c.result);
    EXPECT_EQ(navigator_->Log(), c.log);
    // The navigator is expected in the graph after the failures too: a refused folder does not
    // take it out again.
    EXPECT_EQ(graphtest::FilterNames(dvd.graph()),
              c.navigatorAdded ? std::vector<std::wstring>{L"DVD Navigator"} : std::vector<std::wstring>{});
    if (c.result == S_OK) {
      ASSERT_NE(filter, nullptr);
      EXPECT_EQ(GetFilterClsid(filter), GuidFromString(L"{9B8C4620-2C1A-11D0-8493-00A02438AD48}"));
      EXPECT_EQ(QueryFilterName(filter), L"DVD Navigator");
      filter->Release();
    }
  }

  // Both the location and the out pointer are required; a null in either place gives E_POINTER,
  // unlike an empty location, which is valid.
  Held<Dvd> dvd;
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(dvd.graph()->AddSourceFilter(nullptr, L"x", &filter), E_POINTER);
  EXPECT_EQ(dvd.graph()->AddSourceFilter(L"D:\\", L"x", nullptr), E_POINTER);
}

TEST_F(DvdBuilderTest, RenderFileAndTheOtherNavigator) {
  ASSERT_TRUE(navigator_->ok());
  navigator_->Setup(L"D:\\VIDEO_TS|D:\\Film.RatDVD");
  {
    // The navigator has no output pins to render: the result of rendering them.
    Held<Dvd> dvd;
    EXPECT_EQ(dvd.graph()->RenderFile(L"D:\\", nullptr), S_FALSE);
    EXPECT_EQ(graphtest::FilterNames(dvd.graph()), std::vector<std::wstring>{L"DVD Navigator"});
    Held<Dvd> refused;
    EXPECT_EQ(refused.graph()->RenderFile(L"C:\\nothing", nullptr), E_INVALIDARG);
  }
  const CLSID rat = GuidFromString(L"{482d10b6-376e-4411-8a17-833800A065DB}");
  // Any letter case picks the other navigator; it takes only the folder it was told.
  for (const wchar_t* location : {L"D:\\Film.RatDVD", L"D:\\Film.ratdvd"}) {
    SCOPED_TRACE(qmtest::Narrow(location));
    navigator_->Setup(location);
    Held<Dvd> dvd;
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(dvd.graph()->AddSourceFilter(location, L"x", &filter), S_OK);
    EXPECT_EQ(GetFilterClsid(filter), rat);
  }
  // A dot in a folder name is no extension.
  {
    Held<Dvd> dvd;
    CComPtr<IBaseFilter> filter;
    // Taking everything after the last dot would give "ratdvd\VIDEO_TS" here; the ordinary
    // navigator must be picked.
    navigator_->Setup(L"D:\\x.ratdvd\\VIDEO_TS");
    ASSERT_EQ(dvd.graph()->AddSourceFilter(L"D:\\x.ratdvd\\VIDEO_TS", L"x", &filter), S_OK);
    EXPECT_EQ(GetFilterClsid(filter), GuidFromString(L"{9B8C4620-2C1A-11D0-8493-00A02438AD48}"));
  }
  // This has to stay after the cases above that create this navigator. With its key gone the load
  // fails and the graph stays empty.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kRatDvdKey);
  Held<Dvd> dvd;
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(dvd.graph()->AddSourceFilter(L"D:\\Film.ratdvd", L"x", &filter), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
  EXPECT_EQ(graphtest::FilterNames(dvd.graph()), std::vector<std::wstring>{});
}

TEST(DvdBuilderTableTest, BlockedFilterAndBeforeWindows51TheOverlayMixer) {
  // Measured before the flag is touched; the DVD builder's own entries begin at this index.
  const size_t playerSize = Held<Player>()->m_transform.size();
  // A reference into the shared settings, so assigning to it changes what the next builder
  // constructed reads.
  BYTE& flag = ThePlayerSettings().windowsVersionFlag;
  const BYTE saved = flag;
  for (BYTE f : {BYTE(1), BYTE(0)}) {
    SCOPED_TRACE(int(f));
    flag = f;
    Held<Dvd> dvd;
    const auto& t = dvd->m_transform;
    // With flag 1 the DVD builder adds one entry, the blocked filter; with 0 it adds two, the
    // Overlay Mixer coming first.
    ASSERT_EQ(t.size(), playerSize + (f ? 1 : 2) + 1);  // + the test's EVR block
    size_t at = playerSize;
    if (!f) {
      const CFGFilter& overlay = *t[at++];
      EXPECT_NE(dynamic_cast<const CFGFilterVideoRenderer*>(&overlay), nullptr);
      EXPECT_EQ(overlay.GetClassId(), GuidFromString(L"{CD8743A1-3736-11D0-9E69-00C04FD7C15B}"));
      EXPECT_EQ(overlay.GetName(), L"Overlay Mixer");
      EXPECT_EQ(overlay.GetMerit(), dvd->GetTopVideoRendererMerit() - 1);
      // The index has already moved past the mixer, so at - 2 is the player's last entry, the
      // windowed renderer at the top merit. The mixer sits one below it and is therefore tried
      // after it.
      EXPECT_EQ(t[at - 2]->GetMerit(), dvd->GetTopVideoRendererMerit());
    }
    EXPECT_EQ(t[at]->GetClassId(), GuidFromString(L"{F50B3F13-19C4-11CF-AA9A-02608C9BABA2}"));
    EXPECT_EQ(t[at]->GetMerit(), FILTER_MERIT_BLOCKED);
  }
  // Put back because the settings are shared with the tests that run later in this process.
  flag = saved;
}

}  // namespace

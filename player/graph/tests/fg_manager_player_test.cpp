// The player builder: the windowed renderer (the VMR-7, under Wine the plain
// Video Renderer) above every registered video renderer, decoded video
// reaching it, and the demultiplexer's
// pins refused while they report no duration. No graph here may reach the
// enhanced video renderer, which crashes under Wine: the test builders
// block it.
#include "fg_manager_player.h"

#include <gtest/gtest.h>
#include <uuids.h>

#include <string>
#include <vector>

#include "graph_helpers.h"
#include "media_helpers.h"
#include "test_filters.h"

namespace {

using graphtest::FilterRecipe;
using graphtest::Held;
using graphtest::PinRecipe;
using graphtest::RegisteredFilter;

const CLSID kVmr7 = {0xB87BEB7B, 0x8D29, 0x423F, {0xAE, 0x4D, 0x65, 0x82, 0xC1, 0x01, 0x75, 0xAC}};
const CLSID kEvr = {0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};

std::wstring WindowedRendererName() {
  return WindowedVideoRendererClass() == kVmr7 ? L"Video Mixing Render 7 (Windowed)" : L"Video Renderer";
}

class Player : public CFGManagerPlayer {
 public:
  Player() : CFGManagerPlayer(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr) {
    m_transform.push_back(std::make_unique<CFGFilterRegistry>(kEvr, FILTER_MERIT_BLOCKED));
  }
  using CFGManager::m_transform;
};

class Custom : public CFGManagerCustom {
 public:
  Custom() : CFGManagerCustom(L"custom", nullptr, 0xFFFFFFFF, 0xFFFFFFFE) {}
  using CFGManager::m_transform;
};

TEST(PlayerBuilderTest, WindowedVmr7AboveEveryRegisteredRenderer) {
  size_t customSize = Held<Custom>()->m_transform.size();
  struct Case {
    const char* what;
    DWORD registered;  // a test renderer's DirectShow merit, 0 for none
    UINT64 top;
  };
  // Wine registers a video renderer at MERIT_PREFERRED + 1 (measured).
  for (const Case& c : {Case{"Wine's renderers only", 0, 0x0000008000010100ull},
                        Case{"a renderer at MERIT_PREFERRED", MERIT_PREFERRED, 0x0000008000010100ull},
                        Case{"a renderer at MERIT_PREFERRED + 2", MERIT_PREFERRED + 2, 0x0000008000020100ull},
                        Case{"a renderer at the top merit", 0xFFFFFFFF, 0x0000FFFFFFFF0100ull}}) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<RegisteredFilter> renderer;
    if (c.registered) {
      renderer = std::make_unique<RegisteredFilter>(
          GuidFromString(L"{7B2C0601-5555-4D4D-8101-010203040506}"), L"registered video renderer", c.registered,
          std::vector<graphtest::TypePair>{{MEDIATYPE_Video, GUID_NULL}}, true);
      ASSERT_TRUE(renderer->ok());
    }
    Held<Player> player;
    EXPECT_EQ(player->GetTopVideoRendererMerit(), c.top);
    // After the custom builder's descriptions: under Wine the blocks of the
    // VMR-7's two registrations and of the plain renderer's, then the
    // renderer's description, last of the player's, then the test's EVR block.
    ASSERT_EQ(player->m_transform.size(), customSize + 5);
    const CFGFilter& vmr = *player->m_transform[customSize + 3];
    ASSERT_NE(dynamic_cast<const CFGFilterVideoRenderer*>(&vmr), nullptr);
    EXPECT_EQ(vmr.GetClassId(), WindowedVideoRendererClass());
    EXPECT_EQ(vmr.GetName(), WindowedRendererName());
    EXPECT_EQ(vmr.GetMerit(), c.top);
  }
}

TEST(PlayerBuilderTest, UnderWineTheWindowedRendererDrawsWithGdi) {
  EXPECT_EQ(WindowedVideoRendererClass(), CLSID_VideoRenderer);
}

// Wine registers its VMR-7, which draws nothing there, and the default
// video renderer, which makes one: neither may be a candidate for any
// video stream, compressed or decoded. The plain renderer is tried once,
// through the builder's own description, not again through its registration.
TEST(PlayerBuilderTest, UnderWineTheRegisteredVmr7IsNeverTried) {
  Held<Player> player;
  const GUID mjpg = {0x47504A4D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  for (const GUID& sub : {mjpg, MEDIASUBTYPE_RGB32, GUID_NULL}) {
    SCOPED_TRACE(std::wstring(GuidToString(sub).GetString()));
    CAtlArray<GUID> wanted;
    wanted.Add(MEDIATYPE_Video);
    wanted.Add(sub);
    CFGFilterList candidates;
    player->CollectTransformCandidates(wanted, false, candidates);
    int renderers = 0;
    for (CFGFilter* f : candidates.Sorted()) {
      EXPECT_NE(f->GetClassId(), kVmr7) << f->GetName().GetString();
      EXPECT_NE(f->GetClassId(), CLSID_VideoRendererDefault) << f->GetName().GetString();
      if (f->GetClassId() == CLSID_VideoRenderer) {
        renderers++;
        EXPECT_NE(dynamic_cast<CFGFilterVideoRenderer*>(f), nullptr);
      }
    }
    EXPECT_EQ(renderers, 1);
  }
}

TEST(PlayerBuilderTest, DecodedVideoGoesToTheWindowedRenderer) {
  // A registered renderer with a higher merit than the VMR-7's registration.
  RegisteredFilter higher(GuidFromString(L"{7B2C0602-5555-4D4D-8101-010203040506}"), L"registered video renderer",
                          MERIT_PREFERRED + 0x100, {{MEDIATYPE_Video, GUID_NULL}}, true);
  ASSERT_TRUE(higher.ok());
  Held<Player> player;
  PinRecipe out{L"out", PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB32}}};
  out.width = 64;
  out.height = 48;
  CComPtr<IBaseFilter> source;
  source.p = graphtest::MakeFilter(FilterRecipe{GuidFromString(L"{7B2C0101-5555-4D4D-8101-010203040506}"), {out}});
  ASSERT_EQ(player.graph()->AddFilter(source, L"src"), S_OK);
  IPin* pin = graphtest::PinByName(source, L"out");
  // Straight into a renderer: S_FALSE, as the builder reports it.
  ASSERT_EQ(player.graph()->Render(pin), S_FALSE);
  CComPtr<IPin> to;
  ASSERT_EQ(pin->ConnectedTo(&to), S_OK);
  IBaseFilter* renderer = GetPinOwnerFilter(to);
  EXPECT_EQ(GetFilterClsid(renderer), WindowedVideoRendererClass());
  EXPECT_EQ(QueryFilterName(renderer), WindowedRendererName());
  EXPECT_EQ(graphtest::FilterNames(player.graph()), (std::vector<std::wstring>{WindowedRendererName(), L"src"}));
}

TEST(PlayerBuilderTest, DemultiplexerPinsNeedAPositiveDuration) {
  const CLSID demux = GuidFromString(L"{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}");
  const CLSID other = GuidFromString(L"{7B2C0101-5555-4D4D-8101-010203040506}");
  const GUID major = GuidFromString(L"{7B2C0001-5555-4D4D-8101-010203040506}");
  struct Case {
    const char* what;
    CLSID owner;
    std::optional<LONGLONG> duration;
    HRESULT result;
  };
  const Case cases[] = {
      {"duration 0", demux, 0, E_FAIL},
      {"negative duration", demux, -1, E_FAIL},
      {"duration unreadable", demux, graphtest::kFailingDuration, E_FAIL},
      {"no seeking", demux, std::nullopt, E_FAIL},
      {"one unit", demux, 1, S_OK},
      {"another filter, duration 0", other, 0, S_OK},
      {"another filter, no seeking", other, std::nullopt, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Held<Player> player;
    PinRecipe out{L"out", PINDIR_OUTPUT, {{major, major}}};
    out.duration = c.duration;
    CComPtr<IBaseFilter> source, sink;
    source.p = graphtest::MakeFilter(FilterRecipe{c.owner, {out}});
    sink.p = graphtest::MakeFilter(FilterRecipe{GuidFromString(L"{7B2C0104-5555-4D4D-8101-010203040506}"),
                                                {{L"in", PINDIR_INPUT, {{major, GUID_NULL}}}}});
    ASSERT_EQ(player.graph()->AddFilter(source, L"src"), S_OK);
    ASSERT_EQ(player.graph()->AddFilter(sink, L"sink"), S_OK);
    IPin* o = graphtest::PinByName(source, L"out");
    IPin* i = graphtest::PinByName(sink, L"in");
    EXPECT_EQ(player.graph()->ConnectDirect(o, i, nullptr), c.result);
    CComPtr<IPin> a, b;
    EXPECT_EQ(o->ConnectedTo(&a) == S_OK, c.result == S_OK);
    EXPECT_EQ(i->ConnectedTo(&b) == S_OK, c.result == S_OK);
  }
}

}  // namespace

/*
 * Runs the numbered source through a real graph into a null renderer, then checks the frames, the
 * end event and the count of live objects. A second test examines the source's output pin without
 * a graph.
 */
#include <gtest/gtest.h>

#include "com_env.h"
#include "graph_util.h"

namespace dshowtest {
namespace {

class SourceGraphTest : public ComTest {};

TEST_F(SourceGraphTest, SourceRunsToCompletionIntoNullRendererAndLeavesNothingBehind) {
  // Compared with a starting count, not zero, so objects alive before the test do not matter.
  LONG objectsBefore = CBaseObject::ObjectsActive();
  {
    // The inner scope destroys the graph before the objects are counted again.
    AggregatedGraph graph;
    ASSERT_TRUE(graph.ok());
    auto* source = new NumberedFrameSource(12, 10000);  // 1 ms frames
    source->AddRef();
    IBaseFilter* renderer = CreateNullRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(graph.builder()->AddFilter(source, L"Numbers"), S_OK);
    ASSERT_EQ(graph.builder()->AddFilter(renderer, L"Null"), S_OK);

    IPin* out = FindPin(source, PINDIR_OUTPUT);
    IPin* in = FindPin(renderer, PINDIR_INPUT);
    ASSERT_TRUE(out && in);
    ASSERT_EQ(graph.builder()->ConnectDirect(out, in, nullptr), S_OK);

    AM_MEDIA_TYPE mt;
    ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB32);
    // Frees the format block that the call allocated; the structure itself is on the stack.
    FreeMediaType(mt);

    HRESULT wait = E_FAIL;
    long code = graph.RunToCompletion(5000, &wait);
    EXPECT_EQ(wait, S_OK);
    // Checked as well as wait, which is S_OK after an abort too.
    EXPECT_EQ(code, EC_COMPLETE);
    std::vector<int> expected;
    for (int i = 0; i < 12; ++i) expected.push_back(i);
    EXPECT_EQ(source->stream()->frames, expected);

    out->Release();
    in->Release();
    renderer->Release();
    graph.builder()->RemoveFilter(source);
    source->Release();
  }
  EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
}

TEST_F(SourceGraphTest, PinsEnumerateAndOfferTheirType) {
  auto* source = new NumberedFrameSource(1, 10000);
  source->AddRef();
  IPin* out = FindPin(source, PINDIR_OUTPUT);
  ASSERT_NE(out, nullptr);
  LPWSTR id = nullptr;
  ASSERT_EQ(out->QueryId(&id), S_OK);
  EXPECT_STREQ(id, L"1");
  CoTaskMemFree(id);

  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* mt[2] = {};
  ULONG fetched = 0;
  // Two types are asked for and one exists, so the result is S_FALSE and only mt[0] needs
  // deleting.
  EXPECT_EQ(types->Next(2, mt, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(mt[0]->majortype, MEDIATYPE_Video);
  DeleteMediaType(mt[0]);
  types->Release();

  // A non-null start value proves that ConnectedTo itself clears the pointer on failure.
  IPin* connected = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(out->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(connected, nullptr);
  // Released first, because the pin's reference keeps its filter alive and the source must reach 0
  // next.
  out->Release();
  EXPECT_EQ(source->Release(), 0u);
}

}  // namespace
}  // namespace dshowtest

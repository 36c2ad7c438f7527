/*
 * Builds a live graph of a numbered source, a copying transform and a null renderer, and checks
 * that samples travel down it while seek requests travel up through the transform. The pins are
 * connected from the source onwards, a seek moves the start to the middle, and the run to
 * completion shows which frames were produced and copied. The test holds its own references to the
 * filters and gives them back before it compares the count of live objects, so a leaked object
 * fails the test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com_env.h"
#include "graph_util.h"

namespace dshowtest {
namespace {

// Copies RGB32 frames through unchanged and counts them.
class CopyTransform : public CTransformFilter {
 public:
  CopyTransform() : CTransformFilter(NAME("Copy transform"), nullptr, GUID_NULL) {}

  HRESULT CheckInputType(const CMediaType* in) override {
    return *in->Subtype() == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* pmt) override {
    if (position < 0) return E_INVALIDARG;
    // One type is on offer, the input's own, at position 0. CTransformOutputPin::GetMediaType
    // refuses the call until the input is connected, so the type read here has been agreed.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_pInput->CurrentMediaType();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 1;
    request->cbBuffer = m_pInput->CurrentMediaType().GetSampleSize();
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    LONG n = in->GetActualDataLength();
    if (n > out->GetSize()) return E_FAIL;
    memcpy(dst, src, n);
    out->SetActualDataLength(n);
    // Reached only after a full copy, so the count leaves out samples that were too large for the
    // output.
    ++transformed;
    return S_OK;
  }
  int transformed = 0;
};

class TransformGraphTest : public ComTest {};

TEST_F(TransformGraphTest, TransformPassesSamplesDownAndSeekingUp) {
  LONG objectsBefore = CBaseObject::ObjectsActive();
  {
    AggregatedGraph graph;
    ASSERT_TRUE(graph.ok());
    auto* source = new NumberedFrameSource(12, 10000);
    // The test's own reference keeps the filter and its counters readable until the matching
    // Release, whatever the graph lets go of.
    source->AddRef();
    auto* transform = new CopyTransform;
    transform->AddRef();
    IBaseFilter* renderer = CreateNullRenderer();
    ASSERT_NE(renderer, nullptr);
    graph.builder()->AddFilter(source, L"Numbers");
    graph.builder()->AddFilter(transform, L"Copy");
    graph.builder()->AddFilter(renderer, L"Null");

    IPin* srcOut = FindPin(source, PINDIR_OUTPUT);
    IPin* xIn = FindPin(transform, PINDIR_INPUT);
    IPin* xOut = FindPin(transform, PINDIR_OUTPUT);
    IPin* nullIn = FindPin(renderer, PINDIR_INPUT);
    // The output cannot connect before the input.
    EXPECT_TRUE(FAILED(graph.builder()->ConnectDirect(xOut, nullIn, nullptr)));
    ASSERT_EQ(graph.builder()->ConnectDirect(srcOut, xIn, nullptr), S_OK);
    ASSERT_EQ(graph.builder()->ConnectDirect(xOut, nullIn, nullptr), S_OK);

    // Seeking asked of the transform's output reaches the source.
    IMediaSeeking* pinSeeking = nullptr;
    ASSERT_EQ(xOut->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pinSeeking)), S_OK);
    LONGLONG duration = 0;
    EXPECT_EQ(pinSeeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 12 * 10000);
    pinSeeking->Release();

    // And so does seeking asked of the graph, through the renderer.
    IMediaSeeking* graphSeeking = graph.Get<IMediaSeeking>(IID_IMediaSeeking);
    ASSERT_NE(graphSeeking, nullptr);
    // 60000 / 10000 = 6, so frames 6 to 11 remain: six samples, as both the frame list and the
    // transform's count must show.
    LONGLONG start = 6 * 10000;
    EXPECT_EQ(graphSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    graphSeeking->Release();
    EXPECT_GE(source->stream()->changeStartCalls(), 1);

    HRESULT wait = E_FAIL;
    long code = graph.RunToCompletion(5000, &wait);
    EXPECT_EQ(wait, S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(source->stream()->frames, (std::vector<int>{6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(transform->transformed, 6);

    // These references must go before the object count is compared.
    for (IPin* p : {srcOut, xIn, xOut, nullIn}) p->Release();
    graph.builder()->RemoveFilter(source);
    graph.builder()->RemoveFilter(transform);
    renderer->Release();
    source->Release();
    transform->Release();
  }
  EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
}

}  // namespace
}  // namespace dshowtest

// Whether a graph holds a windowless video mixing renderer: a graph of test
// filters that count the questions they are asked, and Wine's VMR-7 and
// VMR-9 in windowed and windowless modes.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <vmr9.h>

#include <vector>

#include "atl/atl_com.h"
#include "presenter_factory.h"

namespace videotest {
namespace {

// Expands to a whole method body, so an interface method the tests do not expect to be used fails
// with E_NOTIMPL instead of pretending to work.
#define NOT_HERE \
  { return E_NOTIMPL; }

// A filter that answers only IUnknown, and the one interface it is given.
class CountingFilter : public IBaseFilter {
 public:
  // Only the pointer is kept, so the IID must outlive the filter. Null makes a plain filter that
  // answers nothing but IUnknown.
  explicit CountingFilter(const IID* answers) : answers_(answers) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // Counted before the IID is looked at, so refused questions count too.
    ++questions;
    if (riid == IID_IUnknown || (answers_ && riid == *answers_)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack
  STDMETHODIMP GetClassID(CLSID*) override NOT_HERE;
  STDMETHODIMP Stop() override NOT_HERE;
  STDMETHODIMP Pause() override NOT_HERE;
  STDMETHODIMP Run(REFERENCE_TIME) override NOT_HERE;
  STDMETHODIMP GetState(DWORD, FILTER_STATE*) override NOT_HERE;
  STDMETHODIMP SetSyncSource(IReferenceClock*) override NOT_HERE;
  STDMETHODIMP GetSyncSource(IReferenceClock**) override NOT_HERE;
  STDMETHODIMP EnumPins(IEnumPins**) override NOT_HERE;
  STDMETHODIMP FindPin(LPCWSTR, IPin**) override NOT_HERE;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO*) override NOT_HERE;
  STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override NOT_HERE;
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override NOT_HERE;

  int questions = 0;
  // Starts at 1 for the test's own hold, so a balanced caller leaves it at exactly 1.
  ULONG refs = 1;

 private:
  const IID* answers_;
};

// Enumerator over a copy of the graph's pointers. It is made on the heap with one reference, which
// belongs to whoever called EnumFilters, and deletes itself when the last one goes.
class FilterList final : public IEnumFilters {
 public:
  explicit FilterList(std::vector<IBaseFilter*> filters) : filters_(std::move(filters)) {}
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is saved first because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  STDMETHODIMP Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
    ULONG n = 0;
    // Stops at the requested count or the end of the list, and next_ carries the position to the
    // next call. With five filters and a count of 2, three calls yield 2, 2 and 1, the last with
    // S_FALSE.
    for (; n < count && next_ < filters_.size(); ++n, ++next_) {
      out[n] = filters_[next_];
      // Each pointer handed out carries a reference the caller must release; a missed release
      // shows up in the filter's refs.
      out[n]->AddRef();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG) override NOT_HERE;
  STDMETHODIMP Reset() override NOT_HERE;
  STDMETHODIMP Clone(IEnumFilters**) override NOT_HERE;

 private:
  std::vector<IBaseFilter*> filters_;
  size_t next_ = 0;
  ULONG refs_ = 1;
};

// A graph reduced to its filter list. It also lives on the stack, so AddRef and Release return
// fixed numbers and never delete it.
class ListGraph : public IFilterGraph {
 public:
  std::vector<IBaseFilter*> filters;
  bool failEnum = false;
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override NOT_HERE;
  STDMETHODIMP RemoveFilter(IBaseFilter*) override NOT_HERE;
  STDMETHODIMP EnumFilters(IEnumFilters** out) override {
    // Fails without touching *out, so a caller has to check the result before using the
    // enumerator.
    if (failEnum) return E_FAIL;
    *out = new FilterList(filters);
    return S_OK;
  }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override NOT_HERE;
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override NOT_HERE;
  STDMETHODIMP Reconnect(IPin*) override NOT_HERE;
  STDMETHODIMP Disconnect(IPin*) override NOT_HERE;
  STDMETHODIMP SetDefaultSyncSource() override NOT_HERE;
};

TEST(RendererTestsTest, FiltersAreAskedInOrderUntilOneAnswers) {
  const IID vmr9 = __uuidof(IVMRWindowlessControl9);
  CountingFilter plain1(nullptr), plain2(nullptr), windowless(&vmr9), plain4(nullptr), plain5(nullptr);
  ListGraph graph;
  graph.filters = {&plain1, &plain2, &windowless, &plain4, &plain5};
  EXPECT_TRUE(GraphHasVmr9Renderer(&graph));
  // Exactly one question per filter: the search asks for the windowless interface directly, with
  // no query beforehand.
  EXPECT_EQ(1, plain1.questions);
  EXPECT_EQ(1, windowless.questions);
  EXPECT_EQ(0, plain4.questions);
  EXPECT_EQ(0, plain5.questions);
  // The VMR-9 filter refuses the VMR-7 interface, so this search runs through the whole list and
  // plain5 goes from 0 questions to 1.
  EXPECT_FALSE(GraphHasVmr7Renderer(&graph));
  EXPECT_EQ(1, plain5.questions);
  // Both the search that stopped early and the one that reached the end must have released every
  // filter.
  for (CountingFilter* f : {&plain1, &plain2, &windowless, &plain4, &plain5}) EXPECT_EQ(1u, f->refs);
}

TEST(RendererTestsTest, EmptyFailingAndMissingGraphsHaveNone) {
  ListGraph empty;
  EXPECT_FALSE(GraphHasVmr9Renderer(&empty));
  EXPECT_FALSE(GraphHasVmr7Renderer(&empty));
  const IID vmr7 = IID_IVMRWindowlessControl;
  CountingFilter windowless7(&vmr7);
  ListGraph failing;
  // This filter would answer the VMR-7 question, so a false result can only come from the failed
  // enumeration.
  failing.filters = {&windowless7};
  failing.failEnum = true;
  EXPECT_FALSE(GraphHasVmr7Renderer(&failing));
  EXPECT_FALSE(GraphHasVmr9Renderer(nullptr));
  EXPECT_FALSE(GraphHasVmr7Renderer(nullptr));
}

class SystemRendererTest : public ::testing::Test {
 protected:
  // COM is set up around each test. The smart pointers are local to the test body, so they release
  // their objects before TearDown closes COM, even when an ASSERT returns early.
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(SystemRendererTest, WinesMixingRenderersCountOnlyWhenWindowless) {
  struct Case {
    bool vmr9, windowless;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const Case& c : cases) {
    CComPtr<IFilterGraph> graph;
    ASSERT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER));
    CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(S_OK, renderer.CoCreateInstance(c.vmr9 ? CLSID_VideoMixingRenderer9 : CLSID_VideoMixingRenderer,
                                              nullptr, CLSCTX_INPROC_SERVER));
    if (c.vmr9) {
      CComPtr<IVMRFilterConfig9> config;
      ASSERT_EQ(S_OK, renderer->QueryInterface(__uuidof(IVMRFilterConfig9), reinterpret_cast<void**>(&config)));
      // The mode is chosen before the filter joins the graph, since the windowless control
      // interface is available only in windowless mode.
      ASSERT_EQ(S_OK, config->SetRenderingMode(c.windowless ? VMR9Mode_Windowless : VMR9Mode_Windowed));
    } else {
      CComPtr<IVMRFilterConfig> config;
      ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IVMRFilterConfig, reinterpret_cast<void**>(&config)));
      ASSERT_EQ(S_OK, config->SetRenderingMode(c.windowless ? VMRMode_Windowless : VMRMode_Windowed));
    }
    ASSERT_EQ(S_OK, graph->AddFilter(renderer, L"renderer"));
    const bool vmr9Found = GraphHasVmr9Renderer(graph), vmr7Found = GraphHasVmr7Renderer(graph);
    // Both searches run for every case, so a renderer of the other version must not count either.
    // A windowless VMR-9 expects true here and false below; a windowed one expects false twice.
    EXPECT_EQ(c.vmr9 && c.windowless, vmr9Found) << "VMR-" << (c.vmr9 ? 9 : 7) << (c.windowless ? " windowless" : "");
    EXPECT_EQ(!c.vmr9 && c.windowless, vmr7Found) << "VMR-" << (c.vmr9 ? 9 : 7) << (c.windowless ? " windowless" : "");
    graph->RemoveFilter(renderer);
  }
}

}  // namespace
}  // namespace videotest

/*
 * Builds small DirectShow filters out of stubs and lets the helpers count their pins, find pins
 * and neighbouring filters, and collect the media types a pin offers. Links are made by writing
 * the connected pin directly, so no graph or type negotiation takes part. The first test keeps
 * adding pins and links to the same filter, so each expectation holds just for the state at that
 * point.
 */
#include <gtest/gtest.h>

#include "dshow/baseclasses.h"
#include "graph_helpers.h"

namespace {

// A filter with configurable pins for the helpers to look at.
class StubFilter;

class StubPin : public CBasePin {
 public:
  StubPin(CBaseFilter* filter, CCritSec* lock, LPCWSTR name, PIN_DIRECTION dir, std::vector<CMediaType> types)
      : CBasePin(NAME("stub pin"), filter, lock, nullptr, name, dir), types_(std::move(types)) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  // The base classes' type enumerator asks for positions from 0 upwards and stops at
  // VFW_S_NO_MORE_ITEMS, so a pin without types simply offers none.
  HRESULT GetMediaType(int i, CMediaType* mt) override {
    if (i < 0) return E_INVALIDARG;
    if (size_t(i) >= types_.size()) return VFW_S_NO_MORE_ITEMS;
    *mt = types_[size_t(i)];
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  // Pretends to be connected to another pin without a handshake.
  void FakeConnect(IPin* other) {
    // This sets one side of the link; a two-way link needs the call on both pins. The reference
    // stands for the one a connected pin holds on its peer.
    m_Connected = other;
    other->AddRef();
  }

 private:
  std::vector<CMediaType> types_;
};

class StubFilter : public CBaseFilter {
 public:
  StubFilter() : CBaseFilter(NAME("stub"), nullptr, &lock_, CLSID_NullRenderer) {}
  // A pin of the base classes passes its reference counting on to its filter, so the filter owns
  // the pins and must delete them itself.
  ~StubFilter() override {
    for (StubPin* p : pins_) delete p;
  }
  StubPin* Add(LPCWSTR name, PIN_DIRECTION dir, std::vector<CMediaType> types = {}) {
    pins_.push_back(new StubPin(this, &lock_, name, dir, std::move(types)));
    return pins_.back();
  }
  // Pins are numbered in the order they were added, which decides what "first" means to the
  // helpers below.
  int GetPinCount() override { return int(pins_.size()); }
  CBasePin* GetPin(int n) override { return n >= 0 && size_t(n) < pins_.size() ? pins_[size_t(n)] : nullptr; }

 private:
  CCritSec lock_;
  std::vector<StubPin*> pins_;
};

CMediaType Type(const GUID& major, const GUID& sub) {
  CMediaType mt(&major);
  mt.SetSubtype(&sub);
  return mt;
}

TEST(GraphHelpersTest, CountsClassifiesAndFinds) {
  auto* upstream = new StubFilter;
  // A new filter has a count of zero. Without this reference, a helper's first AddRef and Release
  // pair would destroy it.
  upstream->AddRef();
  StubPin* upOut = upstream->Add(L"up out", PINDIR_OUTPUT);
  auto* filter = new StubFilter;
  filter->AddRef();
  StubPin* in1 = filter->Add(L"in 1", PINDIR_INPUT);
  StubPin* in2 = filter->Add(L"in 2", PINDIR_INPUT);
  StubPin* out = filter->Add(L"out", PINDIR_OUTPUT);
  in2->FakeConnect(upOut);
  upOut->FakeConnect(in2);

  int i, o, ci, co;
  // Two inputs and one output make 3 pins; of these just "in 2" has a peer, so one connected input
  // and no connected output are counted.
  EXPECT_EQ(CountFilterPins(filter, &i, &o, &ci, &co), 3);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(o, 1);
  EXPECT_EQ(ci, 1);
  EXPECT_EQ(co, 0);
  // A null filter still sets all four counters, so the values of the call above are gone.
  EXPECT_EQ(CountFilterPins(nullptr, &i, &o, &ci, &co), 0);
  EXPECT_EQ(i + o + ci + co, 0);

  EXPECT_EQ(FindFirstPinByDirection(filter, PINDIR_OUTPUT), static_cast<IPin*>(out));
  EXPECT_EQ(FindFirstUnconnectedPin(filter, PINDIR_INPUT), static_cast<IPin*>(in1));
  // "in 1" comes first but has no peer; the search passes over it and reaches the upstream output
  // through "in 2".
  EXPECT_EQ(GetUpstreamPin(filter), static_cast<IPin*>(upOut));
  EXPECT_EQ(GetUpstreamPin(filter, out), nullptr);
  EXPECT_EQ(GetUpstreamFilter(filter), static_cast<IBaseFilter*>(upstream));
  EXPECT_EQ(QueryPinName(in2), CStringW(L"in 2"));
  EXPECT_EQ(GetFilterClsid(nullptr), GUID_NULL);
  EXPECT_EQ(GetPinFilterClsid(out), CLSID_NullRenderer);
  EXPECT_FALSE(IsStreamEndFilter(filter));
  EXPECT_TRUE(IsStreamEndFilter(upstream) == false);
  EXPECT_FALSE(IsAudioRendererFilter(nullptr));

  // Three outputs, one connected: a splitter, but not by connected outputs.
  filter->Add(L"out 2", PINDIR_OUTPUT);
  StubPin* out3 = filter->Add(L"out 3", PINDIR_OUTPUT);
  out3->FakeConnect(upOut);
  EXPECT_TRUE(IsSplitterFilter(filter, false));
  EXPECT_FALSE(IsSplitterFilter(filter, true));

  filter->Release();
  upstream->Release();
}

TEST(GraphHelpersTest, CollectsEachTypePairOnce) {
  auto* filter = new StubFilter;
  filter->AddRef();
  StubPin* pin = filter->Add(L"out", PINDIR_OUTPUT,
                             {Type(MEDIATYPE_Video, MEDIASUBTYPE_YV12), Type(MEDIATYPE_Video, MEDIASUBTYPE_YV12),
                              Type(MEDIATYPE_Video, MEDIASUBTYPE_IYUV)});
  CAtlArray<GUID> pairs;
  // A stale entry, to show that collecting starts from an empty array.
  pairs.Add(GUID_NULL);
  CollectMediaTypePairs(pin, pairs);
  // Pairs are stored flat, major type then subtype. Three offered types with one repeat make two
  // pairs, or four GUIDs, with the subtypes at indexes 1 and 3.
  ASSERT_EQ(pairs.GetCount(), 4u);
  EXPECT_EQ(pairs[1], MEDIASUBTYPE_YV12);
  EXPECT_EQ(pairs[3], MEDIASUBTYPE_IYUV);
  CollectMediaTypePairs(nullptr, pairs);
  EXPECT_EQ(pairs.GetCount(), 0u);
  filter->Release();
}

}  // namespace

// The key provider: no service for anyone, one identity, its own lifetime,
// and the site of a real filter graph.
#include "player/view/key_provider.h"

#include <gtest/gtest.h>
#include <ocidl.h>
#include <strmif.h>
#include <uuids.h>

#include "atl/atl.h"

namespace {

// Creates CKeyProvider objects and examines them through COM calls alone.
// NonDelegatingQueryInterface hands out the first reference, which a CComPtr then owns, so leaving
// its scope releases the object. The lifetime tests compare CBaseObject's count of live objects
// before and after such a scope.
TEST(KeyProviderTest, AnswersNoServiceAndLeavesTheOutPointer) {
  CComPtr<IServiceProvider> provider;
  ASSERT_EQ((new CKeyProvider)->NonDelegatingQueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider)),
            S_OK);
  // Never dereferenced; a value that is neither null nor an object shows whether QueryService
  // wrote to the out pointer at all.
  void* const marker = reinterpret_cast<void*>(0x1234);
  // Includes interfaces the object itself implements: asking for them as a service must fail all
  // the same.
  for (const GUID& service : {GUID_NULL, IID_IUnknown, IID_IServiceProvider, CLSID_FilterGraph}) {
    void* out = marker;
    EXPECT_EQ(provider->QueryService(service, IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, marker);
  }
  void* out = marker;
  EXPECT_EQ(provider->QueryService(GUID_NULL, GUID_NULL, &out), E_NOINTERFACE);
  EXPECT_EQ(out, marker);
}

TEST(KeyProviderTest, OneIdentityAndItsOwnLifetime) {
  // The count covers the whole process, so the checks are relative to it.
  LONG before = CBaseObject::ObjectsActive();
  {
    CComPtr<IServiceProvider> provider;
    ASSERT_EQ((new CKeyProvider)->NonDelegatingQueryInterface(IID_IServiceProvider,
                                                              reinterpret_cast<void**>(&provider)),
              S_OK);
    CComPtr<IUnknown> viaProvider, again;
    ASSERT_EQ(provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaProvider)), S_OK);
    ASSERT_EQ(viaProvider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    // COM identity: asking for IUnknown through any interface of an object must give the same
    // pointer.
    EXPECT_EQ(viaProvider.p, again.p);
    CComPtr<IServiceProvider> back;
    ASSERT_EQ(viaProvider->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back.p, provider.p);
    void* other = nullptr;
    EXPECT_EQ(provider->QueryInterface(IID_IObjectWithSite, &other), E_NOINTERFACE);
    // Four pointers are held at this point, yet they share one object.
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
  }
  EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(KeyProviderTest, AFilterGraphTakesItAsItsSite) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  LONG before = CBaseObject::ObjectsActive();
  {
    CComPtr<IServiceProvider> provider;
    (new CKeyProvider)->NonDelegatingQueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider));
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    CComQIPtr<IObjectWithSite> site(graph);
    ASSERT_TRUE(site);
    ASSERT_EQ(site->SetSite(provider), S_OK);
    CComPtr<IServiceProvider> got;
    ASSERT_EQ(site->GetSite(IID_IServiceProvider, reinterpret_cast<void**>(&got)), S_OK);
    EXPECT_EQ(got.p, provider.p);
  }
  EXPECT_EQ(CBaseObject::ObjectsActive(), before);  // the graph let go of it too
  // Comes after the scope above has released the graph, which must not outlive COM on this thread.
  CoUninitialize();
}

}  // namespace

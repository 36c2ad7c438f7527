/*
 * Exercises COM objects built on the ATL templates: their lifetime, identity, aggregation, class
 * factories and registration, and the string and variant wrappers. Small test classes raise a
 * shared live count when constructed and lower it on final release, and tests that create them
 * check that the count is back at zero at the end. Smart pointers are therefore released by hand
 * or by a closing scope before that check. One class is also entered in the module's object map,
 * from which the module test creates and registers it.
 */
#include <gtest/gtest.h>

#include "atl/atl.h"

struct IFoo : IUnknown {
  virtual int STDMETHODCALLTYPE Foo() = 0;
};
// Ties the GUID to the type so that __uuidof and CComQIPtr can find it. The GUIDs here differ only
// in the last byte, which must stay unique.
__CRT_UUID_DECL(IFoo, 0x6f1c2a10, 0x4b7e, 0x4d3a, 0x9e, 0x51, 0x0c, 0x2d, 0x11, 0x7a, 0x80, 0x01)
struct IBar : IUnknown {
  virtual int STDMETHODCALLTYPE Bar() = 0;
};
__CRT_UUID_DECL(IBar, 0x6f1c2a10, 0x4b7e, 0x4d3a, 0x9e, 0x51, 0x0c, 0x2d, 0x11, 0x7a, 0x80, 0x02)

namespace {

const CLSID CLSID_AtlTestFooBar = {0x6f1c2a10, 0x4b7e, 0x4d3a, {0x9e, 0x51, 0x0c, 0x2d, 0x11, 0x7a, 0x80, 0x10}};

// Objects constructed and not yet finally released, over all the test classes. Tests expect exact
// values, so an object leaked by one test also upsets those that run after it in the same process.
int g_live = 0;

// Reaches IUnknown through both interfaces, so identity has to come from QueryInterface and not
// from a cast.
class CFooBar : public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CFooBar, &CLSID_AtlTestFooBar>,
                public IFoo,
                public IBar {
 public:
  // The threading model given here is the value the registration test reads back.
  DECLARE_REGISTRY_INPROC(L"Atl test object", L"Both")
  BEGIN_COM_MAP(CFooBar)
  COM_INTERFACE_ENTRY(IFoo)
  COM_INTERFACE_ENTRY(IBar)
  END_COM_MAP()
  HRESULT FinalConstruct() {
    g_live++;
    return S_OK;
  }
  void FinalRelease() { g_live--; }
  int STDMETHODCALLTYPE Foo() override { return 1; }
  int STDMETHODCALLTYPE Bar() override { return 2; }
};

// Offers IFoo only; made to be aggregated.
class CInnerFoo : public CComObjectRootEx<CComMultiThreadModel>, public CComCoClass<CInnerFoo>, public IFoo {
 public:
  BEGIN_COM_MAP(CInnerFoo)
  COM_INTERFACE_ENTRY(IFoo)
  END_COM_MAP()
  HRESULT FinalConstruct() { g_live++; return S_OK; }
  void FinalRelease() { g_live--; }
  int STDMETHODCALLTYPE Foo() override { return 10; }
};

// Offers IBar itself and IFoo through an aggregated CInnerFoo.
class COuterBar : public CComObjectRootEx<CComMultiThreadModel>, public IBar {
 public:
  BEGIN_COM_MAP(COuterBar)
  COM_INTERFACE_ENTRY(IBar)
  COM_INTERFACE_ENTRY_AGGREGATE(__uuidof(IFoo), m_inner)
  END_COM_MAP()
  HRESULT FinalConstruct() {
    g_live++;
    // Passes this object as the controlling unknown. COM lets an aggregated object be created only
    // through IID_IUnknown, and the pointer returned is the inner's own unknown, which does not
    // delegate. If creation fails, the result becomes that of FinalConstruct.
    return CInnerFoo::_CreatorClass::CreateInstance(GetUnknown(), IID_IUnknown, reinterpret_cast<void**>(&m_inner));
  }
  void FinalRelease() {
    // Drops the only reference that keeps the inner alive; the pointer is null if the inner was
    // never created.
    if (m_inner) m_inner->Release();
    g_live--;
  }
  int STDMETHODCALLTYPE Bar() override { return 20; }
  // Owned reference to the inner's own IUnknown; the interface map forwards requests for IFoo to
  // it.
  IUnknown* m_inner = nullptr;
};

// Reads the count without changing it: Release returns the value left after undoing the AddRef.
// The result is exact only while no other thread holds or drops references.
ULONG RefCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST(AtlCom, ObjectCountsReferencesAndLocksTheModule) {
  LONG locks = AtlModuleLockCount();
  CComObject<CFooBar>* raw = nullptr;
  // CreateInstance returns an object with no references yet; the first CComPtr below brings the
  // count to 1.
  ASSERT_EQ(CComObject<CFooBar>::CreateInstance(&raw), S_OK);
  EXPECT_EQ(g_live, 1);
  EXPECT_EQ(AtlModuleLockCount(), locks + 1);
  {
    CComPtr<IFoo> foo(raw);
    EXPECT_EQ(RefCount(foo), 1u);
    CComQIPtr<IBar> bar(foo);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->Bar(), 2);
    EXPECT_EQ(RefCount(foo), 2u);
    CComPtr<IUnknown> u1, u2;
    foo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1));
    bar->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2));
    // COM identity rule: asking for IUnknown through different interfaces of one object must
    // return the same pointer.
    EXPECT_EQ(u1.p, u2.p);
    EXPECT_TRUE(foo.IsEqualObject(bar));
    // The interface map has no IStream, so the query fails and the pointer stays null.
    CComQIPtr<IStream> none(foo);
    EXPECT_FALSE(none);
    CComPtr<IFoo> moved(std::move(foo));
    EXPECT_EQ(foo.p, nullptr);
    // The four references are moved, bar, u1 and u2. The move itself added none.
    EXPECT_EQ(RefCount(moved), 4u);
    // Move assignment hands the reference over; onto itself it keeps it.
    CComPtr<IFoo> assigned;
    assigned = std::move(moved);
    EXPECT_EQ(moved.p, nullptr);
    EXPECT_EQ(RefCount(assigned), 4u);
    CComPtr<IFoo>& same = assigned;
    assigned = std::move(same);
    ASSERT_TRUE(assigned);
    EXPECT_EQ(RefCount(assigned), 4u);
  }
  EXPECT_EQ(g_live, 0);
  EXPECT_EQ(AtlModuleLockCount(), locks);
}

TEST(AtlCom, AggregatedInnerDelegatesToItsOuterObject) {
  CComPtr<IBar> bar;
  {
    CComObject<COuterBar>* outer = nullptr;
    ASSERT_EQ(CComObject<COuterBar>::CreateInstance(&outer), S_OK);
    outer->QueryInterface(__uuidof(IBar), reinterpret_cast<void**>(&bar));
  }
  // Two live objects: the outer and the inner it created in FinalConstruct.
  EXPECT_EQ(g_live, 2);
  CComQIPtr<IFoo> foo(bar);
  ASSERT_TRUE(foo);
  EXPECT_EQ(foo->Foo(), 10);
  EXPECT_EQ(RefCount(bar), 2u);  // the inner's AddRef counted on the outer object
  CComQIPtr<IBar> back(foo);     // the inner answers for the outer object
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Bar(), 20);
  // Both queries must end at the outer's unknown, since clients see the aggregate as one object.
  CComQIPtr<IUnknown> id1(foo), id2(bar);
  EXPECT_EQ(id1.p, id2.p);
  // The pointers are emptied by hand because their destructors would run only after the live count
  // is checked.
  id1.Release();
  id2.Release();
  back.Release();
  foo.Release();
  bar.Release();
  EXPECT_EQ(g_live, 0);
}

TEST(AtlCom, PolyObjectWorksAloneAndAggregated) {
  CComPolyObject<CInnerFoo>* alone = nullptr;
  // A null outer makes the object stand alone, so its own unknown is also its identity.
  ASSERT_EQ(CComPolyObject<CInnerFoo>::CreateInstance(nullptr, &alone), S_OK);
  CComPtr<IUnknown> keep(alone);
  CComQIPtr<IFoo> foo(keep);
  ASSERT_TRUE(foo);
  EXPECT_EQ(RefCount(keep), 2u);
  CComQIPtr<IUnknown> identity(foo);
  EXPECT_EQ(identity.p, keep.p);
  identity.Release();
  foo.Release();
  keep.Release();
  EXPECT_EQ(g_live, 0);

  CComObject<COuterBar>* outer = nullptr;
  CComObject<COuterBar>::CreateInstance(&outer);
  CComPtr<IUnknown> outerUnknown(outer->GetUnknown());
  CComPtr<IUnknown> inner;
  // With an outer given, the same class is built as an aggregate. This inner is separate from the
  // one that COuterBar made for itself, and the test holds it through its own pointer.
  ASSERT_EQ(CComCreator<CComPolyObject<CInnerFoo>>::CreateInstance(outerUnknown, IID_IUnknown,
                                                                    reinterpret_cast<void**>(&inner)),
            S_OK);
  CComQIPtr<IFoo> innerFoo(inner);
  // CInnerFoo has no IBar, so this succeeds only if the query is passed to the outer.
  CComQIPtr<IBar> viaOuter(innerFoo);
  EXPECT_TRUE(viaOuter);
  viaOuter.Release();
  innerFoo.Release();
  inner.Release();
  // The outer goes last: an aggregated object keeps an uncounted pointer to its outer and must not
  // outlive it.
  outerUnknown.Release();
  EXPECT_EQ(g_live, 0);
}

// Adds the class to the object map that the module searches by CLSID and walks when registering.
OBJECT_ENTRY_AUTO(CLSID_AtlTestFooBar, CFooBar)

TEST(AtlCom, DllModuleServesClassFactoriesAndRegistration) {
  CAtlDllModule module;
  LONG locks = AtlModuleLockCount();
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(module.DllGetClassObject(CLSID_AtlTestFooBar, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(AtlModuleLockCount(), locks);  // a factory alone keeps nothing loaded
  CComPtr<IUnknown> none;
  // An interface ID that no class is entered under serves as the unknown CLSID.
  EXPECT_EQ(module.DllGetClassObject(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void**>(&none)),
            CLASS_E_CLASSNOTAVAILABLE);

  CComPtr<IBar> bar;
  ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IBar), reinterpret_cast<void**>(&bar)), S_OK);
  EXPECT_EQ(bar->Bar(), 2);
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
  CComPtr<IUnknown> agg;
  CComObject<COuterBar>* outer = nullptr;
  CComObject<COuterBar>::CreateInstance(&outer);
  CComPtr<IUnknown> outerUnknown(outer->GetUnknown());
  // Aggregation allows only IID_IUnknown to be requested at creation, so asking for IBar is
  // refused and the next call succeeds.
  EXPECT_EQ(factory->CreateInstance(outerUnknown, __uuidof(IBar), reinterpret_cast<void**>(&agg)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(outerUnknown, IID_IUnknown, reinterpret_cast<void**>(&agg)), S_OK);
  agg.Release();
  outerUnknown.Release();
  bar.Release();
  // The factory is still held here, yet unloading is allowed, because only objects and LockServer
  // count as locks.
  EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
  factory->LockServer(TRUE);
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  factory.Release();

  // Registers under the current user's hive, where the lookups below expect the keys.
  ASSERT_EQ(module.DllRegisterServer(HKEY_CURRENT_USER), S_OK);
  wchar_t model[32] = {};
  // RegGetValueW takes the buffer size in bytes, not characters.
  DWORD size = sizeof(model);
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER,
                         L"Software\\Classes\\CLSID\\{6F1C2A10-4B7E-4D3A-9E51-0C2D117A8010}\\InprocServer32",
                         L"ThreadingModel", RRF_RT_REG_SZ, nullptr, model, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(model, L"Both");
  ASSERT_EQ(module.DllUnregisterServer(HKEY_CURRENT_USER), S_OK);
  HKEY key = nullptr;
  // Unregistering must remove the whole CLSID key, not just the value read above.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{6F1C2A10-4B7E-4D3A-9E51-0C2D117A8010}", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  module.Term();
}

TEST(AtlCom, BstrAndVariant) {
  CComBSTR s(L"abc");
  EXPECT_EQ(s.Length(), 3u);
  s.Append(L"def");
  EXPECT_STREQ(s, L"abcdef");
  CComBSTR t(s);
  // The copy must have its own buffer, since each CComBSTR frees the string it holds.
  EXPECT_NE(static_cast<BSTR>(t), static_cast<BSTR>(s));
  CComVariant v(42);
  // Converts in place: the variant now holds a string, which it frees when it is destroyed.
  EXPECT_EQ(v.ChangeType(VT_BSTR), S_OK);
  EXPECT_STREQ(v.bstrVal, L"42");
}

}  // namespace

// COM support: smart pointers (CComPtr, CComQIPtr, CComBSTR, CComVariant),
// objects with interface tables (CComObjectRootEx, BEGIN_COM_MAP), the
// object wrappers (CComObject, CComObjectNoLock, CComAggObject,
// CComPolyObject), creators, class factories and the in-process server
// module (CAtlDllModule).
//
// Interface ids come from __uuidof: an interface of our own needs
// __CRT_UUID_DECL (or DECLARE_INTERFACE_IID_) to be used here.
#pragma once

#include "atl/atl_base.h"

#include <oleauto.h>

#include <memory>
#include <type_traits>

namespace ATL {

// ---------------------------------------------------------------------------
// Smart pointers
template <class T>
class CComPtr {
 public:
  // The in-class initializer of p applies here, so a default-built pointer is empty and its
  // destructor has nothing to release.
  CComPtr() = default;
  // Shares the object by adding a reference of its own. A caller that already owns a reference it
  // wants to hand over must use Attach instead, or that reference is left without a matching
  // Release.
  CComPtr(T* lp) : p(lp) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  // Moves the reference without touching the count: other is emptied, so its destructor releases
  // nothing.
  CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
  ~CComPtr() {
    if (p) p->Release();
  }

  // The new object gets its AddRef before the old one is released, because the old object may hold
  // the last reference to the new one. p is also switched before old->Release(), so code that runs
  // during that release and looks at this pointer sees the new value. Assigning the pointer
  // already held changes no count.
  T* operator=(T* lp) {
    if (lp != p) {
      if (lp) lp->AddRef();
      T* old = p;
      p = lp;
      if (old) old->Release();
    }
    return p;
  }
  T* operator=(const CComPtr& other) { return *this = other.p; }
  // std::addressof is needed because operator& is overloaded here: &other would yield the address
  // of other.p and assert that it is empty.
  T* operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      T* old = p;
      p = other.p;
      other.p = nullptr;
      if (old) old->Release();
    }
    return p;
  }

  // Lends the raw pointer without a reference, so it stays valid only as long as something else
  // keeps the object alive.
  operator T*() const { return p; }
  T& operator*() const { return *p; }
  // For out-parameters; the pointer must be empty (it is not released).
  T** operator&() {
    ATLASSERT(p == nullptr);
    return &p;
  }
  T* operator->() const {
    ATLASSERT(p != nullptr);
    return p;
  }
  bool operator!() const { return p == nullptr; }
  bool operator==(T* other) const { return p == other; }
  bool operator!=(T* other) const { return p != other; }
  bool operator==(std::nullptr_t) const { return p == nullptr; }
  bool operator!=(std::nullptr_t) const { return p != nullptr; }
  bool operator<(T* other) const { return p < other; }

  // p is cleared before the call, so if releasing the object leads back to this pointer, it finds
  // it empty and cannot release the same reference twice.
  void Release() {
    T* old = p;
    if (old) {
      p = nullptr;
      old->Release();
    }
  }
  // Takes over a reference without adding one.
  void Attach(T* other) {
    if (p) p->Release();
    p = other;
  }
  // Hands the held reference to the caller, who now has to release it; the destructor will find p
  // empty.
  T* Detach() {
    T* old = p;
    p = nullptr;
    return old;
  }
  // Gives the caller a reference of its own. An empty pointer is copied as null and still counts
  // as S_OK, unlike in the querying overload below.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p;
    if (p) p->AddRef();
    return S_OK;
  }
  // Chosen when the requested interface differs from T. The reference the caller receives comes
  // from QueryInterface; an empty pointer answers E_NOINTERFACE before out is written.
  template <class Q>
  HRESULT CopyTo(Q** out) const {
    if (!out) return E_POINTER;
    if (!p) return E_NOINTERFACE;
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
  }
  // Goes straight through p, so the pointer must not be empty; the CopyTo template is the variant
  // that tests for that.
  template <class Q>
  HRESULT QueryInterface(Q** out) const {
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
  }
  // COM writes the new interface directly into p, with the reference already counted. A pointer
  // held before would be overwritten without a release, hence the assertion.
  HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
    ATLASSERT(p == nullptr);
    return ::CoCreateInstance(clsid, outer, context, __uuidof(T), reinterpret_cast<void**>(&p));
  }
  // True when both pointers lead to the same COM object (same IUnknown).
  bool IsEqualObject(IUnknown* other) const {
    // Two empty pointers compare equal, and one empty pointer never equals an object. Otherwise
    // both sides are asked for IID_IUnknown, because COM guarantees a stable pointer for that
    // interface alone; two other interface pointers of one object may differ. Both queried
    // references are given back after the comparison.
    if (!p && !other) return true;
    if (!p || !other) return false;
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    bool same = a == b;
    if (a) a->Release();
    if (b) b->Release();
    return same;
  }

  // Owns one reference whenever it is not null. It is public, so code that writes to it directly
  // has to keep that rule itself.
  T* p = nullptr;
};

// A CComPtr that queries for its interface when given another one.
template <class T, const IID* piid = nullptr>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() = default;
  CComQIPtr(const CComQIPtr& other) : CComPtr<T>(other.p) {}
  // A failed query leaves the pointer empty and its HRESULT is dropped, so the caller tests the
  // pointer to learn whether the interface exists.
  template <class Q>
  CComQIPtr(Q* lp) {
    Assign(lp);
  }
  template <class Q>
  CComQIPtr(const CComPtr<Q>& other) {
    Assign(other.p);
  }
  CComQIPtr& operator=(const CComQIPtr& other) {
    CComPtr<T>::operator=(other.p);
    return *this;
  }
  template <class Q>
  CComQIPtr& operator=(Q* lp) {
    // The new pointer is obtained first and then swapped in; the old reference moves into fresh
    // and is released when fresh goes out of scope. If the query fails, this pointer ends up empty
    // rather than keeping its old object.
    CComQIPtr fresh(lp);
    std::swap(this->p, fresh.p);
    return *this;
  }
  template <class Q>
  CComQIPtr& operator=(const CComPtr<Q>& other) {
    return *this = other.p;
  }
  // An explicit piid wins over __uuidof(T), which allows interfaces that have no attached uuid.
  static const IID& iid() { return piid ? *piid : __uuidof(T); }

 private:
  template <class Q>
  void Assign(Q* lp) {
    // For IUnknown it always queries: the identity pointer, not any base.
    if constexpr (std::is_convertible_v<Q*, T*> && !std::is_same_v<T, IUnknown>) {
      // Q converts to T at compile time, so a plain upcast with its own AddRef replaces the query.
      this->p = lp;
      if (lp) lp->AddRef();
    } else {
      // QueryInterface adds the reference itself, so no AddRef follows here.
      if (lp) lp->QueryInterface(iid(), reinterpret_cast<void**>(&this->p));
    }
  }
};

// Owns a BSTR, a string that stores its length in front of the text. Null and a zero-length string
// both report length 0, but operator! tells them apart.
class CComBSTR {
 public:
  CComBSTR() = default;
  CComBSTR(const wchar_t* text) : m_str(text ? SysAllocString(text) : nullptr) {}
  // Copies exactly length characters, embedded zeros included. With null text the string is
  // allocated but its characters are left for the caller to fill in.
  CComBSTR(int length, const wchar_t* text) : m_str(SysAllocStringLen(text, UINT(length))) {}
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }
  CComBSTR& operator=(const wchar_t* text) {
    // Assigning the string's own pointer must do nothing, since it would otherwise be freed before
    // it is copied. Other text is copied up to its first zero character.
    if (text != m_str) {
      SysFreeString(m_str);
      m_str = text ? SysAllocString(text) : nullptr;
    }
    return *this;
  }
  // Builds a full copy by length and moves it in. The comparison also covers the case where both
  // strings are null.
  CComBSTR& operator=(const CComBSTR& other) { return other.m_str == m_str ? *this : *this = CComBSTR(other); }
  CComBSTR& operator=(CComBSTR&& other) noexcept {
    // A swap instead of a free: the old string goes to other and is released when other is
    // destroyed or assigned again.
    std::swap(m_str, other.m_str);
    return *this;
  }
  operator BSTR() const { return m_str; }
  // For out-parameters. The callee overwrites m_str without freeing it, so call Empty first when
  // the object may hold a string.
  BSTR* operator&() {
    ATLASSERT(m_str == nullptr);
    return &m_str;
  }
  bool operator!() const { return m_str == nullptr; }
  unsigned int Length() const { return SysStringLen(m_str); }
  // Copies by stored length rather than by terminator, so a string such as a, zero, b keeps its 3
  // characters. Null stays null, and null is also the result when memory runs out; CopyTo uses
  // m_str to tell the two apart.
  BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
  HRESULT CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = Copy();
    return (m_str && !*out) ? E_OUTOFMEMORY : S_OK;
  }
  // Takes ownership of s after freeing the current string; s must come from the SysAllocString
  // family, since SysFreeString will be called on it.
  void Attach(BSTR s) {
    SysFreeString(m_str);
    m_str = s;
  }
  BSTR Detach() {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() {
    SysFreeString(m_str);
    m_str = nullptr;
  }
  // Builds the joined string in a new allocation, so on failure the old text is still there. For
  // "ab" plus "cde", a is 2 and b is 3: five characters are allocated, two are copied to the front
  // and three from index 2. SysAllocStringLen adds the terminator itself.
  HRESULT Append(const wchar_t* text) {
    if (!text) return S_OK;
    UINT a = Length();
    UINT b = UINT(wcslen(text));
    BSTR s = SysAllocStringLen(nullptr, a + b);
    if (!s) return E_OUTOFMEMORY;
    // m_str may be null when the length is 0, and memcpy must not be given a null source.
    if (a) memcpy(s, m_str, a * sizeof(wchar_t));
    memcpy(s + a, text, b * sizeof(wchar_t));
    // The old string is freed only now, after both copies, so text may point to this object's own
    // string.
    Attach(s);
    return S_OK;
  }

  BSTR m_str = nullptr;
};

// A VARIANT that clears itself. It adds no data members, so it can be passed wherever a VARIANT is
// expected, and vt must always match the union member that is filled in, because VariantClear
// decides by vt what to free.
class CComVariant : public tagVARIANT {
 public:
  CComVariant() { VariantInit(this); }
  CComVariant(const VARIANT& v) {
    // VariantCopy clears its destination first, so vt has to be valid before the call;
    // uninitialized memory could look like something to free.
    VariantInit(this);
    VariantCopy(this, const_cast<VARIANT*>(&v));
  }
  CComVariant(const CComVariant& v) : CComVariant(static_cast<const VARIANT&>(v)) {}
  CComVariant(const wchar_t* text) {
    VariantInit(this);
    vt = VT_BSTR;
    // Null text becomes an empty string, so the variant is a VT_BSTR either way.
    bstrVal = SysAllocString(text ? text : L"");
  }
  CComVariant(bool b) {
    VariantInit(this);
    vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a C++ bool cannot be stored unconverted.
    boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  }
  CComVariant(int i) {
    VariantInit(this);
    vt = VT_I4;
    lVal = i;
  }
  CComVariant(LONG i) : CComVariant(int(i)) {}
  CComVariant(ULONG u) {
    VariantInit(this);
    vt = VT_UI4;
    ulVal = u;
  }
  CComVariant(LONGLONG i) {
    VariantInit(this);
    vt = VT_I8;
    llVal = i;
  }
  CComVariant(double d) {
    VariantInit(this);
    vt = VT_R8;
    dblVal = d;
  }
  ~CComVariant() { VariantClear(this); }
  CComVariant& operator=(const CComVariant& v) {
    if (this != &v) VariantCopy(this, const_cast<CComVariant*>(&v));
    return *this;
  }
  HRESULT Clear() { return VariantClear(this); }
  HRESULT Copy(const VARIANT* src) { return VariantCopy(this, const_cast<VARIANT*>(src)); }
  // out is initialized, not cleared: a value it already holds is not released, so pass a fresh or
  // cleared VARIANT.
  HRESULT CopyTo(VARIANT* out) const {
    VariantInit(out);
    return VariantCopy(out, const_cast<CComVariant*>(this));
  }
  // Without src the variant is converted in place, which VariantChangeType permits by accepting
  // the same variant as source and destination.
  HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr) {
    return VariantChangeType(this, const_cast<VARIANT*>(src ? src : this), 0, type);
  }
  // Moves the value out bit by bit. VariantInit then marks this variant empty without freeing,
  // since out now owns any string or interface; the former content of out is overwritten
  // unreleased.
  HRESULT Detach(VARIANT* out) {
    *out = *this;
    VariantInit(this);
    return S_OK;
  }
};

inline bool InlineIsEqualUnknown(REFGUID riid) { return IsEqualGUID(riid, IID_IUnknown) != 0; }

// ---------------------------------------------------------------------------
// Interface tables. Each entry names an interface id and either the offset of
// that interface in the object or a function that answers the query. An entry
// with no id is "blind": its function is asked for every id.
typedef HRESULT(WINAPI _ATL_CREATORARGFUNC)(void* pv, REFIID riid, void** ppv, DWORD_PTR dw);
// The shape shared by the creators below. What pv means depends on the creator: an outer unknown
// for ordinary objects, a creator function for class factories.
typedef HRESULT(WINAPI _ATL_CREATORFUNC)(void* pv, REFIID riid, void** ppv);

// pFunc, not piid, tells the kinds of entry apart. _ATL_SIMPLEMAPENTRY marks an interface found at
// offset dw, another non-null value is a function that receives dw, and null ends the table. A
// null piid alone does not end it, because blind entries have one too.
struct _ATL_INTMAP_ENTRY {
  const IID* piid;
  DWORD_PTR dw;
  _ATL_CREATORARGFUNC* pFunc;
};
#define _ATL_SIMPLEMAPENTRY (reinterpret_cast<ATL::_ATL_CREATORARGFUNC*>(1))

// Measures how far Base lies inside Derived by casting a made-up address. If Base is the second
// interface base on a 64-bit build, behind one 8-byte table pointer, the cast turns 0x100 into
// 0x108 and the result is 8. Address 0 would not work, since casting a null pointer yields null
// without adjustment.
template <class Base, class Derived>
inline DWORD_PTR AtlOffsetOfClass() {
  // Any non-null address will do: only the difference is used.
  return DWORD_PTR(static_cast<Base*>(reinterpret_cast<Derived*>(0x100))) - 0x100;
}

// The stop at Middle selects which copy of Base is meant when Derived inherits it along several
// paths; a direct cast would be ambiguous and not compile.
template <class Base, class Middle, class Derived>
inline DWORD_PTR AtlOffsetOfClass2() {
  return DWORD_PTR(static_cast<Base*>(static_cast<Middle*>(reinterpret_cast<Derived*>(0x100)))) - 0x100;
}

// offsetof for classes that are not standard-layout (any real COM object).
#define ATL_MEMBER_OFFSET(cls, member) \
  (DWORD_PTR(&(reinterpret_cast<cls*>(0x100)->member)) - 0x100)

// Default hooks and the reference storage for COM classes. The hooks are not virtual: a class
// replaces one by declaring the same name, and the wrappers and creators find it because they call
// through the most derived type.
class CComObjectRootBase {
 public:
  // Objects start with a count of 0. The first reference is added by the QueryInterface in
  // CComCreator or by the caller of a wrapper's CreateInstance.
  CComObjectRootBase() : m_dwRef(0) {}
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  void SetVoid(void*) {}
  void InternalFinalConstructAddRef() {}
  void InternalFinalConstructRelease() {}

  // The Outer calls read m_pOuterUnknown, so they are valid only for an object built as
  // CComContainedObject, whose constructor stores that member of the union.
  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** ppv) { return m_pOuterUnknown->QueryInterface(iid, ppv); }

  // pThis must be the address of the class whose COM map supplied entries, since the offsets in
  // the table were measured from there.
  static HRESULT WINAPI InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* entries, REFIID iid, void** ppv);
  // Answers through an aggregated inner object whose IUnknown is at offset dw.
  static HRESULT WINAPI _Delegate(void* pv, REFIID iid, void** ppv, DWORD_PTR dw);

  // An object counts its own references, or (while it is part of an
  // aggregate) holds the outer unknown that counts them.
  union {
    // Signed, so the wrapper destructors can park it at a large negative value.
    LONG m_dwRef;
    IUnknown* m_pOuterUnknown;
  };
};

// Adds counting and locking to the base. ThreadModel supplies Increment, Decrement and the
// critical section type, so the same class code works with different threading rules.
template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  typedef ThreadModel _ThreadModel;
  typedef typename ThreadModel::AutoCriticalSection _CritSec;

  // Changes the count and nothing else. Destroying the object at 0 is left to Release in the
  // wrappers, which lets InternalRelease bring a count back to 0 without deleting.
  ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
  void Lock() { m_critsec.Lock(); }
  void Unlock() { m_critsec.Unlock(); }

 private:
  _CritSec m_critsec;
};

using CComObjectRoot = CComObjectRootEx<CComObjectThreadModel>;

// Lets a class answer from the table of a base class. pv is the Derived address, so it is first
// given that type back and then adjusted to Base, because the base's offsets were measured from
// Base.
template <class Derived, class Base>
HRESULT WINAPI AtlChainQueryInterface(void* pv, REFIID iid, void** ppv, DWORD_PTR) {
  Base* base = static_cast<Base*>(static_cast<Derived*>(pv));
  return CComObjectRootBase::InternalQueryInterface(base, Base::_GetEntries(), iid, ppv);
}

// Opens the table and the functions that use it. _GetRawUnknown applies the offset in the first
// entry, so the first entry must be a plain interface entry: a function or chain entry keeps
// something else in dw.
#define BEGIN_COM_MAP(x)                                                                       \
 public:                                                                                       \
  typedef x _ComMapClass;                                                                      \
  IUnknown* _GetRawUnknown() {                                                                 \
    return reinterpret_cast<IUnknown*>(reinterpret_cast<INT_PTR>(this) + _GetEntries()->dw);   \
  }                                                                                            \
  IUnknown* GetUnknown() { return _GetRawUnknown(); }                                          \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {                                    \
    return ATL::CComObjectRootBase::InternalQueryInterface(this, _GetEntries(), iid, ppv);     \
  }                                                                                            \
  static const ATL::_ATL_INTMAP_ENTRY* WINAPI _GetEntries() {                                  \
    static const ATL::_ATL_INTMAP_ENTRY _entries[] = {
#define COM_INTERFACE_ENTRY(x) \
  {&__uuidof(x), ATL::AtlOffsetOfClass<x, _ComMapClass>(), _ATL_SIMPLEMAPENTRY},
// Answers an id other than the one attached to x, while still returning the x part of the object.
#define COM_INTERFACE_ENTRY_IID(iid, x) {&(iid), ATL::AtlOffsetOfClass<x, _ComMapClass>(), _ATL_SIMPLEMAPENTRY},
// x reached through the base x2 (x is an ambiguous base of the class).
#define COM_INTERFACE_ENTRY2(x, x2) \
  {&__uuidof(x), ATL::AtlOffsetOfClass2<x, x2, _ComMapClass>(), _ATL_SIMPLEMAPENTRY},
#define COM_INTERFACE_ENTRY2_IID(iid, x, x2) \
  {&(iid), ATL::AtlOffsetOfClass2<x, x2, _ComMapClass>(), _ATL_SIMPLEMAPENTRY},
#define COM_INTERFACE_ENTRY_FUNC(iid, dw, func) {&(iid), dw, func},
#define COM_INTERFACE_ENTRY_FUNC_BLIND(dw, func) {nullptr, dw, func},
// punk: an IUnknown* member holding the inner object of an aggregate.
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk) \
  {&(iid), ATL_MEMBER_OFFSET(_ComMapClass, punk), ATL::CComObjectRootBase::_Delegate},
#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk) \
  {nullptr, ATL_MEMBER_OFFSET(_ComMapClass, punk), ATL::CComObjectRootBase::_Delegate},
// The null id makes the entry blind, so ids reaching it are looked up in the base's own table.
// classname therefore needs a COM map of its own.
#define COM_INTERFACE_ENTRY_CHAIN(classname) {nullptr, 0, ATL::AtlChainQueryInterface<_ComMapClass, classname>},
// Adds the terminating entry and closes the function. The pure virtual declarations give the class
// a single AddRef, Release and QueryInterface to call when several interfaces bring their own, and
// keep it abstract until a wrapper implements them.
#define END_COM_MAP()                                       \
  {nullptr, 0, nullptr}                                     \
  }                                                         \
  ;                                                         \
  return _entries;                                          \
  }                                                         \
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;             \
  virtual ULONG STDMETHODCALLTYPE Release() = 0;            \
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) = 0;

// ---------------------------------------------------------------------------
// Object wrappers: the most derived class of every COM object, giving it its
// IUnknown. CComObject locks the module while it lives; CComObjectNoLock
// does not (class factories, which must not keep a DLL loaded).
template <class Base>
class CComObjectNoLock : public Base {
 public:
  typedef Base _BaseClass;
  // The unused argument lets CComCreator construct every wrapper in the same way, with new T1(pv).
  explicit CComObjectNoLock(void* = nullptr) {}
  virtual ~CComObjectNoLock() {
    // LONG_MAX / 2 is 1073741823. An AddRef and Release pair during FinalRelease moves the count
    // from -1073741823 to -1073741822 and back, so it does not reach 0 and delete the object a
    // second time.
    this->m_dwRef = -(LONG_MAX / 2);  // guards against a release from FinalRelease
    this->FinalRelease();
  }
  STDMETHOD_(ULONG, AddRef)() { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() {
    // The new count is kept in a local variable because the object may no longer exist when the
    // value is returned.
    ULONG n = this->InternalRelease();
    if (n == 0) delete this;
    return n;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) { return this->_InternalQueryInterface(iid, ppv); }
};

template <class Base>
class CComObject : public Base {
 public:
  typedef Base _BaseClass;
  explicit CComObject(void* = nullptr) { AtlModuleLock(); }
  virtual ~CComObject() {
    this->m_dwRef = -(LONG_MAX / 2);
    this->FinalRelease();
    // The module lock is given up after FinalRelease, so DllCanUnloadNow still reports the DLL as
    // busy while that cleanup runs.
    AtlModuleUnlock();
  }
  STDMETHOD_(ULONG, AddRef)() { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() {
    ULONG n = this->InternalRelease();
    if (n == 0) delete this;
    return n;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) { return this->_InternalQueryInterface(iid, ppv); }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

  // Creates an object with a reference count of 0 after FinalConstruct.
  static HRESULT WINAPI CreateInstance(CComObject<Base>** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    // The nothrow form gives null instead of an exception, which must not cross a COM boundary;
    // the next line turns it into an HRESULT.
    auto* p = new (std::nothrow) CComObject<Base>();
    if (!p) return E_OUTOFMEMORY;
    p->SetVoid(nullptr);
    // Does nothing unless the class uses DECLARE_PROTECT_FINAL_CONSTRUCT, which makes the pair
    // hold one reference during FinalConstruct.
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    if (FAILED(hr)) {
      // The count is 0 here, so the object is deleted directly. The destructor still runs
      // FinalRelease, which must therefore cope with an object whose FinalConstruct stopped
      // halfway.
      delete p;
      return hr;
    }
    *pp = p;
    return hr;
  }
};

// The inner part of an aggregate: its IUnknown calls go to the outer object.
template <class Base>
class CComContainedObject : public Base {
 public:
  typedef Base _BaseClass;
  // The outer pointer is stored without AddRef: the outer object owns the inner one, and a
  // reference back would keep both alive forever. It occupies the same union as m_dwRef, so
  // InternalAddRef must not be used on a contained object.
  explicit CComContainedObject(void* outer) { this->m_pOuterUnknown = static_cast<IUnknown*>(outer); }
  STDMETHOD_(ULONG, AddRef)() { return this->OuterAddRef(); }
  STDMETHOD_(ULONG, Release)() { return this->OuterRelease(); }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) { return this->OuterQueryInterface(iid, ppv); }
  IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// An object created as the inner part of an aggregate: its own IUnknown is
// the non-delegating one the outer object keeps; every other interface
// delegates to the outer object.
template <class contained>
class CComAggObject : public IUnknown, public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  // The outer pointer goes only to the contained part. This wrapper keeps a count of its own,
  // which the outer object holds through the non-delegating IUnknown.
  explicit CComAggObject(void* outer) : m_contained(outer) { AtlModuleLock(); }
  virtual ~CComAggObject() {
    this->m_dwRef = -(LONG_MAX / 2);
    FinalRelease();
    AtlModuleUnlock();
  }
  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  void FinalRelease() { m_contained.FinalRelease(); }

  STDMETHOD_(ULONG, AddRef)() { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() {
    ULONG n = this->InternalRelease();
    if (n == 0) delete this;
    return n;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered with this wrapper, whose AddRef and Release use its own count. Other
    // ids go to the class's table and yield interfaces of m_contained, whose reference calls reach
    // the outer object.
    if (InlineIsEqualUnknown(iid)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppv);
  }
  IUnknown* GetControllingUnknown() { return m_contained.GetControllingUnknown(); }

  // Returns an object with a count of 0, so the caller has to add the first reference. SetVoid and
  // the FinalConstruct protection hooks are not called on this path.
  static HRESULT WINAPI CreateInstance(IUnknown* outer, CComAggObject<contained>** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    auto* p = new (std::nothrow) CComAggObject<contained>(outer);
    if (!p) return E_OUTOFMEMORY;
    HRESULT hr = p->FinalConstruct();
    if (FAILED(hr)) {
      delete p;
      return hr;
    }
    *pp = p;
    return hr;
  }

  CComContainedObject<contained> m_contained;
};

// Works alone or aggregated: alone, its contained part delegates to its own
// non-delegating IUnknown.
template <class contained>
class CComPolyObject : public IUnknown, public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  // The cast to IUnknown* matters because the pointer travels as void* and CComContainedObject
  // reads it back as IUnknown*. Standing alone, a query on a contained interface goes to this
  // wrapper's QueryInterface, which looks in the contained class's table.
  explicit CComPolyObject(void* outer) : m_contained(outer ? outer : static_cast<IUnknown*>(this)) {
    AtlModuleLock();
  }
  virtual ~CComPolyObject() {
    this->m_dwRef = -(LONG_MAX / 2);
    FinalRelease();
    AtlModuleUnlock();
  }
  HRESULT FinalConstruct() {
    // FinalConstruct may hand out and take back references through the
    // controlling unknown; keep the object alive meanwhile.
    InternalAddRef();
    HRESULT hr = m_contained.FinalConstruct();
    // InternalRelease, unlike Release, does not delete, so the count can go from 1 back to 0 with
    // the object intact.
    InternalRelease();
    return hr;
  }
  void FinalRelease() { m_contained.FinalRelease(); }
  using CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>::InternalAddRef;
  using CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS>::InternalRelease;

  STDMETHOD_(ULONG, AddRef)() { return InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() {
    ULONG n = InternalRelease();
    if (n == 0) delete this;
    return n;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (InlineIsEqualUnknown(iid)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppv);
  }
  IUnknown* GetControllingUnknown() { return m_contained.GetControllingUnknown(); }

  static HRESULT WINAPI CreateInstance(IUnknown* outer, CComPolyObject<contained>** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    auto* p = new (std::nothrow) CComPolyObject<contained>(outer);
    if (!p) return E_OUTOFMEMORY;
    HRESULT hr = p->FinalConstruct();
    if (FAILED(hr)) {
      delete p;
      return hr;
    }
    *pp = p;
    return hr;
  }

  CComContainedObject<contained> m_contained;
};

// ---------------------------------------------------------------------------
// Creators: make an object, run FinalConstruct, query the asked interface.
template <class T1>
class CComCreator {
 public:
  static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // pv is the outer unknown for the aggregate wrappers and is ignored by the others; SetVoid
    // below passes it on again for classes such as CComClassFactory.
    T1* p = new (std::nothrow) T1(pv);
    if (!p) return E_OUTOFMEMORY;
    p->SetVoid(pv);
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    // This query adds the first lasting reference, taking the count from 0 to 1. If it fails, no
    // one holds the object, so the delete below covers that case as well as a failed
    // FinalConstruct.
    if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete p;
    return hr;
  }
};

// T1 when there is no outer unknown, T2 when there is one.
template <class T1, class T2>
class CComCreator2 {
 public:
  static HRESULT WINAPI CreateInstance(void* pv, REFIID riid, void** ppv) {
    return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
  }
};

// Stands in for a creator in CComCreator2 where one way of creating the class is refused; hr
// becomes the answer to the caller.
template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT WINAPI CreateInstance(void*, REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return hr;
  }
};

#define DECLARE_AGGREGATABLE(x)                                                                       \
 public:                                                                                              \
  typedef ATL::CComCreator2<ATL::CComCreator<ATL::CComObject<x>>, ATL::CComCreator<ATL::CComAggObject<x>>> \
      _CreatorClass;
// A request with an outer unknown reaches CComFailCreator and gets CLASS_E_NOAGGREGATION, without
// an object being built.
#define DECLARE_NOT_AGGREGATABLE(x) \
 public:                            \
  typedef ATL::CComCreator2<ATL::CComCreator<ATL::CComObject<x>>, ATL::CComFailCreator<CLASS_E_NOAGGREGATION>> _CreatorClass;
#define DECLARE_ONLY_AGGREGATABLE(x) \
 public:                             \
  typedef ATL::CComCreator2<ATL::CComFailCreator<E_FAIL>, ATL::CComCreator<ATL::CComAggObject<x>>> _CreatorClass;
// Uses one wrapper for both cases instead of two, so no choice by outer pointer is needed.
#define DECLARE_POLY_AGGREGATABLE(x) \
 public:                             \
  typedef ATL::CComCreator<ATL::CComPolyObject<x>> _CreatorClass;
// Needed when FinalConstruct passes the object to code that adds and releases references. From a
// count of 0, such a pair would go 0, 1, 0 and delete the object during construction; with the
// extra reference it goes 1, 2, 1.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()                   \
  void InternalFinalConstructAddRef() { InternalAddRef(); } \
  void InternalFinalConstructRelease() { InternalRelease(); }
// Registration texts used by CAtlDllModule::RegisterServer.
#define DECLARE_REGISTRY_INPROC(description, threadingModel)             \
  static const wchar_t* GetObjectDescription() { return description; } \
  static const wchar_t* GetThreadingModel() { return threadingModel; }

// ---------------------------------------------------------------------------
// Class factories
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComGlobalsThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  // The creator function arrives through SetVoid (CComCreator passes it).
  void SetVoid(void* pv) { m_pfnCreateInstance = reinterpret_cast<_ATL_CREATORFUNC*>(pv); }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv);
  STDMETHOD(LockServer)(BOOL lock);

  // Null until SetVoid runs, which CComCreator does before FinalConstruct and before the factory
  // is handed out.
  _ATL_CREATORFUNC* m_pfnCreateInstance = nullptr;
};

// CComObjectNoLock keeps a living factory out of the module's lock count.
#define DECLARE_CLASSFACTORY() \
  typedef ATL::CComCreator<ATL::CComObjectNoLock<ATL::CComClassFactory>> _ClassFactoryCreatorClass;

// Supplies defaults a class can replace by declaring the same name, for example with another
// aggregation macro. CreateInstance goes through T:: so that it picks up the replacement rather
// than the typedef made here.
template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  DECLARE_AGGREGATABLE(T)
  static const CLSID& WINAPI GetObjectCLSID() { return *pclsid; }
  static const wchar_t* GetObjectDescription() { return nullptr; }
  static const wchar_t* GetThreadingModel() { return L"Apartment"; }
  template <class Q>
  static HRESULT CreateInstance(IUnknown* outer, Q** pp) {
    return T::_CreatorClass::CreateInstance(outer, __uuidof(Q), reinterpret_cast<void**>(pp));
  }
  template <class Q>
  static HRESULT CreateInstance(Q** pp) {
    return T::_CreatorClass::CreateInstance(nullptr, __uuidof(Q), reinterpret_cast<void**>(pp));
  }
};

// ---------------------------------------------------------------------------
// The in-process server. Classes join its object map with OBJECT_ENTRY_AUTO
// in a source file of the DLL itself (a registration in a static library is
// dropped by the linker when nothing else in its file is used).
struct _ATL_OBJMAP_ENTRY {
  // Only the address is stored, so the CLSID must live as long as the entry.
  const CLSID* pclsid;
  _ATL_CREATORFUNC* pfnGetClassObject;  // makes the class factory
  _ATL_CREATORFUNC* pfnCreateInstance;  // makes an object
  const wchar_t* (*pfnGetObjectDescription)();
  const wchar_t* (*pfnGetThreadingModel)();
  IUnknown* pCF;  // cached class factory
  _ATL_OBJMAP_ENTRY* pNext;
};

void AtlAddObjectMapEntry(_ATL_OBJMAP_ENTRY* entry);
_ATL_OBJMAP_ENTRY* AtlFirstObjectMapEntry();

// The entry is a static local of the constructor, one for each T, so it outlives the registration
// and can be linked by address. Register a class once: the initializer runs only the first time,
// and a second clsid for the same T would not be stored.
template <class T>
struct CObjectMapRegistration {
  explicit CObjectMapRegistration(const CLSID& clsid) {
    static _ATL_OBJMAP_ENTRY entry = {&clsid,
                                      T::_ClassFactoryCreatorClass::CreateInstance,
                                      T::_CreatorClass::CreateInstance,
                                      T::GetObjectDescription,
                                      T::GetThreadingModel,
                                      nullptr,
                                      nullptr};
    AtlAddObjectMapEntry(&entry);
  }
};

// The class name is pasted into the variable name, so it must be a plain identifier without a
// namespace prefix. The object's constructor does the registering while the DLL's static objects
// are initialized.
#define OBJECT_ENTRY_AUTO(clsid, class) static ATL::CObjectMapRegistration<class> qm_atl_objmap_##class(clsid);

class CAtlDllModule : public CComModule {
 public:
  // From DllMain: remembers the instance on attach, drops cached class
  // factories on detach.
  BOOL DllMain(DWORD reason, HINSTANCE instance);
  HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
  // Class factories made by DECLARE_CLASSFACTORY take no module lock, so a cached one does not
  // turn the answer into S_FALSE.
  HRESULT DllCanUnloadNow() { return AtlModuleLockCount() == 0 ? S_OK : S_FALSE; }
  // Writes or removes CLSID\{clsid} (description, InprocServer32 with this
  // DLL's path and threading model) under root\Software\Classes; root is
  // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
  HRESULT DllRegisterServer(HKEY root = HKEY_LOCAL_MACHINE);
  HRESULT DllUnregisterServer(HKEY root = HKEY_LOCAL_MACHINE);
  void Term();
};

}  // namespace ATL

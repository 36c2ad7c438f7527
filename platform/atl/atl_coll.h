// Collections: CSimpleArray and CSimpleMap (small arrays of plain, byte-
// movable elements), CAtlArray, CAtlList and CAtlMap (the template library's
// array, list and hash map, walked with POSITION values).
#pragma once

#include "atl/atl_base.h"
#include "atl/atl_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

// An opaque iteration position. Other platform layers that need the same
// name test QM_POSITION_DEFINED.
#ifndef QM_POSITION_DEFINED
#define QM_POSITION_DEFINED
struct QmPositionTag;
typedef QmPositionTag* POSITION;
#endif

namespace ATL {

// ---------------------------------------------------------------------------
// CSimpleArray: buffer, count and capacity. Plain records are moved as bytes
// when the buffer grows or an element is inserted or removed; other types
// (CStringW holds a std::wstring, which may point into itself) are moved
// element by element.
template <class T>
class CSimpleArray {
 public:
  CSimpleArray() = default;
  CSimpleArray(const CSimpleArray& other) { CopyFrom(other); }
  CSimpleArray& operator=(const CSimpleArray& other) {
    if (this != &other) {
      RemoveAll();
      CopyFrom(other);
    }
    return *this;
  }
  ~CSimpleArray() { RemoveAll(); }

  int GetSize() const { return m_nSize; }
  T* GetData() const { return m_aT; }
  T& operator[](int i) const { ATLASSERT(i >= 0 && i < m_nSize); return m_aT[i]; }

  // Appends (index -1) or inserts at index. When full the capacity becomes
  // twice the count, at least 2; false, with the array unchanged, when the
  // larger buffer cannot be had or the index is outside 0..count.
  BOOL Add(const T& t, int index = -1) {
    if (index != -1 && (index < 0 || index > m_nSize)) return FALSE;
    if (m_nSize == m_nAllocSize) {
      if (IsInBuffer(&t)) {
        T copy(t);
        return Grow() && Place(copy, index);
      }
      if (!Grow()) return FALSE;
    }
    return Place(t, index);
  }

  BOOL Remove(const T& t) {
    int i = Find(t);
    return i == -1 ? FALSE : RemoveAt(i);
  }

  BOOL RemoveAt(int index) {
    if (index < 0 || index >= m_nSize) return FALSE;
    m_aT[index].~T();
    if (index != m_nSize - 1) Relocate(m_aT + index, m_aT + index + 1, m_nSize - index - 1);
    m_nSize--;
    return TRUE;
  }

  // Frees the buffer; count and capacity become 0.
  void RemoveAll() {
    for (int i = 0; i < m_nSize; i++) m_aT[i].~T();
    free(m_aT);
    m_aT = nullptr;
    m_nSize = 0;
    m_nAllocSize = 0;
  }

  BOOL SetAtIndex(int index, const T& t) {
    if (index < 0 || index >= m_nSize) return FALSE;
    m_aT[index] = t;
    return TRUE;
  }

  int Find(const T& t) const {
    for (int i = 0; i < m_nSize; i++) {
      if (m_aT[i] == t) return i;
    }
    return -1;
  }

 private:
  bool IsInBuffer(const T* p) const { return p >= m_aT && p < m_aT + m_nAllocSize; }

  bool Grow() {
    int capacity = m_nSize * 2 < 2 ? 2 : m_nSize * 2;
    if (m_nSize > INT_MAX / 2 || size_t(capacity) > SIZE_MAX / sizeof(T)) return false;
    if constexpr (std::is_trivially_copyable_v<T>) {
      void* p = realloc(static_cast<void*>(m_aT), size_t(capacity) * sizeof(T));
      if (!p) return false;
      m_aT = static_cast<T*>(p);
    } else {
      T* p = static_cast<T*>(malloc(size_t(capacity) * sizeof(T)));
      if (!p) return false;
      Relocate(p, m_aT, m_nSize);
      free(m_aT);
      m_aT = p;
    }
    m_nAllocSize = capacity;
    return true;
  }

  BOOL Place(const T& t, int index) {
    if (index == -1 || index == m_nSize) {
      new (m_aT + m_nSize) T(t);
    } else {
      Relocate(m_aT + index + 1, m_aT + index, m_nSize - index);
      new (m_aT + index) T(t);
    }
    m_nSize++;
    return TRUE;
  }

  // Moves n elements from src to dst (the ranges may overlap); the source
  // slots are left unconstructed.
  static void Relocate(T* dst, T* src, int n) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      memmove(static_cast<void*>(dst), static_cast<const void*>(src), size_t(n) * sizeof(T));
    } else if (dst < src) {
      for (int i = 0; i < n; i++) {
        new (dst + i) T(std::move(src[i]));
        src[i].~T();
      }
    } else {
      for (int i = n - 1; i >= 0; i--) {
        new (dst + i) T(std::move(src[i]));
        src[i].~T();
      }
    }
  }

  void CopyFrom(const CSimpleArray& other) {
    for (int i = 0; i < other.m_nSize; i++) Add(other.m_aT[i]);
  }

  T* m_aT = nullptr;
  int m_nSize = 0;
  int m_nAllocSize = 0;
};

// ---------------------------------------------------------------------------
// CSimpleMap: an ordered list of key/value pairs, looked up linearly; keys
// are compared with ==. Add appends without looking for the key.
template <class TKey, class TVal>
class CSimpleMap {
 public:
  int GetSize() const { return int(m_keys.size()); }
  BOOL Add(const TKey& key, const TVal& val) {
    m_keys.push_back(key);
    m_vals.push_back(val);
    return TRUE;
  }
  BOOL Remove(const TKey& key) {
    int i = FindKey(key);
    return i == -1 ? FALSE : RemoveAt(i);
  }
  BOOL RemoveAt(int i) {
    if (i < 0 || i >= GetSize()) return FALSE;
    m_keys.erase(m_keys.begin() + i);
    m_vals.erase(m_vals.begin() + i);
    return TRUE;
  }
  void RemoveAll() {
    m_keys.clear();
    m_vals.clear();
  }
  BOOL SetAt(const TKey& key, const TVal& val) {
    int i = FindKey(key);
    if (i == -1) return FALSE;
    m_vals[size_t(i)] = val;
    return TRUE;
  }
  BOOL SetAtIndex(int i, const TKey& key, const TVal& val) {
    if (i < 0 || i >= GetSize()) return FALSE;
    m_keys[size_t(i)] = key;
    m_vals[size_t(i)] = val;
    return TRUE;
  }
  // The value of the key, or a default value when the key is absent.
  TVal Lookup(const TKey& key) const {
    int i = FindKey(key);
    return i == -1 ? TVal() : m_vals[size_t(i)];
  }
  TKey ReverseLookup(const TVal& val) const {
    int i = FindVal(val);
    return i == -1 ? TKey() : m_keys[size_t(i)];
  }
  int FindKey(const TKey& key) const {
    for (size_t i = 0; i < m_keys.size(); i++) {
      if (m_keys[i] == key) return int(i);
    }
    return -1;
  }
  int FindVal(const TVal& val) const {
    for (size_t i = 0; i < m_vals.size(); i++) {
      if (m_vals[i] == val) return int(i);
    }
    return -1;
  }
  TKey& GetKeyAt(int i) { return m_keys[size_t(i)]; }
  const TKey& GetKeyAt(int i) const { return m_keys[size_t(i)]; }
  TVal& GetValueAt(int i) { return m_vals[size_t(i)]; }
  const TVal& GetValueAt(int i) const { return m_vals[size_t(i)]; }

 private:
  std::vector<TKey> m_keys;
  std::vector<TVal> m_vals;
};

// ---------------------------------------------------------------------------
// Element traits: hashing and equality for CAtlMap and CAtlList::Find.
template <class T>
struct CElementTraits {
  static ULONG Hash(const T& e) {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      return ULONG(uint64_t(e) ^ (uint64_t(e) >> 32));
    } else if constexpr (std::is_pointer_v<T>) {
      uintptr_t v = reinterpret_cast<uintptr_t>(e);
      return ULONG(v >> 4) ^ ULONG(uint64_t(v) >> 32);
    } else {
      return ULONG(std::hash<T>()(e));
    }
  }
  static bool CompareElements(const T& a, const T& b) { return a == b; }
};

template <>
struct CElementTraits<GUID> {
  static ULONG Hash(const GUID& g) {
    const ULONG* p = reinterpret_cast<const ULONG*>(&g);
    return p[0] ^ p[1] ^ p[2] ^ p[3];
  }
  static bool CompareElements(const GUID& a, const GUID& b) { return IsEqualGUID(a, b) != 0; }
};

// Case-insensitive string keys.
struct CStringElementTraitsI {
  static ULONG Hash(const CStringW& s) {
    ULONG h = 0;
    for (int i = 0; i < s.GetLength(); i++) h = (h << 5) + h + ULONG(towupper(s[i]));
    return h;
  }
  static bool CompareElements(const CStringW& a, const CStringW& b) { return a.CompareNoCase(b) == 0; }
};

// ---------------------------------------------------------------------------
// An allocator whose argument-less construct leaves plain elements
// uninitialised, so that an array can grow by bytes its caller is about to
// overwrite without paying for clearing them first (payload buffers of
// hundreds of kilobytes, cleared and then overwritten at once).
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// ---------------------------------------------------------------------------
// CAtlArray: a growable array with size_t indices. Not copyable (Copy and
// Append copy explicitly).
template <class E, class ETraits = CElementTraits<E>>
class CAtlArray {
  // Plain elements are stored through DefaultInitAllocator; SetCount and
  // Add still clear what they add, SetCountForOverwrite does not.
  static constexpr bool kPlain = std::is_trivially_default_constructible_v<E>;

 public:
  using Storage = std::vector<E, std::conditional_t<kPlain, DefaultInitAllocator<E>, std::allocator<E>>>;

  CAtlArray() = default;
  CAtlArray(const CAtlArray&) = delete;
  CAtlArray& operator=(const CAtlArray&) = delete;

  size_t GetCount() const { return m_items.size(); }
  bool IsEmpty() const { return m_items.empty(); }
  // Resizes (new elements are value-initialised); false when out of memory.
  bool SetCount(size_t count, int growBy = -1) {
    (void)growBy;
    size_t old = m_items.size();
    if (!Resize(count)) return false;
    if constexpr (kPlain) {
      if (count > old) std::fill(m_items.begin() + ptrdiff_t(old), m_items.end(), E());
    }
    return true;
  }
  // Resizes leaving new plain elements uninitialised: the caller writes
  // every one of them before reading any. False when out of memory.
  bool SetCountForOverwrite(size_t count) { return Resize(count); }
  // Exchanges the whole storage (elements and capacity) with `other`.
  void SwapStorage(Storage& other) noexcept { m_items.swap(other); }
  size_t Add() {
    m_items.push_back(E());
    return m_items.size() - 1;
  }
  size_t Add(const E& e) {
    m_items.push_back(e);
    return m_items.size() - 1;
  }
  size_t Append(const CAtlArray& other) {
    size_t old = m_items.size();
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    return old;
  }
  void Copy(const CAtlArray& other) {
    if (this != &other) m_items = other.m_items;
  }
  const E& GetAt(size_t i) const { ATLASSERT(i < m_items.size()); return m_items[i]; }
  E& GetAt(size_t i) { ATLASSERT(i < m_items.size()); return m_items[i]; }
  void SetAt(size_t i, const E& e) { ATLASSERT(i < m_items.size()); m_items[i] = e; }
  const E& operator[](size_t i) const { return GetAt(i); }
  E& operator[](size_t i) { return GetAt(i); }
  E* GetData() { return m_items.empty() ? nullptr : m_items.data(); }
  const E* GetData() const { return m_items.empty() ? nullptr : m_items.data(); }
  void InsertAt(size_t i, const E& e, size_t count = 1) {
    ATLASSERT(i <= m_items.size());
    m_items.insert(m_items.begin() + ptrdiff_t(i), count, e);
  }
  void InsertArrayAt(size_t i, const CAtlArray* other) {
    m_items.insert(m_items.begin() + ptrdiff_t(i), other->m_items.begin(), other->m_items.end());
  }
  void RemoveAt(size_t i, size_t count = 1) {
    ATLASSERT(i + count <= m_items.size());
    m_items.erase(m_items.begin() + ptrdiff_t(i), m_items.begin() + ptrdiff_t(i + count));
  }
  void RemoveAll() {
    m_items.clear();
    m_items.shrink_to_fit();
  }
  void FreeExtra() { m_items.shrink_to_fit(); }

 private:
  bool Resize(size_t count) {
    try {
      if constexpr (kPlain && std::is_trivially_copyable_v<E>) {
        // The vector would move plain elements one at a time through the
        // allocator's construct when it reallocates; growing a large buffer
        // by small steps (a packet gluing payloads on) made that the cost.
        if (count > m_items.capacity()) {
          Storage grown;
          grown.reserve(std::max(count, std::min(m_items.capacity() * 2, grown.max_size())));
          grown.resize(count);
          if (!m_items.empty()) std::memcpy(grown.data(), m_items.data(), m_items.size() * sizeof(E));
          m_items.swap(grown);
          return true;
        }
      }
      m_items.resize(count);
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
    return true;
  }

  Storage m_items;
};

// ---------------------------------------------------------------------------
// CAtlList: a doubly linked list. A POSITION names a node; it stays valid
// until that node is removed.
template <class E, class ETraits = CElementTraits<E>>
class CAtlList {
  struct Node {
    Node* prev;
    Node* next;
    E value;
  };

 public:
  CAtlList() = default;
  CAtlList(const CAtlList&) = delete;
  CAtlList& operator=(const CAtlList&) = delete;
  ~CAtlList() { RemoveAll(); }

  size_t GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

  POSITION AddHead() { return InsertBetween(nullptr, m_head, E()); }
  POSITION AddHead(const E& e) { return InsertBetween(nullptr, m_head, e); }
  POSITION AddTail() { return InsertBetween(m_tail, nullptr, E()); }
  POSITION AddTail(const E& e) { return InsertBetween(m_tail, nullptr, e); }
  void AddHeadList(const CAtlList* other) {
    for (POSITION p = other->GetTailPosition(); p;) AddHead(other->GetPrev(p));
  }
  void AddTailList(const CAtlList* other) {
    for (POSITION p = other->GetHeadPosition(); p;) AddTail(other->GetNext(p));
  }
  POSITION InsertBefore(POSITION pos, const E& e) {
    Node* n = ToNode(pos);
    return n ? InsertBetween(n->prev, n, e) : AddHead(e);
  }
  POSITION InsertAfter(POSITION pos, const E& e) {
    Node* n = ToNode(pos);
    return n ? InsertBetween(n, n->next, e) : AddTail(e);
  }

  E& GetHead() { ATLASSERT(m_head); return m_head->value; }
  const E& GetHead() const { ATLASSERT(m_head); return m_head->value; }
  E& GetTail() { ATLASSERT(m_tail); return m_tail->value; }
  const E& GetTail() const { ATLASSERT(m_tail); return m_tail->value; }
  E RemoveHead() {
    E e(std::move(m_head->value));
    Unlink(m_head);
    return e;
  }
  E RemoveTail() {
    E e(std::move(m_tail->value));
    Unlink(m_tail);
    return e;
  }
  void RemoveHeadNoReturn() { Unlink(m_head); }
  void RemoveTailNoReturn() { Unlink(m_tail); }
  void RemoveAt(POSITION pos) { Unlink(ToNode(pos)); }
  void RemoveAll() {
    while (m_head) Unlink(m_head);
  }

  POSITION GetHeadPosition() const { return ToPos(m_head); }
  POSITION GetTailPosition() const { return ToPos(m_tail); }
  // Returns the element at pos and moves pos to the next (null at the end).
  E& GetNext(POSITION& pos) {
    Node* n = ToNode(pos);
    pos = ToPos(n->next);
    return n->value;
  }
  const E& GetNext(POSITION& pos) const {
    Node* n = ToNode(pos);
    pos = ToPos(n->next);
    return n->value;
  }
  E& GetPrev(POSITION& pos) {
    Node* n = ToNode(pos);
    pos = ToPos(n->prev);
    return n->value;
  }
  const E& GetPrev(POSITION& pos) const {
    Node* n = ToNode(pos);
    pos = ToPos(n->prev);
    return n->value;
  }
  E& GetAt(POSITION pos) { return ToNode(pos)->value; }
  const E& GetAt(POSITION pos) const { return ToNode(pos)->value; }
  void SetAt(POSITION pos, const E& e) { ToNode(pos)->value = e; }

  POSITION Find(const E& e, POSITION after = nullptr) const {
    for (Node* n = after ? ToNode(after)->next : m_head; n; n = n->next) {
      if (ETraits::CompareElements(n->value, e)) return ToPos(n);
    }
    return nullptr;
  }
  POSITION FindIndex(size_t index) const {
    Node* n = m_head;
    for (size_t i = 0; n && i < index; i++) n = n->next;
    return ToPos(n);
  }
  void MoveToHead(POSITION pos) {
    Node* n = ToNode(pos);
    if (n == m_head) return;
    Detach(n);
    Link(n, nullptr, m_head);
  }
  void MoveToTail(POSITION pos) {
    Node* n = ToNode(pos);
    if (n == m_tail) return;
    Detach(n);
    Link(n, m_tail, nullptr);
  }
  void SwapElements(POSITION a, POSITION b) { std::swap(ToNode(a)->value, ToNode(b)->value); }

 private:
  static Node* ToNode(POSITION p) { return reinterpret_cast<Node*>(p); }
  static POSITION ToPos(Node* n) { return reinterpret_cast<POSITION>(n); }

  POSITION InsertBetween(Node* prev, Node* next, const E& e) {
    Node* n = new Node{nullptr, nullptr, e};
    Link(n, prev, next);
    m_count++;
    return ToPos(n);
  }
  void Link(Node* n, Node* prev, Node* next) {
    n->prev = prev;
    n->next = next;
    (prev ? prev->next : m_head) = n;
    (next ? next->prev : m_tail) = n;
  }
  void Detach(Node* n) {
    (n->prev ? n->prev->next : m_head) = n->next;
    (n->next ? n->next->prev : m_tail) = n->prev;
  }
  void Unlink(Node* n) {
    ATLASSERT(n);
    Detach(n);
    delete n;
    m_count--;
  }

  Node* m_head = nullptr;
  Node* m_tail = nullptr;
  size_t m_count = 0;
};

// ---------------------------------------------------------------------------
// CAtlMap: a hash map with chained buckets. Iteration (GetStartPosition,
// GetNext) walks the buckets in order; the order is not the insertion order.
template <class K, class V, class KTraits = CElementTraits<K>, class VTraits = CElementTraits<V>>
class CAtlMap {
 public:
  class CPair {
   public:
    const K m_key;
    V m_value;

   protected:
    CPair(const K& key) : m_key(key), m_value() {}
    friend class CAtlMap;
  };

 private:
  struct Node : CPair {
    Node(const K& key, ULONG hash) : CPair(key), m_hash(hash) {}
    Node* m_next = nullptr;
    ULONG m_hash;
  };

 public:
  explicit CAtlMap(UINT bins = 17) : m_bins(bins ? bins : 17, nullptr) {}
  CAtlMap(const CAtlMap&) = delete;
  CAtlMap& operator=(const CAtlMap&) = delete;
  ~CAtlMap() { RemoveAll(); }

  size_t GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

  bool Lookup(const K& key, V& value) const {
    const CPair* p = Lookup(key);
    if (!p) return false;
    value = p->m_value;
    return true;
  }
  const CPair* Lookup(const K& key) const { return FindNode(key); }
  CPair* Lookup(const K& key) { return FindNode(key); }
  V& operator[](const K& key) { return GetOrAdd(key)->m_value; }
  POSITION SetAt(const K& key, const V& value) {
    Node* n = GetOrAdd(key);
    n->m_value = value;
    return ToPos(n);
  }
  void SetValueAt(POSITION pos, const V& value) { ToNode(pos)->m_value = value; }

  bool RemoveKey(const K& key) {
    ULONG h = KTraits::Hash(key);
    Node** link = &m_bins[h % m_bins.size()];
    for (Node* n = *link; n; link = &n->m_next, n = n->m_next) {
      if (n->m_hash == h && KTraits::CompareElements(n->m_key, key)) {
        *link = n->m_next;
        delete n;
        m_count--;
        return true;
      }
    }
    return false;
  }
  void RemoveAtPos(POSITION pos) { RemoveKey(ToNode(pos)->m_key); }
  void RemoveAll() {
    for (Node*& head : m_bins) {
      while (head) {
        Node* next = head->m_next;
        delete head;
        head = next;
      }
    }
    m_count = 0;
  }

  POSITION GetStartPosition() const { return ToPos(FirstFrom(0)); }
  // Each returns the pair at pos and moves pos to the next pair (null at end).
  CPair* GetNext(POSITION& pos) {
    Node* n = ToNode(pos);
    pos = ToPos(After(n));
    return n;
  }
  const CPair* GetNext(POSITION& pos) const {
    Node* n = ToNode(pos);
    pos = ToPos(After(n));
    return n;
  }
  void GetNextAssoc(POSITION& pos, K& key, V& value) const {
    const CPair* p = GetNext(pos);
    key = p->m_key;
    value = p->m_value;
  }
  const K& GetNextKey(POSITION& pos) const { return GetNext(pos)->m_key; }
  V& GetNextValue(POSITION& pos) { return GetNext(pos)->m_value; }
  const K& GetKeyAt(POSITION pos) const { return ToNode(pos)->m_key; }
  V& GetValueAt(POSITION pos) { return ToNode(pos)->m_value; }
  const V& GetValueAt(POSITION pos) const { return ToNode(pos)->m_value; }
  const CPair* GetAt(POSITION pos) const { return ToNode(pos); }
  CPair* GetAt(POSITION pos) { return ToNode(pos); }

 private:
  static Node* ToNode(POSITION p) { return reinterpret_cast<Node*>(p); }
  static POSITION ToPos(const Node* n) { return reinterpret_cast<POSITION>(const_cast<Node*>(n)); }

  Node* FindNode(const K& key) const {
    ULONG h = KTraits::Hash(key);
    for (Node* n = m_bins[h % m_bins.size()]; n; n = n->m_next) {
      if (n->m_hash == h && KTraits::CompareElements(n->m_key, key)) return n;
    }
    return nullptr;
  }
  Node* GetOrAdd(const K& key) {
    if (Node* n = FindNode(key)) return n;
    if (m_count >= m_bins.size() * 2) Rehash(m_bins.size() * 2 + 1);
    ULONG h = KTraits::Hash(key);
    Node* n = new Node(key, h);
    Node*& head = m_bins[h % m_bins.size()];
    n->m_next = head;
    head = n;
    m_count++;
    return n;
  }
  void Rehash(size_t bins) {
    std::vector<Node*> fresh(bins, nullptr);
    for (Node* head : m_bins) {
      while (head) {
        Node* next = head->m_next;
        Node*& slot = fresh[head->m_hash % bins];
        head->m_next = slot;
        slot = head;
        head = next;
      }
    }
    m_bins.swap(fresh);
  }
  Node* FirstFrom(size_t bin) const {
    for (; bin < m_bins.size(); bin++) {
      if (m_bins[bin]) return m_bins[bin];
    }
    return nullptr;
  }
  Node* After(const Node* n) const { return n->m_next ? n->m_next : FirstFrom(n->m_hash % m_bins.size() + 1); }

  std::vector<Node*> m_bins;
  size_t m_count = 0;
};

}  // namespace ATL

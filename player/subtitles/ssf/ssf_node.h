// The ssf definition tree.
//
// Nodes alternate by level: a Reference (an anonymous block, "{...}" in the
// file) holds definitions; a Definition holds references (its blocks) and
// other definitions (those it refers to by name). The root of a file is a
// Reference. A node may be listed as a child by several nodes.
//
// Ownership: the NodeFactory owns every node it creates and deletes them in
// RemoveAll, Rollback and its destructor; children lists and parent
// pointers never own. The merged members Definition::GetChild hands out
// are owned by the member cache of the definition that made them.
//
// Members of a definition are found through GetChildDefs, in merge order:
// the defaults of its type (the definition named like the type, one level),
// then its blocks' definitions and what the definitions it refers to lend,
// ordered by priority (low, normal, high) within one level. GetChild merges
// them: the last value wins, members after it accumulate.
//
// Invariants kept against hostile files: a definition never refers to
// itself, directly or through others (AddTail refuses it); a walk over
// references is bounded in depth and in work; a cached member is refreshed
// whenever any registered node changed since it was merged; and a node that
// Rollback deletes is first unlinked from every node that lists it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ssf_exception.h"
#include "ssf_stream.h"

namespace ssf {

class NodeFactory;
class Definition;
class Reference;

enum NodePriority { PriorityLow = 0, PriorityNormal = 1, PriorityHigh = 2 };

// Named constants and time offsets: case-sensitive names to values.
template <class T>
class NameMap : public std::map<std::wstring, T> {};

// A text split at a separator. Mode 0 trims the pieces and keeps the
// non-empty ones, 1 keeps the non-empty pieces as they are, 2 keeps every
// piece; a limit above 0 stops after that many pieces (the rest dropped).
class SplitList {
 public:
  SplitList(const std::wstring& text, const std::wstring& separator, int mode = 0, size_t limit = 0);
  SplitList(const std::wstring& text, wchar_t separator, int mode = 0, size_t limit = 0)
      : SplitList(text, std::wstring(1, separator), mode, limit) {}
  size_t size() const { return m_pieces.size(); }
  const std::wstring& GetString(size_t i) const;  // raises "Index out of bounds"
  float GetFloat(size_t i) const;                 // wcstod: no number reads 0

 private:
  std::vector<std::wstring> m_pieces;
};

template <class T>
struct Number {
  T value = 0;
  int sign = 0;  // +1 "+", -1 "-", 0 none; not 0: relative
  std::wstring unit;
};

struct TimeSpan {
  Number<float> start, stop;
};

// A type name. The factory keeps each text once and every node of that
// type points to it: a file has a few dozen types and a great many nodes.
class TypeName {
 public:
  TypeName() = default;  // "?": not known
  explicit TypeName(const std::wstring* text) : m_text(text) {}
  const std::wstring& str() const { return m_text ? *m_text : Unknown(); }
  operator const std::wstring&() const { return str(); }
  const wchar_t* c_str() const { return str().c_str(); }
  bool empty() const { return str().empty(); }
  bool operator==(const std::wstring& other) const { return str() == other; }
  bool operator==(const wchar_t* other) const { return str() == other; }
  bool operator!=(const std::wstring& other) const { return str() != other; }

 private:
  static const std::wstring& Unknown();
  const std::wstring* m_text = nullptr;  // owned by the factory
};

// Bookkeeping of one walk over references (GetChildDefs): its depth and
// how many nodes it has visited, both bounded.
struct DefWalk {
  int depth = 0;
  size_t visits = 0;
};

class Node {
 public:
  Node(NodeFactory* factory, std::wstring name);
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual void AddTail(Node* node);
  // Appends the member definitions (of `type`, or all) in merge order.
  void GetChildDefs(std::vector<Definition*>& out, const wchar_t* type = nullptr, bool first = true);
  virtual void Dump(OutputStream& s, int level = 0, bool last = false) = 0;

  virtual Definition* AsDefinition() const { return nullptr; }
  virtual Reference* AsReference() const { return nullptr; }

  bool IsTypeUnknown() const { return m_type.empty() || m_type == L"?"; }
  bool IsNameUnknown() const { return m_name.empty() || (m_name[0] >= L'0' && m_name[0] <= L'9'); }
  bool IsType(const std::wstring& type) const { return m_type == type; }
  void SetType(const std::wstring& type);

  // Children by name (names are unique within a factory).
  bool HasChild(const Node* node) const;
  Node* FindChild(const std::wstring& name) const;

  NodeFactory* m_pFactory;  // not owned
  Node* m_parent = nullptr;  // not owned; null for the root
  std::vector<Node*> m_nodes;  // children, not owned
  TypeName m_type;
  std::wstring m_name;
  NodePriority m_priority = PriorityNormal;
  bool m_predefined = false;

 protected:
  friend class NodeFactory;
  friend class Definition;
  virtual void CollectDefs(std::vector<Definition*>& out, const wchar_t* type, bool first, DefWalk& walk);
  // True for the unregistered definitions of a member cache: changing them
  // is not a change of the tree.
  bool m_cached = false;
  // The nodes whose children lists hold this one, so that deleting it can
  // unlink it everywhere: nearly always one, kept without an allocation.
  void AddContainer(Node* container);
  void RemoveContainer(Node* container);
  std::vector<Node*> Containers() const;
  void ClearChildren();

 private:
  // Long children lists (the root's) are also indexed by name, made on the
  // first lookup; short ones are scanned. Few nodes have either that index
  // or more than one container: both live apart, made when needed.
  static constexpr size_t kIndexFrom = 16;
  struct Extra {
    std::unique_ptr<std::unordered_map<std::wstring, Node*>> index;
    std::vector<Node*> moreContainers;
  };
  Extra& Extras() const;
  void IndexChildren() const;
  std::unordered_map<std::wstring, Node*>* Index() const { return m_extra ? m_extra->index.get() : nullptr; }
  Node* m_container = nullptr;
  mutable std::unique_ptr<Extra> m_extra;
};

class Reference : public Node {
 public:
  using Node::Node;
  void Dump(OutputStream& s, int level = 0, bool last = false) override;
  Reference* AsReference() const override { return const_cast<Reference*>(this); }

 protected:
  void CollectDefs(std::vector<Definition*>& out, const wchar_t* type, bool first, DefWalk& walk) override;
};

class Definition : public Node {
 public:
  enum ValueType : uint8_t { NoValue = 0, StringValue = 1, NumberValue = 2, BooleanValue = 3, BlockValue = 4 };

  Definition(NodeFactory* factory, std::wstring name);
  ~Definition() override;

  void AddTail(Node* node) override;
  void Dump(OutputStream& s, int level = 0, bool last = false) override;
  Definition* AsDefinition() const override { return const_cast<Definition*>(this); }

  // The merged member of that type; an empty definition when absent.
  Definition& GetChild(const std::wstring& type);
  Definition& operator[](const wchar_t* type) { return GetChild(type); }
  // The definition whose value the merged member of that type takes, or
  // null when that member holds no value. Nothing is merged or cached: for
  // reading a value once.
  Definition* FindValue(const std::wstring& type);

  bool IsValue(ValueType type = NoValue) const { return type == NoValue ? m_status != NoValue : m_status == type; }
  bool IsVisible(const Definition* def) const;
  // Whether `target` is this definition or one it refers to, at any depth.
  bool RefersTo(const Definition* target) const;
  // Whether adding `target` as a member would make a definition refer to
  // itself. Cheap unless something already refers to this definition.
  bool WouldCycle(const Definition* target) const {
    return target == this || (m_referrers > 0 && target->RefersTo(this));
  }

  void SetAsValue(ValueType type, const std::wstring& value, const std::wstring& unit = L"");
  void SetAsNumber(const std::wstring& value, const std::wstring& unit = L"");
  Definition* SetChildAsValue(const std::wstring& path, ValueType type, const std::wstring& value,
                              const std::wstring& unit = L"");
  Definition* SetChildAsNumber(const std::wstring& path, const std::wstring& value, const std::wstring& unit = L"");

  std::wstring GetAsString() const;
  template <class T>
  void GetAsNumber(Number<T>& n, const NameMap<T>* constants = nullptr);
  float GetAsFloat(const NameMap<float>* constants = nullptr);
  bool GetAsBoolean() const;
  bool GetAsTime(TimeSpan& t, NameMap<float>& offsets, const NameMap<float>* constants = nullptr, int defaultId = 0);

  // Marks the cached member of that type (or all) to be merged again; the
  // objects stay, so references handed out remain valid.
  void ClearCache(const wchar_t* type = nullptr);

  ValueType m_status = NoValue;
  bool m_autotype = false;  // type taken over from a referenced definition

 private:
  // Kept beside the flags above, where a definition has room to spare.
  int m_referrers = 0;  // how many definitions list this one as a member

 public:
  std::wstring m_value, m_unit;

 protected:
  void CollectDefs(std::vector<Definition*>& out, const wchar_t* type, bool first, DefWalk& walk) override;

 private:
  void Merge(Definition& into, const std::wstring& type);
  void MakeCurrent();
  void SetValueFields(ValueType type, const std::wstring& value, const std::wstring& unit);

  // The value read as a number, kept until the value changes: the
  // magnitude, and whether a time unit made it seconds.
  struct NumberMemo {
    float magnitude = 0;
    bool seconds = false;
    bool valid = false;
  } m_memo;
  // Made on the first GetChild (most definitions are never asked), or when
  // the definition is itself a cached member: then the definition whose
  // cache owns it, and the factory's generation it was merged at (0: to be
  // merged again).
  struct Cache {
    std::map<std::wstring, std::unique_ptr<Definition>, std::less<>> members;
    Definition* owner = nullptr;
    uint64_t mergedAt = 0;
  };
  std::unique_ptr<Cache> m_cache;
  friend class Node;
  friend class NodeFactory;
};

class NodeFactory {
 public:
  NodeFactory();
  virtual ~NodeFactory();
  NodeFactory(const NodeFactory&) = delete;
  NodeFactory& operator=(const NodeFactory&) = delete;

  virtual void RemoveAll();

  Reference* CreateRootRef();
  Reference* GetRoot() const { return m_root; }
  Reference* CreateRef(Definition* parent);
  Definition* CreateDef(Reference* parent = nullptr, const std::wstring& type = L"", std::wstring name = L"",
                        NodePriority priority = PriorityNormal);
  Definition* GetDefByName(const std::wstring& name) const;
  void GetNewDefs(std::vector<Definition*>& out) const;
  void Commit() { m_committed = m_all.size(); }
  void Rollback();
  void SetPredefined(bool predefined) { m_predefined = predefined; }
  void Dump(OutputStream& s) const;
  std::wstring GenName();
  TypeName InternType(const std::wstring& type);

  // Changes with every change of a registered node; member caches merged
  // under another value are merged again.
  uint64_t Generation() const { return m_generation; }
  void Touch() { ++m_generation; }

 private:
  Node* Adopt(std::unique_ptr<Node> node);
  void DeleteLast();

  // Interned type names (TypeName); they outlive every node.
  std::unordered_set<std::wstring> m_types;
  Reference* m_root = nullptr;
  // Every node in creation order; those from m_committed on came after the
  // last Commit (Rollback deletes them from the back). Only definitions
  // with names of their own are found by name: generated names start with
  // a digit, which no name in a file can.
  std::vector<std::unique_ptr<Node>> m_all;
  size_t m_committed = 0;
  std::unordered_map<std::wstring, Definition*> m_named;
  bool m_predefined = false;
  uint64_t m_counter = 0;
  uint64_t m_generation = 1;
  // Set once a walk over references ran past its bounds: only a hostile
  // file does that, and walking it again would only cost the same again.
  bool m_walkOverrun = false;
  friend class Node;
};

}  // namespace ssf

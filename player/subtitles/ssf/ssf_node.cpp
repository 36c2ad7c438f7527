/*
 * Builds the ssf definition tree, merges the members of a definition on demand and writes the tree
 * back as text. NodeFactory creates and owns the registered nodes, and AddTail links them and
 * records on a child which nodes list it. Definition::GetChild gathers matching definitions in
 * priority order through CollectDefs and merges them into a cached object. Changes to registered
 * nodes raise the factory's generation, and a cached object stamped with an older one is merged
 * again when it is next asked for. The container records let Rollback unlink the nodes made since
 * the last Commit before it deletes them.
 */
#include "ssf_node.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <unordered_set>

namespace ssf {

namespace {

// Bounds of one walk over references. Files written by people nest a few
// levels and merge a few dozen members; these only stop hostile files
// (chains of references, or diamonds that multiply the paths) from taking
// the stack or unbounded time.
constexpr int kMaxWalkDepth = 256;
// Counted over the whole walk, not per level: 256 levels alone would still allow a number of paths
// that doubles with each diamond.
constexpr size_t kMaxWalkVisits = size_t(1) << 18;

void EraseAll(std::vector<Node*>& list, const Node* node) { list.erase(std::remove(list.begin(), list.end(), node), list.end()); }

}  // namespace

// Node

Node::Node(NodeFactory* factory, std::wstring name) : m_pFactory(factory), m_name(std::move(name)) {}

Node::~Node() = default;

void Node::AddTail(Node* node) {
  // A node already listed moves to the end, so [a, b, c] plus a gives [b, c, a]. Its container
  // record and index entry stay right, since neither depends on the position.
  if (HasChild(node)) {
    EraseAll(m_nodes, node);
    m_nodes.push_back(node);
  } else {
    // A block holds a few definitions: room for them at once.
    if (m_nodes.empty() && AsReference()) m_nodes.reserve(4);
    m_nodes.push_back(node);
    if (auto* index = Index()) (*index)[node->m_name] = node;
    // Cached members borrow their children, so a child keeps no record of them. Registering them
    // would leave a dangling container once the cache is gone.
    if (!m_cached) node->AddContainer(this);
  }
  if (!m_cached) m_pFactory->Touch();
}

// Runs from const lookups, hence the mutable m_extra. Once made, the index must follow m_nodes:
// AddTail adds to it, DeleteLast erases from it and ClearChildren drops it.
void Node::IndexChildren() const {
  if (Index()) return;
  auto index = std::make_unique<std::unordered_map<std::wstring, Node*>>();
  index->reserve(m_nodes.size() * 2);
  for (Node* n : m_nodes) (*index)[n->m_name] = n;
  Extras().index = std::move(index);
}

bool Node::HasChild(const Node* node) const {
  if (m_nodes.size() < kIndexFrom) return std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
  IndexChildren();
  auto it = Index()->find(node->m_name);
  // The name only finds a candidate; the pointers must match too, as in the scan of short lists,
  // because a node of another factory could carry the same name.
  return it != Index()->end() && it->second == node;
}

Node* Node::FindChild(const std::wstring& name) const {
  if (m_nodes.size() < kIndexFrom) {
    for (Node* n : m_nodes)
      if (n->m_name == name) return n;
    return nullptr;
  }
  IndexChildren();
  auto it = Index()->find(name);
  return it == Index()->end() ? nullptr : it->second;
}

// Leaves the children's container records alone. For a registered node the caller must remove
// those first, as SetAsValue does.
void Node::ClearChildren() {
  m_nodes.clear();
  if (m_extra) m_extra->index.reset();
}

void Node::AddContainer(Node* container) {
  if (!m_container) {
    m_container = container;
    return;
  }
  Extras().moreContainers.push_back(container);
}

// Refills m_container from the spare list when it falls free, because AddContainer and Containers
// take m_container as the first place to look. The order of containers is not kept.
void Node::RemoveContainer(Node* container) {
  if (m_container == container) {
    m_container = nullptr;
    if (m_extra && !m_extra->moreContainers.empty()) {
      m_container = m_extra->moreContainers.back();
      m_extra->moreContainers.pop_back();
    }
  } else if (m_extra) {
    EraseAll(m_extra->moreContainers, container);
  }
}

std::vector<Node*> Node::Containers() const {
  std::vector<Node*> out;
  if (m_container) out.push_back(m_container);
  if (m_extra) out.insert(out.end(), m_extra->moreContainers.begin(), m_extra->moreContainers.end());
  return out;
}

Node::Extra& Node::Extras() const {
  if (!m_extra) m_extra = std::make_unique<Extra>();
  return *m_extra;
}

void Node::SetType(const std::wstring& type) { m_type = m_pFactory->InternType(type); }

const std::wstring& TypeName::Unknown() {
  static const std::wstring unknown = L"?";
  return unknown;
}

// Appends to `out` without clearing it, and an exception may leave part of the result there. After
// one overrun the factory refuses further walks until RemoveAll resets the flag.
void Node::GetChildDefs(std::vector<Definition*>& out, const wchar_t* type, bool first) {
  if (m_pFactory->m_walkOverrun) throw Exception(L"definitions refer to each other too deeply");
  DefWalk walk;
  try {
    CollectDefs(out, type, first, walk);
  } catch (Exception&) {
    // An exception skips the decrement at the end of CollectDefs, so the depth that broke the
    // bound is still readable here. Exceptions with another cause leave both counts within bounds
    // and do not set the flag.
    if (walk.depth > kMaxWalkDepth || walk.visits > kMaxWalkVisits) m_pFactory->m_walkOverrun = true;
    throw;
  }
}

void Node::CollectDefs(std::vector<Definition*>& out, const wchar_t* type, bool first, DefWalk& walk) {
  if (++walk.depth > kMaxWalkDepth) throw Exception(L"definitions refer to each other too deeply");
  // Each member's whole contribution goes to the bin of its priority; the
  // bins follow each other low, normal, high: one pass per priority
  // appends in that order without bins of their own.
  Definition* defaults = first ? m_pFactory->GetDefByName(m_type.str()) : nullptr;
  // Only the child's own priority is compared here. Blocks are created with normal priority, so
  // for the blocks {!a: 1;} {a: 2;} the order is 1, 2 and the second wins: "!" ranks a definition
  // within its block, not across blocks.
  for (int priority = PriorityLow; priority <= PriorityHigh; ++priority) {
    // Defaults come before the node's own members of equal priority, so the latter win. Passing
    // false for `first` keeps the defaults from pulling in defaults of their own.
    if (defaults && defaults->m_priority == priority) defaults->CollectDefs(out, type, false, walk);
    for (Node* child : m_nodes) {
      if (child->m_priority != priority) continue;
      if (++walk.visits > kMaxWalkVisits) throw Exception(L"too many members to merge");
      child->CollectDefs(out, type, false, walk);
    }
  }
  --walk.depth;
}

// Reference

void Reference::CollectDefs(std::vector<Definition*>& out, const wchar_t* type, bool, DefWalk& walk) {
  // The definitions of a block are listed, not entered, so this is where the recursion ends and
  // where `type` filters. A null type lets all of them through.
  for (int priority = PriorityLow; priority <= PriorityHigh; ++priority) {
    for (Node* child : m_nodes) {
      Definition* def = child->AsDefinition();
      if (!def || def->m_priority != priority || (type && !def->IsType(type))) continue;
      if (++walk.visits > kMaxWalkVisits) throw Exception(L"too many members to merge");
      out.push_back(def);
    }
  }
}

void Reference::Dump(OutputStream& s, int level, bool) {
  if (m_predefined) return;
  s.WriteString(L" {\n");
  std::vector<Definition*> defs;
  for (Node* child : m_nodes)
    if (Definition* def = child->AsDefinition()) defs.push_back(def);
  for (size_t i = 0; i < defs.size(); ++i) defs[i]->Dump(s, level + 1, i + 1 == defs.size());
  // Four blanks per level, so the brace lines up with the head of the definition that holds the
  // block. That definition writes the closing ";" and line feed.
  s.WriteString(std::wstring(size_t(level) * 4, L' '));
  s.WriteString(L"}");
}

// Definition

Definition::Definition(NodeFactory* factory, std::wstring name) : Node(factory, std::move(name)) {}

Definition::~Definition() = default;

// Uses a stack of its own instead of recursion, so long chains cannot exhaust the call stack, and
// `seen` keeps diamonds from being walked twice. Only definitions listed directly are followed;
// blocks are passed over because CollectDefs does not enter the definitions inside them either.
bool Definition::RefersTo(const Definition* target) const {
  std::vector<const Definition*> stack{this};
  std::unordered_set<const Definition*> seen;
  while (!stack.empty()) {
    const Definition* d = stack.back();
    stack.pop_back();
    if (d == target) return true;
    if (!seen.insert(d).second) continue;
    for (const Node* n : d->m_nodes)
      if (const Definition* c = n->AsDefinition()) stack.push_back(c);
  }
  return false;
}

void Definition::AddTail(Node* node) {
  Definition* def = node->AsDefinition();
  // Only a definition that something refers to can be reached back from the
  // one added; the others need no walk.
  if (def && !m_cached && WouldCycle(def))
    throw Exception(L"circular reference to '%ls'", def->m_name.substr(0, 256).c_str());
  // Members replace a value. This comes after the cycle check, so a refused node leaves the
  // definition as it was.
  m_status = NoValue;
  // An untyped definition takes the type of the first typed node added. m_autotype makes Dump
  // leave that type out, since it was not written in the text.
  if (IsTypeUnknown() && !node->IsTypeUnknown()) {
    m_type = node->m_type;
    m_autotype = true;
  }
  ClearCache(node->m_type.c_str());
  // Must be asked before the node is added, when the answer can still be no. Listing a member
  // again then does not raise m_referrers twice, while unlinking lowers it once.
  const bool wasChild = HasChild(node);
  Node::AddTail(node);
  if (def && !wasChild && !m_cached) ++def->m_referrers;
}

void Definition::CollectDefs(std::vector<Definition*>& out, const wchar_t* type, bool first, DefWalk& walk) {
  MakeCurrent();
  Node::CollectDefs(out, type, first, walk);
}

// Does something only for cached members, which have an owner. The owner keeps this very object
// under m_type, so its GetChild merges it again in place; it first makes itself current, so nested
// members are refreshed from the outermost inwards.
void Definition::MakeCurrent() {
  if (m_cache && m_cache->owner && m_cache->mergedAt != m_pFactory->Generation()) m_cache->owner->GetChild(m_type);
}

// The object for a type is made once and merged again in place, so the reference stays valid as
// long as this definition and its cache live, though its content may change. A type without any
// definition gives an empty one, not an error.
Definition& Definition::GetChild(const std::wstring& type) {
  MakeCurrent();
  if (!m_cache) m_cache = std::make_unique<Cache>();
  std::unique_ptr<Definition>& cached = m_cache->members[type];
  if (cached && cached->m_cache->mergedAt == m_pFactory->Generation()) return *cached;
  if (!cached) {
    cached = std::make_unique<Definition>(m_pFactory, std::wstring());
    cached->m_cached = true;
    cached->m_cache = std::make_unique<Cache>();
    cached->m_cache->owner = this;
    cached->SetType(type);
  }
  Merge(*cached, type);
  // Stamped after the merge, so that a merge that throws leaves the member due for another try.
  cached->m_cache->mergedAt = m_pFactory->Generation();
  return *cached;
}

Definition* Definition::FindValue(const std::wstring& type) {
  MakeCurrent();
  std::vector<Definition*> defs;
  GetChildDefs(defs, type.c_str(), true);
  // Merging takes the value of the last member, and none when the last
  // one has members instead.
  return !defs.empty() && defs.back()->IsValue() ? defs.back() : nullptr;
}

void Definition::Merge(Definition& into, const std::wstring& type) {
  into.ClearChildren();
  into.SetValueFields(NoValue, std::wstring(), std::wstring());
  into.m_priority = PriorityLow;
  into.m_parent = nullptr;
  std::vector<Definition*> defs;
  GetChildDefs(defs, type.c_str(), true);
  std::vector<Node*> merged;
  for (Definition* d : defs) {
    into.m_priority = d->m_priority;
    into.m_parent = d->m_parent;
    // A value discards the members gathered so far, and members discard a value. The sequence {x},
    // 5, {y} ends as {y} without a value; {x}, {y}, 5 ends as the value 5 without members.
    if (d->IsValue()) {
      merged.clear();
      into.SetValueFields(d->m_status, d->m_value, d->m_unit);
    } else {
      into.m_status = NoValue;
      merged.insert(merged.end(), d->m_nodes.begin(), d->m_nodes.end());
    }
  }
  into.ClearChildren();
  // Set directly instead of through AddTail: the nodes are borrowed from the merged definitions.
  // Rollback does not unlink them here; its Touch makes this list stale instead.
  into.m_nodes = std::move(merged);
}

void Definition::ClearCache(const wchar_t* type) {
  if (!m_cache) return;
  if (!type) {
    // Generations start at 1 and only rise, so 0 never matches and forces a merge.
    for (auto& [name, def] : m_cache->members) def->m_cache->mergedAt = 0;
    return;
  }
  auto it = m_cache->members.find(std::wstring_view(type));
  if (it != m_cache->members.end()) it->second->m_cache->mergedAt = 0;
}

// Searches the lists of the enclosing nodes from the parent up to the root. The definition's own
// children do not count.
bool Definition::IsVisible(const Definition* def) const {
  for (const Node* p = m_parent; p; p = p->m_parent)
    if (p->HasChild(def)) return true;
  return false;
}

void Definition::SetValueFields(ValueType type, const std::wstring& value, const std::wstring& unit) {
  m_status = type;
  m_value = value;
  m_unit = unit;
  // The number kept from the old text must not outlive it.
  m_memo.valid = false;
}

void Definition::SetAsValue(ValueType type, const std::wstring& value, const std::wstring& unit) {
  for (Node* child : m_nodes) {
    // The children of a cached member never recorded it as a container or counted it in
    // m_referrers, so there is nothing to undo.
    if (m_cached) continue;
    child->RemoveContainer(this);
    if (Definition* d = child->AsDefinition()) --d->m_referrers;
  }
  ClearChildren();
  SetValueFields(type, value, unit);
  if (!m_cached) m_pFactory->Touch();
}

// The text is stored first and then read once as a number, with the result dropped. If that read
// throws, the value is already set.
void Definition::SetAsNumber(const std::wstring& value, const std::wstring& unit) {
  SetAsValue(NumberValue, value, unit);
  Number<float> n;
  GetAsNumber(n);
}

// Walks the path from this definition, making blocks and definitions where they are missing: "a.b"
// sets b inside a. Empty pieces are dropped, so "a..b" means the same, and an empty path sets this
// definition itself.
Definition* Definition::SetChildAsValue(const std::wstring& path, ValueType type, const std::wstring& value,
                                        const std::wstring& unit) {
  SplitList pieces(path, L'.', 1);
  Definition* current = this;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::wstring& piece = pieces.GetString(i);
    // Only a block at the end of the list is reused. After a definition referred to by name a new
    // block is opened, so that what is set here comes later in the merge order than what that
    // definition lends.
    if (current->m_nodes.empty() || !current->m_nodes.back()->AsReference()) m_pFactory->CreateRef(current);
    Reference* block = current->m_nodes.back()->AsReference();
    Definition* found = nullptr;
    for (Node* n : block->m_nodes) {
      if (Definition* d = n->AsDefinition(); d && d->IsType(piece)) {
        found = d;
        break;
      }
    }
    // A definition with a name of its own may be referred to elsewhere, so it is not changed; an
    // unnamed one is added after it and wins the merge at equal or lower priority.
    if (!found || !found->IsNameUnknown()) found = m_pFactory->CreateDef(block, piece, L"", PriorityNormal);
    current = found;
  }
  current->SetAsValue(type, value, unit);
  return current;
}

Definition* Definition::SetChildAsNumber(const std::wstring& path, const std::wstring& value,
                                         const std::wstring& unit) {
  Definition* d = SetChildAsValue(path, NumberValue, value, unit);
  Number<float> n;
  d->GetAsNumber(n);
  return d;
}

void Definition::Dump(OutputStream& s, int level, bool last) {
  if (m_predefined) return;
  std::wstring head(size_t(level) * 4, L' ');
  if (m_priority == PriorityLow) head += L'*';
  if (m_priority == PriorityHigh) head += L'!';
  if (!IsTypeUnknown() && !m_autotype) head += m_type.str();
  if (!IsNameUnknown()) head += L"#" + m_name;
  head += L':';
  s.WriteString(head);
  if (m_nodes.empty()) {
    switch (m_status) {
      case StringValue: {
        // Quotes, backslashes and line feeds escaped, and no comment opener
        // left for the reader to cut out: the text reads back as it is.
        std::wstring text = L" \"";
        for (wchar_t c : m_value) {
          // Looks at the last character already written, so a//b becomes a/\/b: the second slash
          // sees the first and gets a backslash before it.
          if (c == L'"' || c == L'\\' || c == L'\n' || ((c == L'/' || c == L'*') && !text.empty() && text.back() == L'/'))
            text += L'\\';
          text += c;
        }
        s.WriteString(text + L"\";\n");
        break;
      }
      case NumberValue: {
        // A unit that the number reader would take for more of the number
        // ("1 em", "0x1 a") keeps a blank before it.
        const bool blank = !m_unit.empty() && (iswxdigit(m_unit[0]) || wcschr(L"x.:+-", m_unit[0]));
        s.WriteString(L" " + m_value + (blank ? L" " : L"") + m_unit + L";\n");
        break;
      }
      case BooleanValue:
        s.WriteString(L" " + m_value + L";\n");
        break;
      case BlockValue:
        s.WriteString(L" {" + m_value + L"};\n");
        break;
      default:
        // Neither value nor members: written as the file had it ("a: ;"),
        // since a "null" would read back as a reference to a missing name.
        s.WriteString(L";\n");
        break;
    }
    return;
  }
  // Blocks are written in full and referred definitions by name alone, in list order, because that
  // order decides the merge. The level is passed on unchanged, as a block indents its own content.
  for (Node* child : m_nodes) {
    if (child->AsReference())
      child->Dump(s, level, false);
    else
      s.WriteString(L" " + child->m_name);
  }
  s.WriteString(last ? L";\n" : L";\n\n");
}

// NodeFactory

NodeFactory::NodeFactory() = default;

NodeFactory::~NodeFactory() { NodeFactory::RemoveAll(); }

void NodeFactory::RemoveAll() {
  m_root = nullptr;
  m_named.clear();
  // Goes before m_types, since the nodes' type names point into that set. Node destructors do not
  // touch other nodes, so the order among the nodes is free.
  m_all.clear();
  m_types.clear();
  m_committed = 0;
  m_walkOverrun = false;
  Touch();
}

// Deletes the whole former tree first, so pointers to its nodes and references from GetChild end
// here.
Reference* NodeFactory::CreateRootRef() {
  RemoveAll();
  m_root = CreateRef(nullptr);
  return m_root;
}

Node* NodeFactory::Adopt(std::unique_ptr<Node> node) {
  node->m_predefined = m_predefined;
  // The vector may move its pointers as it grows, but the nodes stay where they are, so raw
  // pointers to them hold.
  m_all.push_back(std::move(node));
  return m_all.back().get();
}

Reference* NodeFactory::CreateRef(Definition* parent) {
  Reference* ref = static_cast<Reference*>(Adopt(std::make_unique<Reference>(this, GenName())));
  if (parent) {
    parent->AddTail(ref);
    ref->m_parent = parent;
  }
  Touch();
  return ref;
}

// A name may be taken again only while its definition is flagged predefined, and with the same
// type unless that was unknown. The existing object is reused with its members, so nodes that
// refer to it see the redefinition and blocks added later follow the old ones.
Definition* NodeFactory::CreateDef(Reference* parent, const std::wstring& type, std::wstring name,
                                   NodePriority priority) {
  if (priority < PriorityLow || priority > PriorityHigh) priority = PriorityNormal;
  Definition* def = nullptr;
  const bool named = !name.empty();
  if (!named) {
    name = GenName();
  } else if ((def = GetDefByName(name)) != nullptr) {
    if (!def->m_predefined) throw Exception(L"redefinition of '%ls' is not allowed", name.substr(0, 256).c_str());
    if (!def->IsTypeUnknown() && def->m_type != type)
      throw Exception(L"cannot redefine type of %ls to %ls", name.substr(0, 256).c_str(),
                      type.substr(0, 256).c_str());
  }
  if (def) {
    // Redefined in the block that holds it (the root, for the predefined
    // ones): it moves to its new place there, so that a dump lists it
    // after the definitions it now refers to.
    if (parent && def->m_parent == parent) parent->AddTail(def);
  } else {
    def = static_cast<Definition*>(Adopt(std::make_unique<Definition>(this, name)));
    if (named) m_named.emplace(std::move(name), def);
    if (parent) {
      parent->AddTail(def);
      def->m_parent = parent;
    }
  }
  def->SetType(type);
  def->m_priority = priority;
  // Takes the factory's current flag, so a predefined definition redefined with the flag off loses
  // its own, and a second redefinition throws.
  def->m_predefined = m_predefined;
  Touch();
  return def;
}

Definition* NodeFactory::GetDefByName(const std::wstring& name) const {
  auto it = m_named.find(name);
  return it == m_named.end() ? nullptr : it->second;
}

// Goes by creation: a definition made before the last Commit and redefined since keeps its place
// in m_all and is not listed.
void NodeFactory::GetNewDefs(std::vector<Definition*>& out) const {
  for (size_t i = m_committed; i < m_all.size(); ++i)
    if (Definition* d = m_all[i]->AsDefinition()) out.push_back(d);
}

void NodeFactory::Rollback() {
  while (m_all.size() > m_committed) DeleteLast();
  Touch();
}

void NodeFactory::DeleteLast() {
  Node* node = m_all.back().get();
  // Older nodes may still list it: unlink it from each, so that nothing
  // reaches it after it is gone.
  for (Node* container : node->Containers()) {
    EraseAll(container->m_nodes, node);
    if (auto* index = container->Index()) index->erase(node->m_name);
    // m_referrers counts definitions that list a definition, so links to or from a block leave it
    // alone.
    if (container->AsDefinition() && node->AsDefinition()) --node->AsDefinition()->m_referrers;
  }
  // Older children survive this node. Without this they would keep it as a container, and deleting
  // them later would reach into freed memory.
  for (Node* child : node->m_nodes) {
    child->RemoveContainer(node);
    if (Definition* d = child->AsDefinition(); d && node->AsDefinition()) --d->m_referrers;
  }
  if (node == m_root) m_root = nullptr;
  auto named = m_named.find(node->m_name);
  if (named != m_named.end() && named->second == node) m_named.erase(named);
  // Destroys the node, so it has to follow every use of `node`.
  m_all.pop_back();
}

void NodeFactory::Dump(OutputStream& s) const {
  if (!m_root) return;
  // Starts at the root's children because a file has no braces around its outermost definitions.
  for (Node* child : m_root->m_nodes) child->Dump(s, 0, false);
}

// The counter is not reset by RemoveAll or Rollback, so a generated name does not come back within
// one factory. The leading digit is what IsNameUnknown goes by.
std::wstring NodeFactory::GenName() { return std::to_wstring(m_counter++); }

TypeName NodeFactory::InternType(const std::wstring& type) {
  if (type == L"?") return TypeName();
  // Elements of an unordered_set keep their address when it rehashes, so the pointer holds until
  // RemoveAll clears the set.
  return TypeName(&*m_types.insert(type).first);
}

}  // namespace ssf

// The box base, parents and containers, path lookup and the unknown box.
#include "kx3_atom.h"

#include <cctype>
#include <cstring>

// Builds, searches and edits a tree of boxes in which a parent deletes the children it still
// holds. Adding or removing a child first updates the list and the child's parent pointer, then
// calls a hook. In a container the hooks adjust its size and report the change upward, so that the
// containers above recompute theirs. Children read from a stream skip the hooks, because the size
// in the header already covers them.
KX3_Atom::KX3_Atom(uint32_t type, bool isFull) : m_Type(type), m_Size(isFull ? 12 : 8), m_IsFull(isFull) {}

KX3_Atom::KX3_Atom(uint32_t type, uint64_t size, bool isFull) : m_Type(type), m_Size(size), m_IsFull(isFull) {}

KX3_Atom::KX3_Atom(uint32_t type, uint64_t size, bool isFull, KX3_ByteStream& stream)
    : m_Type(type), m_Size(size), m_IsFull(isFull) {
  if (!isFull) return;
  uint32_t word = 0;
  stream.ReadUI32(word);
  // The version is the top byte and the flags are the other three: 0x01000007 gives version 1 and
  // flags 7.
  m_Version = word >> 24;
  m_Flags = word & 0xFFFFFF;
}

KX3_Result KX3_Atom::Detach() { return m_Parent ? m_Parent->RemoveChild(this) : KX3_OK; }

KX3_AtomParent::~KX3_AtomParent() {
  for (KX3_Atom* child : m_Children) delete child;
}

KX3_Result KX3_AtomParent::AddChild(KX3_Atom* child, int position) {
  // A child that already has a parent is refused, since two lists holding it would delete it
  // twice. After any failure the caller still owns the child.
  if (!child || child->GetParent()) return KX3_BAD_ARGUMENT;
  if (position == -1) {
    m_Children.push_back(child);
  } else if (position < 0 || size_t(position) > m_Children.size()) {
    return KX3_OUT_OF_RANGE;
  } else {
    auto at = m_Children.begin();
    std::advance(at, position);
    m_Children.insert(at, child);
  }
  child->SetParent(this);
  OnChildAdded(child);
  return KX3_OK;
}

KX3_Result KX3_AtomParent::RemoveChild(KX3_Atom* child) {
  if (!child || child->GetParent() != this) return KX3_BAD_ARGUMENT;
  for (auto at = m_Children.begin(); at != m_Children.end(); ++at) {
    if (*at != child) continue;
    m_Children.erase(at);
    child->SetParent(nullptr);
    // The hook runs after the unlinking but while the child is still alive, so it can ask for the
    // child's size.
    OnChildRemoved(child);
    return KX3_OK;
  }
  return KX3_NOT_FOUND;
}

KX3_Result KX3_AtomParent::DeleteChild(uint32_t type) {
  KX3_Atom* child = GetChild(type);
  if (!child) return KX3_FAILED;
  const KX3_Result r = RemoveChild(child);
  if (r != KX3_OK) return r;
  delete child;
  return KX3_OK;
}

KX3_Atom* KX3_AtomParent::GetChild(uint32_t type, unsigned index) const {
  for (KX3_Atom* child : m_Children) {
    if (child->GetType() != type) continue;
    if (index == 0) return child;
    --index;
  }
  return nullptr;
}

KX3_Atom* KX3_AtomParent::FindChild(const char* path, bool autoCreate) {
  KX3_AtomParent* current = this;
  const char* p = path;
  if (!p) return nullptr;
  for (;;) {
    // Stops at the first terminator, so a name shorter than four characters fails without a read
    // past the string.
    for (int i = 0; i < 4; ++i)
      if (!p[i]) return nullptr;
    const uint32_t type = uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 |
                          uint32_t(uint8_t(p[2])) << 8 | uint32_t(uint8_t(p[3]));
    p += 4;
    unsigned index = 0;
    bool last = false;
    if (*p == 0) {
      last = true;
    } else if (*p == '/') {
      ++p;
    } else if (*p == '[') {
      ++p;
      while (isdigit(uint8_t(*p))) index = index * 10 + unsigned(*p++ - '0');
      if (*p != ']') return nullptr;
      ++p;
      if (*p == 0)
        last = true;
      else
        ++p;  // the separator
    } else {
      return nullptr;
    }
    KX3_Atom* child = current->GetChild(type, index);
    if (!child) {
      // Only the first box of a type can be created: a missing "trak[1]" gives nullptr even with
      // autoCreate. Containers made for earlier elements stay in the tree when a later element
      // fails.
      if (!autoCreate || index != 0) return nullptr;
      child = new KX3_ContainerAtom(type);
      if (current->AddChild(child) != KX3_OK) {
        delete child;
        return nullptr;
      }
    }
    if (last) return child;
    auto* container = dynamic_cast<KX3_AtomParent*>(child);
    if (!container) return nullptr;
    current = container;
  }
}

KX3_ContainerAtom::KX3_ContainerAtom(uint32_t type, bool isFull) : KX3_Atom(type, isFull) {}

KX3_ContainerAtom::KX3_ContainerAtom(uint32_t type, uint64_t size, bool isFull) : KX3_Atom(type, size, isFull) {}

KX3_ContainerAtom::KX3_ContainerAtom(uint32_t type, uint64_t size, bool isFull, KX3_ByteStream& stream)
    : KX3_Atom(type, size, isFull, stream) {}

KX3_ContainerAtom::KX3_ContainerAtom(uint32_t type, uint64_t size, bool isFull, KX3_ByteStream& stream,
                                     KX3_AtomFactory& factory)
    : KX3_Atom(type, size, isFull, stream) {
  ReadChildren(factory, stream, GetPayloadSize());
}

void KX3_ContainerAtom::ReadChildren(KX3_AtomFactory& factory, KX3_ByteStream& stream, uint64_t size) {
  uint64_t available = size;
  for (;;) {
    KX3_Atom* child = nullptr;
    // Any failure ends the list, and the children read before it are kept.
    if (factory.CreateAtomFromStream(stream, available, child, this) != KX3_OK) break;
    // The box keeps the size it was read with: no size bookkeeping here.
    child->SetParent(this);
    m_Children.push_back(child);
  }
}

void KX3_ContainerAtom::NotifyParent() {
  if (m_Parent) m_Parent->OnChildChanged(this);
}

void KX3_ContainerAtom::OnChildChanged(KX3_Atom*) {
  // The child's former size is not known here, so the sum starts afresh: a header of 8 with
  // children of 100 and 20 gives 128.
  uint64_t size = GetHeaderSize();
  for (KX3_Atom* child : m_Children) size += child->GetSize();
  m_Size = size;
  NotifyParent();
}

void KX3_ContainerAtom::OnChildAdded(KX3_Atom* child) {
  // Must come before NotifyParent, because a container above reads this box's size while it
  // recomputes its own.
  m_Size += child->GetSize();
  NotifyParent();
}

void KX3_ContainerAtom::OnChildRemoved(KX3_Atom* child) {
  m_Size -= child->GetSize();
  NotifyParent();
}

KX3_UnknownAtom::KX3_UnknownAtom(uint32_t type, uint64_t size, KX3_ByteStream& stream)
    : KX3_Atom(type, size, false), m_SourceStream(&stream) {
  stream.Tell(m_SourcePosition);
}

// The box tree of the MP4 box library: the box base, boxes that hold boxes,
// the leaf for types nobody claims, the movie box, and the factory that
// reads one box from a stream and decides its class by type.
//
// A box read from a stream is complete when its constructor returns; the
// factory then moves the stream to the box's declared end whatever the
// constructor read. A parent owns its children; RemoveChild hands one back
// to the caller. Sizes are 64-bit (a box of size 1 carries a 64-bit size;
// its object reports 8 less, so size less header size is its payload).
//
// Box header:  size (32, 0 = to the end of the stream, 1 = 64-bit size
//              follows the type), type (32), [size (64)],
//              full boxes: version (8), flags (24).
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "kx3_stream.h"

class KX3_AtomParent;
class KX3_AtomFactory;

class KX3_Atom {
 public:
  KX3_Atom(uint32_t type, bool isFull);
  KX3_Atom(uint32_t type, uint64_t size, bool isFull);
  // The stream stands behind the type field; a full box reads its version
  // and flags.
  KX3_Atom(uint32_t type, uint64_t size, bool isFull, KX3_ByteStream& stream);
  virtual ~KX3_Atom() = default;
  KX3_Atom(const KX3_Atom&) = delete;
  KX3_Atom& operator=(const KX3_Atom&) = delete;

  uint32_t GetType() const { return m_Type; }
  uint32_t GetHeaderSize() const { return m_IsFull ? 12 : 8; }
  virtual uint64_t GetSize() const { return m_Size; }
  bool IsFull() const { return m_IsFull; }
  uint32_t GetVersion() const { return m_Version; }
  uint32_t GetFlags() const { return m_Flags; }
  // Bytes after the header, 0 when the declared size is shorter.
  uint64_t GetPayloadSize() const { return m_Size > GetHeaderSize() ? m_Size - GetHeaderSize() : 0; }

  virtual void SetParent(KX3_AtomParent* parent) { m_Parent = parent; }
  virtual KX3_AtomParent* GetParent() const { return m_Parent; }
  virtual KX3_Result Detach();
  virtual KX3_Atom* Clone() const { return nullptr; }

 protected:
  uint32_t m_Type;
  uint64_t m_Size;
  bool m_IsFull;
  uint32_t m_Version = 0;
  uint32_t m_Flags = 0;
  KX3_AtomParent* m_Parent = nullptr;  // not owned
};

class KX3_AtomParent {
 public:
  KX3_AtomParent() = default;
  KX3_AtomParent(const KX3_AtomParent&) = delete;
  KX3_AtomParent& operator=(const KX3_AtomParent&) = delete;
  virtual ~KX3_AtomParent();

  const std::list<KX3_Atom*>& GetChildren() const { return m_Children; }
  // position -1 appends, 0 inserts at the front, n after the n-th child.
  virtual KX3_Result AddChild(KX3_Atom* child, int position = -1);
  virtual KX3_Result RemoveChild(KX3_Atom* child);
  virtual KX3_Result DeleteChild(uint32_t type);
  virtual KX3_Atom* GetChild(uint32_t type, unsigned index = 0) const;
  // Path lookup: "mdia/minf/stbl", elements of four characters, each
  // optionally followed by "[n]" (the n-th child of that type, from 0).
  virtual KX3_Atom* FindChild(const char* path, bool autoCreate = false);
  virtual void OnChildChanged(KX3_Atom*) {}
  virtual void OnChildAdded(KX3_Atom*) {}
  virtual void OnChildRemoved(KX3_Atom*) {}

 protected:
  std::list<KX3_Atom*> m_Children;  // owned
};

class KX3_ContainerAtom : public KX3_Atom, public KX3_AtomParent {
 public:
  KX3_ContainerAtom(uint32_t type, bool isFull = false);
  KX3_ContainerAtom(uint32_t type, uint64_t size, bool isFull);
  // Reads the children from the rest of the box.
  KX3_ContainerAtom(uint32_t type, uint64_t size, bool isFull, KX3_ByteStream& stream, KX3_AtomFactory& factory);

  // Reads boxes until the factory fails; the failure is not passed on.
  void ReadChildren(KX3_AtomFactory& factory, KX3_ByteStream& stream, uint64_t size);

  void OnChildChanged(KX3_Atom* child) override;
  void OnChildAdded(KX3_Atom* child) override;
  void OnChildRemoved(KX3_Atom* child) override;

 protected:
  // The header read, no children yet (for classes that read fields first).
  KX3_ContainerAtom(uint32_t type, uint64_t size, bool isFull, KX3_ByteStream& stream);
  void NotifyParent();
};

// A leaf whose payload is never read; it remembers where it came from.
class KX3_UnknownAtom : public KX3_Atom {
 public:
  KX3_UnknownAtom(uint32_t type, uint64_t size, KX3_ByteStream& stream);
  uint64_t GetSourcePosition() const { return m_SourcePosition; }
  KX3_ByteStream* GetSourceStream() const { return m_SourceStream.Get(); }

 private:
  KX3_StreamRef m_SourceStream;
  uint64_t m_SourcePosition = 0;
};

class KX3_TrakAtom;

// "moov": collects its "trak" children and splices in a compressed movie
// header ("cmov") once inflated.
class KX3_MoovAtom : public KX3_ContainerAtom {
 public:
  KX3_MoovAtom(uint64_t size, KX3_ByteStream& stream, KX3_AtomFactory& factory);
  const std::list<KX3_TrakAtom*>& GetTrakAtoms() const { return m_TrakAtoms; }
  void OnChildAdded(KX3_Atom* child) override;
  void OnChildRemoved(KX3_Atom* child) override;

 private:
  void InflateCompressedHeader(KX3_AtomFactory& factory);
  std::list<KX3_TrakAtom*> m_TrakAtoms;  // not owned
};

class KX3_AtomFactory {
 public:
  class TypeHandler {
   public:
    virtual ~TypeHandler() = default;
    virtual KX3_Result CreateAtom(uint32_t type, uint64_t size, KX3_ByteStream& stream, KX3_Atom*& atom) = 0;
  };

  static KX3_AtomFactory DefaultFactory;

  // A top-level box: the stream's size bounds it.
  KX3_Result CreateAtomFromStream(KX3_ByteStream& stream, KX3_Atom*& atom);
  // One box at the stream's position; parent is the box whose children
  // are read (none at the top level). Leaves the stream at the box's end.
  KX3_Result CreateAtomFromStream(KX3_ByteStream& stream, uint64_t& bytesAvailable, KX3_Atom*& atom,
                                  KX3_Atom* parent);
  void AddTypeHandler(TypeHandler* handler) { m_TypeHandlers.push_back(handler); }
  KX3_Result RemoveTypeHandler(TypeHandler* handler);

  // The type of the innermost plain container being read, 0 outside.
  uint32_t m_Context = 0;

 private:
  KX3_Atom* CreateAtomFromType(uint32_t type, uint64_t size, KX3_ByteStream& stream, KX3_Atom* parent);

  std::vector<TypeHandler*> m_TypeHandlers;  // not owned
  int m_Depth = 0;  // boxes being read inside each other
};

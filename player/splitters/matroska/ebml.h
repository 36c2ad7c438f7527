// EBML values and element framing of the Matroska reader.
//
// Every element is a coded ID, a coded size and a content of that size; a
// master element's content is a run of child elements. Values read one
// element's content into a typed field; CElementNode is a cursor that reads
// element headers and walks siblings and children, resynchronising on the
// next level-1 element after damaged data inside the Segment; CElementList
// owns the records repeated elements are parsed into.
//
// All reading goes through a CMatroskaFile (matroska_file.h): one byte
// position, reads at it, seeks. Nothing here buffers data of its own.
// Sizes read from the file are checked against the data available before
// anything is allocated or read for them.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ebml_types.h"

namespace MatroskaReader {

class CMatroskaFile;
class CElementNode;
struct ContentCompression;

// Element IDs the reader itself needs.
enum : uint32_t {
  kIdEbml = 0x1A45DFA3,
  kIdSegment = 0x18538067,
  kIdSeekHead = 0x114D9B74,
  kIdInfo = 0x1549A966,
  kIdTracks = 0x1654AE6B,
  kIdCluster = 0x1F43B675,
  kIdCues = 0x1C53BB6B,
  kIdAttachments = 0x1941A469,
  kIdChapters = 0x1043A770,
  kIdTags = 0x1254C367,
  kIdBlockGroup = 0xA0,
  kIdSimpleBlock = 0xA3,
};

template <class T>
class CSimpleVar {
 public:
  explicit CSimpleVar(T v = T()) : value_(v) {}
  virtual ~CSimpleVar() = default;
  CSimpleVar(const CSimpleVar&) = default;
  CSimpleVar& operator=(const CSimpleVar&) = default;
  // Reads sizeof(T) bytes big-endian, whatever the element's size.
  virtual HRESULT Parse(CElementNode* node);
  void Set(T v) { value_ = v, present_ = true; }
  T Get() const { return value_; }
  bool IsPresent() const { return present_; }
  operator T() const { return value_; }

 protected:
  T value_;
  bool present_ = false;
};

class CUInt : public CSimpleVar<uint64_t> {
 public:
  using CSimpleVar::CSimpleVar;
  HRESULT Parse(CElementNode* node) override;
};

class CInt : public CSimpleVar<int64_t> {
 public:
  using CSimpleVar::CSimpleVar;
  HRESULT Parse(CElementNode* node) override;
};

class CByte : public CSimpleVar<uint8_t> {
 public:
  using CSimpleVar::CSimpleVar;
};

class CShort : public CSimpleVar<int16_t> {
 public:
  using CSimpleVar::CSimpleVar;
};

class CFloat : public CSimpleVar<double> {
 public:
  using CSimpleVar::CSimpleVar;
  HRESULT Parse(CElementNode* node) override;
};

// A coded element ID, the length marker bits kept (0x1A45DFA3, 0xA3, ...).
class CID : public CSimpleVar<uint32_t> {
 public:
  using CSimpleVar::CSimpleVar;
  HRESULT Parse(CElementNode* node) override;
  HRESULT ParseFrom(CMatroskaFile* file);
};

// A coded size; all value bits set means "unknown": up to the end of the
// data available. The signed form (lace size differences) is biased.
class CLength : public CSimpleVar<uint64_t> {
 public:
  explicit CLength(bool isSigned = false) : signed_(isSigned) {}
  HRESULT Parse(CElementNode* node) override;
  HRESULT ParseFrom(CMatroskaFile* file);
  // Written as "unknown" (all value bits set), as a live stream writes it.
  bool IsUnknown() const { return unknown_; }
  void SetUnknown(bool unknown) { unknown_ = unknown; }

 private:
  bool signed_;
  bool unknown_ = false;
};

class CSignedLength : public CLength {
 public:
  CSignedLength() : CLength(true) {}
};

class CBinaryValue : public std::vector<uint8_t> {
 public:
  HRESULT Parse(CElementNode* node);
  // Undoes one compression: zlib (inflated, at most kMaxInflatedFrame
  // bytes) or header stripping (the settings put back in front, reported
  // false as every algorithm but zlib).
  bool Decompress(const ContentCompression& compression);
};

class CAnsiValue : public std::string {
 public:
  CAnsiValue() = default;
  CAnsiValue(const char* s) : std::string(s) {}
  HRESULT Parse(CElementNode* node);
  // The string as the format defines it: up to the first zero byte. Writers
  // may pad strings with zero bytes (some do: "matroska\0", "A_VORBIS\0"),
  // and readers ignore them; the value itself keeps every byte read.
  std::string Text() const { return TextOf(data(), size()); }
  static std::string TextOf(const char* bytes, size_t size);
};

class CUtf8Value : public std::wstring {
 public:
  HRESULT Parse(CElementNode* node);
};

// A coded size (unsigned) decoded from bytes in hand: the bytes it takes,
// or 0 when they do not hold it whole, it is invalid, or it is "unknown"
// (those need the file: the readers above take them byte by byte).
size_t DecodeKnownLength(const uint8_t* bytes, size_t count, uint64_t& value);

// UTF-8 to a wide string, up to the first zero byte.
std::wstring Utf8ToWideText(const std::string& utf8);

class CElementNode {
 public:
  // The root: the whole available data.
  explicit CElementNode(CMatroskaFile* file);
  // A child whose header is read at the file's current position.
  explicit CElementNode(CElementNode* parent);

  HRESULT ParseHeader();
  std::unique_ptr<CElementNode> GetFirstChild(uint32_t id = 0, bool scan = true);
  bool Next(bool sameId = false);
  bool Find(uint32_t id, bool scan);
  uint64_t SeekHeadPosition(uint32_t id, uint64_t minimumPosition);
  bool Resync();
  bool SkipUnknownSize();
  std::unique_ptr<CElementNode> GetFirstBlock();
  bool NextBlock();
  std::unique_ptr<CElementNode> Clone() const;

  void SeekTo(uint64_t position);
  uint64_t GetPosition() const;
  uint64_t GetAvailableLength() const;
  HRESULT ReadBytes(void* data, uint64_t count);
  template <class T>
  HRESULT ReadValue(T& value);
  bool IsRandomAccess() const;
  // DataPos + Length, held at the largest position instead of wrapping.
  uint64_t End() const;
  // Content bytes that lie within the data available.
  uint64_t AvailableContent() const;

  CElementNode* Parent = nullptr;  // not owned
  CMatroskaFile* File = nullptr;   // not owned; outlives every node over it
  CID ID;
  CLength Length;
  uint64_t HeaderPos = 0, DataPos = 0;
};

template <class T>
class CElementList : public std::vector<std::unique_ptr<T>> {
 public:
  template <class... A>
  HRESULT ParseAppend(CElementNode* node, A... args) {
    std::unique_ptr<T> item(new (std::nothrow) T());
    if (!item) return E_OUTOFMEMORY;
    HRESULT hr = item->Parse(node, args...);
    if (FAILED(hr)) return hr;
    this->push_back(std::move(item));
    return S_OK;
  }
};

// Walks a master element's children: handle(child) for each, unknown IDs
// skipped by the handler; E_POINTER without a node, S_FALSE without
// children.
template <class F>
HRESULT ParseChildren(CElementNode* node, F&& handle) {
  if (!node) return E_POINTER;
  std::unique_ptr<CElementNode> child = node->GetFirstChild(0, true);
  if (!child) return S_FALSE;
  do {
    handle(child.get());
  } while (child->Next(false));
  return S_OK;
}

}  // namespace MatroskaReader

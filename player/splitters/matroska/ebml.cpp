/*
 * Decodes the headers and values of EBML elements and walks a Matroska file's element tree. A
 * CElementNode holds one element's ID, size and positions; Next moves the same node on to a
 * sibling, while GetFirstChild makes a new node that points back to its parent, which must outlive
 * it. The nodes of a file share its one read position, so walking one moves it for the others, and
 * moves start from the stored HeaderPos and DataPos instead. The value classes read from the
 * current position, so a value is parsed while the file stands at its element's data. Within the
 * Segment, Resync picks up again after an unreadable header.
 */
#include "ebml.h"

#include <algorithm>
#include <cstring>

#include "matroska_file.h"

namespace MatroskaReader {

namespace {

// An unsigned sum that wrapped is smaller than its first term. A damaged, huge size then ends at
// UINT64_MAX and not somewhere before the element's own data.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// The elements that end a Cluster of unknown size and at which Resync may stop. Resync counts on
// these IDs being four bytes long with a first byte of 0x10 to 0x1F, as Matroska defines them.
bool IsLevelOneId(uint32_t id) {
  switch (id) {
    case kIdSeekHead:
    case kIdInfo:
    case kIdTracks:
    case kIdCluster:
    case kIdCues:
    case kIdAttachments:
    case kIdChapters:
    case kIdTags:
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- values -------------------------------------------------------------------

template <class T>
HRESULT CSimpleVar<T>::Parse(CElementNode* node) {
  value_ = T();
  present_ = true;
  return node->ReadValue(value_);
}

// The template's body is in this file, so a further value type needs its own line here to link.
template class CSimpleVar<uint8_t>;
template class CSimpleVar<int16_t>;
template class CSimpleVar<uint32_t>;
template class CSimpleVar<uint64_t>;
template class CSimpleVar<int64_t>;
template class CSimpleVar<double>;

// Reads a big-endian number of whatever length the element has: 01 F4 gives 500. An element of
// length 0 is valid and means 0. After a failed read present_ is not set.
HRESULT CUInt::Parse(CElementNode* node) {
  value_ = 0;
  uint64_t length = node->Length;
  // Only the last eight bytes stay; skipping to them reads the same value.
  if (length > 8) node->SeekTo(node->GetPosition() + length - 8), length = 8;
  for (uint64_t i = 0; i < length; ++i) {
    uint8_t b = 0;
    value_ <<= 8;
    HRESULT hr = node->ReadValue(b);
    if (FAILED(hr)) return hr;
    value_ |= b;
  }
  present_ = true;
  return S_OK;
}

HRESULT CInt::Parse(CElementNode* node) {
  value_ = 0;
  uint64_t length = node->Length;
  if (length > 8) node->SeekTo(node->GetPosition() + length - 8), length = 8;  // the last eight bytes, as CUInt
  if (length > 0) {
    uint8_t bytes[8] = {};
    HRESULT hr = node->ReadBytes(bytes, length);
    if (FAILED(hr)) return hr;
    uint64_t v = 0;
    for (uint64_t i = 0; i < length; ++i) v = v << 8 | bytes[i];
    // Extends the sign of a short number by moving its top bit to bit 63 and back: the single byte
    // FE becomes -2. Length 0 must not get here, since a shift by 64 is undefined.
    v <<= (8 - length) * 8;
    value_ = int64_t(v) >> ((8 - length) * 8);
  }
  present_ = true;
  return S_OK;
}

// Only 4 and 8 bytes are accepted; another length, 0 included, returns E_FAIL and leaves the value
// 0.0. The bits are read as an integer and then copied with memcpy, which avoids aliasing a float
// as an integer.
HRESULT CFloat::Parse(CElementNode* node) {
  value_ = 0.0;
  HRESULT hr = E_FAIL;
  if (node->Length == 4) {
    uint32_t bits = 0;
    hr = node->ReadValue(bits);
    float f;
    memcpy(&f, &bits, 4);
    value_ = f;
  } else if (node->Length == 8) {
    uint64_t bits = 0;
    hr = node->ReadValue(bits);
    memcpy(&value_, &bits, 8);
  }
  if (!FAILED(hr)) present_ = true;
  return hr;
}

HRESULT CID::Parse(CElementNode* node) { return ParseFrom(node->File); }

HRESULT CID::ParseFrom(CMatroskaFile* file) {
  value_ = 0;
  uint8_t b = 0;
  HRESULT hr = file->ReadValue(b);
  if (FAILED(hr)) return hr;
  // The leading bits of the first byte tell how many more follow, at most three. They stay part of
  // the ID: 1A has three more, and 1A 45 DF A3 gives 0x1A45DFA3. A first byte below 0x10 is no
  // valid ID.
  int more = b >= 0x80 ? 0 : b >= 0x40 ? 1 : b >= 0x20 ? 2 : b >= 0x10 ? 3 : -1;
  if (more < 0) return E_FAIL;
  value_ = b;
  for (int i = 0; i < more; ++i) {
    b = 0;
    if (FAILED(hr = file->ReadValue(b))) return hr;
    value_ = value_ << 8 | b;
  }
  present_ = true;
  return S_OK;
}

HRESULT CLength::Parse(CElementNode* node) { return ParseFrom(node->File); }

HRESULT CLength::ParseFrom(CMatroskaFile* file) {
  value_ = 0;
  unknown_ = false;
  uint8_t b = 0;
  HRESULT hr = file->ReadValue(b);
  if (FAILED(hr)) return hr;
  // Without a set bit the loop below would never end.
  if (b == 0) return E_FAIL;
  int total = 1;
  while (!(b & (0x80 >> (total - 1)))) ++total;
  // Unlike in an ID, the marker bit is removed: 41 F4 is two bytes long and means 0x1F4, or 500.
  uint64_t v = b & (0xFF >> total);
  for (int i = 1; i < total; ++i) {
    b = 0;
    if (FAILED(hr = file->ReadValue(b))) return hr;
    v = v << 8 | b;
  }
  // All value bits set, such as the single byte FF, means an unknown size. The length then becomes
  // the data available after this field.
  const uint64_t max = (uint64_t(1) << (7 * total)) - 1;
  unknown_ = v == max;
  if (unknown_) v = uint64_t(file->GetAvailableLength() - file->GetPosition());
  // The signed form is stored with an offset of half the range: for one byte that is 63, so BE,
  // value 62, means -1. The result is kept in an unsigned variable, wrapped.
  if (signed_) v -= max >> 1;
  value_ = v;
  present_ = true;
  return S_OK;
}

// The same decoding from memory. Returns the number of bytes used, or 0 with value untouched when
// the field is empty, cut off, invalid or an unknown size; ParseHeader then turns to the slower
// path.
size_t DecodeKnownLength(const uint8_t* bytes, size_t count, uint64_t& value) {
  if (count == 0 || bytes[0] == 0) return 0;
  size_t total = 1;
  while (!(bytes[0] & (0x80 >> (total - 1)))) ++total;
  if (total > count) return 0;
  uint64_t v = bytes[0] & (0xFF >> total);
  for (size_t i = 1; i < total; ++i) v = v << 8 | bytes[i];
  if (v == (uint64_t(1) << (7 * total)) - 1) return 0;
  value = v;
  return total;
}

HRESULT CBinaryValue::Parse(CElementNode* node) {
  clear();
  const uint64_t length = node->Length;
  // Never more than the data there is: a damaged size allocates nothing.
  if (length > node->AvailableContent()) return E_FAIL;
  // A size that the file really has can still be too large for memory, which becomes an ordinary
  // failure here.
  try {
    resize(size_t(length));
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  return length ? node->ReadBytes(data(), length) : S_OK;
}

HRESULT CAnsiValue::Parse(CElementNode* node) {
  clear();
  CBinaryValue bytes;
  HRESULT hr = bytes.Parse(node);
  // Only S_OK counts: another success code from the read is turned into E_FAIL too, and the string
  // stays empty.
  if (hr != S_OK) return E_FAIL;
  assign(bytes.begin(), bytes.end());
  return S_OK;
}

// Ends the text at the first zero byte, or at size when there is none.
std::string CAnsiValue::TextOf(const char* bytes, size_t size) { return std::string(bytes, strnlen(bytes, size)); }

HRESULT CUtf8Value::Parse(CElementNode* node) {
  clear();
  CBinaryValue bytes;
  if (bytes.Parse(node) != S_OK) return E_FAIL;
  assign(Utf8ToWideText(std::string(bytes.begin(), bytes.end())));
  return S_OK;
}

std::wstring Utf8ToWideText(const std::string& utf8) {
  std::wstring out;
  const size_t n = strnlen(utf8.data(), utf8.size());
  for (size_t i = 0; i < n;) {
    const uint8_t b = uint8_t(utf8[i]);
    int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t c = more == 0 ? b : more == 1 ? b & 0x1F : more == 2 ? b & 0x0F : b & 0x07;
    // The last continuation byte, at i + more, must lie before n. A lead byte C3 at i = 2 with n =
    // 3 fails, because 2 + 1 is not below 3.
    bool ok = more >= 0 && i + more < n + (more ? 0 : 1);
    for (int k = 1; ok && k <= more; ++k) {
      const uint8_t t = uint8_t(utf8[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = c << 6 | (t & 0x3F);
    }
    if (!ok || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      out += wchar_t(0xFFFD);  // a bad sequence: one replacement, go on after its first byte
      ++i;
      continue;
    }
    i += size_t(more) + 1;
    // Where wchar_t has 16 bits, as on Windows, a character above U+FFFF takes two units: U+1F600
    // becomes D83D DE00.
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
      c -= 0x10000;
      out += wchar_t(0xD800 + (c >> 10));
      out += wchar_t(0xDC00 + (c & 0x3FF));
    } else {
      out += wchar_t(c);
    }
  }
  return out;
}

// --- element nodes ------------------------------------------------------------

CElementNode::CElementNode(CMatroskaFile* file) : File(file) {
  // A root has no header of its own; its content is what the file has available. With a null file
  // the node reads nothing, and Clone and SkipUnknownSize fill it in by hand.
  Length.Set(file ? uint64_t(file->GetAvailableLength()) : 0);
}

// Reads the header at the file's current position. A constructor cannot return the failure, so
// GetFirstChild checks ID and Length for presence.
CElementNode::CElementNode(CElementNode* parent) : Parent(parent), File(parent->File) { ParseHeader(); }

HRESULT CElementNode::ParseHeader() {
  HeaderPos = GetPosition();
  // The whole header in one read (each read is a call through the file);
  // what is not an ordinary header within the data read, an unknown size
  // or damage, is read again byte by byte.
  uint8_t bytes[12];
  const uint64_t available = GetAvailableLength();
  // Twelve bytes hold the longest header, four for the ID and eight for the size; near the end of
  // the data the read is cut to what is left.
  const size_t count = size_t(std::min<uint64_t>(sizeof bytes, available > HeaderPos ? available - HeaderPos : 0));
  if (count > 0 && ReadBytes(bytes, count) == S_OK) {
    const uint8_t b = bytes[0];
    const size_t idLength = b >= 0x80 ? 1 : b >= 0x40 ? 2 : b >= 0x20 ? 3 : b >= 0x10 ? 4 : 0;
    uint64_t length = 0;
    const size_t lengthLength =
        idLength && idLength < count ? DecodeKnownLength(bytes + idLength, count - idLength, length) : 0;
    if (lengthLength) {
      uint32_t id = 0;
      for (size_t i = 0; i < idLength; ++i) id = id << 8 | bytes[i];
      ID.Set(id);
      Length.Set(length);
      Length.SetUnknown(false);
      DataPos = HeaderPos + idLength + lengthLength;
      // The read above may have gone on into the content, so the position is set back to where the
      // data begins.
      SeekTo(DataPos);
      return S_OK;
    }
  }
  // If this fails too, HeaderPos already names the new place, and Resync starts its search there.
  SeekTo(HeaderPos);
  if (FAILED(ID.Parse(this)) || FAILED(Length.Parse(this))) return E_FAIL;
  DataPos = GetPosition();
  return S_OK;
}

uint64_t CElementNode::End() const { return SaturatingAdd(DataPos, Length); }

// Counts from the current position, not from DataPos, up to the element's end or the end of the
// available data, whichever comes first.
uint64_t CElementNode::AvailableContent() const {
  const uint64_t available = GetAvailableLength(), at = GetPosition();
  const uint64_t end = End() < available ? End() : available;
  return at < end ? end - at : 0;
}

// With id 0 the first child is returned whatever it is; otherwise Find looks for the ID, and scan
// lets it go on through the siblings.
std::unique_ptr<CElementNode> CElementNode::GetFirstChild(uint32_t id, bool scan) {
  if (Length == 0) return nullptr;
  SeekTo(DataPos);
  std::unique_ptr<CElementNode> child(new (std::nothrow) CElementNode(this));
  if (!child) return nullptr;
  // A first child without a readable header: inside the Segment the scan
  // finds the next level-1 element, elsewhere there are no children.
  if (!child->ID.IsPresent() || !child->Length.IsPresent()) {
    child->DataPos = child->HeaderPos;
    if (!child->Resync()) return nullptr;
  }
  if (id == 0 || child->Find(id, scan)) return child;
  return nullptr;
}

// A level-1 element of unknown size (a live stream's Cluster) ends where
// the next level-1 element begins: its children are walked to find it.
bool CElementNode::SkipUnknownSize() {
  CElementNode child(static_cast<CMatroskaFile*>(nullptr));
  child.Parent = this;
  child.File = File;
  const uint64_t end = End();
  for (uint64_t at = DataPos; at < end;) {
    SeekTo(at);
    if (FAILED(child.ParseHeader())) return false;
    // This node itself becomes the element found, by reading that header again into its own
    // fields.
    if (IsLevelOneId(child.ID)) {
      SeekTo(child.HeaderPos);
      return SUCCEEDED(ParseHeader());
    }
    if (child.Length >= end - child.DataPos) return false;
    at = child.DataPos + child.Length;
  }
  return false;
}

// Moves this node in place, so a caller that still needs the old element takes a Clone first. With
// sameId it goes on until the ID matches the one it started from.
bool CElementNode::Next(bool sameId) {
  if (!Parent) return false;
  const uint32_t id = ID;
  const uint64_t parentEnd = Parent->End();
  for (;;) {
    // An unknown size was set to the rest of the data, so skipping by Length would pass over the
    // following Clusters.
    if (Length.IsUnknown() && Parent->ID == kIdSegment && IsLevelOneId(ID)) {
      if (!SkipUnknownSize()) return false;
      if (!sameId || ID == id) return true;
      continue;
    }
    // The next sibling starts after this one's content, strictly forward.
    if (DataPos >= parentEnd || Length >= parentEnd - DataPos) return false;
    SeekTo(DataPos + Length);
    if (FAILED(ParseHeader()) && !Resync()) return false;
    if (!sameId || ID == id) return true;
  }
}

bool CElementNode::Find(uint32_t id, bool scan) {
  if (Parent && Parent->ID == kIdSegment) {
    // In the Segment the SeekHead is asked first. An entry there decides the result: if another
    // element stands at that place, no scan follows.
    const uint64_t position = SeekHeadPosition(id, 0);
    if (position) {
      SeekTo(position);
      ParseHeader();
      return ID == id;
    }
  }
  if (scan)
    while (ID != id && Next(false)) {
    }
  return ID == id;
}

// Stored positions count from segment.Pos: 1000 with a Pos of 48 is 1048 in the file. Returns the
// first match at or after the minimum, and 0 for none.
uint64_t CElementNode::SeekHeadPosition(uint32_t id, uint64_t minimumPosition) {
  const Segment& segment = File->segment;
  for (const auto& head : segment.SeekHead)
    for (const auto& seek : *head) {
      const uint64_t position = segment.Pos + seek->SeekPosition;
      if (seek->SeekID == id && position >= minimumPosition) return position;
    }
  return 0;
}

bool CElementNode::Resync() {
  if (!Parent || Parent->ID != kIdSegment) return false;
  SeekTo(HeaderPos);
  for (;;) {
    uint8_t b = 0;
    if (ReadBytes(&b, 1) != S_OK) return false;
    // Cheap test on the first byte, which is 0x1x for the level-1 IDs, before three more bytes are
    // read.
    if ((b & 0xF0) != 0x10) continue;
    uint8_t rest[3];
    if (ReadBytes(rest, 3) != S_OK) return false;
    const uint32_t candidate = uint32_t(b) << 24 | uint32_t(rest[0]) << 16 | uint32_t(rest[1]) << 8 | rest[2];
    if (IsLevelOneId(candidate)) break;
    // Goes back to the byte after the candidate's first, as the real ID may begin within the three
    // bytes just read.
    SeekTo(GetPosition() - 3);
  }
  SeekTo(GetPosition() - 4);
  return SUCCEEDED(ParseHeader());
}

// Passes over a Cluster's other children to the first SimpleBlock or BlockGroup.
std::unique_ptr<CElementNode> CElementNode::GetFirstBlock() {
  std::unique_ptr<CElementNode> block = GetFirstChild(0, true);
  if (!block) return nullptr;
  while (block->ID != kIdBlockGroup && block->ID != kIdSimpleBlock)
    if (!block->Next(false)) return nullptr;
  return block;
}

// Moves at least once before it tests, so the current block is not returned again.
bool CElementNode::NextBlock() {
  do {
    if (!Next(false)) return false;
  } while (ID != kIdBlockGroup && ID != kIdSimpleBlock);
  return true;
}

// Copies the header's fields without reading the file. The copy shares the parent and the file,
// and so the read position too.
std::unique_ptr<CElementNode> CElementNode::Clone() const {
  std::unique_ptr<CElementNode> copy(new (std::nothrow) CElementNode(static_cast<CMatroskaFile*>(nullptr)));
  if (!copy) return nullptr;
  copy->Parent = Parent;
  copy->File = File;
  copy->ID.Set(ID);
  copy->Length.Set(Length);
  copy->Length.SetUnknown(Length.IsUnknown());
  copy->HeaderPos = HeaderPos;
  copy->DataPos = DataPos;
  return copy;
}

void CElementNode::SeekTo(uint64_t position) {
  // The file takes a signed position, so a larger value is limited to INT64_MAX and does not turn
  // negative.
  File->Seek(position > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(position));
}
uint64_t CElementNode::GetPosition() const { return uint64_t(File->GetPosition()); }
uint64_t CElementNode::GetAvailableLength() const { return File ? uint64_t(File->GetAvailableLength()) : 0; }
HRESULT CElementNode::ReadBytes(void* data, uint64_t count) { return File->ReadBytes(data, int64_t(count)); }
template <class T>
HRESULT CElementNode::ReadValue(T& value) {
  return File->ReadValue(value);
}
template HRESULT CElementNode::ReadValue(uint8_t&);
template HRESULT CElementNode::ReadValue(int16_t&);
template HRESULT CElementNode::ReadValue(uint16_t&);
template HRESULT CElementNode::ReadValue(uint32_t&);
template HRESULT CElementNode::ReadValue(uint64_t&);
template HRESULT CElementNode::ReadValue(int64_t&);
bool CElementNode::IsRandomAccess() const { return File->IsRandomAccess(); }

}  // namespace MatroskaReader

// Reading descriptors and their sub-descriptor lists.
#include "kx3_descriptors.h"

namespace {

// Reads descriptors from a window of `length` bytes at the stream's
// position until one fails.
void ReadSubDescriptors(KX3_ByteStream& s, uint64_t length, KX3_DescriptorList& out) {
  uint64_t start = 0;
  if (s.Tell(start) != KX3_OK) return;
  auto* window = new KX3_SubStream(s, start, length);
  // Running into the end of the window is the normal way out. Descriptors read before a failure
  // stay in the list.
  for (;;) {
    std::unique_ptr<KX3_Descriptor> d;
    if (KX3_ReadDescriptor(*window, d) != KX3_OK) break;
    out.push_back(std::move(d));
  }
  window->Release();
}

// A payload kept as bytes, no more than the stream still holds: a size
// field can claim up to 256 MiB.
void ReadPayload(KX3_ByteStream& s, uint32_t size, KX3_DataBuffer& out) {
  uint64_t at = 0, end = 0;
  if (s.Tell(at) != KX3_OK || s.GetSize(end) != KX3_OK) return;
  // With 500 bytes left in the stream, a claimed 268435455 is cut to 500 before the buffer is
  // sized.
  if (end < at + size) size = uint32_t(end > at ? end - at : 0);
  if (out.SetDataSize(size) != KX3_OK) return;
  uint8_t* data = out.UseData();
  // Bytes that a short read does not deliver stay zero, as the count in got is not looked at.
  for (uint32_t i = 0; i < size; ++i) data[i] = 0;
  uint32_t got = 0;
  s.Read(data, size, &got);
}

const KX3_Descriptor* FindByTag(const KX3_DescriptorList& list, uint8_t tag) {
  for (const auto& d : list)
    if (d->GetTag() == tag) return d.get();
  return nullptr;
}

}  // namespace

KX3_DecoderSpecificInfoDescriptor::KX3_DecoderSpecificInfoDescriptor(KX3_ByteStream& s, uint32_t headerSize,
                                                                     uint32_t payloadSize)
    : KX3_Descriptor(5, headerSize, payloadSize) {
  ReadPayload(s, payloadSize, m_Info);
}

KX3_DecoderConfigDescriptor::KX3_DecoderConfigDescriptor(KX3_ByteStream& s, uint32_t headerSize,
                                                         uint32_t payloadSize)
    : KX3_Descriptor(4, headerSize, payloadSize) {
  // The fixed fields take 1 + 1 + 3 + 4 + 4 = 13 bytes, so the sub-descriptors begin at start +
  // 13; a payload of 40 leaves 27 for them.
  uint64_t start = 0;
  s.Tell(start);
  uint8_t b = 0;
  s.ReadUI08(m_ObjectTypeIndication);
  s.ReadUI08(b);
  // The upper six bits are the stream type, the next is the upstream bit and the lowest is
  // dropped: 0x15 gives type 5 and upstream false.
  m_StreamType = b >> 2;
  m_Upstream = (b & 2) != 0;
  s.ReadUI24(m_BufferSize);
  s.ReadUI32(m_MaxBitrate);
  s.ReadUI32(m_AvgBitrate);
  // A payload shorter than the fields has no room for sub-descriptors.
  if (payloadSize > 13 && s.Seek(start + 13) == KX3_OK) ReadSubDescriptors(s, payloadSize - 13, m_SubDescriptors);
}

const KX3_DecoderSpecificInfoDescriptor* KX3_DecoderConfigDescriptor::GetDecoderSpecificInfoDescriptor() const {
  // The result is nullptr when the list has no tag 5, since dynamic_cast passes a null pointer
  // through.
  return dynamic_cast<const KX3_DecoderSpecificInfoDescriptor*>(FindByTag(m_SubDescriptors, 5));
}

KX3_EsDescriptor::KX3_EsDescriptor(KX3_ByteStream& s, uint32_t headerSize, uint32_t payloadSize)
    : KX3_Descriptor(3, headerSize, payloadSize) {
  uint64_t start = 0;
  s.Tell(start);
  uint8_t b = 0;
  s.ReadUI16(m_EsId);
  s.ReadUI08(b);
  // The shift brings the three flag bits down to the values of the FLAG_ constants: 0x90 gives
  // flags 4 and priority 16, so of the optional fields only m_DependsOn is read.
  m_Flags = b >> 5;
  m_StreamPriority = b & 0x1F;
  if (m_Flags & FLAG_STREAM_DEPENDENCY) s.ReadUI16(m_DependsOn);
  if (m_Flags & FLAG_URL) {
    uint8_t length = 0;
    s.ReadUI08(length);
    if (length) {
      // length is at most 255, so at least one zero byte remains to end the string.
      char url[256] = {};
      s.Read(url, length);
      m_Url = url;
    }
  }
  if (m_Flags & FLAG_OCR_STREAM) s.ReadUI16(m_OcrEsId);
  uint64_t now = 0;
  s.Tell(now);
  // The optional fields make the length vary, so it is measured from the stream. With none
  // present, 3 bytes of a 30-byte payload are used and 27 go to the sub-descriptors.
  const uint64_t used = now - start;
  if (now >= start && used < payloadSize) ReadSubDescriptors(s, payloadSize - used, m_SubDescriptors);
}

const KX3_DecoderConfigDescriptor* KX3_EsDescriptor::GetDecoderConfigDescriptor() const {
  return dynamic_cast<const KX3_DecoderConfigDescriptor*>(FindByTag(m_SubDescriptors, 4));
}

KX3_UnknownDescriptor::KX3_UnknownDescriptor(uint8_t tag, KX3_ByteStream& s, uint32_t headerSize,
                                             uint32_t payloadSize)
    : KX3_Descriptor(tag, headerSize, payloadSize) {
  ReadPayload(s, payloadSize, m_Data);
}

// Descriptors inside descriptors: a few levels in real files; a damaged
// one could nest a level every five bytes.
static thread_local int t_Depth = 0;
// The seventeenth nested call on a thread is refused. That ends the list being read at that level,
// while the descriptors around it are still returned.
static constexpr int kMaxDepth = 16;

KX3_Result KX3_ReadDescriptor(KX3_ByteStream& s, std::unique_ptr<KX3_Descriptor>& descriptor) {
  descriptor.reset();
  if (t_Depth >= kMaxDepth) return KX3_BAD_FORMAT;
  // The destructor lowers the count on every way out, including the early returns below.
  struct DepthGuard {
    DepthGuard() { ++t_Depth; }
    ~DepthGuard() { --t_Depth; }
  } guard;
  uint64_t start = 0;
  s.Tell(start);
  uint8_t tag = 0;
  KX3_Result r = s.ReadUI08(tag);
  if (r != KX3_OK) {
    s.Seek(start);
    return r;
  }
  uint32_t payload = 0, header = 1;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    r = s.ReadUI08(b);
    if (r != KX3_OK) {
      s.Seek(start);
      return r;
    }
    ++header;
    // Seven bits are added per byte, high ones first: 0x81 0x05 gives 1 * 128 + 5 = 133 with a
    // header of 3. Four bytes reach 28 bits at most, so the shift cannot overflow.
    payload = payload << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  switch (tag) {
    case 3: descriptor = std::make_unique<KX3_EsDescriptor>(s, header, payload); break;
    case 4: descriptor = std::make_unique<KX3_DecoderConfigDescriptor>(s, header, payload); break;
    case 5: descriptor = std::make_unique<KX3_DecoderSpecificInfoDescriptor>(s, header, payload); break;
    case 6:
      if (payload != 1) return KX3_BAD_FORMAT;
      descriptor = std::make_unique<KX3_SLConfigDescriptor>(header, payload);
      break;
    default: descriptor = std::make_unique<KX3_UnknownDescriptor>(tag, s, header, payload); break;
  }
  // Moves to the declared end whatever the constructor consumed, so the next descriptor in a list
  // is read from its tag: start 100, header 2 and payload 30 lead to 132.
  s.Seek(start + header + payload);
  return KX3_OK;
}

// Reading sample entries and their configuration boxes; the descriptions
// they make.
#include "kx3_sample_entries.h"

#include <cstring>

// Turns the bytes of sample entries into fields, and those fields into descriptions a caller can
// own. Read on an entry runs the final class's ReadFields first and then hands the remaining bytes
// of the box to ReadChildren, because GetFieldsSize may depend on what was just read.
// ToSampleDescription comes after that: for MPEG entries it looks among the children for the
// decoder configuration and copies its values, with the audio and visual entries adding fields of
// their own. The configuration boxes parse themselves in their constructors instead.
KX3_MpegSampleDescription::KX3_MpegSampleDescription(uint8_t streamType, const KX3_DecoderConfigDescriptor& config)
    : KX3_SampleDescription(TYPE_MPEG),
      m_StreamType(streamType),
      m_ObjectTypeIndication(config.GetObjectTypeIndication()),
      m_BufferSize(config.GetBufferSize()),
      m_MaxBitrate(config.GetMaxBitrate()),
      m_AvgBitrate(config.GetAvgBitrate()) {
  if (const KX3_DecoderSpecificInfoDescriptor* info = config.GetDecoderSpecificInfoDescriptor()) {
    const KX3_DataBuffer& b = info->GetDecoderSpecificInfo();
    m_DecoderInfo.assign(b.GetData(), b.GetData() + b.GetDataSize());
  }
}

// The stream is left alone here: while this constructor runs, a virtual call would reach this
// class's ReadFields and not the final class's.
KX3_SampleEntry::KX3_SampleEntry(uint32_t type, uint64_t size, KX3_ByteStream&) : KX3_ContainerAtom(type, size, false) {}

void KX3_SampleEntry::Read(KX3_ByteStream& stream, KX3_AtomFactory& factory) {
  ReadFields(stream);
  if (!ReadsChildren()) return;
  // The 8 is the box header. GetFieldsSize is asked only after ReadFields, since an audio entry
  // sets it while reading: a version 1 entry of 100 bytes gives 8 + 44 = 52, which leaves 48 for
  // children.
  const uint64_t before = 8 + uint64_t(GetFieldsSize());
  // The comparison keeps the unsigned subtraction from wrapping when the box claims less than its
  // fields take.
  if (m_Size > before) ReadChildren(factory, stream, m_Size - before);
}

KX3_Result KX3_SampleEntry::ReadFields(KX3_ByteStream& s) {
  KX3_Result r = s.Skip(6);
  if (r == KX3_OK) r = s.ReadUI16(m_DataReferenceIndex);
  return r;
}

// The description points back at this entry without owning it, so it must not be used once the
// entry is gone.
KX3_SampleDescription* KX3_SampleEntry::ToSampleDescription() { return new KX3_UnknownSampleDescription(this); }

// Rebuilds the size from header, fields and current children instead of adjusting the old one.
// m_Size is set before the parent is told, because a parent that sums its children asks for it.
void KX3_SampleEntry::OnChildChanged(KX3_Atom*) {
  uint64_t size = 8 + uint64_t(GetFieldsSize());
  for (KX3_Atom* child : m_Children) size += child->GetSize();
  m_Size = size;
  NotifyParent();
}

KX3_EsdsAtom::KX3_EsdsAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("esds"), size, true, s) {
  std::unique_ptr<KX3_Descriptor> d;
  if (KX3_ReadDescriptor(s, d) != KX3_OK) return;
  if (auto* es = dynamic_cast<KX3_EsDescriptor*>(d.get())) {
    // Ownership moves from the base pointer to the typed one; without the release both would
    // delete the same object. A descriptor of another type stays with d and is freed on return.
    d.release();
    m_EsDescriptor.reset(es);
  }
}

// A direct "esds" wins, and "wave" is searched only without one. The result is null when there is
// no parsed descriptor, and the ToSampleDescription methods pass that null on to their callers.
const KX3_DecoderConfigDescriptor* KX3_MpegSampleEntry::GetDecoderConfig() const {
  auto* esds = dynamic_cast<KX3_EsdsAtom*>(GetChild(KX3_Type("esds")));
  if (!esds) {
    if (auto* wave = dynamic_cast<KX3_AtomParent*>(GetChild(KX3_Type("wave"))))
      esds = dynamic_cast<KX3_EsdsAtom*>(wave->GetChild(KX3_Type("esds")));
  }
  if (!esds || !esds->GetEsDescriptor()) return nullptr;
  return esds->GetEsDescriptor()->GetDecoderConfigDescriptor();
}

KX3_SampleDescription* KX3_Mp4sSampleEntry::ToSampleDescription() {
  const KX3_DecoderConfigDescriptor* config = GetDecoderConfig();
  return config ? new KX3_MpegSystemSampleDescription(*config) : nullptr;
}

KX3_SampleDescription* KX3_AudioSampleEntry::ToSampleDescription() {
  const KX3_DecoderConfigDescriptor* config = GetDecoderConfig();
  if (!config) return nullptr;
  return new KX3_MpegAudioSampleDescription(*config, GetSampleRateIntegerPart(), m_Fields.sample_size,
                                            m_Fields.channel_count);
}

KX3_Result KX3_AudioSampleEntry::ReadFields(KX3_ByteStream& s) {
  KX3_SampleEntry::ReadFields(s);
  KX3_AudioFields& f = m_Fields;
  s.ReadUI16(f.version);
  s.ReadUI16(f.revision);
  s.ReadUI32(f.vendor);
  if (f.version == 0 || f.version == 1) {
    s.ReadUI16(f.channel_count);
    s.ReadUI16(f.sample_size);
    s.ReadUI16(f.compression_id);
    s.ReadUI16(f.packet_size);
    s.ReadUI32(f.sample_rate);
    m_FieldsSize = 28;
    if (f.version == 1) {
      s.ReadUI32(f.samples_per_packet);
      s.ReadUI32(f.bytes_per_packet);
      s.ReadUI32(f.bytes_per_frame);
      s.ReadUI32(f.bytes_per_sample);
      m_FieldsSize = 44;
    }
    return KX3_OK;
  }
  if (f.version == 2) {
    // QuickTime sound description version 2: 16 bytes of version 0 fields
    // that no longer mean anything, then the structure size.
    s.Skip(12);
    uint32_t structSize = 0;
    s.ReadUI32(structSize);
    // 8 bytes of base fields, 8 of version, revision and vendor, and the 16 just passed make 32.
    m_FieldsSize = 32;
    // 72 is the box header (8) plus the 64 bytes of fields; a smaller structure does not cover the
    // fields below, so they stay unread.
    if (structSize < 72) return KX3_OK;
    f.sample_size = 0;
    uint64_t bits = 0;
    s.ReadUI64(bits);
    double rate;
    // The rate is stored as a 64-bit float; memcpy reinterprets the bits without breaking the
    // aliasing rules.
    memcpy(&rate, &bits, sizeof rate);
    const double fixed = rate * 65536.0;
    // Kept as 16.16 like the older versions: 44100.0 becomes 2890137600, and shifting that right
    // by 16 gives 44100 again. NaN, negative rates and rates from 65536 up fail the test and give
    // 0, since their conversion to uint32_t would be undefined.
    f.sample_rate = (fixed >= 0 && fixed < 4294967296.0) ? uint32_t(fixed) : 0;
    uint32_t channels = 0;
    s.ReadUI32(channels);
    f.channel_count = uint16_t(channels);
    s.Skip(4 + 16);
    m_FieldsSize = 64;
    const uint32_t extension = structSize - 72;
    if (extension) {
      s.Skip(extension);
      // The extension counts as fields, so that children start behind it: a structSize of 80 gives
      // 64 + 8 = 72.
      m_FieldsSize = 64 + extension;
    }
    return KX3_OK;
  }
  m_FieldsSize = 28;
  return KX3_FAILED;
}

KX3_SampleDescription* KX3_VisualSampleEntry::ToSampleDescription() {
  const KX3_DecoderConfigDescriptor* config = GetDecoderConfig();
  if (!config) return nullptr;
  return new KX3_MpegVideoSampleDescription(*config, m_Width, m_Height, m_Depth, m_CompressorName);
}

KX3_Result KX3_VisualSampleEntry::ReadFields(KX3_ByteStream& s) {
  KX3_SampleEntry::ReadFields(s);
  s.Skip(2 + 2 + 12);
  s.ReadUI16(m_Width);
  s.ReadUI16(m_Height);
  s.ReadUI32(m_HorizResolution);
  s.ReadUI32(m_VertResolution);
  s.Skip(4);
  s.ReadUI16(m_FrameCount);
  // One length byte and 31 bytes of text, read whole whatever the length says so that the depth
  // behind it lines up. A length of 32 or more cannot fit and leaves the name empty.
  uint8_t name[32] = {};
  s.Read(name, 32);
  if (name[0] < 32) m_CompressorName.assign(reinterpret_cast<const char*>(name + 1), name[0]);
  s.ReadUI16(m_Depth);
  return s.Skip(2);
}

KX3_Result KX3_RtpHintSampleEntry::ReadFields(KX3_ByteStream& s) {
  KX3_Result r = KX3_SampleEntry::ReadFields(s);
  if (r == KX3_OK) r = s.ReadUI16(m_HintTrackVersion);
  if (r == KX3_OK) r = s.ReadUI16(m_HighestCompatibleVersion);
  if (r == KX3_OK) r = s.ReadUI32(m_MaxPacketSize);
  return r;
}

namespace {

// Reads fields in order until one fails; the rest stay 0.
struct FieldReader {
  KX3_ByteStream& s;
  KX3_Result r = KX3_OK;
  template <class T>
  FieldReader& operator()(T& v) {
    // After the first error each later call does nothing, so a chain needs no checks between its
    // fields and r keeps that first error.
    if (r != KX3_OK) return *this;
    if constexpr (sizeof(T) == 1) {
      // ReadUI08 cannot bind to an int8_t, hence the detour: a stored 0xFF reaches a justification
      // field as -1.
      uint8_t b = 0;
      r = s.ReadUI08(b);
      v = T(b);
    } else if constexpr (sizeof(T) == 2) {
      r = s.ReadUI16(v);
    } else {
      r = s.ReadUI32(v);
    }
    return *this;
  }
  FieldReader& Bytes(uint8_t (&b)[4]) {
    if (r == KX3_OK) r = s.Read(b, 4);
    return *this;
  }
};

}  // namespace

KX3_Result KX3_Tx3gSampleEntry::ReadFields(KX3_ByteStream& s) {
  KX3_Result r = KX3_SampleEntry::ReadFields(s);
  if (r != KX3_OK) return r;
  KX3_Tx3gDescription& d = m_Description;
  FieldReader f{s};
  // Chained calls run from left to right, so their order here is the byte order in the box.
  f(d.display_flags)(d.horizontal_justification)(d.vertical_justification).Bytes(d.background_color);
  f(d.top)(d.left)(d.bottom)(d.right)(d.start_char)(d.end_char)(d.font_id)(d.face_style_flags)(d.font_size);
  f.Bytes(d.text_color);
  return f.r;
}

// When ids repeat, the first record wins. On failure name is left as it was.
KX3_Result KX3_Tx3gSampleEntry::GetFontNameById(uint16_t fontId, std::string& name) const {
  auto* ftab = dynamic_cast<KX3_FtabAtom*>(GetChild(KX3_Type("ftab")));
  if (!ftab) return KX3_FAILED;
  for (const auto& record : ftab->GetFontRecords()) {
    if (record.id != fontId) continue;
    name = record.name;
    return KX3_OK;
  }
  return KX3_FAILED;
}

KX3_Result KX3_TextSampleEntry::ReadFields(KX3_ByteStream& s) {
  KX3_Result r = KX3_SampleEntry::ReadFields(s);
  if (r != KX3_OK) return r;
  KX3_TextDescription& d = m_Description;
  FieldReader f{s};
  f(d.display_flags)(d.text_justification).Bytes(d.background_color);
  f(d.top)(d.left)(d.bottom)(d.right)(d.start_char)(d.end_char)(d.reserved)(d.font_id);
  f(d.face_style_flags)(d.font_size).Bytes(d.text_color);
  return f.r;
}

KX3_AvcCAtom::KX3_AvcCAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("avcC"), 8, false) {
  if (size <= 8 || size - 8 > KX3_MAX_PAYLOAD_IN_MEMORY) return;
  const uint32_t n = uint32_t(size - 8);
  if (m_RawBytes.SetDataSize(n) != KX3_OK) return;
  // A short read drops the whole payload: users see either the complete record or no bytes.
  if (s.Read(m_RawBytes.UseData(), n) != KX3_OK) m_RawBytes.SetDataSize(0);
}

// The count is cut to what the box has room for after header and count field (10 bytes): a box of
// 30 bytes that claims 500 records gets (30 - 10) / 3 = 6. A read failure ends the loop and keeps
// the records read before it.
KX3_FtabAtom::KX3_FtabAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("ftab"), 8, false) {
  uint16_t count = 0;
  if (s.ReadUI16(count) != KX3_OK) return;
  // Each record takes at least three bytes: no more than the box can hold.
  if (size < 10 || count > (size - 10) / 3) count = size < 10 ? 0 : uint16_t((size - 10) / 3);
  for (uint16_t i = 0; i < count; ++i) {
    KX3_Tx3gFontRecord record;
    uint8_t length = 0;
    if (s.ReadUI16(record.id) != KX3_OK || s.ReadUI08(length) != KX3_OK) break;
    // The length is at most 255, so length + 1 fits. The extra byte is for the terminator
    // ReadString adds and is not read from the box.
    char name[257] = {};
    if (length) s.ReadString(name, uint32_t(length) + 1);
    record.name = name;
    m_FontRecords.push_back(std::move(record));
  }
}

// Reading the header leaves.
#include "kx3_header_atoms.h"

namespace {

void ReadTimes(KX3_ByteStream& s, uint32_t version, KX3_TimesAndDuration& t) {
  if (version == 0) {
    uint32_t c = 0, m = 0, d = 0;
    s.ReadUI32(c);
    s.ReadUI32(m);
    s.ReadUI32(t.timescale);
    s.ReadUI32(d);
    t.creation_time = c, t.modification_time = m, t.duration = d;
  } else if (version == 1) {
    s.ReadUI64(t.creation_time);
    s.ReadUI64(t.modification_time);
    s.ReadUI32(t.timescale);
    s.ReadUI64(t.duration);
  }
}

// Text that fills the rest of a box: `before` bytes of the box precede
// it. With `keepLast` the n bytes read are all text (a zero is added),
// otherwise the last byte read is overwritten by the terminator.
std::string ReadText(KX3_ByteStream& s, uint64_t size, uint64_t before, bool keepLast) {
  if (size <= before) return {};
  const uint64_t n = size - before;
  if (n > KX3_MAX_PAYLOAD_IN_MEMORY) return {};
  std::string bytes(size_t(n), '\0');
  if (s.Read(bytes.data(), uint32_t(n)) != KX3_OK) return {};
  if (!keepLast) bytes.back() = 0;
  return std::string(bytes.c_str());
}

void ReadArray(KX3_ByteStream& s, uint64_t count, std::vector<uint32_t>& out) {
  if (count > KX3_MAX_PAYLOAD_IN_MEMORY / 4) return;
  out.reserve(size_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    if (s.ReadUI32(v) != KX3_OK) break;
    out.push_back(v);
  }
}

}  // namespace

KX3_MvhdAtom::KX3_MvhdAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("mvhd"), size, true, s) {
  ReadTimes(s, m_Version, m_Times);
  s.ReadUI32(m_Rate);
  s.ReadUI16(m_Volume);
  s.Skip(2 + 8);
  for (uint32_t& m : m_Matrix) s.ReadUI32(m);
  s.Skip(24);
  s.ReadUI32(m_NextTrackId);
}

KX3_TkhdAtom::KX3_TkhdAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("tkhd"), size, true, s) {
  uint32_t reserved = 0;
  if (m_Version == 0) {
    uint32_t c = 0, m = 0, d = 0;
    s.ReadUI32(c);
    s.ReadUI32(m);
    s.ReadUI32(m_TrackId);
    s.ReadUI32(reserved);
    s.ReadUI32(d);
    m_CreationTime = c, m_ModificationTime = m, m_Duration = d;
  } else if (m_Version == 1) {
    s.ReadUI64(m_CreationTime);
    s.ReadUI64(m_ModificationTime);
    s.ReadUI32(m_TrackId);
    s.ReadUI32(reserved);
    s.ReadUI64(m_Duration);
  }
  s.Skip(8);
  uint16_t v = 0;
  s.ReadUI16(v), m_Layer = int16_t(v);
  s.ReadUI16(v), m_AlternateGroup = int16_t(v);
  s.ReadUI16(m_Volume);
  s.Skip(2);
  for (uint32_t& m : m_Matrix) s.ReadUI32(m);
  s.ReadUI32(m_Width);
  s.ReadUI32(m_Height);
}

KX3_MdhdAtom::KX3_MdhdAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("mdhd"), size, true, s) {
  ReadTimes(s, m_Version, m_Times);
  uint16_t packed = 0;
  s.ReadUI16(packed);
  for (int i = 0; i < 3; ++i) {
    const int v = (packed >> (10 - 5 * i)) & 0x1F;
    m_Language[i] = v ? char(v + 0x60) : 0;
  }
}

KX3_HdlrAtom::KX3_HdlrAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("hdlr"), size, true, s) {
  s.Skip(4);
  s.ReadUI32(m_HandlerType);
  s.Skip(12);
  m_HandlerName = ReadText(s, size, 32, true);
}

KX3_VmhdAtom::KX3_VmhdAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("vmhd"), size, true, s) {
  s.ReadUI16(m_GraphicsMode);
  s.Read(m_OpColor, sizeof m_OpColor);
}

KX3_SmhdAtom::KX3_SmhdAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("smhd"), size, true, s) {
  uint16_t v = 0;
  s.ReadUI16(v);
  m_Balance = int16_t(v);
  s.Skip(2);
}

KX3_HmhdAtom::KX3_HmhdAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("hmhd"), size, true, s) {
  s.ReadUI16(m_MaxPduSize);
  s.ReadUI16(m_AvgPduSize);
  s.ReadUI32(m_MaxBitrate);
  s.ReadUI32(m_AvgBitrate);
  s.Skip(4);
}

KX3_DrefAtom::KX3_DrefAtom(uint64_t size, KX3_ByteStream& s, KX3_AtomFactory& factory)
    : KX3_ContainerAtom(KX3_Type("dref"), size, true, s) {
  uint32_t count = 0;
  s.ReadUI32(count);
  // All the boxes that fit, whatever the count says, unless it says none.
  if (count >= 1 && size > 16) ReadChildren(factory, s, size - 16);
}

KX3_UrlAtom::KX3_UrlAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("url "), size, true, s) {
  if (!(m_Flags & 1)) m_Location = ReadText(s, size, 12, false);
}

KX3_FtypAtom::KX3_FtypAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("ftyp"), size, false) {
  s.ReadUI32(m_MajorBrand);
  s.ReadUI32(m_MinorVersion);
  if (size >= 16) ReadArray(s, (size - 16) / 4, m_CompatibleBrands);
}

KX3_TrefTypeAtom::KX3_TrefTypeAtom(uint32_t type, uint64_t size, KX3_ByteStream& s) : KX3_Atom(type, size, false) {
  if (size >= 8) ReadArray(s, (size - 8) / 4, m_TrackIds);
}

KX3_SdpAtom::KX3_SdpAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("sdp "), size, false) {
  m_SdpText = ReadText(s, size, 8, true);
}

KX3_RtpAtom::KX3_RtpAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("rtp "), size, false) {
  s.ReadUI32(m_DescriptionFormat);
  m_SdpText = ReadText(s, size, 12, true);
}

KX3_TimsAtom::KX3_TimsAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("tims"), size, false) {
  s.ReadUI32(m_TimeScale);
}

KX3_IsfmAtom::KX3_IsfmAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("iSFM"), size, true, s) {
  uint8_t b = 0;
  s.ReadUI08(b);
  m_SelectiveEncryption = (b & 0x80) != 0;
  s.ReadUI08(m_KeyIndicatorLength);
  s.ReadUI08(m_IvLength);
}

KX3_Atom* KX3_IsfmAtom::Clone() const {
  auto* copy = new KX3_IsfmAtom();
  copy->m_Size = m_Size, copy->m_Version = m_Version, copy->m_Flags = m_Flags;
  copy->m_SelectiveEncryption = m_SelectiveEncryption;
  copy->m_KeyIndicatorLength = m_KeyIndicatorLength;
  copy->m_IvLength = m_IvLength;
  return copy;
}

KX3_IkmsAtom::KX3_IkmsAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("iKMS"), size, true, s) {
  m_KmsUri = ReadText(s, size, 12, false);
}

KX3_Atom* KX3_IkmsAtom::Clone() const {
  auto* copy = new KX3_IkmsAtom();
  copy->m_Size = m_Size, copy->m_Version = m_Version, copy->m_Flags = m_Flags;
  copy->m_KmsUri = m_KmsUri;
  return copy;
}

KX3_SchmAtom::KX3_SchmAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("schm"), size, true, s) {
  s.ReadUI32(m_SchemeType);
  s.ReadUI32(m_SchemeVersion);
  if (m_Flags & 1) m_SchemeUri = ReadText(s, size, 20, false);
}

KX3_FrmaAtom::KX3_FrmaAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("frma"), size, false) {
  s.ReadUI32(m_OriginalFormat);
}

// The atom factory: one box header, its class by type, and the stream
// moved to the box's declared end.
#include <algorithm>

#include "kx3_movie.h"

KX3_AtomFactory KX3_AtomFactory::DefaultFactory;

namespace {

// Boxes read inside each other: real files nest about ten deep; a damaged
// one could nest a container every eight bytes.
constexpr int kMaxDepth = 48;

bool IsPlainContainer(uint32_t type) {
  switch (type) {
    case KX3_Type("mdia"): case KX3_Type("minf"): case KX3_Type("stbl"): case KX3_Type("dinf"):
    case KX3_Type("edts"): case KX3_Type("udta"): case KX3_Type("tref"): case KX3_Type("hnti"):
    case KX3_Type("sinf"): case KX3_Type("schi"): case KX3_Type("cmov"): case KX3_Type("ilst"):
    case KX3_Type("trkn"): case KX3_Type("wave"):
      return true;
    default: break;
  }
  // The iTunes items 0xA9 "nam", "ART", "alb", "day", "cmt", "gen", "too", "wrt".
  if ((type >> 24) != 0xA9) return false;
  const uint32_t rest = type & 0xFFFFFF;
  for (const char* name : {"nam", "ART", "alb", "day", "cmt", "gen", "too", "wrt"})
    if (rest == (uint32_t(uint8_t(name[0])) << 16 | uint32_t(uint8_t(name[1])) << 8 | uint8_t(name[2]))) return true;
  return false;
}

bool IsAudioEntryType(uint32_t type) {
  switch (type) {
    case KX3_Type("QDM2"): case KX3_Type("QDMC"): case KX3_Type("ima4"): case KX3_Type("samr"):
    case KX3_Type("twos"): case KX3_Type("sowt"): case KX3_Type(".mp3"):
      return true;
    default: return false;
  }
}

bool IsVisualEntryType(uint32_t type) {
  switch (type) {
    case KX3_Type("SVQ1"): case KX3_Type("SVQ2"): case KX3_Type("SVQ3"): case KX3_Type("cvid"):
    case KX3_Type("h263"): case KX3_Type("s263"):
      return true;
    default: return false;
  }
}

template <class Entry, class... Args>
KX3_Atom* MakeEntry(KX3_ByteStream& s, KX3_AtomFactory& factory, Args&&... args) {
  auto* entry = new Entry(std::forward<Args>(args)..., s);
  entry->Read(s, factory);
  return entry;
}

}  // namespace

KX3_Result KX3_AtomFactory::CreateAtomFromStream(KX3_ByteStream& stream, KX3_Atom*& atom) {
  uint64_t size = 0, at = 0;
  uint64_t available = 0xFFFFFFFFFFFFFFFFull;
  if (stream.GetSize(size) == KX3_OK && size != 0 && stream.Tell(at) == KX3_OK)
    available = size > at ? size - at : 0;
  return CreateAtomFromStream(stream, available, atom, nullptr);
}

KX3_Result KX3_AtomFactory::CreateAtomFromStream(KX3_ByteStream& stream, uint64_t& bytesAvailable, KX3_Atom*& atom,
                                                 KX3_Atom* parent) {
  atom = nullptr;
  if (bytesAvailable < 8) return KX3_END_OF_STREAM;
  uint64_t start = 0;
  KX3_Result r = stream.Tell(start);
  if (r != KX3_OK) return r;
  auto fail = [&](KX3_Result result) {
    stream.Seek(start);
    return result;
  };
  uint32_t size32 = 0;
  r = stream.ReadUI32(size32);
  if (r != KX3_OK) return fail(r);
  uint64_t size = size32;
  if (size == 0) {
    uint64_t streamSize = 0;
    if (stream.GetSize(streamSize) == KX3_OK && streamSize >= start) size = streamSize - start;
  }
  if ((size != 1 && size < 8) || size > bytesAvailable) return fail(KX3_BAD_FORMAT);
  uint32_t type = 0;
  r = stream.ReadUI32(type);
  if (r != KX3_OK) return fail(r);
  uint64_t objectSize = size;
  if (size == 1) {
    // A 64-bit size: kept whole, so boxes past 4 GiB are sized right.
    r = stream.ReadUI64(size);
    if (r != KX3_OK) return fail(r);
    if (size < 16 || size > bytesAvailable) return fail(KX3_BAD_FORMAT);
    objectSize = size - 8;
  }
  if (m_Depth >= kMaxDepth) return fail(KX3_BAD_FORMAT);
  ++m_Depth;
  atom = CreateAtomFromType(type, objectSize, stream, parent);
  --m_Depth;
  bytesAvailable -= size;
  r = stream.Seek(start + size);
  if (r != KX3_OK) {
    delete atom;
    atom = nullptr;
    return r;
  }
  return KX3_OK;
}

KX3_Result KX3_AtomFactory::RemoveTypeHandler(TypeHandler* handler) {
  auto at = std::find(m_TypeHandlers.begin(), m_TypeHandlers.end(), handler);
  if (at == m_TypeHandlers.end()) return KX3_NOT_FOUND;
  m_TypeHandlers.erase(at);
  return KX3_OK;
}

KX3_Atom* KX3_AtomFactory::CreateAtomFromType(uint32_t type, uint64_t size, KX3_ByteStream& s, KX3_Atom* parent) {
  const bool inStsd = parent && parent->GetType() == KX3_Type("stsd");
  if (IsPlainContainer(type)) {
    const uint32_t saved = m_Context;
    m_Context = type;
    KX3_Atom* atom = new KX3_ContainerAtom(type, size, false, s, *this);
    m_Context = saved;
    return atom;
  }
  switch (type) {
    case KX3_Type("moov"): return new KX3_MoovAtom(size, s, *this);
    case KX3_Type("trak"): return new KX3_TrakAtom(size, s, *this);
    case KX3_Type("meta"): return new KX3_ContainerAtom(type, size, true, s, *this);
    case KX3_Type("mvhd"): return new KX3_MvhdAtom(size, s);
    case KX3_Type("tkhd"): return new KX3_TkhdAtom(size, s);
    case KX3_Type("mdhd"): return new KX3_MdhdAtom(size, s);
    case KX3_Type("hdlr"): return new KX3_HdlrAtom(size, s);
    case KX3_Type("vmhd"): return new KX3_VmhdAtom(size, s);
    case KX3_Type("smhd"): return new KX3_SmhdAtom(size, s);
    case KX3_Type("nmhd"): return new KX3_NmhdAtom(size, s);
    case KX3_Type("hmhd"): return new KX3_HmhdAtom(size, s);
    case KX3_Type("dref"): return new KX3_DrefAtom(size, s, *this);
    case KX3_Type("url "): return new KX3_UrlAtom(size, s);
    case KX3_Type("ftyp"): return new KX3_FtypAtom(size, s);
    case KX3_Type("hint"): return new KX3_TrefTypeAtom(type, size, s);
    case KX3_Type("sdp "): return new KX3_SdpAtom(size, s);
    case KX3_Type("tims"): return new KX3_TimsAtom(size, s);
    case KX3_Type("iSFM"): return new KX3_IsfmAtom(size, s);
    case KX3_Type("iKMS"): return new KX3_IkmsAtom(size, s);
    case KX3_Type("schm"): return new KX3_SchmAtom(size, s);
    case KX3_Type("frma"): return new KX3_FrmaAtom(size, s);
    case KX3_Type("stsd"): return new KX3_StsdAtom(size, s, *this);
    case KX3_Type("stts"): return new KX3_SttsAtom(size, s);
    case KX3_Type("ctts"): return new KX3_CttsAtom(size, s);
    case KX3_Type("stss"): return new KX3_StssAtom(size, s);
    case KX3_Type("stsz"): return new KX3_StszAtom(size, s);
    case KX3_Type("stsc"): return new KX3_StscAtom(size, s);
    case KX3_Type("stco"): return new KX3_StcoAtom(size, s);
    case KX3_Type("co64"): return new KX3_Co64Atom(size, s);
    case KX3_Type("esds"): return new KX3_EsdsAtom(size, s);
    case KX3_Type("avcC"): return new KX3_AvcCAtom(size, s);
    case KX3_Type("ftab"): return new KX3_FtabAtom(size, s);
    case KX3_Type("cmvd"): return new KX3_CmvdAtom(size, s);
    case KX3_Type("dcom"): return new KX3_DcomAtom(size, s);
    case KX3_Type("data"): return new KX3_DataAtom(size, s);
    case KX3_Type("chpl"): return new KX3_ChplAtom(size, s);
    case KX3_Type("mp4v"): return MakeEntry<KX3_Mp4vSampleEntry>(s, *this, size);
    case KX3_Type("avc1"): return MakeEntry<KX3_Avc1SampleEntry>(s, *this, size);
    case KX3_Type("mp4s"): return MakeEntry<KX3_Mp4sSampleEntry>(s, *this, size);
    case KX3_Type("tx3g"): return MakeEntry<KX3_Tx3gSampleEntry>(s, *this, size);
    case KX3_Type("text"): return MakeEntry<KX3_TextSampleEntry>(s, *this, size);
    case KX3_Type("rtp "):
      if (m_Context == KX3_Type("hnti")) return new KX3_RtpAtom(size, s);
      return MakeEntry<KX3_RtpHintSampleEntry>(s, *this, size);
    default: break;
  }
  if (type == KX3_Type("mp4a") && inStsd) return MakeEntry<KX3_Mp4aSampleEntry>(s, *this, size);
  if (IsAudioEntryType(type) || ((type >> 16) == 0x6D73 && inStsd))
    return MakeEntry<KX3_AudioSampleEntry>(s, *this, type, size);
  if (IsVisualEntryType(type)) return MakeEntry<KX3_VisualSampleEntry>(s, *this, type, size);
  for (TypeHandler* handler : m_TypeHandlers) {
    KX3_Atom* atom = nullptr;
    if (handler->CreateAtom(type, size, s, atom) == KX3_OK && atom) return atom;
  }
  return new KX3_UnknownAtom(type, size, s);
}

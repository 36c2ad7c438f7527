// Reading "dcom", "cmvd", "chpl" and "data"; inflating a compressed movie
// header into its "moov" box.
#include "kx3_movie_extras.h"

#include <zlib.h>

#include <algorithm>

#include "kx3_trak.h"

KX3_DcomAtom::KX3_DcomAtom(uint64_t, KX3_ByteStream& s) : KX3_Atom(KX3_Type("dcom"), 8, false) {
  s.ReadUI32(m_CompressorType);
}

KX3_CmvdAtom::KX3_CmvdAtom(uint64_t size, KX3_ByteStream& s) : KX3_ContainerAtom(KX3_Type("cmvd"), size, false) {
  if (size < 12) return;
  s.ReadUI32(m_UncompressedSize);
  const uint64_t n = size - 12;
  if (n > KX3_MAX_PAYLOAD_IN_MEMORY || m_Data.SetDataSize(uint32_t(n)) != KX3_OK) return;
  if (s.Read(m_Data.UseData(), uint32_t(n)) != KX3_OK) m_Data.SetDataSize(0);
}

KX3_ChplAtom::KX3_ChplAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("chpl"), 8, true, s) {
  uint32_t value = 0;
  uint8_t count = 0;
  s.ReadUI32(value);
  if (s.ReadUI08(count) != KX3_OK || size < 17) return;
  uint64_t budget = size - 17;
  for (unsigned i = 0; i < count && budget > 0; ++i) {
    KX3_Chapter chapter;
    uint8_t length = 0;
    if (s.ReadUI64(chapter.m_Time) != KX3_OK || s.ReadUI08(length) != KX3_OK) break;
    chapter.m_Title.resize(length);
    if (length && s.Read(chapter.m_Title.data(), length) != KX3_OK) break;
    m_Chapters.push_back(std::move(chapter));
    const uint64_t used = 9 + uint64_t(length);
    budget = budget > used ? budget - used : 0;
  }
}

KX3_DataAtom::KX3_DataAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("data"), 8, false) {
  if (size < 16) return;
  s.ReadUI32(m_DataType);
  s.ReadUI32(m_Locale);
  const uint64_t n = size - 16;
  if (n > KX3_MAX_PAYLOAD_IN_MEMORY || m_Data.SetDataSize(uint32_t(n)) != KX3_OK) return;
  if (s.Read(m_Data.UseData(), uint32_t(n)) != KX3_OK) m_Data.SetDataSize(0);
}

std::vector<uint8_t> KX3_InflateMovieHeader(const uint8_t* data, uint32_t size, uint64_t limit) {
  std::vector<uint8_t> out;
  if (limit > KX3_MAX_PAYLOAD_IN_MEMORY) limit = KX3_MAX_PAYLOAD_IN_MEMORY;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return out;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = size;
  // Grows as zlib produces, never past what the header announced: a small
  // damaged or hostile stream cannot inflate without bound.
  constexpr size_t kStep = 64 * 1024;
  for (;;) {
    const size_t have = out.size();
    const size_t room = size_t(std::min<uint64_t>(kStep, limit - have));
    if (room == 0) break;
    out.resize(have + room);
    z.next_out = out.data() + have;
    z.avail_out = uInt(room);
    const int r = inflate(&z, Z_NO_FLUSH);
    out.resize(have + (room - z.avail_out));
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) {
      out.clear();
      break;
    }
    if (z.avail_out != 0 && z.avail_in == 0) break;  // all input used
    if (z.avail_out == room) break;                  // no progress
  }
  inflateEnd(&z);
  return out;
}

KX3_MoovAtom::KX3_MoovAtom(uint64_t size, KX3_ByteStream& stream, KX3_AtomFactory& factory)
    : KX3_ContainerAtom(KX3_Type("moov"), size, false, stream) {
  ReadChildren(factory, stream, GetPayloadSize());
  InflateCompressedHeader(factory);
  for (KX3_Atom* child : m_Children)
    if (auto* trak = dynamic_cast<KX3_TrakAtom*>(child)) m_TrakAtoms.push_back(trak);
}

void KX3_MoovAtom::InflateCompressedHeader(KX3_AtomFactory& factory) {
  auto* cmov = dynamic_cast<KX3_ContainerAtom*>(GetChild(KX3_Type("cmov")));
  if (!cmov) return;
  auto* dcom = dynamic_cast<KX3_DcomAtom*>(cmov->GetChild(KX3_Type("dcom")));
  auto* cmvd = dynamic_cast<KX3_CmvdAtom*>(cmov->GetChild(KX3_Type("cmvd")));
  if (!dcom || dcom->GetCompressorType() != KX3_Type("zlib") || !cmvd) return;
  std::vector<uint8_t> bytes =
      KX3_InflateMovieHeader(cmvd->GetData().GetData(), cmvd->GetData().GetDataSize(), cmvd->GetUncompressedSize());
  if (bytes.empty()) return;
  const uint64_t total = bytes.size();
  auto* memory = new KX3_MemoryByteStream(std::move(bytes));
  // Read as children of this box; the bytes normally hold one "moov".
  const size_t before = m_Children.size();
  ReadChildren(factory, *memory, total);
  memory->Release();
  auto* inner = dynamic_cast<KX3_MoovAtom*>(GetChild(KX3_Type("moov")));
  if (!inner || m_Children.size() == before) return;
  m_Children.remove(inner);
  inner->SetParent(nullptr);
  // Splice the inner movie's children into this one.
  while (!inner->GetChildren().empty()) {
    KX3_Atom* child = inner->GetChildren().front();
    inner->RemoveChild(child);
    child->SetParent(this);
    m_Children.push_back(child);
  }
  delete inner;
}

void KX3_MoovAtom::OnChildAdded(KX3_Atom* child) {
  if (auto* trak = dynamic_cast<KX3_TrakAtom*>(child)) m_TrakAtoms.push_back(trak);
  KX3_ContainerAtom::OnChildAdded(child);
}

void KX3_MoovAtom::OnChildRemoved(KX3_Atom* child) {
  if (auto* trak = dynamic_cast<KX3_TrakAtom*>(child)) m_TrakAtoms.remove(trak);
  KX3_ContainerAtom::OnChildRemoved(child);
}

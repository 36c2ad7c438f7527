// The track box and the sample table.
#include "kx3_trak.h"

KX3_TrakAtom::KX3_TrakAtom(uint64_t size, KX3_ByteStream& stream, KX3_AtomFactory& factory)
    : KX3_ContainerAtom(KX3_Type("trak"), size, false, stream, factory) {
  // The base constructor has to read the children first. The pointer stays null when there is no
  // such child or it has another class, and then GetId and GetDuration return 0.
  m_TkhdAtom = dynamic_cast<KX3_TkhdAtom*>(FindChild("tkhd"));
}

KX3_Result KX3_Sample::ReadData(KX3_DataBuffer& buffer, uint32_t count, uint32_t offset) const {
  if (!m_DataStream) return KX3_FAILED;
  // Succeeds without touching the buffer, which keeps its earlier size and content.
  if (count == 0) return KX3_OK;
  // Added in 64 bits: offset 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and pass.
  if (uint64_t(offset) + count > m_Size) return KX3_FAILED;
  const KX3_Result r = buffer.SetDataSize(count);
  if (r != KX3_OK) return r;
  if (m_DataStream->Seek(m_Offset + offset) != KX3_OK) return KX3_READ_FAILED;
  return m_DataStream->Read(buffer.UseData(), count);
}

namespace {

template <class T>
T* FirstChild(KX3_ContainerAtom& stbl, const char (&type)[5]) {
  // Null both for a missing child and for one of another class, so the table needs just one null
  // test per box.
  return dynamic_cast<T*>(stbl.GetChild(KX3_Type(type)));
}

}  // namespace

KX3_AtomSampleTable::KX3_AtomSampleTable(KX3_ContainerAtom& stbl, KX3_ByteStream& stream)
    : m_SampleStream(&stream),
      m_StscAtom(FirstChild<KX3_StscAtom>(stbl, "stsc")),
      m_StcoAtom(FirstChild<KX3_StcoAtom>(stbl, "stco")),
      m_Co64Atom(FirstChild<KX3_Co64Atom>(stbl, "co64")),
      m_StszAtom(FirstChild<KX3_StszAtom>(stbl, "stsz")),
      m_SttsAtom(FirstChild<KX3_SttsAtom>(stbl, "stts")),
      m_CttsAtom(FirstChild<KX3_CttsAtom>(stbl, "ctts")),
      m_StsdAtom(FirstChild<KX3_StsdAtom>(stbl, "stsd")) {
  // Must run before the count, which multiplies by the samples per chunk that the rewrite changes.
  RewriteByteSampledSound();
  m_PlacedSamples = CountPlacedSamples();
}

// Adds up chunks times samples per chunk over the runs; GetSampleCount uses the result as its
// upper limit. With 6 chunks and runs from chunk 1 (3 samples each) and chunk 5 (2 each), this is
// 4 * 3 + 2 * 2 = 16.
uint64_t KX3_AtomSampleTable::CountPlacedSamples() const {
  if (!m_StscAtom) return 0;
  const uint64_t chunks = m_StcoAtom ? m_StcoAtom->GetEntryCount() : m_Co64Atom ? m_Co64Atom->GetEntryCount() : 0;
  const std::vector<KX3_StscTableEntry>& entries = m_StscAtom->GetEntries();
  uint64_t placed = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    const KX3_StscTableEntry& e = entries[k];
    // The last run goes on to the last chunk; chunks are numbered from 1.
    const uint64_t run = k + 1 < entries.size() ? e.m_ChunkCount
                         : chunks >= e.m_FirstChunk && e.m_FirstChunk > 0 ? chunks - e.m_FirstChunk + 1
                                                                          : 0;
    // A run can't cover more chunks than there are offsets, whatever its chunk count says.
    placed += std::min(run, chunks) * e.m_SamplesPerChunk;
  }
  return placed;
}

// QuickTime sound stored as one byte a sample: the tables are rewritten
// once to count packets of samples_per_packet samples and bytes_per_frame
// bytes (the version 1 sound description fields; 0 for other versions).
void KX3_AtomSampleTable::RewriteByteSampledSound() {
  if (!m_StsdAtom || !m_StszAtom || !m_StscAtom || !m_SttsAtom) return;
  if (m_StszAtom->GetCommonSampleSize() != 1) return;
  for (KX3_Atom* child : m_StsdAtom->GetChildren()) {
    auto* entry = dynamic_cast<KX3_AudioSampleEntry*>(child);
    if (!entry) continue;
    const uint32_t p = entry->GetFields().samples_per_packet, f = entry->GetFields().bytes_per_frame;
    // p is a divisor below, and f becomes the new common size, where 0 would mean sizes stored per
    // sample.
    if (!p || !f) continue;
    for (KX3_StscTableEntry& e : m_StscAtom->GetEntries()) {
      e.m_SamplesPerChunk /= p;
      // Goes through 0-based numbers to turn a sample number into a packet number: with 6 samples
      // a packet, first sample 13 becomes (13 - 1) / 6 + 1 = 3.
      e.m_FirstSample = (e.m_FirstSample - 1) / p + 1;
    }
    m_StszAtom->SetSampleCount(m_StszAtom->GetSampleCount() / p);
    m_StszAtom->SetCommonSampleSize(f);
    if (!m_SttsAtom->GetEntries().empty()) {
      // The first run now covers every packet, each lasting p time units, so 600 samples of 1 unit
      // become 100 packets of 6.
      m_SttsAtom->GetEntries()[0].m_SampleCount = m_StszAtom->GetSampleCount();
      m_SttsAtom->GetEntries()[0].m_SampleDuration = p;
    }
  }
}

KX3_Result KX3_AtomSampleTable::GetChunkForSample(uint32_t sample, uint32_t& chunk, uint32_t& indexInChunk,
                                                  uint32_t& descriptionIndex) {
  if (!m_StscAtom) return KX3_FAILED;
  return m_StscAtom->FindChunkForSample(sample, chunk, indexInChunk, descriptionIndex);
}

KX3_Result KX3_AtomSampleTable::GetChunkOffset(uint32_t chunk, uint64_t& offset) {
  // When both boxes are present, "stco" wins here, as it does in SetChunkOffset, GetSample and
  // CountPlacedSamples.
  if (m_StcoAtom) return m_StcoAtom->GetChunkOffset(chunk, offset);
  if (m_Co64Atom) return m_Co64Atom->GetChunkOffset(chunk, offset);
  return KX3_FAILED;
}

KX3_Result KX3_AtomSampleTable::SetChunkOffset(uint32_t chunk, uint64_t offset) {
  if (m_StcoAtom) return m_StcoAtom->SetChunkOffset(chunk, offset);
  if (m_Co64Atom) return m_Co64Atom->SetChunkOffset(chunk, offset);
  return KX3_FAILED;
}

KX3_Result KX3_AtomSampleTable::SetSampleSize(uint32_t sample, uint32_t size) {
  return m_StszAtom ? m_StszAtom->SetSampleSize(sample, size) : KX3_FAILED;
}

// Turns the 0-based index into the 1-based n of the boxes, then finds the chunk, the bytes before
// the sample in it, the times and the size. A failure part way can leave some fields of the sample
// already overwritten.
KX3_Result KX3_AtomSampleTable::GetSample(uint32_t index, KX3_Sample& sample) {
  if (!m_StscAtom || !m_StszAtom || !m_SttsAtom) return KX3_FAILED;
  // index + 1 would wrap to 0, which is no sample number.
  if (index == 0xFFFFFFFF) return KX3_OUT_OF_RANGE;
  const uint32_t n = index + 1;
  uint32_t chunk = 0, k = 0, description = 0;
  KX3_Result r = m_StscAtom->FindChunkForSample(n, chunk, k, description);
  if (r != KX3_OK) return r;
  // n - k is the first sample of the chunk and has to be at least 1.
  if (k >= n) return KX3_INCONSISTENT;
  uint64_t chunkOffset = 0;
  if (m_StcoAtom)
    r = m_StcoAtom->GetChunkOffset(chunk, chunkOffset);
  else if (m_Co64Atom)
    r = m_Co64Atom->GetChunkOffset(chunk, chunkOffset);
  else
    return KX3_INCONSISTENT;
  if (r != KX3_OK) return r;
  uint64_t before = 0;
  // Sums the samples that precede this one in its chunk. The first in a chunk has k = 0, an empty
  // range and a sum of 0.
  r = m_StszAtom->SumSampleSizes(n - k, n, before);
  if (r != KX3_OK) return r;
  sample.m_DescriptionIndex = description - 1;
  r = m_SttsAtom->GetDecodingTime(n, sample.m_Dts, sample.m_Duration);
  if (r != KX3_OK) return r;
  if (m_CttsAtom) {
    uint32_t offset = 0;
    r = m_CttsAtom->GetCompositionOffset(n, offset);
    if (r != KX3_OK) return r;
    // The cast through int32_t extends the sign: offset 0xFFFFFFF6 is -10, so dts 100 gives cts
    // 90.
    sample.m_Cts = sample.m_Dts + uint64_t(int64_t(int32_t(offset)));
  } else {
    sample.m_Cts = sample.m_Dts;
  }
  r = m_StszAtom->GetSampleSize(n, sample.m_Size);
  if (r != KX3_OK) return r;
  // Offset and stream are set only after every lookup has succeeded.
  sample.m_Offset = chunkOffset + before;
  sample.m_DataStream.Reset(m_SampleStream.Get());
  return KX3_OK;
}

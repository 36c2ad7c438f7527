// Reading the sample table boxes and their lookups.
#include "kx3_table_atoms.h"

#include <algorithm>

namespace {

// Entries of `entrySize` bytes that the box's payload after `fixed` bytes
// can hold, at most `count`.
uint32_t Believable(uint32_t count, uint64_t size, uint64_t fixed, uint64_t entrySize) {
  // Also keeps the unsigned subtraction below from wrapping when a box claims to be smaller than
  // its own fixed fields.
  if (size <= fixed) return 0;
  uint64_t room = (size - fixed) / entrySize;
  // The division gives whole entries only. With size 40, fixed 16 and 8-byte entries the room is
  // 3, so a claimed count of 1000 becomes 3. The memory limit then bounds tables in boxes that
  // claim a huge size.
  if (room * entrySize > KX3_MAX_PAYLOAD_IN_MEMORY) room = KX3_MAX_PAYLOAD_IN_MEMORY / entrySize;
  return count < room ? count : uint32_t(room);
}

}  // namespace

KX3_SttsAtom::KX3_SttsAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("stts"), size, true, s) {
  uint32_t count = 0;
  s.ReadUI32(count);
  // 16 bytes come before the entries: the 12-byte header with version and flags, and the count
  // itself.
  count = Believable(count, size, 16, 8);
  m_Entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = 0, delta = 0;
    // An entry is stored only when both fields were read, so the table may end up shorter than the
    // count.
    if (s.ReadUI32(n) != KX3_OK || s.ReadUI32(delta) != KX3_OK) continue;
    m_Entries.push_back({n, delta});
  }
}

// Walks the runs, adding each full run's length and taking its samples off n until n falls inside
// one. With runs of 3 samples at 10 and 2 at 20, sample 4 passes the first run (dts 30, n 1) and
// gets dts 30, duration 20.
KX3_Result KX3_SttsAtom::GetDecodingTime(uint32_t sample, uint64_t& dts, uint64_t& duration) const {
  dts = 0;
  duration = 0;
  // Samples are 1-based, and n - 1 below would wrap for 0.
  if (sample == 0) return KX3_FAILED;
  uint64_t n = sample;
  for (const KX3_SttsTableEntry& e : m_Entries) {
    if (n <= e.m_SampleCount) {
      dts += (n - 1) * e.m_SampleDuration;
      duration = e.m_SampleDuration;
      return KX3_OK;
    }
    dts += uint64_t(e.m_SampleCount) * e.m_SampleDuration;
    n -= e.m_SampleCount;
  }
  return KX3_FAILED;
}

// The reverse of GetDecodingTime, but with a 0-based result. With runs of 3 samples at 10 and 2 at
// 20, time 55 passes the first run (index 3, start 30) and adds (55 - 30) / 20 = 1, giving index
// 4.
KX3_Result KX3_SttsAtom::FindSampleForTime(uint64_t time, uint32_t& index) const {
  uint64_t start = 0;
  index = 0;
  for (const KX3_SttsTableEntry& e : m_Entries) {
    const uint64_t end = start + uint64_t(e.m_SampleCount) * e.m_SampleDuration;
    // Every earlier run ended at or before the time, so a run of zero duration, whose end equals
    // its start, can't match here. That keeps the division below from dividing by zero.
    if (time < end) {
      index += uint32_t((time - start) / e.m_SampleDuration);
      return KX3_OK;
    }
    index += e.m_SampleCount;
    start = end;
  }
  return KX3_FAILED;
}

KX3_CttsAtom::KX3_CttsAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("ctts"), size, true, s) {
  uint32_t count = 0;
  s.ReadUI32(count);
  count = Believable(count, size, 16, 8);
  m_Entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = 0, offset = 0;
    if (s.ReadUI32(n) != KX3_OK || s.ReadUI32(offset) != KX3_OK) continue;
    m_Entries.push_back({n, offset});
  }
}

// Finds the run that covers the sample and hands out its offset as the raw 32 bits; GetSample in
// the sample table reads them as signed.
KX3_Result KX3_CttsAtom::GetCompositionOffset(uint32_t sample, uint32_t& offset) {
  offset = 0;
  size_t k = 0;
  uint64_t first = 1;  // number of the entry's first sample
  // Resumes at the cached run only if it starts at or before the sample. A step backwards past
  // that start begins again at the first entry.
  if (m_CacheEntry < m_Entries.size() && m_CacheFirst <= sample) k = m_CacheEntry, first = m_CacheFirst;
  for (; k < m_Entries.size(); ++k) {
    // 64-bit, so a run with a count near the 32-bit limit doesn't wrap and hide the samples it
    // covers.
    const uint64_t next = first + m_Entries[k].m_SampleCount;
    if (sample < next) {
      // m_CacheEntry and m_CacheFirst describe the same run and have to change together. A lookup
      // that started between the two stores would count from the wrong first sample and could pick
      // the wrong run.
      m_CacheEntry = k;
      if (auto seam = s_CacheUpdateSeam.load(std::memory_order_relaxed)) seam();
      m_CacheFirst = first;
      offset = m_Entries[k].m_SampleOffset;
      return KX3_OK;
    }
    first = next;
  }
  return KX3_FAILED;
}

KX3_StssAtom::KX3_StssAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("stss"), size, true, s) {
  uint32_t count = 0;
  s.ReadUI32(count);
  count = Believable(count, size, 16, 4);
  m_Entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = 0;
    if (s.ReadUI32(n) == KX3_OK) m_Entries.push_back(n);
  }
}

KX3_StszAtom::KX3_StszAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("stsz"), size, true, s) {
  s.ReadUI32(m_SampleSize);
  s.ReadUI32(m_SampleCount);
  // A common size means that no sizes per sample follow. m_Entries stays empty and m_Prefix keeps
  // its single 0.
  if (m_SampleSize != 0) return;
  const uint32_t count = Believable(m_SampleCount, size, 20, 4);
  m_Entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    if (s.ReadUI32(v) == KX3_OK) m_Entries.push_back(v);
  }
  // Running totals: a sample's place in its chunk in one subtraction,
  // however many samples a chunk claims.
  m_Prefix.resize(m_Entries.size() + 1);
  // Sizes 5, 7, 9 give 0, 5, 12, 21.
  for (size_t i = 0; i < m_Entries.size(); ++i) m_Prefix[i + 1] = m_Prefix[i] + m_Entries[i];
}

KX3_Result KX3_StszAtom::GetSampleSize(uint32_t sample, uint32_t& size) const {
  size = 0;
  if (sample == 0 || sample > m_SampleCount) return KX3_OUT_OF_RANGE;
  if (m_SampleSize) {
    size = m_SampleSize;
  } else if (sample <= m_Entries.size()) {
    size = m_Entries[sample - 1];
  }  // a size the box did not hold reads as 0
  return KX3_OK;
}

// Sums the samples from first up to but not including end. With stored sizes 5, 7, 9, the range 2
// to 4 is m_Prefix[3] - m_Prefix[1] = 21 - 5 = 16.
KX3_Result KX3_StszAtom::SumSampleSizes(uint32_t first, uint32_t end, uint64_t& total) const {
  total = 0;
  // The 64-bit 1 keeps the limit from wrapping to 0 when the count is 0xFFFFFFFF.
  if (first > m_SampleCount || end > m_SampleCount + 1ull) return KX3_OUT_OF_RANGE;
  // Comes before the test for sample 0, so an empty range that starts at 0 is a valid sum of 0.
  if (end <= first) return KX3_OK;
  if (first == 0) return KX3_OUT_OF_RANGE;
  if (m_SampleSize) {
    total = uint64_t(end - first) * m_SampleSize;
    return KX3_OK;
  }
  // Sizes the box did not hold count 0.
  const size_t stored = m_Entries.size();
  total = m_Prefix[std::min<size_t>(end - 1, stored)] - m_Prefix[std::min<size_t>(first - 1, stored)];
  return KX3_OK;
}

KX3_Result KX3_StszAtom::SetSampleSize(uint32_t sample, uint32_t size) {
  if (sample == 0 || sample > m_SampleCount) return KX3_OUT_OF_RANGE;
  if (sample > m_Entries.size()) return KX3_OK;
  m_Entries[sample - 1] = size;
  // Totals up to the sample before this one are unaffected; those from here on contain the changed
  // size and are rebuilt.
  for (size_t i = sample - 1; i < m_Entries.size(); ++i) m_Prefix[i + 1] = m_Prefix[i] + m_Entries[i];
  return KX3_OK;
}

KX3_StscAtom::KX3_StscAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("stsc"), size, true, s) {
  uint32_t count = 0;
  s.ReadUI32(count);
  count = Believable(count, size, 16, 12);
  m_Entries.reserve(count);
  // The file gives only first chunks. Each entry's first sample is built up from the runs before
  // it, so that lookups can compare sample numbers directly.
  uint64_t firstSample = 1;
  for (uint32_t i = 0; i < count; ++i) {
    KX3_StscTableEntry e;
    if (s.ReadUI32(e.m_FirstChunk) != KX3_OK || s.ReadUI32(e.m_SamplesPerChunk) != KX3_OK ||
        s.ReadUI32(e.m_SampleDescriptionIndex) != KX3_OK)
      continue;
    if (!m_Entries.empty()) {
      KX3_StscTableEntry& prev = m_Entries.back();
      // A run's length is known only once the next entry is read, so the last entry keeps a chunk
      // count of 0. Entries starting at chunk 1 with 3 samples each and at chunk 5 with 2 each
      // give the first a count of 4 and the second first sample 13.
      prev.m_ChunkCount = e.m_FirstChunk - prev.m_FirstChunk;
      firstSample += uint64_t(prev.m_ChunkCount) * prev.m_SamplesPerChunk;
    }
    e.m_FirstSample = uint32_t(firstSample);
    m_Entries.push_back(e);
  }
}

// Picks the run that holds the sample, then divides within it. With runs from chunk 1 (3 samples
// each) and chunk 5 (2 each, first sample 13), sample 16 skips (16 - 13) / 2 = 1 chunk and lies in
// chunk 6 at index 1.
KX3_Result KX3_StscAtom::FindChunkForSample(uint32_t sample, uint32_t& chunk, uint32_t& indexInChunk,
                                            uint32_t& descriptionIndex) {
  size_t k = 0;
  if (m_CachedEntry < m_Entries.size() && m_Entries[m_CachedEntry].m_FirstSample <= sample) k = m_CachedEntry;
  for (; k < m_Entries.size(); ++k) {
    const KX3_StscTableEntry& e = m_Entries[k];
    const uint64_t run = uint64_t(e.m_ChunkCount) * e.m_SamplesPerChunk;
    // Normally the last entry, whose chunk count of 0 means that it is open-ended. It takes any
    // sample from its first one on; whether the chunk exists is left to the chunk offset lookup.
    if (run == 0) {
      if (e.m_FirstSample > sample) return KX3_BAD_FORMAT;
      break;
    }
    if (sample < e.m_FirstSample + run) break;
  }
  if (k == m_Entries.size()) {
    chunk = indexInChunk = descriptionIndex = 0;
    return KX3_OUT_OF_RANGE;
  }
  const KX3_StscTableEntry& e = m_Entries[k];
  // Guards the division below. Besides the file itself, the sample table's rewrite of byte-sampled
  // sound can divide this field down to 0.
  if (e.m_SamplesPerChunk == 0) return KX3_BAD_FORMAT;
  if (sample < e.m_FirstSample) return KX3_BAD_FORMAT;  // entries out of order
  const uint32_t skip = (sample - e.m_FirstSample) / e.m_SamplesPerChunk;
  chunk = e.m_FirstChunk + skip;
  indexInChunk = sample - (e.m_FirstSample + skip * e.m_SamplesPerChunk);
  descriptionIndex = e.m_SampleDescriptionIndex;
  m_CachedEntry = k;
  return KX3_OK;
}

KX3_StcoAtom::KX3_StcoAtom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("stco"), size, true, s) {
  uint32_t count = 0;
  s.ReadUI32(count);
  // Sized up front and filled with 0, so that after a failed read the remaining chunks keep their
  // numbers and read as offset 0.
  m_Entries.assign(Believable(count, size, 16, 4), 0);
  for (uint32_t& e : m_Entries)
    if (s.ReadUI32(e) != KX3_OK) break;
}

KX3_Result KX3_StcoAtom::GetChunkOffset(uint32_t chunk, uint64_t& offset) const {
  if (chunk == 0 || chunk > m_Entries.size()) return KX3_OUT_OF_RANGE;
  offset = m_Entries[chunk - 1];
  return KX3_OK;
}

KX3_Result KX3_StcoAtom::SetChunkOffset(uint32_t chunk, uint64_t offset) {
  if (chunk == 0 || chunk > m_Entries.size()) return KX3_OUT_OF_RANGE;
  m_Entries[chunk - 1] = uint32_t(offset);
  return KX3_OK;
}

void KX3_StcoAtom::AdjustChunkOffsets(uint64_t delta) {
  // Unsigned wraparound makes a negative shift work: a delta of -20 passed as uint64_t turns
  // offset 100 into 80.
  for (uint32_t& e : m_Entries) e += uint32_t(delta);
}

KX3_Co64Atom::KX3_Co64Atom(uint64_t size, KX3_ByteStream& s) : KX3_Atom(KX3_Type("co64"), size, true, s) {
  uint32_t count = 0;
  s.ReadUI32(count);
  m_Entries.assign(Believable(count, size, 16, 8), 0);
  for (uint64_t& e : m_Entries)
    if (s.ReadUI64(e) != KX3_OK) break;
}

KX3_Result KX3_Co64Atom::GetChunkOffset(uint32_t chunk, uint64_t& offset) const {
  if (chunk == 0 || chunk > m_Entries.size()) return KX3_OUT_OF_RANGE;
  offset = m_Entries[chunk - 1];
  return KX3_OK;
}

KX3_Result KX3_Co64Atom::SetChunkOffset(uint32_t chunk, uint64_t offset) {
  if (chunk == 0 || chunk > m_Entries.size()) return KX3_OUT_OF_RANGE;
  m_Entries[chunk - 1] = offset;
  return KX3_OK;
}

void KX3_Co64Atom::AdjustChunkOffsets(uint64_t delta) {
  for (uint64_t& e : m_Entries) e += delta;
}

KX3_StsdAtom::KX3_StsdAtom(uint64_t size, KX3_ByteStream& s, KX3_AtomFactory& factory)
    : KX3_ContainerAtom(KX3_Type("stsd"), size, true, s) {
  uint32_t count = 0;
  s.ReadUI32(count);
  if (size <= 16 || size - 16 > KX3_MAX_PAYLOAD_IN_MEMORY) return;
  // One read, then the entries are parsed from memory: no further reads
  // from a possibly slow source.
  const uint32_t n = uint32_t(size - 16);
  if (m_EntryBytes.SetDataSize(n) != KX3_OK) return;
  // A failed read empties the buffer again, so GetEntryBytes never hands out partly read data.
  if (s.Read(m_EntryBytes.UseData(), n) != KX3_OK) {
    m_EntryBytes.SetDataSize(0);
    return;
  }
  auto* memory = new KX3_MemoryByteStream(m_EntryBytes.GetData(), n);
  uint64_t available = n;
  // An entry takes at least 8 bytes: a count beyond that only repeats
  // failures.
  if (count > n / 8) count = n / 8;
  for (uint32_t i = 0; i < count; ++i) {
    KX3_Atom* entry = nullptr;
    if (factory.CreateAtomFromStream(*memory, available, entry, this) != KX3_OK) continue;
    entry->SetParent(this);
    m_Children.push_back(entry);
  }
  memory->Release();
  // One empty slot for each parsed child, so a description and its entry share an index.
  m_Descriptions.resize(m_Children.size());
}

KX3_Atom* KX3_StsdAtom::ChildAt(uint32_t index) const {
  if (index >= m_Children.size()) return nullptr;
  auto at = m_Children.begin();
  std::advance(at, index);
  return *at;
}

// The description stays owned by m_Descriptions; callers borrow the pointer and must not delete
// it.
KX3_SampleDescription* KX3_StsdAtom::GetSampleDescription(uint32_t index) {
  if (index >= m_Children.size() || index >= m_Descriptions.size()) return nullptr;
  if (!m_Descriptions[index]) {
    auto* entry = dynamic_cast<KX3_SampleEntry*>(ChildAt(index));
    if (!entry) return nullptr;
    m_Descriptions[index].reset(entry->ToSampleDescription());
  }
  return m_Descriptions[index].get();
}

KX3_SampleEntry* KX3_StsdAtom::GetSampleEntry(uint32_t index) const {
  return dynamic_cast<KX3_SampleEntry*>(ChildAt(index));
}

void KX3_StsdAtom::OnChildChanged(KX3_Atom*) {
  // The 4 bytes are the entry count between the header and the children. The parent is told last,
  // once m_Size holds the new sum.
  uint64_t size = GetHeaderSize() + 4;
  for (KX3_Atom* child : m_Children) size += child->GetSize();
  m_Size = size;
  NotifyParent();
}

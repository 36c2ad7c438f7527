// "trak" and the sample table over its "stbl": where each sample lies, how
// large it is, its decoding and composition times, its description.
//
// A sample's offset is its chunk's offset plus the sizes of the samples
// before it in the chunk, all 64-bit: chunks past 4 GiB ("co64") are read
// from where they are. The table's lookups move caches ("stsc", "ctts"):
// one table is read by one thread at a time.
#pragma once

#include <algorithm>

#include "kx3_atom.h"
#include "kx3_header_atoms.h"
#include "kx3_table_atoms.h"

class KX3_TrakAtom : public KX3_ContainerAtom {
 public:
  KX3_TrakAtom(uint64_t size, KX3_ByteStream& stream, KX3_AtomFactory& factory);
  KX3_TkhdAtom* GetTkhdAtom() const { return m_TkhdAtom; }
  uint32_t GetId() const { return m_TkhdAtom ? m_TkhdAtom->GetTrackId() : 0; }
  uint64_t GetDuration() const { return m_TkhdAtom ? m_TkhdAtom->GetDuration() : 0; }

 private:
  KX3_TkhdAtom* m_TkhdAtom = nullptr;  // a child
};

struct KX3_Sample {
  KX3_StreamRef m_DataStream;
  uint64_t m_Offset = 0;
  uint32_t m_Size = 0;
  uint32_t m_DescriptionIndex = 0;  // 0-based
  uint64_t m_Dts = 0;
  uint64_t m_Cts = 0;  // dts + the signed composition offset
  uint64_t m_Duration = 0;
  // The composition offset as a signed value (negative offsets exist).
  int64_t GetSignedCts() const { return int64_t(m_Cts); }

  // Reads count bytes at offset within the payload; the whole count or a
  // failure.
  KX3_Result ReadData(KX3_DataBuffer& buffer, uint32_t count, uint32_t offset) const;
  KX3_Result ReadData(KX3_DataBuffer& buffer) const { return ReadData(buffer, m_Size, 0); }
};

class KX3_SampleTable {
 public:
  virtual ~KX3_SampleTable() = default;
  virtual KX3_Result GetSample(uint32_t index, KX3_Sample& sample) = 0;
  virtual uint32_t GetSampleCount() const = 0;
  virtual uint32_t GetSampleDescriptionCount() const = 0;
  virtual KX3_SampleDescription* GetSampleDescription(uint32_t index) = 0;
  virtual KX3_Result GetSampleIndexForTimeStamp(uint64_t time, uint32_t& index) = 0;
};

class KX3_AtomSampleTable : public KX3_SampleTable {
 public:
  KX3_AtomSampleTable(KX3_ContainerAtom& stbl, KX3_ByteStream& stream);

  KX3_Result GetSample(uint32_t index, KX3_Sample& sample) override;
  // The samples the sizes box counts, no more than the chunk tables place:
  // a count past them names samples that are nowhere in the file.
  uint32_t GetSampleCount() const override {
    return m_StszAtom ? uint32_t(std::min<uint64_t>(m_StszAtom->GetSampleCount(), m_PlacedSamples)) : 0;
  }
  uint32_t GetSampleDescriptionCount() const override {
    return m_StsdAtom ? m_StsdAtom->GetSampleDescriptionCount() : 0;
  }
  KX3_SampleDescription* GetSampleDescription(uint32_t index) override {
    return m_StsdAtom ? m_StsdAtom->GetSampleDescription(index) : nullptr;
  }
  KX3_Result GetSampleIndexForTimeStamp(uint64_t time, uint32_t& index) override {
    return m_SttsAtom ? m_SttsAtom->FindSampleForTime(time, index) : KX3_FAILED;
  }
  virtual KX3_Result GetChunkForSample(uint32_t sample, uint32_t& chunk, uint32_t& indexInChunk,
                                       uint32_t& descriptionIndex);
  virtual KX3_Result GetChunkOffset(uint32_t chunk, uint64_t& offset);
  virtual KX3_Result SetChunkOffset(uint32_t chunk, uint64_t offset);
  virtual KX3_Result SetSampleSize(uint32_t sample, uint32_t size);

 private:
  void RewriteByteSampledSound();
  // The samples that the chunk tables ("stsc" and "stco" or "co64") give a chunk.
  uint64_t CountPlacedSamples() const;

  KX3_StreamRef m_SampleStream;
  // Children of the "stbl" box, which outlives the table.
  KX3_StscAtom* m_StscAtom = nullptr;
  KX3_StcoAtom* m_StcoAtom = nullptr;
  KX3_Co64Atom* m_Co64Atom = nullptr;
  KX3_StszAtom* m_StszAtom = nullptr;
  KX3_SttsAtom* m_SttsAtom = nullptr;
  KX3_CttsAtom* m_CttsAtom = nullptr;
  KX3_StsdAtom* m_StsdAtom = nullptr;
  uint64_t m_PlacedSamples = 0;
};

// The boxes of a track's sample table: decoding times ("stts"),
// composition offsets ("ctts"), sync samples ("stss"), sizes ("stsz"),
// sample to chunk ("stsc"), chunk offsets ("stco", "co64") and the sample
// descriptions ("stsd"). Sample numbers are 1-based as in the file.
//
// An entry count is believed only as far as the box can hold that many
// entries: tables are never allocated from a count alone.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "kx3_atom.h"
#include "kx3_sample_entries.h"

struct KX3_SttsTableEntry {
  uint32_t m_SampleCount = 0;
  uint64_t m_SampleDuration = 0;
};

class KX3_SttsAtom : public KX3_Atom {
 public:
  KX3_SttsAtom(uint64_t size, KX3_ByteStream& stream);
  virtual KX3_Result GetDecodingTime(uint32_t sample, uint64_t& dts, uint64_t& duration) const;
  // 0-based index of the sample whose decoding interval holds the time.
  virtual KX3_Result FindSampleForTime(uint64_t time, uint32_t& index) const;
  std::vector<KX3_SttsTableEntry>& GetEntries() { return m_Entries; }

 private:
  std::vector<KX3_SttsTableEntry> m_Entries;
};

struct KX3_CttsTableEntry {
  uint32_t m_SampleCount = 0;
  uint32_t m_SampleOffset = 0;  // signed in practice
};

class KX3_CttsAtom : public KX3_Atom {
 public:
  KX3_CttsAtom(uint64_t size, KX3_ByteStream& stream);
  virtual KX3_Result GetCompositionOffset(uint32_t sample, uint32_t& offset);
  const std::vector<KX3_CttsTableEntry>& GetEntries() const { return m_Entries; }

  // Called between the two stores of a cache update when set: lets a test
  // hold one thread there while another looks samples up, to show that
  // the callers keep lookups on one table apart. Null in the program.
  static inline std::atomic<void (*)()> s_CacheUpdateSeam{nullptr};

 private:
  std::vector<KX3_CttsTableEntry> m_Entries;
  // Entry and the samples before it where the last lookup ended: reading
  // front to back costs one step a sample.
  size_t m_CacheEntry = 0;
  uint64_t m_CacheFirst = 1;
};

class KX3_StssAtom : public KX3_Atom {
 public:
  KX3_StssAtom(uint64_t size, KX3_ByteStream& stream);
  // Sync sample numbers in file order.
  const std::vector<uint32_t>& GetEntries() const { return m_Entries; }

 private:
  std::vector<uint32_t> m_Entries;
};

class KX3_StszAtom : public KX3_Atom {
 public:
  KX3_StszAtom(uint64_t size, KX3_ByteStream& stream);
  virtual uint32_t GetSampleCount() const { return m_SampleCount; }
  virtual KX3_Result GetSampleSize(uint32_t sample, uint32_t& size) const;
  virtual KX3_Result SumSampleSizes(uint32_t first, uint32_t end, uint64_t& total) const;
  virtual KX3_Result SetSampleSize(uint32_t sample, uint32_t size);
  uint32_t GetCommonSampleSize() const { return m_SampleSize; }
  // For the one-time rewrite of sound stored a byte a sample.
  void SetCommonSampleSize(uint32_t size) { m_SampleSize = size; }
  void SetSampleCount(uint32_t count) { m_SampleCount = count; }

 private:
  uint32_t m_SampleSize = 0;
  uint32_t m_SampleCount = 0;  // as read, not the number of sizes stored
  std::vector<uint32_t> m_Entries;
  std::vector<uint64_t> m_Prefix{0};  // m_Prefix[i]: sizes of samples 1..i
};

struct KX3_StscTableEntry {
  uint32_t m_FirstChunk = 0, m_FirstSample = 0, m_ChunkCount = 0, m_SamplesPerChunk = 0,
           m_SampleDescriptionIndex = 0;
};

class KX3_StscAtom : public KX3_Atom {
 public:
  KX3_StscAtom(uint64_t size, KX3_ByteStream& stream);
  // chunk 1-based, indexInChunk 0-based, descriptionIndex 1-based.
  virtual KX3_Result FindChunkForSample(uint32_t sample, uint32_t& chunk, uint32_t& indexInChunk,
                                        uint32_t& descriptionIndex);
  std::vector<KX3_StscTableEntry>& GetEntries() { return m_Entries; }

 private:
  std::vector<KX3_StscTableEntry> m_Entries;
  size_t m_CachedEntry = 0;
};

class KX3_StcoAtom : public KX3_Atom {
 public:
  KX3_StcoAtom(uint64_t size, KX3_ByteStream& stream);
  KX3_Result GetChunkOffset(uint32_t chunk, uint64_t& offset) const;
  KX3_Result SetChunkOffset(uint32_t chunk, uint64_t offset);
  void AdjustChunkOffsets(uint64_t delta);
  uint32_t GetEntryCount() const { return uint32_t(m_Entries.size()); }

 private:
  std::vector<uint32_t> m_Entries;
};

// 64-bit chunk offsets, kept and handed out whole.
class KX3_Co64Atom : public KX3_Atom {
 public:
  KX3_Co64Atom(uint64_t size, KX3_ByteStream& stream);
  KX3_Result GetChunkOffset(uint32_t chunk, uint64_t& offset) const;
  KX3_Result SetChunkOffset(uint32_t chunk, uint64_t offset);
  void AdjustChunkOffsets(uint64_t delta);
  uint32_t GetEntryCount() const { return uint32_t(m_Entries.size()); }

 private:
  std::vector<uint64_t> m_Entries;
};

class KX3_StsdAtom : public KX3_ContainerAtom {
 public:
  KX3_StsdAtom(uint64_t size, KX3_ByteStream& stream, KX3_AtomFactory& factory);
  virtual uint32_t GetSampleDescriptionCount() const { return uint32_t(m_Children.size()); }
  // Made on first request and kept; none for an entry that cannot describe
  // itself (asked again next time).
  virtual KX3_SampleDescription* GetSampleDescription(uint32_t index);
  virtual KX3_SampleEntry* GetSampleEntry(uint32_t index) const;
  // The entries' bytes as stored (everything after entry_count).
  const KX3_DataBuffer& GetEntryBytes() const { return m_EntryBytes; }
  void OnChildChanged(KX3_Atom* child) override;

 private:
  KX3_Atom* ChildAt(uint32_t index) const;

  KX3_DataBuffer m_EntryBytes;
  std::vector<std::unique_ptr<KX3_SampleDescription>> m_Descriptions;
};

// The sample table boxes, sample entries, the sample table over them, the
// compressed movie header, chapters and metadata, and the movie and track
// objects, driven from bytes written in the test.
#include <gtest/gtest.h>
#include <zlib.h>

#include "box_bytes.h"

using namespace boxtest;

namespace {

// The count and the values are passed apart, so a test can claim more entries than it supplies.
// Each value becomes one 32-bit big-endian word: the two "stts" runs {3, 100, 2, 50} make a box of
// 8 + 4 + 4 + 16 = 32 bytes. A 64-bit entry would take two values.
Bytes Table(const char* type, uint32_t count, std::initializer_list<uint32_t> values) {
  Bytes payload = U32(count);
  for (uint32_t v : values) payload = Cat({payload, U32(v)});
  return FullBox(type, 0, 0, payload);
}

// The count need not match the entries: one test counts 5 and supplies 3 to see what happens to
// the missing ones.
Bytes Stsd(uint32_t count, const Bytes& entries) { return FullBox("stsd", 0, 0, Cat({U32(count), entries})); }

// An "stbl" with the given boxes, read as a container.
struct Stbl {
  explicit Stbl(const Bytes& children) : box(Box("stbl", children)) {}
  ReadBox<KX3_ContainerAtom> box;
  // Each call gives a new table over the same boxes and stream, so keep this object alive while a
  // table is in use. It dereferences `typed`, which is set only when the bytes were read as a
  // container.
  KX3_AtomSampleTable Table() { return KX3_AtomSampleTable(*box.typed, *box.s.stream); }
};

}  // namespace

TEST(Kx3TableBoxes, Lookups) {
  // Three samples of 100 units and two of 50 make 5 samples and 400 units. GetDecodingTime counts
  // samples from 1: sample 4 opens the second run at 3 * 100 = 300 and lasts 50, and sample 6 does
  // not exist.
  ReadBox<KX3_SttsAtom> stts(Table("stts", 2, {3, 100, 2, 50}));
  uint64_t dts = 0, duration = 0;
  uint32_t index = 0;
  ASSERT_EQ(stts.typed->GetDecodingTime(4, dts, duration), KX3_OK);
  EXPECT_EQ(dts, 300u);
  EXPECT_EQ(duration, 50u);
  EXPECT_EQ(stts.typed->GetDecodingTime(6, dts, duration), KX3_FAILED);
  // The answer here counts from 0, unlike the sample number above. Index 3 covers the times 300 to
  // 349, so 349 is the last time that still gives it; 400 is the end of the whole table and
  // belongs to no sample.
  ASSERT_EQ(stts.typed->FindSampleForTime(349, index), KX3_OK);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(stts.typed->FindSampleForTime(400, index), KX3_FAILED);
  ReadBox<KX3_SttsAtom> zero(Table("stts", 1, {5, 0}));
  EXPECT_EQ(zero.typed->FindSampleForTime(0, index), KX3_FAILED);  // a delta of 0 never matches

  // Two samples with offset 10, then one with -5. The box holds plain 32-bit words, so the
  // negative offset travels as its two's complement pattern and has to be cast back to a signed
  // type before it is compared.
  ReadBox<KX3_CttsAtom> ctts(Table("ctts", 2, {2, 10, 1, uint32_t(-5)}));
  uint32_t offset = 0;
  ASSERT_EQ(ctts.typed->GetCompositionOffset(3, offset), KX3_OK);
  EXPECT_EQ(int32_t(offset), -5);
  ASSERT_EQ(ctts.typed->GetCompositionOffset(1, offset), KX3_OK);  // back before the cache
  EXPECT_EQ(offset, 10u);
  EXPECT_EQ(ctts.typed->GetCompositionOffset(4, offset), KX3_FAILED);

  // A non-zero first field is the size shared by all samples, and no list follows. Sample numbers
  // start at 1, so 10 is the last valid one and 11 is out of range.
  ReadBox<KX3_StszAtom> common(FullBox("stsz", 0, 0, Cat({U32(512), U32(10)})));
  uint32_t size = 0;
  ASSERT_EQ(common.typed->GetSampleSize(10, size), KX3_OK);
  EXPECT_EQ(size, 512u);
  EXPECT_EQ(common.typed->GetSampleSize(11, size), KX3_OUT_OF_RANGE);
  // Sizes that end early: the count stays as read, missing sizes are 0.
  ReadBox<KX3_StszAtom> cut(FullBox("stsz", 0, 0, Cat({U32(0), U32(5), U32(7), U32(9)})));
  // The box counts 5 samples but holds the sizes 7 and 9 only. Sample 4 therefore succeeds with
  // size 0, and the sum over all five is 7 + 9 = 16. The claimed count still sets the limit, so a
  // range reaching past sample 5 is refused.
  EXPECT_EQ(cut.typed->GetSampleCount(), 5u);
  ASSERT_EQ(cut.typed->GetSampleSize(4, size), KX3_OK);
  EXPECT_EQ(size, 0u);
  uint64_t total = 0;
  ASSERT_EQ(cut.typed->SumSampleSizes(1, 5, total), KX3_OK);
  EXPECT_EQ(total, 16u);
  EXPECT_EQ(cut.typed->SumSampleSizes(1, 7, total), KX3_OUT_OF_RANGE);

  struct Chunk {
    uint32_t sample, chunk, index;
    KX3_Result result;
  };
  // Chunks 1 and 2 hold 4 samples each (samples 1 to 8); from chunk 3 on each holds 2. Sample 9
  // thus opens chunk 3, and sample 13 is (13 - 9) / 2 = 2 chunks further on, at the start of chunk
  // 5. Samples and chunks count from 1, the place within the chunk from 0.
  ReadBox<KX3_StscAtom> stsc(Table("stsc", 2, {1, 4, 1, 3, 2, 1}));
  // The order matters: after sample 13 the loop goes back to samples 2 and 8 on the same object,
  // so a lookup must not depend on the numbers only growing.
  for (const Chunk& c : {Chunk{9, 3, 0, KX3_OK}, Chunk{10, 3, 1, KX3_OK}, Chunk{13, 5, 0, KX3_OK},
                         Chunk{2, 1, 1, KX3_OK}, Chunk{8, 2, 3, KX3_OK}}) {
    uint32_t chunk = 0, in = 0, description = 0;
    EXPECT_EQ(stsc.typed->FindChunkForSample(c.sample, chunk, in, description), c.result) << c.sample;
    EXPECT_EQ(chunk, c.chunk) << c.sample;
    EXPECT_EQ(in, c.index) << c.sample;
    EXPECT_EQ(description, 1u);
  }
  // A run with 0 samples per chunk can hold no sample, and a chunk number cannot be had by
  // dividing by 0, so the lookup reports a bad format.
  ReadBox<KX3_StscAtom> empty(Table("stsc", 1, {1, 0, 1}));
  uint32_t chunk = 0, in = 0, description = 0;
  EXPECT_EQ(empty.typed->FindChunkForSample(1, chunk, in, description), KX3_BAD_FORMAT);
}

TEST(Kx3TableBoxes, CountsAreBoundByTheBox) {
  // Counts of 2^32 - 1 over a few bytes: only the entries present are
  // read, nothing is allocated for the rest.
  for (const char* type : {"stts", "ctts", "stss", "stsc", "stco", "co64"}) {
    SCOPED_TRACE(type);
    // Six words are 24 bytes, so the number of entries follows from the entry width: 6 of 4 bytes
    // for "stss" and "stco", 3 of 8 bytes for "stts" and "co64", 2 of 12 bytes for "stsc". For
    // "ctts" the test asks only that the box is made.
    ReadBox<> box(Table(type, 0xFFFFFFFF, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(box.atom);
    if (auto* a = dynamic_cast<KX3_StssAtom*>(box.atom)) EXPECT_EQ(a->GetEntries().size(), 6u);
    if (auto* a = dynamic_cast<KX3_SttsAtom*>(box.atom)) EXPECT_EQ(a->GetEntries().size(), 3u);
    if (auto* a = dynamic_cast<KX3_StscAtom*>(box.atom)) EXPECT_EQ(a->GetEntries().size(), 2u);
    if (auto* a = dynamic_cast<KX3_StcoAtom*>(box.atom)) EXPECT_EQ(a->GetEntryCount(), 6u);
    if (auto* a = dynamic_cast<KX3_Co64Atom*>(box.atom)) EXPECT_EQ(a->GetEntryCount(), 3u);
  }
  ReadBox<KX3_StszAtom> stsz(FullBox("stsz", 0, 0, Cat({U32(0), U32(0xFFFFFFFF), U32(4)})));
  // Unlike the tables above, the sizes box keeps the claimed count although just one size is
  // present; the absent ones count as 0, which is why the sum below is 4.
  EXPECT_EQ(stsz.typed->GetSampleCount(), 0xFFFFFFFFu);
  uint64_t total = 0;
  // The sum over a huge claimed chunk is one subtraction.
  EXPECT_EQ(stsz.typed->SumSampleSizes(1, 0xFFFFFFF0, total), KX3_OK);
  EXPECT_EQ(total, 4u);
}

TEST(Kx3SampleEntries, SoundAndVisualEntries) {
  // Serves only as the parent handed to the factory, which picks sample entry classes for boxes
  // whose parent has the type "stsd".
  KX3_ContainerAtom stsd(KX3_Type("stsd"));
  const Bytes v0 = SoundFieldsV0(2, 16, 44100);
  struct Sound {
    const char* name;
    Bytes fields;
    uint32_t fieldsSize;
    uint32_t rate;
    uint16_t channels;
  };
  // The common sound fields take 28 bytes and version 1 adds four 32-bit words, which gives the 44
  // expected below. The first added word is the 64 samples per packet and the third the 68 bytes
  // per frame, both checked further down.
  const Bytes v1 = Cat({SampleEntryBase(), U16(1), U16(0), U32(0), U16(2), U16(16), U16(0), U16(0),
                        U32(44100u << 16), U32(64), U32(34), U32(68), U32(2)});
  // Builds version 2 fields for a given structure size, which also counts the 8 bytes of the box
  // header: a size of 72 gives 64 bytes of fields, 80 gives 72. Below 72 the rate and channel
  // count are left out, so 40 gives the bare 32 bytes.
  auto v2 = [](uint32_t structSize) {
    Bytes rate(8);
    const double r = 48000;
    uint64_t bits;
    // The rate is stored as the bit pattern of a double. Copying the bits into an integer lets U64
    // write them in big-endian order whatever the byte order of the machine.
    memcpy(&bits, &r, 8);
    Bytes fields = Cat({SampleEntryBase(), U16(2), U16(0), U32(0), Zeros(12), U32(structSize)});
    if (structSize >= 72)
      fields = Cat({fields, U64(bits), U32(6), Zeros(20), Zeros(structSize - 72)});
    return fields;
  };
  const Sound sounds[] = {
      {"version 0", v0, 28, 44100, 2},      {"version 1 ima4", v1, 44, 44100, 2},
      {"version 2 of 72", v2(72), 64, 48000, 6}, {"version 2 of 80", v2(80), 72, 48000, 6},
      {"version 2 of 40", v2(40), 32, 0, 0},
  };
  // All five layouts are boxed under the same type, so the version inside the fields, not the box
  // type, has to select how much is read. If the size were off by even a few bytes, the "free" box
  // behind the fields would not come out as the one child.
  for (const Sound& s : sounds) {
    SCOPED_TRACE(s.name);
    // A child behind the fields shows where they end.
    ReadBox<KX3_AudioSampleEntry> entry(Box("ima4", Cat({s.fields, Box("free", {})})), &stsd);
    ASSERT_TRUE(entry.typed);
    EXPECT_EQ(entry.typed->GetFieldsSize(), s.fieldsSize);
    EXPECT_EQ(entry.typed->GetSampleRateIntegerPart(), s.rate);
    EXPECT_EQ(entry.typed->GetFields().channel_count, s.channels);
    EXPECT_EQ(entry.typed->GetChildren().size(), 1u);
  }
  ReadBox<KX3_AudioSampleEntry> ima4(Box("ima4", v1), &stsd);
  EXPECT_EQ(ima4.typed->GetFields().samples_per_packet, 64u);
  EXPECT_EQ(ima4.typed->GetFields().bytes_per_frame, 68u);
  EXPECT_EQ(ima4.typed->ToSampleDescription(), nullptr);  // no "esds"

  // "mp4a" with its "esds" inside a QuickTime "wave" box.
  const Bytes esds = Esds(DecoderConfig(0x40, 5, Bytes{0x12, 0x10}));
  ReadBox<KX3_Mp4aSampleEntry> mp4a(Box("mp4a", Cat({v0, Box("wave", Cat({Box("frma", Text("mp4a")), esds}))})), &stsd);
  ASSERT_TRUE(mp4a.typed && mp4a.typed->GetDecoderConfig());
  // ToSampleDescription makes a new object that belongs to the caller, hence the unique_ptr. The
  // descriptions handed out by "stsd" in the next test are different: they stay with the box.
  std::unique_ptr<KX3_SampleDescription> d(mp4a.typed->ToSampleDescription());
  auto* audio = dynamic_cast<KX3_MpegAudioSampleDescription*>(d.get());
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->GetSampleRate(), 44100u);
  EXPECT_EQ(audio->GetChannelCount(), 2);
  EXPECT_EQ(audio->GetDecoderInfo(), (Bytes{0x12, 0x10}));
  EXPECT_EQ(audio->GetStreamType(), KX3_MpegSampleDescription::STREAM_TYPE_AUDIO);

  // Compressor names: a length byte below 32.
  Bytes named = Cat({U8(8), Text("Abcdefgh"), Zeros(23)});
  Bytes overlong = Cat({U8(40), Text("Abcdefgh"), Zeros(23)});
  ReadBox<KX3_Avc1SampleEntry> avc1(Box("avc1", Cat({VisualFields(320, 240, named), Box("avcC", Bytes{1, 0x64, 0, 0x1F})})), &stsd);
  ASSERT_TRUE(avc1.typed);
  EXPECT_EQ(avc1.typed->GetCompressorName(), "Abcdefgh");
  EXPECT_EQ(avc1.typed->GetWidth(), 320);
  // Without "esds" there is no description to build, even though "avcC" is present; its 4 payload
  // bytes are reached through the child box instead.
  EXPECT_EQ(avc1.typed->ToSampleDescription(), nullptr);
  auto* avcC = dynamic_cast<KX3_AvcCAtom*>(avc1.typed->GetChild(KX3_Type("avcC")));
  ASSERT_TRUE(avcC);
  EXPECT_EQ(avcC->GetRawBytes().GetDataSize(), 4u);
  ReadBox<KX3_Mp4vSampleEntry> mp4v(Box("mp4v", Cat({VisualFields(64, 48, overlong), Esds(DecoderConfig(0x20, 4, Bytes{0, 0, 1}))})), &stsd);
  EXPECT_EQ(mp4v.typed->GetCompressorName(), "");
  std::unique_ptr<KX3_SampleDescription> vd(mp4v.typed->ToSampleDescription());
  auto* video = dynamic_cast<KX3_MpegVideoSampleDescription*>(vd.get());
  ASSERT_TRUE(video);
  EXPECT_EQ(video->GetObjectTypeIndication(), 0x20);
  EXPECT_EQ(video->GetHeight(), 48);
}

TEST(Kx3SampleEntries, TimedTextAndDescriptions) {
  KX3_ContainerAtom parent(KX3_Type("stsd"));
  // The fields add up to 38 bytes. The byte 0xFF is a signed justification and reads as -1; the
  // box is given as top, left, bottom, right, so 400 is the right edge. Font id 1 refers to the
  // one font listed in "ftab", which follows the fields as a child.
  const Bytes tx3gFields = Cat({SampleEntryBase(), U32(0x20000), U8(1), U8(0xFF), Bytes{1, 2, 3, 4}, U16(0), U16(0),
                                U16(60), U16(400), U16(0), U16(0), U16(1), U8(5), U8(18), Bytes{255, 0, 0, 255}});
  const Bytes ftab = Box("ftab", Cat({U16(1), U16(1), U8(5), Text("Serif")}));
  ReadBox<KX3_Tx3gSampleEntry> tx3g(Box("tx3g", Cat({tx3gFields, ftab})), &parent);
  ASSERT_TRUE(tx3g.typed);
  const KX3_Tx3gDescription& d = tx3g.typed->GetDescription();
  EXPECT_EQ(d.display_flags, 0x20000u);
  EXPECT_EQ(d.vertical_justification, -1);
  EXPECT_EQ(d.right, 400);
  EXPECT_EQ(d.font_size, 18);
  EXPECT_EQ(d.text_color[0], 255);
  std::string name;
  EXPECT_EQ(tx3g.typed->GetFontNameById(1, name), KX3_OK);
  EXPECT_EQ(name, "Serif");
  EXPECT_EQ(tx3g.typed->GetFontNameById(2, name), KX3_FAILED);

  // "stsd" with more entries counted than present: the extra rounds fail
  // and are skipped; descriptions are made once and kept.
  const Bytes mp4a = Box("mp4a", Cat({SoundFieldsV0(1, 16, 8000), Esds(DecoderConfig(0x40, 5, {}))}));
  const Bytes avc1 = Box("avc1", VisualFields(16, 16, Zeros(32)));
  ReadBox<KX3_StsdAtom> stsd(Stsd(5, Cat({mp4a, avc1, Box("tx3g", tx3gFields)})));
  ASSERT_TRUE(stsd.typed);
  EXPECT_EQ(stsd.typed->GetSampleDescriptionCount(), 3u);
  KX3_SampleDescription* first = stsd.typed->GetSampleDescription(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetType(), KX3_SampleDescription::TYPE_MPEG);
  // Asking twice must give the same pointer: the box keeps the description it made and stays its
  // owner, so callers must not delete it.
  EXPECT_EQ(stsd.typed->GetSampleDescription(0), first);
  EXPECT_EQ(stsd.typed->GetSampleDescription(1), nullptr);  // "avc1" without "esds"
  EXPECT_TRUE(dynamic_cast<KX3_Avc1SampleEntry*>(stsd.typed->GetSampleEntry(1)));
  // An entry that is not described by MPEG descriptors still gets a description, which leads back
  // to the entry itself. Null therefore means either no description for this entry, as with "avc1"
  // at index 1, or an index past the last entry, as with 3.
  auto* text = dynamic_cast<KX3_UnknownSampleDescription*>(stsd.typed->GetSampleDescription(2));
  ASSERT_TRUE(text);
  EXPECT_TRUE(dynamic_cast<KX3_Tx3gSampleEntry*>(text->GetSampleEntry()));
  EXPECT_EQ(stsd.typed->GetSampleDescription(3), nullptr);
  // The raw bytes cover the entries present with their headers, but not the count in front: 71 +
  // 86 + 46 = 203 bytes, however many entries were claimed.
  EXPECT_EQ(stsd.typed->GetEntryBytes().GetDataSize(), mp4a.size() + avc1.size() + tx3gFields.size() + 8);
}

TEST(Kx3SampleTable, SamplesFromTheTables) {
  // Six samples sized 10 to 60, three to a chunk, 1000 units each. GetSample counts from 0, so
  // index 4 is the fifth sample and the second of chunk 2: its offset is 5000 plus the 40 bytes of
  // the sample before it, its size 50 and its time 4 * 1000.
  const Bytes common = Cat({Table("stsc", 1, {1, 3, 1}), FullBox("stsz", 0, 0, Cat({U32(0), U32(6), U32(10), U32(20), U32(30), U32(40), U32(50), U32(60)})),
                            Table("stts", 1, {6, 1000})});
  struct Case {
    const char* name;
    Bytes offsets;
    uint64_t offset4;
  };
  const Case cases[] = {
      {"stco", Table("stco", 2, {1000, 5000}), 5040},
      {"co64", FullBox("co64", 0, 0, Cat({U32(2), U64(1000), U64(5000)})), 5040},
      {"both: stco wins", Cat({FullBox("co64", 0, 0, Cat({U32(2), U64(1), U64(2)})), Table("stco", 2, {1000, 5000})}), 5040},
      // A chunk past 4 GiB is read from there, not from its low 32 bits.
      {"co64 past 4 GiB", FullBox("co64", 0, 0, Cat({U32(2), U64(1000), U64(0x140000000ull)})), 0x140000000ull + 40},
  };
  // With both offset boxes present, taking "co64" would give 2 + 40 = 42 rather than 5040. The
  // description index is 0 here although "stsc" says 1: the table counts descriptions from 1, the
  // sample from 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stbl stbl(Cat({common, c.offsets}));
    KX3_AtomSampleTable table = stbl.Table();
    EXPECT_EQ(table.GetSampleCount(), 6u);
    KX3_Sample sample;
    ASSERT_EQ(table.GetSample(4, sample), KX3_OK);
    EXPECT_EQ(sample.m_Offset, c.offset4);
    EXPECT_EQ(sample.m_Size, 50u);
    EXPECT_EQ(sample.m_Dts, 4000u);
    EXPECT_EQ(sample.m_Duration, 1000u);
    EXPECT_EQ(sample.m_DescriptionIndex, 0u);
    EXPECT_EQ(table.GetSample(6, sample), KX3_OUT_OF_RANGE);
  }

  // Composition offsets are signed.
  Stbl ctts(Cat({common, Table("stco", 2, {0, 0}), Table("ctts", 2, {1, uint32_t(-2), 5, 0})}));
  KX3_AtomSampleTable table = ctts.Table();
  KX3_Sample sample;
  ASSERT_EQ(table.GetSample(1, sample), KX3_OK);
  EXPECT_EQ(sample.m_Cts, 1000u);
  ASSERT_EQ(table.GetSample(0, sample), KX3_OK);
  EXPECT_EQ(sample.GetSignedCts(), -2);

  // The two failures differ: samples that can be assigned to chunks but have no chunk offsets are
  // inconsistent tables, while a missing "stsc" is a plain failure.
  Stbl noOffsets(common);
  EXPECT_EQ(noOffsets.Table().GetSample(0, sample), KX3_INCONSISTENT);
  Stbl noStsc(Cat({Table("stts", 1, {6, 1000}), Table("stco", 1, {0})}));
  EXPECT_EQ(noStsc.Table().GetSample(0, sample), KX3_FAILED);
}

TEST(Kx3SampleTable, SoundStoredAByteASample) {
  // The sizes box below lists 44100 samples of 1 byte. Version 1 says what a packet is, 1024
  // samples in 2048 bytes, so the table can count in packets; version 0 has no such fields and its
  // counts stay as written.
  const Bytes v1 = Cat({SampleEntryBase(), U16(1), U16(0), U32(0), U16(2), U16(16), U16(0), U16(0),
                        U32(44100u << 16), U32(1024), U32(1024), U32(2048), U32(2)});
  const Bytes v0 = SoundFieldsV0(2, 16, 44100);
  for (bool version1 : {true, false}) {
    SCOPED_TRACE(version1 ? "version 1" : "version 0");
    Stbl stbl(Cat({Stsd(1, Box("twos", version1 ? v1 : v0)), FullBox("stsz", 0, 0, Cat({U32(1), U32(44100)})),
                   Table("stsc", 1, {1, 4410, 1}), Table("stts", 1, {44100, 1}), Table("stco", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})}));
    // The table rewrites the entries of "stsc" and "stts" in place, so the boxes are looked at
    // after it was made and counted. 44100 / 1024 gives 43 whole packets and 4410 / 1024 gives 4 a
    // chunk; 10 chunks of 4 place 40.
    KX3_AtomSampleTable table = stbl.Table();
    auto* stsc = dynamic_cast<KX3_StscAtom*>(stbl.box.typed->GetChild(KX3_Type("stsc")));
    auto* stts = dynamic_cast<KX3_SttsAtom*>(stbl.box.typed->GetChild(KX3_Type("stts")));
    if (version1) {
      // 43 packets of 1024 samples, but the chunks hold 4 whole packets
      // each: the table places 40 of them, and counts no more.
      EXPECT_EQ(table.GetSampleCount(), 40u);
      EXPECT_EQ(stsc->GetEntries()[0].m_SamplesPerChunk, 4u);
      EXPECT_EQ(stts->GetEntries()[0].m_SampleCount, 43u);
      EXPECT_EQ(stts->GetEntries()[0].m_SampleDuration, 1024u);
      KX3_Sample sample;
      ASSERT_EQ(table.GetSample(5, sample), KX3_OK);
      EXPECT_EQ(sample.m_Size, 2048u);
    } else {
      EXPECT_EQ(table.GetSampleCount(), 44100u);
      EXPECT_EQ(stsc->GetEntries()[0].m_SamplesPerChunk, 4410u);
    }
  }
}

// A sizes box of one common size claiming billions of samples (a damaged
// count) counts only those the chunks place: one chunk of 44 here.
TEST(Kx3SampleTable, CountsNoSamplesPastTheChunks) {
  // The low byte of the claimed count is 44 and the rest makes it over four billion. One chunk
  // offset times 44 samples per chunk bounds the count, so index 43 is the last that can be read.
  Stbl stbl(Cat({FullBox("stsz", 0, 0, Cat({U32(2), U32(0xFE00002Cu)})), Table("stsc", 1, {1, 44, 1}),
                 Table("stts", 1, {44, 1}), Table("stco", 1, {36})}));
  KX3_AtomSampleTable table = stbl.Table();
  EXPECT_EQ(table.GetSampleCount(), 44u);
  KX3_Sample sample;
  EXPECT_EQ(table.GetSample(43, sample), KX3_OK);
  EXPECT_NE(table.GetSample(44, sample), KX3_OK);
}

TEST(Kx3SampleTable, ReadingPayloads) {
  const Bytes payload = Text("0123456789");
  // Two samples of 5 bytes lie back to back from offset 0, so index 1 covers bytes 5 to 9. The
  // "stbl" bytes sit in another stream, which shows that payloads are read from the stream given
  // to the table.
  Stbl stbl(Cat({Table("stsc", 1, {1, 2, 1}), FullBox("stsz", 0, 0, Cat({U32(5), U32(2)})), Table("stts", 1, {2, 1}),
                 Table("stco", 1, {0})}));
  // The samples come from a stream of their own.
  MemoryStream data(payload);
  KX3_AtomSampleTable table(*stbl.box.typed, *data.stream);
  KX3_Sample sample;
  ASSERT_EQ(table.GetSample(1, sample), KX3_OK);
  KX3_DataBuffer buffer;
  ASSERT_EQ(sample.ReadData(buffer), KX3_OK);
  EXPECT_EQ(std::string(buffer.GetData(), buffer.GetData() + buffer.GetDataSize()), "56789");
  EXPECT_EQ(sample.ReadData(buffer, 0, 100), KX3_OK);  // nothing asked, nothing touched
  // The arguments are size, then offset within the sample: 3 bytes from offset 3 would end at 6 in
  // a sample of 5. With a size of 0 even the offset 100 is accepted.
  EXPECT_EQ(sample.ReadData(buffer, 3, 3), KX3_FAILED);
  // A sample that runs past the end of the stream is a failure, not a
  // short success.
  sample.m_Offset = 8;
  EXPECT_NE(sample.ReadData(buffer), KX3_OK);
}

namespace {

Bytes Compress(const Bytes& in) {
  // compressBound gives the largest size the output can need; compress then replaces `size` with
  // the bytes really written, and the buffer is cut to that.
  uLongf size = compressBound(uLong(in.size()));
  Bytes out(size);
  compress(out.data(), &size, in.data(), uLong(in.size()));
  out.resize(size);
  return out;
}

// The two durations use different units: 1200 in "tkhd" counts in the movie's time scale, 2000 in
// "mdhd" in the track's own scale of 1000. With a movie scale of 600 both mean 2 seconds. The
// handler must have exactly 4 characters, or the fields behind it shift.
Bytes TrackBox(uint32_t id, const char* handler, const Bytes& stbl) {
  const Bytes tkhd = FullBox("tkhd", 0, 0, Cat({U32(0), U32(0), U32(id), U32(0), U32(1200), Zeros(52), U32(0), U32(0)}));
  const Bytes mdhd = FullBox("mdhd", 0, 0, Cat({U32(0), U32(0), U32(1000), U32(2000), U16(0x15C7), U16(0)}));
  const Bytes hdlr = FullBox("hdlr", 0, 0, Cat({U32(0), Text(handler), Zeros(12), Text("Name"), U8(0)}));
  return Box("trak", Cat({tkhd, Box("mdia", Cat({mdhd, hdlr, Box("minf", stbl)}))}));
}

}  // namespace

TEST(Kx3Movie, CompressedHeaderChaptersAndMetadata) {
  const Bytes mvhd = FullBox("mvhd", 0, 0, Cat({U32(0), U32(0), U32(600), U32(1200), Zeros(80)}));
  const Bytes inner = Box("moov", Cat({mvhd, TrackBox(1, "vide", Box("stbl", {})), TrackBox(2, "soun", {})}));
  const Bytes packed = Compress(inner);
  // The announced size is a parameter of its own so that it can disagree with what the data
  // inflates to.
  auto cmov = [&](const char* compressor, const Bytes& data, uint32_t announced) {
    return Box("moov", Box("cmov", Cat({Box("dcom", Text(compressor)), Box("cmvd", Cat({U32(announced), data}))})));
  };
  Bytes corrupt = packed;
  // Damages a byte in the middle and the first one behind the two-byte zlib header, so that
  // inflation cannot give the movie back.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  corrupt[2] ^= 0xFF;
  struct Case {
    const char* name;
    Bytes moov;
    size_t tracks;
  };
  const Case cases[] = {
      {"zlib", cmov("zlib", packed, uint32_t(inner.size())), 2},
      {"other compressor", cmov("lzss", packed, uint32_t(inner.size())), 0},
      {"corrupt", cmov("zlib", corrupt, uint32_t(inner.size())), 0},
      // Inflation stops at the announced size: the cut movie holds fewer
      // boxes, not more memory.
      {"announced short", cmov("zlib", packed, uint32_t(inner.size() - 40)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream m(c.moov);
    KX3_File file(*m.stream, KX3_AtomFactory::DefaultFactory);
    ASSERT_TRUE(file.GetMovie());
    EXPECT_EQ(file.GetMovie()->GetTracks().size(), c.tracks);
    // "cmov" stays among the children whether or not it could be unpacked. On success the contents
    // of the inner "moov" join the outer one, so "mvhd" and the tracks are direct children and no
    // nested "moov" appears.
    EXPECT_TRUE(file.GetMovie()->GetMoovAtom()->GetChild(KX3_Type("cmov")));
    if (c.tracks) {
      EXPECT_EQ(file.GetMovie()->GetMvhdAtom()->GetTimeScale(), 600u);
      EXPECT_EQ(file.GetMovie()->GetMoovAtom()->GetChild(KX3_Type("moov")), nullptr);
    }
  }

  // A 2000-byte output comes whole.
  Bytes big = Box("free", Zeros(1992));
  const Bytes squeezed = Compress(big);
  EXPECT_EQ(KX3_InflateMovieHeader(squeezed.data(), uint32_t(squeezed.size()), 2000), big);
  // The third argument is a hard limit on the output: 2000 bytes squeezed, 100 allowed, exactly
  // 100 returned.
  EXPECT_EQ(KX3_InflateMovieHeader(squeezed.data(), uint32_t(squeezed.size()), 100).size(), 100u);

  // Chapters: titles of 5, 0 and 12 bytes.
  ReadBox<KX3_ChplAtom> chpl(FullBox("chpl", 0, 0, Cat({U32(0), U8(3), U64(0), U8(5), Text("Intro"), U64(10000000), U8(0),
                                                        U64(20000000), U8(12), Text("Twelve bytes")})));
  ASSERT_TRUE(chpl.typed);
  ASSERT_EQ(chpl.typed->GetChapters().size(), 3u);
  EXPECT_EQ(chpl.typed->GetChapters()[1].m_Title, "");
  EXPECT_EQ(chpl.typed->GetChapters()[2].m_Time, 20000000u);
  EXPECT_EQ(chpl.typed->GetChapters()[2].m_Title, "Twelve bytes");

  // Metadata items: known ones are containers with their "data"; others
  // are unknown boxes.
  const Bytes data = Box("data", Cat({U32(1), U32(0), Text("Title")}));
  // The hex escape ends before the "n", which is no hex digit, so the type is the four bytes A9 6E
  // 61 6D, the number looked up below.
  ReadBox<KX3_ContainerAtom> ilst(Box("ilst", Cat({Box("\xA9nam", data), Box("desc", data)})));
  auto* nam = dynamic_cast<KX3_ContainerAtom*>(ilst.typed->GetChild(0xA96E616D));
  ASSERT_TRUE(nam);
  auto* value = dynamic_cast<KX3_DataAtom*>(nam->GetChild(KX3_Type("data")));
  ASSERT_TRUE(value);
  // "data" has two 32-bit fields before its value; the 5 bytes reported are "Title" alone.
  EXPECT_EQ(value->GetData().GetDataSize(), 5u);
  EXPECT_TRUE(dynamic_cast<KX3_UnknownAtom*>(ilst.typed->GetChild(KX3_Type("desc"))));
}

TEST(Kx3Movie, TracksAndTimes) {
  const Bytes stbl = Box("stbl", Cat({Table("stsc", 1, {1, 1, 1}), FullBox("stsz", 0, 0, Cat({U32(4), U32(3)})),
                                      Table("stts", 1, {3, 500}), Table("stco", 3, {0, 4, 8})}));
  const Bytes mvhd = FullBox("mvhd", 0, 0, Cat({U32(0), U32(0), U32(600), U32(1200), Zeros(80)}));
  const Bytes file = Box("moov", Cat({mvhd, TrackBox(1, "tx3g", stbl), TrackBox(2, "vide", {}), TrackBox(1, "hint", {})}));
  MemoryStream m(file);
  KX3_File parsed(*m.stream, KX3_AtomFactory::DefaultFactory);
  KX3_Movie* movie = parsed.GetMovie();
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->GetTracks().size(), 3u);
  // Ids need not be unique. GetTrack stops at the first match, so the "hint" track that shares id
  // 1 can be reached only through GetTracks.
  KX3_Track* text = movie->GetTrack(1);  // the first of two with id 1
  ASSERT_EQ(text, movie->GetTracks()[0].get());
  EXPECT_EQ(text->GetType(), KX3_Track::TYPE_TEXT);
  // Comes from "tkhd" and the movie's scale: 1200 / 600 is 2 seconds.
  EXPECT_EQ(text->GetDurationMs(), 2000u);
  EXPECT_EQ(text->GetTrackName(), "Name");
  EXPECT_EQ(text->GetTrackLanguage(), "eng");
  EXPECT_EQ(text->GetSampleCount(), 3u);
  uint32_t index = 0;
  // At 1000 units a second, 1200 ms is unit 1200, inside the third sample (1000 to 1499). The
  // samples end at 1500, before the track's stated 2000 ms, so times from there on find nothing.
  ASSERT_EQ(text->GetSampleIndexForTimeStampMs(1200, index), KX3_OK);
  EXPECT_EQ(index, 2u);
  EXPECT_NE(text->GetSampleIndexForTimeStampMs(1500, index), KX3_OK);
  // A track without "stbl" has no samples.
  KX3_Track* video = movie->GetTrack(2);
  KX3_Sample sample;
  EXPECT_EQ(video->GetSampleCount(), 0u);
  EXPECT_EQ(video->GetSample(0, sample), KX3_FAILED);
  EXPECT_EQ(movie->GetTracks()[2]->GetType(), KX3_Track::TYPE_HINT);
  EXPECT_EQ(movie->GetTrack(9), nullptr);

  EXPECT_EQ(DurationMsFromUnits(90000, 90000), 1000u);
  // A time scale of 0 gives 0 instead of a division by zero, as does a source scale of 0 in
  // ConvertTime.
  EXPECT_EQ(DurationMsFromUnits(90000, 0), 0u);
  EXPECT_EQ(ConvertTime(1000, 1000, 90000), 90000u);
  EXPECT_EQ(ConvertTime(1000, 0, 90000), 0u);

  // Without "mvhd" every track lasts 0 ms.
  MemoryStream bare(Box("moov", TrackBox(1, "vide", stbl)));
  KX3_File noHeader(*bare.stream, KX3_AtomFactory::DefaultFactory);
  EXPECT_EQ(noHeader.GetMovie()->GetTracks()[0]->GetDurationMs(), 0u);

  // An empty stream still gives a usable file object, but with no movie, so GetMovie has to be
  // tested for null.
  MemoryStream empty(Bytes{});
  KX3_File nothing(*empty.stream, KX3_AtomFactory::DefaultFactory);
  EXPECT_EQ(nothing.GetMovie(), nullptr);
}

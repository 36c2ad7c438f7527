// EBML values, element framing and the element records, on hand-built bytes.
#include <gtest/gtest.h>

#include <cmath>

#include "ebml_builder.h"
#include "matroska_file.h"

using namespace MatroskaReader;
using namespace ebmltest;

namespace {

// Reads the first element of `bytes` with `read` (node on the element).
template <class F>
void WithFirstElement(const Bytes& bytes, F&& read) {
  // The file and the nodes live on this stack frame, so a callback must not keep references to
  // them. ID 0 accepts whatever element comes first.
  CMemoryMatroskaFile file(bytes);
  CElementNode root(&file);
  std::unique_ptr<CElementNode> node = root.GetFirstChild(0, true);
  // A fatal assertion returns from this helper alone: the callback is skipped, but the calling
  // test carries on.
  ASSERT_TRUE(node);
  read(*node, file);
}

// Signed sizes are stored with a bias of 2^(7n-1)-1 for n bytes. One byte has a bias of 63, so
// 0x80 (value bits 0) gives -63, 0xBF (63) gives 0 and 0xFE (126) gives 63. Two bytes have a bias
// of 8191, so 0x40 0x00 gives -8191.
TEST(EbmlTest, CodedSizes) {
  struct Case {
    Bytes coded;
    bool isSigned;
    uint64_t value;  // ~0 means "unknown": up to the end of the data
  } cases[] = {
      {{0x81}, false, 1},
      {{0x40, 0x02}, false, 2},
      {{0xFF}, false, ~0ull},
      {{0x7F, 0xFF}, false, ~0ull},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, ~0ull},
      {{0x80}, true, uint64_t(-63)},
      {{0xBF}, true, 0},
      {{0xFE}, true, 63},
      {{0x40, 0x00}, true, uint64_t(-8191)},
  };
  for (const Case& c : cases) {
    // The ten filler bytes are what an unknown size resolves to, since it runs from the end of the
    // code to the end of the data.
    Bytes data = Cat({c.coded, Bytes(10, 0x55)});
    CMemoryMatroskaFile file(data);
    CLength length(c.isSigned);
    ASSERT_EQ(length.ParseFrom(&file), S_OK);
    EXPECT_TRUE(length.IsPresent());
    // The ~0 marker equals uint64_t(-1), so a signed row expecting -1 could not be told apart from
    // an unknown size.
    EXPECT_EQ(length.Get(), c.value == ~0ull ? 10 : c.value) << int(c.coded[0]);
  }
  // A zero first byte has no marker bit within eight bytes. The valid 0x81 behind it must not be
  // taken instead.
  CMemoryMatroskaFile zero(Bytes{0x00, 0x81});
  CLength length;
  EXPECT_EQ(length.ParseFrom(&zero), E_FAIL);
}

// Unlike a size, an ID keeps its marker bit in the value. 0x1A is 0001 1010, so its marker in the
// fourth place means four bytes. 0x0F has its first set bit in the fifth place, longer than an ID
// may be.
TEST(EbmlTest, CodedIds) {
  CMemoryMatroskaFile file(Bytes{0x1A, 0x45, 0xDF, 0xA3});
  CID id;
  ASSERT_EQ(id.ParseFrom(&file), S_OK);
  EXPECT_EQ(id.Get(), 0x1A45DFA3u);
  CMemoryMatroskaFile bad(Bytes{0x0F, 0x45});
  CID other;
  EXPECT_EQ(other.ParseFrom(&bad), E_FAIL);
  EXPECT_FALSE(other.IsPresent());
}

// Element headers three bytes into the data: IDs of one to four bytes,
// sizes of one to eight, unknown sizes (to the end of the data), a header
// that ends with the data, and headers cut short or damaged.
TEST(EbmlTest, ElementHeaders) {
  const Bytes allOnes8 = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    Bytes header;
    // Filler after the header; in the unknown-size rows this count is also the expected length, 20
    // and 3.
    size_t contentBytes;  // after the header
    HRESULT hr;
    uint32_t id;
    uint64_t length;
    // Rows that expect E_FAIL leave out the last three fields, which are then zero and not
    // compared.
    bool unknown;
  } cases[] = {
      {"one-byte id and size", {0xA3, 0x82}, 2, S_OK, 0xA3, 2, false},
      {"four-byte id, eight-byte size", {0x1F, 0x43, 0xB6, 0x75, 0x01, 0, 0, 0, 0, 0, 0, 0x05}, 5, S_OK, 0x1F43B675,
       5, false},
      {"ends with the data", {0x1A, 0x45, 0xDF, 0xA3, 0x80}, 0, S_OK, 0x1A45DFA3, 0, false},
      {"unknown size", {0x1F, 0x43, 0xB6, 0x75, 0xFF}, 20, S_OK, 0x1F43B675, 20, true},
      {"unknown eight-byte size", Cat({{0x1F, 0x43, 0xB6, 0x75}, allOnes8}), 3, S_OK, 0x1F43B675, 3, true},
      {"size cut by the end (the missing byte reads as zero)", {0x42, 0x86, 0x40}, 0, S_OK, 0x4286, 0, false},
      {"id cut by the end", {0x1A, 0x45}, 0, E_FAIL},
      {"invalid id", {0x0F, 0x81}, 1, E_FAIL},
      {"zero size byte", {0xA3, 0x00}, 2, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three leading bytes make the positions non-zero, so an offset counted from the header
    // instead of the file start would show.
    CMemoryMatroskaFile file(Cat({{9, 9, 9}, c.header, Bytes(c.contentBytes, 0x55)}));
    CElementNode root(&file);
    CElementNode node(&root);
    // ParseHeader reads from the file's current position, so the seek has to come before it.
    file.Seek(3);
    ASSERT_EQ(node.ParseHeader(), c.hr);
    if (FAILED(c.hr)) continue;
    EXPECT_EQ(node.HeaderPos, 3u);
    EXPECT_EQ(node.ID.Get(), c.id);
    EXPECT_EQ(node.Length.Get(), c.length);
    EXPECT_EQ(node.Length.IsUnknown(), c.unknown);
    // A byte missing at the end does not count. In the cut-size row the header has 3 bytes, so
    // DataPos is 6, the end of the data, and not 7.
    EXPECT_EQ(node.DataPos, 3 + c.header.size());
    EXPECT_EQ(uint64_t(file.GetPosition()), node.DataPos);
  }
}

TEST(EbmlTest, NumericValues) {
  WithFirstElement(El(0x4286, Bytes{}), [](CElementNode& n, CMatroskaFile&) {
    // The default of 7 must give way: an element that is there but empty means 0, not "keep the
    // default".
    CUInt v(7);
    EXPECT_EQ(v.Parse(&n), S_OK);
    EXPECT_EQ(v.Get(), 0u);
    EXPECT_TRUE(v.IsPresent());
  });
  WithFirstElement(El(0x4286, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}), [](CElementNode& n, CMatroskaFile&) {
    CUInt v;
    v.Parse(&n);
    EXPECT_EQ(v.Get(), 0x0203040506070809u);  // the last eight bytes
  });
  struct Signed {
    Bytes content;
    int64_t value;
  } ints[] = {{{0xFF}, -1}, {{0x80, 0x00}, -32768}, {{}, 0}, {{0x7F, 0xFF, 0xFF}, 0x7FFFFF}};
  for (const Signed& c : ints)
    WithFirstElement(El(0xFB, c.content), [&](CElementNode& n, CMatroskaFile&) {
      CInt v;
      EXPECT_EQ(v.Parse(&n), S_OK);
      EXPECT_EQ(v.Get(), c.value);
    });
  // Four bytes are read as single precision (0x3F800000 is 1.0f) and widened. Both test values are
  // exact in binary, so plain equality works.
  WithFirstElement(El(0x4489, Bytes{0x3F, 0x80, 0x00, 0x00}), [](CElementNode& n, CMatroskaFile&) {
    CFloat v;
    EXPECT_EQ(v.Parse(&n), S_OK);
    EXPECT_EQ(v.Get(), 1.0);
  });
  WithFirstElement(F(0x4489, 2.5), [](CElementNode& n, CMatroskaFile&) {
    CFloat v;
    v.Parse(&n);
    EXPECT_EQ(v.Get(), 2.5);
  });
}

TEST(EbmlTest, StringsAndBinary) {
  WithFirstElement(El(0x4282, Bytes{0x61, 0x62, 0x00, 0x63}), [](CElementNode& n, CMatroskaFile&) {
    CAnsiValue a;
    EXPECT_EQ(a.Parse(&n), S_OK);
    // The raw string keeps the zero byte and what follows it; the UTF-8 value below ends at the
    // zero.
    EXPECT_EQ(a.size(), 4u);
    // The first parse consumed the content, so the second needs the file back at its start.
    n.SeekTo(n.DataPos);
    CUtf8Value w;
    EXPECT_EQ(w.Parse(&n), S_OK);
    EXPECT_EQ(w, L"ab");
  });
  WithFirstElement(S(0x536E, "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), [](CElementNode& n, CMatroskaFile&) {
    CUtf8Value w;
    w.Parse(&n);
    EXPECT_EQ(w, L"gr\u00FC\u00DF \u20AC");
  });
  // A size beyond the data allocates nothing and fails.
  WithFirstElement(Cat({Id(0x63A2), {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}, Bytes(16, 1)}),
                   [](CElementNode& n, CMatroskaFile&) {
                     // The 0x08 marker means a five-byte size, so the claim is 0xFFFFFFFF bytes.
                     // The remaining FF FF F0 already belong to the content, which really holds 19
                     // bytes.
                     CBinaryValue b;
                     EXPECT_EQ(b.Parse(&n), E_FAIL);
                     EXPECT_TRUE(b.empty());
                     n.SeekTo(n.DataPos);
                     CAnsiValue a;
                     EXPECT_EQ(a.Parse(&n), E_FAIL);
                   });
}

TEST(EbmlTest, RecordsKeepTheirDefaults) {
  // An empty TrackEntry apart from its number, and an empty Video element.
  WithFirstElement(El(0xAE, {U(0xD7, 3), El(0xE0, Bytes{}), El(0xE1, {U(0x9F, 2)})}),
                   [](CElementNode& n, CMatroskaFile&) {
                     TrackEntry t;
                     EXPECT_EQ(t.Parse(&n), S_OK);
                     EXPECT_EQ(t.TrackNumber, 3u);
                     // None of these flags is in the element; a field with a default counts as
                     // present even so, while TrackUID, which has none, does not.
                     for (const CUInt* flag : {&t.FlagEnabled, &t.FlagDefault, &t.FlagLacing}) {
                       EXPECT_EQ(flag->Get(), 1u);
                       EXPECT_TRUE(flag->IsPresent());
                     }
                     EXPECT_FALSE(t.TrackUID.IsPresent());
                     // Bit 1 stands for Video and bit 2 for Audio.
                     EXPECT_EQ(t.SettingsPresent, 2u);  // the Video element had no children
                     EXPECT_EQ(t.Audio.SamplingFrequency, 8000.0);
                     EXPECT_EQ(t.Audio.Channels, 2u);
                   });
  // DefaultDuration under its second ID; inside Video that ID is FrameRate.
  WithFirstElement(El(0xAE, {U(0x2383E3, 40000000), El(0xE0, {F(0x2383E3, 25.0)})}),
                   [](CElementNode& n, CMatroskaFile&) {
                     TrackEntry t;
                     t.Parse(&n);
                     // The parent decides how this ID is read: an unsigned integer directly in the
                     // track, a float inside Video.
                     EXPECT_EQ(t.DefaultDuration, 40000000u);
                     EXPECT_EQ(t.Video.FrameRate, 25.0);
                     EXPECT_EQ(t.SettingsPresent, 1u);
                   });
  // A 10-byte float is not read, and the walk goes on to the next child.
  WithFirstElement(El(0x1549A966, {El(0x4489, Bytes(10, 0x40)), S(0x7BA9, "title")}),
                   [](CElementNode& n, CMatroskaFile&) {
                     Info info;
                     info.Parse(&n);
                     EXPECT_EQ(info.Duration, 0.0);
                     EXPECT_FALSE(info.Duration.IsPresent());
                     EXPECT_EQ(info.Title, L"title");
                     EXPECT_EQ(info.TimecodeScale, 1000000u);
                     EXPECT_TRUE(info.TimecodeScale.IsPresent());
                   });
  WithFirstElement(El(0xA0, {U(0xFB, 1), El(0xFB, Bytes{0xFE})}), [](CElementNode& n, CMatroskaFile&) {
    BlockGroup g;
    g.Parse(&n, false);
    // The group holds the element twice, 1 and then 0xFE; the later one wins and is read as
    // signed.
    EXPECT_EQ(g.ReferenceBlock, -2);
  });
  WithFirstElement(El(0x80, {S(0x85, "One")}), [](CElementNode& n, CMatroskaFile&) {
    ChapterDisplay d;
    d.Parse(&n);
    EXPECT_EQ(d.ChapLanguage, "eng");
  });
  WithFirstElement(El(0x4DBB, {El(0x53AB, Bytes{0x1C, 0x53, 0xBB, 0x6B}), U(0x53AC, 77)}),
                   [](CElementNode& n, CMatroskaFile&) {
                     Seek s;
                     s.Parse(&n);
                     // The content of SeekID is itself a coded ID, compared here as a number with
                     // its marker bit kept.
                     EXPECT_EQ(s.SeekID, uint32_t(kIdCues));
                     EXPECT_EQ(s.SeekPosition, 77u);
                   });
  WithFirstElement(El(0xE0, Bytes{}), [](CElementNode& n, CMatroskaFile&) {
    Video v;
    // S_FALSE reports an element without children. It passes SUCCEEDED, so a caller that cares
    // must compare with S_OK.
    EXPECT_EQ(v.Parse(&n), S_FALSE);
  });
}

TEST(EbmlTest, AttachmentLengthsStaySixtyFourBit) {
  // A FileData claiming 3 GiB (and one claiming 4 GiB + 100) at the end of
  // a short file: the lengths are kept whole, never negative or cut.
  for (uint64_t claimed : {3ull << 30, (4ull << 30) + 100}) {
    // The header is put together by hand because El would write the true size, 20. The enclosing
    // element does get its true size, so the claim overruns its parent as well as the file.
    Bytes data = Cat({S(0x466E, "font.ttf"), Id(0x465C), Size(claimed), Bytes(20, 7)});
    Bytes file = Cat({Id(0x61A7), Size(data.size()), data});
    WithFirstElement(file, [&](CElementNode& n, CMatroskaFile&) {
      AttachedFile a;
      a.Parse(&n);
      // In 32 bits, 3 GiB would turn negative if signed, and 4 GiB + 100 would be cut to 100.
      EXPECT_EQ(a.FileDataLen, claimed);
      EXPECT_EQ(a.FileName, L"font.ttf");
    });
  }
}

TEST(EbmlTest, NestedChapterAtomsAreBounded) {
  // Atoms nested far deeper than any real file: read to a bounded depth.
  Bytes atom = El(0xB6, {U(0x73C4, 1)});
  // Built from the inside out: the innermost atom has UID 1 and the outermost 5001.
  for (int i = 0; i < 5000; ++i) atom = El(0xB6, {U(0x73C4, uint64_t(i + 2)), atom});
  WithFirstElement(El(0x45B9, {atom}), [](CElementNode& n, CMatroskaFile&) {
    EditionEntry e;
    e.Parse(&n);
    int depth = 0;
    // The edition is walked as a ChapterAtom itself, so the atom directly below it counts as depth
    // 1.
    for (const ChapterAtom* a = &e; !a->ChapterAtoms.empty(); a = a->ChapterAtoms[0].get()) ++depth;
    // Equality checks both sides: nothing below the limit is kept, and no level above it is lost.
    EXPECT_EQ(depth, kMaxChapterDepth);
  });
}

}  // namespace

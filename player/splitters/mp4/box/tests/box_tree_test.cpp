// The box library's streams, box tree, factory rules, header boxes and
// descriptors, each driven from bytes written in the test.
#include <gtest/gtest.h>

#include <cstring>

#include "box_bytes.h"

using namespace boxtest;

namespace {

// A stream of `size` bytes (past 4 GiB if asked) that reads zeros except
// where bytes were placed; nothing is allocated for the gaps.
class SparseStream : public KX3_ByteStream {
 public:
  // `size` is only a number, so a stream of 5 GiB costs no more memory than the pieces placed in
  // it. Like other streams it is reference counted: the test that makes it with new gives it up
  // through Release.
  explicit SparseStream(uint64_t size) : m_Size(size) {}
  void Place(uint64_t at, const Bytes& bytes) { m_Pieces.push_back({at, bytes}); }
  // Works in two ways. With `bytesRead` a read that crosses the end is cut short and succeeds;
  // without it the same read fails and the position does not move, since the caller could not
  // learn how much came. At the end itself both fail.
  KX3_Result Read(void* buffer, uint32_t count, uint32_t* bytesRead) override {
    if (bytesRead) *bytesRead = 0;
    if (m_Position >= m_Size) return KX3_END_OF_STREAM;
    // The subtraction cannot wrap because the position was found to be below the size just above.
    // Adding position and count instead is avoided, and the cut count fits 32 bits because it is
    // smaller than `count`.
    if (count > m_Size - m_Position) {
      if (!bytesRead) return KX3_END_OF_STREAM;
      count = uint32_t(m_Size - m_Position);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    memset(out, 0, count);
    // Clears the buffer first, then copies each placed byte whose absolute position lies in the
    // window being read. A piece may start before the window or end after it, and where pieces
    // overlap the one placed later wins.
    for (const auto& [at, bytes] : m_Pieces)
      for (size_t i = 0; i < bytes.size(); ++i)
        if (at + i >= m_Position && at + i < m_Position + count) out[at + i - m_Position] = bytes[i];
    m_Position += count;
    if (bytesRead) *bytesRead = count;
    return KX3_OK;
  }
  KX3_Result Write(const void*, uint32_t, uint32_t*) override { return KX3_WRITE_FAILED; }
  // The size itself is a valid position, so a reader may skip a box that ends exactly at the end
  // of the stream. A refused seek leaves the position alone.
  KX3_Result Seek(uint64_t position) override {
    if (position > m_Size) return KX3_FAILED;
    m_Position = position;
    return KX3_OK;
  }
  KX3_Result Tell(uint64_t& position) override {
    position = m_Position;
    return KX3_OK;
  }
  KX3_Result GetSize(uint64_t& size) override {
    size = m_Size;
    return KX3_OK;
  }

 private:
  uint64_t m_Size, m_Position = 0;
  // Start offset and bytes of each piece, in the order they were placed. Bytes beyond m_Size are
  // never delivered, as reads are cut there first.
  std::vector<std::pair<uint64_t, Bytes>> m_Pieces;
};

// Keeps the order of the children, so one comparison checks their number, types and places
// together.
std::vector<uint32_t> ChildTypes(const KX3_AtomParent& parent) {
  std::vector<uint32_t> out;
  for (KX3_Atom* child : parent.GetChildren()) out.push_back(child->GetType());
  return out;
}

}  // namespace

TEST(Kx3Streams, ShortReadsFailUnlessTheCountIsWanted) {
  MemoryStream m(Bytes{1, 2, 3, 4, 5, 6});
  uint8_t buffer[16];
  ASSERT_EQ(m.stream->Seek(2), KX3_OK);
  // Asked for the whole count: 10 bytes cannot come from 4.
  EXPECT_EQ(m.stream->Read(buffer, 10), KX3_END_OF_STREAM);
  // Starts at a value no read here can give, so a count left unwritten shows.
  uint32_t got = 99;
  EXPECT_EQ(m.stream->Read(buffer, 10, &got), KX3_OK);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(m.stream->Read(buffer, 1, &got), KX3_END_OF_STREAM);
  EXPECT_EQ(m.stream->Seek(7), KX3_FAILED);

  // Typed reads zero their value on failure; strings stop at a zero byte.
  uint32_t v = 7;
  EXPECT_EQ(m.stream->ReadUI32(v), KX3_END_OF_STREAM);
  EXPECT_EQ(v, 0u);
  // The explicit length 5 is needed, since a string made from the literal alone would end at its
  // zero byte.
  MemoryStream text(Text(std::string("ab\0cd", 5)));
  char s[8];
  // The zero byte is consumed with the string, so the next read starts at "c". A size of 2 there
  // leaves room for one character and the terminator.
  EXPECT_EQ(text.stream->ReadString(s, sizeof s), KX3_OK);
  EXPECT_STREQ(s, "ab");
  EXPECT_EQ(text.stream->ReadString(s, 2), KX3_OK);
  EXPECT_STREQ(s, "c");
  EXPECT_EQ(text.stream->ReadString(nullptr, 2), KX3_BAD_ARGUMENT);

  // A window of a stream reads at most its size through the container.
  MemoryStream outer(Bytes{0, 1, 2, 3, 4, 5, 6, 7});
  outer.stream->Seek(2);
  // Covers bytes 2, 3 and 4 of the outer stream; positions inside the window count from its own
  // start, so 3 is its end and 4 is refused. Its reference is given back with Release, not delete.
  auto* window = new KX3_SubStream(*outer.stream, 2, 3);
  EXPECT_EQ(window->Read(buffer, 3), KX3_OK);
  EXPECT_EQ(buffer[2], 4);
  EXPECT_EQ(window->Read(buffer, 1), KX3_END_OF_STREAM);
  EXPECT_EQ(window->Seek(4), KX3_FAILED);
  window->Release();
}

TEST(Kx3Streams, DataBuffer) {
  KX3_DataBuffer owned;
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(owned.SetData(bytes, 3), KX3_OK);
  EXPECT_EQ(owned.GetBufferSize(), 3u);  // exactly what is asked
  KX3_DataBuffer copy(owned);
  EXPECT_EQ(copy.GetDataSize(), 3u);
  EXPECT_EQ(copy.GetData()[2], 3);
  // Borrowed memory cannot grow: nothing changes.
  uint8_t memory[4] = {};
  KX3_DataBuffer borrowed;
  // The buffer now works in the caller's 4 bytes. A data size of 8 would need new memory, which is
  // refused with the old size kept; 3 bytes fit and land in `memory` itself.
  borrowed.SetBuffer(memory, 4);
  EXPECT_EQ(borrowed.SetDataSize(8), KX3_FAILED);
  EXPECT_EQ(borrowed.GetDataSize(), 0u);
  EXPECT_EQ(borrowed.SetData(bytes, 3), KX3_OK);
  EXPECT_EQ(memory[1], 2);
  EXPECT_EQ(borrowed.SetBufferSize(16), KX3_FAILED);
}

TEST(Kx3Factory, BoxHeaders) {
  const Bytes free8 = Box("free", {});
  struct Case {
    const char* name;
    Bytes bytes;
    KX3_Result result;
    uint64_t size;      // the object's size
    uint64_t consumed;  // where the stream is left
  };
  // The extra "free" box in the first row must stay unread: 12 of 20 bytes are consumed and 8
  // remain available. The 64-bit header is 16 bytes long, so a size of 15 could not even cover it,
  // just as 7 cannot cover the usual 8.
  const Case cases[] = {
      {"plain", Cat({Box("free", Zeros(4)), free8}), KX3_OK, 12, 12},
      // Size 0 runs to the end of the stream.
      {"to the end", Cat({U32(0), Text("mdat"), Zeros(20)}), KX3_OK, 28, 28},
      // Size 1: a 64-bit size; the object reports 8 less.
      {"64-bit size", Cat({U32(1), Text("free"), U64(24), Zeros(8)}), KX3_OK, 16, 24},
      {"64-bit size below 16", Cat({U32(1), Text("free"), U64(15), Zeros(8)}), KX3_BAD_FORMAT, 0, 0},
      {"size below 8", Cat({U32(7), Text("free"), Zeros(8)}), KX3_BAD_FORMAT, 0, 0},
      {"beyond what is left", Cat({U32(40), Text("free"), Zeros(8)}), KX3_BAD_FORMAT, 0, 0},
      {"fewer than 8 bytes", Zeros(7), KX3_END_OF_STREAM, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream m(c.bytes);
    uint64_t available = c.bytes.size();
    KX3_Atom* atom = nullptr;
    EXPECT_EQ(KX3_AtomFactory::DefaultFactory.CreateAtomFromStream(*m.stream, available, atom, nullptr), c.result);
    uint64_t at = 99;
    m.stream->Tell(at);
    EXPECT_EQ(at, c.consumed);  // failures leave the stream where it was
    if (c.result == KX3_OK) {
      ASSERT_TRUE(atom);
      EXPECT_EQ(atom->GetSize(), c.size);
      // The factory lowers `available` by what the box took from the stream, not by the size the
      // object reports. For the 64-bit row these differ: 24 consumed, 16 reported.
      EXPECT_EQ(available, c.bytes.size() - c.consumed);
    } else {
      EXPECT_EQ(atom, nullptr);
    }
    delete atom;
  }
}

TEST(Kx3Factory, SizesPast4GiBAreKept) {
  // A file over 4 GiB: a 64-bit "mdat" whose size has a non-zero upper
  // half, then a "moov" behind it at 5 GiB.
  const uint64_t mdat = 5ull << 30;
  const Bytes moov = Box("moov", FullBox("mvhd", 0, 0, Cat({U32(0), U32(0), U32(600), U32(1200), Zeros(80)})));
  auto* s = new SparseStream(mdat + moov.size());
  s->Place(0, Cat({U32(1), Text("mdat"), U64(mdat)}));
  s->Place(mdat, moov);
  {
    // The inner scope destroys the file before the test gives up its own reference to the stream.
    KX3_File file(*s, KX3_AtomFactory::DefaultFactory);
    ASSERT_EQ(file.GetOtherAtoms().size(), 1u);
    EXPECT_EQ(file.GetOtherAtoms()[0]->GetSize(), mdat - 8);
    ASSERT_TRUE(file.GetMovie());
    ASSERT_TRUE(file.GetMovie()->GetMvhdAtom());
    EXPECT_EQ(file.GetMovie()->GetMvhdAtom()->GetTimeScale(), 600u);
    // The payload starts behind the 16-byte header: 4 bytes of size, 4 of type and 8 of 64-bit
    // size.
    EXPECT_EQ(dynamic_cast<KX3_UnknownAtom*>(file.GetOtherAtoms()[0])->GetSourcePosition(), 16u);
  }
  s->Release();
}

TEST(Kx3Factory, ChildrenAndTypeRules) {
  // A child larger than what its parent has left ends the parent's
  // children; the stream goes on after the parent. Trailing padding of
  // fewer than 8 bytes ends them quietly.
  const Bytes udta = Box("udta", Cat({Box("free", {}), Cat({U32(100), Text("skip")}), Zeros(12)}));
  const Bytes file = Cat({udta, Box("free", Zeros(1)), Box("moov", Cat({Box("free", {}), Zeros(5)}))});
  MemoryStream m(file);
  KX3_File parsed(*m.stream, KX3_AtomFactory::DefaultFactory);
  ASSERT_EQ(parsed.GetOtherAtoms().size(), 2u);
  auto* u = dynamic_cast<KX3_ContainerAtom*>(parsed.GetOtherAtoms()[0]);
  ASSERT_TRUE(u);
  EXPECT_EQ(ChildTypes(*u), std::vector<uint32_t>{KX3_Type("free")});
  EXPECT_EQ(u->GetSize(), udta.size());
  // Finding this 9-byte box shows that reading resumed at the end of "udta" and not somewhere
  // inside the child that did not fit.
  EXPECT_EQ(parsed.GetOtherAtoms()[1]->GetSize(), 9u);
  ASSERT_TRUE(parsed.GetMovie());
  EXPECT_EQ(ChildTypes(*parsed.GetMovie()->GetMoovAtom()), std::vector<uint32_t>{KX3_Type("free")});

  // Classes by type and by parent.
  const Bytes mp4a = Box("mp4a", SoundFieldsV0(2, 16, 44100));
  // The type contains a zero byte. It survives because Box takes four characters by length and
  // does not stop at a terminator.
  const Bytes ms = Box("ms\x00\x11", SoundFieldsV0(1, 4, 22050));
  struct Rule {
    const char* name;
    Bytes bytes;
    const char* parentType;  // null: top level
    bool (*isClass)(KX3_Atom*);
  };
  const Rule rules[] = {
      {"mp4a in stsd", mp4a, "stsd", [](KX3_Atom* a) { return dynamic_cast<KX3_Mp4aSampleEntry*>(a) != nullptr; }},
      {"mp4a in wave", mp4a, "wave", [](KX3_Atom* a) { return dynamic_cast<KX3_UnknownAtom*>(a) != nullptr; }},
      {"ms in stsd", ms, "stsd", [](KX3_Atom* a) { return dynamic_cast<KX3_AudioSampleEntry*>(a) != nullptr; }},
      {"ms elsewhere", ms, "udta", [](KX3_Atom* a) { return dynamic_cast<KX3_UnknownAtom*>(a) != nullptr; }},
      {"twos", Box("twos", SoundFieldsV0(2, 16, 8000)), "stsd",
       [](KX3_Atom* a) { return dynamic_cast<KX3_AudioSampleEntry*>(a) != nullptr; }},
      {"SVQ3", Box("SVQ3", VisualFields(8, 8, Zeros(32))), "stsd",
       [](KX3_Atom* a) { return dynamic_cast<KX3_VisualSampleEntry*>(a) != nullptr; }},
      {"mdat", Box("mdat", Zeros(4)), nullptr, [](KX3_Atom* a) { return dynamic_cast<KX3_UnknownAtom*>(a) != nullptr; }},
  };
  for (const Rule& r : rules) {
    SCOPED_TRACE(r.name);
    KX3_ContainerAtom parent(r.parentType ? KX3_Type("stsd") : 0);
    KX3_ContainerAtom other(KX3_Type("wave"));
    KX3_Atom* p = nullptr;
    // The rules tested depend on whether the parent is "stsd", so the other named parents are all
    // played by the "wave" container, and no name means no parent at all.
    if (r.parentType) p = std::string(r.parentType) == "stsd" ? static_cast<KX3_Atom*>(&parent) : &other;
    ReadBox<> box(r.bytes, p);
    ASSERT_EQ(box.result, KX3_OK);
    EXPECT_TRUE(r.isClass(box.atom));
  }

  // "rtp " inside "hnti" is the SDP box; inside "stsd" a hint entry.
  const Bytes rtp = Box("rtp ", Cat({Text("sdp "), Text("v=0")}));
  // Here the factory meets "rtp " while reading the children of "hnti", which makes "hnti" the
  // parent that decides the class. The text leaves out the four characters "sdp " in front.
  ReadBox<KX3_ContainerAtom> hnti(Box("hnti", rtp));
  ASSERT_TRUE(hnti.typed);
  auto* sdp = dynamic_cast<KX3_RtpAtom*>(hnti.typed->GetChild(KX3_Type("rtp ")));
  ASSERT_TRUE(sdp);
  EXPECT_EQ(sdp->GetSdpText(), "v=0");
  KX3_ContainerAtom stsd(KX3_Type("stsd"));
  // The same type read directly under "stsd" needs the layout of a sample entry, starting with the
  // 8 common bytes.
  ReadBox<> hint(Box("rtp ", Cat({SampleEntryBase(), U16(1), U16(1), U32(1450)})), &stsd);
  EXPECT_TRUE(dynamic_cast<KX3_RtpHintSampleEntry*>(hint.atom));
}

TEST(Kx3Factory, TwoMoviesGiveTheLast) {
  auto moov = [](uint32_t scale) {
    return Box("moov", FullBox("mvhd", 0, 0, Cat({U32(0), U32(0), U32(scale), U32(0), Zeros(80)})));
  };
  MemoryStream m(Cat({moov(600), moov(1000)}));
  KX3_File file(*m.stream, KX3_AtomFactory::DefaultFactory);
  ASSERT_TRUE(file.GetMovie());
  EXPECT_EQ(file.GetMovie()->GetMvhdAtom()->GetTimeScale(), 1000u);
}

TEST(Kx3Parents, PathsAndChildren) {
  KX3_ContainerAtom root(KX3_Type("moov"));
  auto* first = new KX3_ContainerAtom(KX3_Type("trak"));
  auto* second = new KX3_ContainerAtom(KX3_Type("trak"));
  // Adding hands the box over to its parent, which is why the test does not delete `first` and
  // `second`. Each empty box is 8 bytes, so the root reports 8 + 8 + 8 = 24.
  ASSERT_EQ(root.AddChild(first), KX3_OK);
  ASSERT_EQ(root.AddChild(second), KX3_OK);
  EXPECT_EQ(root.GetSize(), 24u);  // sizes ripple up
  // Indexes in a path count from 0 and a missing index means 0. An unclosed bracket or a name
  // shorter than four characters finds nothing.
  EXPECT_EQ(root.FindChild("trak[1]"), second);
  EXPECT_EQ(root.FindChild("trak"), first);
  EXPECT_EQ(root.FindChild("trak[1"), nullptr);
  EXPECT_EQ(root.FindChild("tra"), nullptr);
  EXPECT_EQ(root.FindChild("trak[2]", true), nullptr);  // only index 0 is created
  EXPECT_EQ(root.GetChildren().size(), 2u);
  EXPECT_EQ(root.FindChild("trak/mdia/minf/stbl/stss"), nullptr);
  // Follows the existing second "trak" and creates what is missing below it, "mdia" and "minf".
  // The result is the last box of the path, and the two new headers add 16 bytes all the way up to
  // the root.
  KX3_Atom* made = root.FindChild("trak[1]/mdia/minf", true);
  ASSERT_TRUE(made);
  EXPECT_EQ(root.FindChild("trak[1]/mdia/minf"), made);
  EXPECT_EQ(root.GetSize(), 24u + 16);

  EXPECT_EQ(root.AddChild(first), KX3_BAD_ARGUMENT);  // already has a parent
  auto* loose = new KX3_ContainerAtom(KX3_Type("free"));
  // A refused add does not take the box over, so `loose` can be added again at place 1, between
  // the two tracks.
  EXPECT_EQ(root.AddChild(loose, 5), KX3_OUT_OF_RANGE);
  EXPECT_EQ(root.AddChild(loose, 1), KX3_OK);
  EXPECT_EQ(ChildTypes(root), (std::vector<uint32_t>{KX3_Type("trak"), KX3_Type("free"), KX3_Type("trak")}));
  // After detaching, the box belongs to the caller again, who deletes it below. The root no longer
  // counts it as a child, so removing it is a bad argument.
  EXPECT_EQ(loose->Detach(), KX3_OK);
  EXPECT_EQ(root.RemoveChild(loose), KX3_BAD_ARGUMENT);
  delete loose;
  EXPECT_EQ(root.DeleteChild(KX3_Type("udta")), KX3_FAILED);
  // Deletes one box of that type, not both. The pointers `first` and `second` should not be used
  // from here on, since one of them is gone.
  EXPECT_EQ(root.DeleteChild(KX3_Type("trak")), KX3_OK);
  EXPECT_EQ(root.GetChildren().size(), 1u);
}

TEST(Kx3HeaderBoxes, Fields) {
  // "mvhd" version 1 keeps a 64-bit duration; version 2 has none of the
  // four and reads on from the rate.
  const Bytes rest = Cat({U32(0x10000), U16(0x100), Zeros(10), Zeros(36), Zeros(24), U32(7)});
  // The duration needs 33 bits, so a reader that kept 32 would lose its top bit. The version 0 box
  // below uses a value with the highest of 32 bits set, which must widen without a sign.
  ReadBox<KX3_MvhdAtom> v1(FullBox("mvhd", 1, 0, Cat({U64(1), U64(2), U32(1000), U64(0x123456789ull), rest})));
  ASSERT_TRUE(v1.typed);
  EXPECT_EQ(v1.typed->GetDuration(), 0x123456789ull);
  EXPECT_EQ(v1.typed->GetNextTrackId(), 7u);
  ReadBox<KX3_MvhdAtom> v0(FullBox("mvhd", 0, 0, Cat({U32(1), U32(2), U32(90000), U32(0xFFFFFFF0), rest})));
  EXPECT_EQ(v0.typed->GetDuration(), 0xFFFFFFF0ull);
  ReadBox<KX3_MvhdAtom> v2(FullBox("mvhd", 2, 0, rest));
  EXPECT_EQ(v2.typed->GetTimeScale(), 0u);
  EXPECT_EQ(v2.typed->GetRate(), 0x10000u);
  EXPECT_EQ(v2.typed->GetNextTrackId(), 7u);

  // "tkhd": id, duration and the 16.16 size.
  const Bytes matrix = Cat({U32(0x10000), Zeros(12), U32(0x10000), Zeros(4), U32(5 << 16), U32(400 << 16), U32(1 << 30)});
  ReadBox<KX3_TkhdAtom> tkhd(FullBox(
      "tkhd", 0, 7, Cat({U32(0), U32(0), U32(3), U32(0), U32(500), Zeros(8), U16(0), U16(0), U16(0), U16(0), matrix,
                         U32(320 << 16), U32(240 << 16)})));
  EXPECT_EQ(tkhd.typed->GetTrackId(), 3u);
  EXPECT_EQ(tkhd.typed->GetDuration(), 500u);
  EXPECT_EQ(tkhd.typed->GetMatrix()[7], 400u << 16);
  EXPECT_EQ(tkhd.typed->GetHeight() >> 16, 240u);

  // Languages.
  struct Lang {
    unsigned packed;
    const char bytes[3];
  };
  // Three letters of 5 bits, each stored as its distance from 0x60: 0x15C7 splits into 5, 14 and
  // 7, which gives "eng". A packed value of 0 must give three zero bytes, not three characters
  // 0x60; memcmp compares them where a string comparison would stop at once.
  for (const Lang& l : {Lang{0x15C7, {'e', 'n', 'g'}}, Lang{0, {0, 0, 0}}}) {
    ReadBox<KX3_MdhdAtom> mdhd(FullBox("mdhd", 0, 0, Cat({U32(0), U32(0), U32(44100), U32(10), U16(l.packed), U16(0)})));
    EXPECT_EQ(memcmp(mdhd.typed->GetLanguage(), l.bytes, 3), 0);
    EXPECT_EQ(mdhd.typed->GetTimeScale(), 44100u);
  }

  // Text to the end of the box.
  const Bytes hdlrFixed = Cat({U32(0), Text("vide"), Zeros(12)});
  struct TextCase {
    const char* name;
    Bytes bytes;
    std::string want;
  };
  // The boxes treat their last byte differently: "hdlr" keeps all of "Video", while "url " and
  // "schm" take the last byte as the terminator whatever it is, so "abcdefgh" loses its "h". The
  // flags matter too: flag 1 means no location for "url ", and for "schm" that a URI is present.
  const TextCase texts[] = {
      {"hdlr of 32", FullBox("hdlr", 0, 0, hdlrFixed), ""},
      {"hdlr of 33, zero", FullBox("hdlr", 0, 0, Cat({hdlrFixed, U8(0)})), ""},
      {"hdlr named", FullBox("hdlr", 0, 0, Cat({hdlrFixed, Text("Video")})), "Video"},
      {"url of 20", FullBox("url ", 0, 0, Text("abcdefgh")), "abcdefg"},
      {"url in this file", FullBox("url ", 0, 1, Text("abcdefgh")), ""},
      {"schm without uri flag", FullBox("schm", 0, 0, Cat({Text("cenc"), U32(1), Text("http")})), ""},
      {"schm with uri", FullBox("schm", 0, 1, Cat({Text("cenc"), U32(1), Text("http:x")})), "http:"},
  };
  for (const TextCase& t : texts) {
    SCOPED_TRACE(t.name);
    ReadBox<> box(t.bytes);
    ASSERT_TRUE(box.atom);
    // Some rows expect an empty text, so the starting value must be something else; a box of the
    // wrong class then fails the comparison.
    std::string got = "<class>";
    if (auto* h = dynamic_cast<KX3_HdlrAtom*>(box.atom)) got = h->GetHandlerName();
    if (auto* u = dynamic_cast<KX3_UrlAtom*>(box.atom)) got = u->GetLocation();
    if (auto* s = dynamic_cast<KX3_SchmAtom*>(box.atom)) got = s->GetSchemeUri();
    EXPECT_EQ(got, t.want);
  }

  // Two brands of 4 bytes and 2 bytes too few for a third, which are ignored.
  ReadBox<KX3_FtypAtom> ftyp(Box("ftyp", Cat({Text("isom"), U32(512), Text("isomiso2"), U16(0)})));
  EXPECT_EQ(ftyp.typed->GetCompatibleBrands().size(), 2u);
  // Only the top bit of the byte is the flag: 0x80 sets it and 0x01 does not. The clone has to
  // carry it over and belongs to the caller.
  for (auto [byte, selective] : {std::pair{0x80u, true}, std::pair{0x01u, false}}) {
    ReadBox<KX3_IsfmAtom> isfm(FullBox("iSFM", 0, 0, Cat({U8(byte), U8(0), U8(8)})));
    EXPECT_EQ(isfm.typed->GetSelectiveEncryption(), selective);
    std::unique_ptr<KX3_Atom> clone(isfm.typed->Clone());
    EXPECT_EQ(dynamic_cast<KX3_IsfmAtom*>(clone.get())->GetSelectiveEncryption(), selective);
  }

  // "dref": every box that fits when the count is at least 1, none at 0.
  const Bytes urls = Cat({FullBox("url ", 0, 1, {}), FullBox("url ", 0, 1, {}), FullBox("url ", 0, 1, {})});
  ReadBox<KX3_DrefAtom> dref(FullBox("dref", 0, 0, Cat({U32(1), urls})));
  EXPECT_EQ(dref.typed->GetChildren().size(), 3u);
  ReadBox<KX3_DrefAtom> none(FullBox("dref", 0, 0, Cat({U32(0), urls})));
  EXPECT_EQ(none.typed->GetChildren().size(), 0u);
}

TEST(Kx3Descriptors, Reading) {
  // The stream is released when the lambda returns, so a descriptor has to remain usable after the
  // caller's reference is gone. `end` receives the position after the read, which shows how far
  // the descriptor was taken to reach.
  auto read = [](const Bytes& bytes, std::unique_ptr<KX3_Descriptor>& d, uint64_t* end = nullptr) {
    MemoryStream m(bytes);
    const KX3_Result r = KX3_ReadDescriptor(*m.stream, d);
    if (end) m.stream->Tell(*end);
    return r;
  };
  std::unique_ptr<KX3_Descriptor> d;
  // Four size bytes at most; the fifth is payload.
  ASSERT_EQ(read(Cat({U8(0x0E), Bytes{0x80, 0x80, 0x80, 0x05}, Zeros(5)}), d), KX3_OK);
  EXPECT_EQ(d->GetHeaderSize(), 5u);
  EXPECT_EQ(d->GetPayloadSize(), 5u);
  uint64_t end = 0;
  // Each size byte gives 7 bits, so four bytes of 0x81 make 2097152 + 16384 + 128 + 1 = 2113665.
  // With 5 header bytes the read ends at 2113670, and the zeros are there to make the stream
  // longer than that.
  ASSERT_EQ(read(Cat({U8(0x0E), Bytes{0x81, 0x81, 0x81, 0x81, 0x81}, Zeros(2200000)}), d, &end), KX3_OK);
  EXPECT_EQ(d->GetHeaderSize(), 5u);
  EXPECT_EQ(end, 5u + ((1u << 21) | (1u << 14) | (1u << 7) | 1u));  // the seek uses the four-byte value

  const Bytes config = DecoderConfig(0x40, 5, Bytes{0x12, 0x10});
  struct EsCase {
    const char* name;
    Bytes bytes;
    bool hasConfig;
  };
  // The optional fields follow the flags byte: 0x80 announces a 16-bit id, 0x40 a length byte and
  // a URL, and the low five bits are the priority. Misreading one of them would shift the list
  // behind it, and the decoder configuration would not be found.
  const EsCase cases[] = {
      {"no flags, priority 31", Descriptor(3, Cat({U16(1), U8(0x1F), config})), true},
      {"empty URL", Descriptor(3, Cat({U16(1), U8(0x40), U8(0), config})), true},
      {"URL and dependence", Descriptor(3, Cat({U16(1), U8(0xC0), U16(9), U8(3), Text("abc"), config})), true},
      {"unknown tag first", Descriptor(3, Cat({U16(1), U8(0), Descriptor(0x0E, U8(1)), config})), true},
      // An SL configuration of the wrong size ends the list.
      {"bad SL first", Descriptor(3, Cat({U16(1), U8(0), Descriptor(6, U16(2)), config})), false},
  };
  for (const EsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Even with the bad SL configuration the outer descriptor is read successfully; only the part
    // of its list from there on is missing.
    ASSERT_EQ(read(c.bytes, d), KX3_OK);
    auto* es = dynamic_cast<KX3_EsDescriptor*>(d.get());
    ASSERT_TRUE(es);
    const KX3_DecoderConfigDescriptor* dc = es->GetDecoderConfigDescriptor();
    EXPECT_EQ(dc != nullptr, c.hasConfig);
    if (!dc) continue;
    EXPECT_EQ(dc->GetObjectTypeIndication(), 0x40);
    EXPECT_EQ(dc->GetStreamType(), 5);
    EXPECT_EQ(dc->GetBufferSize(), 1000u);
    EXPECT_EQ(dc->GetAvgBitrate(), 96000u);
    ASSERT_TRUE(dc->GetDecoderSpecificInfoDescriptor());
    EXPECT_EQ(dc->GetDecoderSpecificInfoDescriptor()->GetDecoderSpecificInfo().GetDataSize(), 2u);
  }
  // 0x15 is 000101 0 1 in binary: the upper six bits are stream type 5, the next bit is the
  // upstream flag, here clear.
  ASSERT_EQ(read(Descriptor(4, Cat({U8(0x20), U8(0x15), Zeros(11)})), d), KX3_OK);
  EXPECT_EQ(dynamic_cast<KX3_DecoderConfigDescriptor*>(d.get())->GetStreamType(), 5);
  EXPECT_FALSE(dynamic_cast<KX3_DecoderConfigDescriptor*>(d.get())->GetUpstream());
  EXPECT_EQ(read(Descriptor(6, U16(0)), d), KX3_BAD_FORMAT);
  EXPECT_EQ(read({}, d), KX3_END_OF_STREAM);

  // A payload claiming more than the stream holds gets what is there.
  ASSERT_EQ(read(Cat({U8(5), Bytes{0xFF, 0xFF, 0xFF, 0x7F}, Zeros(3)}), d), KX3_OK);
  EXPECT_EQ(dynamic_cast<KX3_DecoderSpecificInfoDescriptor*>(d.get())->GetDecoderSpecificInfo().GetDataSize(), 3u);
  // Descriptors nested without end are refused, not followed down the stack.
  Bytes nested = Descriptor(5, Zeros(1));
  // Each level adds 8 bytes: tag, four size bytes, id and flags. The size passed is the inner
  // bytes plus 3 for id and flags. A one-byte size ends at 127 and would be too small after 16
  // levels, hence Size4. The outermost descriptor still reads as a success.
  for (int i = 0; i < 40; ++i) nested = Cat({U8(3), Size4(nested.size() + 3), U16(1), U8(0), nested});
  EXPECT_EQ(read(nested, d), KX3_OK);
}

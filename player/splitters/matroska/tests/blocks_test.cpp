// Blocks: headers, the four lacings (and lace sizes that overrun their
// block), and content decoding (zlib, header stripping, order, scope,
// encryption, a decompression bomb held to its bound).
#include <gtest/gtest.h>
#include <zlib.h>

#include "ebml_builder.h"
#include "matroska_file.h"

using namespace MatroskaReader;
using namespace ebmltest;

namespace {

struct Parsed {
  HRESULT hr;
  std::vector<size_t> sizes;
  Block block;
  uint64_t position;  // the file position after parsing
};

Parsed ParseBlock(const Bytes& element, bool full = true, bool leaveFramesInFile = false) {
  CMemoryMatroskaFile file(element);
  CElementNode root(&file);
  std::unique_ptr<CElementNode> node = root.GetFirstChild(0, true);
  Parsed p;
  p.block.LeaveFramesInFile = leaveFramesInFile;
  p.hr = node ? p.block.Parse(node.get(), full) : E_FAIL;
  for (const auto& frame : p.block.BlockData) p.sizes.push_back(frame->size());
  p.position = uint64_t(file.GetPosition());
  return p;
}

Bytes Header(uint8_t flags) { return Cat({{0x81, 0x00, 0x00}, {flags}}); }

TEST(BlocksTest, LacingSplitsTheFrames) {
  struct Case {
    const char* name;
    Bytes content;  // after the 4-byte header
    uint8_t flags;
    HRESULT hr;
    std::vector<size_t> sizes;
  } cases[] = {
      {"none", Bytes(100, 1), 0x80, S_OK, {100}},
      {"xiph", Cat({{2, 0xFF, 0x0A, 0x14}, Bytes(400, 2)}), 0x02, S_OK, {265, 20, 115}},
      {"fixed", Cat({{2}, Bytes(10, 3)}), 0x04, S_OK, {3, 3, 3}},
      {"fixed 256", Cat({{0xFF}, Bytes(512, 3)}), 0x04, S_OK, std::vector<size_t>(256, 2)},
      {"ebml", Cat({{2, 0x8A, 0xC1}, Bytes(30, 4)}), 0x06, S_OK, {10, 12, 8}},
      {"ebml one", Cat({{0}, Bytes(30, 4)}), 0x06, S_OK, {30}},
      // Lace sizes that run past the block refuse it.
      {"xiph overrun", Cat({{1, 0xFF, 0xFF, 0x10}, Bytes(100, 2)}), 0x02, E_FAIL, {}},
      {"ebml overrun", Cat({{1, 0x40, 0x80}, Bytes(100, 4)}), 0x06, E_FAIL, {}},
      {"ebml negative", Cat({{2, 0x85, 0x80}, Bytes(100, 4)}), 0x06, E_FAIL, {}},
      {"xiph cut", Cat({{3, 0xFF, 0xFF}}), 0x02, E_FAIL, {}},
  };
  for (const Case& c : cases) {
    const Bytes element = El(0xA3, Cat({Header(c.flags), c.content}));
    Parsed p = ParseBlock(element);
    EXPECT_EQ(p.hr, c.hr) << c.name;
    EXPECT_EQ(p.sizes, c.sizes) << c.name;
    // Left in the file, each frame is found where the full parse read it.
    Parsed spans = ParseBlock(element, true, true);
    EXPECT_EQ(spans.hr, c.hr) << c.name;
    EXPECT_TRUE(spans.block.BlockData.empty()) << c.name;
    ASSERT_EQ(spans.block.FrameSpans.size(), p.sizes.size()) << c.name;
    for (size_t i = 0; i < p.sizes.size(); ++i) {
      const Block::FrameSpan& at = spans.block.FrameSpans[i];
      ASSERT_LE(at.pos + at.size, element.size()) << c.name;
      EXPECT_EQ(Bytes(element.begin() + ptrdiff_t(at.pos), element.begin() + ptrdiff_t(at.pos + at.size)),
                Bytes(p.block.BlockData[i]->begin(), p.block.BlockData[i]->end()))
          << c.name << " frame " << i;
    }
  }
  // Fixed lacing leaves the remainder of the division unread.
  Parsed fixed = ParseBlock(El(0xA3, Cat({Header(0x04), {2}, Bytes(10, 3)})));
  EXPECT_EQ(fixed.position, 2u + 4 + 1 + 9);
  // Frames are the bytes in order.
  Parsed ebml = ParseBlock(El(0xA3, Cat({Header(0x06), {1, 0x82}, {1, 2, 3, 4, 5}})));
  ASSERT_EQ(ebml.sizes, (std::vector<size_t>{2, 3}));
  EXPECT_EQ(*ebml.block.BlockData[1], (Bytes{3, 4, 5}));
  Parsed ebmlSpans = ParseBlock(El(0xA3, Cat({Header(0x06), {1, 0x82}, {1, 2, 3, 4, 5}})), true, true);
  ASSERT_EQ(ebmlSpans.block.FrameSpans.size(), 2u);
  EXPECT_EQ(ebmlSpans.block.FrameSpans[1].pos, 2u + 4 + 2 + 2);
  EXPECT_EQ(ebmlSpans.block.FrameSpans[1].size, 3u);
}

TEST(BlocksTest, HeaderFields) {
  // Track numbers of one, two and eight bytes; a header that ends with the
  // data; one the data cuts short (what is missing reads as zero).
  const struct {
    const char* name;
    Bytes element;
    uint64_t track;
    int timeCode, flags;
    uint64_t position;
  } rows[] = {
      {"one-byte track", El(0xA3, Cat({{0x82, 0xFF, 0xFE, 0x80}, Bytes(100, 1)})), 2, -2, 0x80, 2 + 4},
      {"two-byte track", El(0xA3, Cat({{0x40, 0x83, 0x01, 0x00, 0x06}, Bytes(10, 1)})), 0x83, 256, 0x06, 2 + 5},
      {"eight-byte track", El(0xA3, Cat({{0x01, 0, 0, 0, 0, 0, 0x01, 0x02, 0x7F, 0xFF, 0x80}, Bytes(3, 1)})), 0x102,
       32767, 0x80, 2 + 11},
      {"header ends with the data", El(0xA3, {0x81, 0x00, 0x05, 0x00}), 1, 5, 0, 2 + 4},
      {"header cut short", Bytes{0xA3, 0x88, 0x81, 0x00}, 1, 0, 0, 2 + 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Parsed p = ParseBlock(row.element, false);
    EXPECT_EQ(p.hr, S_OK);
    EXPECT_EQ(p.block.TrackNumber, row.track);
    EXPECT_EQ(p.block.TimeCode, row.timeCode);
    EXPECT_EQ(p.block.Flags, row.flags);
    EXPECT_EQ(p.position, row.position);  // only the header read
  }
  Parsed p = ParseBlock(El(0xA3, Cat({{0x82, 0xFF, 0xFE, 0x80}, Bytes(100, 1)})), false);
  EXPECT_TRUE(p.sizes.empty());
  // The all-ones track number is an unknown size, not 127.
  Parsed unknown = ParseBlock(El(0xA3, Cat({{0xFF, 0x00, 0x01, 0x00}, Bytes(10, 1)})), false);
  EXPECT_NE(unknown.block.TrackNumber, 127u);
}

Bytes Deflate(const Bytes& in) {
  uLongf size = compressBound(uLong(in.size()));
  Bytes out(size);
  compress(out.data(), &size, in.data(), uLong(in.size()));
  out.resize(size);
  return out;
}

// A track with the given encodings: (order, scope, type, algo, settings).
struct Encoding {
  uint64_t order, scope, type, algo;
  Bytes settings;
};

TrackEntry TrackWith(const std::vector<Encoding>& encodings) {
  Bytes list;
  for (const Encoding& e : encodings) {
    Bytes body = Cat({U(0x5031, e.order), U(0x5032, e.scope), U(0x5033, e.type)});
    if (e.type == 0) body = Cat({body, El(0x5034, {U(0x4254, e.algo), El(0x4255, e.settings)})});
    list = Cat({list, El(0x6240, body)});
  }
  CMemoryMatroskaFile file(El(0xAE, {U(0xD7, 1), El(0x6D80, list)}));
  CElementNode root(&file);
  TrackEntry t;
  t.Parse(root.GetFirstChild(0, true).get());
  return t;
}

TEST(BlocksTest, ContentDecoding) {
  const Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  const Bytes packed = Deflate(plain);
  struct Case {
    const char* name;
    std::vector<Encoding> encodings;
    Bytes data;
    uint64_t scope;
    bool result;
    Bytes after;
  } cases[] = {
      {"none", {}, {0xB3, 0x10}, kScopeFrames, true, {0xB3, 0x10}},
      {"zlib frame", {{0, 1, 0, 0, {}}}, packed, kScopeFrames, true, plain},
      {"zlib, private untouched", {{0, 1, 0, 0, {}}}, packed, kScopeCodecPrivate, true, packed},
      {"stripped", {{0, 1, 0, 3, {0, 0, 1}}}, {0xB3, 0x10}, kScopeFrames, false, {0, 0, 1, 0xB3, 0x10}},
      // Higher order first: stripping reports false and zlib is not run.
      {"order", {{0, 1, 0, 0, {}}, {1, 1, 0, 3, {9}}}, packed, kScopeFrames, false, Cat({{9}, packed})},
      {"encrypted", {{0, 1, 1, 0, {}}}, {1, 2}, kScopeFrames, false, {1, 2}},
      {"bad zlib", {{0, 1, 0, 0, {}}}, {0x78, 0x9C, 0xFF, 0xFF, 0xFF}, kScopeFrames, false,
       {0x78, 0x9C, 0xFF, 0xFF, 0xFF}},
      // A stream cut short keeps what it inflated.
      {"cut zlib", {{0, 1, 0, 0, {}}}, Bytes(packed.begin(), packed.end() - 4), kScopeFrames, true, plain},
  };
  for (const Case& c : cases) {
    TrackEntry t = TrackWith(c.encodings);
    CBinaryValue data;
    data.assign(c.data.begin(), c.data.end());
    EXPECT_EQ(t.DecodeContent(data, c.scope), c.result) << c.name;
    EXPECT_EQ(Bytes(data.begin(), data.end()), c.after) << c.name;
  }
}

TEST(BlocksTest, InflateIsBounded) {
  // 200 MiB of zeros in a small frame: refused at the bound, data as it was.
  z_stream z = {};
  deflateInit(&z, 9);
  Bytes zeros(1 << 20, 0), packed(1 << 20);
  z.next_out = packed.data();
  z.avail_out = uInt(packed.size());
  for (int i = 0; i < 200; ++i) {
    z.next_in = zeros.data();
    z.avail_in = uInt(zeros.size());
    deflate(&z, i == 199 ? Z_FINISH : Z_NO_FLUSH);
  }
  packed.resize(z.total_out);
  deflateEnd(&z);
  TrackEntry t = TrackWith({{0, 1, 0, 0, {}}});
  CBinaryValue data;
  data.assign(packed.begin(), packed.end());
  EXPECT_FALSE(t.DecodeContent(data, kScopeFrames));
  EXPECT_EQ(data.size(), packed.size());
}

}  // namespace

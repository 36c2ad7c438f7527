// The decoding core on ffmpeg's streams against ffmpeg's own decoding
// (every picture, in order, within 60 dB PSNR: the transforms round
// differently, a few samples by one; a block predicted wrongly costs a B
// picture 15 to 30 dB), fed in pieces of several sizes and with every routine set
// the processor offers; the state sequence and display order; sequence
// changes, user data, oversized units; the code tables and the transform's
// accuracy; and damaged streams, which must never crash or hang.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstring>
#include <fstream>
#include <random>

#include "cpu_features.h"
#include "mpeg2_dec.h"
#include "mpeg2_decoder.h"
#include "mpeg2_dsp.h"
#include "mpeg2_tables.h"
#include "support/fixture_checks.h"
#include "support/mpeg2_written_streams.h"
#include "support/qmtest.h"

using namespace mpeg2;

namespace {

const char kLibrary[] = "player/filters/mpeg2dec";

std::vector<uint8_t> ReadFixture(const std::string& name) {
  const std::wstring path = qmtest::FixturePath(kLibrary, name);
  std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Narrows CpuFeatureFlags for one scope (tests run on one thread).
class CpuMask {
 public:
  explicit CpuMask(uint32_t keep) : saved_(CpuFeatureFlags) { CpuFeatureFlags &= keep; }
  ~CpuMask() { CpuFeatureFlags = saved_; }

 private:
  uint32_t saved_;
};

struct Shown {
  std::vector<uint8_t> yuv;  // picture-sized I420
  uint32_t temporalReference;
  uint32_t flags;
  int state;
};

struct DecodeRun {
  std::vector<int> states;
  std::vector<Shown> pictures;
};

// Copies the display picture out, cropped to the picture size.
Shown Capture(const CMpeg2Dec& dec, int state) {
  const CMpeg2Info& info = dec.Info();
  const Sequence& s = *info.sequence;
  const int w = int(s.pictureWidth), h = int(s.pictureHeight), pitch = int(s.width);
  Shown out{{}, info.displayPicture->temporalReference, info.displayPicture->flags, state};
  for (int y = 0; y < h; ++y) out.yuv.insert(out.yuv.end(), info.displayFbuf->y + y * pitch, info.displayFbuf->y + y * pitch + w);
  for (const uint8_t* plane : {info.displayFbuf->u, info.displayFbuf->v})
    for (int y = 0; y < h / 2; ++y) out.yuv.insert(out.yuv.end(), plane + y * pitch / 2, plane + y * pitch / 2 + w / 2);
  return out;
}

// Feeds the stream in pieces of `piece` bytes and a sequence end code, and
// collects every state and every picture shown at kSlice and kEnd.
DecodeRun Decode(const std::vector<uint8_t>& stream, size_t piece, bool skipB = false) {
  std::vector<uint8_t> data = stream;
  data.insert(data.end(), {0, 0, 1, 0xB7});
  CMpeg2Dec dec;
  DecodeRun run;
  size_t pos = 0;
  for (int guard = 0; guard < 50000000; ++guard) {
    const State st = dec.Parse();
    run.states.push_back(st);
    if (st == kBuffer) {
      if (pos >= data.size()) break;
      const size_t n = std::min(piece, data.size() - pos);
      dec.SetBuffer(data.data() + pos, data.data() + pos + n);
      pos += n;
      continue;
    }
    if (st == kPicture) dec.Skip(skipB && (dec.Info().currentPicture->flags & kPicCodingMask) == kCodingB);
    const CMpeg2Info& info = dec.Info();
    if ((st == kSlice || st == kEnd) && info.displayPicture && info.displayFbuf && info.sequence)
      run.pictures.push_back(Capture(dec, st));
  }
  return run;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += double(a[i] - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

struct StreamCase {
  const char* name;
  const char* extension;
};

const StreamCase kStreams[] = {
    {"m1_intra", "m1v"}, {"m1_ipb", "m1v"},    {"m2_intra", "m2v"},      {"m2_open", "m2v"}, {"m2_closed", "m2v"},
    {"m2_lowdelay", "m2v"}, {"m2_tff", "m2v"}, {"m2_bff", "m2v"},        {"m2_hd", "m2v"},
    {"m2_switch", "m2v"}, {"m2_bskip", "m2v"},
};

}  // namespace

TEST(Mpeg2Tables, CodesAreCompletePrefixCodesButForTheForbiddenPatterns) {
  const Tables& t = GetTables();
  struct Row {
    const char* name;
    double kraft, expected;
  } rows[] = {
      // Unused: 0000 0000 and 0000 0010 prefixes, six 11-bit patterns of 0000 0001.
      {"macroblock_address_increment", KraftSum(t.mba, kMbaBits), 1 - 2.0 / 256 - 6.0 / 2048},
      {"macroblock_type I", KraftSum(t.mbTypeI, kMbTypeBits), 0.75},
      {"macroblock_type P", KraftSum(t.mbTypeP, kMbTypeBits), 1 - 1.0 / 64},
      {"macroblock_type B", KraftSum(t.mbTypeB, kMbTypeBits), 1 - 1.0 / 64},
      {"coded_block_pattern", KraftSum(t.cbp, kCbpBits), 1 - 1.0 / 512},
      {"motion_code", KraftSum(t.motion, kMotionBits), 1 - 1.0 / 128 - 1.0 / 256},
      {"dct_dc_size luma", KraftSum(t.dcLuma, kDcBits), 1},
      {"dct_dc_size chroma", KraftSum(t.dcChroma, kDcBits), 1},
      {"coefficients zero, first", KraftSum(t.coefFirst, kCoefBits), 1 - 1.0 / 4096},
      {"coefficients zero", KraftSum(t.coefNext, kCoefBits), 1 - 1.0 / 4096},
      // Table one leaves four 13-bit and six 12-bit codes of table zero unused.
      {"coefficients one", KraftSum(t.coefIntra1, kCoefBits), 1 - 9.0 / 4096},
  };
  for (const Row& r : rows) EXPECT_NEAR(r.kraft, r.expected, 1e-9) << r.name;
  // The split lookups the slice reader uses answer as the full tables.
  const CoefEntry* full[3] = {t.coefFirst, t.coefNext, t.coefIntra1};
  const CoefLookup* split[3] = {&t.first, &t.next, &t.intra1};
  for (int k = 0; k < 3; ++k) {
    int differing = 0;
    for (uint32_t w = 0; w < 65536; ++w) {
      const CoefEntry a = full[k][w], b = split[k]->At(w);
      differing += a.length != b.length || a.run != b.run || a.level != b.level;
    }
    EXPECT_EQ(differing, 0) << "table " << k;
  }
  // Scans are permutations.
  for (const uint8_t* scan : {kZigZag, kAlternateScan}) {
    uint64_t seen = 0;
    for (int i = 0; i < 64; ++i) seen |= 1ull << scan[i];
    EXPECT_EQ(seen, ~0ull);
  }
}

// The accuracy the standard asks of an inverse transform (peak error 1,
// per-pixel mean square error 0.06, overall 0.02, mean errors 0.015 and
// 0.0015) against a double-precision transform, on random blocks.
// The slice reader against a bit-by-bit reading of the data followed by
// zeros: reads of every width across its refills and across the data's
// end, for data of every length up to 13 bytes. Only the eight zero bytes
// the decoder promises follow the data; ones lie beyond them, so a reader
// that leaves the padding shows them. The data counts as read to its end
// exactly when every bit of it is read.
TEST(Mpeg2Bits, ReadsEqualTheBitsOfTheDataThenZeros) {
  std::mt19937 rng(2026);
  for (uint32_t length = 0; length <= 13; ++length) {
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> bytes(length + 8 + 16, 0xFF);
      for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t(rng());
      std::fill(bytes.begin() + length, bytes.begin() + length + 8, 0);
      const auto bit = [&](uint64_t at) { return at < length * 8u ? (bytes[at >> 3] >> (7 - (at & 7))) & 1u : 0u; };
      BitReader br(bytes.data(), length);
      uint64_t at = 0;
      while (at < length * 8u + 200) {
        const int n = 1 + int(rng() % 32);
        uint32_t want = 0;
        for (int i = 0; i < n; ++i) want = want << 1 | bit(at + uint64_t(i));
        SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(n) + " bits at " + std::to_string(at));
        uint32_t peek = 0;
        for (int i = 0; i < 32; ++i) peek = peek << 1 | bit(at + uint64_t(i));
        ASSERT_EQ(br.Peek(), peek);
        ASSERT_EQ(br.Show(n), want);
        ASSERT_EQ(br.Get(n), want);
        at += uint64_t(n);
        ASSERT_EQ(br.Exhausted(), at >= length * 8u);
      }
    }
  }
}

TEST(Mpeg2Transform, MeetsTheStandardsAccuracy) {
  struct Variant {
    const char* name;
    void (*idct)(int16_t*);
  } variants[] = {{"portable", IdctPortable}, {"sse2", IdctSse2}};
  double c[8][8];
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x) c[u][x] = (u ? 0.5 : std::sqrt(0.125)) * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
  for (const Variant& v : variants) {
    for (int range : {256, 5}) {
      SCOPED_TRACE(std::string(v.name) + " range " + std::to_string(range));
      std::mt19937 rng(range);
      const int n = 4000;
      double err[64] = {}, sq[64] = {};
      int peak = 0;
      for (int it = 0; it < n; ++it) {
        double spatial[64], coef[64];
        for (double& s : spatial) s = int(rng() % (2 * range)) - range;
        for (int u = 0; u < 8; ++u)
          for (int w = 0; w < 8; ++w) {
            double s = 0;
            for (int x = 0; x < 8; ++x)
              for (int y = 0; y < 8; ++y) s += c[u][x] * c[w][y] * spatial[x * 8 + y];
            coef[u * 8 + w] = std::max(-2048.0, std::min(2047.0, std::round(s)));
          }
        alignas(16) int16_t block[64];
        for (int i = 0; i < 64; ++i) block[i] = int16_t(coef[i]);
        v.idct(block);
        for (int x = 0; x < 8; ++x)
          for (int y = 0; y < 8; ++y) {
            double s = 0;
            for (int u = 0; u < 8; ++u)
              for (int w = 0; w < 8; ++w) s += c[u][x] * c[w][y] * coef[u * 8 + w];
            const int ref = int(std::max(-256.0, std::min(255.0, std::floor(s + 0.5))));
            const int got = std::max(-256, std::min(255, int(block[x * 8 + y])));
            const int e = got - ref;
            err[x * 8 + y] += e;
            sq[x * 8 + y] += e * e;
            peak = std::max(peak, std::abs(e));
          }
      }
      double overallErr = 0, overallSq = 0;
      for (int i = 0; i < 64; ++i) {
        EXPECT_LE(std::fabs(err[i] / n), 0.015) << i;
        EXPECT_LE(sq[i] / n, 0.06) << i;
        overallErr += err[i], overallSq += sq[i];
      }
      EXPECT_LE(peak, 1);
      EXPECT_LE(std::fabs(overallErr / (64.0 * n)), 0.0015);
      EXPECT_LE(overallSq / (64.0 * n), 0.02);
    }
  }
}

TEST(Mpeg2Decode, PicturesEqualFfmpegsDecodingWithEveryRoutineSet) {
  struct Mask {
    const char* name;
    uint32_t keep;
    DspKind kind;
  } masks[] = {{"portable", 0, DspKind::Portable}, {"sse2", ~0u, DspKind::Sse2}};
  for (const StreamCase& c : kStreams) {
    const std::string stream = std::string(c.name) + "." + c.extension, reference = std::string(c.name) + ".yuv";
    ASSERT_FIXTURE(kLibrary, stream);
    ASSERT_FIXTURE(kLibrary, reference);
    const std::vector<uint8_t> data = ReadFixture(stream), ref = ReadFixture(reference);
    for (const Mask& m : masks) {
      SCOPED_TRACE(stream + " " + m.name);
      CpuMask mask(m.keep);
      CMpeg2Dec probe;
      EXPECT_EQ(probe.Dsp(), m.kind);
      // Pieces of one byte exercise every resumption point; keep them to
      // the small streams.
      const size_t piece = data.size() < 100000 && m.kind == DspKind::Portable ? 1 : 4093;
      const DecodeRun run = Decode(data, piece);
      ASSERT_FALSE(run.pictures.empty());
      const size_t size = run.pictures[0].yuv.size();
      ASSERT_EQ(run.pictures.size(), ref.size() / size) << "pictures shown";
      for (size_t i = 0; i < run.pictures.size(); ++i) {
        ASSERT_EQ(run.pictures[i].yuv.size(), size);
        EXPECT_GE(Psnr(run.pictures[i].yuv.data(), ref.data() + i * size, size), 60.0) << "picture " << i;
      }
      EXPECT_EQ(run.states.back(), kBuffer);
      EXPECT_EQ(std::count(run.states.begin(), run.states.end(), kEnd), 1);
    }
  }
}

// Field pictures and dual-prime prediction from a stream written bit by bit
// (ffmpeg's encoder writes neither): an I frame of two field pictures,
// dual-prime in a frame picture and in a field picture, a second field
// predicted from the first field of its own frame. Every sample of every
// shown picture is the value the stream encodes, with both routine sets
// and with the stream fed a few bytes at a time.
TEST(Mpeg2Decode, FieldPicturesAndDualPrimeGiveTheWrittenValues) {
  const std::string written = mpeg2writer::FieldStream();
  const std::vector<uint8_t> stream(written.begin(), written.end());
  for (const uint32_t keep : {0u, ~0u}) {
    CpuMask mask(keep);
    for (const size_t piece : {size_t(65536), size_t(5)}) {
      SCOPED_TRACE(std::string(keep ? "sse2" : "portable") + ", pieces of " + std::to_string(piece));
      const DecodeRun run = Decode(stream, piece);
      ASSERT_EQ(run.pictures.size(), 6u) << "six frames, each shown once";
      for (size_t n = 0; n < run.pictures.size(); ++n) {
        const mpeg2writer::Fields f = mpeg2writer::kFieldFrames[std::min<size_t>(n, 3)];
        const std::vector<uint8_t>& yuv = run.pictures[n].yuv;
        ASSERT_EQ(yuv.size(), 32u * 32 * 3 / 2);
        for (int y = 0; y < 32; ++y)
          for (int x = 0; x < 32; ++x)
            ASSERT_EQ(yuv[size_t(y * 32 + x)], (y & 1) ? f.bottom : f.top) << "frame " << n << " at " << x << "," << y;
        for (size_t i = 32 * 32; i < yuv.size(); ++i) ASSERT_EQ(yuv[i], 128) << "frame " << n << " chroma " << i;
      }
    }
  }
}

// A skipped macroblock of a B field picture predicts from the field of
// the same parity, whatever field the macroblock before it chose (ffmpeg
// decodes the stream the same): the B frame's middle column holds the
// reference's own field values, its sides the opposite field's.
TEST(Mpeg2Decode, SkippedMacroblocksOfBFieldPicturesPredictFromTheSameParity) {
  const std::string written = mpeg2writer::BFieldStream();
  const std::vector<uint8_t> stream(written.begin(), written.end());
  const int kRows[3][2][3] = {{{100, 100, 100}, {200, 200, 200}},  // I
                              {{200, 100, 200}, {100, 200, 100}},  // B
                              {{60, 60, 60}, {220, 220, 220}}};    // P
  for (const uint32_t keep : {0u, ~0u}) {
    SCOPED_TRACE(keep ? "sse2" : "portable");
    CpuMask mask(keep);
    const DecodeRun run = Decode(stream, 65536);
    ASSERT_EQ(run.pictures.size(), 3u);
    for (size_t n = 0; n < 3; ++n) {
      const std::vector<uint8_t>& yuv = run.pictures[n].yuv;
      ASSERT_EQ(yuv.size(), 48u * 32 * 3 / 2);
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
          ASSERT_EQ(yuv[size_t(y * 48 + x)], kRows[n][y & 1][x / 16]) << "frame " << n << " at " << x << "," << y;
    }
  }
}

// I B B P ...: the I picture is not shown at its own end, each B at its
// own, each reference picture at the end of the next reference picture;
// END shows the last one. With low_delay every picture at once.
TEST(Mpeg2Decode, DisplayOrderFollowsTheReferencePictures) {
  for (const char* name : {"m2_closed.m2v", "m2_lowdelay.m2v"}) {
    SCOPED_TRACE(name);
    ASSERT_FIXTURE(kLibrary, name);
    const DecodeRun run = Decode(ReadFixture(name), 65536);
    std::vector<int> order;
    int gop = -1;
    for (const Shown& s : run.pictures) {
      if (s.temporalReference == 0) ++gop;
      order.push_back(gop * 1000 + int(s.temporalReference));
    }
    ASSERT_GT(order.size(), 10u);
    for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
    const int first = int(std::find(run.states.begin(), run.states.end(), kSequence) - run.states.begin());
    EXPECT_EQ(first, 1) << "the first state after the first input";
    EXPECT_EQ(run.pictures.back().state, std::string(name) == "m2_closed.m2v" ? kEnd : kSlice);
  }
}

TEST(Mpeg2Decode, SkippedBPicturesCarryTheSkipFlag) {
  ASSERT_FIXTURE(kLibrary, "m2_open.m2v");
  const DecodeRun run = Decode(ReadFixture("m2_open.m2v"), 65536, true);
  int skipped = 0, shown = 0;
  for (const Shown& s : run.pictures) {
    const bool b = (s.flags & kPicCodingMask) == kCodingB;
    EXPECT_EQ(b, (s.flags & kPicSkip) != 0);
    (b ? skipped : shown)++;
  }
  EXPECT_GT(skipped, 5);
  EXPECT_GT(shown, 3);
}

namespace {

// Offset of the first start code 00 00 01 code at or after `from`.
size_t FindCode(const std::vector<uint8_t>& d, uint8_t code, size_t from = 0) {
  for (size_t i = from; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == code) return i;
  return std::string::npos;
}

std::vector<int> HeaderStates(const std::vector<uint8_t>& d) {
  std::vector<int> out;
  for (int s : Decode(d, 65536).states)
    if (s == kSequence || s == kSequenceRepeated || s == kInvalid) out.push_back(s);
  return out;
}

}  // namespace

TEST(Mpeg2Decode, ARepeatedSequenceHeaderIsReportedAndAChangedOneRestarts) {
  ASSERT_FIXTURE(kLibrary, "m2_open.m2v");
  const std::vector<uint8_t> d = ReadFixture("m2_open.m2v");
  const size_t first = FindCode(d, 0xB3), second = FindCode(d, 0xB3, first + 4), third = FindCode(d, 0xB3, second + 4);
  ASSERT_NE(third, std::string::npos) << "three sequence headers";
  std::vector<int> plain = HeaderStates(d);
  ASSERT_GE(plain.size(), 3u);
  EXPECT_EQ(plain[0], kSequence);
  for (size_t i = 1; i < plain.size(); ++i) EXPECT_EQ(plain[i], kSequenceRepeated);

  // The second header with another bit rate: the decoder drops its
  // pictures and starts over at the third header.
  std::vector<uint8_t> changed = d;
  changed[second + 4 + 4] ^= 0x40;  // a bit of bit_rate_value
  const DecodeRun run = Decode(changed, 65536);
  std::vector<int> states;
  for (int s : run.states)
    if (s == kSequence || s == kSequenceRepeated || s == kInvalid) states.push_back(s);
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[0], kSequence);
  EXPECT_EQ(states[1], kInvalid);
  EXPECT_EQ(states[2], kSequence) << "accepted anew after the reset";
  const DecodeRun plainRun = Decode(d, 65536);
  EXPECT_LT(run.pictures.size(), plainRun.pictures.size());
  EXPECT_GT(run.pictures.size(), plainRun.pictures.size() / 3);
}

TEST(Mpeg2Decode, UserDataAfterTheGopHeaderIsAvailableAtTheGopState) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  std::vector<uint8_t> d = ReadFixture("m2_closed.m2v");
  const size_t gop = FindCode(d, 0xB8);
  ASSERT_NE(gop, std::string::npos);
  const uint8_t cc[] = {0, 0, 1, 0xB2, 'C', 'C', 1, 0xF8, 0x8E, 0x01, 0x02};
  d.insert(d.begin() + long(gop) + 8, std::begin(cc), std::end(cc));
  d.push_back(0);
  d.insert(d.end() - 1, {0, 0, 1, 0xB7});
  CMpeg2Dec dec;
  dec.SetBuffer(d.data(), d.data() + d.size());
  int gops = 0;
  for (State st; (st = dec.Parse()) != kBuffer;) {
    if (st == kGop) {
      const CMpeg2Info& info = dec.Info();
      if (gops++ == 0) {
        ASSERT_EQ(info.userDataLength, sizeof cc - 4);
        EXPECT_EQ(std::memcmp(info.userData, cc + 4, sizeof cc - 4), 0);
      } else {
        EXPECT_EQ(info.userDataLength, 0u) << "only the first GOP carries some";
      }
    }
    if (st == kPicture) {
      EXPECT_EQ(dec.Info().userDataLength, 0u) << "cleared by the picture header";
    }
  }
  EXPECT_GT(gops, 1);
}

TEST(Mpeg2Decode, AUnitLongerThanTheChunkBufferIsInvalidAndDecodingResumes) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  const std::vector<uint8_t> d = ReadFixture("m2_closed.m2v");
  std::vector<uint8_t> big = {0, 0, 1, 0xB2};
  big.resize(CMpeg2Dec::kChunkSize + 1000, 0x55);
  const size_t gop2 = FindCode(d, 0xB3, 4);
  ASSERT_NE(gop2, std::string::npos);
  std::vector<uint8_t> stream(d.begin(), d.begin() + long(gop2));
  stream.insert(stream.end(), big.begin(), big.end());
  stream.insert(stream.end(), d.begin() + long(gop2), d.end());
  const DecodeRun run = Decode(stream, 100000);
  EXPECT_GE(std::count(run.states.begin(), run.states.end(), kInvalid), 1);
  const DecodeRun plain = Decode(d, 100000);
  EXPECT_GE(run.pictures.size() + 2, plain.pictures.size()) << "pictures after the long unit are shown";
}

TEST(Mpeg2Decode, AStreamWithoutSequenceHeaderShowsNothing) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  const std::vector<uint8_t> d = ReadFixture("m2_closed.m2v");
  const size_t gop = FindCode(d, 0xB8);
  std::vector<uint8_t> headless(d.begin() + long(gop), d.end());
  for (size_t at = FindCode(headless, 0xB3); at != std::string::npos; at = FindCode(headless, 0xB3, at))
    headless[at + 3] = 0xB0;  // no sequence header anywhere
  const DecodeRun run = Decode(headless, 65536);
  EXPECT_TRUE(run.pictures.empty());
  EXPECT_EQ(std::count(run.states.begin(), run.states.end(), kPicture), 0);
}

// Damaged streams: seeded mutations, cuts and oversized headers end in
// wrong pictures at worst, never in a crash or a hang.
TEST(Mpeg2Decode, DamagedStreamsNeverCrash) {
  ASSERT_FIXTURE(kLibrary, "m2_tff.m2v");
  ASSERT_FIXTURE(kLibrary, "m1_ipb.m1v");
  for (const char* name : {"m2_tff.m2v", "m1_ipb.m1v"}) {
    const std::vector<uint8_t> d = ReadFixture(name);
    std::mt19937 rng(47);
    for (int round = 0; round < 12; ++round) {
      std::vector<uint8_t> m = d;
      const int hits = 1 + int(rng() % 200);
      for (int i = 0; i < hits; ++i) m[rng() % m.size()] = uint8_t(rng());
      if (round % 3 == 2) m.resize(rng() % m.size());
      Decode(m, 1 + rng() % 50000);
    }
  }
  // A sequence header of 4095 x 4095 and one of 1 x 1, with the slices of
  // a 352 x 288 stream after them.
  const std::vector<uint8_t> d = ReadFixture("m1_ipb.m1v");
  for (const uint8_t size : {uint8_t(0xFF), uint8_t(0x00)}) {
    std::vector<uint8_t> m = d;
    const size_t seq = FindCode(m, 0xB3);
    m[seq + 4] = size, m[seq + 5] = size == 0xFF ? 0xFF : 0x00, m[seq + 6] = size == 0xFF ? 0xFF : 0x01;
    m[seq + 5] |= size ? 0 : 0x10;
    Decode(m, 4096);
  }
}

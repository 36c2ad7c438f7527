// The pixel copies, conversions and deinterlacers against their formulas,
// computed here pixel by pixel, on random pictures of every width class
// with both pitch signs, on every kernel (the portable ones reached by
// narrowing CpuFeatureFlags). Pictures sit against a no-access page, so a
// kernel that reads or writes past its last row faults; destination bytes
// outside the picture must keep their fill.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "blitters.h"
#include "cpu_features.h"

namespace {

// Narrows CpuFeatureFlags for one scope (tests run on one thread).
class CpuMask {
 public:
  // The flags are narrowed with AND, so a mask can take features away but never add one the
  // processor lacks. kAll therefore means whatever this machine has, and the destructor puts the
  // saved word back even when an ASSERT leaves the scope early.
  explicit CpuMask(uint32_t keep) : saved_(CpuFeatureFlags) { CpuFeatureFlags &= keep; }
  ~CpuMask() { CpuFeatureFlags = saved_; }

 private:
  uint32_t saved_;
};

// size bytes that end where a no-access page begins (and a no-access page
// before the first page).
class GuardedBuffer {
 public:
  // Lays out a no-access page, the body and another no-access page. The body is size rounded up to
  // whole pages plus one spare page. With 4096-byte pages and size 100 it is 8192 bytes, and data
  // starts 100 bytes before its end, so the first byte past the buffer faults at once.
  explicit GuardedBuffer(size_t size) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const size_t page = si.dwPageSize, body = (size + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, body + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_, page, PAGE_NOACCESS, &old);
    VirtualProtect(base_ + page + body, page, PAGE_NOACCESS, &old);
    // Because the end is fixed to a page boundary, the alignment of data follows from size: a size
    // that is a multiple of 16 gives a 16-byte aligned start, and any other size does not. The
    // tests rely on this to steer kernels by pitch and row count.
    data = base_ + page + body - size;
  }
  // MEM_RELEASE needs a size of zero and the exact address VirtualAlloc returned, so base_ is kept
  // apart from data.
  ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  uint8_t* data;

 private:
  uint8_t* base_;
};

// A plane of `rows` rows, |pitch| bytes apart, top row first or last in memory.
struct Plane {
  // pitchBytes must be positive here, and the sign is applied afterwards. With 3 rows of pitch 16
  // and bottomUp set, top becomes data + 32 and pitch becomes -16, so Row(2) is the start of the
  // buffer. Callers pass top and pitch on to the kernels just as they stand.
  Plane(int rowBytes, int rows, int pitchBytes, bool bottomUp, uint8_t fill)
      : buffer(size_t(pitchBytes) * rows), rowBytes(rowBytes), rows(rows) {
    memset(buffer.data, fill, size_t(pitchBytes) * rows);
    top = bottomUp ? buffer.data + size_t(rows - 1) * pitchBytes : buffer.data;
    pitch = bottomUp ? -pitchBytes : pitchBytes;
  }
  uint8_t* Row(int r) { return top + r * pitch; }
  uint8_t& At(int r, int x) { return Row(r)[x]; }
  // Fills the picture bytes and leaves the padding alone, so the fill given to the constructor can
  // still be told apart afterwards.
  void Randomize(std::mt19937& random) {
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < rowBytes; ++x) At(r, x) = uint8_t(random());
  }
  // Bytes between rowBytes and the pitch still hold the fill.
  bool PaddingKept(uint8_t fill) {
    // In both directions the padding of a row lies just after its picture bytes in memory, so x
    // counts upward to the absolute pitch whatever its sign.
    for (int r = 0; r < rows; ++r)
      for (int x = rowBytes; x < std::abs(pitch); ++x)
        if (At(r, x) != fill) return false;
    return true;
  }
  GuardedBuffer buffer;
  int rowBytes, rows, pitch = 0;
  uint8_t* top = nullptr;
};

// A random picture with chroma at half size both ways. The chroma pitch is half the luma pitch,
// since the conversions are given one source pitch for all three planes. Width, height and pitch
// therefore have to be even.
struct I420 {
  I420(int w, int h, int pitch, bool bottomUp, std::mt19937& random)
      : y(w, h, pitch, bottomUp, 0), u(w / 2, h / 2, pitch / 2, bottomUp, 0), v(w / 2, h / 2, pitch / 2, bottomUp, 0) {
    y.Randomize(random), u.Randomize(random), v.Randomize(random);
  }
  Plane y, u, v;
};

// Models a signed 16-bit saturating add: the sum is formed in int and then held at the 16-bit
// limits.
int Sat16(int v) { return std::clamp(v, -32768, 32767); }
uint8_t Clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// B, G, R of one pixel by the portable kernels' terms.
void PortableRgb(int Y, int U, int V, uint8_t out[3]) {
  // The factors carry 16 fraction bits, and each product is rounded to an integer before the sum.
  // Rounding the whole sum once could differ by one, so the terms must stay separate. For Y 235
  // the luma term is (219 * 76284 + 32768) >> 16 = 255.
  const int y = ((Y - 16) * 76284 + 32768) >> 16, rv = ((V - 128) * 104595 + 32768) >> 16;
  const int gu = ((U - 128) * -25625 + 32768) >> 16, gv = ((V - 128) * -53281 + 32768) >> 16;
  const int bu = ((U - 128) * 132252 + 32768) >> 16;
  out[0] = Clamp8(y + bu), out[1] = Clamp8(y + gu + gv), out[2] = Clamp8(y + rv);
}

// B, G, R by the vector kernels: 16-bit saturating sums, 6 fraction bits.
void VectorRgb(int Y, int U, int V, uint8_t out[3]) {
  // The luma factor is 74 / 64, a little below the portable one, so Y 235 gives 219 * 74 = 16206,
  // and 16206 >> 6 = 253 instead of 255. This is why the two formulas need separate expectations.
  const int y = (Y - 16) * 74, u = U - 128, v = V - 128;
  out[2] = Clamp8(Sat16(y + 102 * v) >> 6);
  out[1] = Clamp8(Sat16(Sat16(y - 25 * u) - 52 * v) >> 6);
  // Blue can leave the 16-bit range. Y 255 with U 255 gives 17686 + 16383 = 34069, which saturates
  // to 32767 and ends as 255, whereas a wrapping add would turn negative and end as 0.
  out[0] = Clamp8(Sat16(y + 129 * u) >> 6);
}

constexpr uint32_t kAll = ~0u;
const int kEvenWidths[] = {2, 6, 8, 14, 24, 30, 34, 64, 66, 98};

// --- processor features and the block copy -----------------------------------

TEST(CpuFeaturesTest, FeatureWordFromCpuidBits) {
  // One bit at a time, then the combined leaf 1 bits, then every bit except the ones that matter.
  // The last case expects zero, so unrelated processor bits must not leak into the flag word.
  struct Case {
    uint32_t leaf1, extended, flags;
  } cases[] = {
      {0, 0, 0},
      {1u << 23, 0, CpuMmx},
      {1u << 25, 0, CpuMmxExt | CpuSse},  // SSE alone gives the MMX extensions
      {1u << 26, 0, CpuSse2},
      {0, 1u << 22, CpuMmxExt},
      {0, 1u << 31, Cpu3dNow},
      {(1u << 23) | (1u << 25) | (1u << 26), 0, CpuMmx | CpuMmxExt | CpuSse | CpuSse2},
      {0xFFFFFFFF & ~((1u << 23) | (1u << 25) | (1u << 26)), 0x7FFFFFFF & ~(1u << 22), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CpuFeaturesFromCpuid(c.leaf1, c.extended), c.flags) << c.leaf1;
  // Every x86-64 processor has MMX, SSE and SSE2.
  EXPECT_EQ(CpuFeatureFlags & (CpuMmx | CpuSse | CpuSse2), uint32_t(CpuMmx | CpuSse | CpuSse2));
  // No flag may lie above the low five bits of the word.
  EXPECT_EQ(CpuFeatureFlags & ~31u, 0u);
}

TEST(CpuFeaturesTest, CopyTakesThePathTheFlagsCountAndAlignmentAllow) {
  // The 16-byte alignment makes the offsets in the table the true misalignment of each pointer.
  // Without it a row such as offset 8 could land on a 16-byte boundary and expect the wrong path.
  alignas(16) static uint8_t a[256], b[256];
  // The counts sit on both sides of each limit: 128 bytes is enough for SSE and 127 falls back to
  // MMX, while 64 is enough for MMX and 63 falls back to the plain copy.
  struct Case {
    uint32_t flags, count;
    int dstOffset, srcOffset;
    CopyPath path;
  } cases[] = {
      {CpuSse | CpuMmx, 128, 0, 0, CopyPath::Sse},
      {CpuSse | CpuMmx, 127, 0, 0, CopyPath::Mmx},   // too short for SSE
      {CpuSse | CpuMmx, 128, 8, 0, CopyPath::Mmx},   // destination only 8-aligned
      {CpuSse | CpuMmx, 128, 4, 0, CopyPath::Plain},
      {CpuSse, 128, 0, 0, CopyPath::Sse},            // SSE without MMX
      {CpuMmx, 64, 0, 8, CopyPath::Mmx},
      {CpuMmx, 63, 0, 0, CopyPath::Plain},
      {0, 4096, 0, 0, CopyPath::Plain},
      {CpuSse | CpuMmx, 0, 0, 0, CopyPath::Plain},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseCopyPath(c.flags, a + c.dstOffset, b + c.srcOffset, c.count), c.path) << c.count;
}

TEST(CpuFeaturesTest, EveryPathCopiesExactlyTheBytes) {
  std::mt19937 random(7);
  for (uint32_t mask : {kAll, uint32_t(CpuMmx), 0u}) {
    CpuMask narrow(mask);
    for (uint32_t count : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 4096u + 80u}) {
      for (int offset : {0, 8, 3}) {
        // Both ends against a no-access page: a copy past the count faults.
        const size_t size = count + 48;
        GuardedBuffer from(size), to(size);
        // Finds the first 16-byte boundary in the buffer and steps offset bytes past it. This
        // position serves to work out the room below, and the pointers are then moved toward the
        // end.
        uint8_t* src = from.data + ((16 - (reinterpret_cast<uintptr_t>(from.data) & 15)) & 15) + offset;
        uint8_t* dst = to.data + ((16 - (reinterpret_cast<uintptr_t>(to.data) & 15)) & 15) + offset;
        size_t room = std::min(size_t(from.data + size - src), size_t(to.data + size - dst));
        ASSERT_GE(room, count);
        // Slides the block to the last place that keeps its misalignment. For count 64 and offset
        // 8 the room is 104, so the gap is 40 % 16 = 8: the block ends 8 bytes before the
        // no-access page and still starts 8 past a 16-byte boundary. The gap stays below 16 bytes.
        src = from.data + size - count - (room - count) % 16;
        dst = to.data + size - count - (room - count) % 16;
        for (size_t i = 0; i < size; ++i) from.data[i] = uint8_t(random()), to.data[i] = 0xCD;
        CopyMemoryAccelerated(dst, src, count);
        EXPECT_EQ(memcmp(dst, src, count), 0) << mask << " " << count << " " << offset;
        // At least 33 bytes of fill lie before the block and up to 15 after it, so a stray store
        // on either side shows up here even when it does not reach the no-access page.
        for (uint8_t* p = to.data; p < dst; ++p) ASSERT_EQ(*p, 0xCD);
        for (uint8_t* p = dst + count; p < to.data + size; ++p) ASSERT_EQ(*p, 0xCD);
      }
    }
  }
}

// --- planar to RGB -------------------------------------------------------------

TEST(BlittersTest, PlanarToRgbFollowsItsKernelsFormula) {
  std::mt19937 random(11);
  // All flags take the 16-pixel steps for 32 bits (40 and 24 end with an
  // 8-pixel step); without SSE2 the 8-pixel SSE kernel.
  const int widths[] = {2, 6, 8, 14, 24, 30, 34, 40, 48, 64, 66, 98};
  for (uint32_t mask : {kAll, uint32_t(CpuMmx | CpuSse), uint32_t(CpuMmx), 0u}) {
    CpuMask narrow(mask);
    for (int bits : {32, 24, 16}) {
      for (int w : widths) {
        for (int h : {2, 6}) {
          for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mask " << mask << " bits " << bits << " w " << w << " h " << h
                                            << (bottomUp ? " bottom-up" : ""));
            // For widths such as 6 the pitch becomes 8 and the chroma pitch 4 for rows of 3 bytes,
            // so a kernel that steps chroma by half the width instead of half the pitch fails.
            I420 src(w, h, w + (w % 4), bottomUp, random);  // a chroma pitch of its own
            const int step = bits / 8, rowBytes = w * step;
            // Rows 16-byte aligned for multiples of 16 pixels (streaming stores), else at odd addresses.
            Plane dst(rowBytes, h, rowBytes + (w % 16 ? 3 : 16), !bottomUp, 0xCD);
            // The destination runs in the opposite vertical direction to the source, so a kernel
            // that applied the sign of one pitch to both pictures would be caught.
            ASSERT_TRUE(BlitI420ToRGB(w, h, dst.top, dst.pitch, bits, src.y.top, src.u.top, src.v.top, src.y.pitch));
            // The vector formula holds for whole pictures or not at all. A width of 14 is expected
            // by the portable formula in every pixel, not by the vector one for the first 8, and
            // 16-bit output is portable under every mask.
            const bool vector = bits != 16 && (mask & CpuMmx) && w % 8 == 0;
            for (int r = 0; r < h; ++r) {
              for (int x = 0; x < w; ++x) {
                uint8_t bgr[3];
                const int Y = src.y.At(r, x), U = src.u.At(r / 2, x / 2), V = src.v.At(r / 2, x / 2);
                (vector ? VectorRgb : PortableRgb)(Y, U, V, bgr);
                const uint8_t* p = &dst.At(r, x * step);
                if (bits == 16) {
                  // Green is cut to five bits and placed at bit 6, so bit 5 stays clear. A green
                  // of 255 gives 31 << 6 = 0x07C0, not the 0x07E0 of a full six-bit field.
                  const int word = (bgr[2] >> 3) << 11 | (bgr[1] >> 3) << 6 | (bgr[0] >> 3);
                  ASSERT_EQ(p[0] | p[1] << 8, word) << r << "," << x;
                } else {
                  ASSERT_EQ(p[0], bgr[0]) << r << "," << x;
                  ASSERT_EQ(p[1], bgr[1]) << r << "," << x;
                  ASSERT_EQ(p[2], bgr[2]) << r << "," << x;
                  // The fourth byte depends on the kernel as well: the vector kernels leave a copy
                  // of green there, the portable one zero.
                  if (bits == 32) {
                    ASSERT_EQ(p[3], vector ? bgr[1] : 0) << r << "," << x;
                  }
                }
              }
            }
            EXPECT_TRUE(dst.PaddingKept(0xCD));
          }
        }
      }
    }
  }
}

// Every chroma pair, each under the darkest and brightest luma and the
// nominal range's ends, on the 32-bit vector kernels: the sums that
// saturate (blue past white, red and green below black) are the ones a
// regrouped sum gets wrong.
TEST(BlittersTest, PlanarToRgbVectorKernelsOverEveryChromaPair) {
  // Half of 512 is 256, so the chroma column is the U value and the chroma row the V value, and
  // each pair covers one 2x2 block that holds the four luma values. The width is a multiple of 8,
  // which the vector kernels need.
  constexpr int w = 512, h = 512;
  std::vector<uint8_t> y(w * h), u(w / 2 * h / 2), v(w / 2 * h / 2), out(w * h * 4);
  const uint8_t luma[2][2] = {{0, 255}, {16, 235}};
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) y[r * w + x] = luma[r & 1][x & 1];
  for (int k = 0; k < h / 2; ++k)
    for (int i = 0; i < w / 2; ++i) u[k * w / 2 + i] = uint8_t(i), v[k * w / 2 + i] = uint8_t(k);
  for (uint32_t mask : {kAll, uint32_t(CpuMmx | CpuSse), uint32_t(CpuMmx)}) {
    CpuMask narrow(mask);
    ASSERT_TRUE(BlitI420ToRGB(w, h, out.data(), w * 4, 32, y.data(), u.data(), v.data(), w));
    for (int r = 0; r < h; ++r) {
      for (int x = 0; x < w; ++x) {
        uint8_t bgr[3];
        VectorRgb(y[r * w + x], x / 2, r / 2, bgr);
        const uint8_t* p = &out[(r * w + x) * 4];
        ASSERT_TRUE(p[0] == bgr[0] && p[1] == bgr[1] && p[2] == bgr[2] && p[3] == bgr[1])
            << "mask " << mask << " Y " << int(y[r * w + x]) << " U " << x / 2 << " V " << r / 2;
      }
    }
  }
}

TEST(BlittersTest, PlanarToRgbEdgeCases) {
  std::mt19937 random(3);
  // The third pixel separates the formulas. Portable blue is 150 - 149 = 1, while the vector sum
  // 129 * 74 - 74 * 129 is exactly 0. Portable green is 150 + 29 + 76 = 255, while the vector sum
  // 16284 >> 6 is 254.
  struct Pixel {
    uint8_t y, u, v;
    uint8_t portable[3], vector[3];  // B, G, R
  } pixels[] = {
      {16, 128, 128, {0, 0, 0}, {0, 0, 0}},               // black
      {235, 128, 128, {255, 255, 255}, {253, 253, 253}},  // white
      {145, 54, 34, {1, 255, 0}, {0, 254, 0}},
  };
  for (const Pixel& p : pixels) {
    for (uint32_t mask : {kAll, 0u}) {
      CpuMask narrow(mask);
      std::vector<uint8_t> y(16, p.y), u(4, p.u), v(4, p.v), out(8 * 2 * 4);
      ASSERT_TRUE(BlitI420ToRGB(8, 2, out.data(), 32, 32, y.data(), u.data(), v.data(), 8));
      const uint8_t* expected = mask ? p.vector : p.portable;
      EXPECT_EQ(out[0], expected[0]);
      EXPECT_EQ(out[1], expected[1]);
      EXPECT_EQ(out[2], expected[2]);
    }
  }
  {
    CpuMask narrow(0);
    std::vector<uint8_t> y(4, 145), u(1, 54), v(1, 34), out(8, 0);
    ASSERT_TRUE(BlitI420ToRGB(2, 2, out.data(), 4, 16, y.data(), u.data(), v.data(), 2));
    EXPECT_EQ(out[0] | out[1] << 8, 0x07C0);  // blue 1 reduces to 0, green's low bit clear
  }
  // Refusals write nothing.
  std::vector<uint8_t> y(64, 100), u(16, 100), v(16, 100), out(64 * 4, 0xCD);
  // In turn an odd height, an odd width, a zero width and an unsupported depth. One output buffer
  // serves all four calls, so the fill check after them covers every refusal.
  EXPECT_FALSE(BlitI420ToRGB(8, 3, out.data(), 32, 32, y.data(), u.data(), v.data(), 8));
  EXPECT_FALSE(BlitI420ToRGB(7, 2, out.data(), 32, 32, y.data(), u.data(), v.data(), 8));
  EXPECT_FALSE(BlitI420ToRGB(0, 2, out.data(), 32, 32, y.data(), u.data(), v.data(), 8));
  EXPECT_FALSE(BlitI420ToRGB(8, 2, out.data(), 32, 8, y.data(), u.data(), v.data(), 8));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCD; }));
}

// --- planar to YUY2 --------------------------------------------------------------

// The chroma value of row r by the path's rule; sse2 rounds, the others truncate.
int ExpectedChroma(Plane& c, int r, int x2, int h, bool sse2, bool interlaced) {
  // Chroma rows past the end are clamped to the last one, which the interlaced rule needs when it
  // reaches two rows ahead.
  const int last = h / 2 - 1;
  auto at = [&](int row) { return int(c.At(std::min(row, last), x2)); };
  auto mean = [&](int a, int b) { return sse2 ? (at(a) + at(b) + 1) >> 1 : (at(a) + at(b)) >> 1; };
  if (sse2 && interlaced) {
    // For h = 10 there are two groups. Rows 0 to 3 take chroma 0, chroma 1, the mean of 0 and 2,
    // and the mean of 1 and 3, so each field mixes with its own rows. Rows 8 and 9 fall outside
    // the groups and take chroma 4, row 9 through the clamp. For h = 8 the last four rows are
    // plain copies.
    const int groups = (h - 1) / 4;  // groups of four while more than four rows remain
    const int g = r / 4, j = r % 4, base = 2 * g;
    if (g < groups) return j < 2 ? at(base + j) : mean(base + j - 2, base + j);
    return at(base + (j & 1));
  }
  // Without the interlaced SSE2 rule, even rows copy their chroma row and odd rows average it with
  // the next. For h = 6 there are two pairs, so row 3 is the mean of chroma 1 and 2, and row 5 has
  // nothing below it and repeats chroma 2.
  const int pairs = (h - 1) / 2, k = r / 2;
  if (k < pairs && (r & 1)) return mean(k, k + 1);
  return at(k);
}

TEST(BlittersTest, PlanarToYuy2FollowsItsPathsRules) {
  std::mt19937 random(5);
  // The first two paths have the same flags and differ in pitch alone. The unaligned one is
  // expected to truncate like the MMX and portable paths and to ignore the interlaced flag, so
  // alignment changes the pixels and not just the speed.
  struct Path {
    uint32_t mask;
    bool aligned, sse2;
  } paths[] = {{kAll, true, true}, {kAll, false, false}, {uint32_t(CpuMmx), true, false}, {0, true, false}};
  const int widths[] = {2, 6, 14, 30, 32, 34, 64, 66, 96, 98};
  for (const Path& path : paths) {
    CpuMask narrow(path.mask);
    for (int w : widths) {
      for (int h : {2, 4, 6, 8, 10}) {
        for (bool interlaced : {false, true}) {
          for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mask " << path.mask << (path.aligned ? " aligned" : "") << " w " << w
                                            << " h " << h << (interlaced ? " interlaced" : "")
                                            << (bottomUp ? " bottom-up" : ""));
            // Aligned: pitches of 32 and 16 multiples; else pitches that break it.
            const int srcPitch = (w + 31) / 32 * 32 + (path.aligned ? 0 : 2);
            // A width of 34 gives a source pitch of 64, so chroma rows are 32 bytes apart and
            // still 16-byte aligned, and a destination pitch of 80. The unaligned variant uses 66
            // and 84.
            const int dstPitch = (2 * w + 15) / 16 * 16 + (path.aligned ? 0 : 4);
            I420 src(w, h, srcPitch, bottomUp, random);
            Plane dst(2 * w, h, dstPitch, bottomUp, 0xCD);
            ASSERT_TRUE(BlitI420ToYUY2(w, h, dst.top, dst.pitch, src.y.top, src.u.top, src.v.top, src.y.pitch,
                                       interlaced));
            for (int r = 0; r < h; ++r) {
              for (int i = 0; i < w / 2; ++i) {
                const uint8_t* p = &dst.At(r, 4 * i);
                ASSERT_EQ(p[0], src.y.At(r, 2 * i));
                ASSERT_EQ(p[2], src.y.At(r, 2 * i + 1));
                ASSERT_EQ(p[1], ExpectedChroma(src.u, r, i, h, path.sse2, interlaced)) << "row " << r << " pair " << i;
                ASSERT_EQ(p[3], ExpectedChroma(src.v, r, i, h, path.sse2, interlaced)) << "row " << r << " pair " << i;
              }
            }
            EXPECT_TRUE(dst.PaddingKept(0xCD));
          }
        }
      }
    }
  }
  std::vector<uint8_t> y(16), u(4), v(4), out(64, 0xCD);
  EXPECT_FALSE(BlitI420ToYUY2(8, 1, out.data(), 16, y.data(), u.data(), v.data(), 8, false));
  EXPECT_FALSE(BlitI420ToYUY2(5, 2, out.data(), 16, y.data(), u.data(), v.data(), 8, false));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCD; }));
}

// --- packed YUY2 to RGB -------------------------------------------------------------

void Yuy2Pixel(const uint8_t* row, int w, int x, uint8_t out[3]) {
  // Tells whether pair p has all four of its bytes inside the row. With an odd width the last pair
  // ends after its first luma and U. For w = 5 the row has 10 bytes, so pair 2 has no V of its own
  // and takes the one at byte 7. For w = 1 there is no earlier pair and V is the neutral 128.
  auto whole = [&](int p) { return 4 * p + 3 < 2 * w; };
  const int p = x / 2, U = row[4 * p + 1];
  const int V = whole(p) ? row[4 * p + 3] : p > 0 ? row[4 * p - 1] : 128;
  // Chroma is kept at twice its offset from 128 so that the mean of two pairs loses no half. U
  // values 100 and 110 give 210 - 256 = -46, which is twice -23. An odd pixel whose next pair is
  // missing or cut short uses its own pair alone.
  int u2 = 2 * (U - 128), v2 = 2 * (V - 128);
  if ((x & 1) && whole(p + 1)) u2 = U + row[4 * p + 5] - 256, v2 = V + row[4 * p + 7] - 256;
  // The sums have 14 fraction bits and are rounded once at the end by adding 8192. The chroma
  // factors are applied to the doubled offsets, so they are half of what a single offset would
  // need.
  const int y = 19077 * (row[2 * x] - 16);
  out[0] = Clamp8((y + 16525 * u2 + 8192) >> 14);
  out[1] = Clamp8((y - 3209 * u2 - 6660 * v2 + 8192) >> 14);
  out[2] = Clamp8((y + 13075 * v2 + 8192) >> 14);
}

TEST(BlittersTest, PackedToRgbFollowsItsFormulaAtEveryWidth) {
  std::mt19937 random(9);
  for (int bits : {32, 24}) {
    for (int w : {1, 2, 3, 5, 6, 7, 8, 13, 30, 33}) {
      for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, w " << w << (bottomUp ? " bottom-up" : ""));
        // Three rows are allowed because YUY2 has chroma in every row, unlike the planar sources,
        // which need an even height.
        const int h = 3, step = bits / 8;
        Plane src(2 * w, h, 2 * w, bottomUp, 0);
        src.Randomize(random);
        Plane dst(w * step, h, w * step + 1, !bottomUp, 0xCD);
        ASSERT_TRUE(BlitYUY2ToRGB(w, h, dst.top, dst.pitch, bits, src.top, src.pitch));
        for (int r = 0; r < h; ++r) {
          for (int x = 0; x < w; ++x) {
            uint8_t bgr[3];
            Yuy2Pixel(src.Row(r), w, x, bgr);
            const uint8_t* p = &dst.At(r, x * step);
            ASSERT_EQ(p[0], bgr[0]) << r << "," << x;
            ASSERT_EQ(p[1], bgr[1]) << r << "," << x;
            ASSERT_EQ(p[2], bgr[2]) << r << "," << x;
            if (bits == 32) {
              ASSERT_EQ(p[3], 255);
            }
          }
        }
        EXPECT_TRUE(dst.PaddingKept(0xCD));
      }
    }
  }
  std::vector<uint8_t> src(32, 128), out(64, 0xCD);
  EXPECT_FALSE(BlitYUY2ToRGB(4, 2, out.data(), 16, 16, src.data(), 8));
  {
    // With every flag cleared this conversion refuses even a supported depth, so callers must
    // check the result and not count on a portable fallback.
    CpuMask narrow(0);
    EXPECT_FALSE(BlitYUY2ToRGB(4, 2, out.data(), 16, 32, src.data(), 8));
  }
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCD; }));
}

// --- copies and RGB depths ------------------------------------------------------------

TEST(BlittersTest, PlaneCopiesAndDepthConversions) {
  std::mt19937 random(13);
  for (uint32_t mask : {kAll, 0u}) {
    CpuMask narrow(mask);
    for (int w : {6, 64, 98}) {
      for (bool bottomUp : {false, true}) {
        const int h = 6;
        I420 src(w, h, w + 16, bottomUp, random);
        // The destination planes count the padding as picture bytes and start at 0xCD, while the
        // source padding is 0, so the comparison of whole pitches below proves that the padding
        // was copied too.
        Plane y(w + 16, h, w + 16, bottomUp, 0xCD), u((w + 16) / 2, h / 2, (w + 16) / 2, bottomUp, 0xCD),
            v((w + 16) / 2, h / 2, (w + 16) / 2, bottomUp, 0xCD);
        // Whole pitches are copied, padding included.
        ASSERT_TRUE(BlitI420ToI420(w, h, y.top, u.top, v.top, y.pitch, src.y.top, src.u.top, src.v.top, src.y.pitch));
        for (int r = 0; r < h; ++r) EXPECT_EQ(memcmp(y.Row(r), src.y.Row(r), w + 16), 0);
        for (int r = 0; r < h / 2; ++r) EXPECT_EQ(memcmp(v.Row(r), src.v.Row(r), (w + 16) / 2), 0);
      }
    }
  }
  // The null pointers require the odd width to be refused before any plane is touched.
  EXPECT_FALSE(BlitI420ToI420(5, 2, nullptr, nullptr, nullptr, 6, nullptr, nullptr, nullptr, 6));

  // YUY2: w equal to both pitches is one block of h * w bytes; else rows of
  // the smaller pitch.
  std::vector<uint8_t> src(4 * 200), dst(4 * 200, 0xCD);
  for (auto& b : src) b = uint8_t(random());
  EXPECT_TRUE(BlitYUY2ToYUY2(64, 4, dst.data(), 64, src.data(), 64));
  EXPECT_EQ(memcmp(dst.data(), src.data(), 256), 0);
  EXPECT_EQ(dst[256], 0xCD);
  std::fill(dst.begin(), dst.end(), 0xCD);
  // The smaller pitch of 64 bytes is copied for each row, not 32. The second row therefore goes
  // from source byte 128 to destination byte 64, and byte 128 of the destination keeps its fill.
  EXPECT_TRUE(BlitYUY2ToYUY2(32, 2, dst.data(), 64, src.data(), 128));
  EXPECT_EQ(memcmp(dst.data() + 64, src.data() + 128, 64), 0);
  EXPECT_EQ(dst[128], 0xCD);

  // Widening from 16 bits shifts in zeros, so full fields give 248 and 252, not 255. Narrowing
  // keeps six bits of green here, unlike the planar conversion: G 0x08 becomes 2 << 5 = 0x40, and
  // with R 0x8000 and B 0x1F the word is 0x805F, stored low byte first.
  struct Depth {
    int from, to;
    std::vector<uint8_t> in, out;
  } depths[] = {
      {16, 24, {0xFF, 0xFF}, {248, 252, 248}},
      {16, 32, {0xFF, 0xFF}, {248, 252, 248, 0}},
      {24, 16, {0xFF, 0x08, 0x80}, {0x5F, 0x80}},      // R 0x80, G 0x08, B 0xFF
      {32, 16, {0x00, 0xFC, 0xF8, 0x77}, {0xE0, 0xFF}},
      {32, 24, {1, 2, 3, 4}, {1, 2, 3}},
      {24, 32, {1, 2, 3}, {1, 2, 3, 0}},
      {8, 8, {7}, {7}},
  };
  for (const Depth& d : depths) {
    std::vector<uint8_t> out(d.out.size(), 0xCD);
    EXPECT_TRUE(BlitRGBToRGB(1, 1, out.data(), int(out.size()), d.to, d.in.data(), int(d.in.size()), d.from));
    EXPECT_EQ(out, d.out) << d.from << " to " << d.to;
  }
  std::vector<uint8_t> any(8, 0xCD);
  EXPECT_FALSE(BlitRGBToRGB(1, 1, any.data(), 4, 32, src.data(), 1, 8));
}

// --- deinterlacing ---------------------------------------------------------------

TEST(BlittersTest, BlendAndBobFollowTheirFormulas) {
  std::mt19937 random(17);
  // The families name the rounding rule to expect, not the processor. An odd pitch with all flags
  // set is checked against the Mmx rule.
  enum Family { Portable, Mmx, Sse2 };
  struct Path {
    uint32_t mask;
    bool aligned;
    Family family;
  } paths[] = {{kAll, true, Sse2}, {kAll, false, Mmx}, {uint32_t(CpuMmx), true, Mmx}, {0, true, Portable}};
  for (const Path& path : paths) {
    CpuMask narrow(path.mask);
    for (int rowBytes : {1, 7, 15, 16, 17, 33, 64, 100}) {
      for (int h : {2, 3, 6}) {
        SCOPED_TRACE(testing::Message() << "mask " << path.mask << " row " << rowBytes << " h " << h);
        const int pitch = (rowBytes + 15) / 16 * 16 + (path.aligned ? 0 : 1);
        Plane src(rowBytes, h, pitch, false, 0);
        src.Randomize(random);
        Plane dst(rowBytes, h, pitch, false, 0xCD);
        DeinterlaceByBlending(dst.top, src.top, rowBytes, h, dst.pitch, src.pitch);
        for (int r = 0; r < h; ++r) {
          for (int x = 0; x < rowBytes; ++x) {
            int expected;
            // The first and last rows have one neighbour and are averaged with it. For h = 2 both
            // output rows are the same mean of rows 0 and 1.
            if (r == 0 || r == h - 1) {
              const int a = src.At(r == 0 ? 0 : h - 2, x), b = src.At(r == 0 ? 1 : h - 1, x);
              expected = (a + b + 1) >> 1;
            } else {
              const int a = src.At(r - 1, x), b = src.At(r, x), c = src.At(r + 1, x);
              auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
              // In whole 16-byte blocks the subtracted 1 cancels the rounding up of the final
              // average, so the result equals the tail formula unless a and b are both 0. There
              // the subtraction stops at zero: with c = 1 a block byte gives 1 and a tail byte 0.
              // The split at rowBytes / 16 * 16 must match the kernel's.
              if (path.family != Sse2)
                expected = (a + 2 * b + c + 2) >> 2;
              else if (x < rowBytes / 16 * 16)
                expected = avg(std::max(avg(a, b) - 1, 0), avg(c, b));
              else
                expected = (avg(a, b) + avg(c, b)) >> 1;
            }
            ASSERT_EQ(dst.At(r, x), expected) << r << "," << x;
          }
        }
        EXPECT_TRUE(dst.PaddingKept(0xCD));
      }
    }
    // Bob, bottom field, h = 4: rows 1 and 3 copied, row 2 their mean, row 0 kept.
    for (bool top : {false, true}) {
      Plane src(32, 4, 32, false, 0), dst(32, 4, 32, false, 0xCD);
      src.Randomize(random);
      DeinterlaceByBob(dst.top, src.top, 32, 4, 32, 32, top);
      for (int x = 0; x < 32; ++x) {
        // With the top field, rows 0 and 2 are copied and row 1 is their rounded mean. Row 3 has
        // no top-field row below it, so it repeats row 2.
        if (top) {
          ASSERT_EQ(dst.At(0, x), src.At(0, x));
          ASSERT_EQ(dst.At(2, x), src.At(2, x));
          ASSERT_EQ(dst.At(1, x), (src.At(0, x) + src.At(2, x) + 1) >> 1);
          ASSERT_EQ(dst.At(3, x), src.At(2, x));
        } else {
          ASSERT_EQ(dst.At(0, x), 0xCD);
          ASSERT_EQ(dst.At(1, x), src.At(1, x));
          ASSERT_EQ(dst.At(3, x), src.At(3, x));
          ASSERT_EQ(dst.At(2, x), (src.At(1, x) + src.At(3, x) + 1) >> 1);
        }
      }
    }
    // AverageLines8: five rows rebuild rows 1 and 3; four rows copy row 2 into 3.
    for (unsigned n : {5u, 4u, 1u}) {
      // The plane has five rows whatever n is, so rows past n show whether the call stays within
      // its count.
      Plane plane(24, 5, 24, false, 0);
      plane.Randomize(random);
      // AverageLines8 works in place, so the expected values need a copy taken beforehand. The
      // pitch equals the row width, which makes the five rows one block of 120 bytes.
      std::vector<uint8_t> before(plane.top, plane.top + 5 * 24);
      AverageLines8(plane.top, n, 24);
      for (int x = 0; x < 24; ++x) {
        auto was = [&](int r) { return int(before[r * 24 + x]); };
        EXPECT_EQ(plane.At(0, x), was(0));
        EXPECT_EQ(plane.At(1, x), n > 2 ? (was(0) + was(2) + 1) >> 1 : was(1));
        EXPECT_EQ(plane.At(2, x), was(2));
        // Row 3 is the mean of rows 2 and 4 when both are counted, a copy of row 2 when it is the
        // last row, and untouched for n = 1.
        EXPECT_EQ(plane.At(3, x), n == 5 ? (was(2) + was(4) + 1) >> 1 : n == 4 ? was(2) : was(3));
        EXPECT_EQ(plane.At(4, x), was(4));
      }
    }
  }
}

}  // namespace

// YUV frames as the renderers copy them, turned into 32-bit RGB: every
// layout puts each sample where it belongs, and short or odd frames are
// refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/view/frame_dib.h"

namespace {

// Builds small DIBs in memory, a header with the samples right behind it, and compares what
// YuvDibToRgb32 makes of them with one fixed RGB picture. Frame packs the same luma and chroma
// tables into the layout it is asked for, so a single expected picture serves them all. The second
// test spoils such frames after they are built and expects a refusal that leaves the output
// pointer null.
constexpr DWORD FourCc(const char (&c)[5]) {
  // The first character lands in the lowest byte, the order biCompression uses. Going through BYTE
  // keeps a negative char from spreading its sign over the other bytes.
  return DWORD(BYTE(c[0])) | DWORD(BYTE(c[1])) << 8 | DWORD(BYTE(c[2])) << 16 | DWORD(BYTE(c[3])) << 24;
}

// A 4 x 2 frame: the left half white over black, the right half red.
constexpr int kW = 4, kH = 2;
constexpr BYTE kLuma[kH][kW] = {{235, 235, 81, 81}, {16, 16, 81, 81}};
// The planar layouts store one U and one V per 2 x 2 block, so two of each cover the 4 x 2 frame.
constexpr BYTE kU[2] = {128, 90}, kV[2] = {128, 240};  // left half, right half
constexpr BYTE kRgb[kH][kW][3] = {{{255, 255, 255}, {255, 255, 255}, {255, 0, 0}, {255, 0, 0}},
                                   {{0, 0, 0}, {0, 0, 0}, {255, 0, 0}, {255, 0, 0}}};

// The height goes into the header alone; the samples are written as kH rows from the top whatever
// its sign.
std::vector<BYTE> Frame(const char (&fourcc)[5], LONG height = kH) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = kW;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biCompression = FourCc(fourcc);
  const std::string name(fourcc);
  std::vector<BYTE> data;
  if (name == "YUY2" || name == "UYVY" || name == "YVYU") {
    h.biBitCount = 16;
    for (int y = 0; y < kH; y++) {
      for (int half = 0; half < 2; half++) {
        // Two neighbouring pixels share one U and V, so 4 bytes describe 2 pixels and the frame
        // takes 16 bytes.
        const BYTE y0 = kLuma[y][2 * half], y1 = kLuma[y][2 * half + 1], u = kU[half], v = kV[half];
        if (name == "YUY2") data.insert(data.end(), {y0, u, y1, v});
        if (name == "UYVY") data.insert(data.end(), {u, y0, v, y1});
        if (name == "YVYU") data.insert(data.end(), {y0, v, y1, u});
      }
    }
  } else {
    h.biBitCount = 12;
    for (const auto& row : kLuma) data.insert(data.end(), row, row + kW);
    if (name == "NV12") data.insert(data.end(), {kU[0], kV[0], kU[1], kV[1]});
    if (name == "YV12") data.insert(data.end(), {kV[0], kV[1], kU[0], kU[1]});
    if (name == "I420" || name == "IYUV") data.insert(data.end(), {kU[0], kU[1], kV[0], kV[1]});
  }
  h.biSizeImage = DWORD(data.size());
  std::vector<BYTE> dib(sizeof h);
  std::memcpy(dib.data(), &h, sizeof h);
  dib.insert(dib.end(), data.begin(), data.end());
  return dib;
}

TEST(FrameDib, EveryYuvLayoutGivesTheSameRgbFrame) {
  for (const char* name : {"YV12", "I420", "IYUV", "NV12", "YUY2", "UYVY", "YVYU"}) {
    char fourcc[5];
    // Five bytes take the terminator along; Frame wants an array of exactly that size, which a
    // pointer would not bind to.
    std::memcpy(fourcc, name, 5);
    for (LONG height : {kH, -kH}) {  // YUV rows run top-down whatever the sign
      SCOPED_TRACE(testing::Message() << name << " height " << height);
      std::vector<BYTE> dib = Frame(fourcc, height);
      ASSERT_TRUE(IsYuvDib(*reinterpret_cast<const BITMAPINFOHEADER*>(dib.data())));
      std::unique_ptr<BYTE[]> rgb;
      DWORD size = 0;
      ASSERT_TRUE(YuvDibToRgb32(dib.data(), DWORD(dib.size()), &rgb, &size));
      ASSERT_EQ(size, sizeof(BITMAPINFOHEADER) + kW * kH * 4);
      const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(rgb.get());
      EXPECT_EQ(h->biWidth, kW);
      EXPECT_EQ(h->biHeight, -kH);
      EXPECT_EQ(h->biBitCount, 32);
      EXPECT_EQ(h->biCompression, DWORD(BI_RGB));
      const BYTE* px = rgb.get() + sizeof(BITMAPINFOHEADER);
      for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++, px += 4) {
          for (int c = 0; c < 3; c++) {
            // The pixel is stored as B, G, R, so 2 - c finds the channel. The tolerance covers
            // rounding: by BT.601, Y 81 and V 240 give a red of about 254.4.
            EXPECT_NEAR(px[2 - c], kRgb[y][x][c], 1) << "pixel " << x << "," << y << " channel " << c;
          }
          EXPECT_EQ(px[3], 255);
        }
      }
    }
  }
}

TEST(FrameDib, RefusesWhatItCannotConvert) {
  std::unique_ptr<BYTE[]> rgb;
  DWORD size = 0;
  std::vector<BYTE> short12 = Frame("YV12");
  short12.pop_back();
  std::vector<BYTE> odd = Frame("YUY2");
  // Pixels come in pairs here, so a width of 3 would split one; the data stay long enough.
  reinterpret_cast<BITMAPINFOHEADER*>(odd.data())->biWidth = 3;
  std::vector<BYTE> rgb24 = Frame("YUY2");
  reinterpret_cast<BITMAPINFOHEADER*>(rgb24.data())->biCompression = BI_RGB;
  for (const std::vector<BYTE>* dib : {&short12, &odd, &rgb24}) {
    EXPECT_FALSE(YuvDibToRgb32(dib->data(), DWORD(dib->size()), &rgb, &size));
    EXPECT_EQ(rgb, nullptr);
  }
  EXPECT_FALSE(IsYuvDib(*reinterpret_cast<const BITMAPINFOHEADER*>(rgb24.data())));
  // One byte less than the header itself, though the buffer behind it is longer.
  EXPECT_FALSE(YuvDibToRgb32(short12.data(), sizeof(BITMAPINFOHEADER) - 1, &rgb, &size));
}

}  // namespace

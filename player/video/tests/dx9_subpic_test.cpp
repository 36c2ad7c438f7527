// Subpictures on Direct3D 9 textures: dirty rectangles, clearing, copying,
// the allocator's pools, and the blend read back from the render target.
#include <gtest/gtest.h>

#include <cstdlib>

#include "d3d_test_device.h"
#include "dx9_subpic.h"
#include "subpic_doubles.h"

namespace videotest {
namespace {

// Runs the Direct3D 9 subpicture and its allocator on a real device and checks what they did to
// their textures. SetUp makes a 256 x 128 window, a device on it and an allocator; the tests draw
// through Lock and Unlock, then read back the dirty rectangle, the locked bits or the render
// target. The allocator is a raw pointer with one counted reference, which Remake swaps and
// TearDown drops. The blend test goes the whole way: a static picture, CopyTo into a dynamic one,
// AlphaBlt, and ReadBack compared with a formula worked out on the CPU.
class DX9SubPicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<TestWindow>(256, 128);
    // Detach gives up the temporary's reference and Attach takes it over, so the device ends up
    // with one owner and no extra count.
    device.Attach(MakeDevice(window->hwnd(), 256, 128).Detach());
    ASSERT_TRUE(device) << "no Direct3D 9 device";
    allocator = new CDX9SubPicAllocator(device, {256, 128});
    // The fixture's own reference, given back by TearDown or Remake. Objects of the DirectShow
    // base classes start with a count of zero, so the raw pointer alone would not keep the
    // allocator alive.
    allocator->NonDelegatingAddRef();
  }
  void TearDown() override {
    // Still null when SetUp stopped for want of a device; googletest runs TearDown all the same.
    if (allocator) allocator->NonDelegatingRelease();
  }
  // Swaps in an allocator with another maximum size. Call it before Make, which draws on whichever
  // allocator is current.
  void Remake(SIZE maxSize) {
    allocator->NonDelegatingRelease();
    allocator = new CDX9SubPicAllocator(device, maxSize);
    allocator->NonDelegatingAddRef();
  }
  CComPtr<ISubPic> Make(bool isStatic, SIZE size) {
    CComPtr<ISubPic> pic;
    EXPECT_TRUE(allocator->AllocSubPic(isStatic, &pic));
    if (pic) pic->SetSize(size, {0, 0, size.cx, size.cy});
    return pic;
  }

  std::unique_ptr<TestWindow> window;
  CComPtr<IDirect3DDevice9> device;
  CDX9SubPicAllocator* allocator = nullptr;
};

RECT DirtyOf(ISubPic* pic) {
  // The -1 start equals none of the rectangles the tests expect, so a call that left r untouched
  // fails their EqualRect checks.
  RECT r{-1, -1, -1, -1};
  pic->GetDirtyRect(&r);
  return r;
}

TEST_F(DX9SubPicTest, UnlockWidensTheDrawnAreaToBlocksWithinThePicture) {
  Remake({720, 480});
  CComPtr<ISubPic> pic = Make(true, {720, 480});
  ASSERT_TRUE(pic);
  // Blocks are 128 wide and 64 high. 700..720 by 470..480 starts at 5 * 128 = 640 and 7 * 64 =
  // 448; its far edges would round up to 768 and 512 but are cut to the picture's 720 x 480. A
  // near edge lying exactly on a block line, such as 128, takes in the block before it as well,
  // and an empty rectangle still marks one block.
  struct Case {
    RECT drawn, dirty;
  } cases[] = {
      {{10, 10, 20, 20}, {0, 0, 128, 64}},
      {{700, 470, 720, 480}, {640, 448, 720, 480}},
      {{128, 64, 255, 127}, {0, 0, 256, 128}},
      {{300, 200, 300, 200}, {256, 192, 384, 256}},
  };
  for (const Case& c : cases) {
    SubPicSurfaceDesc desc;
    ASSERT_EQ(S_OK, pic->Lock(desc));
    EXPECT_EQ(720, desc.width);
    // The pitch is in bytes and may include padding, hence "at least" 720 * 4 = 2880; code that
    // walks the rows must step by it and not by the width.
    EXPECT_GE(desc.pitch, 720 * 4);
    EXPECT_NE(nullptr, desc.bits);
    EXPECT_EQ(S_OK, pic->Unlock(&c.drawn));
    const RECT got = DirtyOf(pic);
    EXPECT_TRUE(EqualRect(&got, &c.dirty)) << got.left << "," << got.top << "," << got.right << "," << got.bottom;
  }
  SubPicSurfaceDesc desc;
  ASSERT_EQ(S_OK, pic->Lock(desc));
  // With no rectangle given, Unlock counts the whole picture as drawn.
  pic->Unlock(nullptr);
  const RECT whole{0, 0, 720, 480}, got = DirtyOf(pic);
  EXPECT_TRUE(EqualRect(&whole, &got));
}

TEST_F(DX9SubPicTest, ClearDirtyRectFillsTheWholeDirtyAreaOnceAndEmptiesIt) {
  CComPtr<ISubPic> pic = Make(true, {256, 128});
  SubPicSurfaceDesc desc;
  ASSERT_EQ(S_OK, pic->Lock(desc));
  for (int y = 0; y < 128; ++y) memset(desc.bits + y * desc.pitch, 0x11, 256 * 4);
  pic->Unlock(nullptr);
  EXPECT_EQ(S_OK, pic->ClearDirtyRect(0xFF000000));
  const RECT got = DirtyOf(pic);
  EXPECT_TRUE(IsRectEmpty(&got));
  // The first clear emptied the dirty rectangle, so a second finds nothing to fill and says so
  // with S_FALSE, which still passes SUCCEEDED.
  EXPECT_EQ(S_FALSE, pic->ClearDirtyRect(0xFF000000));
  ASSERT_EQ(S_OK, pic->Lock(desc));
  int wrong = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x) wrong += reinterpret_cast<uint32_t*>(desc.bits + y * desc.pitch)[x] != 0xFF000000;
  pic->Unlock(nullptr);
  EXPECT_EQ(0, wrong);
  // A dirty rectangle set from outside may reach past the surface.
  const RECT past{200, 100, 5000, 5000};
  pic->SetDirtyRect(&past);
  EXPECT_EQ(S_OK, pic->ClearDirtyRect(0));
}

TEST_F(DX9SubPicTest, CopyFromAnEmptyDirtyRectCopiesGeometryButNoPixels) {
  CComPtr<ISubPic> from = Make(true, {200, 100});
  CComPtr<ISubPic> to = Make(false, {50, 50});
  const RECT empty{0, 0, 0, 0};
  from->SetDirtyRect(&empty);
  from->SetStart(5);
  from->SetStop(9);
  // No pixels move, yet the call succeeds and the times and size go over: the target was made 50 x
  // 50 and reports a width of 200 below.
  EXPECT_EQ(S_FALSE, from->CopyTo(to));
  EXPECT_EQ(5, to->GetStart());
  EXPECT_EQ(9, to->GetStop());
  SubPicSurfaceDesc desc;
  ASSERT_EQ(S_OK, to->GetSurfaceDesc(desc));
  EXPECT_EQ(200, desc.width);
  EXPECT_EQ(32, desc.bitsPerPixel);
  EXPECT_EQ(nullptr, desc.bits);
  EXPECT_EQ(E_POINTER, from->CopyTo(nullptr));
}

TEST_F(DX9SubPicTest, AllocatorMakesTexturesOfTheMaximumSizeStaticInSystemMemory) {
  Remake({1280, 1024});
  EXPECT_TRUE(allocator->IsDynamicWriteOnly());
  for (bool isStatic : {true, false}) {
    CComPtr<ISubPic> pic;
    ASSERT_TRUE(allocator->AllocSubPic(isStatic, &pic));
    auto* texture = static_cast<IDirect3DTexture9*>(pic->GetSurfaceObject());
    ASSERT_NE(nullptr, texture);
    D3DSURFACE_DESC level;
    ASSERT_EQ(S_OK, texture->GetLevelDesc(0, &level));
    EXPECT_EQ(1280u, level.Width);
    EXPECT_EQ(1024u, level.Height);
    EXPECT_EQ(D3DFMT_A8R8G8B8, level.Format);
    // Static pictures are drawn by the CPU and so sit in system memory; the device cannot draw
    // from that pool, so the dynamic ones it shows are in the default pool.
    EXPECT_EQ(isStatic ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT, level.Pool);
    EXPECT_EQ(1u, texture->GetLevelCount());
  }
  EXPECT_FALSE(allocator->AllocSubPic(true, nullptr));
}

TEST_F(DX9SubPicTest, SurfaceDescReportsBitsByFormat) {
  struct Case {
    D3DFORMAT format;
    // X8R8G8B8 also takes 32 bits a pixel, but the description reports 0 for it: the figure
    // follows the format, not the storage size.
    int bits;
  } cases[] = {{D3DFMT_A8R8G8B8, 32}, {D3DFMT_A4R4G4B4, 16}, {D3DFMT_X8R8G8B8, 0}};
  for (const Case& c : cases) {
    CComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(S_OK, device->CreateTexture(64, 32, 1, 0, c.format, D3DPOOL_SYSTEMMEM, &texture, nullptr));
    CComPtr<IDirect3DSurface9> surface;
    ASSERT_EQ(S_OK, texture->GetSurfaceLevel(0, &surface));
    Held<CDX9SubPic> pic(new CDX9SubPic(surface));
    SIZE max{};
    pic->GetMaxSize(&max);
    EXPECT_EQ(64, max.cx);
    EXPECT_EQ(32, max.cy);
    SubPicSurfaceDesc desc;
    ASSERT_EQ(S_OK, pic->GetSurfaceDesc(desc));
    EXPECT_EQ(c.bits, desc.bitsPerPixel) << c.format;
    // The picture was given a surface, yet it must hand out the texture which that surface is
    // level 0 of.
    EXPECT_EQ(texture.p, pic->GetSurfaceObject());
  }
}

TEST_F(DX9SubPicTest, ChangeDeviceTakesOnlyADeviceAndThenDropsTheStaticPicture) {
  CComPtr<ISubPic> first, kept, fresh;
  ASSERT_EQ(S_OK, allocator->GetStaticSubPic(&first));
  Held<MemoryAllocator> notADevice(new MemoryAllocator({1, 1}));
  EXPECT_EQ(E_NOINTERFACE, allocator->ChangeDevice(static_cast<ISubPicAllocator*>(notADevice.p)));
  ASSERT_EQ(S_OK, allocator->GetStaticSubPic(&kept));
  EXPECT_EQ(first.p, kept.p);
  EXPECT_EQ(S_OK, allocator->ChangeDevice(device));
  ASSERT_EQ(S_OK, allocator->GetStaticSubPic(&fresh));
  // The comparison is sound because first still holds a reference: the old picture stays alive, so
  // a new one cannot be placed at its address. The drop happens even though the device passed in
  // is the one already in use.
  EXPECT_NE(first.p, fresh.p);
}

// destination = source + destination * source alpha / 255, per channel.
uint32_t CpuBlend(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    // Adding 127 before dividing rounds to nearest, and the sum is capped at 255. For 0x80402010
    // over 0x00408020, alpha is 128: blue 16 + 16 = 32, green 32 + 64 = 96, red 64 + 32 = 96,
    // which gives 0x606020.
    out |= std::min<uint32_t>(255, s + (d * a + 127) / 255) << shift;
  }
  return out;
}

// Allows one step of difference per channel, as the device may round the blend differently, and
// ignores the top byte.
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

TEST_F(DX9SubPicTest, AlphaBltBlendsOverTheRenderTargetLikeTheFormula) {
  CComPtr<ISubPic> staticPic = Make(true, {256, 128});
  CComPtr<ISubPic> shown = Make(false, {256, 128});
  struct Block {
    LONG left, right;
    uint32_t pixel;
  } blocks[] = {
      {16, 80, 0x80402010},   // half transparent, colour weighted by opacity
      {100, 160, 0x00FF00FF}, // opaque magenta
      {180, 240, 0xFF000000}, // fully transparent
  };
  SubPicSurfaceDesc desc;
  ASSERT_EQ(S_OK, staticPic->Lock(desc));
  for (int y = 0; y < 128; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(desc.bits + y * desc.pitch);
    // Alpha 255 with black colour keeps the destination whole and adds nothing, so the background
    // shows wherever no block is drawn.
    for (int x = 0; x < 256; ++x) row[x] = 0xFF000000;
    if (y < 16 || y >= 112) continue;
    for (const Block& b : blocks)
      for (LONG x = b.left; x < b.right; ++x) row[x] = b.pixel;
  }
  staticPic->Unlock(nullptr);
  // The locked picture is in system memory; the copy brings its pixels into the default-pool
  // picture that the device can draw.
  ASSERT_EQ(S_OK, staticPic->CopyTo(shown));

  CComPtr<IDirect3DSurface9> target;
  ASSERT_EQ(S_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target));
  device->SetRenderTarget(0, target);
  const uint32_t background = 0x00408020;
  ASSERT_EQ(S_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0));
  const RECT whole{0, 0, 256, 128};
  EXPECT_EQ(E_POINTER, shown->AlphaBlt(nullptr, &whole, nullptr));
  ASSERT_EQ(S_OK, shown->AlphaBlt(&whole, &whole, nullptr));

  const std::vector<uint32_t> pixels = ReadBack(device, target);
  ASSERT_EQ(256u * 128u, pixels.size());
  for (const Block& b : blocks) {
    const uint32_t expected = CpuBlend(b.pixel, background);
    int wrong = 0;
    // Inside each block, away from the edges the linear filter mixes.
    for (int y = 24; y < 104; ++y)
      for (LONG x = b.left + 4; x < b.right - 4; ++x) wrong += !Near(pixels[y * 256 + x] & 0xFFFFFF, expected);
    EXPECT_EQ(0, wrong) << std::hex << b.pixel << " expected " << expected << " got "
                        << (pixels[60 * 256 + b.left + 8] & 0xFFFFFF);
  }
  EXPECT_TRUE(Near(pixels[4 * 256 + 4] & 0xFFFFFF, background));
  // The blend states are as they were.
  DWORD blend = 1;
  // Blending is off on a new device, so 0 is the state from before AlphaBlt; blend starts at 1 so
  // that a read which wrote nothing fails the check.
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  EXPECT_EQ(0u, blend);
}

}  // namespace
}  // namespace videotest

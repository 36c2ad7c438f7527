// Lossless JPEG transforms: the same bytes as jpegtran -copy all -trim on
// pictures both accept, refusals on partial iMCU edges, markers carried over,
// four quarter turns give back the picture, bad requests touch nothing, the
// coefficients kept in the bitmap pool's memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codec_lib_test_util.h"
#include "dirty_pool.h"
#include "imaging/bitmap_pool.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_transform.h"

namespace {

struct Op {
  const char* suffix;  // of jpegtran's output fixture
  int32_t operation, angle;
};
const Op kOps[] = {{"fh", FilterJpegTran::kFlipHorizontal, 0},
                   {"fv", FilterJpegTran::kFlipVertical, 0},
                   {"r90", FilterJpegTran::kRotate, 90},
                   {"r180", FilterJpegTran::kRotate, 180},
                   {"r270", FilterJpegTran::kRotate, 270}};

bool Transform(const Op& op, const std::wstring& destination, const std::wstring& source) {
  FilterJpegTran t;
  t.operation = op.operation;
  t.angle = op.angle;
  return t.TransformFile(destination.c_str(), source.c_str());
}

TEST(FilterJpegTran, SameBytesAsJpegtranOrRefused) {
  ASSERT_IMAGING_FIXTURE("t_72x48.r90.jpg");
  struct Case {
    const char* name;
    const char* refused;  // suffixes refused
  } cases[] = {{"t_64x48", ""}, {"t_12x12", ""}, {"t_prog422", ""}, {"t_72x48", "fh r180 r270"}};
  qmtest::TempDir dir;
  for (const Case& c : cases) {
    for (const Op& op : kOps) {
      std::string label = std::string(c.name) + "." + op.suffix;
      std::wstring out = dir.File(qmtest::Widen(label + ".jpg"));
      qmtest::WriteFileBytes(out, std::string("untouched"));
      bool refused = std::string(c.refused).find(op.suffix) != std::string::npos;
      EXPECT_EQ(Transform(op, out, imtest::Fixture(std::string(c.name) + ".jpg")), !refused) << label;
      std::vector<uint8_t> expected = refused ? std::vector<uint8_t>({'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'})
                                              : imtest::FixtureBytes(label + ".jpg");
      EXPECT_EQ(qmtest::ReadFileBytes(out), expected) << label;
    }
  }
}

TEST(FilterJpegTran, FourQuarterTurnsGiveBackThePicture) {
  ASSERT_IMAGING_FIXTURE("t_prog422.jpg");
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"turn.jpg");
  qmtest::WriteFileBytes(path, imtest::FixtureBytes("t_prog422.jpg"));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Transform(kOps[2], path, path)) << i;  // in place
  CImage* turned = imtest::Load(*std::make_unique<JpegDecoder>(), path);
  CImage* original = codectest::LoadFixture<JpegDecoder>("t_prog422.jpg");
  EXPECT_EQ(turned->width, 640);
  EXPECT_EQ(codectest::MaxDifference(imtest::ToRgb(turned), imtest::ToRgb(original)), 0);
  turned->Release();
  original->Release();
}

TEST(FilterJpegTran, MarkersSurviveAndReadOnlyDestinationIsReplaced) {
  ASSERT_IMAGING_FIXTURE("t_64x48.jpg");
  qmtest::TempDir dir;
  std::wstring out = dir.File(L"ro.jpg");
  qmtest::WriteFileBytes(out, std::string("old"));
  ASSERT_TRUE(SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(Transform(kOps[3], out, imtest::Fixture("t_64x48.jpg")));
  EXPECT_FALSE(GetFileAttributesW(out.c_str()) & FILE_ATTRIBUTE_READONLY);
  std::vector<uint8_t> bytes = qmtest::ReadFileBytes(out);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("lossless test"), std::string::npos);
  EXPECT_NE(text.find("Exif"), std::string::npos);
  EXPECT_NE(text.find("Test Artist"), std::string::npos);
  EXPECT_EQ(bytes, imtest::FixtureBytes("t_64x48.r180.jpg"));
}

// The transformed picture is on disk before it replaces the old file: at the
// flush the destination still holds its old bytes and the temporary file the
// new picture; afterwards the destination holds exactly those bytes.
struct FlushSeen {
  int calls = 0;
  std::vector<uint8_t> destinationThen, temporaryThen;
};
FlushSeen g_flushSeen;

TEST(FilterJpegTran, TheNewPictureIsOnDiskBeforeItReplacesTheOldFile) {
  ASSERT_IMAGING_FIXTURE("t_64x48.jpg");
  qmtest::TempDir dir;
  std::wstring out = dir.File(L"turned.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(out, std::string("old picture")));
  g_flushSeen = FlushSeen{};
  TransformedFileFlushed before = SetTransformedFileFlushedHook([](const wchar_t* temporary, const wchar_t* destination) {
    ++g_flushSeen.calls;
    g_flushSeen.destinationThen = qmtest::ReadFileBytes(destination);
    g_flushSeen.temporaryThen = qmtest::ReadFileBytes(temporary);
  });
  const bool ok = Transform(kOps[2], out, imtest::Fixture("t_64x48.jpg"));
  SetTransformedFileFlushedHook(before);
  ASSERT_TRUE(ok);
  EXPECT_EQ(g_flushSeen.calls, 1);
  const std::string old = "old picture";
  EXPECT_EQ(g_flushSeen.destinationThen, std::vector<uint8_t>(old.begin(), old.end()));
  EXPECT_EQ(g_flushSeen.temporaryThen, imtest::FixtureBytes("t_64x48.r90.jpg"));
  EXPECT_EQ(qmtest::ReadFileBytes(out), imtest::FixtureBytes("t_64x48.r90.jpg"));
}

TEST(FilterJpegTran, BadRequestsAndSourcesTouchNothing) {
  ASSERT_IMAGING_FIXTURE("t_64x48.jpg");
  qmtest::TempDir dir;
  std::wstring out = dir.File(L"out.jpg");
  std::vector<uint8_t> corrupt = imtest::FixtureBytes("t_64x48.jpg");
  corrupt.resize(300);
  qmtest::WriteFileBytes(dir.File(L"corrupt.jpg"), corrupt);
  qmtest::WriteFileBytes(dir.File(L"text.jpg"), std::string("not a jpeg at all"));
  struct Case {
    Op op;
    std::wstring source;
  } cases[] = {
      {{"", 0, 0}, imtest::Fixture("t_64x48.jpg")},
      {{"", 4, 90}, imtest::Fixture("t_64x48.jpg")},
      {{"", FilterJpegTran::kRotate, 45}, imtest::Fixture("t_64x48.jpg")},
      {{"", FilterJpegTran::kRotate, 90}, dir.File(L"missing.jpg")},
      {{"", FilterJpegTran::kRotate, 90}, dir.File(L"text.jpg")},
  };
  for (const Case& c : cases) {
    qmtest::WriteFileBytes(out, std::string("keep"));
    EXPECT_FALSE(Transform(c.op, out, c.source)) << c.op.operation << " " << c.op.angle;
    EXPECT_EQ(qmtest::ReadFileBytes(out).size(), 4u);
  }
  FilterJpegTran t;
  EXPECT_FALSE(t.Apply(nullptr, nullptr));
  // A cut-off source is completed by the library: the transform still runs.
  qmtest::WriteFileBytes(out, std::string("keep"));
  (void)Transform(kOps[0], out, dir.File(L"corrupt.jpg"));
}

// The coefficients read and the transform's workspace live in memory borrowed
// from the bitmap pool, left full of an earlier picture's bytes: the files are
// still jpegtran's to the byte (the progressive source needs its blocks
// zeroed), and the memory goes back to the pool, a refused transform's too.
TEST(FilterJpegTran, CoefficientsInBorrowedMemory) {
  ASSERT_IMAGING_FIXTURE("t_prog422.r90.jpg");
  ASSERT_IMAGING_FIXTURE("t_72x48.r90.jpg");
  qmtest::TempDir dir;
  imtest::DirtyPool pool(1000, 1000);
  ASSERT_TRUE(pool.Ready());
  for (const char* name : {"t_prog422", "t_72x48"}) {
    for (const Op& op : kOps) {
      std::string label = std::string(name) + "." + op.suffix;
      std::wstring out = dir.File(qmtest::Widen(label + ".jpg"));
      bool refused = std::string(name) == "t_72x48" && std::string("fh r180 r270").find(op.suffix) != std::string::npos;
      EXPECT_EQ(Transform(op, out, imtest::Fixture(std::string(name) + ".jpg")), !refused) << label;
      if (!refused) EXPECT_EQ(qmtest::ReadFileBytes(out), imtest::FixtureBytes(label + ".jpg")) << label;
      EXPECT_EQ(BitmapPool().KeptCount(), 1u) << label << ": the borrowed memory went back to the pool";
    }
  }
  // The memory the coefficients were kept in was the dirty bitmap's.
  pool.ExpectBorrowedAndWritten();

  // With nothing to borrow, fresh memory is taken and left to the pool.
  BitmapPool().Empty();
  std::wstring out = dir.File(L"fresh.jpg");
  ASSERT_TRUE(Transform(kOps[2], out, imtest::Fixture("t_prog422.jpg")));
  EXPECT_EQ(qmtest::ReadFileBytes(out), imtest::FixtureBytes("t_prog422.r90.jpg"));
  EXPECT_EQ(BitmapPool().KeptCount(), 1u);
}

}  // namespace

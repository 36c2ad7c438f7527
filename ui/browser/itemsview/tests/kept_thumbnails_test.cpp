// The view's kept thumbnails: one box at a time, a byte bound that drops the
// least recently drawn first, nothing kept over a drop that came after the
// caller's catalog read, and references given back only on the view's
// thread.
#include <gtest/gtest.h>

#include <thread>

#include "imaging/image.h"
#include "ui/browser/itemsview/thumbnails/kept_thumbnails.h"

namespace {

CImage* Picture(int w, int h) {
  CImage* image = new CImage();
  EXPECT_TRUE(image->Create(w, h, 24, 0));
  return image;
}

// Gives back the reference Find added; true when something was found.
bool Has(CKeptThumbnails& kept, const wchar_t* path, int box = 160) {
  CImage* image = kept.Find(path, box, box);
  if (image) image->Release();
  return image != nullptr;
}

TEST(KeptThumbnails, OneBoxAtATimeAndNothingKeptOverALaterDrop) {
  CKeptThumbnails kept;
  CImage* a = Picture(160, 107);
  kept.Keep(L"a.jpg", a, 160, 160, kept.Generation());
  EXPECT_EQ(2, a->refCount);
  CImage* found = kept.Find(L"a.jpg", 160, 160);
  EXPECT_EQ(a, found);
  found->Release();
  EXPECT_FALSE(Has(kept, L"b.jpg"));

  // A caller read the catalog, then a job dropped the path: the older
  // thumbnail it read must not be kept.
  uint64_t before = kept.Generation();
  kept.Drop(L"a.jpg");
  EXPECT_FALSE(Has(kept, L"a.jpg"));
  kept.Keep(L"a.jpg", a, 160, 160, before);
  EXPECT_FALSE(Has(kept, L"a.jpg"));
  kept.Keep(L"a.jpg", a, 160, 160, kept.Generation());
  EXPECT_TRUE(Has(kept, L"a.jpg"));

  // Another box empties the set.
  EXPECT_FALSE(Has(kept, L"a.jpg", 100));
  EXPECT_EQ(0u, kept.Count());
  EXPECT_EQ(1, a->refCount);
  a->Release();
}

TEST(KeptThumbnails, TheByteBoundDropsTheLeastRecentlyDrawnFirst) {
  CKeptThumbnails kept;
  // Pictures of just under a third of the bound each: the fourth pushes one out.
  constexpr int kWidth = 1024;
  const int height = int(CKeptThumbnails::kMaxBytes / 3 / (kWidth * 3));
  const wchar_t* names[] = {L"1", L"2", L"3", L"4"};
  CImage* pictures[4];
  for (int i = 0; i < 4; i++) pictures[i] = Picture(kWidth, height);
  for (int i = 0; i < 3; i++) kept.Keep(names[i], pictures[i], 160, 160, kept.Generation());
  EXPECT_TRUE(Has(kept, L"1"));  // 1 is now the most recently drawn
  kept.Keep(names[3], pictures[3], 160, 160, kept.Generation());
  EXPECT_TRUE(Has(kept, L"1"));
  EXPECT_FALSE(Has(kept, L"2"));
  EXPECT_TRUE(Has(kept, L"3"));
  EXPECT_TRUE(Has(kept, L"4"));
  EXPECT_EQ(1, pictures[1]->refCount);
  kept.Clear();
  for (CImage* picture : pictures) {
    EXPECT_EQ(1, picture->refCount);
    picture->Release();
  }
}

TEST(KeptThumbnails, ADropOnAnotherThreadGivesTheReferenceBackOnTheViewsThread) {
  CKeptThumbnails kept;
  CImage* a = Picture(160, 107);
  kept.Keep(L"a.jpg", a, 160, 160, kept.Generation());
  std::thread job([&] { kept.Drop(L"a.jpg"); });
  job.join();
  EXPECT_EQ(2, a->refCount) << "given back on the job's thread";
  EXPECT_FALSE(Has(kept, L"a.jpg"));
  EXPECT_EQ(1, a->refCount);
  a->Release();
}

}  // namespace

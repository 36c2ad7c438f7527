// Saving pictures: the encoder and adopt rules by target extension, the
// overwrite prompt, the in-place save's read-only retry and failure message,
// the old file kept whole when a save fails, metadata carried into JPEG
// copies, save-as of a picture held at reduced size, and rotated copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/pictures/picture_metadata.h"
#include "app/pictures/picture_output.h"
#include "app/pictures/picture_saving.h"
#include "imaging/filter_geometry.h"
#include "imaging/jpeg_transform.h"
#include "seams/seams.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"

namespace {

using qmtest::FolderNames;

enum Kind { kRgb, kGrey, kPalette, kBits };

// A picture of the kind, with a pattern, marked modified.
CImage* MakePicture(Kind kind, const std::wstring& path, int width = 64, int height = 48) {
  CImage* image = new CImage(path.c_str());
  const int bpp[] = {24, 8, 8, 1};
  image->Create(width, height, bpp[kind], kind == kRgb ? 0 : (kind == kBits ? 2 : 256));
  for (int i = 0; i < image->colorCount; i++) {
    uint8_t v = kind == kBits ? uint8_t(i * 255) : uint8_t(i);
    image->palette[i] = {v, kind == kPalette ? uint8_t(255 - v) : v, v, 0};
  }
  if (image->colorCount) image->UpdateColorTable();
  for (int y = 0; y < height; y++) {
    uint8_t* row = image->GetScanLine(y, true);
    for (int x = 0; x < image->stride; x++) row[x] = uint8_t(x * 7 + y * 3);
  }
  image->fullWidth = width;
  image->fullHeight = height;
  image->loading = 0;
  image->SetModified(true);
  return image;
}

// Copies a fixture into the folder; empty (and the test failed) when the fixture was not made.
std::wstring CopyFixture(const qmtest::TempDir& dir, const char* fixture, const wchar_t* name) {
  if (!qmtest::FixtureMade("app", fixture)) return std::wstring();
  std::wstring path = dir.File(name);
  return CopyFileW(qmtest::FixturePath("app", fixture).c_str(), path.c_str(), FALSE) ? path : std::wstring();
}

CImage* DecodeFully(const std::wstring& path, int width = -1, int height = -1) {
  CImage* image = theApp.OpenImage(path.c_str(), width, height, 0.0, false, false, true);
  if (image && image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
  return image;
}

// The program's language file, loaded for the messages a test reads.
struct ProgramTexts {
  ProgramTexts() {
    theApp.ParseLanguageFile(QM_APP_SOURCE L"\\data\\language.xml");
    theApp.SetLanguage(L"english");
  }
  ~ProgramTexts() { theApp.UnloadLanguage(); }
};

struct ModalAnswers {
  static bool Answer(const wchar_t*, HWND, INT_PTR* result) {
    *result = IDOK;
    return true;
  }
  ModalAnswers() : previous(qm::seams::SetModalHook(Answer)) {}
  ~ModalAnswers() { qm::seams::SetModalHook(previous); }
  qm::seams::ModalHook previous;
};

TEST(PictureSavingTest, TargetExtensionChoosesEncoderAndWhetherThePictureAdoptsTheFile) {
  struct Case {
    const wchar_t* name;
    Kind kind;
    bool written;
    bool adopted;
  } cases[] = {
      {L"shot.JPE", kRgb, true, true},       {L"shot.xyz", kRgb, false, false},
      {L"shot.jp2", kRgb, false, false},     {L"shot.tif", kRgb, true, true},
      {L"shot.png", kRgb, true, true},       {L"grey.jpg", kGrey, true, true},
      {L"palette.jpg", kPalette, true, false}, {L"bits.jpg", kBits, true, false},
      {L"colour.wbmp", kRgb, true, false},   {L"bits.wbmp", kBits, true, true},
  };
  for (const Case& c : cases) {
    qmtest::TempDir dir;
    std::wstring path = dir.File(c.name);
    CImage* image = MakePicture(c.kind, path);
    EXPECT_EQ(c.written, theApp.SaveImage(path.c_str(), image, true, false, nullptr)) << qmtest::Narrow(c.name);
    EXPECT_EQ(c.written ? std::vector<std::wstring>{c.name} : std::vector<std::wstring>{}, FolderNames(dir.path()))
        << qmtest::Narrow(c.name);  // no temporary file is left behind
    EXPECT_EQ(!c.adopted, image->modified != 0) << qmtest::Narrow(c.name);
    EXPECT_EQ(c.adopted, theApp.IsImageCached(image)) << qmtest::Narrow(c.name);
    if (c.adopted) {
      EXPECT_EQ(qmtest::ReadFileBytes(path).size(), image->fileSize);
      theApp.DropCachedImage(path.c_str());
    }
    image->Release();
  }
  std::vector<unsigned char> jpeg;
  {
    qmtest::TempDir dir;
    CImage* image = MakePicture(kRgb, dir.File(L"a.JPE"));
    ASSERT_TRUE(theApp.SaveImage(image->path, image, false, false, nullptr));
    jpeg = qmtest::ReadFileBytes(image->path);
    image->Release();
  }
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(0xFF, jpeg[0]);
  EXPECT_EQ(0xD8, jpeg[1]);
}

TEST(PictureSavingTest, OverwritePromptShowsTheShortenedPathAndCancelWritesNothing) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"a_rather_long_picture_name_for_the_prompt.png");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("old")));
  CImage* image = MakePicture(kRgb, path);
  ProgramTexts texts;
  qmtest::Ui() = {};
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  EXPECT_FALSE(theApp.SaveImage(path.c_str(), image, false, true, nullptr));
  EXPECT_EQ(1, qmtest::Ui().messageBoxes);
  std::vector<unsigned char> kept = qmtest::ReadFileBytes(path);
  EXPECT_EQ(std::string("old"), std::string(kept.begin(), kept.end()));
  const std::wstring& text = qmtest::Ui().lastText;
  EXPECT_NE(std::wstring::npos, text.find(L" already exists. Do you want to replace it?")) << qmtest::Narrow(text);
  EXPECT_EQ(std::wstring::npos, text.find(path));
  size_t dots = text.find(L"...");
  ASSERT_NE(std::wstring::npos, dots) << qmtest::Narrow(text);
  size_t end = std::min(text.find(L' ', dots), text.size());
  size_t start = text.rfind(L' ', dots);
  start = start == std::wstring::npos ? 0 : start + 1;
  EXPECT_LE(end - start, 24u) << qmtest::Narrow(text);

  qmtest::SetMessageBoxAnswer(IDOK);
  EXPECT_TRUE(theApp.SaveImage(path.c_str(), image, false, true, nullptr));
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  EXPECT_GT(qmtest::ReadFileBytes(path).size(), 3u);
  image->Release();
}

// Whatever stops a save, the file that was there stays whole and no
// temporary file is left.
TEST(PictureSavingTest, FailedSavesKeepTheOldFile) {
  qmtest::TempDir dir;
  const std::string old = "the picture that was there";
  struct Case {
    const wchar_t* name;
    Kind kind;
  } cases[] = {{L"locked.png", kRgb}, {L"readonly.bmp", kRgb}, {L"no-encoder.jp2", kRgb}, {L"empty.jpg", kRgb}};
  for (const Case& c : cases) {
    std::wstring path = dir.File(c.name);
    ASSERT_TRUE(qmtest::WriteFileBytes(path, old));
    CImage* image = MakePicture(c.kind, path);
    HANDLE lock = INVALID_HANDLE_VALUE;
    if (std::wstring(c.name) == L"locked.png")
      lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (std::wstring(c.name) == L"readonly.bmp") SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    if (std::wstring(c.name) == L"empty.jpg") image->Destroy();  // as after a failed decode
    EXPECT_FALSE(theApp.SaveImage(path.c_str(), image, true, false, nullptr)) << qmtest::Narrow(c.name);
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    std::vector<unsigned char> now = qmtest::ReadFileBytes(path);
    EXPECT_EQ(old, std::string(now.begin(), now.end())) << qmtest::Narrow(c.name);
    EXPECT_TRUE(image->modified) << qmtest::Narrow(c.name);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    image->Release();
  }
  EXPECT_EQ(4u, FolderNames(dir.path()).size());
  EXPECT_FALSE(theApp.SaveImage(L"Z:\\no such folder here\\x.png", MakePicture(kRgb, L"x.png"), false, false, nullptr));
}

// What each save's flush saw: the file flushed, its bytes, and what the
// target held at that moment.
struct FlushWatch {
  struct Seen {
    std::wstring temporary, target;
    std::vector<unsigned char> flushed, targetThen;
  };
  static std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
  }
  static void Flushed(const wchar_t* temporary, const wchar_t* target) {
    Log().push_back({temporary, target, qmtest::ReadFileBytes(temporary), qmtest::ReadFileBytes(target)});
  }
  FlushWatch() : previous(SetSavedFileFlushedHook(Flushed)) { Log().clear(); }
  ~FlushWatch() { SetSavedFileFlushedHook(previous); }
  SavedFileFlushed previous;
};

// Every save's file reaches the disk before it takes the old file's place,
// with metadata carried into it or without: a crash just after the move
// must find the whole new picture, never an empty or partial one.
TEST(PictureSavingTest, EverySaveIsOnDiskBeforeItReplacesTheOldFile) {
  InstallMetadataReader();
  qmtest::TempDir dir;
  std::wstring camera = CopyFixture(dir, "meta.jpg", L"camera.jpg");
  ASSERT_FALSE(camera.empty());
  const std::string old = "the picture that was there";
  struct Case {
    const wchar_t* name;
    bool fromCamera;  // decoded from the fixture with Exif, or made without metadata
  } cases[] = {{L"with-exif.jpg", true}, {L"bare.jpg", false}, {L"bare.png", false}, {L"camera.jpg", true}};
  for (const Case& c : cases) {
    std::wstring path = dir.File(c.name);
    if (path != camera) {
      ASSERT_TRUE(qmtest::WriteFileBytes(path, old));
    }
    std::vector<unsigned char> before = qmtest::ReadFileBytes(path);
    CImage* image = c.fromCamera ? DecodeFully(camera) : MakePicture(kRgb, path);
    ASSERT_NE(nullptr, image);
    {
      FlushWatch watch;
      ASSERT_TRUE(theApp.SaveImage(path.c_str(), image, false, false, nullptr)) << qmtest::Narrow(c.name);
      ASSERT_EQ(1u, FlushWatch::Log().size()) << qmtest::Narrow(c.name);
      const FlushWatch::Seen& seen = FlushWatch::Log()[0];
      EXPECT_EQ(path, seen.target) << qmtest::Narrow(c.name);
      EXPECT_EQ(dir.path(), seen.temporary.substr(0, seen.temporary.find_last_of(L'\\')));
      EXPECT_EQ(before, seen.targetThen) << qmtest::Narrow(c.name) << ": replaced before the flush";
      EXPECT_EQ(seen.flushed, qmtest::ReadFileBytes(path)) << qmtest::Narrow(c.name) << ": written after the flush";
    }
    MetadataHolder written;
    EXPECT_EQ(c.fromCamera, written.Load(path.c_str()) && HasPictureMetadata(&written)) << qmtest::Narrow(c.name);
    if (c.fromCamera) {
      theApp.ReleaseImage(image);
    } else {
      image->Release();
    }
  }
  EXPECT_EQ(4u, FolderNames(dir.path()).size());  // no temporary file left behind
}

TEST(PictureSavingTest, InPlaceSaveRetriesAReadOnlyFileAndReportsAFailedDecode) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"shot.png");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("old")));
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  CImage* image = MakePicture(kRgb, path);
  image->format = kFormatPng;
  ProgramTexts texts;
  qmtest::Ui() = {};
  EXPECT_TRUE(theApp.SaveImageInPlace(image, true, false, nullptr));
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
  EXPECT_EQ(0u, GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(image->modified);
  theApp.DropCachedImage(path.c_str());
  image->Release();

  std::wstring broken = CopyFixture(dir, "broken.jpg", L"broken.jpg");
  ASSERT_FALSE(broken.empty());
  std::vector<unsigned char> before = qmtest::ReadFileBytes(broken);
  CImage* failed = DecodeFully(broken);
  ASSERT_NE(nullptr, failed);
  EXPECT_FALSE(theApp.SaveImageInPlace(failed, true, false, nullptr));
  EXPECT_EQ(L"The picture could not be saved.", qmtest::Ui().lastText);
  EXPECT_EQ(1, qmtest::Ui().messageBoxes);
  EXPECT_EQ(before, qmtest::ReadFileBytes(broken));
  theApp.ReleaseImage(failed);
}

TEST(PictureSavingTest, JpegCopiesCarryTheSourcesMetadataOtherTargetsDoNot) {
  InstallMetadataReader();
  qmtest::TempDir dir;
  std::wstring source = CopyFixture(dir, "meta.jpg", L"meta.jpg");
  std::wstring xmpOnly = CopyFixture(dir, "xmp-only.jpg", L"xmp-only.jpg");
  ASSERT_FALSE(source.empty() || xmpOnly.empty());
  struct Case {
    std::wstring from, to;
    bool carried;
  } cases[] = {{source, dir.File(L"copy.jpg"), true},
               {xmpOnly, dir.File(L"xmp-copy.jpeg"), true},
               {source, dir.File(L"copy.png"), false}};
  for (const Case& c : cases) {
    CImage* image = DecodeFully(c.from);
    ASSERT_NE(nullptr, image);
    ASSERT_TRUE(theApp.SaveImage(c.to.c_str(), image, false, false, nullptr)) << qmtest::Narrow(c.to);
    MetadataHolder written;
    bool loaded = written.Load(c.to.c_str());
    EXPECT_EQ(c.carried, loaded && HasPictureMetadata(&written)) << qmtest::Narrow(c.to);
    theApp.ReleaseImage(image);
  }
  EXPECT_EQ(5u, FolderNames(dir.path()).size());
}

// The saver hands the metadata library only the encoded file's head and
// copies the scan after it: the result must be the library's own rewrite of
// the whole file, for a file whose scan reaches far past the first read.
TEST(PictureSavingTest, MetadataWrittenIntoTheHeadMatchesTheWholeFileRewrite) {
  InstallMetadataReader();
  qmtest::TempDir dir;
  CImage* noise = MakePicture(kRgb, dir.File(L"plain.jpg"), 800, 600);
  uint32_t seed = 12345;
  for (int y = 0; y < noise->height; y++) {
    uint8_t* row = noise->GetScanLine(y, true);
    for (int x = 0; x < noise->width * 3; x++) row[x] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  }
  std::wstring plain = dir.File(L"plain.jpg");
  ASSERT_TRUE(WritePictureFile(noise, plain.c_str()));
  noise->Release();
  const std::vector<unsigned char> encoded = qmtest::ReadFileBytes(plain);
  ASSERT_GT(encoded.size(), 256u * 1024);  // the scan goes on well past the head's first read
  for (const char* fixture : {"meta.jpg", "xmp-only.jpg"}) {
    std::wstring source = CopyFixture(dir, fixture, L"source.jpg");
    ASSERT_FALSE(source.empty());
    MetadataHolder whole, head;
    ASSERT_TRUE(whole.Load(source.c_str()) && head.Load(source.c_str())) << fixture;
    std::vector<uint8_t> expected(encoded.begin(), encoded.end());
    ASSERT_TRUE(CarryPictureMetadata(&whole, &expected)) << fixture;
    std::wstring target = dir.File(L"target.jpg");
    ASSERT_TRUE(qmtest::WriteFileBytes(target, std::string("left from before, longer than nothing")));
    ASSERT_TRUE(WriteJpegWithMetadata(&head, plain.c_str(), target.c_str())) << fixture;
    std::vector<unsigned char> written = qmtest::ReadFileBytes(target);
    EXPECT_EQ(expected.size(), written.size()) << fixture;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin(), written.end())) << fixture;
    EXPECT_TRUE(HasPictureMetadata(&head)) << fixture;
  }
  EXPECT_EQ(encoded, qmtest::ReadFileBytes(plain));
  // Something that is no JPEG is refused and the target left alone.
  std::wstring text = dir.File(L"text.jpg"), target = dir.File(L"kept.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(text, std::string("no picture at all")));
  ASSERT_TRUE(qmtest::WriteFileBytes(target, std::string("kept")));
  MetadataHolder holder;
  ASSERT_TRUE(holder.Load(dir.File(L"source.jpg").c_str()));
  EXPECT_FALSE(WriteJpegWithMetadata(&holder, text.c_str(), target.c_str()));
  EXPECT_EQ(std::vector<unsigned char>({'k', 'e', 'p', 't'}), qmtest::ReadFileBytes(target));
}

// A read of the metadata that failed, was never made (no reader yet) or is
// still under way must never pass for "the file has none": the save would
// then write the camera's picture without its Exif.
TEST(PictureSavingTest, AFailedMetadataReadStopsTheSaveAndIsReadAgain) {
  InstallMetadataReader();
  qmtest::TempDir dir;
  std::wstring camera = CopyFixture(dir, "meta.jpg", L"camera.jpg");
  ASSERT_FALSE(camera.empty());
  std::wstring copy = dir.File(L"copy.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(copy, std::string("kept")));
  auto carried = [&] {
    MetadataHolder written;
    return written.Load(copy.c_str()) && HasPictureMetadata(&written);
  };

  // Read before any reader was registered (the properties pane at the first
  // start): the holder is not taken for an empty one later.
  CImage* image = DecodeFully(camera);
  ASSERT_NE(nullptr, image);
  MetadataLoader reader = SetMetadataLoader(nullptr);
  EXPECT_FALSE(image->LoadMetadata());
  EXPECT_TRUE(image->MetadataReadFailed());
  EXPECT_FALSE(theApp.SaveImage(copy.c_str(), image, false, false, nullptr));
  EXPECT_EQ(std::vector<unsigned char>({'k', 'e', 'p', 't'}), qmtest::ReadFileBytes(copy));
  SetMetadataLoader(reader);
  EXPECT_TRUE(image->LoadMetadata());
  EXPECT_FALSE(image->MetadataReadFailed());

  // The file shared away from readers while the edited copy is saved.
  CImage* edited = MakePicture(kRgb, camera);
  HANDLE locked = CreateFileW(camera.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, locked);
  EXPECT_FALSE(theApp.SaveImage(copy.c_str(), edited, false, false, nullptr));
  EXPECT_TRUE(edited->MetadataReadFailed());
  EXPECT_FALSE(carried());
  CloseHandle(locked);
  EXPECT_TRUE(theApp.SaveImage(copy.c_str(), edited, false, false, nullptr));
  EXPECT_TRUE(carried());
  edited->Release();

  // A picture whose file is gone, or that is no picture the library knows,
  // has no metadata to lose: it is saved.
  for (const wchar_t* name : {L"gone.jpg", L"text.jpg"}) {
    std::wstring path = dir.File(name);
    if (std::wstring(name) == L"text.jpg") ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("no picture")));
    CImage* plain = MakePicture(kRgb, path);
    EXPECT_TRUE(theApp.SaveImage(copy.c_str(), plain, false, false, nullptr)) << qmtest::Narrow(name);
    EXPECT_FALSE(plain->MetadataReadFailed()) << qmtest::Narrow(name);
    EXPECT_FALSE(carried()) << qmtest::Narrow(name);
    plain->Release();
  }
  theApp.ReleaseImage(image);
}

// Two threads asking for one picture's metadata: the second waits for the
// first one's read instead of taking the empty holder for the answer.
TEST(PictureSavingTest, AMetadataReadUnderWayIsWaitedFor) {
  InstallMetadataReader();
  qmtest::TempDir dir;
  std::wstring camera = CopyFixture(dir, "meta.jpg", L"camera.jpg");
  ASSERT_FALSE(camera.empty());
  static MetadataLoader reader;
  static HANDLE inside, release;
  inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  reader = SetMetadataLoader([](const wchar_t* path, void (**deleter)(void*), bool* failed) -> void* {
    SetEvent(inside);
    WaitForSingleObject(release, 10000);
    return reader(path, deleter, failed);
  });
  CImage* image = DecodeFully(camera);
  ASSERT_NE(nullptr, image);
  struct Ask {
    static DWORD WINAPI Run(void* p) { return static_cast<CImage*>(p)->LoadMetadata() ? 1 : 0; }
  };
  HANDLE first = CreateThread(nullptr, 0, Ask::Run, image, 0, nullptr);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inside, 10000));
  HANDLE second = CreateThread(nullptr, 0, Ask::Run, image, 0, nullptr);
  // The second must not answer while the first one's read is held up.
  EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(second, 300));
  SetEvent(release);
  DWORD answers[2] = {};
  for (int i = 0; i < 2; i++) {
    HANDLE thread = i ? second : first;
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    GetExitCodeThread(thread, &answers[i]);
    CloseHandle(thread);
  }
  EXPECT_EQ(1u, answers[0]);
  EXPECT_EQ(1u, answers[1]);
  SetMetadataLoader(reader);
  CloseHandle(inside);
  CloseHandle(release);
  theApp.ReleaseImage(image);
}

TEST(PictureSavingTest, SaveAsOfAReducedPictureWritesTheFullSizeFile) {
  qmtest::TempDir dir;
  std::wstring path = CopyFixture(dir, "large.jpg", L"large.jpg");
  ASSERT_FALSE(path.empty());
  CImage* reduced = DecodeFully(path, 300, 200);
  ASSERT_NE(nullptr, reduced);
  ASSERT_LT(reduced->width, reduced->fullWidth);
  wchar_t chosen[MAX_PATH] = {};
  {
    ModalAnswers ok;  // the save-as dialog and the JPEG options take their defaults
    EXPECT_TRUE(theApp.SaveImageAs(reduced, chosen));
  }
  EXPECT_EQ(path, std::wstring(chosen));
  theApp.ReleaseImage(reduced);
  CImage* info = theApp.ReadImageInfo(path.c_str());
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(3000, info->fullWidth);
  EXPECT_EQ(2000, info->fullHeight);
  info->Release();
  EXPECT_EQ(1u, FolderNames(dir.path()).size());
}

TEST(PictureSavingTest, RotatedCopySharesMetadataAndIsModified) {
  CImage* image = MakePicture(kRgb, L"C:\\pictures\\turn.jpg");
  image->metadata = new MetadataHolder();
  CImage* turned = theApp.RotateImage(image, 90.0);
  ASSERT_NE(nullptr, turned);
  EXPECT_EQ(48, turned->width);
  EXPECT_EQ(64, turned->height);
  EXPECT_TRUE(turned->modified);
  EXPECT_EQ(image->metadata, turned->metadata);
  EXPECT_STREQ(image->path, turned->path);
  turned->Release();
  CImage* empty = new CImage(L"C:\\pictures\\none.jpg");
  EXPECT_EQ(nullptr, theApp.RotateImage(empty, 270.0));
  empty->Release();
  image->Release();
}

// Run by verify-saved-metadata.sh, which checks the files with exiftool:
// writes the copies into the folder named by QM_SAVING_OUT.
TEST(PictureSavingVerify, WriteCopiesForExiftool) {
  wchar_t out[MAX_PATH];
  if (!GetEnvironmentVariableW(L"QM_SAVING_OUT", out, MAX_PATH)) GTEST_SKIP() << "run by verify-saved-metadata.sh";
  std::wstring folder = out;
  CopyFileW(qmtest::FixturePath("app", "meta.jpg").c_str(), (folder + L"\\in-place.jpg").c_str(), FALSE);
  struct Case {
    const char* fixture;
    std::wstring from, to;
  } cases[] = {{"meta.jpg", qmtest::FixturePath("app", "meta.jpg"), folder + L"\\copy.jpg"},
               {"xmp-only.jpg", qmtest::FixturePath("app", "xmp-only.jpg"), folder + L"\\xmp-copy.jpg"},
               {"meta.jpg", qmtest::FixturePath("app", "meta.jpg"), folder + L"\\copy.tif"},
               {"meta.jpg", folder + L"\\in-place.jpg", folder + L"\\in-place.jpg"}};
  for (const Case& c : cases) {
    CImage* image = DecodeFully(c.from);
    ASSERT_NE(nullptr, image);
    ASSERT_TRUE(theApp.SaveImage(c.to.c_str(), image, false, false, nullptr)) << qmtest::Narrow(c.to);
    theApp.ReleaseImage(image);
  }

  // A picture taken with the camera turned, turned upright by the program:
  // losslessly in its file (a quarter turn, a mirror), and as pixels saved
  // to a copy.
  InstallMetadataReader();
  std::wstring sideways = qmtest::FixturePath("app", "turned.jpg");
  struct FileTurn {
    const wchar_t* name;
    int operation, angle;
  } turns[] = {{L"turned-file.jpg", FilterJpegTran::kRotate, 90},
               {L"flipped-file.jpg", FilterJpegTran::kFlipHorizontal, 0}};
  for (const FileTurn& t : turns) {
    std::wstring path = folder + L"\\" + t.name;
    ASSERT_TRUE(CopyFileW(sideways.c_str(), path.c_str(), FALSE));
    FilterJpegTran transform;
    transform.operation = t.operation;
    transform.angle = t.angle;
    ASSERT_TRUE(transform.TransformFile(path.c_str(), path.c_str())) << qmtest::Narrow(t.name);
    EXPECT_TRUE(TurnJpegFileMetadata(path.c_str(), t.operation, t.angle)) << qmtest::Narrow(t.name);
  }
  CImage* source = DecodeFully(sideways);
  ASSERT_NE(nullptr, source);
  std::wstring pixels = folder + L"\\turned-pixels.jpg";
  FilterRotate rotate;
  rotate.angle = 90.0;
  CImage* turned = NewEditedPicture(pixels.c_str(), source, rotate);
  ASSERT_TRUE(rotate.Apply(turned, source));
  EXPECT_TRUE(theApp.SaveImage(pixels.c_str(), turned, false, false, nullptr));
  turned->Release();
  theApp.ReleaseImage(source);
}

// Run by verify-saved-metadata.sh when it could mount a 64 KiB file system
// at the folder named by QM_SAVING_FULL: a save that does not fit keeps the
// old file and leaves nothing behind.
TEST(PictureSavingVerify, FullDiskKeepsTheOldFile) {
  wchar_t full[MAX_PATH];
  if (!GetEnvironmentVariableW(L"QM_SAVING_FULL", full, MAX_PATH)) GTEST_SKIP() << "run by verify-saved-metadata.sh";
  std::wstring path = std::wstring(full) + L"\\old.bmp";
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("the old picture")));
  CImage* image = MakePicture(kRgb, path, 400, 300);  // 360,000 bytes as BMP
  image->format = kFormatBmp;
  ProgramTexts texts;
  qmtest::Ui() = {};
  EXPECT_FALSE(theApp.SaveImageInPlace(image, true, false, nullptr));
  EXPECT_EQ(L"The picture could not be saved.", qmtest::Ui().lastText);
  std::vector<unsigned char> kept = qmtest::ReadFileBytes(path);
  EXPECT_EQ(std::string("the old picture"), std::string(kept.begin(), kept.end()));
  EXPECT_EQ(std::vector<std::wstring>{L"old.bmp"}, FolderNames(full));
  EXPECT_TRUE(image->modified);
  image->Release();
}

}  // namespace

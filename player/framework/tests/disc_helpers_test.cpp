#include <gtest/gtest.h>

#include <vector>

#include "disc_helpers.h"
#include "support/qmtest.h"

namespace {

TEST(DiscHelpersTest, PathsVersionsAndDrives) {
  EXPECT_EQ(NormalizeLibraryPath(L"C:/a/./b/../c.ax"), CStringW(L"C:\\a\\c.ax"));

  qmtest::TempDir dir;
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"plain.ax"), std::string("no version here")));
  EXPECT_EQ(GetFileVersionNumber(dir.File(L"plain.ax").c_str()), 0u);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_NE(GetFileVersionNumber(CStringW(system) + L"\\kernel32.dll"), 0u);

  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"avseq01.dat"), std::string("x")));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"avseq02.dat"), std::string("x")));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"music01.dat"), std::string("x")));
  CAtlList<CStringW> files;
  std::wstring pattern = dir.path() + L"/avseq??.dat";
  FindFilesMatching(pattern.c_str(), files);
  ASSERT_EQ(files.GetCount(), 2u);
  CStringW first = files.GetHead();
  EXPECT_EQ(first.Find(L'/'), -1);
  EXPECT_NE(first.Find(L"avseq0"), -1);

  // The system drive is a hard disk: no disc, and the list is emptied.
  files.AddTail(L"stale");
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(DetectDiscType(windows[0], files), DiscNone);
  EXPECT_TRUE(files.IsEmpty());

  UnloadExternalObjects();
  EXPECT_TRUE(ExternalObjectLibraries.IsEmpty());
}

// The control field is the low nibble of its byte, the ADR the high one
// (ADR 1 on every track here). A data track among audio ones, as on a
// mixed-mode or enhanced disc, is left out; a disc of data tracks only has
// no audio tracks to play.
TEST(DiscHelpersTest, AudioTracksAreTheTracksWithoutTheDataBit) {
  struct Case {
    std::vector<BYTE> controlAdr;
    std::vector<const wchar_t*> files;
  } const cases[] = {
      {{0x10, 0x11, 0x14}, {L"E:\\track01.cda", L"E:\\track02.cda"}},  // pre-emphasis is still audio
      {{0x14, 0x10}, {L"E:\\track02.cda"}},                             // enhanced CD: data first
      {{0x14}, {}},                                                     // data CD
      {{0x16, 0x1C}, {}},                                               // copy permitted, four-channel bits beside data
      {{0x12, 0x18}, {L"E:\\track01.cda", L"E:\\track02.cda"}},
  };
  for (const Case& c : cases) {
    CdToc toc = {};
    toc.firstTrack = 1;
    toc.lastTrack = BYTE(c.controlAdr.size());
    for (size_t i = 0; i < c.controlAdr.size(); ++i) {
      toc.tracks[i].controlAdr = c.controlAdr[i];
      toc.tracks[i].trackNumber = BYTE(i + 1);
    }
    CAtlList<CStringW> files;
    AppendAudioTrackFiles(toc, L"E:", files);
    std::vector<CStringW> got;
    for (POSITION pos = files.GetHeadPosition(); pos;) got.push_back(files.GetNext(pos));
    ASSERT_EQ(got.size(), c.files.size()) << "first control byte " << int(c.controlAdr[0]);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], CStringW(c.files[i]));
  }
}

}  // namespace

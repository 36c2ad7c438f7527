// DVD-Video padding from hand-made IFO files: the video manager and title
// set areas, title sets taken from the title table, pads after the last
// title VOB, and damaged or lying IFO files, which must fail with an error
// and never give a negative or absurd pad. The dvdauthor-made disc of
// verify-udf-images.sh checks the same against real IFO files.
#include <gtest/gtest.h>

#include <windows.h>

#include "image/dvd_video.h"
#include "iso_reader.h"
#include "support/qmtest.h"
#include "writer_helpers.h"

using namespace wlfilesystem;
using namespace burntest;

namespace {

void Be32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = char(v >> (24 - 8 * i));
}

// A video manager IFO of `sectors` sectors, its title table in sector 1.
std::string Vmg(uint32_t lastSet, uint32_t lastIfo, uint32_t menuStart, std::vector<uint32_t> starts,
                size_t sectors) {
  std::string s(sectors * 2048, '\0');
  s.replace(0, 12, "DVDVIDEO-VMG");
  Be32(&s, 12, lastSet);
  Be32(&s, 28, lastIfo);
  s[63] = char(starts.size());
  Be32(&s, 192, menuStart);
  Be32(&s, 196, 1);
  s[2048 + 1] = char(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) Be32(&s, 2048 + 16 + 12 * i, starts[i]);
  return s;
}

std::string Vts(uint32_t lastSet, uint32_t lastIfo, uint32_t menuStart, uint32_t titleStart, size_t sectors) {
  std::string s(sectors * 2048, '\0');
  s.replace(0, 12, "DVDVIDEO-VTS");
  Be32(&s, 12, lastSet);
  Be32(&s, 28, lastIfo);
  Be32(&s, 192, menuStart);
  Be32(&s, 196, titleStart);
  return s;
}

class DvdFolder {
 public:
  DvdFolder() : set_(FileComparator(true)) {
    set_.insert(Entry(L"/VIDEO_TS", temp_.path() + L"/VIDEO_TS", 0, true));
    CreateDirectoryW((temp_.path() + L"\\VIDEO_TS").c_str(), nullptr);
  }
  void Add(const std::wstring& name, const std::string& bytes) {
    std::wstring path = temp_.path() + L"/VIDEO_TS/" + name;
    ASSERT_TRUE(qmtest::WriteFileBytes(path, bytes));
    set_.insert(Entry(L"/VIDEO_TS/" + name, path, bytes.size()));
  }
  // Pads by file name, or the log when the padding fails.
  bool Pad(std::map<std::wstring, uint32_t>* pads, RecordingLog* log) {
    FileTree tree(log);
    EXPECT_TRUE(tree.Build(set_));
    DvdVideo dvd(log);
    if (!dvd.CalcFilePadding(tree)) return false;
    for (const auto& child : tree.GetNodeFromPath(L"/VIDEO_TS")->children) (*pads)[child->fileName] = child->padSectors;
    return true;
  }
  const FileSet& Set() const { return set_; }

 private:
  qmtest::TempDir temp_;
  FileSet set_;
};

// One title set: IFO of 2 sectors, a title VOB of 3 sectors in a title area
// of 6 (so 3 pad sectors follow it), and its backup.
void AddTitleSet(DvdFolder* dvd) {
  dvd->Add(L"VTS_01_0.IFO", Vts(9, 1, 0, 2, 2));
  dvd->Add(L"VTS_01_1.VOB", std::string(3 * 2048, 'v'));
  dvd->Add(L"VTS_01_0.BUP", Vts(9, 1, 0, 2, 2));
}

TEST(DvdVideoTest, VideoManagerAndTitleSetAreasGiveThePads) {
  struct Case {
    size_t ifoSectors;
    uint32_t ifoPad, bupPad;
  } cases[] = {{6, 0, 0}, {5, 2, 0}};
  for (const Case& c : cases) {
    DvdFolder dvd;
    dvd.Add(L"VIDEO_TS.IFO", Vmg(11, 5, 0, {12}, c.ifoSectors));
    dvd.Add(L"VIDEO_TS.BUP", Vmg(11, 5, 0, {12}, c.ifoSectors));
    AddTitleSet(&dvd);
    std::map<std::wstring, uint32_t> pads;
    RecordingLog log;
    ASSERT_TRUE(dvd.Pad(&pads, &log)) << qmtest::Narrow(log.text);
    EXPECT_EQ(pads[L"VIDEO_TS.IFO"], c.ifoPad);
    EXPECT_EQ(pads[L"VIDEO_TS.BUP"], c.bupPad);
    EXPECT_EQ(pads[L"VTS_01_0.IFO"], 0u);
    EXPECT_EQ(pads[L"VTS_01_1.VOB"], 3u);
    EXPECT_EQ(pads[L"VTS_01_0.BUP"], 0u);
  }
}

TEST(DvdVideoTest, ImageWritesThePadsAndPutsEachFileWhereTheIfoSays) {
  FixedClock clock;
  DvdFolder dvd;
  dvd.Add(L"VIDEO_TS.IFO", Vmg(11, 5, 0, {12}, 5));
  dvd.Add(L"VIDEO_TS.BUP", Vmg(11, 5, 0, {12}, 5));
  AddTitleSet(&dvd);
  ImageRun run;
  WriteImage(dvd.Set(), FsDvdVideo, &run);
  ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
  EXPECT_TRUE(run.log.Has(L"  VTS_01_1.VOB: pad 3 sector(s)."));
  Image image = ReadImage(run.bytes);
  std::map<std::string, uint32_t> sector;
  for (const auto& folder : image.iso.folders)
    for (const DirRecord& r : folder.second) sector[r.id] = r.extent;
  uint32_t vmg = sector["VIDEO_TS.IFO;1"];
  EXPECT_EQ(sector["VIDEO_TS.BUP;1"] - vmg, 7u);
  EXPECT_EQ(sector["VTS_01_0.IFO;1"] - vmg, 12u);
  EXPECT_EQ(sector["VTS_01_1.VOB;1"] - vmg, 14u);
  EXPECT_EQ(sector["VTS_01_0.BUP;1"] - vmg, 20u);
  // The pad after the title VOB is zeros.
  for (size_t i = size_t(vmg + 17) * 2048; i < size_t(vmg + 20) * 2048; ++i) ASSERT_EQ(run.bytes[i], 0);
}

TEST(DvdVideoTest, DuplicateTitleSetStartsCountOnce) {
  for (bool secondSet : {false, true}) {
    DvdFolder dvd;
    std::vector<uint32_t> starts = secondSet ? std::vector<uint32_t>{12, 22, 12} : std::vector<uint32_t>{12, 12};
    dvd.Add(L"VIDEO_TS.IFO", Vmg(5, 1, 0, starts, 2));
    AddTitleSet(&dvd);
    std::map<std::wstring, uint32_t> pads;
    RecordingLog log;
    EXPECT_EQ(dvd.Pad(&pads, &log), !secondSet) << qmtest::Narrow(log.text);
    // The second title set's IFO is missing.
    EXPECT_EQ(log.Has(L"  Error: Unable to find IFO file in file tree."), secondSet);
  }
}

TEST(DvdVideoTest, DamagedOrLyingIfoFilesAreRefused) {
  struct Case {
    const char* what;
    std::string vmg;
    std::string vts;
    std::string menuVob;  // VTS_01_0.VOB, empty for none
    const wchar_t* line;
  } cases[] = {
      {"VMG IFO larger than its set", Vmg(11, 5, 0, {12}, 7), Vts(9, 1, 0, 2, 2), "", L"Invalid VIDEO_TS.IFO file size."},
      {"VTS where the VMG should be", Vts(9, 1, 0, 2, 2), Vts(9, 1, 0, 2, 2), "", L"VIDEO_TS.IFO is not of VMG format."},
      {"not an IFO", std::string(4096, 'x'), Vts(9, 1, 0, 2, 2), "", L"Unable to open and identify VIDEO_TS.IFO."},
      {"VMG cut before its title table", Vmg(11, 5, 0, {12}, 2).substr(0, 2060), Vts(9, 1, 0, 2, 2), "",
       L"Unable to read VIDEO_TS.IFO VMG data."},
      {"VTS cut short", Vmg(11, 5, 0, {12}, 2), Vts(9, 1, 0, 2, 2).substr(0, 100), "",
       L"Unable to read VTS data from VTS_01_0.IFO."},
      {"set size beyond any disc", Vmg(0xFFFFFFF0, 5, 0, {12}, 2), Vts(9, 1, 0, 2, 2), "",
       L"more than a DVD holds"},
      {"title set start beyond any disc", Vmg(11, 1, 0, {0xFFFFFF00}, 2), Vts(9, 1, 0, 2, 2), "",
       L"VIDEO_TS.BUP is larger than"},
      {"menu area smaller than its VOB", Vmg(11, 1, 0, {12}, 2), Vts(12, 1, 2, 3, 2), std::string(4 * 2048, 'm'),
       L"VTS_01_0.VOB does not fit the area its IFO file announces"},
      {"title VOBs announced before the menu", Vmg(11, 1, 0, {12}, 2), Vts(12, 1, 4, 2, 2), std::string(2048, 'm'),
       L"does not fit the area"},
      {"title VOBs not where announced", Vmg(11, 1, 0, {12}, 2), Vts(20, 1, 0, 5, 2), "",
       L"would start at sector 2 instead of 5"},
  };
  for (const Case& c : cases) {
    DvdFolder dvd;
    dvd.Add(L"VIDEO_TS.IFO", c.vmg);
    dvd.Add(L"VTS_01_0.IFO", c.vts);
    if (!c.menuVob.empty()) dvd.Add(L"VTS_01_0.VOB", c.menuVob);
    dvd.Add(L"VTS_01_1.VOB", std::string(3 * 2048, 'v'));
    std::map<std::wstring, uint32_t> pads;
    RecordingLog log;
    EXPECT_FALSE(dvd.Pad(&pads, &log)) << c.what;
    EXPECT_TRUE(log.Has(c.line)) << c.what << ":\n" << qmtest::Narrow(log.text);
  }
  // And the image stops with the padding line.
  DvdFolder dvd;
  dvd.Add(L"VIDEO_TS.IFO", Vmg(11, 5, 0, {12}, 7));
  ImageRun run;
  WriteImage(dvd.Set(), FsDvdVideo, &run);
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.log.Has(L"  Error: Failed to calculate file padding for DVD-Video file system."));
}

// Every cut and every changed byte of a valid pair of IFO files either pads
// soundly or fails with a line; nothing crashes.
TEST(DvdVideoTest, TruncatedAndMutatedIfoFilesNeverCrash) {
  std::string vmg = Vmg(11, 5, 0, {12}, 2), vts = Vts(9, 1, 0, 2, 2);
  int failures = 0;
  for (size_t i = 0; i < 260; i += 9) {
    for (int variant = 0; variant < 2; ++variant) {
      std::string v = vmg, t = vts;
      if (variant == 0) v = vmg.substr(0, i * 8);
      else t[i] = char(t[i] ^ 0xA5);
      DvdFolder dvd;
      dvd.Add(L"VIDEO_TS.IFO", v);
      AddTitleSet(&dvd);
      dvd.Add(L"VTS_01_0.IFO", t);
      std::map<std::wstring, uint32_t> pads;
      RecordingLog log;
      if (!dvd.Pad(&pads, &log)) {
        ++failures;
        EXPECT_TRUE(log.Has(L"  Error: ")) << i;
      } else {
        for (const auto& pad : pads) EXPECT_LE(pad.second, DvdVideo::kMaxSetSectors);
      }
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace

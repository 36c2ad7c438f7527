// Reading D2V projects: the frame lists of the documented cases, refused
// projects, the limits, file names, and mutated text that must never crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "d2v_project.h"

namespace {

using d2v::Project;

// Feeds project text built in memory to the parser and checks the resulting fields, frame pairs
// and refusals. Settings supplies the block of setting lines, ProjectText wraps it with a header,
// one file and a GOP list, and FramesOf flattens the parsed frames for comparison. Most tests vary
// one part of such a text, so a change to these builders reaches nearly every case below. The path
// test needs no project text, only the project's own path.
std::string Settings(int fieldOperation = 0, const std::string& luminance = "Luminance=128,0") {
  return "Stream_Type=0\niDCT_Algorithm=1\nYUVRGB_Scale=1\n" + luminance +
         "\nPicture_Size=0,0,0,0,0,0\nField_Operation=" + std::to_string(fieldOperation) +
         "\nFrame_Rate=25000\nLocation=0,0,0,0\n\n";
}

std::string ProjectText(const std::string& list, int fieldOperation = 0) {
  return "DVD2AVIProjectFile\n1\n5 a.m2v\n\n" + Settings(fieldOperation) + list + "\n";
}

using Frames = std::vector<std::pair<uint32_t, uint32_t>>;
// Each pair holds the picture giving the top field, then the one giving the bottom field, so {1,
// 0} weaves the top of picture 1 with the bottom of picture 0.
Frames FramesOf(const Project& p) {
  Frames out;
  for (const auto& f : p.frames) out.emplace_back(f.top, f.bottom);
  return out;
}

// Also covers loose spelling: text after a setting's value and blanks before its name are
// accepted. A GOP line is 7, file index, position, then one code per picture. The position is
// hexadecimal and counts 2048-byte units, so 1A gives 26 * 2048 = 53248. The second GOP starts at
// picture 4 because the first holds four codes.
TEST(D2VProject, ReadsSettingsFilesAndGops) {
  const std::string text =
      "DVD2AVIProjectFile\n2\n9 first.mpg\n12 sub\\sec.mpg\n\nStream_Type=1,extra\n  iDCT_Algorithm=3\n"
      "YUVRGB_Scale=0\nLuminance=256,-16\nPicture_Size=8,0,16,2,0,0\nField_Operation=0\n"
      "Frame_Rate=29970\nLocation=0,0,1,1F\n\n7 0 0 2 2 2 2\n7 1 1A 2 2 2 2\n9\n";
  Project p;
  ASSERT_TRUE(d2v::ParseProject(text, p));
  EXPECT_EQ(p.files, (std::vector<std::string>{"first.mpg", "sub\\sec.mpg"}));
  EXPECT_EQ(p.streamType, 1);
  EXPECT_EQ(p.idct, 3);
  EXPECT_EQ(p.luminanceGain, 256);
  EXPECT_EQ(p.luminanceOffset, -16);
  EXPECT_EQ(p.cropTop, 8);
  EXPECT_EQ(p.cropLeft, 16);
  EXPECT_EQ(p.cropRight, 2);
  EXPECT_EQ(p.frameRate, 29970);
  ASSERT_EQ(p.gops.size(), 2u);
  EXPECT_EQ(p.gops[1].firstPicture, 4u);
  EXPECT_EQ(p.gops[1].file, 1);
  EXPECT_EQ(p.gops[1].position, 0x1A * 2048);
  EXPECT_EQ(p.pictureCount, 8u);
}

struct FrameCase {
  const char* name;
  int fieldOperation;
  std::string list;
  Frames frames;
  bool topFieldFirst, fullFrame;
};

// The last two pictures of a list never reach a frame: five codes leave pictures 0 to 2. Code 3
// shows its picture's top field twice, so picture 0 fills frame 0 and lends its top to frame 1,
// shifting every later pair. Field operation 2 pairs each bottom field with the next picture's
// top. Operation 1 drops one picture in five, here 2 and 7. A 9 ends the list, so the codes after
// it don't count.
TEST(D2VProject, BuildsFrameLists) {
  const FrameCase cases[] = {
      {"five top-first pictures", 0, "7 0 0 2 2 2 2 2 9", {{0, 0}, {1, 1}, {2, 2}}, true, true},
      {"repeated top field", 0, "7 0 0 3 0 0 0 0 0", {{0, 0}, {0, 1}, {1, 2}, {2, 3}}, true, false},
      {"opposite field order", 2, "7 0 0 2 2 2 2 2 2", {{1, 0}, {2, 1}, {3, 2}}, false, false},
      {"film without repeats", 1, "7 0 0 0 0 0 0 0 0 0 0 0 0 0", {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {8, 8}},
       false, true},
      {"8 is a picture code", 0, "7 0 0 8 8 8 8 9 2 2", {{0, 0}, {1, 1}}, false, true},
  };
  for (const auto& c : cases) {
    Project p;
    ASSERT_TRUE(d2v::ParseProject(ProjectText(c.list, c.fieldOperation), p)) << c.name;
    EXPECT_EQ(FramesOf(p), c.frames) << c.name;
    EXPECT_EQ(p.topFieldFirst, c.topFieldFirst) << c.name;
    EXPECT_EQ(p.fullFrame, c.fullFrame) << c.name;
  }
}

// The three fields of picture 2 spread over frames 2 and 3, which leaves picture 3 split between
// frames 3 and 4. Frame 3 therefore shares in both directions.
TEST(D2VProject, MarksFramesSharingAPicture) {
  Project p;
  ASSERT_TRUE(d2v::ParseProject(ProjectText("7 0 0 0 0 3 0 0 0 0"), p));
  // Must stop the test on a mismatch, since the loop below indexes five-element arrays by the
  // frame count.
  ASSERT_EQ(FramesOf(p), (Frames{{0, 0}, {1, 1}, {2, 2}, {2, 3}, {3, 4}}));
  const bool next[] = {false, false, true, true, false};
  const bool previous[] = {false, false, false, true, true};
  for (size_t i = 0; i < p.frames.size(); ++i) {
    EXPECT_EQ(p.frames[i].sharesWithNext, next[i]) << i;
    EXPECT_EQ(p.frames[i].sharesWithPrevious, previous[i]) << i;
  }
}

// The filter line begins with the same letters as the luminance line, so matching on that prefix
// alone would take 5 and 10 as gain and offset.
TEST(D2VProject, LuminanceFilterLineLeavesLuminanceAlone) {
  Project p;
  std::string text = "DVD2AVIProjectFile\n1\n5 a.m2v\n" + Settings(0, "Luminance_Filter=5,10") + "7 0 0 0 0 0 0";
  ASSERT_TRUE(d2v::ParseProject(text, p));
  EXPECT_FALSE(p.LuminanceAdjusted());
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(D2VProject, RefusesBadAndOversizedProjects) {
  const std::string good = ProjectText("7 0 0 0 0 0 0");
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    // Changes the first match only. If `from` is absent, find gives npos and replace throws, so a
    // stale pattern can't go unnoticed.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // The base project has four pictures and so two frames; "no frames left" cuts it to two
  // pictures, which leaves none. In "name of 260" only the stated length changes, not the name
  // itself.
  const std::pair<const char*, std::string> cases[] = {
      {"header", replace("DVD2AVIProjectFile", "DVD2AVIProjectFil_")},
      {"no file count", replace("\n1\n", "\nx\n")},
      {"no files", replace("\n1\n", "\n0\n")},
      {"257 files", replace("\n1\n", "\n257\n")},
      {"name of 260", replace("5 a.m2v", "260 a.m2v")},
      {"idct line", replace("iDCT_Algorithm=1", "iDCT=1")},
      {"scale line", replace("YUVRGB_Scale=1\n", "")},
      {"luminance", replace("Luminance=128,0", "Luminance=128")},
      {"picture size", replace("Picture_Size=0,0,0,0,0,0", "Picture_Size=0,0,0,0,0")},
      {"frame rate", replace("Frame_Rate=25000", "Frame_Rate=x")},
      {"location", replace("Location=0,0,0,0", "Location=0,0,0,G")},
      {"huge number", replace("Frame_Rate=25000", "Frame_Rate=99999999999")},
      {"ends in settings", good.substr(0, good.find("Field_Operation"))},
      {"no GOP", replace("7 0 0 0", "0 0 0 0")},
      {"GOP in no file", replace("7 0 0 0", "7 1 0 0")},
      {"no frames left", replace("7 0 0 0 0 0 0", "7 0 0 0 0")},
      {"GOP of 1,024 pictures", ProjectText("7 0 0 " + Repeat("0 ", 1024) + "7 0 1 0 0 0")},
      {"1,000,001 GOPs", ProjectText(Repeat("7 0 0 0 ", 1000001))},
      {"2,000,003 pictures", ProjectText("7 0 0 " + Repeat("0 ", 2000003))},
  };
  for (const auto& [name, text] : cases) {
    Project p;
    EXPECT_FALSE(d2v::ParseProject(text, p)) << name;
  }
  // The other side of the GOP limit: 1,023 pictures pass with the same second GOP that follows the
  // refused 1,024.
  Project p;
  EXPECT_TRUE(d2v::ParseProject(ProjectText("7 0 0 " + Repeat("0 ", 1023) + "7 0 1 0 0 0"), p));
}

// Relative names join the project's folder and full drive paths stay as they are. An empty result
// means refusal, as for network and device paths, a drive without a root, and stream names.
// Reserved device names are refused in either case, in a subfolder and with an extension.
TEST(D2VProject, ResolvesFileNamesSafely) {
  const std::string project = "C:\\media\\show.d2v";
  const std::pair<const char*, const char*> cases[] = {
      {"clip.m2v", "C:\\media\\clip.m2v"},
      {"sub\\clip.m2v", "C:\\media\\sub\\clip.m2v"},
      {"D:\\other\\clip.m2v", "D:\\other\\clip.m2v"},
      {"\\\\server\\share\\clip.m2v", ""},
      {"//server/share/clip.m2v", ""},
      {"\\\\?\\C:\\clip.m2v", ""},
      {"\\\\.\\PhysicalDrive0", ""},
      {"C:clip.m2v", ""},
      {"clip.m2v:stream", ""},
      {"CON", ""},
      {"sub\\nul.m2v", ""},
      {"COM1.mpg", ""},
      {"", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(d2v::ResolveMediaPath(project, name), expected) << name;
}

// Truncated and mutated projects: parsing ends with a result, whatever it is.
TEST(D2VProject, MutatedProjectsNeverCrash) {
  const std::string good =
      "DVD2AVIProjectFile\n2\n5 a.m2v\n5 b.m2v\n" + Settings(0) + "7 0 0 2 3 0 1 2\n7 1 2 2 2 2 2 2 3 1\n9\n";
  std::mt19937 rng(44);
  const char alphabet[] = "0123456789 \n=,-7X9";
  // Tries every proper prefix, from the empty text to one character short of the whole.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    Project p;
    d2v::ParseProject(good.substr(0, cut), p);
  }
  for (int round = 0; round < 3000; ++round) {
    std::string t = good;
    int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The modulus can't be zero: six edits erase at most 48 characters, far fewer than the text
      // holds.
      size_t at = rng() % t.size();
      switch (rng() % 3) {
        // The - 1 keeps the string's terminating null out of the choice.
        case 0: t[at] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
        case 1: t.erase(at, 1 + rng() % 8); break;
        // The inserted number may be negative or ten digits long, and may join digits beside it
        // into one too large for 32 bits.
        default: t.insert(at, std::to_string(int(rng())));
      }
    }
    Project p;
    // Either result is fine, but an accepted project must have frames, and both picture numbers of
    // each must lie below pictureCount.
    if (d2v::ParseProject(t, p)) {
      ASSERT_FALSE(p.frames.empty());
      for (const auto& f : p.frames) ASSERT_LT(std::max(f.top, f.bottom), p.pictureCount);
    }
  }
}

}  // namespace

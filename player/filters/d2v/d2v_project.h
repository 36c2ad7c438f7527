// D2V projects: the text file an MPEG-2 indexing tool writes for a set of
// MPEG-2 files. It lists the files (played as one concatenated stream),
// eight setting lines, and one code per coded picture grouped by GOP, each
// GOP with the file and 2048-byte sector where it starts:
//
//   DVD2AVIProjectFile
//   <file count>
//   <name length> <name>            one line per file
//   Stream_Type=<0 elementary video, else program stream>
//   iDCT_Algorithm=<1..4>
//   YUVRGB_Scale=<n>                (RGB output only; unused here)
//   Luminance=<gain>,<offset>       or Luminance_Filter=<a>,<b> (no effect)
//   Picture_Size=<top>,<bottom>,<left>,<right>,<n>,<n>   crops
//   Field_Operation=<0 as coded, 1 film, 2 opposite field order>
//   Frame_Rate=<frames per 1000 seconds>
//   Location=<n>,<hex>,<n>,<hex>    (unused)
//   7 <file> <sector hex> <code> <code> ... 7 <file> <sector hex> ... 9
//
// A picture code has bit 1 = top field first, bit 0 = repeat first field;
// 7 opens a GOP, 9 or more ends the list. ParseProject reads the text and
// builds the frame list: which picture gives the top and which the bottom
// field of every output frame. Parsing holds the limits of the decoder's
// tables (256 files, names under 260 characters, 1,000,000 GOPs and frames,
// 1,023 pictures in a GOP) so a hostile project is refused, not obeyed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace d2v {

constexpr int kMaxFiles = 256;
constexpr int kMaxNameLength = 259;
constexpr uint32_t kMaxGops = 1000000;
constexpr uint32_t kMaxFrames = 1000000;
// The frame cache holds a GOP's pictures plus one.
constexpr uint32_t kMaxGopPictures = 1023;
// Projects are read whole; a full million-GOP index stays well below this.
constexpr uint64_t kMaxProjectBytes = 128u << 20;

struct Gop {
  uint32_t firstPicture;  // number of picture codes before the GOP
  int32_t file;
  int64_t position;       // byte position in that file
};

struct FrameRecord {
  uint32_t top;  // picture giving the top field
  uint32_t bottom;
  bool sharesWithNext;
  bool sharesWithPrevious;
};

struct Project {
  std::vector<std::string> files;  // names as written in the project
  int streamType = 0;              // 0 elementary, else program stream
  int idct = 1;
  int luminanceGain = 128, luminanceOffset = 0;
  int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
  int fieldOperation = 0;
  int frameRate = 0;  // frames per 1000 seconds
  std::vector<Gop> gops;
  std::vector<FrameRecord> frames;  // output frames, trimmed
  uint32_t pictureCount = 0;
  bool topFieldFirst = false;  // first-field order flag
  bool fullFrame = true;       // every frame takes both fields from one picture

  bool LuminanceAdjusted() const { return luminanceGain != 128 || luminanceOffset != 0; }
};

// Parses project text; false when a required part is missing or malformed,
// a limit is passed, or no frame is left after trimming.
bool ParseProject(const std::string& text, Project& project);

// Builds `project.frames` and the flags from the picture codes (bit 1 top
// field first, bit 0 repeat) and the field operation; false past the limit.
bool BuildFrameList(const std::vector<uint8_t>& codes, Project& project);

// The path a project's file name opens: relative names are taken from the
// project's folder. Network (\\server\share) and device (\\.\, \\?\, CON,
// COM1, ...) names are refused (empty result), so a downloaded project
// cannot make the player reach shares or devices.
std::string ResolveMediaPath(const std::string& projectPath, const std::string& name);

}  // namespace d2v

// Reading D2V project text (see d2v_project.h). The reader keeps the
// behaviour of a stream read with scanf-style conversions: numbers skip
// leading white space, a setting line is the next line with something on
// it, and the picture list simply ends at the first unreadable number.
#include "d2v_project.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace d2v {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A read cursor over the project text.
class Cursor {
 public:
  explicit Cursor(const std::string& text) : s_(text) {}

  // Up to `count` characters, stopping after a line end (which is dropped).
  std::string ReadUpTo(size_t count) {
    std::string out;
    while (out.size() < count && pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '\n') break;
      out += c;
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return out;
  }

  // The next line holding something other than white space, leading white
  // space removed; lines are cut at 255 characters like a fixed buffer.
  bool ReadNonBlankLine(std::string& line) {
    while (pos_ < s_.size()) {
      std::string raw = ReadUpTo(255);
      size_t first = 0;
      while (first < raw.size() && IsSpace(raw[first])) ++first;
      if (first < raw.size()) {
        line = raw.substr(first);
        return true;
      }
    }
    return false;
  }

  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }
  bool ReadInt(int& value) { return ScanNumber(s_, pos_, 10, value); }
  bool ReadHex(int64_t& value) {
    int v = 0;
    size_t save = pos_;
    if (!ScanNumber(s_, pos_, 16, v)) return false;
    value = int64_t(uint32_t(v));
    return pos_ != save;
  }

  // scanf's %d / %X on `text` from `pos`: white space, a sign, digits (hex
  // allows a 0x prefix). Values outside 32 bits fail instead of wrapping.
  static bool ScanNumber(const std::string& text, size_t& pos, int base, int& value) {
    size_t p = pos;
    while (p < text.size() && IsSpace(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    if (base == 16 && p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        p + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[p + 2])))
      p += 2;
    int64_t v = 0;
    size_t digits = 0;
    for (; p < text.size(); ++p, ++digits) {
      unsigned char c = static_cast<unsigned char>(text[p]);
      int d = std::isdigit(c) ? c - '0' : (base == 16 && std::isxdigit(c)) ? std::tolower(c) - 'a' + 10 : -1;
      if (d < 0) break;
      v = v * base + d;
      if (v > 0xFFFFFFFFll) return false;
    }
    if (digits == 0) return false;
    if (base == 10 && v > (negative ? 2147483648ll : 2147483647ll)) return false;
    value = int(negative ? -v : v);
    pos = p;
    return true;
  }

 private:
  const std::string& s_;
  size_t pos_ = 0;
};

// Matches `line` against a scanf-style pattern of literals, %d and %X
// (white space in the pattern matches any run of white space, also none);
// true when every conversion was made.
bool MatchLine(const std::string& line, const char* pattern, int* values, int count) {
  size_t pos = 0;
  int made = 0;
  for (const char* f = pattern; *f; ++f) {
    if (f[0] == '%' && (f[1] == 'd' || f[1] == 'X')) {
      if (made == count || !Cursor::ScanNumber(line, pos, f[1] == 'd' ? 10 : 16, values[made])) break;
      ++made;
      ++f;
    } else if (IsSpace(*f)) {
      while (pos < line.size() && IsSpace(line[pos])) ++pos;
    } else {
      if (pos >= line.size() || line[pos] != *f) break;
      ++pos;
    }
  }
  return made == count;
}

bool ReadSetting(Cursor& in, const char* pattern, int* values, int count) {
  std::string line;
  return in.ReadNonBlankLine(line) && MatchLine(line, pattern, values, count);
}

// The picture list after the settings; codes beyond what the frame list
// can hold make the project too large.
bool ReadPictureList(Cursor& in, Project& project, std::vector<uint8_t>& codes) {
  const size_t maxCodes = size_t(kMaxFrames) * 2 + 2;
  int value = 0;
  while (in.ReadInt(value) && value < 9) {
    if (value == 7) {
      int file = 0;
      int64_t sector = 0;
      if (!in.ReadInt(file)) break;
      in.SkipSpace();
      if (!in.ReadHex(sector)) break;
      if (project.gops.size() >= kMaxGops) return false;
      project.gops.push_back(Gop{uint32_t(codes.size()), file, sector * 2048});
      if (!in.ReadInt(value)) break;
    }
    if (codes.size() >= maxCodes) return false;
    codes.push_back(uint8_t(value & 3));
  }
  return true;
}

bool CheckGops(const Project& p) {
  if (p.gops.empty()) return false;
  for (size_t g = 0; g < p.gops.size(); ++g) {
    const Gop& gop = p.gops[g];
    if (gop.file < 0 || gop.file >= int(p.files.size())) return false;
    uint32_t end = g + 1 < p.gops.size() ? p.gops[g + 1].firstPicture : p.pictureCount;
    if (end - gop.firstPicture > kMaxGopPictures) return false;
  }
  return true;
}

}  // namespace

bool ParseProject(const std::string& text, Project& project) {
  project = Project{};
  Cursor in(text);
  if (in.ReadUpTo(18) != "DVD2AVIProjectFile") return false;
  int fileCount = 0;
  if (!in.ReadInt(fileCount) || fileCount < 1 || fileCount > kMaxFiles) return false;
  for (int i = 0; i < fileCount; ++i) {
    int length = 0;
    if (!in.ReadInt(length) || length < 1 || length > kMaxNameLength) return false;
    in.SkipSpace();
    std::string name = in.ReadUpTo(size_t(length));
    if (name.empty()) return false;
    project.files.push_back(name);
  }

  int v[6] = {};
  if (!ReadSetting(in, "Stream_Type=%d", v, 1)) return false;
  project.streamType = v[0];
  if (!ReadSetting(in, "iDCT_Algorithm=%d\n", v, 1)) return false;
  project.idct = v[0];
  if (!ReadSetting(in, "YUVRGB_Scale=%d\n", v, 1)) return false;
  std::string line;
  if (!in.ReadNonBlankLine(line)) return false;
  if (MatchLine(line, "Luminance=%d,%d\n", v, 2)) {
    project.luminanceGain = v[0];
    project.luminanceOffset = v[1];
  } else if (!MatchLine(line, "Luminance_Filter=%d,%d\n", v, 2)) {
    return false;
  }
  if (!ReadSetting(in, "Picture_Size=%d,%d,%d,%d,%d,%d\n", v, 6)) return false;
  project.cropTop = v[0];
  project.cropBottom = v[1];
  project.cropLeft = v[2];
  project.cropRight = v[3];
  if (!ReadSetting(in, "Field_Operation=%d\n", v, 1)) return false;
  project.fieldOperation = v[0];
  if (!ReadSetting(in, "Frame_Rate=%d\n", v, 1)) return false;
  project.frameRate = v[0];
  if (!ReadSetting(in, "Location=%d,%X,%d,%X\n", v, 4)) return false;

  std::vector<uint8_t> codes;
  if (!ReadPictureList(in, project, codes)) return false;
  project.pictureCount = uint32_t(codes.size());
  return CheckGops(project) && BuildFrameList(codes, project);
}

bool BuildFrameList(const std::vector<uint8_t>& codes, Project& project) {
  std::vector<FrameRecord>& frames = project.frames;
  frames.clear();
  project.pictureCount = uint32_t(codes.size());
  project.topFieldFirst = !codes.empty() && (codes[0] & 2);
  // Every picture adds at most two frames; stop before the table is passed.
  auto add = [&](uint32_t top, uint32_t bottom) {
    frames.push_back(FrameRecord{top, bottom, false, false});
    return frames.size() <= kMaxFrames;
  };

  if (project.fieldOperation == 1) {
    int plain = 0, repeated = 0;
    bool locked = false;
    for (uint32_t n = 0; n < codes.size(); ++n) {
      ++((codes[n] & 1) ? repeated : plain);
      const int step = locked ? 5 : 3;
      if (plain - repeated == step) {
        plain = repeated = 0;
        locked = true;
      } else if (!add(n, n)) {
        return false;
      }
      if (repeated - plain == step) {
        plain = repeated = 0;
        locked = true;
        if (!add(n, n)) return false;
      }
    }
  } else {
    bool topPending = false, bottomPending = false;
    size_t c = 0;  // the frame being filled
    auto frame = [&](size_t i) -> FrameRecord& {
      if (i >= frames.size()) frames.resize(i + 1, FrameRecord{0, 0, false, false});
      return frames[i];
    };
    for (uint32_t n = 0; n < codes.size(); ++n) {
      if (topPending) {
        frame(c++).bottom = n;
        frame(c).top = n;
      } else if (bottomPending) {
        frame(c++).top = n;
        frame(c).bottom = n;
      } else {
        FrameRecord& f = frame(c++);
        f.top = f.bottom = n;
      }
      if (codes[n] & 1) {
        if (codes[n] & 2) {
          frame(c).top = n;
          topPending = true;
        } else {
          frame(c).bottom = n;
          bottomPending = true;
        }
        if (topPending && bottomPending) {
          topPending = bottomPending = false;
          ++c;
        }
      }
      if (frames.size() > kMaxFrames) return false;
    }
  }

  // The last two pictures of a project are not fully indexed.
  const int64_t last = int64_t(codes.size()) - 2;
  if (project.fieldOperation == 1) {
    while (!frames.empty() && int64_t(frames.back().top) >= last) frames.pop_back();
  } else {
    if (project.fieldOperation == 2) {
      project.topFieldFirst = !project.topFieldFirst;
      for (size_t i = 0; i + 1 < frames.size(); ++i) {
        if (project.topFieldFirst)
          frames[i].bottom = frames[i + 1].bottom;
        else
          frames[i].top = frames[i + 1].top;
      }
    }
    while (!frames.empty() && (int64_t(frames.back().top) >= last || int64_t(frames.back().bottom) >= last))
      frames.pop_back();
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
      const FrameRecord &a = frames[i], &b = frames[i + 1];
      if (a.top == b.top || a.top == b.bottom || a.bottom == b.top || a.bottom == b.bottom) {
        frames[i].sharesWithNext = true;
        frames[i + 1].sharesWithPrevious = true;
      }
    }
  }
  project.fullFrame = std::all_of(frames.begin(), frames.end(),
                                  [](const FrameRecord& f) { return f.top == f.bottom; });
  return !frames.empty();
}

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

// DOS device names are devices in every folder, with any extension.
bool IsDeviceName(const std::string& name) {
  size_t start = name.find_last_of("\\/");
  std::string base = name.substr(start == std::string::npos ? 0 : start + 1);
  base = base.substr(0, base.find('.'));
  while (!base.empty() && (base.back() == ' ')) base.pop_back();
  for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* d : kDevices)
    if (base == d) return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         std::isdigit(static_cast<unsigned char>(base[3]));
}

}  // namespace

std::string ResolveMediaPath(const std::string& projectPath, const std::string& name) {
  if (name.empty() || (name.size() >= 2 && IsSlash(name[0]) && IsSlash(name[1]))) return {};
  const bool driveAbsolute =
      name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' && IsSlash(name[2]);
  // Any other colon is a drive-relative name, a stream or a device.
  if (name.find(':', driveAbsolute ? 2 : 0) != std::string::npos) return {};
  if (IsDeviceName(name)) return {};
  if (driveAbsolute || IsSlash(name[0])) return name;
  size_t slash = projectPath.find_last_of("\\/");
  if (slash == std::string::npos) return name;
  return projectPath.substr(0, slash + 1) + name;
}

}  // namespace d2v

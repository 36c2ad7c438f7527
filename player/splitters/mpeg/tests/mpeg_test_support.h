// Shared by the MPEG splitter tests: fixtures and what ffprobe and ffmpeg
// read from them, and the splitters driven on the test's thread over bytes
// in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mpeg_splitter.h"
#include "player/framework/tests/memory_reader.h"
#include "support/qmtest.h"

namespace mpegtest {

inline const char kFixtureLibrary[] = "player/splitters/mpeg";

inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kFixtureLibrary, name); }
inline std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

inline std::vector<BYTE> ReadFile(const std::string& name) {
  std::ifstream in(Narrow(Fixture(name)), std::ios::binary);
  EXPECT_TRUE(in) << name << " is missing";
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> ReadLines(const std::string& name) {
  std::vector<std::string> out;
  std::ifstream in(Narrow(Fixture(name)));
  EXPECT_TRUE(in) << name << " is missing";
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

inline std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> f;
  std::stringstream s(line);
  for (std::string w; std::getline(s, w, by);) f.push_back(w);
  return f;
}

struct Probe {
  double pts;  // seconds; negative when none
  long size;
  bool key;
  std::string md5;
};

// ffprobe's packets of NAME by stream index.
inline std::map<int, std::vector<Probe>> ReadProbe(const std::string& name) {
  std::map<int, std::vector<Probe>> out;
  for (const std::string& line : ReadLines(name + ".packets")) {
    std::vector<std::string> f = Split(line, ',');
    if (f.size() < 5 || f[4].rfind("MD5:", 0) != 0) {
      ADD_FAILURE() << name << ": " << line;
      continue;
    }
    out[std::stoi(f[0])].push_back({f[1] == "N/A" ? -1.0 : std::stod(f[1]), std::stol(f[2]), f[3][0] == 'K',
                                     f[4].substr(4)});
  }
  return out;
}

struct ProbeStream {
  int index;
  std::string codec, type;
  DWORD id;  // ffprobe's: the PID, or the PES id (0x1E0), or the substream id (0x80)
};

inline std::vector<ProbeStream> ReadStreams(const std::string& name) {
  std::vector<ProbeStream> out;
  for (const std::string& line : ReadLines(name + ".streams")) {
    std::vector<std::string> f = Split(line, ',');
    if (f.size() < 4) continue;
    out.push_back({std::stoi(f[0]), f[1], f[2], f[3] == "N/A" ? 0 : DWORD(std::stoul(f[3], nullptr, 16))});
  }
  return out;
}

// The parser on the test's thread, for stream lists and times.
class OpenSplitter : public CMpegSplitterFilter {
 public:
  OpenSplitter() : CMpegSplitterFilter(nullptr, &hr_) {}
  using CMpegSplitterFilter::CreateOutputPins;
  using CMpegSplitterFilter::InitDemux;
  using CMpegSplitterFilter::RunDemuxLoop;
  using CMpegSplitterFilter::SeekDemux;
  size_t PinCount() const { return m_pOutputs.size(); }
  REFERENCE_TIME Duration() const { return m_rtDuration; }
  // The stream id of each pin by its name.
  std::map<std::string, DWORD> PinIds() {
    std::map<std::string, DWORD> out;
    for (auto& pin : m_pOutputs) out[Narrow(pin->Name())] = FindOutputPinId(pin.get());
    return out;
  }

 private:
  HRESULT hr_ = S_OK;
};

}  // namespace mpegtest

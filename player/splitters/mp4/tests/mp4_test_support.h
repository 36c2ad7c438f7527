// Shared by the MP4 splitter tests: fixtures and what ffprobe read from
// them, and the splitter driven on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mp4_splitter.h"
#include "player/framework/tests/memory_reader.h"
#include "support/qmtest.h"

namespace mp4test {

inline const char kFixtureLibrary[] = "player/splitters/mp4";

inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kFixtureLibrary, name); }
inline std::string Narrow(const std::wstring& w) { return qmtest::Narrow(w); }

// Reads the fixture byte for byte. A missing file is a non-fatal failure and gives an empty
// vector, so the caller carries on with no data.
inline std::vector<BYTE> ReadFile(const std::string& name) {
  std::ifstream in(Narrow(Fixture(name)), std::ios::binary);
  EXPECT_TRUE(in) << name << " is missing";
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Empty fields between separators are kept, so positions stay aligned, but getline yields nothing
// after a final separator: "a,,b," gives "a", "" and "b". An empty line gives no fields.
inline std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> f;
  std::stringstream s(line);
  for (std::string w; std::getline(s, w, by);) f.push_back(w);
  return f;
}

inline std::vector<std::string> ReadLines(const std::string& name) {
  std::vector<std::string> out;
  std::ifstream in(Narrow(Fixture(name)));
  EXPECT_TRUE(in) << name << " is missing";
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

struct Probe {
  int64_t pts, dts, duration;  // in the stream's time base
  long size;
  bool key;
  std::string md5;
};

// ffprobe's packets of NAME by stream index, in file order.
inline std::map<int, std::vector<Probe>> ReadProbe(const std::string& stem) {
  std::map<int, std::vector<Probe>> out;
  for (const std::string& line : ReadLines(stem + ".packets")) {
    const std::vector<std::string> f = Split(line, ',');
    // The fields are stream index, pts, dts, duration, size, flags and md5. A line with another
    // count fails the test but the rest is still read.
    if (f.size() != 7) {
      ADD_FAILURE() << stem << ": " << line;
      continue;
    }
    // The key flag is the first character of the flags field, so "K__" counts as a key packet. The
    // stream index is the map key and is not stored in the Probe.
    out[std::stoi(f[0])].push_back({std::stoll(f[1]), std::stoll(f[2]), std::stoll(f[3]), std::stol(f[4]),
                                    f[5][0] == 'K', f[6]});
  }
  return out;
}

// The denominator of each stream's time base, by index.
inline std::map<int, int64_t> ReadTimeBases(const std::string& stem) {
  std::map<int, int64_t> out;
  for (const std::string& line : ReadLines(stem + ".streams")) {
    const std::vector<std::string> f = Split(line, ',');
    if (f.size() < 3) continue;
    // Takes what follows the slash: "1/90000" gives 90000. Without a slash, npos + 1 wraps to 0
    // and the whole field is parsed.
    out[std::stoi(f[0])] = std::stoll(f[2].substr(f[2].find('/') + 1));
  }
  return out;
}

// What applying each stream's edit list adds to its times (NAME.shifts),
// by index, in the stream's time base.
inline std::map<int, int64_t> ReadShifts(const std::string& stem) {
  std::map<int, int64_t> out;
  for (const std::string& line : ReadLines(stem + ".shifts")) {
    const std::vector<std::string> f = Split(line, ',');
    if (f.size() == 2) out[std::stoi(f[0])] = std::stoll(f[1]);
  }
  return out;
}

// Makes base-class members public so a test can open, seek and run the demuxer by direct calls.
class OpenSplitter : public CMP4SplitterFilter {
 public:
  OpenSplitter() : CMP4SplitterFilter(nullptr, &hr_) {}
  using CMP4SplitterFilter::CreateOutputPins;
  using CMP4SplitterFilter::InitDemux;
  using CMP4SplitterFilter::RunDemuxLoop;
  using CMP4SplitterFilter::SeekDemux;
  using CMP4SplitterFilter::FetchSample;
  KX3_Track* KeyTrack() { return KeyFrameTrack(); }
  size_t PinCount() const { return m_pOutputs.size(); }
  REFERENCE_TIME Duration() const { return m_rtDuration; }
  // Null as long as no file is open.
  KX3_Movie* Movie() const { return m_pFile ? m_pFile->GetMovie() : nullptr; }
  // The pins by name: id and offered types.
  struct PinInfo {
    DWORD id;
    std::vector<CMediaType> types;
  };
  // Pins are keyed by name, so of two pins with the same name the later one would replace the
  // earlier.
  std::map<std::string, PinInfo> Pins() {
    std::map<std::string, PinInfo> out;
    for (auto& pin : m_pOutputs) {
      PinInfo info{FindOutputPinId(pin.get()), {}};
      CMediaType mt;
      // Compares with S_OK because the end of the list can be reported by a success code, which
      // SUCCEEDED would accept.
      for (int i = 0; pin->GetMediaType(i, &mt) == S_OK; ++i) info.types.push_back(mt);
      out[Narrow(pin->Name())] = info;
    }
    return out;
  }
  std::wstring Property(const wchar_t* key) {
    BSTR value = nullptr;
    if (FAILED(GetProperty(key, &value)) || !value) return L"<none>";
    std::wstring out(value);
    SysFreeString(value);
    return out;
  }

 private:
  HRESULT hr_ = S_OK;
};

}  // namespace mp4test

// Shared by the FLV splitter tests: fixtures and what ffprobe read from
// them, the splitter driven on the test's thread, and FLV files built in
// the test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "flv_splitter.h"
#include "player/framework/tests/memory_reader.h"
#include "support/qmtest.h"

namespace flvtest {

inline const char kFixtureLibrary[] = "player/splitters/flv";

inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kFixtureLibrary, name); }

inline std::vector<BYTE> ReadFile(const std::string& name) {
  std::ifstream in(qmtest::Narrow(Fixture(name)), std::ios::binary);
  EXPECT_TRUE(in) << name << " is missing";
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> f;
  std::stringstream s(line);
  for (std::string w; std::getline(s, w, by);) f.push_back(w);
  return f;
}

inline std::vector<std::string> ReadLines(const std::string& name) {
  std::vector<std::string> out;
  std::ifstream in(qmtest::Narrow(Fixture(name)));
  EXPECT_TRUE(in) << name << " is missing";
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

struct Probe {
  REFERENCE_TIME start;  // 100-ns units
  bool key;
  std::string md5;
};

// ffprobe's packets of STEM.flv by codec type ("audio", "video").
inline std::map<std::string, std::vector<Probe>> ReadProbe(const std::string& stem) {
  std::map<int, std::string> types;
  for (const std::string& line : ReadLines(stem + ".streams")) {
    std::vector<std::string> f = Split(line, ',');
    if (f.size() >= 3) types[std::stoi(f[0])] = f[2];
  }
  std::map<std::string, std::vector<Probe>> out;
  for (const std::string& line : ReadLines(stem + ".packets")) {
    std::vector<std::string> f = Split(line, ',');
    if (f.size() < 5 || f[4].rfind("MD5:", 0) != 0) {
      ADD_FAILURE() << stem << ": " << line;
      continue;
    }
    out[types[std::stoi(f[0])]].push_back({REFERENCE_TIME(std::llround(std::stod(f[1]) * 1e7)), f[3][0] == 'K',
                                           f[4].substr(4)});
  }
  return out;
}

// The splitter on the test's thread.
class OpenFlv : public CFLVSplitterFilter {
 public:
  OpenFlv() : CFLVSplitterFilter(nullptr, &hr_) {}
  using CFLVSplitterFilter::CreateOutputPins;
  using CFLVSplitterFilter::InitDemux;
  using CFLVSplitterFilter::RunDemuxLoop;
  using CFLVSplitterFilter::SeekDemux;
  size_t PinCount() const { return m_pOutputs.size(); }
  REFERENCE_TIME Duration() const { return m_rtDuration; }
  // The media type of the pin of `id`; false when there is no such pin.
  bool PinType(DWORD id, CMediaType& mt, std::wstring* name = nullptr) {
    CBaseSplitterOutputPin* pin = FindOutputPin(id);
    if (!pin) return false;
    if (name) *name = pin->Name();
    return SUCCEEDED(pin->GetMediaType(0, &mt));
  }

 private:
  HRESULT hr_ = S_OK;
};

// FLV files built in the test: the header, then records of the previous
// tag's size and a tag.
class FlvBuilder {
 public:
  explicit FlvBuilder(BYTE flags = 5) : bytes{'F', 'L', 'V', 1, flags, 0, 0, 0, 9} {}
  FlvBuilder& Tag(BYTE type, uint32_t ms, const std::vector<BYTE>& data) {
    Put(previous_, 4);
    bytes.push_back(type);
    Put(uint32_t(data.size()), 3);
    Put(ms & 0xFFFFFF, 3);
    bytes.push_back(BYTE(ms >> 24));
    Put(0, 3);
    bytes.insert(bytes.end(), data.begin(), data.end());
    previous_ = uint32_t(data.size()) + 11;
    return *this;
  }
  std::vector<BYTE> Done() {
    std::vector<BYTE> out = bytes;
    for (int i = 3; i >= 0; --i) out.push_back(BYTE(previous_ >> (8 * i)));
    return out;
  }
  std::vector<BYTE> bytes;

 private:
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bytes.push_back(BYTE(v >> (8 * i)));
  }
  uint32_t previous_ = 0;
};

}  // namespace flvtest

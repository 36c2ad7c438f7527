// What ffprobe read from a fixture stream (see make-fixtures.sh): the
// key=value lines of each [STREAM] block and the packet lines.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace probe {

struct Packet {
  int stream = -1;
  bool hasPts = false, hasDts = false, hasDuration = false;
  int64_t pts = 0, dts = 0, duration = 0;
  int size = 0;
};

using Stream = std::map<std::string, std::string>;

std::vector<BYTE> FixtureBytes(const std::string& name);
std::vector<Stream> Streams(const std::string& name);
std::vector<Packet> Packets(const std::string& name);
int64_t Int(const Stream& s, const std::string& key, int64_t fallback = -1);
// "30000/1001" or "16:9" as a pair; {0, 0} when absent or not a ratio.
std::pair<int64_t, int64_t> Ratio(const Stream& s, const std::string& key);

}  // namespace probe

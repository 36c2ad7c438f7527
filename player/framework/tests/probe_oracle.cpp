/*
 * Turns stream and packet listings kept as text fixtures into values that tests can compare
 * against. Streams reads sections of key=value lines and Packets reads comma-separated rows, both
 * through Text and StreamFile; Int and Ratio then convert single entries of a stream. Numbers that
 * don't parse throw nothing: they end as a cleared flag, a fallback, a zero pair or a skipped row.
 */
#include <windows.h>

#include "probe_oracle.h"

#include <cstdlib>
#include <sstream>

#include "support/fixture_checks.h"
#include "support/qmtest.h"

namespace probe {

namespace {

// A stream fixture's bytes; a missing one fails the test.
std::vector<unsigned char> StreamFile(const std::string& name) {
  // The empty result lets callers carry on: Streams and Packets then return empty lists, so a test
  // should check the size before indexing.
  if (!qmtest::FixtureMade("player/framework", "streams/" + name)) return {};
  return qmtest::ReadFileBytes(qmtest::FixturePath("player/framework", "streams/" + name));
}

std::string Text(const std::string& name) {
  std::vector<unsigned char> bytes = StreamFile(name);
  return std::string(bytes.begin(), bytes.end());
}

bool ParseInt(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  // The whole text has to be a number: "12x" fails although value already holds 12, so callers
  // must go by the result and not by value.
  return end && *end == 0;
}

}  // namespace

std::vector<BYTE> FixtureBytes(const std::string& name) {
  std::vector<unsigned char> bytes = StreamFile(name);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

std::vector<Stream> Streams(const std::string& name) {
  std::vector<Stream> streams;
  std::istringstream in(Text(name + ".streams"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "[STREAM]") {
      streams.emplace_back();
    } else if (!streams.empty() && line.find('=') != std::string::npos && line[0] != '[') {
      // Only the first '=' splits, so "a=b=c" gives key "a" with value "b=c"; a key repeated
      // within a section keeps its last value.
      size_t eq = line.find('=');
      streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return streams;
}

std::vector<Packet> Packets(const std::string& name) {
  std::vector<Packet> packets;
  std::istringstream in(Text(name + ".packets"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    int64_t index = 0, size = 0;
    // Stream index and size are required, and a row without them is dropped.
    if (fields.size() < 5 || !ParseInt(fields[0], index) || !ParseInt(fields[4], size)) continue;
    Packet p;
    p.stream = int(index);
    p.size = int(size);
    // The times are optional: "0,,40,,5" yields a packet with only dts set. Read each time only
    // when its flag is true.
    p.hasPts = ParseInt(fields[1], p.pts);
    p.hasDts = ParseInt(fields[2], p.dts);
    p.hasDuration = ParseInt(fields[3], p.duration);
    packets.push_back(p);
  }
  return packets;
}

int64_t Int(const Stream& s, const std::string& key, int64_t fallback) {
  auto it = s.find(key);
  int64_t value = 0;
  return it != s.end() && ParseInt(it->second, value) ? value : fallback;
}

std::pair<int64_t, int64_t> Ratio(const Stream& s, const std::string& key) {
  auto it = s.find(key);
  if (it == s.end()) return {0, 0};
  size_t cut = it->second.find_first_of("/:");
  int64_t a = 0, b = 0;
  if (cut == std::string::npos || !ParseInt(it->second.substr(0, cut), a) || !ParseInt(it->second.substr(cut + 1), b))
    return {0, 0};
  // "16:9" gives {16, 9}. A missing or malformed entry gives {0, 0}, so check the second number
  // before dividing by it.
  return {a, b};
}

}  // namespace probe

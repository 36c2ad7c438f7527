// Helpers of the reader tests: documents opened from bytes, entries
// compared with a table, and ffprobe's packets of a fixture.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/qmtest.h"
#include "subtitle_document.h"

namespace subtest {

// One row of an expected table, with times in whatever unit the document stores.
struct Expect {
  int32_t start, end;
  std::wstring text;
};

// Passing the size explicitly lets tests use data with zero bytes in it.
inline bool OpenBytes(CSimpleTextSubtitle& doc, const std::string& bytes, int charset = DEFAULT_CHARSET) {
  return doc.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), charset, L"t");
}

inline void ExpectEntries(CSimpleTextSubtitle& doc, const std::vector<Expect>& want, const std::string& what) {
  // Stops before the loop could index past either list. It leaves only this helper; the calling
  // test goes on.
  ASSERT_EQ(doc.GetEntryCount(), int32_t(want.size())) << what;
  for (size_t i = 0; i < want.size(); i++) {
    const STSEntry& e = doc.GetEntry(int32_t(i));
    EXPECT_EQ(e.start, want[i].start) << what << " entry " << i;
    EXPECT_EQ(e.end, want[i].end) << what << " entry " << i;
    EXPECT_EQ(e.text, want[i].text) << what << " entry " << i;
  }
}

// ffprobe's packets of a fixture: start, end and the packet's bytes.
struct Packet {
  int32_t start, end;
  std::string data;
};

inline std::vector<Packet> ReadPackets(const std::wstring& path) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<Packet> packets;
  std::string line;
  while (std::getline(in, line)) {
    Packet p;
    // A line holds start, end and hex digits: "100 200 4869" gives the bytes "Hi". Without a third
    // field the data stays empty.
    std::istringstream fields(line);
    std::string hex;
    fields >> p.start >> p.end >> hex;
    // Takes digits in pairs; the bound leaves out an odd last one.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) p.data += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    packets.push_back(p);
  }
  return packets;
}

inline std::wstring Trim(const std::wstring& s) {
  size_t b = s.find_first_not_of(L" \t\r\n");
  // Text of white space alone has to return here, since substr would throw for this position.
  if (b == std::wstring::npos) return L"";
  return s.substr(b, s.find_last_not_of(L" \t\r\n") - b + 1);
}

}  // namespace subtest

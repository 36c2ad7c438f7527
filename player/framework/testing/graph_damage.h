// Targeted damage for the splitters' whole-graph runs: a good file with one
// field rewritten at a time (a time scale or rate of 0, a duration or a
// time at the top of its range, an offset past the end), each copy
// demultiplexed through Wine's filter graph with every pin into a sink.
// The splitter may refuse a copy or deliver nothing, but a graph it runs
// must come to its end: a crash ends the test program, a hang fails here.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dump_tools.h"

namespace playertest {

struct FieldEdit {
  std::string what;
  size_t offset;  // where the new bytes go
  std::vector<BYTE> bytes;
};

// Every place a tag (box, chunk or element name, capture pattern) starts.
inline std::vector<size_t> FindTag(const std::vector<BYTE>& file, const void* tag, size_t length) {
  std::vector<size_t> at;
  const BYTE* t = static_cast<const BYTE*>(tag);
  for (size_t i = 0; i + length <= file.size(); ++i)
    if (!memcmp(&file[i], t, length)) at.push_back(i);
  return at;
}
inline std::vector<size_t> FindTag(const std::vector<BYTE>& file, const char* tag) {
  return FindTag(file, tag, strlen(tag));
}

inline std::vector<BYTE> BigEndianBytes(uint64_t v, int n) {
  std::vector<BYTE> out(static_cast<size_t>(n));
  for (int i = n - 1; i >= 0; --i, v >>= 8) out[size_t(i)] = BYTE(v);
  return out;
}
inline std::vector<BYTE> LittleEndianBytes(uint64_t v, int n) {
  std::vector<BYTE> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i, v >>= 8) out[size_t(i)] = BYTE(v);
  return out;
}

// A field edit at `offset` when it lies inside the file (none otherwise).
inline void AddEdit(std::vector<FieldEdit>& edits, const std::vector<BYTE>& file, const std::string& what,
                    size_t offset, std::vector<BYTE> bytes) {
  if (offset + bytes.size() <= file.size()) edits.push_back({what, offset, std::move(bytes)});
}

// Each edit applied alone to a copy of `good`, written to `path` and run
// through a graph of `splitter`; the graph must end within the bound (a
// bound for a graph that never ends, not a speed limit).
inline void ExpectDamagedGraphsEnd(const std::vector<BYTE>& good, const std::vector<FieldEdit>& edits,
                                   const std::wstring& path, const FilterFactory& splitter, DWORD timeoutMs = 60000) {
  ASSERT_FALSE(edits.empty()) << "no field found to damage";
  for (const FieldEdit& edit : edits) {
    SCOPED_TRACE(edit.what + " at " + std::to_string(edit.offset));
    std::vector<BYTE> bytes = good;
    memcpy(&bytes[edit.offset], edit.bytes.data(), edit.bytes.size());
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_TRUE(ok && written == bytes.size());
    DumpOptions options;
    options.timeoutMs = timeoutMs;
    std::vector<std::string> lines;
    EXPECT_NE(PacketDump(path, splitter, options, lines), E_ABORT) << "the graph did not end";
  }
}

}  // namespace playertest

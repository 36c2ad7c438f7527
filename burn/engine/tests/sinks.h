// Test doubles: a log and a progress that keep what they are told, and an
// output stream that keeps the bytes in memory.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/stream.h"
#include "core/text.h"

namespace burntest {

// Print adds to `text` alone, while PrintLine adds to both `lines` and `text`. A test that looks
// only at `lines` therefore misses what Print wrote.
class RecordingLog : public wlcore::Log {
 public:
  void Print(const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    text += wlcore::FormatV(format, args);
    va_end(args);
  }
  void PrintLine(const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    std::wstring line = wlcore::FormatV(format, args);
    va_end(args);
    lines.push_back(line);
    text += line + L"\r\n";
  }
  // Searches the joined text, so a part may span several lines if it includes their "\r\n".
  bool Has(const std::wstring& part) const { return text.find(part) != std::wstring::npos; }

  std::vector<std::wstring> lines;
  std::wstring text;
};

// Percentages and notifications are kept in order; marquee and status hold just the latest value.
class RecordingProgress : public wlcore::Progress {
 public:
  struct Event {
    int type;
    std::wstring text;
  };
  void SetProgress(uint8_t percent) override { percents.push_back(percent); }
  void SetMarquee(bool on) override { marquee = on; }
  void SetStatus(const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    status = wlcore::FormatV(format, args);
    va_end(args);
  }
  void Notify(int type, const wchar_t* format, ...) override {
    va_list args;
    va_start(args, format);
    events.push_back({type, wlcore::FormatV(format, args)});
    va_end(args);
  }
  // With cancelAfter = 2 the first two queries return false and the third and later ones true; 0
  // cancels at once and -1 never. Queries are counted in every case.
  bool IsCanceled() override {
    ++cancelQueries;
    return cancelAfter >= 0 && cancelQueries > cancelAfter;
  }

  std::vector<uint8_t> percents;
  bool marquee = false;
  std::wstring status;
  std::vector<Event> events;
  int cancelQueries = 0;
  int cancelAfter = -1;  // cancel once this many queries were answered
};

// Accepts every write in full. `writes` keeps the size of each call, so a test can see how the
// output was split as well as its bytes.
class MemoryStream : public wlcore::OutStream {
 public:
  int64_t Write(const void* buffer, uint32_t count) override {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + count);
    writes.push_back(count);
    return count;
  }
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> writes;
};

}  // namespace burntest

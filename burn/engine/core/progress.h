// The engine's two reporting interfaces. Engine code never talks to a window:
// it is handed a Progress (status line, events, total progress, cancel) and a
// Log (free-form diagnostic text). Implementations live in the user interface
// and must accept calls from any thread; the engine never owns or deletes them.
//
// Formats are wide printf formats with the system's conventions: "%s" is a wide
// string, "%I64u" an unsigned 64-bit value.
#pragma once

#include <cstdint>

namespace wlcore {

class Progress {
 public:
  // Event types of Notify; values outside 0 to 3 are shown as information.
  enum { kInfo = 0, kWarning = 1, kError = 2, kOther = 3 };

  virtual ~Progress() = default;
  virtual void SetProgress(uint8_t /*percent*/) {}
  virtual void SetMarquee(bool /*on*/) {}
  virtual void SetStatus(const wchar_t* format, ...) = 0;
  virtual void Notify(int type, const wchar_t* format, ...) = 0;
  virtual bool IsCanceled() = 0;
};

class Log {
 public:
  virtual ~Log() = default;
  virtual void Print(const wchar_t* format, ...) = 0;
  // As Print, followed by "\r\n".
  virtual void PrintLine(const wchar_t* format, ...) = 0;
};

}  // namespace wlcore

// The progress of a burning run: completion, cancel warning, write buffer,
// reload and next-copy prompts. Implemented by the progress window.
class CAdvancedProgress : public wlcore::Progress {
 public:
  virtual void NotifyCompleted() = 0;
  virtual void SetCancelWarning(bool on) = 0;
  virtual void SetBuffer(int /*percent*/) {}
  virtual void AllowReload() = 0;
  virtual void AllowCancel(bool on) = 0;
  virtual bool RequestNextCopy() = 0;
  virtual void StartEffects() = 0;
};

// nDB::SafeReplace: the one way the program puts new content in place of a
// user's file (or makes a new one under a name that may be taken).
//
// The content is written to a temporary file made beside the target, so the
// final step is a rename on one volume:
//
//   made (temporary exists, empty) --write--> written --Flush--> on disk
//        --Replace--> committed (the temporary is now the target)
//
// Until Replace the target is untouched; a failure at any step leaves it
// byte-identical and removes the temporary (the destructor removes an
// uncommitted one). A process that dies between Flush and Replace leaves the
// target whole and a "qmx*.tmp" file beside it, which no reader takes for
// a picture. Error() gives the system's code of the step that failed.
//
// A test seam stands for the failures a disk gives: a write cut short, a
// full volume, a read-only medium, and the process killed between the write
// and the replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nDB {

// The disk failures a replacement must survive (see SetWriteFault).
enum class WriteFault {
  kNone,
  kWriteError,   // the write stops part way (a bad sector, a pulled card)
  kVolumeFull,   // the volume fills part way through the write
  kReadOnly,     // the medium takes no new file (write-protected)
  kKilled,       // the process dies after the flush, before the replace
};

class SafeReplace {
 public:
  // Makes the temporary beside `target`; Ready() says whether it could.
  explicit SafeReplace(const wchar_t* target);
  ~SafeReplace();
  SafeReplace(const SafeReplace&) = delete;
  SafeReplace& operator=(const SafeReplace&) = delete;

  bool Ready() const { return !temporary_.empty(); }
  const wchar_t* TemporaryPath() const { return temporary_.c_str(); }
  const std::wstring& Target() const { return target_; }

  // Fills the temporary with `size` bytes, or with a copy of `source`.
  bool Write(const void* data, size_t size);
  bool CopyFrom(const wchar_t* source);
  // Writes the temporary's content through to the disk.
  bool Flush();
  // Moves the flushed temporary onto the target; `replaceExisting` false
  // fails when the target exists, and a read-only target is refused.
  bool Replace(bool replaceExisting = true);
  // Flush, then Replace.
  bool Commit(bool replaceExisting = true);
  // Removes the temporary (the target stays as it is).
  void Abandon();

  uint32_t Error() const { return error_; }

 private:
  bool Fail(uint32_t error);

  std::wstring target_;
  std::wstring temporary_;
  uint32_t error_ = 0;
  bool flushed_ = false;
  WriteFault fault_ = WriteFault::kNone;
};

// The start of the temporary files' names: the system's unique-name service
// makes "qmx<hex>.tmp" of it. The program's other temporary files beside a
// user's file take it too, so that they are known by their names.
inline constexpr wchar_t kTemporaryPrefix[] = L"qmx";
// `name` (a file name, or a path whose last part is one) has the form the
// unique-name service gives a temporary file with that prefix.
bool IsTemporaryFileName(const wchar_t* name);

// The whole content of `target` replaced by the bytes; `error` (optional)
// gets the system's code on failure.
bool ReplaceFileContent(const wchar_t* target, const void* data, size_t size, uint32_t* error = nullptr);

// The system's text for an error code ("There is not enough space on the
// disk."), without the trailing line break; empty when it has none.
std::wstring SystemErrorText(uint32_t error);

// A rename or move of a user's file (done by the caller, often through the
// shell) asks this first; false, with the system's code, when the planned
// fault refuses it. Counts as a replacement for the seam below.
bool BeginMove(uint32_t* error);

// Test seam: from now on, the `nth` replacement or move (counted from 1) and
// every later one meet the fault, as a failing disk keeps failing. kNone
// clears the plan.
void SetWriteFault(WriteFault fault, int nth = 1);
// Replacements and moves started since the last SetWriteFault.
int ReplacementsStarted();

}  // namespace nDB

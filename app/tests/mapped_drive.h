// A temporary folder reached through a drive letter of its own, so that a
// test can watch a whole drive without watching the machine. Under Wine a
// drive letter is a link in the prefix's "dosdevices" folder; the helper makes
// that link with the host's ln and waits until this process sees the drive
// (Wine re-reads its drive list about once a second).
#pragma once

#include <string>

#include "support/qmtest.h"

class MappedDrive {
 public:
  MappedDrive();
  ~MappedDrive();
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;

  // False when the drive could not be made (not under Wine, no free letter).
  bool ok() const { return letter_ != 0; }
  // "Q:\"
  std::wstring Root() const;
  std::wstring File(const std::wstring& name) const { return Root() + name; }
  // Removes everything inside the drive's folder.
  void Clear();

 private:
  qmtest::TempDir folder_;
  std::string link_;  // host path of the dosdevices link
  wchar_t letter_ = 0;
};

// Runs a command through the host's shell (under Wine) and waits for its
// end; its exit status, or -1.
int RunHostCommand(const std::string& shellCommand);

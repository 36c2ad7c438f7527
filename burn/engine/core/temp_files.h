// The register of the burning module's temporary files and its own temporary
// folder. Whatever a burn leaves on disk for a while (the disc image, the
// CD-Text file, decoded tracks and their folder) is registered when it is
// made, so that it is removed at program end even when the burn failed or
// was cut short; a burn that ends normally removes its files itself and they
// are then simply gone when the register looks. One global object; no lock:
// the module runs one burning action at a time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class CTempFileRegister {
 public:
  CTempFileRegister() = default;
  ~CTempFileRegister() { Cleanup(); }
  CTempFileRegister(const CTempFileRegister&) = delete;
  CTempFileRegister& operator=(const CTempFileRegister&) = delete;

  // Registers a file (or an empty folder) for removal.
  void Add(const std::wstring& path);
  // The module's temporary folder: made once under the system's temporary
  // folder and reused for the rest of the run (not part of the list). The
  // path is given even when the folder could not be made.
  std::wstring GetTempFolder();
  // Removes the temporary folder (when empty), the registered files and then
  // the registered folders that are empty; failures are ignored.
  void Cleanup();
  // The registered paths, in order.
  std::vector<std::wstring> Registered();

 private:
  std::mutex lock_;  // worker threads register while the interface asks for the folder
  std::vector<std::wstring> files_;
  std::wstring folder_;
};

extern CTempFileRegister g_tempFiles;

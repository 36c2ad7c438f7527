// The driver of the recorder tool "cdrecord.exe": each operation logs its
// heading, resets the per-run state, builds one command line from the
// recorder, the burn settings and the files, and starts the tool through
// SafeLaunch. BurnCompilation feeds the data track to the tool's standard
// input from a writer thread that builds the file-system image while the
// tool burns.
//
// Command lines go to the system's process creation as they are: characters
// such as & % ^ ! ( ) in file names are only ever part of a quoted argument.
// Only where the system takes no line longer than 259 characters (Windows
// before 5.1) does a longer one run through a batch file, in which its
// percent signs are doubled so that the shell keeps them as they stand, and
// a line with characters that the system's code page lacks is refused (the
// batch file would name other files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_pipe.h"
#include "core/progress.h"
#include "image/file_set.h"
#include "tool/burn_settings.h"

class CCore : public CConsolePipe {
 public:
  enum OperationMode { kNone = -1, kEject = 0, kBurnLast = 3, kBurnContinues = 4 };
  // Longest command line the system's process creation takes; before
  // Windows 5.1 it takes kMaxDirectCommandLine, and a batch file's line
  // kMaxBatchCommandLine.
  static constexpr size_t kMaxCommandLine = 32767;
  // A streamed burn's line, which the system's shell limit bounds.
  static constexpr size_t kMaxStreamedCommandLine = 8191;
  static constexpr size_t kMaxDirectCommandLine = 259;
  static constexpr size_t kMaxBatchCommandLine = 2047;

  explicit CCore(wlcore::Log* log = nullptr) : CConsolePipe(log) {}
  // A run still going is stopped while this object's handlers still exist.
  ~CCore() override { CleanUp(); }

  // Ejects the recorder's disc.
  bool EjectDisc(const DeviceIdentity& device, bool wait);
  // Burns a data track image (empty: none) and audio tracks. Mode 3 gives
  // 1 when the tool was started, else 0; mode 4 gives 0 (not started),
  // 1 (the run succeeded) or 2 (it failed).
  int BurnTracks(const DeviceIdentity& device, const DeviceCapabilities& caps, const std::string& driverOptions,
                 CAdvancedProgress* progress, const std::wstring& dataImage, const std::vector<std::wstring>& audio,
                 const std::wstring& cdTextFile, int dataMode, int operationMode);
  // As BurnTracks, the data track being the image of `files` (of
  // `dataBytes` bytes) streamed into the tool's standard input by a writer
  // thread, which has ended when this returns.
  int BurnCompilation(const DeviceIdentity& device, const DeviceCapabilities& caps, const std::string& driverOptions,
                      CAdvancedProgress* progress, wlcore::Progress* writerProgress,
                      const wlfilesystem::FileSet& files, const std::vector<std::wstring>& audio,
                      const std::wstring& cdTextFile, int dataMode, uint64_t dataBytes, int operationMode);
  void StartOperation(int operationMode, CAdvancedProgress* progress);
  bool SafeLaunch(const std::wstring& commandLine, bool wait);

  // The pieces of the command lines, for the operations and their tests.
  static std::wstring ToolPath();
  static std::wstring Address(const DeviceIdentity& device);
  // The common burn options; `tsizeBytes` adds the track size after -sao.
  static std::wstring BurnOptions(const DeviceCapabilities& caps, const std::string& driverOptions,
                                  const uint64_t* tsizeBytes);

  // The seam through which a refused command line is reported (a message
  // box by default): the limit in characters.
  static void (*ReportTooLong)(int limit);
  // The Windows version the limits follow, read from the system at start
  // (tests set another).
  static uint32_t windowsMajor, windowsMinor;
  static bool TakesOnlyShortCommandLines();

  int GetOperationMode() const { return operationMode_; }
  bool Succeeded() const { return succeeded_; }
  // The image streamed into the tool could not be made (a source vanished
  // or changed): the tool, which would wait for the rest for ever, is ended
  // and the run fails.
  void ImageWriterFailed();
  const std::vector<int64_t>& TrackMegabytes() const { return trackMegabytes_; }
  int64_t TotalMegabytes() const { return totalMegabytes_; }

 protected:
  // The tool's lines become status, events, progress and the run's result
  // (core_output.cpp); they are echoed to the log.
  void ProcessOutput(const char* line) override;
  void ProcessEnded() override;

 private:
  void ParseBurnOutput(const char* line);
  bool ParseStartWrite(const char* line);
  void ParseTrackProgress(const char* line);
  void ParseRecorderMessage(const char* message);
  void CompleteOperation();
  void LogRecorder(const DeviceIdentity& device);
  void LogLine(const wchar_t* format, ...);
  int Result(bool started, int operationMode) const;
  bool LaunchThroughBatchFile(const std::wstring& commandLine, bool wait);
  // The longest line that can run on this system.
  static size_t CommandLineLimit();
  std::wstring TrackArguments(const std::vector<std::wstring>& audio, const std::wstring& cdTextFile) const;

  int operationMode_ = kNone;
  int parseState_ = 0;
  bool writeStarted_ = false, simulatedWrite_ = false, pathPrefixedMessages_ = true;
  bool succeeded_ = true;
  std::atomic<bool> writerFailed_{false};
  int64_t completedMegabytes_ = 0, totalMegabytes_ = 0;
  std::vector<int64_t> trackMegabytes_;
  int currentTrack_ = 0;
  int prefixLength_ = 0;
  CAdvancedProgress* progress_ = nullptr;  // not owned; null for the eject operation
};

// The recorder-tool driver the burning actions and the progress window share.
extern CCore g_core;

/*
 * Turns the settings records and a device's capabilities into a cdrecord command line and runs the
 * tool. The public operations reset the state of a run through StartOperation, put the line
 * together from ToolPath, Address, BurnOptions and TrackArguments, and hand it to SafeLaunch,
 * which picks the way to start it by length and Windows version. BurnTracks burns files that
 * already exist, while BurnCompilation has a second thread produce the image while the tool runs.
 * Both wait for the tool, and Result then turns the launch and the succeeded_ flag into their
 * return code.
 */
#include "tool/core.h"

#include <windows.h>

#include <cstdarg>
#include <memory>

#include "core/ansi_strings.h"
#include "core/file.h"
#include "core/temp_files.h"
#include "core/text.h"
#include "drive/core2.h"
#include "scsi/device_manager.h"
#include "seams/seams.h"

CGlobalSettings g_globalSettings;
CBurnImageSettings g_burnImageSettings;
CBurnAdvancedSettings g_burnAdvancedSettings;
CEraseSettings g_eraseSettings;
CCore g_core;

namespace {
constexpr int64_t kMegabyte = 1048576;

// The default for ReportTooLong. _snwprintf writes no terminator when it fills the 255 characters
// it is given, so the last element is set by hand.
void MessageBoxTooLong(int limit) {
  wchar_t text[256];
  _snwprintf(text, 255,
             L"The internal command line is too long for your system to handle. The length limit on your system is "
             L"%d characters. Please try to shorten the file paths in your project and try again.",
             limit);
  text[255] = 0;
  qm::seams::ShowMessageBox(nullptr, text, L"Error", MB_OK | MB_ICONERROR);
}

// Adds the quotes only and escapes nothing: the text must hold no quote of its own.
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Whole megabytes, rounded down: 1,572,864 bytes give 1. A size of zero or below gives 0, so the
// sums of the burn methods never go down.
int64_t MegabytesOf(const std::wstring& path) {
  int64_t size = wlcore::File::SizeByPath(path.c_str());
  return size > 0 ? size / kMegabyte : 0;
}
}  // namespace

// A replaceable function pointer, so that a refused line can be reported without a message box.
void (*CCore::ReportTooLong)(int limit) = MessageBoxTooLong;

// Takes the first three characters for drive letter, colon and backslash without checking them:
// "C:\music\a.wav" becomes "/cygdrive/C/music/a.wav". A shorter path is appended whole, so an
// empty one gives the bare prefix.
std::wstring MakeCygwinPath(const std::wstring& path) {
  std::wstring out = L"/cygdrive/";
  if (path.size() >= 3) {
    out += path[0];
    out += L"/";
    out += path.substr(3);
  } else {
    out += path;
  }
  // Starts at 10, the length of "/cygdrive/", as the prefix has no backslashes to turn.
  for (size_t i = 10; i < out.size(); ++i)
    if (out[i] == L'\\') out[i] = L'/';
  return out;
}

// The two forms must change together: the tool is started from the Windows form, while
// StartOperation takes prefixLength_ from the other.
void SetCdrtoolsPath(const std::wstring& folder) {
  g_globalSettings.CdrtoolsPath = folder;
  g_globalSettings.CdrtoolsCygwinPath = MakeCygwinPath(folder);
}

void CCore::LogLine(const wchar_t* format, ...) {
  wlcore::Log* log = EngineLog();
  if (!log || !g_globalSettings.Log) return;
  va_list args;
  va_start(args, format);
  // Formatted here and then passed on as an argument of "%s", so a percent sign in a path or
  // device name is not read as a format a second time.
  std::wstring text = wlcore::FormatV(format, args);
  va_end(args);
  log->PrintLine(L"%s", text.c_str());
}

void CCore::LogRecorder(const DeviceIdentity& d) {
  LogLine(L"  [%d,%d,%d] %s %s %s", d.Bus, d.Target, d.Lun, d.Vendor, d.Identification, d.Revision);
}

// The file name is appended directly, so the folder setting has to bring its own closing
// separator.
std::wstring CCore::ToolPath() { return Quoted(g_globalSettings.CdrtoolsPath + L"cdrecord.exe"); }

std::wstring CCore::Address(const DeviceIdentity& d) {
  wchar_t address[36];
  CDeviceManager::GetDeviceAddr(&d, address);
  return address;
}

// Clears what the previous run left. It empties trackMegabytes_ and turns pathPrefixedMessages_
// on, so callers must fill the list and change the flag after this call. It leaves succeeded_ and
// the megabyte totals alone; the burn methods set those themselves.
void CCore::StartOperation(int operationMode, CAdvancedProgress* progress) {
  operationMode_ = operationMode;
  progress_ = progress;
  parseState_ = 0;
  writeStarted_ = false;
  pathPrefixedMessages_ = true;
  prefixLength_ = int(g_globalSettings.CdrtoolsCygwinPath.size());
  trackMegabytes_.clear();
  currentTrack_ = 0;
}

namespace {
OSVERSIONINFOW SystemVersion() {
  // GetVersionExW requires the structure's size in its first member. If the call fails, the
  // version becomes 0.0, which counts as a system that takes only short lines.
  OSVERSIONINFOW v{sizeof v};
  if (!GetVersionExW(&v)) v.dwMajorVersion = v.dwMinorVersion = 0;
  return v;
}
}  // namespace

// Filled during static initialisation; until then both are 0. TakesOnlyShortCommandLines reads
// them on each call, so a changed value takes effect at once.
uint32_t CCore::windowsMajor = SystemVersion().dwMajorVersion;
uint32_t CCore::windowsMinor = SystemVersion().dwMinorVersion;

// True for versions up to 5.0 (Windows 2000); 5.1 (Windows XP) and later give false.
bool CCore::TakesOnlyShortCommandLines() { return windowsMajor < 5 || (windowsMajor == 5 && windowsMinor == 0); }

size_t CCore::CommandLineLimit() { return TakesOnlyShortCommandLines() ? kMaxBatchCommandLine : kMaxCommandLine; }

// Three ways by length: a line up to kMaxDirectCommandLine is launched as it is on every system,
// one above CommandLineLimit is reported and refused, and one in between goes through a batch file
// on old systems only.
bool CCore::SafeLaunch(const std::wstring& commandLine, bool wait) {
  if (commandLine.size() <= kMaxDirectCommandLine) return Launch(commandLine, wait);
  if (commandLine.size() > CommandLineLimit()) {
    ReportTooLong(int(CommandLineLimit() + 1));
    return false;
  }
  if (TakesOnlyShortCommandLines()) return LaunchThroughBatchFile(commandLine, wait);
  // No shell in between: the line goes to the process creation whole,
  // whatever characters the file names hold.
  return Launch(commandLine, wait);
}

// Writes the line to a temporary .bat file and launches that, so the launched command is just the
// quoted batch path.
bool CCore::LaunchThroughBatchFile(const std::wstring& commandLine, bool wait) {
  LogLine(L"  Warning: The command line is %d characters long. Trying to execute through shell.",
          int(commandLine.size()));
  std::string narrow;
  // The batch file holds narrow text. A line that does not convert exactly is refused, since a
  // replaced character would name a different file.
  if (!wlcore::ToNarrowExactly(commandLine, &narrow)) {
    LogLine(L"  Error: The command line holds characters that the system's code page lacks.");
    return false;
  }
  // The shell expands %NAME% in a batch file; %% stands for one percent sign.
  std::string line;
  for (char c : narrow) {
    line += c;
    if (c == '%') line += '%';
  }
  // Only the unique name is wanted: the file itself is removed and its extension exchanged,
  // "x.tmp" giving "x.bat", because Windows picks the command shell by that extension.
  wlcore::File temporary = wlcore::File::Temp();
  std::wstring batch = temporary.Name();
  if (batch.empty()) return false;
  wlcore::File::RemoveByPath(batch.c_str());
  const size_t dot = batch.rfind(L'.');
  batch = (dot == std::wstring::npos ? batch : batch.substr(0, dot)) + L".bat";
  CAnsiStringContainer lines;
  lines.Add(line);
  if (!lines.SaveToFile(batch, true)) {
    LogLine(L"  Error: Unable to write the batch file \"%s\".", batch.c_str());
    // A failed save may have left part of the file behind.
    wlcore::File::RemoveByPath(batch.c_str());
    return false;
  }
  const bool started = Launch(L"\"" + batch + L"\"", wait);
  // A run not waited for still reads its batch file: it goes at program end.
  if (wait || !started)
    wlcore::File::RemoveByPath(batch.c_str());
  else
    g_tempFiles.Add(batch);
  return started;
}

// Each option brings its own leading space, so the pieces can be joined without separators.
// Options that depend on the drive are added only if its capabilities or driver option text name
// them. tsizeBytes is null for an image on disk and set for a streamed one.
std::wstring CCore::BurnOptions(const DeviceCapabilities& caps, const std::string& driverOptions,
                                const uint64_t* tsizeBytes) {
  const CBurnImageSettings& b = g_burnImageSettings;
  const CBurnAdvancedSettings& a = g_burnAdvancedSettings;
  std::wstring o = L" gracetime=" + std::to_wstring(g_globalSettings.GraceTime);
  if (g_globalSettings.FIFO != 4) o += L" fs=" + std::to_wstring(g_globalSettings.FIFO) + L"m";
  if (b.Eject) o += L" -eject";
  if (b.Simulate && (caps.General & DeviceCapabilities::kTestWrite)) o += L" -dummy";
  static const wchar_t* const kMethods[] = {L" -sao", L" -tao", L" -tao pregap=0", L" -raw96r", L" -raw16", L" -raw96p"};
  // WriteMethod indexes the table, so its order is part of the setting's meaning. A value outside
  // 0 to 5 adds no method.
  if (b.WriteMethod >= 0 && b.WriteMethod <= 5) o += kMethods[b.WriteMethod];
  // Session at once needs the size before writing starts, and a stream cannot tell it. It is given
  // in sectors of 2048 bytes: 1,048,576 bytes give "tsize=512s".
  if (b.WriteMethod == 0 && tsizeBytes) o += L" tsize=" + std::to_wstring(*tsizeBytes / 2048) + L"s";
  // Each item ends in a comma and the last comma is cut off when the list is joined:
  // "burnfree,audiomaster," becomes "driveropts=burnfree,audiomaster". An empty list adds no
  // option at all.
  std::wstring items;
  if (caps.General & DeviceCapabilities::kBurnFree) items += b.BUP ? L"burnfree," : L"noburnfree,";
  if (Contains(driverOptions, "AUDIOMASTER") && a.AudioMaster) items += L"audiomaster,";
  // The reverse of its neighbours: the item is written when the setting is off.
  if (Contains(driverOptions, "FORCESPEED") && !a.ForceSpeed) items += L"noforcespeed,";
  if (Contains(driverOptions, "VARIREC") && a.VariRec) items += L"varirec=" + std::to_wstring(a.VariRecValue) + L",";
  if (!items.empty()) o += L" driveropts=" + items.substr(0, items.size() - 1);
  if (b.PadTracks) o += L" -pad";
  if (!b.Fixate) o += L" -nofix";
  if (a.Overburn) o += L" -overburn";
  if (Contains(driverOptions, "SWABAUDIO") && a.Swab) o += L" -swab";
  if (a.IgnoreSize) o += L" -ignsize";
  if (a.Immed) o += L" -immed";
  if (b.WriteSpeed != -1) o += L" speed=" + std::to_wstring(b.WriteSpeed);
  return o;
}

// Has to follow the data track on the line, because "-audio" sets the type of the tracks after it.
std::wstring CCore::TrackArguments(const std::vector<std::wstring>& audio, const std::wstring& cdTextFile) const {
  std::wstring o;
  if (!audio.empty()) {
    o += L" -audio";
    for (const std::wstring& track : audio) o += L" " + Quoted(MakeCygwinPath(track));
  }
  if (!cdTextFile.empty()) o += L" textfile=" + Quoted(cdTextFile);
  return o;
}

// For the two burn modes: 0 when the tool did not start, 1 for success, 2 for a run that started
// but did not succeed. Other modes know only 1 and 0, whatever succeeded_ says.
int CCore::Result(bool started, int operationMode) const {
  // A burn the tool reported as failed, or that was canceled, is not a
  // success: it is neither verified nor ejected as one.
  if (operationMode != kBurnContinues && operationMode != kBurnLast) return started ? 1 : 0;
  return !started ? 0 : succeeded_ ? 1 : 2;
}

bool CCore::EjectDisc(const DeviceIdentity& device, bool wait) {
  LogLine(L"CCore::EjectDisc");
  LogRecorder(device);
  StartOperation(kEject, nullptr);
  return SafeLaunch(ToolPath() + L" -eject dev=" + Address(device), wait);
}

// Burns an optional image file followed by optional audio tracks, and returns only after the
// launch has been waited for.
int CCore::BurnTracks(const DeviceIdentity& device, const DeviceCapabilities& caps, const std::string& driverOptions,
                      CAdvancedProgress* progress, const std::wstring& dataImage,
                      const std::vector<std::wstring>& audio, const std::wstring& cdTextFile, int dataMode,
                      int operationMode) {
  // Assumed until the run shows otherwise; StartOperation does not reset it, so a failure of the
  // previous burn would stick without this line.
  succeeded_ = true;
  const CBurnImageSettings& b = g_burnImageSettings;
  const CBurnAdvancedSettings& a = g_burnAdvancedSettings;
  LogLine(L"CCore::BurnTracks");
  LogRecorder(device);
  if (!dataImage.empty()) LogLine(L"  File = %s.", dataImage.c_str());
  LogLine(L"  Eject = %d, Simulate = %d, BUP = %d, Pad tracks = %d, Fixate = %d, Method = %d, Overburn = %d, Swab = "
          L"%d, Ignore size = %d, Immed = %d, Audio master = %d, Forcespeed = %d, VariRec (enabled) = %d, VariRec "
          L"(value) = %d, Mode = %d.",
          b.Eject, b.Simulate, b.BUP, b.PadTracks, b.Fixate, b.WriteMethod, a.Overburn, a.Swab, a.IgnoreSize, a.Immed,
          a.AudioMaster, a.ForceSpeed, a.VariRec, a.VariRecValue, dataMode);
  StartOperation(operationMode, progress);
  completedMegabytes_ = 0;
  totalMegabytes_ = 0;
  // The sizes are stored in the order of the tracks on the command line, data first. The total is
  // the sum of the rounded sizes, so it agrees with the list.
  if (!dataImage.empty()) {
    totalMegabytes_ = MegabytesOf(dataImage);
    trackMegabytes_.push_back(totalMegabytes_);
  }
  for (const std::wstring& track : audio) {
    trackMegabytes_.push_back(MegabytesOf(track));
    totalMegabytes_ += trackMegabytes_.back();
  }
  std::wstring line = ToolPath() + L" -v dev=" + Address(device) + BurnOptions(caps, driverOptions, nullptr);
  if (!dataImage.empty()) {
    if (dataMode == 0) line += L" -data";
    if (dataMode == 1) line += L" -multi";
    size_t dot = dataImage.rfind(L'.');
    // A cue sheet is passed through "cuefile=", any other image as a plain track argument.
    bool cue = dot != std::wstring::npos && dataImage.substr(dot) == L".cue";
    line += (cue ? L" cuefile=" : L" ") + Quoted(MakeCygwinPath(dataImage));
  }
  line += TrackArguments(audio, cdTextFile);
  return Result(SafeLaunch(line, true), operationMode);
}

namespace {
// What the writer thread needs, owned by the thread.
struct CompilationJob {
  // Both pointers are borrowed; they stay valid because BurnCompilation waits for the thread
  // before it returns. The file set is the job's own copy.
  CCore* core;
  uint64_t run;
  wlcore::Progress* progress;
  wlfilesystem::FileSet files;
};

DWORD WINAPI CompilationWriterThread(void* argument) {
  // Takes over the job from BurnCompilation, so it is freed on every way out of the thread.
  std::unique_ptr<CompilationJob> job(static_cast<CompilationJob*>(argument));
  COutConsolePipeStream stream(job->core, job->run);
  // A cancel ends the tool itself (the progress window kills it).
  int result = g_core2.CreateImage(&stream, job->files, job->progress, nullptr);
  if (result == 0) job->core->ImageWriterFailed();
  return 0;
}
}  // namespace

// Called on the writer thread while BurnCompilation waits for the tool. The flag is set before the
// kill, so it already stands when the tool ends.
void CCore::ImageWriterFailed() {
  writerFailed_ = true;
  KillOwnTool();
}

// Burns without an image file on disk: a second thread writes the image into a pipe stream while
// this one launches the tool and waits. dataBytes must be known beforehand, as both the progress
// total and "tsize" come from it.
int CCore::BurnCompilation(const DeviceIdentity& device, const DeviceCapabilities& caps,
                           const std::string& driverOptions, CAdvancedProgress* progress,
                           wlcore::Progress* writerProgress, const wlfilesystem::FileSet& files,
                           const std::vector<std::wstring>& audio, const std::wstring& cdTextFile, int dataMode,
                           uint64_t dataBytes, int operationMode) {
  succeeded_ = true;
  writerFailed_ = false;
  const CBurnImageSettings& b = g_burnImageSettings;
  const CBurnAdvancedSettings& a = g_burnAdvancedSettings;
  LogLine(L"CCore::BurnCompilation");
  LogRecorder(device);
  LogLine(L"  Eject = %d, Simulate = %d, BUP = %d, Pad tracks = %d, Fixate = %d, Overburn = %d, Swab = %d, Ignore "
          L"size = %d, Immed = %d, Audio master = %d, Forcespeed = %d, VariRec (enabled) = %d, VariRec (value) = %d, "
          L"Data bytes %I64d.",
          b.Eject, b.Simulate, b.BUP, b.PadTracks, b.Fixate, a.Overburn, a.Swab, a.IgnoreSize, a.Immed, a.AudioMaster,
          a.ForceSpeed, a.VariRec, a.VariRecValue, int64_t(dataBytes));
  StartOperation(operationMode, progress);
  // Must come after StartOperation, which sets it to true.
  pathPrefixedMessages_ = false;
  completedMegabytes_ = 0;
  totalMegabytes_ = int64_t(dataBytes / kMegabyte);
  trackMegabytes_.push_back(totalMegabytes_);
  for (const std::wstring& track : audio) {
    trackMegabytes_.push_back(MegabytesOf(track));
    totalMegabytes_ += trackMegabytes_.back();
  }
  std::wstring line = ToolPath() + L" -v dev=" + Address(device) + BurnOptions(caps, driverOptions, &dataBytes);
  // The lone dash makes the tool read the data track from its standard input.
  if (dataMode == 0) line += L" -data -";
  if (dataMode == 1) line += L" -multi -";
  line += TrackArguments(audio, cdTextFile);
  // Checked before the image writer starts: a refused line starts nothing.
  const size_t limit = TakesOnlyShortCommandLines() ? kMaxBatchCommandLine : kMaxStreamedCommandLine;
  if (line.size() > limit) {
    ReportTooLong(int(limit + 1));
    return Result(false, operationMode);
  }
  // Fetched before the thread and the launch, so the writer's stream carries the number of this
  // run from the start.
  uint64_t run = ExpectRun();
  auto* job = new CompilationJob{this, run, writerProgress, files};
  HANDLE writer = CreateThread(nullptr, 0, CompilationWriterThread, job, 0, nullptr);
  if (!writer) {
    // No thread exists to take over the job, so it is freed here.
    delete job;
    return Result(false, operationMode);
  }
  bool started = SafeLaunch(line, true);
  // The writer uses this object and the caller's progress: it is waited for
  // (once the run is over its writes fail at once, and the image ends).
  WaitForSingleObject(writer, INFINITE);
  CloseHandle(writer);
  return Result(started, operationMode);
}


#include "actions/action_manager.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "actions/burn_services.h"
#include "audio/wave_file.h"
#include "core/engine_log.h"
#include "core/temp_files.h"
#include "core/text.h"
#include "core/translation.h"
#include "drive/core2.h"
#include "drive/direct_write.h"
#include "drive/project_settings.h"
#include "scsi/scsi2.h"
#include "seams/seams.h"
#include "storage/safe_replace.h"
#include "tool/core.h"

using wlcore::LogLine;
using wlcore::Progress;

CActionManager g_actionManager;

namespace {

std::atomic<int> g_workers{0};

// Ends a worker's count when its thread routine returns.
struct WorkerEnd {
  WorkerEnd() = default;
  ~WorkerEnd() { --g_workers; }
  WorkerEnd(const WorkerEnd&) = delete;
  WorkerEnd& operator=(const WorkerEnd&) = delete;
};

// Starts a worker that owns `job`; false (job deleted) when it cannot start.
template <typename Job>
bool StartWorker(LPTHREAD_START_ROUTINE routine, Job* job) {
  ++g_workers;
  HANDLE thread = CreateThread(nullptr, 0, routine, job, 0, nullptr);
  if (!thread) {
    --g_workers;
    delete job;
    return false;
  }
  CloseHandle(thread);
  return true;
}

int DefaultChooseImageFile(HWND owner, std::wstring* path) {
  wchar_t file[MAX_PATH] = L"Untitled";
  // The dialog starts in the user's documents, not in the process's current
  // folder (wherever the program was started from, such as a source tree).
  wchar_t documents[MAX_PATH] = {};
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = owner ? owner : GetActiveWindow();
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) {
    o.lpstrInitialDir = documents;
  }
  o.lpstrFilter = L"Disc Images (*.iso)\0*.iso\0";
  o.lpstrFile = file;
  o.nMaxFile = MAX_PATH;
  o.lpstrDefExt = L"iso";
  o.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
  INT_PTR answer = 0;
  if (qm::seams::AnswerModal(L"save disc image", o.hwndOwner, &answer)) return int(answer);
  if (!GetSaveFileNameW(&o)) return 0;
  *path = file;
  return 1;
}

std::wstring SystemTempFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  return n && n <= MAX_PATH ? std::wstring(folder, n) : std::wstring(L".\\");
}

// A fresh name in the system's temporary folder; the system creates the
// empty file.
std::wstring MakeTemporaryFile() {
  wchar_t path[MAX_PATH];
  if (!GetTempFileNameW(SystemTempFolder().c_str(), L"tmp", 0, path)) return std::wstring();
  g_tempFiles.Add(path);
  return path;
}

// A folder of this burn's own under "TempPath" for its decoded tracks.
std::wstring MakeDecodeFolder() {
  std::wstring base = g_globalSettings.TempPath.empty() ? SystemTempFolder() : g_globalSettings.TempPath;
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[MAX_PATH];
    if (!GetTempFileNameW(base.c_str(), L"dec", 0, name)) return std::wstring();
    DeleteFileW(name);  // the unique name becomes the folder's
    if (CreateDirectoryW(name, nullptr)) {
      g_tempFiles.Add(name);
      return name;
    }
  }
  return std::wstring();
}

std::wstring BaseNameWithoutExtension(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
}

// Decodes every track that is not a WAVE file into `folder`, numbered by its
// place so that tracks of the same name stay apart; replaces the track's
// path and notes the decoded file. False on a cancel or a failed track.
bool DecodeAudioTracks(BurnProject* project, std::vector<std::wstring>* tracks, std::vector<std::wstring>* decoded,
                       Progress* progress, const std::wstring& folder) {
  for (size_t i = 0; i < tracks->size(); ++i) {
    if (progress->IsCanceled()) return false;
    std::wstring& track = (*tracks)[i];
    if (IsWaveFile(track)) continue;
    if (folder.empty()) return false;
    wchar_t number[16];
    _snwprintf(number, 16, L"%02u ", unsigned(i + 1));
    number[15] = 0;
    std::wstring wave = folder + L"\\" + number + BaseNameWithoutExtension(track) + L".wav";
    decoded->push_back(wave);
    g_tempFiles.Add(wave);
    if (!project->DecodeTrack(track, wave, progress)) {
      LogLine(L"  Error: Unable to decode \"%s\".", track.c_str());
      return false;
    }
    track = wave;
  }
  return true;
}

void RemoveFiles(const std::vector<std::wstring>& files) {
  for (const std::wstring& f : files) DeleteFileW(f.c_str());
}

void RemoveDecodeFolder(const std::wstring& folder, const std::vector<std::wstring>& decoded) {
  RemoveFiles(decoded);
  if (!folder.empty()) RemoveDirectoryW(folder.c_str());
}

wlfilesystem::FileSet DataFileSet(BurnProject* project, int type) {
  wlfilesystem::FileSet set{wlfilesystem::FileComparator(g_projectSettings.Identifier == 2)};
  if (type == BurnProject::kData) project->BuildFileSet(&set, false, 0);
  if (type == BurnProject::kMixed) project->BuildFileSet(&set, true, project->DataNodeName().size() + 1);
  return set;
}

// The CD-Text file of an audio or mixed burn, "" when there is none.
std::wstring WriteCdText(BurnProject* project, ProgressDialog* dialog) {
  if (!project->HasCompleteCdText()) return std::wstring();
  std::wstring path = MakeTemporaryFile();
  if (!path.empty() && project->SaveCdText(path)) return path;
  if (!path.empty()) DeleteFileW(path.c_str());
  TranslatedMessageBox(dialog->Window(), 39, 0, MB_OK | MB_ICONERROR);
  return std::wstring();
}

struct BurnJob {
  int recorder;
  int32_t hostAdapter, target;
};

// One INQUIRY text field (ANSI, blank padded) into a record's wide field.
template <size_t N>
void InquiryField(const uint8_t* bytes, size_t count, wchar_t (&out)[N]) {
  char narrow[N] = {};
  memcpy(narrow, bytes, std::min(count, N - 1));
  size_t end = strlen(narrow);
  while (end > 0 && narrow[end - 1] == ' ') narrow[--end] = 0;
  wlcore::ToWide(narrow, out, int(N));
}

// The record of a burn's recorder. The disc view's drives are found by its
// own scan and are not in the device table, whose record for the burn's slot
// then holds nothing: such a drive gets a record of its own, with its
// address, the letter the system gives it and, when `named`, the INQUIRY
// texts the table would hold.
bool OutsideTheTable(int32_t hostAdapter, int32_t target) {
  return hostAdapter != -1 && target != -1 && g_deviceManager.FindByAddress(hostAdapter, target) < 0;
}

DeviceIdentity RecorderIdentity(int recorderIndex, int32_t hostAdapter, int32_t target, bool named) {
  const DeviceIdentity& listed = *g_deviceManager.GetDeviceInfo(recorderIndex);
  if (!OutsideTheTable(hostAdapter, target)) return listed;
  DeviceIdentity identity;
  identity.Bus = hostAdapter;
  identity.Target = target;
  identity.Lun = 0;
  if (!GetDriveLetterFromAddress(hostAdapter, target, 0, &identity.Letter)) identity.Letter = 0;
  if (!named) return identity;
  SCSI2 device;
  if (!device.InitASPI(nullptr, nullptr)) return identity;
  device.hostAdapter = uint8_t(hostAdapter);
  device.target = uint8_t(target);
  device.lun = 0;
  if (device.InquiryDevice()) {
    InquiryField(device.inquiryData + 8, 8, identity.Vendor);
    InquiryField(device.inquiryData + 16, 16, identity.Identification);
    InquiryField(device.inquiryData + 32, 4, identity.Revision);
  }
  device.ExitASPI();
  return identity;
}

// The capabilities of a burn's recorder (what the recorder tool is told of
// test writing and buffer-underrun protection): the table's record, or for a
// drive of the disc view's own scan what its capabilities page says; all
// clear when the page cannot be read.
DeviceCapabilities RecorderCapabilities(int recorderIndex, int32_t hostAdapter, int32_t target) {
  if (!OutsideTheTable(hostAdapter, target)) return *g_deviceManager.GetDeviceCap(recorderIndex);
  DeviceCapabilities capabilities;
  SCSI2 device;
  if (!device.InitASPI(nullptr, nullptr)) return capabilities;
  device.hostAdapter = uint8_t(hostAdapter);
  device.target = uint8_t(target);
  device.lun = 0;
  device.SelectModeCommandSize(true);
  if (device.ReadCapabilitiesPage()) device.GetCapabilityRecord(&capabilities);
  device.ExitASPI();
  return capabilities;
}

void Reload(const DeviceIdentity& identity, ProgressDialog* dialog, CCore2Device* device) {
  dialog->SetStatus(L"%s", GetTranslation(249));
  device->Open(AddressOfDevice(identity));
  g_core2.StartStopUnit(device, kUnitEject, false);
  if (!g_core2.StartStopUnit(device, kUnitLoad, false))
    TranslatedMessageBox(dialog->Window(), 303, 2, MB_OK | MB_ICONINFORMATION);
}

void Verify(const DeviceIdentity& identity, ProgressDialog* dialog, BurnProject* project,
            const CCore2::FileMap& verification) {
  CCore2Device device;
  Reload(identity, dialog, &device);
  dialog->SetDevice(DeviceName(identity));
  dialog->SetStatus(L"%s", GetTranslation(138));
  dialog->SetWindowTitle(GetTranslation(313));
  std::wstring root = std::wstring(1, identity.Letter) + L":";
  project->VerifyDisc(dialog, root, verification);
  // A verification the user canceled stops where it was: not 100 %, not
  // completed (the dialog tells of the cancel).
  if (!dialog->IsCanceled()) {
    dialog->SetProgress(100);
    dialog->SetStatus(L"%s", GetTranslation(139));
  }
  dialog->NotifyCompleted();
  device.Close();
}

// Writes the image first (OnFly off); 1 done, else the burn ends (cleaned up).
int CreateBurnImage(ProgressDialog* dialog, const std::wstring& imagePath, const wlfilesystem::FileSet& data,
                    CCore2::FileMap* verification) {
  dialog->SetWindowTitle(GetTranslation(165));
  dialog->SetDevice(GetTranslation(147));
  dialog->SetStatus(L"%s", GetTranslation(157));
  dialog->Notify(Progress::kInfo, L"%s", GetTranslation(146));
  int result = g_core2.CreateImageFile(imagePath, data, dialog, verification);
  if (result == 1) {
    dialog->SetProgress(100);
    dialog->Notify(Progress::kInfo, L"%s", GetTranslation(174));
    return 1;
  }
  if (result == 0) {
    dialog->SetStatus(L"%s", GetTranslation(304));
    dialog->Notify(Progress::kError, L"%s", GetTranslation(305));
  }
  dialog->NotifyCompleted();
  return result;
}

// One copy of the burn; the copy's result r.
int BurnCopy(int type, bool last, const BurnJob& job, const DeviceIdentity& identity, const DeviceCapabilities& caps,
             ProgressDialog* dialog, BurnProject* project, const std::wstring& imagePath,
             const std::vector<std::wstring>& tracks, const std::wstring& cdText) {
  const CBurnImageSettings& b = g_burnImageSettings;
  const std::string options = g_deviceManager.GetDeviceInfoEx(job.recorder)->DriverFlags;
  int dataMode = g_projectSettings.Format;
  int continuing = b.Verify || !last ? CCore::kBurnContinues : CCore::kBurnLast;
  if (type == BurnProject::kAudio)
    return g_core.BurnTracks(identity, caps, options, dialog, L"", tracks, cdText, 0,
                             last ? CCore::kBurnLast : CCore::kBurnContinues);
  const std::vector<std::wstring> noTracks;
  const std::vector<std::wstring>& audio = type == BurnProject::kMixed ? tracks : noTracks;
  if (!b.OnFly) {
    if (type == BurnProject::kMixed)
      return g_core.BurnTracks(identity, caps, options, dialog, imagePath, audio, cdText, dataMode, continuing);
    // The copy's result is the write's own: a failed write is neither
    // verified nor ejected as if it had succeeded.
    int32_t adapter = job.hostAdapter, target = job.target;
    if (adapter == -1 || target == -1) adapter = identity.Bus, target = identity.Target;
    return DirectWrite(imagePath, adapter, target, dialog) ? 1 : 0;
  }
  dialog->SetStatus(L"%s", GetTranslation(226));
  wlfilesystem::FileSet data = DataFileSet(project, type);
  uint64_t size = 0;
  int estimated = g_core2.GetImageSize(data, dialog, &size);
  dialog->SetProgress(100);
  if (estimated != 1) {
    dialog->Notify(Progress::kError, L"%s", GetTranslation(225));
    return 0;
  }
  // The burn's own total starts afresh: a burn that fails must not be left
  // at the estimate's 100 %.
  dialog->SetProgress(0);
  dialog->SetStatus(L"%s", GetTranslation(138));
  return g_core.BurnCompilation(identity, caps, options, dialog, dialog, data, audio, cdText, dataMode, size,
                                continuing);
}

DWORD WINAPI BurnCompilationThread(void* argument) {
  std::unique_ptr<BurnJob> job(static_cast<BurnJob*>(argument));
  WorkerEnd end;
  ProgressDialog* dialog = GetProgressDialog();
  BurnProject* project = GetBurnProject();
  if (!dialog || !project) return 0;
  CBurnImageSettings& b = g_burnImageSettings;
  const int type = project->GetProjectType();
  const std::wstring imagePath = MakeTemporaryFile();
  // The recorder tool must not eject: the burn ejects itself at the end. The
  // setting is put back when the burn ends, so later burns eject again.
  const bool eject = b.Eject;
  b.Eject = false;
  struct RestoreEject {
    bool value;
    ~RestoreEject() { g_burnImageSettings.Eject = value; }
  } restore{eject};
  const bool imageFirst = type != BurnProject::kAudio && !b.OnFly;
  CCore2::FileMap verification;
  if (imageFirst) {
    wlfilesystem::FileSet data = DataFileSet(project, type);
    if (CreateBurnImage(dialog, imagePath, data, b.Verify ? &verification : nullptr) != 1) {
      DeleteFileW(imagePath.c_str());
      return 0;
    }
  }
  dialog->SetProgress(0);
  const DeviceIdentity identity = RecorderIdentity(job->recorder, job->hostAdapter, job->target, true);
  const DeviceCapabilities capabilities = RecorderCapabilities(job->recorder, job->hostAdapter, job->target);
  dialog->SetDevice(DeviceName(identity));
  dialog->SetWindowTitle(GetTranslation(166));
  dialog->SetStatus(L"%s", GetTranslation(206));
  std::vector<std::wstring> tracks, decoded;
  std::wstring decodeFolder;
  if (type != BurnProject::kData) {
    project->CollectAudioTracks(&tracks);
    decodeFolder = MakeDecodeFolder();
    if (!DecodeAudioTracks(project, &tracks, &decoded, dialog, decodeFolder)) {
      dialog->NotifyCompleted();
      RemoveDecodeFolder(decodeFolder, decoded);
      DeleteFileW(imagePath.c_str());
      return 0;
    }
  }
  std::wstring cdText;
  const int copies = b.Copies > 0 ? b.Copies : 1;
  for (int copy = 0; copy < copies; ++copy) {
    const bool last = copy == copies - 1;
    dialog->SetStatus(L"%s", GetTranslation(138));
    if (type != BurnProject::kData && !tracks.empty() && cdText.empty()) cdText = WriteCdText(project, dialog);
    int r = BurnCopy(type, last, *job, identity, capabilities, dialog, project, imagePath, tracks, cdText);
    if (r == 1) {
      if (b.Verify) Verify(identity, dialog, project, verification);
      if (eject) g_core.EjectDisc(identity, false);
    }
    if (last) break;
    dialog->SetProgress(0);
    if (!dialog->RequestNextCopy()) {
      dialog->NotifyCompleted();
      break;
    }
    dialog->Notify(Progress::kInfo, GetTranslation(316), copy + 2, copies);
  }
  RemoveDecodeFolder(decodeFolder, decoded);
  if (!cdText.empty()) DeleteFileW(cdText.c_str());
  // The image file's name was made in any case (an audio burn leaves it empty).
  DeleteFileW(imagePath.c_str());
  return 0;
}

DWORD WINAPI CreateImageThread(void* argument) {
  std::unique_ptr<std::wstring> path(static_cast<std::wstring*>(argument));
  WorkerEnd end;
  ProgressDialog* dialog = GetProgressDialog();
  BurnProject* project = GetBurnProject();
  if (!dialog || !project) return 0;
  int type = project->GetProjectType();
  if (type == BurnProject::kAudio) {
    // Nothing to write: the dialog is completed all the same.
    dialog->NotifyCompleted();
    return 0;
  }
  wlfilesystem::FileSet data = DataFileSet(project, type);
  dialog->SetWindowTitle(GetTranslation(165));
  dialog->SetDevice(GetTranslation(147));
  dialog->SetStatus(L"%s", GetTranslation(157));
  dialog->Notify(Progress::kInfo, L"%s", GetTranslation(146));
  // An image file the user chose to replace stays whole until the new one is
  // complete on disk.
  nDB::SafeReplace replace(path->c_str());
  int result = replace.Ready() ? g_core2.CreateImageFile(replace.TemporaryPath(), data, dialog, nullptr) : 0;
  if (result == 1 && !replace.Commit()) result = 0;
  // Only a whole image is 100 %: a cancel or a failure leaves the total
  // where it stopped.
  if (result == 1) dialog->SetProgress(100);
  dialog->NotifyCompleted();
  if (result == 1) {
    dialog->SetStatus(L"%s", GetTranslation(139));
    dialog->Notify(Progress::kInfo, L"%s", GetTranslation(174));
  } else {
    if (result == 0) {
      dialog->SetStatus(L"%s", GetTranslation(304));
      dialog->Notify(Progress::kError, L"%s", GetTranslation(305));
    }
  }
  return 0;
}

struct EraseJob {
  bool completion;
};

// What an erase that could not start or did not succeed tells the user.
void ReportDeviceNotOpened(ProgressDialog* dialog) {
  dialog->SetStatus(L"%s", GetTranslation(298));
  dialog->Notify(Progress::kError, L"%s", GetTranslation(298));
}

void ReportEraseFailed(ProgressDialog* dialog) {
  dialog->SetStatus(L"%s", GetTranslation(304));
  dialog->Notify(Progress::kError, L"%s", GetTranslation(34));
}

// Exit code 1 when the disc was erased.
DWORD WINAPI EraseThread(void* argument) {
  std::unique_ptr<EraseJob> job(static_cast<EraseJob*>(argument));
  WorkerEnd end;
  ProgressDialog* dialog = GetProgressDialog();
  if (!dialog) return 0;
  const CEraseSettings& e = g_eraseSettings;
  CCore2Device device;
  if (!device.Open(g_actionManager.RecorderAddress(e.Recorder))) {
    ReportDeviceNotOpened(dialog);
    dialog->NotifyCompleted();
    return 0;
  }
  bool erased = g_core2.EraseDisc(&device, dialog, e.Mode, e.Force, e.Eject, e.Simulate, uint16_t(e.Speed));
  device.Close();
  dialog->SetProgress(100);
  if (job->completion) dialog->NotifyCompleted();
  if (erased) {
    dialog->SetStatus(L"%s", GetTranslation(139));
  } else {
    ReportEraseFailed(dialog);
  }
  return erased ? 1 : 0;
}

// The erase for a profile: DVD-RAM is formatted fully, DVD+RW quickly, a
// CD-RW or DVD-RW is blanked minimally.
int EraseMethodFor(uint16_t profile) {
  if (profile == 0x12) return kEraseFullFormat;
  if (profile == 0x1A || profile == 0x2A) return kEraseQuickFormat;
  return kEraseBlankMinimal;
}

}  // namespace

int (*CActionManager::ChooseImageFile)(HWND owner, std::wstring* path) = DefaultChooseImageFile;

int CActionManager::RunningWorkers() { return g_workers; }

void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

int CActionManager::RecorderIndex() const {
  if (hostAdapter != -1 && target != -1) {
    int index = g_deviceManager.FindByAddress(hostAdapter, target);
    if (index >= 0) return index;
  }
  return g_burnImageSettings.Recorder;
}

void CActionManager::SetUpProgressDialog(HWND owner, bool appMode) {
  ProgressDialog* dialog = GetProgressDialog();
  if (!dialog) return;
  dialog->SetAppMode(appMode);
  dialog->CreateWindowUnder(owner);
  dialog->Show();
  dialog->Reset();
  dialog->AttachCore(&g_core);
  dialog->SetOwnerWindow(owner);
  PumpMessages();
}

DriveAddress CActionManager::RecorderAddress(int recorderIndex) const {
  return AddressOfDevice(RecorderIdentity(recorderIndex, hostAdapter, target, false));
}

bool CActionManager::ShouldEraseFirst(int recorderIndex, HWND owner) {
  CCore2Device device;
  if (!device.Open(RecorderAddress(recorderIndex))) return false;
  CCore2Info info;
  DiscInformation disc;
  if (!info.ReadDiscInformation(&device, &disc)) return false;
  if (disc.discStatus == DiscInformation::kEmpty || !(disc.flags & DiscInformation::kErasable)) return false;
  return TranslatedMessageBox(owner, 311, 3, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool CActionManager::EraseBeforeBurning(int recorderIndex) {
  ProgressDialog* dialog = GetProgressDialog();
  if (!dialog) return false;
  dialog->SetWindowTitle(GetTranslation(163));
  dialog->SetStatus(L"%s", GetTranslation(138));
  dialog->SetDevice(DeviceName(RecorderIdentity(recorderIndex, hostAdapter, target, true)));
  // An erase that cannot start says why, as one that fails does: the burn
  // that waits for it then stops (BurnCompilation).
  uint16_t profile = 0;
  {
    CCore2Device device;
    if (!device.Open(RecorderAddress(recorderIndex))) {
      ReportDeviceNotOpened(dialog);
      return false;
    }
    if (!g_core2.GetProfile(&device, &profile)) {
      ReportEraseFailed(dialog);
      return false;
    }
  }
  CEraseSettings& e = g_eraseSettings;
  const CEraseSettings saved = e;
  e.Mode = EraseMethodFor(profile);
  e.Force = true;
  e.Eject = false;
  e.Simulate = false;
  e.Recorder = recorderIndex;
  e.Speed = -1;
  ++g_workers;
  HANDLE thread = CreateThread(nullptr, 0, EraseThread, new EraseJob{false}, 0, nullptr);
  DWORD erased = 0;
  if (thread) {
    while (WaitForSingleObject(thread, 100) == WAIT_TIMEOUT) {
      PumpMessages();
      qm::seams::SleepMs(100);
    }
    GetExitCodeThread(thread, &erased);
    CloseHandle(thread);
  } else {
    --g_workers;
  }
  dialog->Reset();
  dialog->AllowCancel(true);
  e.Mode = saved.Mode;
  e.Force = saved.Force;
  e.Eject = saved.Eject;
  e.Simulate = saved.Simulate;
  return erased == 1;
}

int32_t CActionManager::BurnCompilation(HWND owner, bool appMode) {
  const int recorder = RecorderIndex();
  const bool eraseFirst = ShouldEraseFirst(recorder, owner);
  if (owner) EnableWindow(owner, FALSE);
  SetUpProgressDialog(owner, appMode);
  // A disc that should have been erased and was not is not written over.
  if (eraseFirst && !EraseBeforeBurning(recorder)) {
    if (ProgressDialog* dialog = GetProgressDialog()) dialog->NotifyCompleted();
    return 1;
  }
  StartWorker(BurnCompilationThread, new BurnJob{recorder, hostAdapter, target});
  return 1;
}

int32_t CActionManager::CreateImage(HWND owner, bool appMode) {
  std::wstring path;
  int result = ChooseImageFile(owner, &path);
  if (result != 1) return result;
  if (owner) EnableWindow(owner, FALSE);
  SetUpProgressDialog(owner, appMode);
  if (path.size() >= MAX_PATH) path.resize(MAX_PATH - 1);
  StartWorker(CreateImageThread, new std::wstring(path));
  return result;
}

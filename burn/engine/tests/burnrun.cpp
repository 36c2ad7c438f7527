// burnrun: burns a folder as a data project through the burning actions,
// for the checks of burnt discs with independent readers.
//
//   burnrun --direct|--aspi|--pipe [--vanish NAME] SOURCE_FOLDER DISC_FILE
//     --direct  the image is made first and written to the fake recorder,
//               whose disc is DISC_FILE
//     --aspi    the same, through the ASPI manager double (wnaspi32.dll
//               beside this program, loaded with WINEDLLOVERRIDES=wnaspi32=n):
//               a DVD-R recorder at [0,1] and a reader at [0,3]; the
//               double's report goes to DISC_FILE.record
//     --pipe    the image streams into the recorder tool's stand-in
//               (cdrtools\cdrecord.exe beside this program), which writes
//               the data it read to DISC_FILE
//     --vanish  the file NAME of the source folder is deleted once the
//               burn starts writing file data into the image that goes to
//               the disc (another program removing it mid-burn)
// The volume label is "BURNTEST"; the clock is fixed. Exit status 0 when the
// progress dialog was told the burn completed without an error event, 1
// otherwise (its calls are printed), 3 for bad arguments.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "actions/action_manager.h"
#include "burn_doubles.h"
#include "drive/project_settings.h"
#include "drive_test.h"
#include "tool/core.h"
#include "writer_helpers.h"

using namespace burntest;

namespace {
// Paths for the double's configuration, in the file functions' code page.
std::string Narrow(const std::wstring& text) {
  char out[4 * MAX_PATH] = {};
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out, sizeof out - 1, nullptr, nullptr);
  return out;
}
}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc != 4 && !(argc == 6 && std::wstring(argv[2]) == L"--vanish")) return 3;
  std::wstring mode = argv[1], source = argv[argc - 2], disc = argv[argc - 1];
  std::wstring vanish = argc == 6 ? source + L"\\" + argv[3] : std::wstring();
  if (mode != L"--direct" && mode != L"--pipe" && mode != L"--aspi") return 3;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.resize(folder.find_last_of(L"\\/") + 1);

  FixedClock clock;
  CDeviceManager::Device device;
  wcscpy(device.identity.Vendor, L"QMFAKE");
  wcscpy(device.identity.Identification, L"DVD-RW FAKE1");
  wcscpy(device.identity.Revision, L"1.00");
  device.identity.Lun = 0;
  std::unique_ptr<FakeRecorder> fake;
  if (mode == L"--aspi") {
    // The double reads its drives when it is loaded.
    std::wstring config = disc + L".aspi", record = disc + L".record";
    std::string text = "record \"" + Narrow(record) + "\"\n" +
                       "drive adapter=0 target=1 vendor=QMFAKE product=\"DVD-RW FAKE1\" profile=0x11 "
                       "capacity=2295104 image=\"" + Narrow(disc) + "\"\n" +
                       "drive adapter=0 target=3 vendor=QMFAKE product=\"DVD-ROM R1\" writecaps=0\n";
    FILE* f = _wfopen(config.c_str(), L"wb");
    if (!f) return 3;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    SetEnvironmentVariableW(L"QM_ASPI_DOUBLE", config.c_str());
    device.identity.Letter = 0;
    device.identity.Bus = 0;
    device.identity.Target = 1;
  } else {
    fake = std::make_unique<FakeRecorder>();
    fake->drive().imagePath = disc;
    fake->drive().capacityBlocks = 2295104;
    device.identity.Letter = fake->drive().letter;
    device.identity.Bus = fake->drive().port;
    device.identity.Target = fake->drive().targetId;
  }
  g_deviceManager.SetDevices({device});
  SetCdrtoolsPath(folder + L"cdrtools\\");
  g_burnImageSettings.OnFly = mode == L"--pipe";
  g_projectSettings.Label = L"BURNTEST";
  if (mode == L"--pipe") SetEnvironmentVariableW(L"QM_CDRECORD_DATA", disc.c_str());
  DeleteFileW(disc.c_str());

  CallProgress dialog;
  // On the fly the first data stage only sizes the image; the second
  // streams it into the tool.
  int stages = 0;
  const int vanishAt = mode == L"--pipe" ? 2 : 1;
  if (!vanish.empty()) {
    dialog.onCall = [&](const std::wstring& call) {
      if (call == L"status:Writing file data." && ++stages == vanishAt) DeleteFileW(vanish.c_str());
    };
  }
  TestProject project;
  project.dataFolder = source;
  SetProgressDialog(&dialog);
  SetBurnProject(&project);
  g_actionManager.BurnCompilation(nullptr, false);
  for (int i = 0; i < 12000 && (CActionManager::RunningWorkers() > 0 || g_core.IsRunning()); ++i) Sleep(25);

  bool completed = dialog.Has(L"completed") && CActionManager::RunningWorkers() == 0;
  bool errors = false;
  for (const std::wstring& call : dialog.Calls()) errors = errors || call.rfind(L"notify2:", 0) == 0;
  SetProgressDialog(nullptr);
  SetBurnProject(nullptr);
  if (completed && !errors) return 0;
  for (const std::wstring& call : dialog.Calls()) fwprintf(stderr, L"%ls\n", call.c_str());
  return 1;
}

// What the burning actions need of the rest of the program: the burning
// progress dialog and the open burn project. The burn projects and dialogs
// install them; tests install doubles of their own.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "core/progress.h"
#include "device/core2_device.h"
#include "image/file_set.h"
#include "scsi/device_manager.h"
#include "tool/burn_settings.h"

class CCore;

// The burning progress dialog: the progress interface plus the set-up calls
// and the lines the actions fill in.
class ProgressDialog : public CAdvancedProgress {
 public:
  virtual void SetAppMode(bool on) = 0;
  // Creates the window (dialog resource 201) under `parent` unless it has one.
  virtual void CreateWindowUnder(HWND parent) = 0;
  virtual void Show() = 0;
  virtual void Reset() = 0;
  virtual void AttachCore(CCore* core) = 0;
  virtual void SetOwnerWindow(HWND owner) = 0;
  virtual void SetDevice(const std::wstring& text) = 0;
  virtual void SetWindowTitle(const std::wstring& text) = 0;
  virtual HWND Window() = 0;
};

// The open burn project.
class BurnProject {
 public:
  enum Type { kData = 0, kAudio = 1, kMixed = 2 };
  virtual ~BurnProject() = default;
  virtual int GetProjectType() = 0;
  // The name of a mixed project's data node.
  virtual std::wstring DataNodeName() = 0;
  // Adds every file and folder under the root (or, with `dataNode`, under a
  // mixed project's data node), each internal path shortened by
  // `prefixLength` characters.
  virtual void BuildFileSet(wlfilesystem::FileSet* set, bool dataNode, size_t prefixLength) = 0;
  // The audio tracks' paths in project order.
  virtual void CollectAudioTracks(std::vector<std::wstring>* tracks) = 0;
  // Decodes one track into a WAVE file at `wavePath`.
  virtual bool DecodeTrack(const std::wstring& track, const std::wstring& wavePath, wlcore::Progress* progress) = 0;
  // Every audio track has a title and a performer.
  virtual bool HasCompleteCdText() = 0;
  virtual bool SaveCdText(const std::wstring& path) = 0;
  // Compares the disc in the drive at `driveRoot` ("E:") with the files.
  virtual void VerifyDisc(wlcore::Progress* progress, const std::wstring& driveRoot,
                          const std::map<std::wstring, std::wstring>& files) = 0;
};

ProgressDialog* GetProgressDialog();
void SetProgressDialog(ProgressDialog* dialog);
BurnProject* GetBurnProject();
void SetBurnProject(BurnProject* project);

// The drive address of a device record.
DriveAddress AddressOfDevice(const DeviceIdentity& identity);
// "vendor identification revision".
std::wstring DeviceName(const DeviceIdentity& identity);
// A message box with numbered text and caption (through the message-box seam).
int TranslatedMessageBox(HWND owner, int text, int caption, UINT style);

// The burning actions the disc view starts: burn the open project, write its
// file system into an image file, erase a rewritable disc first. An action
// prepares the progress dialog, starts a worker thread and returns; the
// worker does the work, reports through the dialog and the engine log, and
// removes its temporary files. Workers are never joined.
//
// One recorder per burn: the one chosen in the disc view (host adapter and
// target) when the device list holds it, else the settings' recorder index.
// The erase, the recorder tool, the direct write and the verification all
// use that one. The program's device list stays empty (its drives come from
// the disc view's own scan): the direct write, the erase and its question
// then reach the disc view's drive by its address.
//
// Temporary files of a burn: the disc image (a fresh name in the system's
// temporary folder), the CD-Text file (another fresh name), and the decoded
// audio tracks, in a folder of the burn's own under "TempPath", so that
// tracks of the same name and burns side by side never share a file. Each is
// registered with the temporary-file register when made, so that a burn cut
// short (a failure, a crash of the worker, the program ending mid-burn)
// still leaves nothing behind at program end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "device/core2_device.h"

class CActionManager {
 public:
  // Starts a burn of the open project; always 1.
  int32_t BurnCompilation(HWND owner, bool appMode);
  // Asks for an image path and starts writing the project's file system
  // into it; the dialog's result (1 when a file was chosen).
  int32_t CreateImage(HWND owner, bool appMode);
  // The disc in the recorder is not empty, erasable, and the user wants it
  // erased.
  bool ShouldEraseFirst(int recorderIndex, HWND owner);
  // Erases on a worker thread while this (user-interface) thread keeps
  // dispatching messages; true when the disc was erased.
  bool EraseBeforeBurning(int recorderIndex);
  // The device manager's index of the recorder a burn uses.
  int RecorderIndex() const;
  // Where the drive operations (the erase first of all) reach the recorder
  // of `recorderIndex`: the table's record, unless the disc view chose a
  // drive the table does not hold (its own scan found it), which is then
  // reached itself, by its letter when the system gives one, else by host
  // adapter and target.
  DriveAddress RecorderAddress(int recorderIndex) const;
  // Worker threads that have not ended yet.
  static int RunningWorkers();

  // The recorder chosen in the disc view; -1 until set.
  int32_t hostAdapter = -1, target = -1;

  // Seam: the save-file dialog of CreateImage (default extension "iso",
  // "Disc Images (*.iso)", confirm overwrite); its result, the path in `path`.
  static int (*ChooseImageFile)(HWND owner, std::wstring* path);

 private:
  static void SetUpProgressDialog(HWND owner, bool appMode);
};

extern CActionManager g_actionManager;

// Removes and dispatches every message waiting in this thread's queue.
void PumpMessages();

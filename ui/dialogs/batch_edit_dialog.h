// The batch edit: one image command applied to the selected files. The
// progress dialog (379) starts hidden and off screen; its worker thread asks
// the command's settings with the editing dialogs (owned by the frame),
// then opens, filters and saves each file in turn, showing the dialog
// centred on the frame with one status line and one progress step per file.
// Flips and quarter turns of JPEG files are lossless (the JPEG data is
// rewritten without decoding). Results replace the files, go beside them
// under a new name ("<operation> <name>", then "<operation> (n) <name>"), or
// into another folder. The Cancel button stops the worker before its next
// file; Enter and Escape do nothing.
#pragma once

#include <windows.h>

#include <atomic>
#include <vector>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CImage;
class CImageViewBase;
class CItems;
class Filter;

class CFilterProgressDialog : public CDialog<379, true> {
 public:
  using Template = CDialog<379, true>;
  enum : int { kStatus = 1206, kProgress = 1191, kCancel = 1192 };
  static constexpr UINT kWorkerDone = WM_USER + 2;

  CFilterProgressDialog() = default;
  ~CFilterProgressDialog() override;

  int command = 0;
  int saveOption = 0;  // 0 replace, 1 new file beside, 2 into outputFolder
  wchar_t outputFolder[MAX_PATH] = {};
  wchar_t operationName[MAX_PATH] = {};
  const std::vector<int>* selection = nullptr;  // running indices over itemLists
  std::vector<CItems*> itemLists;               // not owned
  CImage* currentImage = nullptr;               // the frame's shown picture, not owned
  CImageViewBase* imageView = nullptr;          // the frame's view, where the settings preview
  HWND ownerFrame = nullptr;
  std::atomic<bool> cancelled{false};

  // Told on the worker thread as each file begins (index from 0); tests
  // press Cancel from here.
  using FileHook = void (*)(CFilterProgressDialog& dialog, int index);
  static FileHook fileStarted;

  BEGIN_MSG_MAP(CFilterProgressDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(kWorkerDone, OnWorkerDone)
  COMMAND_ID_HANDLER(kCancel, OnCancelButton)
  COMMAND_ID_HANDLER(IDOK, OnIgnored)
  COMMAND_ID_HANDLER(IDCANCEL, OnIgnored)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnWorkerDone(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnCancelButton(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnIgnored(WORD, WORD, HWND, BOOL&) { return 0; }
  static DWORD WINAPI WorkerMain(void* self);

  HANDLE workerThread_ = nullptr;
};

// The name of a result beside its source: "<operation> <name>" in the
// source's folder, or "<operation> (n) <name>" with the first free n. Empty
// when no free name fits in a path.
std::wstring BesideResultPath(const wchar_t* sourcePath, const wchar_t* operation);

// The filter of an image command that asks no settings (desaturate, invert,
// equalize, bitmap, grey scale, RGB colour, the flips and the fixed turns);
// null for any other command. The caller owns it.
Filter* MakeEditCommandFilter(int command);

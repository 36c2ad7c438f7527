// The WIA transfer: CWiaTransferDataProgressDialog (resource 403) takes the
// items the user chose on a WIA device, each marshalled into a stream on the
// interface thread, and transfers them one by one on a worker thread into
// the acquisition output folder, named by the output settings. The Cancel
// button stops the run at the next item or the next message of a running
// transfer; Enter, Escape and the close box do nothing. The dialog ends when
// the worker ends: IDCANCEL after Cancel, else IDOK.
//
// CWiaDataCallback passes WIA's progress messages to the dialog and turns
// data delivered in bands into the target file (a memory bitmap is decoded
// and saved in the output format). WiaFormatToImageFormat names a WIA
// format's file extension.
#pragma once

#include <windows.h>
#include <wia.h>

#include <atomic>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "storage/ndb_file.h"
#include "ui/skin/dialog.h"

// The format id of a WIA format identifier (an ImageFormat id, or 46 to 58
// for the formats only WIA knows), 0 for any other; for a known format the
// extension (with its dot, at most 9 characters) is written to `extension`,
// which is left alone otherwise. A memory bitmap takes the extension of the
// output format setting.
int WiaFormatToImageFormat(const GUID& format, wchar_t* extension);
constexpr int kWiaMemoryBitmap = 46;

class CWiaDataCallback;

class CWiaTransferDataProgressDialog : public CDialog<403, true> {
 public:
  using Template = CDialog<403, true>;
  enum : int { kLabel = 1206, kProgress = 1191, kCancel = 1192 };
  enum : UINT { kTransferDone = WM_USER + 2 };

  CWiaTransferDataProgressDialog();
  ~CWiaTransferDataProgressDialog();
  CWiaTransferDataProgressDialog(const CWiaTransferDataProgressDialog&) = delete;
  CWiaTransferDataProgressDialog& operator=(const CWiaTransferDataProgressDialog&) = delete;

  // One stream per item, each holding an IWiaItem marshalled for another
  // thread; the dialog owns them (a stream the worker never reached is
  // released with the item reference it holds).
  ATL::CSimpleArray<IStream*> itemStreams;
  int itemCount = 0;

  BEGIN_MSG_MAP(CWiaTransferDataProgressDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(kTransferDone, OnTransferDone)
  COMMAND_ID_HANDLER(kCancel, OnCancelButton)
  COMMAND_ID_HANDLER(IDOK, OnIgnore)
  COMMAND_ID_HANDLER(IDCANCEL, OnIgnore)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

  // The notify function of the callback: at a data header (message 1) it
  // makes the callback's target name from the next free number; for every
  // message it answers whether the run goes on.
  static bool WiaTransferNotify(CWiaDataCallback* callback, int formatId, void* dialog, LONG message, LONG status,
                                LONG percent);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnTransferDone(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCancelButton(WORD, WORD, HWND, BOOL&);
  LRESULT OnIgnore(WORD, WORD, HWND, BOOL&) { return 0; }

  static unsigned __stdcall TransferThread(void* dialog);
  void TransferAll();
  // False when the run stops at this item.
  bool TransferItem(int index, CWiaDataCallback* callback);
  void MakeTargetName(CWiaDataCallback* callback);
  void ReleaseStreams();

  std::atomic<bool> cancel_{false};
  HANDLE worker_ = INVALID_HANDLE_VALUE;
  // Taken from the output settings when the dialog is made: a change of
  // the settings during the run does not reach it. The worker alone uses
  // them during the run.
  int nextNumber_ = 1;
  int digits_ = 0;
  std::wstring folder_, prefix_;
};

// The program's WIA data callback. Lives for one worker run and serves all
// its items; WIA calls it on the worker thread only.
class CWiaDataCallback : public IWiaDataCallback {
 public:
  using NotifyFn = bool (*)(CWiaDataCallback* callback, int formatId, void* user, LONG message, LONG status,
                            LONG percent);

  CWiaDataCallback();
  virtual ~CWiaDataCallback();
  CWiaDataCallback(const CWiaDataCallback&) = delete;
  CWiaDataCallback& operator=(const CWiaDataCallback&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE BandedDataCallback(LONG message, LONG status, LONG percent, LONG offset, LONG length,
                                               LONG reserved, LONG reservedLength, BYTE* buffer) override;

  // Before each item: sizes 0, no temporary file, and no format, extension
  // or target name left from the item before.
  void Reset();
  bool CreateTempFile();
  void DeleteTempFile();

  wchar_t tempPath[MAX_PATH] = {};
  uint32_t expectedSize = 0;
  uint32_t receivedSize = 0;
  wchar_t targetName[MAX_PATH] = {};
  NotifyFn notify = nullptr;
  void* userData = nullptr;
  int formatId = 0;
  wchar_t extension[10] = {};
  // The item arrived but could not be put under its target name (set by the
  // callback and by the dialog; cleared by Reset).
  bool placeFailed = false;

 private:
  HRESULT OnDataHeader(LONG message, LONG status, LONG percent, LONG length, const BYTE* buffer);
  HRESULT OnData(LONG length, const BYTE* buffer);
  HRESULT OnTermination(LONG message, LONG status, LONG percent);
  bool Notify(int id, LONG message, LONG status, LONG percent) {
    return !notify || notify(this, id, userData, message, status, percent);
  }
  // Decodes the finished memory bitmap and saves it under the target name.
  void SaveMemoryBitmap();

  nDB::File tempFile_;
  ULONG references_ = 0;
};

// The browser's WIA road after the item choice: runs the transfer dialog on
// the marshalled items (the dialog takes the streams).
void RunWiaTransfer(HWND owner, std::vector<IStream*>& items);

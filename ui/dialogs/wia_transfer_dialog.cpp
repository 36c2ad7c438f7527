/*
 * Fetches images from a WIA device on a worker thread while the interface thread shows the
 * progress. OnInitDialog starts the thread; TransferAll takes the items in order, and TransferItem
 * unmarshals each and asks WIA for its data. Banded data passes through CWiaDataCallback: the
 * header opens a temporary file and has the dialog make a target name, the blocks fill the file,
 * and the termination puts the result under that name. A file the service wrote itself is named
 * and placed by TransferItem. The threads share cancel_ and the window; the worker's last message,
 * kTransferDone, closes the dialog.
 */
#include "ui/dialogs/wia_transfer_dialog.h"

#include <commctrl.h>
#include <process.h>

#include "app/application.h"
#include "imaging/bmp_codec.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "storage/ndb_stream.h"
#include "storage/safe_replace.h"
#include "ui/dialogs/acquisition_settings_dialog.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/twain_client.h"
#include "wia/wia_ids.h"

namespace {

struct WiaFormat {
  GUID format;
  int id;
  const wchar_t* extension;  // null: the output format's
};

// WIA's format identifiers: ids up to 43 are ImageFormat ids, 46 to 58
// exist only here.
constexpr WiaFormat kWiaFormats[] = {
    {{0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 3, L".bmp"},
    {{0xB96B3CAC, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 8, L".emf"},
    {{0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 10, L".gif"},
    {{0xB96B3CB5, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 12, L".ico"},
    {{0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 15, L".jpg"},
    {{0x344EE2B2, 0x39DB, 0x4DDE, {0x81, 0x73, 0xC4, 0xB7, 0x5F, 0x8F, 0x1E, 0x49}}, 14, L".jp2"},
    {{0xB96B3CB3, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 23, L".pcd"},
    {{0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 41, L".tif"},
    {{0xB96B3CAD, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 43, L".wmf"},
    {{0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, kWiaMemoryBitmap, nullptr},
    {{0x32F8CA14, 0x087C, 0x4908, {0xB7, 0xC4, 0x67, 0x57, 0xFE, 0x7E, 0x90, 0xAB}}, 47, L".avi"},
    {{0xECD757E4, 0xD2EC, 0x4F57, {0x95, 0x5D, 0xBC, 0xF8, 0xA9, 0x7C, 0x4E, 0x52}}, 48, L".mpg"},
    {{0xC99A4E62, 0x99DE, 0x4A94, {0xAC, 0xCA, 0x71, 0x95, 0x6A, 0xC2, 0x97, 0x7D}}, 49, L".htm"},
    {{0xB9171457, 0xDAC8, 0x4884, {0xB3, 0x93, 0x15, 0xB4, 0x71, 0xD5, 0xF0, 0x7E}}, 50, L".xml"},
    {{0x573DD6A3, 0x4834, 0x432D, {0xA9, 0xB5, 0xE1, 0x98, 0xDD, 0x9E, 0x89, 0x0D}}, 51, L".rtf"},
    {{0x8D948EE9, 0xD0AA, 0x4A12, {0x9D, 0x9A, 0x9C, 0xC5, 0xDE, 0x36, 0x19, 0x9B}}, 52, L".asf"},
    {{0xFAFD4D82, 0x723F, 0x421F, {0x93, 0x18, 0x30, 0x50, 0x1A, 0xC4, 0x4B, 0x59}}, 53, L".txt"},
    {{0xF818E146, 0x07AF, 0x40FF, {0xAE, 0x55, 0xBE, 0x8F, 0x2C, 0x06, 0x5D, 0xBE}}, 55, L".wav"},
    {{0x0FBC71FB, 0x43BF, 0x49F2, {0x91, 0x90, 0xE6, 0xFE, 0xCF, 0xF3, 0x7E, 0x54}}, 56, L".mp3"},
    {{0x66E2BF4F, 0xB6FC, 0x443F, {0x94, 0xC8, 0x2F, 0x33, 0xC8, 0xA6, 0x5A, 0xAF}}, 57, L".aiff"},
    {{0xD61D6413, 0x8BC2, 0x438F, {0x93, 0x18, 0x20, 0xBD, 0x48, 0x4D, 0xB6, 0xA1}}, 58, L".wma"},
};

// The worker's label text is made in a buffer of this many characters; a
// longer language text is cut.
constexpr size_t kLabelChars = 100;

// The WIA format of an item (WIA_IPA_FORMAT); GUID_NULL when it cannot be
// read.
GUID ReadItemFormat(IWiaPropertyStorage* storage) {
  PROPSPEC property = {};
  property.ulKind = PRSPEC_PROPID;
  property.propid = wia::kFormatProperty;
  PROPVARIANT value;
  PropVariantInit(&value);
  GUID format = GUID_NULL;
  // ReadMultiple answers S_FALSE, a success code, when the property does not exist, so the test is
  // for S_OK exactly. The GUID is copied out here because PropVariantClear frees the memory puuid
  // points to.
  if (storage->ReadMultiple(1, &property, &value) == S_OK && value.vt == VT_CLSID && value.puuid) format = *value.puuid;
  PropVariantClear(&value);
  return format;
}

// Puts an acquired file under its new name, whole and on the disk or not at
// all: the transfer's file may lie on another volume, where a move is a copy.
bool PlaceAcquiredFile(const wchar_t* from, const wchar_t* to) {
  nDB::SafeReplace place(to);
  // The chain stops at the first failure, so Commit is reached only after CopyFrom has reported
  // success.
  return place.Ready() && place.CopyFrom(from) && place.Commit(false);
}

}  // namespace

int WiaFormatToImageFormat(const GUID& format, wchar_t* extension) {
  for (const WiaFormat& f : kWiaFormats) {
    if (!IsEqualGUID(f.format, format)) continue;
    const wchar_t* text = f.extension;
    // The output format is read at the time of the call, unlike the folder, prefix and numbering,
    // which the dialog copied when it was made.
    if (!text) text = GetImageFormatExtension(ImageFormatFromOutputIndex(theApp.Settings().outputEncoderType));
    // The limit of 10 counts the terminating null and equals the size of
    // CWiaDataCallback::extension.
    lstrcpynW(extension, text ? text : L"", 10);
    return f.id;
  }
  return 0;
}

// ---- the dialog ----

CWiaTransferDataProgressDialog::CWiaTransferDataProgressDialog() {
  const AppSettings& s = theApp.Settings();
  nextNumber_ = s.outputSequenceStartAt;
  digits_ = s.outputPaddingZero;
  folder_ = s.outputFilenamePath;
  prefix_ = s.outputFilenamePrefix;
}

CWiaTransferDataProgressDialog::~CWiaTransferDataProgressDialog() { ReleaseStreams(); }

void CWiaTransferDataProgressDialog::ReleaseStreams() {
  // A stream still here holds its item's reference: give both back.
  for (int i = 0; i < itemStreams.GetSize(); i++) {
    IStream* stream = itemStreams[i];
    if (!stream) continue;
    // CoReleaseMarshalData reads the marshalled packet from the stream's current position, so the
    // stream is rewound first. Releasing the stream alone would free its memory but not the item
    // reference recorded in it.
    LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    CoReleaseMarshalData(stream);
    stream->Release();
  }
  itemStreams.RemoveAll();
}

LRESULT CWiaTransferDataProgressDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, {{0, L"ID_WIA_TRANSFER_DATA_PROGRESS_DLG"}, {kCancel, L"ID_CANCEL"}});
  // The bar runs from 0 to itemCount in steps of 1 and is stepped before each transfer: with 3
  // items it shows 1 during the first and is full during the last.
  HWND bar = GetDlgItem(kProgress);
  ::SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, itemCount));
  ::SendMessageW(bar, PBM_SETSTEP, 1, 0);
  SetDlgItemText(kLabel, L"");
  // Cleared before the thread starts, since the worker reads it from its first item on.
  cancel_ = false;
  uintptr_t thread = _beginthreadex(nullptr, 0, &CWiaTransferDataProgressDialog::TransferThread, this, 0, nullptr);
  // _beginthreadex reports failure as 0. The worker may finish before worker_ is set, but its
  // kTransferDone is a message sent from another thread and is not handled until this handler has
  // returned to the message loop.
  if (thread) {
    worker_ = reinterpret_cast<HANDLE>(thread);
  } else {
    // Without a worker no kTransferDone would arrive, and the buttons do not close the dialog, so
    // it must be ended here.
    EndDialog(IDCANCEL);
  }
  // Lets the message map pass WM_INITDIALOG on to the base template as well.
  handled = FALSE;
  return TRUE;
}

LRESULT CWiaTransferDataProgressDialog::OnTransferDone(UINT, WPARAM, LPARAM, BOOL&) {
  // Closing the handle does not end the thread: the worker is still waiting in its SendMessageW
  // call and runs on once this handler returns.
  if (worker_ != INVALID_HANDLE_VALUE) CloseHandle(worker_);
  worker_ = INVALID_HANDLE_VALUE;
  EndDialog(cancel_ ? IDCANCEL : IDOK);
  return 0;
}

LRESULT CWiaTransferDataProgressDialog::OnCancelButton(WORD, WORD, HWND, BOOL&) {
  // The dialog is not ended here, because the worker still uses its window and members;
  // OnTransferDone ends it once the worker has stopped.
  cancel_ = true;
  return 0;
}

unsigned __stdcall CWiaTransferDataProgressDialog::TransferThread(void* dialog) {
  HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The dialog may be destroyed as soon as kTransferDone has been handled, so nothing after this
  // call may touch it.
  static_cast<CWiaTransferDataProgressDialog*>(dialog)->TransferAll();
  // Each successful CoInitializeEx, S_FALSE included, needs one CoUninitialize; a failed one must
  // not be balanced. TransferAll has given back its interfaces by now.
  if (SUCCEEDED(apartment)) CoUninitialize();
  return 0;
}

void CWiaTransferDataProgressDialog::TransferAll() {
  auto* callback = new CWiaDataCallback();
  // The count starts at 0, so this reference keeps the callback alive between the items, when WIA
  // may hold none.
  callback->AddRef();
  callback->notify = &CWiaTransferDataProgressDialog::WiaTransferNotify;
  callback->userData = this;
  HWND bar = GetDlgItem(kProgress);
  for (int i = 0; i < itemCount && i < itemStreams.GetSize(); i++) {
    std::wstring label = LocalizedFormat(L"ID_WIATRANSFERDLG_STRING1", {std::to_wstring(i + 1), std::to_wstring(itemCount)});
    if (label.size() >= kLabelChars) label.resize(kLabelChars - 1);
    ::SetDlgItemTextW(m_hWnd, kLabel, label.c_str());
    ::SendMessageW(bar, PBM_STEPIT, 0, 0);
    // A stop here leaves this item's stream and those after it in the array, where ReleaseStreams
    // finds them.
    if (cancel_) break;
    if (!TransferItem(i, callback)) break;
  }
  callback->Release();
  // Sent, not posted: the dialog and its streams stay until it was taken.
  ::SendMessageW(m_hWnd, kTransferDone, 0, 0);
}

// An item that cannot be unmarshalled, or whose transfer does not end in S_OK, stops the run. One
// without the data transfer interface is skipped silently, and one that arrived but could not be
// placed brings a message and lets the run go on.
bool CWiaTransferDataProgressDialog::TransferItem(int index, CWiaDataCallback* callback) {
  IStream* stream = itemStreams[index];
  itemStreams[index] = nullptr;  // unmarshalling releases it, whatever the outcome
  IWiaItem* item = nullptr;
  if (!stream || FAILED(CoGetInterfaceAndReleaseStream(stream, wia::kItemInterface, reinterpret_cast<void**>(&item))) ||
      !item)
    return false;
  IWiaDataTransfer* transfer = nullptr;
  if (FAILED(item->QueryInterface(wia::kDataTransferInterface, reinterpret_cast<void**>(&transfer))) || !transfer) {
    item->Release();
    return true;
  }
  callback->Reset();
  STGMEDIUM medium = {};
  medium.tymed = TYMED_FILE;
  HRESULT result = transfer->idtGetData(&medium, callback);
  // The callback stops a transfer with S_FALSE, which SUCCEEDED would accept, so S_OK alone counts
  // as complete.
  bool goOn = result == S_OK;
  if (!goOn) {
    ShowDialogMessage(m_hWnd, L"ID_WIATRANSFERDLG_STRING2", MB_ICONERROR | MB_OK);
  } else if (medium.lpszFileName) {
    // Data sent in bands was already turned into its file by the callback;
    // a name is made only for a file the service wrote.
    IWiaPropertyStorage* storage = nullptr;
    if (SUCCEEDED(item->QueryInterface(wia::kPropertyStorageInterface, reinterpret_cast<void**>(&storage))) &&
        storage) {
      // The extension must be set before the notify call, because MakeTargetName builds the name
      // from it.
      callback->formatId = WiaFormatToImageFormat(ReadItemFormat(storage), callback->extension);
      // Imitates the header message of a banded transfer to get a target name. The answer is
      // ignored, so a file that has already arrived is still placed after Cancel.
      WiaTransferNotify(callback, callback->formatId, this, IT_MSG_DATA_HEADER, 0, 0);
      storage->Release();
    }
    if (callback->targetName[0] && !PlaceAcquiredFile(medium.lpszFileName, callback->targetName))
      callback->placeFailed = true;
  }
  if (goOn && callback->placeFailed) ShowDialogMessage(m_hWnd, L"ID_WIATRANSFERDLG_STRING2", MB_ICONERROR | MB_OK);
  // The service's file still under its own name is deleted with the medium.
  if (medium.tymed == TYMED_FILE && medium.lpszFileName) ReleaseStgMedium(&medium);
  transfer->Release();
  item->Release();
  return goOn;
}

bool CWiaTransferDataProgressDialog::WiaTransferNotify(CWiaDataCallback* callback, int, void* dialog, LONG message,
                                                       LONG, LONG) {
  auto* self = static_cast<CWiaTransferDataProgressDialog*>(dialog);
  if (message == IT_MSG_DATA_HEADER) self->MakeTargetName(callback);
  // False makes the callback delete its temporary file and return S_FALSE to WIA.
  return !self->cancel_;
}

void CWiaTransferDataProgressDialog::MakeTargetName(CWiaDataCallback* callback) {
  callback->targetName[0] = 0;
  // Each candidate takes a number; one whose file exists is skipped. A name
  // too long for a path stays empty and nothing is written.
  for (;;) {
    // Tested before the increment, which would overflow a signed int. The name then stays empty.
    if (nextNumber_ == INT32_MAX) return;
    // The number is used up even if the transfer fails later. Starting at 5 with files 5 and 6
    // present, the item gets 7 and the next search begins at 8.
    int number = nextNumber_++;
    std::wstring name =
        MakeAcquiredFileName(folder_.c_str(), prefix_.c_str(), digits_, number, callback->extension);
    if (name.empty()) return;
    if (!PathExistsAtAll(name.c_str())) {
      lstrcpynW(callback->targetName, name.c_str(), MAX_PATH);
      return;
    }
  }
}

void RunWiaTransfer(HWND owner, std::vector<IStream*>& items) {
  CWiaTransferDataProgressDialog dialog;
  for (IStream* stream : items) dialog.itemStreams.Add(stream);
  // Must be set before DoModal, as OnInitDialog takes the bar's range from it.
  dialog.itemCount = int(items.size());
  // The dialog now owns the streams; emptying the list keeps the caller from releasing them a
  // second time.
  items.clear();
  dialog.DoModal(owner);
}

// ---- the data callback ----

CWiaDataCallback::CWiaDataCallback() = default;

CWiaDataCallback::~CWiaDataCallback() { DeleteTempFile(); }

HRESULT CWiaDataCallback::QueryInterface(REFIID id, void** out) {
  if (!out) return E_POINTER;
  if (id == IID_IUnknown || id == wia::kDataCallbackInterface) {
    *out = static_cast<IWiaDataCallback*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CWiaDataCallback::AddRef() { return ++references_; }

ULONG CWiaDataCallback::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

void CWiaDataCallback::Reset() {
  expectedSize = 0;
  receivedSize = 0;
  formatId = 0;
  extension[0] = 0;
  targetName[0] = 0;
  placeFailed = false;
  DeleteTempFile();
}

bool CWiaDataCallback::CreateTempFile() {
  DeleteTempFile();
  wchar_t folder[MAX_PATH] = {};
  DWORD n = GetTempPathW(MAX_PATH, folder);
  // When the buffer is too small GetTempPathW returns the length it needs, so a value of MAX_PATH
  // or more means that no path was written.
  if (n == 0 || n >= MAX_PATH) return false;
  // With 0 as the number Windows picks a free name and creates the empty file at once. If opening
  // it then fails, tempPath stays set so that a later DeleteTempFile removes it.
  if (!GetTempFileNameW(folder, L"qmx", 0, tempPath)) {
    tempPath[0] = 0;
    return false;
  }
  return tempFile_.Open(tempPath, nDB::kFileWriteOnly | nDB::kFileCreate);
}

void CWiaDataCallback::DeleteTempFile() {
  // Closed first, since Windows may refuse to delete a file that is open.
  tempFile_.Close();
  if (tempPath[0]) DeleteFileW(tempPath);
  tempPath[0] = 0;
}

HRESULT CWiaDataCallback::BandedDataCallback(LONG message, LONG status, LONG percent, LONG, LONG length, LONG, LONG,
                                             BYTE* buffer) {
  switch (message) {
    case IT_MSG_DATA_HEADER: return OnDataHeader(message, status, percent, length, buffer);
    case IT_MSG_DATA: return OnData(length, buffer);
    case IT_MSG_STATUS:
      if (Notify(0, message, status, percent)) return S_OK;
      DeleteTempFile();
      return S_FALSE;
    case IT_MSG_TERMINATION: return OnTermination(message, status, percent);
    default: return S_OK;
  }
}

HRESULT CWiaDataCallback::OnDataHeader(LONG message, LONG status, LONG percent, LONG length, const BYTE* buffer) {
  if (!CreateTempFile()) return S_FALSE;
  // The header is the device's: it must be whole and announce a size.
  WIA_DATA_CALLBACK_HEADER header = {};
  if (!buffer || length < LONG(sizeof header)) {
    DeleteTempFile();
    return S_FALSE;
  }
  memcpy(&header, buffer, sizeof header);
  // A negative size must be caught before the cast: -1 would become 4294967295 and lift the limit
  // OnData checks against.
  if (header.lBufferSize < 0) {
    DeleteTempFile();
    return S_FALSE;
  }
  expectedSize = uint32_t(header.lBufferSize);
  receivedSize = 0;
  // Cleared because an unknown format leaves the buffer alone; the target name is then made with
  // an empty extension.
  extension[0] = 0;
  formatId = WiaFormatToImageFormat(header.guidFormatID, extension);
  if (!Notify(formatId, message, status, percent)) {
    DeleteTempFile();
    return S_FALSE;
  }
  return S_OK;
}

HRESULT CWiaDataCallback::OnData(LONG length, const BYTE* buffer) {
  if (length <= 0) return S_OK;
  // More than the header announced is refused whole: the transfer stops and
  // nothing is kept.
  if (!buffer || !tempFile_.IsOpen() || uint64_t(receivedSize) + uint32_t(length) > expectedSize) {
    DeleteTempFile();
    return S_FALSE;
  }
  if (tempFile_.Seek(0, 2) < 0 || tempFile_.Write(buffer, uint32_t(length)) != length) {
    DeleteTempFile();
    return S_FALSE;
  }
  receivedSize += uint32_t(length);
  return S_OK;
}

HRESULT CWiaDataCallback::OnTermination(LONG message, LONG status, LONG percent) {
  if (!Notify(0, message, status, percent)) {
    DeleteTempFile();
    return S_FALSE;
  }
  // A transfer that ended short, say 900 of 1000 bytes, is not placed; its temporary file is
  // deleted below.
  if (tempPath[0] && receivedSize == expectedSize && targetName[0]) {
    // The file is closed before it is read back through its path by the mapping or the copy.
    tempFile_.Close();
    if (formatId == kWiaMemoryBitmap) {
      SaveMemoryBitmap();
    } else {
      if (!PlaceAcquiredFile(tempPath, targetName)) placeFailed = true;
    }
  }
  DeleteTempFile();
  return S_OK;
}

void CWiaDataCallback::SaveMemoryBitmap() {
  nDB::MMFile mapped;
  if (!mapped.Map(tempPath, nDB::kFileReadOnly) || !mapped.GetData()) return;
  int64_t size = mapped.GetSize();
  // The bitmap's header, colours and pixels must lie within what arrived.
  if (size <= 0 || size > INT32_MAX || !CTwain::IsPackedBitmapWithin(mapped.GetData(), size_t(size))) return;
  // The stream reads straight from the mapping, so `mapped` has to outlive it; declared first, it
  // is destroyed last.
  nDB::Stream stream(mapped.GetData(), uint32_t(size), uint32_t(size));
  CImage* image = new CImage();
  BmpDecoder decoder;
  if (decoder.DecodeStream(&stream, image, false)) {
    image->SetPath(targetName);
    theApp.SaveImageInPlace(image, false, false, nullptr);
  }
  // Gives back this method's reference, whether or not the bitmap could be decoded.
  image->Release();
}

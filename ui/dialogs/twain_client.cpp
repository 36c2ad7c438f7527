/*
 * Opens a TWAIN source and receives its images through the owner window's message loop.
 * Construction loads and opens the source manager; Acquire then opens and enables a source without
 * transferring anything itself. From there ProcessMessage drives the work: a transfer-ready event
 * runs TransferImages, which hands accepted bitmaps to callback_ and learns from EndTransfer
 * whether more are waiting. Requests go through CallSourceManager, which leaves the result in
 * lastCode_ until the next request, so a caller that needs more than success or failure must read
 * it at once.
 */
#include "ui/dialogs/twain_client.h"

#include <cstring>
#include <string>

using namespace twain;

namespace {

// Where the source manager may come from: the program's folder, then the
// system folder; never the current folder or the search path.
HMODULE LoadFromTrustedFolders(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, folder, MAX_PATH);
  // A result of MAX_PATH means the path was cut off; the system folder is then tried instead.
  if (n > 0 && n < MAX_PATH) {
    std::wstring path(folder);
    path.resize(path.find_last_of(L'\\') + 1);
    path += name;
    // Given a full path, this flag makes Windows look for the library's own dependencies beside
    // that library first.
    if (HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return module;
  }
  UINT m = GetSystemDirectoryW(folder, MAX_PATH);
  if (m == 0 || m >= MAX_PATH) return nullptr;
  std::wstring path = std::wstring(folder) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

// Without both an owner and a callback nothing is loaded, and later requests end with
// TWRC_FAILURE.
CTwain::CTwain(HWND owner, TwainImageCallback callback) {
  if (owner && callback) LoadSourceManager(owner, callback);
}

CTwain::~CTwain() { UnloadSourceManager(); }

const wchar_t* CTwain::SourceManagerName() { return sizeof(void*) == 8 ? L"TWAINDSM.DLL" : L"TWAIN_32.DLL"; }

bool CTwain::LoadSourceManager(HWND owner, TwainImageCallback callback) {
  callback_ = callback;
  if (IsLoaded()) return true;
  memset(&app_, 0, sizeof(app_));
  owner_ = owner;
  library_ = LoadFromTrustedFolders(SourceManagerName());
  if (library_) {
    // TWAIN exports its single entry point, DSM_Entry, as ordinal 1.
    entry_ = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(library_, MAKEINTRESOURCEA(1)));
    if (!entry_) {
      FreeLibrary(library_);
      library_ = nullptr;
    }
  }
  if (!IsLoaded()) return false;
  FillAppIdentity();
  // The manager takes the parent window by address. A refusal here still returns true, since the
  // library is loaded; IsManagerOpen tells the two apart.
  managerOpen_ = CallSourceManager(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &owner_);
  return true;
}

void CTwain::UnloadSourceManager() {
  if (!IsLoaded()) return;
  // Closing calls into the library through entry_, so it must come before FreeLibrary.
  CloseSourceManager();
  FreeLibrary(library_);
  library_ = nullptr;
  entry_ = nullptr;
}

void CTwain::FillAppIdentity() {
  memset(&app_, 0, sizeof(app_));
  app_.Version.MajorNum = 5;
  app_.Version.MinorNum = 5;
  app_.Version.Language = TWLG_USA;
  app_.Version.Country = TWCY_USA;
  strcpy(app_.Version.Info, "5.5");
  app_.ProtocolMajor = 1;
  app_.ProtocolMinor = 9;
  app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
  strcpy(app_.Manufacturer, "Quillmarten");
  strcpy(app_.ProductFamily, "Quillmarten");
  strcpy(app_.ProductName, "Quillmarten");
}

bool CTwain::CallSourceManager(TW_IDENTITY* destination, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                               TW_MEMREF data) {
  if (!IsLoaded()) {
    lastCode_ = TWRC_FAILURE;
    return false;
  }
  lastCode_ = entry_(&app_, destination, group, type, message, data);
  // The status query calls entry_ directly, so it neither recurses nor overwrites lastCode_. It
  // also runs for codes that are no error, such as TWRC_XFERDONE, for which this method returns
  // false.
  if (lastCode_ != TWRC_SUCCESS) entry_(&app_, destination, DG_CONTROL, DAT_STATUS, MSG_GET, &status_);
  return lastCode_ == TWRC_SUCCESS;
}

bool CTwain::GetDefaultSource() {
  sourceChosen_ = CallSourceManager(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &source_);
  return sourceChosen_;
}

bool CTwain::SelectSource() {
  memset(&source_, 0, sizeof(source_));
  if (!sourceChosen_) GetDefaultSource();
  if (CallSourceManager(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &source_)) sourceChosen_ = true;
  return sourceChosen_;
}

bool CTwain::OpenSource(const TW_IDENTITY* identity) {
  if (identity) source_ = *identity;
  if (IsManagerOpen()) {
    if (!sourceChosen_) GetDefaultSource();
    // The manager fills in the source's Id here, and later requests address the source through
    // this same source_.
    sourceOpen_ = CallSourceManager(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_);
  }
  return IsSourceOpen();
}

bool CTwain::Acquire() {
  if (!IsSourceOpen() && !OpenSource(nullptr)) return false;
  return EnableSource(true);
}

bool CTwain::EnableSource(bool showInterface) {
  if (!IsSourceOpen() || sourceEnabled_) return false;
  TW_USERINTERFACE ui = {};
  ui.ShowUI = showInterface ? 1 : 0;
  ui.hParent = owner_;
  sourceEnabled_ = CallSourceManager(&source_, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  return sourceEnabled_;
}

bool CTwain::DisableSource() {
  if (!sourceEnabled_) return false;
  TW_USERINTERFACE ui = {};
  ui.hParent = owner_;
  // A refused request leaves sourceEnabled_ set, so messages still reach the source.
  if (!CallSourceManager(&source_, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui)) return false;
  sourceEnabled_ = false;
  return true;
}

void CTwain::CloseSource() {
  if (!IsSourceOpen()) return;
  // TWAIN requires a source to be disabled before it is closed.
  DisableSource();
  CallSourceManager(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
  sourceOpen_ = false;
}

void CTwain::CloseSourceManager() {
  if (!IsManagerOpen()) return;
  CloseSource();
  CallSourceManager(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &owner_);
  managerOpen_ = false;
}

void CTwain::ProcessMessage(MSG* message) {
  if (!sourceEnabled_) return;
  TW_EVENT event = {};
  event.pEvent = message;
  // Preset so that a source which reports no event leads HandleSourceEvent to do nothing.
  event.TWMessage = MSG_NULL;
  CallSourceManager(&source_, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
  // The return value cannot be used here: TWRC_DSEVENT and TWRC_NOTDSEVENT both make
  // CallSourceManager return false.
  if (lastCode_ != TWRC_NOTDSEVENT) HandleSourceEvent(event.TWMessage);
}

void CTwain::HandleSourceEvent(TW_UINT16 message) {
  if (message == MSG_XFERREADY) {
    TransferImages();
  } else if (message == MSG_CLOSEDSREQ && AllowCloseOnRequest()) {
    CloseSource();
  }
}

int CTwain::DecideTransfer(const TW_IMAGEINFO&) { return 0; }

bool CTwain::AllowCloseOnRequest() { return true; }

bool CTwain::GetImageInfo(TW_IMAGEINFO* info) {
  if (!sourceEnabled_) return false;
  return CallSourceManager(&source_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, info);
}

void CTwain::TransferImages() {
  bool more = true;
  while (more) {
    TW_IMAGEINFO info = {};
    // A source that cannot describe its pending image would be asked
    // forever: its pending transfers are given up.
    if (!GetImageInfo(&info)) {
      ResetTransfers();
      return;
    }
    switch (DecideTransfer(info)) {
      case 0:
        more = TransferNativeImage(&info);
        break;
      case 1:
        // Ending a transfer that was not started discards the pending image and moves on to the
        // next.
        more = EndTransfer();
        break;
      default:
        ResetTransfers();
        more = false;
        break;
    }
  }
}

bool CTwain::TransferNativeImage(TW_IMAGEINFO* info) {
  HGLOBAL image = nullptr;
  CallSourceManager(&source_, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &image);
  // A finished transfer gives TWRC_XFERDONE, not TWRC_SUCCESS, so the code is compared directly. A
  // cancelled one skips the callback but must still be ended below.
  if (lastCode_ == TWRC_FAILURE) {
    ResetTransfers();
    return false;
  }
  if (lastCode_ == TWRC_XFERDONE && image) {
    if (IsPackedBitmapWithin(image)) callback_(image, info);
    // The client owns the delivered block and frees it even when the bitmap was rejected, so a
    // callback that wants the pixels later must copy them.
    GlobalFree(image);
  }
  return EndTransfer();
}

bool CTwain::EndTransfer() {
  TW_PENDINGXFERS pending = {};
  // Any nonzero count continues the loop, including TWAIN's -1 for an unknown number. A failed
  // request ends it.
  return CallSourceManager(&source_, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) && pending.Count != 0;
}

void CTwain::ResetTransfers() {
  TW_PENDINGXFERS pending = {};
  CallSourceManager(&source_, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

bool CTwain::IsPackedBitmapWithin(HGLOBAL block) {
  // GlobalSize gives 0 for an invalid handle, which the next check rejects.
  SIZE_T size = GlobalSize(block);
  if (size < sizeof(BITMAPINFOHEADER)) return false;
  const void* bytes = GlobalLock(block);
  if (!bytes) return false;
  bool fits = IsPackedBitmapWithin(bytes, size);
  GlobalUnlock(block);
  return fits;
}

bool CTwain::IsPackedBitmapWithin(const void* bytes, size_t size) {
  if (!bytes || size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  // Works on a copy, so the block needs no particular alignment.
  memcpy(&h, bytes, sizeof h);
  const BITMAPINFOHEADER* header = &h;
  int bits = header->biBitCount;
  if (header->biSize < sizeof(BITMAPINFOHEADER) || header->biSize > size || header->biWidth <= 0 ||
      header->biHeight == 0 || header->biHeight == INT32_MIN || header->biPlanes != 1 ||
      !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
    return false;
  // A zero biClrUsed means a full table up to 8 bits: 256 entries, or 1024 bytes, at 8 bits. Bit
  // fields add three 4-byte masks.
  uint64_t colours = header->biClrUsed ? header->biClrUsed : (bits <= 8 ? (1u << bits) : 0);
  if (header->biCompression == BI_BITFIELDS) colours += 3;
  // Bit fields only describe 16- and 32-bit pixels.
  bool fields = header->biCompression != BI_BITFIELDS || bits == 16 || bits == 32;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 = 3 words, or
  // 12 bytes. Widening first keeps the product from overflowing.
  uint64_t stride = ((uint64_t(header->biWidth) * bits + 31) / 32) * 4;
  // A negative height marks a top-down bitmap; its size is the same.
  uint64_t rows = uint64_t(header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight);
  // A 2 x 2 bitmap of 24 bits with a 40-byte header needs 40 + 0 + 8 * 2 = 56 bytes. The colour
  // limit tested below also keeps this sum from wrapping: the largest pixel size is about 2^34
  // bytes short of 2^64, more than the header and 259 entries can fill.
  uint64_t needed = header->biSize + colours * 4 + stride * rows;
  // Only uncompressed pixels can be measured against the block.
  return (header->biCompression == BI_RGB || header->biCompression == BI_BITFIELDS) && fields &&
         colours <= 256 + 3 && needed <= size;
}

// Bringing new pictures in: TWAIN and WIA devices, the clipboard and the
// screen. Scanned, pasted and captured pictures become new files named from
// the acquisition output settings, then shown in the browser.
#include <windows.h>
#include <objbase.h>
#include <wia.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "imaging/bmp_codec.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "seams/seams.h"
#include "storage/ndb_stream.h"
#include "ui/browser/main_frame.h"
#include "ui/dialogs/acquisition_settings_dialog.h"
#include "ui/dialogs/screen_capture_dialog.h"
#include "ui/dialogs/twain_client.h"
#include "ui/dialogs/wia_transfer_dialog.h"
#include "ui/skin/skin_wnd.h"
#include "wia/wia_ids.h"

namespace {

// Pasted and captured pictures always carry five digits.
constexpr int kClipboardDigits = 5;

HRESULT CreateSystemWiaManager(IWiaDevMgr** manager) {
  return CoCreateInstance(wia::kDevMgrClass, nullptr, CLSCTX_LOCAL_SERVER, wia::kDevMgrInterface,
                          reinterpret_cast<void**>(manager));
}

void ShowAppMessage(HWND owner, const wchar_t* key) {
  wchar_t caption[512] = L"Quillmarten";
  theApp.GetResourceString(L"APP", caption, 512);
  qm::seams::ShowMessageBox(owner, theApp.GetLocalizedText(key).c_str(), caption, MB_ICONINFORMATION);
}

// The next free name in `folder` (the output folder when none) for a
// picture of the output format.
std::wstring NextAcquiredName(const wchar_t* folder, int digits) {
  const AppSettings& s = theApp.Settings();
  const wchar_t* extension = GetImageFormatExtension(ImageFormatFromOutputIndex(s.outputEncoderType));
  return FindFreeAcquiredFileName(folder && folder[0] ? folder : s.outputFilenamePath, s.outputFilenamePrefix,
                                  digits, s.outputSequenceStartAt, extension ? extension : L".jpg");
}

// Decodes a packed bitmap held in global memory and saves it under the next
// free name; the name written, or empty. Callers hand over only blocks
// measured by CTwain::IsPackedBitmapWithin (the TWAIN client does so itself).
std::wstring SaveDeviceBitmap(HGLOBAL block, const wchar_t* folder, int digits, HWND owner) {
  if (!block) return std::wstring();
  SIZE_T size = GlobalSize(block);
  if (size > UINT32_MAX) return std::wstring();
  void* bytes = GlobalLock(block);
  if (!bytes) return std::wstring();
  std::wstring written;
  CImage* image = new CImage();
  nDB::Stream stream(bytes, uint32_t(size), uint32_t(size));
  BmpDecoder decoder;
  if (decoder.DecodeStream(&stream, image, false)) {
    std::wstring name = NextAcquiredName(folder, digits);
    if (!name.empty()) {
      image->SetPath(name.c_str());
      if (theApp.SaveImageInPlace(image, false, false, owner)) written = name;
    }
  }
  GlobalUnlock(block);
  image->Release();
  return written;
}

INT_PTR RunCaptureDialog(HWND owner, HWND* picked) {
  CScreenCaptureDialog dialog;
  INT_PTR answer = dialog.DoModal(owner);
  *picked = dialog.pickedWindow;
  return answer;
}

}  // namespace

INT_PTR (*CMainFrame::captureChoiceHook)(HWND owner, HWND* picked) = RunCaptureDialog;
CMainFrame::WiaManagerFactory CMainFrame::wiaManagerHook = CreateSystemWiaManager;
CMainFrame::WiaTransferFn CMainFrame::wiaTransferHook = RunWiaTransfer;

bool CMainFrame::EnsureTwain() {
  if (!twain) twain = std::make_unique<CTwain>(m_hWnd, &CMainFrame::OnTwainImage);
  return twain != nullptr;
}

void CMainFrame::OnTwainSelectSource() {
  if (EnsureTwain()) twain->SelectSource();
}

void CMainFrame::OnTwainAcquire() {
  FrameBusyGuard guard(*this);
  if (EnsureTwain()) twain->Acquire();
}

void CMainFrame::OnTwainImage(HANDLE image, TW_IMAGEINFO*) {
  auto* browser = dynamic_cast<CMainFrame*>(theApp.GetMainFrame());
  if (!browser) return;
  std::wstring name = SaveDeviceBitmap(image, nullptr, theApp.Settings().outputPaddingZero, browser->m_hWnd);
  if (name.empty()) return;
  browser->ShowAcquiredFile(name);
}

void CMainFrame::ShowAcquiredFile(const std::wstring& path) {
  pendingFocusPath.clear();
  // The new file reaches the list through its folder's listing or the file
  // monitor, either of which may come later.
  if (!OpenLocation(path.c_str())) {
    pendingFocusPath = path;
  } else if (busy) {
    // A focus change while busy shows nothing by itself.
    PreviewItem(&itemsView, itemsView.GetFocusItem(), false);
  }
  if (itemsView.m_hWnd) ::SetFocus(itemsView.m_hWnd);
}

void CMainFrame::FocusPendingFile() {
  if (pendingFocusPath.empty() || !itemsView.m_hWnd) return;
  int index = itemsView.Lists().FindItem(pendingFocusPath.c_str());
  if (index < 0) return;
  pendingFocusPath.clear();
  itemsView.DeselectAll(-1);
  itemsView.SetFocusItem(index, true, false);
}

void CMainFrame::OnAcquire() {
  FrameBusyGuard guard(*this);
  IWiaDevMgr* manager = nullptr;
  bool wia = SUCCEEDED(wiaManagerHook(&manager)) && manager;
  if (manager) manager->Release();
  ::PostMessageW(m_hWnd, WM_COMMAND, wia ? BrowserCmd::kWiaAcquire : BrowserCmd::kTwainAcquire, 0);
}

void CMainFrame::OnWiaAcquire() {
  FrameBusyGuard guard(*this);
  IWiaDevMgr* manager = nullptr;
  IWiaItem* device = nullptr;
  if (FAILED(wiaManagerHook(&manager)) || !manager ||
      manager->SelectDeviceDlg(m_hWnd, 0, 0, nullptr, &device) != S_OK || !device) {
    if (manager) manager->Release();
    ShowAppMessage(m_hWnd, L"ID_MAINFRAME_MSG7");
    return;
  }
  LONG count = 0;
  IWiaItem** items = nullptr;
  if (device->DeviceDlg(m_hWnd, 0, 0, &count, &items) == S_OK && items) {
    // The transfer runs on a worker: each item travels there marshalled.
    std::vector<IStream*> marshalled;
    for (LONG i = 0; i < count; i++) {
      IStream* stream = nullptr;
      if (items[i] && SUCCEEDED(CoMarshalInterThreadInterfaceInStream(wia::kItemInterface, items[i], &stream)))
        marshalled.push_back(stream);
    }
    wiaTransferHook(::GetActiveWindow(), marshalled);
    for (LONG i = 0; i < count; i++) {
      if (items[i]) items[i]->Release();
    }
    CoTaskMemFree(items);
  }
  device->Release();
  manager->Release();
}

void CMainFrame::OnAcquireClipboard() {
  FrameBusyGuard guard(*this);
  PasteImageFile(nullptr);
}

bool CMainFrame::PasteClipboardImage(const wchar_t* folder) {
  if (!IsClipboardFormatAvailable(CF_DIB)) return false;
  PasteImageFile(folder);
  return true;
}

bool CMainFrame::PasteImageFile(const wchar_t* folder) {
  FrameBusyGuard guard(*this);
  if (!OpenClipboard(m_hWnd)) return false;
  HANDLE data = GetClipboardData(CF_DIB);
  if (!data) {
    ShowAppMessage(m_hWnd, L"ID_MAINFRAME_MSG4");
    CloseClipboard();
    return false;
  }
  // A block whose header claims more than it holds is refused like an empty
  // clipboard: nothing is decoded from it.
  if (!CTwain::IsPackedBitmapWithin(data)) {
    CloseClipboard();
    ShowAppMessage(m_hWnd, L"ID_MAINFRAME_MSG4");
    return false;
  }
  std::wstring name = SaveDeviceBitmap(data, folder, kClipboardDigits, m_hWnd);
  CloseClipboard();
  if (!name.empty()) ShowAcquiredFile(name);
  return true;
}

void CMainFrame::OnScreenCapture() {
  FrameBusyGuard guard(*this);
  HWND top = owner && owner->m_hWnd ? owner->m_hWnd : GetAncestor(m_hWnd, GA_ROOT);
  auto restore = [&] {
    ::ShowWindow(top, SW_RESTORE);
    ::SetForegroundWindow(top);
  };
  ::ShowWindow(top, SW_HIDE);
  HWND target = nullptr;
  if (captureChoiceHook(::GetActiveWindow(), &target) != IDOK) {
    restore();
    return;
  }
  qm::seams::SleepMs(500);  // the hidden browser and the dialog leave the screen
  // A picked window that closed meanwhile is not replaced by the screen.
  if (target && !IsWindow(target)) {
    restore();
    return;
  }
  std::wstring name = CaptureToFile(target);
  restore();
  if (name.empty()) return;
  qm::seams::SleepMs(100);
  ShowAcquiredFile(name);
}

std::wstring CMainFrame::CaptureToFile(HWND target) {
  HDC source = GetWindowDC(target);
  if (!source) return std::wstring();
  int width = 0, height = 0;
  if (target) {
    RECT outer = {};
    GetWindowRect(target, &outer);
    width = outer.right - outer.left;
    height = outer.bottom - outer.top;
  } else {
    width = GetDeviceCaps(source, HORZRES);
    height = GetDeviceCaps(source, VERTRES);
  }
  std::wstring written;
  CImage* image = new CImage();
  if (width > 0 && height > 0 && image->Create(width, height, 24, 0) && image->UpdateColorTable()) {
    HDC memory = CreateCompatibleDC(source);
    HGDIOBJ old = SelectObject(memory, image->bitmap);
    bool copied = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
    SelectObject(memory, old);
    DeleteDC(memory);
    std::wstring name = copied ? NextAcquiredName(nullptr, kClipboardDigits) : std::wstring();
    if (!name.empty()) {
      image->SetPath(name.c_str());
      if (theApp.SaveImageInPlace(image, false, false, m_hWnd)) written = name;
    }
  }
  ReleaseDC(target, source);
  image->Release();
  return written;
}

void CMainFrame::OnOutputSettings() {
  FrameBusyGuard guard(*this);
  wchar_t folder[MAX_PATH] = {};
  if (!folderTree.m_hWnd || !folderTree.GetSelectedFolderPath(folder) || !folder[0])
    lstrcpynW(folder, theApp.Settings().homeFolder, MAX_PATH);
  EditAcquisitionOutputSettings(::GetActiveWindow(), folder);
}

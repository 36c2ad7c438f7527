/*
 * Hosts the project's tree and list, the space meter and the recorder selector in one child
 * window. ViewProc ties the window to its object and passes messages to ProcessWindowMessage,
 * which routes sizes, painting, notifications and the project commands. OnCreate builds the
 * children, attaches them to the global project tree and controller, and then scans for recorders;
 * OnDestroy undoes those ties while the children still exist. The selector's rows and recorders_
 * grow together, so a row number is also an index into recorders_.
 */
#include "views/disc_view.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "core/text.h"
#include "core/translation.h"
#include "model/project_controller.h"
#include "model/project_tree.h"
#include "scsi/scsi2.h"
#include "seams/seams.h"
#include "ui/skin/scroll_bar.h"
#include "views/progress_dialog.h"

namespace {

const wchar_t kClassName[] = L"wlDiscRecordViewCtrl";

// A machine without a recorder is told so once a run, in its user's words:
// the image recorder still writes every project.
void TellNoRecorderOnce(HWND owner) {
  if (CDiscRecordViewCtrl::noRecorderTold) return;
  // Set before the box opens: a message box runs its own message loop, and a second view created
  // meanwhile must stay quiet.
  CDiscRecordViewCtrl::noRecorderTold = true;
  qm::seams::ShowMessageBox(owner,
                            L"No disc recorder was found on this computer.\n"
                            L"Projects can still be written to a disc image file with the Image Recorder.",
                            GetTranslation(2), MB_OK | MB_ICONINFORMATION);
}

// The object arrives as the creation parameter and is kept in the window's user data. Messages
// that come before WM_NCCREATE find no object and get the default handling, as does whatever
// ProcessWindowMessage returns false for.
LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<CDiscRecordViewCtrl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    view = static_cast<CDiscRecordViewCtrl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    view->m_hWnd = window;
  }
  LRESULT result = 0;
  if (view && view->ProcessWindowMessage(window, message, wParam, lParam, result, 0)) return result;
  if (message == WM_NCDESTROY && view) {
    // This is the window's last message. Clearing the handle keeps the destructor from destroying
    // the window a second time.
    view->m_hWnd = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

ATOM RegisterViewClass() {
  // The static initializer registers the class at the first call; later views reuse the atom, as a
  // second registration of the same name would fail.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{sizeof wc};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = ViewProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc);
  }();
  return atom;
}

UINT DefaultTrackMenu(HMENU menu, HWND owner, POINT screen) {
  // A seam may answer in place of the menu, so that nothing waits for a user.
  INT_PTR answer = 0;
  if (qm::seams::AnswerModal(L"disc view menu", owner, &answer)) return UINT(answer);
  // TPM_RETURNCMD makes the call return the chosen id, 0 when the menu is dismissed, instead of
  // posting WM_COMMAND. The callers therefore send the command themselves.
  return UINT(TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, owner, nullptr));
}

// The caller owns the icon and destroys it. LoadIconW hands out shared icons, which must not be
// destroyed, so the fallback returns a copy of one.
HICON DefaultLoadProgramIcon(int id) {
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  if (icon) return icon;
  // A program without the icon (a test host): a stock picture stands in.
  return static_cast<HICON>(CopyImage(LoadIconW(nullptr, id == 391 ? IDI_APPLICATION : IDI_WINLOGO), IMAGE_ICON, 16,
                                      16, 0));
}

void SetSkinScrollBars(HWND window) {
  // Without attached skin bars there is nothing to size, and the window keeps its own.
  if (!AttachSkinScrollBars(window)) return;
  SetSkinScrollBarMinThumbSize(window, SB_BOTH, 2);
  SetSkinScrollBarSize(window, SB_BOTH, 15, 15);
}

}  // namespace

bool CDiscRecordViewCtrl::noRecorderTold = false;

UINT (*CDiscRecordViewCtrl::TrackMenu)(HMENU, HWND, POINT) = DefaultTrackMenu;
HICON (*CDiscRecordViewCtrl::LoadProgramIcon)(int) = DefaultLoadProgramIcon;

CDiscRecordViewCtrl::~CDiscRecordViewCtrl() {
  // Destroying the window runs OnDestroy at once, while the members it uses are still alive.
  if (m_hWnd) DestroyWindow(m_hWnd);
}

HWND CDiscRecordViewCtrl::Create(HWND parent, const RECT& rect, UINT id) {
  INITCOMMONCONTROLSEX init{sizeof init, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_USEREX_CLASSES |
                                             ICC_BAR_CLASSES};
  InitCommonControlsEx(&init);
  RegisterViewClass();
  // Passing this lets ViewProc set m_hWnd during WM_NCCREATE, so OnCreate can already use it as
  // the parent of the children. For a child window the menu argument carries the control id.
  return CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect.left,
                         rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                         reinterpret_cast<HMENU>(UINT_PTR(id)), GetModuleHandleW(nullptr), this);
}

// True means that result is the answer; false lets ViewProc go on to the default handling.
// WM_DESTROY and WM_SIZE do their work here and still return false.
bool CDiscRecordViewCtrl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                               DWORD) {
  switch (message) {
    case WM_CREATE:
      result = OnCreate();
      return true;
    case WM_DESTROY:
      OnDestroy();
      return false;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      return false;
    case WM_ERASEBKGND:
      // Claims the background as erased, which avoids flicker; OnPaint fills it.
      result = 1;
      return true;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT brings a device context in wParam. For WM_PAINT it is normally null, and
      // OnPaint then opens its own.
      OnPaint(reinterpret_cast<HDC>(wParam));
      result = 0;
      return true;
    case WM_NOTIFY: {
      bool handled = false;
      result = OnNotify(reinterpret_cast<NMHDR*>(lParam), &handled);
      return handled;
    }
    case WM_COMMAND: {
      // Menus, keys and the browser's rename all end here with the command id in the low word, so
      // the controller is the one place that carries them out.
      BOOL handled = TRUE;
      switch (LOWORD(wParam)) {
        case CProjectController::kNewFolderCommand:
          result = g_projectController.OnNewFolder(HIWORD(wParam), LOWORD(wParam), HWND(lParam), handled);
          return true;
        case CProjectController::kRenameCommand:
          result = g_projectController.OnRename(HIWORD(wParam), LOWORD(wParam), HWND(lParam), handled);
          return true;
        case CProjectController::kRemoveCommand:
          result = g_projectController.OnDelete(HIWORD(wParam), LOWORD(wParam), HWND(lParam), handled);
          return true;
      }
      return false;
    }
  }
  return false;
}

// The order matters: the child windows come first, then the project that is shown in them, then
// the layout, and last the selector that ScanRecorders fills.
LRESULT CDiscRecordViewCtrl::OnCreate() {
  if (WTL::CAppModule* module = WTL::AtlAppModule())
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) loop->AddMessageFilter(this);
  NONCLIENTMETRICSW metrics{sizeof metrics};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    selectorFont_ = CreateFontIndirectW(&metrics.lfMessageFont);
  const DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  RECT none{0, 0, 0, 0};
  splitter_.Create(m_hWnd, none, nullptr, child, 0, 0U);
  // LVS_SHAREIMAGELISTS keeps the list from destroying its image lists with itself. They are the
  // system's icon lists, set below, and do not belong to this view.
  list_.Create(splitter_.m_hWnd, none, nullptr,
               child | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE, 0,
               kListId);
  SetSkinScrollBars(list_.m_hWnd);
  // The list creates its header itself, so the custom header takes over that existing window
  // instead of making one.
  header_.SubclassWindow(ListView_GetHeader(list_.m_hWnd));
  ListView_SetExtendedListViewStyle(list_.m_hWnd, LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  tree_.Create(splitter_.m_hWnd, none, nullptr,
               child | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_EDITLABELS | TVS_SHOWSELALWAYS, 0, kTreeId);
  SetSkinScrollBars(tree_.m_hWnd);
  splitter_.SetSplitterPanes(tree_.m_hWnd, list_.m_hWnd, true);
  splitter_.minimum[0] = splitter_.minimum[1] = 100;
  meter_.Create(m_hWnd, none, nullptr, child, 0, 0U);
  meter_.CreateToolTip();
  ApplySkin();
  SHFILEINFOW info{};
  // With SHGFI_SYSICONINDEX the return value is the system image list itself. Cells can then use
  // the icon indexes that the shell gives for file names.
  auto small = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  auto large = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_LARGEICON));
  ListView_SetImageList(list_.m_hWnd, small, LVSIL_SMALL);
  ListView_SetImageList(list_.m_hWnd, large, LVSIL_NORMAL);
  // The tree has a list of its own, which OnDestroy frees. The folder picture is added first, as
  // index 0, and the project picture after it, as index 1.
  treeImages_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 5);
  if (HMODULE shell = LoadLibraryW(L"shell32.dll")) {
    HICON folder = static_cast<HICON>(LoadImageW(shell, MAKEINTRESOURCEW(4), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    // A copy again, because the icon is destroyed below whichever way it was obtained.
    if (!folder) folder = static_cast<HICON>(CopyImage(LoadIconW(nullptr, IDI_APPLICATION), IMAGE_ICON, 16, 16, 0));
    ImageList_AddIcon(treeImages_, folder);
    DestroyIcon(folder);
    FreeLibrary(shell);
  }
  HICON project = LoadProgramIcon(389);
  // The image list keeps its own copy of the picture, so the icon can go right after.
  ImageList_AddIcon(treeImages_, project);
  DestroyIcon(project);
  TreeView_SetImageList(tree_.m_hWnd, treeImages_, TVSIL_NORMAL);
  tree_.DropTarget()->SetWindow(tree_.m_hWnd);
  list_.DropTarget()->SetWindow(list_.m_hWnd);

  // Both get the views before the new project is made, so that it starts with a tree and a list to
  // appear in.
  g_projectTree.AttachViews(tree_.m_hWnd, list_.m_hWnd);
  g_projectController.AttachViews(&meter_, list_.m_hWnd, tree_.m_hWnd);
  g_projectController.NewDataProject(false);
  // The burning actions burn this project and report to the progress window.
  InstallBurnProject();
  InstallProgressDialog();

  // WM_SIZE has not arrived yet during WM_CREATE, so the client area is read directly. The
  // splitter gets its real size before its bar is placed.
  GetClientRect(m_hWnd, &layout_);
  RecalcLayout();
  splitter_.SetSplitterPos(0, 200, true);
  registeredTargets_ = RegisterDragDrop(tree_.m_hWnd, tree_.DropTarget()) == S_OK;
  // The call stands left of &&, so the list is registered even if the tree failed; the flag is
  // true when both succeeded.
  registeredTargets_ = RegisterDragDrop(list_.m_hWnd, list_.DropTarget()) == S_OK && registeredTargets_;

  // Created without WS_VISIBLE, since another window decides where it is shown. The height of 200
  // includes the dropped-down list.
  selector_ = CreateWindowExW(0, WC_COMBOBOXEXW, L"", WS_CHILD | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 0, 100, 200,
                              m_hWnd, reinterpret_cast<HMENU>(UINT_PTR(kSelectorId)), nullptr, nullptr);
  if (selectorFont_) SendMessageW(selector_, WM_SETFONT, reinterpret_cast<WPARAM>(selectorFont_), TRUE);
  selectorImages_ = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 0);
  ImageList_SetBkColor(selectorImages_, RGB(255, 255, 255));
  // The order fixes the selector's picture numbers: 391 becomes image 0, the zeroed default of the
  // first row, and 390 becomes image 1, which ScanRecorders gives to the drives.
  for (int id : {391, 390}) {
    HICON icon = LoadProgramIcon(id);
    ImageList_AddIcon(selectorImages_, icon);
    DestroyIcon(icon);
  }
  SendMessageW(selector_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(selectorImages_));
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_OVERLAY;
  // An index of -1 appends at the end, which keeps the rows in step with recorders_.
  item.iItem = -1;
  item.pszText = const_cast<wchar_t*>(L"Image Recorder");
  SendMessageW(selector_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  recorders_.push_back(RecorderEntry{});
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  ScanRecorders();
  SetCursor(previous);
  // Row 0 is the image recorder. With at least one drive found, recorders_ holds two or more
  // entries and row 1, the first drive, is chosen instead.
  SendMessageW(selector_, CB_SETCURSEL, recorders_.size() < 2 ? 0 : 1, 0);
  return 0;
}

// Asks targets 0 to 11 on each host adapter and appends the recorders to the selector and to
// recorders_. One device object serves all the addresses, so its address and recorder flag are set
// anew for each.
void CDiscRecordViewCtrl::ScanRecorders() {
  SCSI2 device;
  device.quietWithoutDevices = true;
  uint8_t status = 0, adapters = 0;
  // Without a manager or with a failing one the device layer has said why;
  // a manager without devices, or devices without a recorder, are told here.
  const bool managed = device.InitASPI(&status, &adapters);
  // A failed start may have left a count behind; zero skips the loop.
  if (!managed) adapters = 0;
  const size_t before = recorders_.size();
  for (uint8_t adapter = 0; adapter < adapters; ++adapter) {
    for (uint8_t target = 0; target < 12; ++target) {
      device.hostAdapter = adapter;
      device.target = target;
      device.lun = 0;
      device.recorder = 0;
      // The low five bits of the first inquiry byte give the device type, and 5 is a CD or DVD
      // drive. The mask drops the three qualifier bits above them.
      if (!device.InquiryDevice() || (device.inquiryData[0] & 0x1F) != 5) continue;
      if (!device.IdentifyDrive() || !device.recorder) continue;
      // Bytes 8 to 31 of the inquiry data are the vendor (8 characters) and the product (16),
      // padded with blanks and without a terminator. The 25th, zeroed character ends the string.
      char name[25] = {};
      memcpy(name, device.inquiryData + 8, 24);
      wchar_t wide[32] = {};
      wlcore::ToWide(name, wide, 32);
      std::wstring text = wide;
      const size_t first = text.find_first_not_of(L" \t");
      const size_t last = text.find_last_not_of(L" \t");
      // Trims the ends and leaves the padding between vendor and product. A name of blanks alone
      // becomes empty, as substr would throw when given npos as its start.
      text = first == std::wstring::npos ? std::wstring() : text.substr(first, last - first + 1);
      COMBOBOXEXITEMW item{};
      item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_OVERLAY;
      item.iItem = -1;
      item.pszText = text.data();
      item.iImage = item.iSelectedImage = item.iOverlay = 1;
      SendMessageW(selector_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // Pushed right after its row was inserted, so that GetSelectedRecorder finds this drive
      // under the row's number.
      recorders_.push_back(RecorderEntry{RecorderEntry::kDrive, adapter, target});
    }
    device.ResetDevice();
  }
  // An unchanged size means that this scan added no drive; the image recorder was already counted
  // in before.
  if ((managed || status == kAspiStatusNoAdapters) && recorders_.size() == before) TellNoRecorderOnce(m_hWnd);
  device.ExitASPI();
}

bool CDiscRecordViewCtrl::CancelLabelEdit() {
  HWND listEdit = list_.m_hWnd ? ListView_GetEditControl(list_.m_hWnd) : nullptr;
  if (listEdit && IsWindowVisible(listEdit)) {
    // Cancelling sends the end notification before the call returns. The flag needs to be set just
    // for that time, and OnListEndLabelEdit then leaves the name alone.
    cancelingListEdit_ = true;
    SendMessageW(list_.m_hWnd, LVM_CANCELEDITLABEL, 0, 0);
    cancelingListEdit_ = false;
    return true;
  }
  HWND treeEdit = tree_.m_hWnd ? TreeView_GetEditControl(tree_.m_hWnd) : nullptr;
  if (treeEdit && IsWindowVisible(treeEdit)) {
    cancelingTreeEdit_ = true;
    // TRUE cancels the edit, where FALSE would keep the typed text.
    TreeView_EndEditLabelNow(tree_.m_hWnd, TRUE);
    cancelingTreeEdit_ = false;
    return true;
  }
  return false;
}

RecorderEntry CDiscRecordViewCtrl::GetSelectedRecorder() const {
  int index = selector_ ? int(SendMessageW(selector_, CB_GETCURSEL, 0, 0)) : 0;
  // No selection gives CB_ERR, which is -1. That, or a row without an entry, falls back to the
  // image recorder, so the caller gets no drive it did not choose.
  if (index < 0 || size_t(index) >= recorders_.size()) return RecorderEntry{};
  return recorders_[index];
}

// WM_DESTROY reaches a parent before its children, so the tree and list handles still work here.
void CDiscRecordViewCtrl::OnDestroy() {
  if (WTL::CAppModule* module = WTL::AtlAppModule())
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) loop->RemoveMessageFilter(this);
  // OLE holds a reference to a drop target until it is revoked, and revoking needs the window.
  RevokeDragDrop(list_.m_hWnd);
  RevokeDragDrop(tree_.m_hWnd);
  // The project's rows and entries go with the views.
  g_projectTree.Clear();
  // Detached after Clear, which may still need the views to take the rows out; from here on the
  // project points at no dying window.
  g_projectTree.AttachViews(nullptr, nullptr);
  g_projectController.AttachViews(nullptr, nullptr, nullptr);
  if (selectorFont_) DeleteObject(selectorFont_);
  selectorFont_ = nullptr;
  if (selectorImages_) ImageList_Destroy(selectorImages_);
  selectorImages_ = nullptr;
  if (treeImages_) ImageList_Destroy(treeImages_);
  treeImages_ = nullptr;
}

// The meter takes the bottom 40 pixels and the splitter the rest. In an area 400 high the splitter
// gets 360 and the meter starts at 360. Below 40 the splitter's height stops at 0 instead of going
// negative.
void CDiscRecordViewCtrl::RecalcLayout() {
  const RECT& r = layout_;
  if (splitter_.m_hWnd)
    ::SetWindowPos(splitter_.m_hWnd, nullptr, r.left, r.top, r.right - r.left,
                   std::max<int>(0, int(r.bottom - r.top) - kMeterHeight), SWP_NOZORDER | SWP_NOACTIVATE);
  if (meter_.m_hWnd)
    ::SetWindowPos(meter_.m_hWnd, nullptr, r.left, r.bottom - kMeterHeight, r.right - r.left, kMeterHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(m_hWnd, nullptr, TRUE);
  UpdateWindow(m_hWnd);
}

void CDiscRecordViewCtrl::OnSize(int width, int height) {
  layout_ = RECT{0, 0, width, height};
  RecalcLayout();
}

// A given context belongs to the sender, so BeginPaint and EndPaint are left out for it.
// WS_CLIPCHILDREN keeps an ordinary paint from covering the children.
void CDiscRecordViewCtrl::OnPaint(HDC given) {
  PAINTSTRUCT paint{};
  HDC dc = given ? given : BeginPaint(m_hWnd, &paint);
  RECT client;
  GetClientRect(m_hWnd, &client);
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  if (!given) EndPaint(m_hWnd, &paint);
}

void CDiscRecordViewCtrl::SetBounds(const RECT& rect) {
  MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// Answers in screen coordinates, whereas SetBounds takes coordinates relative to the parent.
void CDiscRecordViewCtrl::GetBounds(RECT* rect) { GetWindowRect(m_hWnd, rect); }

void CDiscRecordViewCtrl::Focus(bool set) {
  if (set) SetFocus(m_hWnd);
}

void CDiscRecordViewCtrl::ReloadTexts() {
  InvalidateRect(m_hWnd, nullptr, TRUE);
  UpdateWindow(m_hWnd);
}

// Sent, not posted: the command has been carried out when this returns.
void CDiscRecordViewCtrl::SendCommand(UINT id) { SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

POINT CDiscRecordViewCtrl::MenuPoint() const {
  POINT at;
  GetCursorPos(&at);
  // The cursor may lie on no monitor. Its x is then moved into the nearest work area, whose right
  // edge is exclusive: with an area from 0 to 1920, an x of 2000 becomes 1919.
  if (!MonitorFromPoint(at, MONITOR_DEFAULTTONULL)) {
    MONITORINFO info{sizeof info};
    GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info);
    at.x = std::clamp<LONG>(at.x, info.rcWork.left, info.rcWork.right - 1);
  }
  return at;
}

LRESULT CDiscRecordViewCtrl::OnNotify(NMHDR* header, bool* handled) {
  // Both the id and the window must match. Notifications from other senders, such as the selector,
  // leave handled false and get the default handling.
  if (header->idFrom == kTreeId && header->hwndFrom == tree_.m_hWnd) return OnTreeNotify(header, handled);
  if (header->idFrom == kListId && header->hwndFrom == list_.m_hWnd) return OnListNotify(header, handled);
  return 0;
}

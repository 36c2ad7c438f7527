// CMainFrame: the keyboard accelerators, the message filter (accelerators,
// toolbar hover and tooltips, the toolbar popping up in full screen), the
// idle handler (status-bar progress, busy animation, command states), the
// Escape command and Tab between the panes.
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <vector>

#include "app/application.h"
#include "burn/project/views/disc_burn.h"
#include "imaging/image.h"
#include "ui/browser/browser_skin.h"
#include "ui/browser/main_frame.h"
#include "ui/dialogs/twain_client.h"
#include "ui/skin/skin_wnd.h"
#include "ui/skin/strip_tooltip.h"

namespace {
constexpr UINT_PTR kPopDownTimer = 5;
constexpr UINT_PTR kBusyTimer = 6;
// The lParam of the last full-screen mouse move acted on, and whether the
// status bar owes a last repaint after the thumbnails were made (UI thread).
LPARAM g_lastFullScreenMove = 0;
bool g_statusRepaintPending = false;
}  // namespace

// ---------------------------------------------------------------------------
// Accelerators

bool CMainFrame::AddAccelerator(BYTE flags, WORD key, WORD command, std::vector<ACCEL>& table) {
  table.push_back({BYTE(FVIRTKEY | flags), key, command});
  return true;
}

bool CMainFrame::BuildAccelerators(std::vector<ACCEL>& table) {
  const BYTE C = FCONTROL, S = FSHIFT, A = FALT;
  static const struct {
    BYTE flags;
    WORD key;
    WORD command;
  } kKeys[] = {
      {C, 'E', 163},           {BYTE(C | S), 'D', 155},  {BYTE(C | S), 'U', 166},  {C, 'U', 165},
      {BYTE(C | A), 'L', 483}, {C, 'L', 484},            {BYTE(C | A), 'O', 188},  {BYTE(C | A), 'R', 159},
      {BYTE(C | A), 'S', 178}, {BYTE(C | A), 'M', 177},  {BYTE(C | A), 'N', 347},  {BYTE(C | A), 'U', 236},
      {BYTE(C | A), 'W', 161}, {C, 'T', 234},            {C, 'F', 57636},          {0, VK_F3, 57636},
      {C, 'Z', 57643},         {C, 'M', 235},            {C, 'A', 57642},          {BYTE(C | S), 'E', 197},
      {0, VK_ESCAPE, 211},     {C, 'D', 196},            {C, 'O', 185},            {C, 'P', 57607},
      {0, VK_F2, 205},         {C, 'S', 57603},          {BYTE(C | S), 'S', 57604}, {A, 'D', 214},
      {A, VK_LEFT, 417},       {A, VK_RIGHT, 418},       {A, VK_HOME, 217},        {C, 'I', 215},
      {0, VK_F1, 57670},       {C, 'B', 164},            {C, 'R', 167},            {BYTE(C | A), VK_LEFT, 477},
      {BYTE(C | A), VK_RIGHT, 476}, {C, 'J', 228},       {0, VK_F6, 57680},        {C, VK_TAB, 209},
      {C, 'N', 168},           {S, VK_F6, 57681},        {0, VK_TAB, 212},         {BYTE(C | S), 'B', 213},
      {BYTE(C | S), 'C', 193}, {BYTE(C | S), 'T', 291},  {BYTE(C | S), 'P', 294},  {BYTE(C | S), 'F', 295},
      {C, 'Q', 195},           {A, 'O', 201},            {A, 'S', 207},            {BYTE(C | A), 'T', 220},
      {0, VK_F11, 208},        {C, VK_RETURN, 208},      {C, VK_NEXT, 200},        {C, VK_PRIOR, 203},
      {0, VK_F5, 59395},       {0, VK_F7, 226},          {0, VK_F8, 222},          {0, VK_F9, 225},
      {0, VK_F10, 224},        {S, VK_SPACE, 202},       {C, 'W', 172},            {BYTE(C | S), 'R', 479},
      {BYTE(C | S), 'H', 480}, {BYTE(C | S), 'V', 481},  {BYTE(C | S), 'I', 173},  {BYTE(C | S), 'W', 176},
  };
  for (const auto& k : kKeys) AddAccelerator(k.flags, k.key, k.command, table);
  return true;
}

// ---------------------------------------------------------------------------
// Message filter

// Keys reach the browser's accelerators only from its own windows: the
// loop's filters see every message of the thread, and a key pressed in a
// viewer or a dialog is not a browser command.
bool CMainFrame::IsOwnWindow(HWND window) const {
  if (!window || !m_hWnd) return false;
  HWND root = owner && owner->m_hWnd ? owner->m_hWnd : m_hWnd;
  return window == root || IsChild(root, window);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || !msg) return FALSE;
  // 1. Accelerators.
  if (accelerators && IsOwnWindow(msg->hwnd) && TranslateAcceleratorW(m_hWnd, accelerators, msg)) return TRUE;
  // 2. A running TWAIN acquisition sees every message.
  if (twain) twain->ProcessMessage(msg);
  // 3. The tooltip sees the mouse.
  if (tooltip) SendMessageW(tooltip, TTM_RELAYEVENT, 0, LPARAM(msg));
  // 4. Toolbar hover and tooltips.
  if (msg->hwnd == m_hWnd) RelayToolbarMouse(*msg);
  // 5. Ctrl+V (or a paste command) in the folder tree pastes a clipboard
  // picture into the tree's folder; anything else goes on as usual.
  if (folderTree.m_hWnd && msg->hwnd == folderTree.m_hWnd &&
      ((msg->message == WM_KEYDOWN && msg->wParam == 'V' && GetKeyState(VK_CONTROL) < 0) ||
       (msg->message == WM_COMMAND && msg->wParam == BrowserCmd::kPaste))) {
    wchar_t folder[MAX_PATH] = {};
    if (folderTree.GetSelectedFolderPath(folder) && PasteClipboardImage(folder)) return TRUE;
  }
  // 6. The toolbar strip pops up when the mouse reaches the top band in full screen.
  bool pane = msg->hwnd && (msg->hwnd == previewView.GetHwnd() || msg->hwnd == playerView.GetHwnd() ||
                            msg->hwnd == itemsView.m_hWnd);
  if (msg->message == WM_MOUSEMOVE && pane && owner && owner->IsFullScreen() && msg->lParam != g_lastFullScreenMove) {
    RECT frame;
    GetWindowRect(m_hWnd, &frame);
    int band = Height(theApp.GetSkin().records.images[kSkinToolbarBackground].rect);
    if (msg->pt.y < frame.top + band) {
      toolbarPoppedUp = 1;
      UpdateLayout();
      StartToolbarPopDown();
    }
    g_lastFullScreenMove = msg->lParam;
  }
  // 7. The modeless dialog's keys.
  if (modelessDialog && IsWindow(modelessDialog) && IsDialogMessageW(modelessDialog, msg)) return TRUE;
  return FALSE;
}

void CMainFrame::RelayToolbarMouse(const MSG& msg) {
  int hotBefore = -1;
  for (int i = 0; i < kBrowserButtonCount && hotBefore == -1; i++) {
    if (buttons[i].hotState == CSkinButton::kHover) hotBefore = i;
  }
  if (zoomSlider.dragging) hotBefore = kBrowserSliderId;
  if (!IsRectEmpty(&zoomSlider.rect)) zoomSlider.OnMouseMessage(msg);
  for (CSkinButton& button : buttons) {
    if (!IsRectEmpty(&button.rect)) button.OnMouseMessage(msg);
  }
  int hotNow = -1;
  for (int i = 0; i < kBrowserButtonCount && hotNow == -1; i++) {
    if (buttons[i].hotState != CSkinButton::kNoHot) hotNow = i;
  }
  if (hotNow == -1) {
    HideTooltip();
    return;
  }
  const wchar_t* key = BrowserButtonTooltipKey(hotNow);
  if (hotNow == hotBefore || !key || !*key) return;
  HideTooltip();
  bool plain = (hotNow >= 2 && hotNow <= 6) || hotNow == 17;
  std::wstring text = plain ? theApp.GetLocalizedText(key) : theApp.GetLocalizedLabel(key);
  ShowTooltip(text.c_str());
}

void CMainFrame::ShowTooltip(const wchar_t* text) { ShowStripTooltip(m_hWnd, tooltip, text); }

void CMainFrame::HideTooltip() { HideStripTooltip(tooltip); }

// ---------------------------------------------------------------------------
// Idle time

BOOL CMainFrame::OnIdle() {
  if (!m_hWnd || !IsWindowVisible(m_hWnd)) return FALSE;
  // The subfolders' groups come all at once, when the last folder is read.
  if (subfolderPreloader.HasLists() && !subfolderPreloader.HasTarget()) AddPreloadedItems();
  // Status-bar progress while the thumbnails are made, and once after.
  bool making = itemsView.m_hWnd && !itemsView.AllThumbnailsDone() && itemsView.GetViewMode() != IVM_DETAILS;
  if (making) {
    SetStatusText(nullptr);
    g_statusRepaintPending = true;
  } else if (g_statusRepaintPending) {
    SetStatusText(nullptr);
    g_statusRepaintPending = false;
  }
  // A hover preview does not follow a smooth scroll: the item moves away.
  if (itemsView.IsScrolling() && itemPreviewIndex != -1) {
    itemPopup.HidePreview();
    itemPreviewIndex = -1;
  }
  bool busyNow = IsBusy();
  if (busyNow && !busyAnimation.animating) {
    EnableBusyAnimation(true);
  } else if (!busyNow && busyAnimation.animating) {
    EnableBusyAnimation(false);
  }
  UpdateCommandStates();
  return FALSE;
}

bool CMainFrame::IsBusy() {
  if (itemsView.m_hWnd && itemsView.IsLoadingThumbnails()) return true;
  if (subfolderPreloader.IsWorkerRunning()) return true;
  CImage* image = GetImage();
  if (image && image->loading) return true;
  CImage* hovered = itemPopup.View().GetImage();
  return hovered && hovered->loading;
}

void CMainFrame::EnableBusyAnimation(bool on) {
  busyAnimation.animating = on;
  if (on) {
    SetViewerTimer(m_hWnd, kBusyTimer, UINT(std::max(busyAnimation.frameTime, 10)));
    return;
  }
  SetViewerTimer(m_hWnd, kBusyTimer, 0);
  InvalidateRect(m_hWnd, &busyAnimation.position, TRUE);
  if (HWND parent = GetParent(m_hWnd)) UpdateWindow(parent);
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id == CSubfolderPreloader::kTimerId) {
    subfolderPreloader.OnTimer();
    return;
  }
  if (id == kPopDownTimer) OnToolbarPopDownTimer();
  if (id != kBusyTimer || !busyAnimation.animating) return;
  busyAnimation.Advance();
  InvalidateRect(m_hWnd, &busyAnimation.position, FALSE);
}

// ---------------------------------------------------------------------------
// Escape and Tab

void CMainFrame::OnEscape() {
  // 1. The modeless dialog in front.
  if (modelessDialog && IsWindow(modelessDialog) && GetForegroundWindow() == modelessDialog) {
    SendMessageW(modelessDialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  // 2. A name being typed in the disc view's project is dropped.
  if (IsDiscViewOpen() && discView->CancelLabelEdit()) return;
  // 3. The marquee.
  if (previewView.IsMarqueeEnabled()) {
    previewView.EnableMarquee(false);
    CImage* image = GetImage();
    ShowConfirmButtons(image && image->modified ? 5 : -1);
    return;
  }
  // 4. Renaming in the items view or the print list.
  if (itemsView.m_hWnd && itemsView.IsLabelEditing()) {
    SendMessageW(itemsView.m_hWnd, WM_USER, 1, 0);
    return;
  }
  if (printListView.m_hWnd && printListView.IsLabelEditing()) {
    SendMessageW(printListView.m_hWnd, WM_USER, 1, 0);
    return;
  }
  // 5. Renaming in the tree keeps the typed name; the address bar is put
  // back; full screen is left.
  HWND treeEdit = folderTree.m_hWnd ? TreeView_GetEditControl(folderTree.m_hWnd) : nullptr;
  if (treeEdit && IsWindowVisible(treeEdit)) {
    TreeView_EndEditLabelNow(folderTree.m_hWnd, FALSE);
  } else if (addressBar.m_hWnd && GetFocus() == addressBar.m_hWnd) {
    OnAddressCancel();
  } else if (owner && owner->IsFullScreen()) {
    SetFullScreen(false);
  }
}

void CMainFrame::OnTabFocus(bool& handled) {
  HWND focus = GetFocus();
  HWND next = nullptr;
  if (focus && focus == folderTree.m_hWnd) {
    next = addressBar.m_hWnd && IsWindowVisible(addressBar.m_hWnd) ? addressBar.m_hWnd : itemsView.m_hWnd;
  } else if (focus && focus == itemsView.m_hWnd) {
    next = folderTree.m_hWnd;
  } else if (focus && focus == addressBar.m_hWnd) {
    next = itemsView.m_hWnd;
  }
  handled = next != nullptr;
  if (next) SetFocus(next);
}

// Select all and invert: the print list when it has the focus, else the
// items view, which takes the focus.
void CMainFrame::OnSelectAll(bool invert) {
  CItemsViewCtrl* view = printListView.m_hWnd && GetFocus() == printListView.m_hWnd ? &printListView : &itemsView;
  if (!view->m_hWnd) return;
  if (invert) {
    view->InvertSelection();
  } else {
    view->SelectAll();
  }
  if (view == &itemsView) SetFocus(itemsView.m_hWnd);
}

// F2: the folder tree renames its folder; the items view its focus item (a
// file without its extension selected) outside tags, search results and
// archives.
void CMainFrame::OnRename() {
  HWND focus = GetFocus();
  if (IsDiscViewOpen() && RenameInDiscView(*discView, focus)) return;
  if (folderTree.m_hWnd && focus == folderTree.m_hWnd) {
    SendMessageW(folderTree.m_hWnd, WM_COMMAND, ID_FOLDERTREE_RENAME, 0);
    return;
  }
  int kind = GetItemsType();
  if (!itemsView.m_hWnd || focus != itemsView.m_hWnd || itemsView.IsLabelEditing() || kind == 1 || kind == 3 ||
      kind == 4) {
    return;
  }
  int index = itemsView.GetFocusItem();
  if (index < 0) return;
  wchar_t path[MAX_PATH] = {};
  GetItemPath(path, MAX_PATH, index);
  const wchar_t* name = PathFindFileNameW(path);
  int length = int(wcslen(name));
  int end = length;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const wchar_t* dot = wcsrchr(name, L'.');
    if (dot && dot != name) end = int(dot - name);
  }
  itemsView.EditLabel(0, end);
}

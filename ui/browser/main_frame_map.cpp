// CMainFrame: the message map. The order of the entries decides where two
// could match: painting, window messages, commands, notifications, the
// commands the folder tree was offered first, the chained maps, and the
// reflection of notifications back to the control that sent them.
#include <windows.h>
#include <commctrl.h>

#include "app/application.h"
#include "app/changes/items_change.h"
#include "burn/project/views/disc_burn.h"
#include "imaging/image.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/skin_wnd.h"

namespace {
constexpr UINT kDecodeSizeKnown = WM_USER + 110;
constexpr UINT kDecodeDone = WM_USER + 111;
constexpr UINT kDecodeFailed = WM_USER + 112;
constexpr UINT kCompareImage = WM_USER + 264;  // the adjustment dialogs' compare box

bool InRange(UINT id, UINT first, UINT last) { return id >= first && id <= last; }
}  // namespace

// True ends the handling with the given result; false lets the message go on. Several cases do
// their work and still return false so that others see the message too. The messages can belong to
// a window other than the browser's, hence the tests against m_hWnd. lastRoute records which
// branch was taken.
bool CMainFrame::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) {
  if (mapId != 0) return false;
  result = 0;
  // 1. Painting.
  switch (message) {
    case WM_PAINT:
    case WM_PRINTCLIENT:
      if (window == m_hWnd) OnPaint();
      return window == m_hWnd;
    case WM_ERASEBKGND:
      lastRoute = BrowserRoute::kEraseBackground;
      // A result of 1 tells Windows that the background is done, so the default erasing does not
      // run before OnPaint.
      result = 1;
      return true;
    default:
      break;
  }
  // 2. Window messages.
  switch (message) {
    case WM_CREATE:
      result = OnCreate();
      return true;
    case WM_DESTROY:
      if (window == m_hWnd) OnDestroy();
      return window == m_hWnd;
    case WM_SIZING:
      OnSizing(wParam, reinterpret_cast<RECT*>(lParam));
      // Not claimed, so the rectangle adjusted here still reaches the default handling.
      return false;
    case WM_CLOSE:
      // The viewers close with the browser; the skin window takes the browser with it.
      if (window != m_hWnd) return false;
      OnClose();
      return true;
    case WM_SYSCOMMAND:
      if (wParam == SC_MAXIMIZE && !IsFullMode()) {
        // Sent, not posted: the browser is already in full mode when the maximizing, let through
        // by the false below, takes place.
        SendMessageW(m_hWnd, WM_COMMAND, BrowserCmd::kModeFull, 0);
        lastRoute = BrowserRoute::kSwitchToFull;
        return false;
      }
      if ((wParam == SC_MOVE || wParam == SC_SIZE) && window == m_hWnd) {
        lastRoute = BrowserRoute::kSystemMoveSize;
        // Claimed without doing anything, which keeps the system's move and size loop from
        // starting on the browser window itself.
        return true;
      }
      return false;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) Focus(true);
      return false;
    case WM_SETFOCUS:
      // The frame does not keep the focus but hands it to its client window.
      if (window == m_hWnd && clientWindow) SetFocus(clientWindow);
      return false;
    case WM_APPCOMMAND:
      if (OnAppCommand(lParam)) {
        result = 1;
        return true;
      }
      return false;
    case WM_DEVICECHANGE:
      result = OnDeviceChange(wParam, lParam);
      return true;
    case WM_USER:
      // wParam is the editor and lParam is 1 for an accepted edit. The result goes back to the
      // sender: RenameFromLabel returns 1 when the name was refused and the editor stays open.
      result = OnLabelEditEnd(reinterpret_cast<HWND>(wParam), lParam == 1);
      return true;
    case kDecodeSizeKnown:
    case kDecodeFailed:
      UpdatePropertiesPane();
      return true;
    case kDecodeDone: {
      CImage* image = GetImage();
      // A picture with a single frame needs no second look at the properties here, but the command
      // states are refreshed in either case.
      if (image && image->GetFrameCount() > 1) UpdatePropertiesPane();
      UpdateCommandUI();
      return true;
    }
    case 120:
      result = OnBeginAdjustment();
      return true;
    case 121:
      return true;
    case kCompareImage:
      OnCompareImage(reinterpret_cast<CImage*>(wParam));
      return true;
    case WM_ITEMSCHANGED:
      OnItemsChanged(reinterpret_cast<const CItemsChangeInfo*>(wParam));
      return true;
    case WM_TIMER:
      // Timers of other windows leave the switch here and stay unclaimed.
      if (window != m_hWnd) break;
      OnTimer(UINT_PTR(wParam));
      return true;
    case WM_HSCROLL:
      // The slider is drawn by the frame and has no window, so its id stands where a scroll bar
      // would pass its handle. The size is applied at every step of a drag, but the thumbnail
      // thread is started only once the drag ends.
      if (UINT(lParam) == kBrowserSliderId) {
        ApplyThumbnailSize(true);
        if (LOWORD(wParam) == SB_ENDSCROLL) itemsView.StartThumbnailThread();
      }
      lastRoute = UINT(lParam) == kBrowserSliderId ? BrowserRoute::kHScrollSlider : BrowserRoute::kHScrollOther;
      return true;
    case WM_ADDRESSFOCUSED:
      if (addressBar.m_hWnd) {
        // The range 0 to -1 selects the whole address, so typing replaces it.
        SendMessageW(addressBar.m_hWnd, EM_SETSEL, 0, -1);
        SendMessageW(addressBar.m_hWnd, EM_SCROLLCARET, 0, 0);
      }
      return true;
    case WM_COMMAND:
      // A command that OnCommand declines is not lost: it falls through to the reflection at the
      // end.
      if (OnCommand(LOWORD(wParam), HIWORD(wParam), result)) return true;
      break;
    case WM_NOTIFY:
      if (OnNotify(reinterpret_cast<NMHDR*>(lParam), result)) return true;
      break;
    case WM_CONTEXTMENU:
      if (OnContextMenu(HWND(wParam), lParam)) return true;
      break;
    case WM_SIZE:
      // A minimized window has no client area worth laying out, so the last layout is kept.
      if (window == m_hWnd && wParam != SIZE_MINIMIZED) UpdateLayout();
      return window == m_hWnd;
    default:
      break;
  }
  // The message number comes from a call, so it is tested here and not as a case of the switch.
  if (message == OptionsChangedMessage()) {
    OnOptionsChanged(wParam);
    return true;
  }
  // 7. The chained maps: the update-UI states go to a popup as it opens.
  if (message == WM_INITMENUPOPUP) {
    UIUpdateMenu(reinterpret_cast<HMENU>(wParam));
    return false;
  }
  // 7. The reflection of notifications back to the control that sent them.
  if (window == m_hWnd) {
    // ATL sets this to FALSE when it finds no child window to reflect to. It stays TRUE when a
    // child was sent the message, even if the child ignored it.
    BOOL handled = TRUE;
    LRESULT reflected = ATL::AtlReflectNotifications(message, wParam, lParam, handled);
    if (handled) {
      lastRoute = BrowserRoute::kReflected;
      result = reflected;
      return true;
    }
  }
  return false;
}

// The first handler to return true ends the search, so the order below decides who gets an id that
// several know. False sends the command on to reflection and to the caller's other handling.
bool CMainFrame::OnCommand(UINT id, UINT code, LRESULT& result) {
  (void)code;
  result = 0;
  switch (id) {
    case BrowserCmd::kExit:
      // Posted, so the window closes only after this command has returned and nothing on the stack
      // still uses it.
      PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      return true;
    case BrowserCmd::kEscape:
      OnEscape();
      // Returns false even when OnEscape did something, so Escape travels on outside this method;
      // the handlers further down are skipped.
      return false;
    case BrowserCmd::kModeFull:
    case BrowserCmd::kModeCompact:
    case BrowserCmd::kModeToggle:
      OnSwitchMode(id);
      return true;
    case BrowserCmd::kBrowseForFolder:
      OnBrowseForFolder();
      return true;
    case BrowserCmd::kAlwaysOnTop:
      SetAlwaysOnTop(!theApp.Settings().explorerAlwaysOnTop);
      return true;
    case BrowserCmd::kImagePreview:
      // Each mode has its own switch, and only the one of the current mode is turned over.
      SetImagePreviewSetting(!(IsFullMode() ? theApp.Settings().explorerImagePreviewFull
                                            : theApp.Settings().explorerImagePreviewCompact));
      if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
      return true;
    case BrowserCmd::kFolderPreview:
      SetFolderPreviewSetting(!(IsFullMode() ? theApp.Settings().explorerFolderPreviewFull
                                             : theApp.Settings().explorerFolderPreviewCompact));
      return true;
    case BrowserCmd::kNoEffect:
      return true;
    case BrowserCmd::kStudio:
      previewView.SetStudioFlag();
      return true;
    case BrowserCmd::kFullScreen:
      // Without an owner window the frame counts as not in full screen, so the command asks for
      // full screen.
      SetFullScreen(!(owner && owner->IsFullScreen()));
      return true;
    case BrowserCmd::kOpenViewer:
    case BrowserCmd::kOpenNewViewer:
      OnOpenInViewer(id);
      return true;
    case BrowserCmd::kNextImage:
    case BrowserCmd::kPreviousImage:
      OnStepImage(id == BrowserCmd::kNextImage);
      return true;
    case BrowserCmd::kNextPage:
      previewView.NextFrame(false);
      UpdateTitle();
      return true;
    case BrowserCmd::kPreviousPage:
      previewView.PreviousFrame(false);
      UpdateTitle();
      return true;
    case BrowserCmd::kBack:
    case BrowserCmd::kForward:
    case BrowserCmd::kUp:
      OnGoBackForwardUp(id);
      return true;
    case BrowserCmd::kSelectAll:
    case BrowserCmd::kInvertSelection:
      OnSelectAll(id == BrowserCmd::kInvertSelection);
      return true;
    case BrowserCmd::kRename:
      OnRename();
      return true;
    case kAddressHistoryCommand:  // the items pane's drop-down button, or Down in the address bar
      // The list is filled from the history before it drops down, so it shows the latest
      // addresses.
      itemsPane.ReplaceAddressHistory(addressHistory);
      itemsPane.ShowDropDown();
      if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
      return true;
    case BrowserCmd::kTab: {
      bool handled = false;
      OnTabFocus(handled);
      if (handled) return true;
      // The focus was on none of the panes that Tab moves between, so the later handlers may still
      // take the key.
      break;
    }
    case BrowserCmd::kImageAdjust:
      lastRoute = BrowserRoute::kImageAdjustment;
      OnEditingCommand(id);
      return true;
    default:
      break;
  }
  // The confirm buttons serve picture editing too. While the disc view is open they belong to it,
  // so both tests must stay ahead of the general handlers below.
  if (id == BrowserCmd::kConfirmCancel && IsDiscViewOpen()) {
    ShowContentView(3);
    ShowConfirmButtons(-1);
    return true;
  }
  // Burn: the whole frame stays disabled while the burn reads the project.
  if (id == BrowserCmd::kConfirmOk && IsDiscViewOpen()) {
    StartDiscBurn(GetAncestor(m_hWnd, GA_ROOT), discView->GetSelectedRecorder());
    return true;
  }
  if (OnFramesSharedCommand(id)) return true;
  if (OnRemainingCommand(id)) return true;
  if (OnPaneCommand(id)) return true;
  if (OnFileCommand(id, result)) return true;
  if (OnContentCommand(id)) return true;
  if (OnEditingCommand(id)) return true;
  // Commands that reached this point go to the folder tree while it has the focus.
  if (folderTree.m_hWnd && GetFocus() == folderTree.m_hWnd) {
    LRESULT treeResult = 0;
    // The tree gets the id and code packed as in the original message, but a zero lParam, so it
    // cannot tell which control sent the command.
    if (folderTree.ProcessWindowMessage(folderTree.m_hWnd, WM_COMMAND, MAKEWPARAM(id, code), 0, treeResult, 0)) {
      result = treeResult;
      lastRoute = BrowserRoute::kFolderTree;
      return true;
    }
  }
  return false;
}

// Handlers are tried from the special to the general. A notice that returns false goes on to
// reflection, which offers it to the control that sent it.
bool CMainFrame::OnNotify(NMHDR* header, LRESULT& result) {
  if (!header) return false;
  UINT id = UINT(header->idFrom);
  int code = int(header->code);
  result = 0;
  // The Enter and Escape notices carry no window handle, which sets them apart from ordinary
  // notices under the same id.
  if (id == kBrowserAddressBarId && !header->hwndFrom) {
    if (code == kAddressEnter) {
      OnAddressEnter();
      return true;
    }
    if (code == kAddressEscape) {
      OnAddressCancel();
      return true;
    }
  }
  // A range test on the unsigned code. FTN_SETFOCUS lies among these codes but is left out because
  // it is handled further down.
  if (header->code >= FTN_DRIVEADDED && header->code <= ETN_QUERYPREVIEW && header->code != FTN_SETFOCUS &&
      OnChangeNotice(header, result))
    return true;
  if (id == kBrowserTreeId && header->code == TVN_SELCHANGEDW) {
    // The tree keeps its own history first, then the browser shows the node.
    BOOL handled = TRUE;
    // Reflected by hand to get the order right. Returning true afterwards keeps the general
    // reflection from sending the tree the same notice twice.
    ATL::AtlReflectNotifications(WM_NOTIFY, WPARAM(id), LPARAM(header), handled);
    OnTreeSelChanged(reinterpret_cast<const NMTREEVIEWW*>(header));
    return true;
  }
  if ((id == kBrowserItemsViewId || id == kBrowserPrintListId) && code == IVN_HOVER) {
    OnItemHover(id, reinterpret_cast<const NMITEMSVIEW*>(header)->item);  // others see it too
  }
  if (id == kBrowserItemsViewId) {
    switch (code) {
      case IVN_FOCUSCHANGED:
        OnFocusItemChanged(header);
        lastRoute = BrowserRoute::kItemsViewFocus;
        return true;
      case IVN_SELCHANGED:
        UpdateStatusText();
        lastRoute = BrowserRoute::kItemsViewSelection;
        return true;
      case IVN_ACTIVATE:
        OnItemActivated(header);
        lastRoute = BrowserRoute::kItemsViewActivate;
        return true;
      default:
        break;
    }
  }
  if (OnItemsViewNotice(id, header)) return true;
  if (OnItemsViewRequest(header)) return true;
  // Clicks of the strip's and the status bar's buttons, and of the mode button.
  if (header->code == NM_CLICK && id < UINT(kBrowserButtonCount) && header->hwndFrom == m_hWnd) {
    // The buttons are drawn by the frame, so it is the sender itself and the id is the button's
    // index.
    OnToolbarButton(int(id));
    lastRoute = BrowserRoute::kToolbarButton;
    return true;
  }
  if (id == kBrowserPrintListId && code == IVN_FOCUSCHANGED) {
    OnPrintListFocusChanged(header);
    return true;
  }
  if (id == kBrowserItemsPaneId && code == kItemsPaneGo) {
    OnAddressGo();
    return true;
  }
  // Double clicks in the tree are left out here and reach the tree through reflection.
  if (code == NM_DBLCLK && id != kBrowserTreeId) {
    OnItemDoubleClick(id);
    return true;
  }
  if (header->code == FTN_SETFOCUS) {
    // Only one pane is active at a time, so both item views are switched off before the tree is
    // switched on.
    itemsView.SetActive(false);
    printListView.SetActive(false);
    folderTree.SetActivePane(true);
    return true;
  }
  if (header->code == kTreePlayDvdFolder) {
    result = OnOpenDvdFolder();
    return true;
  }
  if (id == kBrowserPreviewId && code == kViewLayoutChanged) {
    OnPreviewLayoutChanged();
    return true;
  }
  if (code == kViewFrameComplete) {
    OnImageViewShown();
    return true;
  }
  return false;
}

// The application commands the browser answers; any other is left to the
// default processing.
bool CMainFrame::OnAppCommand(LPARAM lParam) {
  // The macro strips the device bits, so a key, a mouse button and a remote control give the same
  // command.
  int command = GET_APPCOMMAND_LPARAM(lParam);
  switch (command) {
    case APPCOMMAND_BROWSER_BACKWARD:
      folderTree.GoBack();
      if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
      return true;
    case APPCOMMAND_BROWSER_FORWARD:
      folderTree.GoForward();
      if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
      return true;
    case APPCOMMAND_BROWSER_FAVORITES:
      if (folderTree.m_hWnd) SetFocus(folderTree.m_hWnd);
      SelectTagFolder(0, nullptr);  // the first catalogue's root
      return true;
    case APPCOMMAND_BROWSER_HOME:
      if (folderTree.m_hWnd) SetFocus(folderTree.m_hWnd);
      // The key counts as answered even when the home folder cannot be opened.
      OpenLocation(theApp.Settings().homeFolder);
      return true;
    default:
      break;
  }
  // These commands have menu equivalents and go through WM_COMMAND, so a keyboard's Print key
  // takes the same path through OnCommand as any other kPrint.
  static const struct {
    int command;
    UINT id;
  } kSent[] = {{APPCOMMAND_BROWSER_REFRESH, BrowserCmd::kRefresh}, {APPCOMMAND_BROWSER_SEARCH, BrowserCmd::kFind},
               {APPCOMMAND_HELP, BrowserCmd::kHelp},               {APPCOMMAND_NEW, BrowserCmd::kOpenNewViewer},
               {APPCOMMAND_OPEN, BrowserCmd::kOpenViewer},         {APPCOMMAND_CLOSE, BrowserCmd::kExit},
               {APPCOMMAND_SAVE, BrowserCmd::kSave},               {APPCOMMAND_PRINT, BrowserCmd::kPrint},
               {APPCOMMAND_COPY, BrowserCmd::kCopy},               {APPCOMMAND_CUT, BrowserCmd::kCut},
               {APPCOMMAND_PASTE, BrowserCmd::kPaste},             {APPCOMMAND_SEND_MAIL, BrowserCmd::kEmail}};
  for (const auto& entry : kSent) {
    if (entry.command == command) {
      SendMessageW(m_hWnd, WM_COMMAND, entry.id, 0);
      return true;
    }
  }
  return false;
}

// CMainFrame: the content pane above the items view, which shows one of four
// views: the preview picture, the player, the print view or the disc view.
// The print and disc views live only while they are shown; entering one
// moves the splitter bar down to make room and leaving puts it back. Also
// the commands aimed at the content pane: print, record disc, the preview's
// zoom and the player's transport.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "burn/project/views/disc_view.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "seams/seams.h"
#include "ui/browser/browser_skin.h"
#include "ui/browser/main_frame.h"
#include "ui/dialogs/zoom_dialog_request.h"
#include "ui/print/print_view.h"
#include "ui/viewer/frame_editing.h"

namespace {
constexpr UINT kPrintViewId = 1166;
constexpr UINT kDiscViewId = 1169;
// Both panes get this minimum in the normal layout; the print and disc views raise only that of
// the top pane.
constexpr int kPaneMinimum = 100;
constexpr int kDiscPaneHeight = 200;
constexpr DWORD kViewStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// A name the skin does not know leaves the frame's present background in place, but the fill
// colour is set in either case.
void InstallPaneFrame(CSkinBkgnd& frame, const char* name, COLORREF fill) {
  int index = SkinBkgndIndex(name);
  if (index >= 0) frame.SetPos(theApp.GetSkin().records.backgrounds[index]);
  frame.hasFill = true;
  frame.fillColor = fill;
}
bool EnsurePrinter(HWND owner) { return theApp.EnsurePrinter(owner, false); }
}  // namespace

// OpenPrintView asks for a printer through this pointer and gives up when it answers false.
bool (*CMainFrame::ensurePrinterHook)(HWND owner) = EnsurePrinter;

// The object alone is not enough: its window must exist as well, so a view whose window is gone
// counts as closed.
bool CMainFrame::IsPrintViewOpen() const { return printView && printView->m_hWnd; }

// The print workspace copies the print list whenever it changes.
void CMainFrame::RefreshPrintItems() {
  if (!IsPrintViewOpen()) return;
  printView->ReloadPrintItems();
  printView->UpdateLayoutFromControls();
}

// With redraw off the list can change many times; the print view reloads once, when redraw is
// turned on again.
void CMainFrame::SetPrintListRedraw(bool on) {
  printListView.SetRedraw(on, true);
  if (on) RefreshPrintItems();
}
bool CMainFrame::IsDiscViewOpen() const { return discView && discView->m_hWnd; }

void CMainFrame::RestoreContentSplit() {
  // The raised minimum of the special view is lifted before the bar goes back. A negative
  // savedBarPosition means that none was saved, and the bar stays where it is.
  innerSplit.minimum[0] = innerSplit.minimum[1] = kPaneMinimum;
  if (savedBarPosition >= 0) innerSplit.SetSplitterPos(0, savedBarPosition, false);
  innerSplit.UpdateSplitterLayout();
}

// Call only while printView is set. The list moves back to the frame before the window is
// destroyed, because destroying a window destroys its children, and the list has to outlive the
// print view.
void CMainFrame::ClosePrintView() {
  if (printListView.m_hWnd) {
    ShowWindow(printListView.m_hWnd, SW_HIDE);
    SetParent(printListView.m_hWnd, m_hWnd);
  }
  if (printView->m_hWnd) printView->DestroyWindow();
  printView.reset();
  RestoreContentSplit();
}

void CMainFrame::CloseDiscView() {
  // OpenDiscView moved the recorder box to the frame. It returns to the disc view so that it is
  // destroyed with that window and does not stay behind in the strip.
  if (HWND selector = discView->Selector()) {
    ShowWindow(selector, SW_HIDE);
    SetParent(selector, discView->m_hWnd);
  }
  DestroyWindow(discView->m_hWnd);
  discView.reset();
  RestoreContentSplit();
  // The third button was captioned for burning while the disc view was open; it gets its usual
  // text back and the confirm buttons are reset.
  buttons[2].caption = theApp.GetLocalizedText(L"ID_OK");
  ShowConfirmButtons(-1);
  LayoutToolbar();
}

void CMainFrame::HidePreviewAndPlayer() {
  if (playerView.GetHwnd()) ShowWindow(playerView.GetHwnd(), SW_HIDE);
  previewView.SetImage(nullptr, false, false);
  previewView.EnableMarquee(false);
  if (previewView.GetHwnd()) ShowWindow(previewView.GetHwnd(), SW_HIDE);
}

// Kind 0 is the preview, 1 the player, 2 the print view and 3 the disc view. The outgoing view is
// dealt with first, so the splitter is back in its normal state before the next view saves the bar
// position.
void CMainFrame::ShowContentView(int kind) {
  // 1 and 2. Leaving the print or disc view; asking for the open one again
  // only closes it and previews the focused item.
  if (IsPrintViewOpen()) {
    ClosePrintView();
    if (kind == 2) {
      ActivateItem(&itemsView, itemsView.GetFocusItem(), false);
      return;
    }
  } else if (IsDiscViewOpen()) {
    CloseDiscView();
    if (kind == 3) {
      ActivateItem(&itemsView, itemsView.GetFocusItem(), false);
      return;
    }
  } else if (kind != 1 && playerView.GetHwnd() && IsWindowVisible(playerView.GetHwnd())) {
    // 3. The outgoing view. The player's media closes with it: hidden, it
    // would go on playing (and sounding) the item left behind.
    StopPlayer();
  } else if (kind != 0 && previewView.GetHwnd() && IsWindowVisible(previewView.GetHwnd())) {
    ShowWindow(previewView.GetHwnd(), SW_HIDE);
  }
  // 4. The wanted view.
  if (kind == 0 || kind == 1) {
    // A mode other than -1 means that the splitter shows a single pane, so the view is not swapped
    // in.
    if (innerSplit.GetSinglePaneMode() != -1) return;
    HWND view = kind == 0 ? previewView.GetHwnd() : playerView.GetHwnd();
    InstallPaneFrame(innerSplit.paneFrames[0], kind == 0 ? "MAIN_PREVIEW_BK" : "MAIN_MP_BK",
                     kind == 0 ? theApp.Settings().explorerPreviewBackgroundColor : 0);
    // A view that already is the top pane is not set again; only the frame, the layout and its
    // visibility are refreshed.
    if (view && innerSplit.GetSplitterPane(0) != view) innerSplit.SetSplitterPane(0, view, false);
    innerSplit.UpdateSplitterLayout();
    if (view) ShowWindow(view, SW_SHOW);
    return;
  }
  if (kind == 2) {
    OpenPrintView();
  } else if (kind == 3) {
    OpenDiscView();
  }
}

// Full mode with the content pane shown: the print and disc views need both.
void CMainFrame::PrepareSpecialView() {
  // Both commands are sent and not posted, so mode and pane have changed before the caller goes on
  // to measure or create anything.
  if (!IsFullMode()) SendMessageW(m_hWnd, WM_COMMAND, BrowserCmd::kModeFull, 0);
  if (innerSplit.GetSinglePaneMode() != -1) SendMessageW(m_hWnd, WM_COMMAND, BrowserCmd::kShowTopPane, 0);
}

void CMainFrame::OpenPrintView() {
  WaitCursor wait;
  PrepareSpecialView();
  if (!ensurePrinterHook(m_hWnd)) return;
  // The flag holds for one opening only. It is read and cleared at once, so the next print command
  // builds its list from the selection again.
  bool handedOver = printListHandedOver;
  printListHandedOver = false;
  bool printShown = false;
  CImage* shown = GetImage();
  // Only a picture with more than one frame raises the question; on yes that picture is printed
  // and the print list is left as it is.
  if (!handedOver && shown && shown->GetFrameCount() > 1) {
    printShown = qm::seams::ShowMessageBox(m_hWnd, theApp.GetLocalizedText(L"ID_MAINFRAME_MSG9").c_str(),
                                           MessageCaption().c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  printView = std::make_unique<CPrintViewCtrl>();
  // The list is rebuilt from the selection only when neither the shown picture nor a list handed
  // over is to be printed. The old entries go first, even if nothing is selected.
  if (!printShown && !handedOver && printListView.m_hWnd) {
    printListView.SelectAll();
    printListView.DeleteSelectedItems();
    std::vector<int> selected;
    GetSelectedIndices(selected);
    if (!selected.empty()) {
      CLockedItemsList& lists = printListView.Lists();
      for (int i = 0, n = lists.GetCount(); i < n; i++) {
        if (CItems* list = lists.GetAt(i)) list->RemoveAll();
      }
      std::vector<std::wstring> pictures;
      for (int index : selected) {
        wchar_t path[MAX_PATH] = {};
        itemsView.Lists().GetItemPathAt(path, MAX_PATH, index);
        // Entries without a known picture format are left out, so folders in the selection do not
        // reach the print list.
        if (path[0] && GetImageFormatFromPath(path) != kFormatNone) pictures.push_back(path);
      }
      theApp.AddToPrintList(pictures);
    }
  }
  printView->m_browserItemsView = &printListView;
  RECT none = {};
  if (!printView->Create(innerSplit.m_hWnd, none, nullptr, kViewStyle, 0, kPrintViewId)) {
    // The object goes when its window could not be made. This happens before the splitter is
    // touched, so there is no layout to undo.
    printView.reset();
    return;
  }
  // The picture is handed over here because HidePreviewAndPlayer empties the preview further down.
  if (printShown) printView->SetImage(shown);
  InstallPaneFrame(innerSplit.paneFrames[0], "MAIN_PRINT_BK", 0);
  innerSplit.SetSplitterPane(0, printView->m_hWnd, false);
  innerSplit.UpdateSplitterLayout();
  // The position is taken before the minimum is raised and the bar moved; RestoreContentSplit
  // brings the bar back to it.
  savedBarPosition = innerSplit.GetSplitterPos();
  // A view that needs 350 pixels gets 360, both as the smallest height and as the starting height
  // of the top pane.
  int height = printView->GetRequiredHeight() + 10;
  innerSplit.minimum[0] = height;
  innerSplit.minimum[1] = kPaneMinimum;
  innerSplit.SetSplitterPos(0, height, false);
  innerSplit.UpdateSplitterLayout();
  if (printListView.m_hWnd) {
    // The print list becomes a child of the print view while that is open; ClosePrintView has to
    // take it out again.
    SetParent(printListView.m_hWnd, printView->m_hWnd);
    ShowWindow(printListView.m_hWnd, SW_SHOW);
  }
  printView->RecalcLayout();
  HidePreviewAndPlayer();
  ShowConfirmButtons(-1);
}

void CMainFrame::OpenDiscView() {
  PrepareSpecialView();
  RECT pane = {};
  innerSplit.GetSplitterPaneRect(0, &pane);
  discView = std::make_unique<CDiscRecordViewCtrl>();
  // As with the print view, a failed creation leaves the pointer empty and the splitter unchanged.
  if (!discView->Create(innerSplit.m_hWnd, pane, kDiscViewId)) {
    discView.reset();
    return;
  }
  // The project tree and list take the colours the folder tree has now, so they match the pane
  // beside them.
  if (HWND tree = folderTree.m_hWnd) {
    COLORREF background = TreeView_GetBkColor(tree), text = TreeView_GetTextColor(tree);
    if (HWND projectTree = discView->TreeView()) {
      TreeView_SetBkColor(projectTree, background);
      TreeView_SetTextColor(projectTree, text);
    }
    if (HWND list = discView->ListView()) {
      ListView_SetBkColor(list, background);
      ListView_SetTextBkColor(list, background);
      ListView_SetTextColor(list, text);
    }
  }
  InstallPaneFrame(innerSplit.paneFrames[0], "RECORDDISC_BK", theApp.Settings().explorerPreviewBackgroundColor);
  innerSplit.SetSplitterPane(0, discView->m_hWnd, false);
  innerSplit.UpdateSplitterLayout();
  // Saved before the disc view's height is forced, for the same way back as with the print view.
  savedBarPosition = innerSplit.GetSplitterPos();
  innerSplit.minimum[0] = kDiscPaneHeight;
  innerSplit.minimum[1] = kPaneMinimum;
  innerSplit.SetSplitterPos(0, kDiscPaneHeight, false);
  innerSplit.UpdateSplitterLayout();
  discView->RecalcLayout();
  HidePreviewAndPlayer();
  // The third button now starts the burning, and ShowConfirmButtons gets its index. CloseDiscView
  // undoes both.
  buttons[2].caption = theApp.GetLocalizedText(L"ID_DISCRECORD_BURN");
  LayoutToolbar();
  ShowConfirmButtons(2);
  LayoutToolbar();
  // The recorder box shows in the browser's own strip.
  if (HWND selector = discView->Selector()) {
    // The box is placed after it became a child of the frame, since a child's position counts from
    // its parent.
    SetParent(selector, m_hWnd);
    PlaceRecorderSelector();
    ShowWindow(selector, SW_SHOW);
  }
}

// The zoom commands on the preview; unlike the viewer's, no default zoom is
// remembered, and fit width does nothing.
void CMainFrame::OnZoomCommand(UINT id) {
  FrameBusyGuard guard(*this);
  switch (id) {
    case BrowserCmd::kZoomDialog: {
      CZoomDialogRequest dialog;
      // The dialog works in whole percent: a zoom of 1.5 goes in as 150 and comes back as 1.5.
      // Fractions of a percent are cut off, but this reaches the preview only when the dialog ends
      // with OK.
      dialog.percent = int(previewView.zoom * 100.0);
      if (dialog.DoModal(GetActiveWindow()) == IDOK) previewView.SetZoom(kZoomCustom, dialog.percent / 100.0, nullptr);
      break;
    }
    case BrowserCmd::kZoomIn:
      previewView.ZoomIn();
      break;
    case BrowserCmd::kZoomOut:
      previewView.ZoomOut();
      break;
    // Both commands set a custom zoom of 1.0, one picture pixel for each screen pixel.
    case BrowserCmd::kZoom100:
    case BrowserCmd::kZoomCustom:
      previewView.SetZoom(kZoomCustom, 1.0, nullptr);
      break;
    case BrowserCmd::kZoomActual:
      previewView.SetZoom(kZoomActualSize, 1.0, nullptr);
      break;
    case BrowserCmd::kZoomFitOnScreen:
      previewView.SetZoom(kZoomFitOnScreen, 1.0, nullptr);
      break;
    case BrowserCmd::kZoomShrinkToFit:
      previewView.SetZoom(kZoomShrinkToFit, 1.0, nullptr);
      break;
    case BrowserCmd::kZoomEnlargeToFit:
      previewView.SetZoom(kZoomEnlargeToFit, 1.0, nullptr);
      break;
    default:
      break;  // fit width: nothing in the browser
  }
}

bool CMainFrame::OnContentCommand(UINT id) {
  static const UINT kTransport[] = {500, 503, 501, 507, 508, 504, 520, 521, 522, 524, 525, 523};
  for (UINT transport : kTransport) {
    if (id == transport) {
      // The ids in the table go to the player unchanged. Without a player window they are still
      // taken, so no later handler sees them.
      if (playerView.GetHwnd()) SendMessageW(playerView.GetHwnd(), WM_COMMAND, id, 0);
      return true;
    }
  }
  // The test relies on the zoom ids lying together between kZoomDialog and kZoomCustom; an id in
  // the range without a case of its own is taken and does nothing.
  if (id >= BrowserCmd::kZoomDialog && id <= BrowserCmd::kZoomCustom) {
    OnZoomCommand(id);
    return true;
  }
  switch (id) {
    case BrowserCmd::kPrint:
      ShowContentView(2);
      return true;
    case BrowserCmd::kRecordDisc:
      ShowContentView(3);
      return true;
    // These two ids are reported as handled without any action.
    case 122:
    case 123:
      return true;
    default:
      return false;
  }
}

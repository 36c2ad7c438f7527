// CMainFrame: the enabled and checked state of every command, recomputed on
// each idle pass and before a menu opens. The states go to the frame's own
// update-UI table (applied to a popup as it opens), to the skinned window's,
// and to the toolbar or status-bar button that carries the command.
#include <windows.h>

#include "app/application.h"
#include "app/core/system_services.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/skin_wnd.h"

namespace {
// The command whose state each button shows (0: none).
constexpr UINT kButtonCommands[kBrowserButtonCount] = {
    0,   0,   1201, 1192, 61696, 57603, 61697, 417, 418, 419, 57607, 197, 155, 207, 193, 235,
    234, 196, 477,  476,  195,   164,   163,   227, 223, 208, 0,     0,   532, 531, 530, 294};
// The command each button's click sends (0: handled apart or none).
constexpr UINT kButtonClicks[kBrowserButtonCount] = {
    0,   0,   1201, 1192, 61696, 57603, 61697, 417, 418, 419, 57607, 197, 155, 207, 193, 235,
    234, 196, 477,  476,  195,   164,   163,   226, 222, 208, 0,     0,   532, 531, 530, 294};

// The image is dereferenced unchecked, so callers test for null first, as UpdateCommandStates does
// with shown.
bool IsVectorFormat(const CImage* image) {
  ImageFormat format = image->GetFormat();
  return format == kFormatEmf || format == kFormatWmf;
}
}  // namespace

// The search uses the table of shown states, not the table of clicks. A command of 0 would match
// the first slot, so callers must pass a real id.
CSkinButton* CMainFrame::FindCommandButton(UINT command) {
  for (int i = 0; i < kBrowserButtonCount; i++) {
    if (kButtonCommands[i] == command) return &buttons[i];
  }
  return nullptr;
}

void CMainFrame::EnableCommand(UINT command, bool enabled) {
  if (CSkinButton* button = FindCommandButton(command)) {
    // Comparing the state before and after keeps an idle pass that changes nothing from repainting
    // the strips. The flag stays set until UpdateCommandStates acts on it.
    const int before = button->state;
    button->SetState(enabled ? CSkinButton::kNormal : CSkinButton::kDisabled);
    if (button->state != before) buttonStatesChanged = true;
  }
  UIEnable(int(command), enabled);
  if (owner) owner->UIEnable(int(command), enabled);
}

void CMainFrame::CheckCommand(UINT command, bool checked, bool forceUpdate) {
  if (CSkinButton* button = FindCommandButton(command)) {
    // SetState answers the request, not whether anything changed (an uncheck
    // of an unchecked button answers 6): the state itself tells.
    const int before = button->state;
    button->SetState(checked ? CSkinButton::kChecked : CSkinButton::kUncheck);
    if (button->state != before) buttonStatesChanged = true;
  }
  // The update-UI tables are told even when no button carries the command, since a menu may show
  // it.
  UISetCheck(int(command), checked, forceUpdate);
  if (owner) owner->UISetCheck(int(command), checked, forceUpdate);
}

// This reads the frame's own table, so it answers with what was last stored there and recomputes
// nothing.
bool CMainFrame::IsCommandEnabled(UINT command) const { return !(UIGetState(int(command)) & UPDUI_DISABLED); }

bool CMainFrame::IsCommandChecked(UINT command) const {
  // UPDUI_CHECKED2 is the indeterminate state, which counts as checked here.
  return (UIGetState(int(command)) & (UPDUI_CHECKED | UPDUI_CHECKED2)) != 0;
}

// Buttons 1, 7, 8, 26 and 27 are handled by the cases; the others send their entry in
// kButtonClicks, and an entry of 0 sends nothing.
void CMainFrame::OnToolbarButton(int id) {
  if (id < 0 || id >= kBrowserButtonCount) return;
  switch (id) {
    case 1:
      SendMessageW(m_hWnd, WM_COMMAND, IsFullMode() ? BrowserCmd::kModeCompact : BrowserCmd::kModeFull, 0);
      return;
    case 7:
    case 8:
      if (id == 7) {
        folderTree.GoBack();
      } else {
        folderTree.GoForward();
      }
      // After a step through the history the keyboard focus goes to the items view, if its window
      // exists.
      if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
      return;
    case 26:
    case 27:
      StepThumbnailSize(id == 27);
      return;
    default:
      break;
  }
  // The command sent can differ from the one shown: button 23 displays the state of 227 but sends
  // 226, and button 24 displays 223 but sends 222.
  if (kButtonClicks[id]) SendMessageW(m_hWnd, WM_COMMAND, kButtonClicks[id], 0);
}

// The position of the focus item among the viewable items of a view, and
// their number. Counting walks every item, so the answer is kept until the
// focus or the view's lists change.
void CMainFrame::ViewablePosition(CItemsViewCtrl& view, int* position, int* count) {
  // Every view other than itemsView shares the print list's memo, so a third view passed here
  // would need a memo of its own.
  ViewableMemo& memo = &view == &itemsView ? itemsViewable : printViewable;
  CLockedItemsList& lists = view.Lists();
  int focus = view.GetFocusItem();
  int items = view.GetItemCount();
  CItems* first = lists.GetCount() > 0 ? lists.GetAt(0) : nullptr;
  // The remembered answer holds while the focus, the item count, the number of lists and the first
  // list's pointer all match. A change that leaves these four alone does not cause a recount.
  if (memo.valid && memo.focus == focus && memo.items == items && memo.lists == lists.GetCount() &&
      memo.first == first) {
    *position = memo.position;
    *count = memo.count;
    return;
  }
  // The focus index runs across all lists in turn, and offset is where the current list starts.
  // Take lists of 10 and 5 items with 6 and 3 viewable, and focus 12: the first list sets before
  // to 6, the second makes it 6 plus the viewable index of its item 2, and total ends at 9.
  int before = 0, total = 0, offset = 0;
  for (int i = 0, n = lists.GetCount(); i < n; i++) {
    CItems* list = lists.GetAt(i);
    int listCount = list ? list->GetCount() : 0;
    const int viewable = theApp.CountViewableItems(list);
    total += viewable;
    // A negative focus meets neither condition, so the position stays 0. Lists after the one with
    // the focus leave before alone and only add to total.
    if (focus >= offset && focus < offset + listCount) {
      before = (total - viewable) + theApp.GetViewableIndex(list, focus - offset);
    } else if (focus >= offset + listCount) {
      before = total;
    }
    offset += listCount;
  }
  memo = {true, focus, items, lists.GetCount(), first, before, total};
  *position = before;
  *count = total;
}

// The state of the views, the picture and the settings is gathered once at the top, and the calls
// below work from those values. Buttons only get flagged on the way; the repaint is requested
// once, at the end.
void CMainFrame::UpdateCommandStates() {
  if (!m_hWnd) return;
  const AppSettings& settings = theApp.Settings();
  const bool full = IsFullMode();
  const bool itemsActive = itemsView.m_hWnd && itemsView.IsActive();
  const bool printActive = PrintListActive();
  const int selected = itemsView.m_hWnd ? itemsView.GetSelectedCount() : 0;
  const int printSelected = printActive ? printListView.GetSelectedCount() : 0;
  const int kind = GetItemsType();
  // Kinds -1 and 4 switch off the commands that depend on kindValid. Kind 4 has a command of its
  // own, 150, further down.
  const bool kindValid = kind != -1 && kind != 4;
  CImage* image = GetImage();
  const bool shown = image != nullptr;
  const bool vector = shown && IsVectorFormat(image);
  // Without a picture depth and pages are 0, so the tests for colour depth and for a single page
  // fail without a further null check.
  const int depth = shown ? image->bitsPerPixel : 0;
  const int pages = shown ? image->GetFrameCount() : 0;
  const bool decoded = shown && image->complete;
  const bool marquee = previewView.IsMarqueeEnabled();
  const bool colourDepth = depth == 24 || depth == 32 || depth == 8;
  const HWND focus = GetFocus();
  const bool treeFocused = folderTree.m_hWnd && focus == folderTree.m_hWnd;
  const bool playerVisible = playerView.GetHwnd() && IsWindowVisible(playerView.GetHwnd());
  const bool previewVisible = previewView.GetHwnd() && IsWindowVisible(previewView.GetHwnd());
  // These are the shared conditions of the commands that change the picture: fully decoded, one
  // frame, not vector, at least one item selected and no marquee. A decoded picture of three
  // frames fails on pages == 1.
  const bool editable = kindValid && shown && decoded && pages == 1 && selected > 0 && !vector && !marquee;

  if (marquee) {
    const RECT& m = previewView.marquee;
    EnableCommand(1201, m.left != m.right || m.top != m.bottom);
    EnableCommand(1192, true);
  }
  EnableCommand(473, !full);
  EnableCommand(474, full);
  {
    bool next = false, previous = false;
    int position = 0, count = 0;
    if (itemsActive) {
      ViewablePosition(itemsView, &position, &count);
      // Positions count from 0: at position 4 of 5 items next is off because 4 + 1 equals 5, and
      // at position 0 previous is off. An active items view takes precedence over the print list.
      next = position + 1 != count;
      previous = position > 0;
    } else if (printActive && !marquee) {
      ViewablePosition(printListView, &position, &count);
      next = position + 1 != count;
      previous = position > 0;
    }
    EnableCommand(32792, next);
    EnableCommand(202, previous);
  }
  // A visible player is enough by itself; otherwise a selection, a visible preview with a picture
  // and no marquee are all needed.
  bool openInViewer = ((selected > 0 || printSelected > 0) && previewVisible && shown && !marquee) || playerVisible;
  EnableCommand(185, openInViewer);
  EnableCommand(168, openInViewer);
  EnableCommand(57607, kindValid && !marquee);
  CheckCommand(57607, IsPrintViewOpen(), false);
  EnableCommand(57603, shown && image->modified && !vector && kindValid);
  EnableCommand(57604, shown && !vector);
  CheckCommand(155, IsDiscViewOpen(), false);
  EnableCommand(193, shown && !vector && kindValid);
  EnableCommand(156, shown && (selected > 0 || printSelected > 0));
  CheckCommand(414, !IsFullMode() && theApp.GetFoldersWindow(), false);
  for (UINT id : {57635u, 57634u, 57637u}) EnableCommand(id, kindValid);
  EnableCommand(57643, previewView.HasUndoImage());
  EnableCommand(150, kind == 4 && itemsView.m_hWnd && focus == itemsView.m_hWnd && selected > 0);
  EnableCommand(234, kindValid && selected > 0);
  EnableCommand(235, kindValid && selected > 0);
  // Any one of three sources is enough: selected items in the active items view, a tree node while
  // the tree has the focus, or selected entries in the active print list.
  EnableCommand(196, (itemsActive && kindValid && selected > 0) || (treeFocused && folderTree.PickContextItem()) ||
                         (printActive && printSelected > 0));
  EnableCommand(205, kindValid && (treeFocused || selected > 0));
  EnableCommand(213, selected > 1);
  for (UINT id = 32820; id <= 32823; id++) EnableCommand(id, shown && !vector);
  // editable cannot be used here because it turns false as soon as the marquee is on. This command
  // has to stay available then, and the check mark below follows the marquee.
  EnableCommand(195, (kindValid && shown && decoded && colourDepth && pages == 1 && selected > 0 && !vector) ||
                         printSelected > 0);
  CheckCommand(195, marquee, false);
  CheckCommand(291, settings.explorerAlwaysOnTop, false);
  CheckCommand(294, full ? settings.explorerImagePreviewFull : settings.explorerImagePreviewCompact, false);
  CheckCommand(295, full ? settings.explorerFolderPreviewFull : settings.explorerFolderPreviewCompact, false);
  const OSVERSIONINFOW& version = g_osVersion;
  bool wia = (version.dwMajorVersion == 4 && version.dwMinorVersion == 90) ||
             (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
  EnableCommand(161, wia);
  for (UINT id : {475u, 477u, 476u, 478u, 288u, 289u}) EnableCommand(id, editable);
  bool gray = shown && image->IsGrayscale();
  // The current format decides which conversions are offered. A 24-bit picture that is not gray
  // gets 470 and 471, but neither 472 nor 469.
  EnableCommand(470, editable && !gray);
  EnableCommand(471, editable && (depth == 24 || depth == 32));
  EnableCommand(472, editable && depth != 24);
  EnableCommand(469, editable && gray);
  for (UINT id : {164u, 282u, 165u, 166u, 468u, 464u, 467u}) EnableCommand(id, editable && colourDepth);
  EnableCommand(167, editable);
  // Neither a single frame nor a raster format is required here, so this is looser than editable.
  EnableCommand(163, kindValid && shown && decoded && selected > 0 && !marquee);
  EnableCommand(348, kindValid && shown && marquee && !vector);
  EnableCommand(10008, shown);
  for (UINT id : {500u, 503u, 501u, 507u, 508u, 504u, 520u, 521u, 522u, 524u, 525u, 523u}) {
    EnableCommand(id, playerVisible);
  }
  CheckCommand(520, playerVisible && settings.explorerMPAutoPlay, false);
  CheckCommand(521, playerVisible && settings.explorerMPRepeat, false);
  CheckCommand(523, playerVisible && settings.videoMute, false);
  // A single-pane mode of -1 means that the splitter shows both panes. The window is tested first,
  // so a splitter not yet created counts as not showing both.
  bool bothInner = innerSplit.m_hWnd && innerSplit.GetSinglePaneMode() == -1;
  bool bothOuter = outerSplit.m_hWnd && outerSplit.GetSinglePaneMode() == -1;
  for (UINT id : {32783u, 32784u, 32785u, 32788u}) EnableCommand(id, full && shown && bothInner);
  for (UINT id : {226u, 224u}) EnableCommand(id, full);
  // In compact mode Folders (F9) opens and closes the floating folders window.
  EnableCommand(225, true);
  if (!full) CheckCommand(225, theApp.GetFoldersWindow() != nullptr, false);
  if (full) {
    // 226 and 227 are opposites. Toolbar button 23 shows 227, so it looks pressed while the outer
    // splitter shows a single pane; 222 and 223 do the same for the inner one.
    CheckCommand(226, bothOuter, false);
    CheckCommand(227, !bothOuter, false);
    CheckCommand(225, bothOuter && folderTree.m_hWnd && IsWindowVisible(folderTree.m_hWnd), false);
    CheckCommand(224, bothOuter && propertiesList.m_hWnd && IsWindowVisible(propertiesList.m_hWnd), false);
  }
  CheckCommand(59392, IsToolbarVisible(), false);
  CheckCommand(59393, IsStatusBarVisible(), false);
  CheckCommand(222, bothInner, false);
  CheckCommand(223, !bothInner, false);
  CheckCommand(208, owner && owner->IsFullScreen(), false);
  CheckCommand(230, settings.thumbnailPaneShowSubfolder, false);
  int page = previewView.m_frameIndex;
  // Frame indexes start at 0: with three pages, page 2 switches off 200 and page 0 switches off
  // 203.
  EnableCommand(200, shown && pages > 1 && page < pages - 1);
  EnableCommand(203, shown && pages > 1 && page > 0);
  EnableCommand(228, (shown && (kind == 1 || kind == 3)) || printActive);
  CItems* first = itemsView.GetFirstItems();
  int sortBy = first ? first->sortBy : 0;
  // Commands 266 to 269 stand for sortBy 1 to 4. The custom order is sortBy 5 and is handled apart
  // at 270, which needs a list that has such an order.
  for (int i = 0; i < 4; i++) {
    EnableCommand(266 + i, kind != -1);
    CheckCommand(266 + i, first && sortBy == i + 1, false);
  }
  EnableCommand(270, first && first->hasCustomOrder);
  CheckCommand(270, first && sortBy == 5, false);
  // A direction applies only to a sort key, so both directions are off in the custom order.
  EnableCommand(271, kind != -1 && first && sortBy != 5);
  EnableCommand(272, kind != -1 && first && sortBy != 5);
  CheckCommand(271, first && first->sortOrder == 1, false);
  CheckCommand(272, first && first->sortOrder == 2, false);
  // Bits 1 to 6 of the style map to commands 274 to 279: a style of 6 has bits 1 and 2 set and
  // checks 274 and 275.
  for (int bit = 1; bit <= 6; bit++) CheckCommand(273 + bit, (settings.style >> bit) & 1, false);
  int history = int(folderTree.History().size());
  int cursor = folderTree.HistoryCursor();
  // The cursor counts back from the newest entry at 0. With three entries, cursor 0 allows only
  // back (417) and cursor 2 only forward (418).
  EnableCommand(417, cursor + 1 != history);
  EnableCommand(418, cursor != 0);
  HTREEITEM selectedNode = folderTree.m_hWnd ? TreeView_GetSelection(folderTree.m_hWnd) : nullptr;
  // A root node has no parent, so the command is off there as well as without a selection.
  EnableCommand(419, selectedNode && TreeView_GetParent(folderTree.m_hWnd, selectedNode));
  int viewers = theApp.GetViewerCount();
  EnableCommand(173, viewers >= 1);
  EnableCommand(176, viewers >= 1);
  for (UINT id = 479; id <= 482; id++) EnableCommand(id, selected > 1 || printSelected > 1 || viewers > 1);
  CheckCommand(154, full ? settings.explorerShowAddressBar : settings.explorerCompactShowAddressBar, false);
  EnableCommand(214, full && addressBar.m_hWnd && IsWindowVisible(addressBar.m_hWnd));
  int mode = itemsView.GetViewMode();
  CheckCommand(530, mode == IVM_THUMBNAILS, false);
  CheckCommand(531, mode == IVM_TILES, false);
  CheckCommand(532, mode == IVM_DETAILS, false);
  if (buttonStatesChanged) {
    // The flag is cleared before the two strips are invalidated. Only the toolbar and status bar
    // areas are repainted, and without an erase, since OnPaint covers them from its buffer.
    buttonStatesChanged = false;
    RECT client;
    if (GetClientRect(m_hWnd, &client)) {
      RECT strip = client;
      strip.bottom = strip.top + ToolbarHeight();
      InvalidateRect(m_hWnd, &strip, FALSE);
      RECT status = client;
      status.top = status.bottom - StatusBarHeight();
      InvalidateRect(m_hWnd, &status, FALSE);
    }
  }
}

// The folder preview: when the pointer rests on a folder or tag node, a
// pop-up shows the first thumbnails of the node's items. The settings and
// the Ctrl key decide whether it may show; moving off the node, leaving the
// window, a selection change or an empty folder hide it.
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/tags/tag_catalog.h"
#include "ui/items/explorertree/explorer_tree.h"
#include "ui/items/foldertree/tree_util.h"

namespace explorer_preview {

// Shows and hides a pop-up of thumbnails for the tree node under the pointer. StartHoverTracking
// asks Windows for a hover and a leave message; a request is used up when it fires, so the
// handlers keep asking again. A hover leads to ShowFolderPreview, which tests the settings, the
// Ctrl key and the node, reuses or loads a list, and places the window through
// PositionFolderPreview. m_previewedNode remembers whose preview is up, so a mouse move anywhere
// else posts WM_ENDFOLDERPREVIEW. CreateFolderPreview has to run first: without the pop-up's
// window nothing is shown.
bool Allowed(bool activate, bool ctrlActivate, bool ctrlDown) {
  if (activate && !ctrlActivate) return true;
  // With both settings on, the preview comes by itself and holding Ctrl suppresses it.
  if (activate && ctrlActivate) return !ctrlDown;
  // With only the Ctrl setting on, Ctrl has to be held; with both off, the answer is false.
  if (ctrlActivate) return ctrlDown;
  return false;
}

// Puts the pop-up 20 pixels right of and below the pointer, and flips it to the other side on each
// axis where it would not fit or the pointer is past the middle. On a 1920 by 1080 monitor at 0,0,
// a 300 by 200 pop-up for the pointer at 1000,300 flips across (1000 > 960) but not down, which
// gives 700,320.
POINT Corner(POINT screen, SIZE popup, const RECT& monitor) {
  const int width = monitor.right - monitor.left, height = monitor.bottom - monitor.top;
  POINT corner = {screen.x + 20, screen.y + 20};
  // The tests need the position within the monitor: on one that starts at 1920, screen position
  // 2000 is only 80. The corner itself stays in screen coordinates.
  const int x = screen.x - monitor.left, y = screen.y - monitor.top;
  if (x + popup.cx > width || x > width / 2) corner.x = screen.x - popup.cx;
  if (y + popup.cy > height || y > height / 2) corner.y = screen.y - popup.cy;
  return corner;
}

}  // namespace explorer_preview

namespace {

// The high bit of the result marks a key that is down, which makes the value negative. The state
// belongs to the message being handled, not to the present moment.
bool CtrlDown() { return GetKeyState(VK_CONTROL) < 0; }

bool PreviewAllowedNow() {
  const AppSettings& s = theApp.Settings();
  return explorer_preview::Allowed(s.folderPreviewActivate, s.folderPreviewCtrlActivate, CtrlDown());
}

}  // namespace

void CExplorerTreeViewCtrl::CreateFolderPreview() {
  // Tag items dragged from the items view.
  FORMATETC format = {CLIPFORMAT(RegisterClipboardFormatW(kTagClipboardFormat)), nullptr, DVASPECT_CONTENT, -1,
                      TYMED_HGLOBAL};
  // Registered here because both Create and SubclassTree pass through this method.
  AddAcceptedFormat(format);
  // Owned by no window: under Wine a window that owns a pop-up cannot be
  // made topmost (the browser's always-on-top lost its effect). The tree
  // destroys it itself; a tool window stays off the taskbar.
  if (!m_preview.m_hWnd) m_preview.Create(nullptr, ATL::CWindow::rcDefault, nullptr, 0, WS_EX_TOOLWINDOW);
}

void CExplorerTreeViewCtrl::StartHoverTracking() {
  if (!m_hoverPreview || !m_hWnd) return;
  TRACKMOUSEEVENT track = {};
  track.cbSize = sizeof(track);
  // Both requests are good for one message each; without a new call neither comes again.
  track.dwFlags = TME_HOVER | TME_LEAVE;
  track.hwndTrack = m_hWnd;
  // Read on each request, so a changed setting counts from the next one.
  track.dwHoverTime = DWORD(theApp.Settings().folderPreviewHoverTime);
  TrackMouseEvent(&track);
}

void CExplorerTreeViewCtrl::CancelFolderPreview() {
  if (m_preview.m_hWnd) m_preview.Hide();
  // Forgetting the node makes the next mouse move count as a move off it, even over the same node.
  m_previewedNode = nullptr;
  StartHoverTracking();
}

void CExplorerTreeViewCtrl::HideFolderPreview() {
  if (m_hoverPreview && m_preview.m_hWnd) m_preview.Clear();
}

// Takes client coordinates. Each early return leaves things as they are, except where Ctrl or the
// settings forbid the preview or the list turns out empty: those hide what is showing.
void CExplorerTreeViewCtrl::ShowFolderPreview(int x, int y) {
  NMHDR header = {m_hWnd, UINT_PTR(GetDlgCtrlID()), ETN_QUERYPREVIEW};
  // The parent is asked before anything else and forbids the preview by answering 1. SendMessageW
  // waits for the answer, so the header can live on the stack.
  if (::SendMessageW(GetParent(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) == 1) return;
  if (!m_hoverPreview || !m_preview.m_hWnd) return;
  if (!PreviewAllowedNow()) {
    CancelFolderPreview();
    return;
  }
  UINT flags = 0;
  HTREEITEM node = HitTest(POINT{x, y}, &flags);
  // The empty space beside a label also belongs to a node's row, but does not count as resting on
  // it.
  if (!node || !(flags & TVHT_ONITEM)) return;
  if (GetItemState(node, TVIS_SELECTED) & TVIS_SELECTED) return;
  CFolderTreeItemData* data = GetNodeData(node);
  if (!data) return;
  CItemsViewCtrl& view = m_preview.View();
  // The list from the last preview, if the view still holds one. The same folder is then shown
  // again without loading anything.
  CItems* shown = view.GetListCount() > 0 ? view.Lists().GetAt(0) : nullptr;
  CItems* list = nullptr;
  const int count = theApp.Settings().folderPreviewThumbnails;
  if (data->kind == kFolderItems) {
    wchar_t path[MAX_PATH], root[MAX_PATH];
    if (!GetNodePath(node, path)) return;
    // PathStripToRootW cuts its argument in place, E:\Photos\2020 to E:\, so it works on a copy;
    // the full path is needed below.
    lstrcpynW(root, path, MAX_PATH);
    // Removable media are not read for a hover.
    if (PathStripToRootW(root) && GetDriveTypeW(root) == DRIVE_REMOVABLE) return;
    if (!foldertree::IsDirectory(path)) return;
    // The kind is tested before the cast. Case is ignored, so C:\Pics and c:\pics count as the
    // same folder.
    if (shown && shown->GetKind() == kFolderItems &&
        _wcsicmp(static_cast<CFolderItemsData*>(shown)->folderPath.c_str(), path) == 0) {
      PositionFolderPreview(x, y, node);
      return;
    }
    list = theApp.GetPreviewItems(kFolderItems, count, data->IdList(), nullptr);
  } else if (data->kind == kTagItems) {
    auto* catalog = static_cast<CTagCatalog*>(data->third);
    const int32_t folderId = TagFolderId(data);
    // The id alone is not enough: every catalogue's root has the id 0, so the catalogue must match
    // as well.
    if (shown && shown->GetKind() == kTagItems && static_cast<CTagItemsData*>(shown)->folderId == folderId &&
        static_cast<CTagItemsData*>(shown)->catalog == catalog) {
      PositionFolderPreview(x, y, node);
      return;
    }
    list = theApp.GetPreviewItems(kTagItems, count, ItemsKeyFromNumber(folderId), catalog);
  } else {
    return;
  }
  if (!list || list->IsEmpty()) {
    // An empty list is not passed to the view, so it is given back here.
    if (list) theApp.ItemsCache().Release(list);
    m_preview.Hide();
    m_previewedNode = nullptr;
    StartHoverTracking();
    return;
  }
  m_preview.Hide();
  // The order counts: the old list goes out, the new one comes in, the window is sized to it, and
  // only then can the corner be worked out from the size.
  view.RemoveAllItems();
  view.AddItems(list);
  m_preview.UpdateWindowSize();
  PositionFolderPreview(x, y, node);
}

void CExplorerTreeViewCtrl::PositionFolderPreview(int x, int y, HTREEITEM node) {
  POINT screen = {x, y};
  ClientToScreen(&screen);
  int width = 0, height = 0;
  m_preview.CalcWindowSize(&width, &height);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  HWND parent = GetParent();
  // The monitor is the one that shows the parent, or the tree if it has no parent, with the
  // primary one as the fallback. The whole monitor is used, including the taskbar's strip.
  GetMonitorInfoW(MonitorFromWindow(parent ? parent : m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
  POINT corner = explorer_preview::Corner(screen, SIZE{width, height}, info.rcMonitor);
  m_preview.ShowAt(corner.x, corner.y);
  // Set once the pop-up is up; from now on moves within this node keep it.
  m_previewedNode = node;
}

LRESULT CExplorerTreeViewCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  StartHoverTracking();
  handled = FALSE;
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (m_preview.m_hWnd) m_preview.DestroyWindow();
  m_previewedNode = nullptr;
  // The registered callback holds a pointer to this tree and must not outlive its window.
  if (m_mirrorTarget) ShowMirroredCollections(false);
  handled = FALSE;
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!m_hoverPreview) return 0;
  UINT flags = 0;
  // The halves are signed: a position left of the window, such as -5, would otherwise be read as
  // 65531.
  HTREEITEM node = HitTest(POINT{short(LOWORD(lParam)), short(HIWORD(lParam))}, &flags);
  if (!node || !(flags & TVHT_ONITEM) || node != m_previewedNode) {
    // Posted, not sent, so the pop-up is taken down after this mouse message is finished. With no
    // preview up, this is also how a move restarts the hover time.
    PostMessage(WM_ENDFOLDERPREVIEW);
  } else {
    StartHoverTracking();
  }
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnMouseHover(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!m_hoverPreview) return 0;
  ShowFolderPreview(short(LOWORD(lParam)), short(HIWORD(lParam)));
  // The hover that led here used up the request, so a new one is made whether or not a preview was
  // shown.
  StartHoverTracking();
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  // No new tracking is asked for, as the pointer is outside; the next mouse move in the tree does
  // it.
  if (m_hoverPreview && m_preview.m_hWnd) m_preview.Hide();
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnEndFolderPreview(UINT, WPARAM, LPARAM, BOOL&) {
  CancelFolderPreview();
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnSelChanged(int, LPNMHDR, BOOL& handled) {
  if (m_hoverPreview) {
    CancelFolderPreview();
    if (m_preview.m_hWnd) m_preview.Clear();
  }
  handled = FALSE;
  return 0;
}

// Tells whether the key switched the preview. Both key handlers ignore the answer and let the key
// go on.
bool CExplorerTreeViewCtrl::PreviewKey(WPARAM key, bool down) {
  if (key != VK_CONTROL || !m_hoverPreview) return false;
  const AppSettings& s = theApp.Settings();
  if (!s.folderPreviewCtrlActivate) return false;
  // Both on: Ctrl hides and its release shows; Ctrl alone: the other way round.
  const bool show = s.folderPreviewActivate ? !down : down;
  if (show) {
    // A key message carries no pointer position, so the one belonging to the last message is used;
    // it comes in screen coordinates.
    DWORD position = GetMessagePos();
    POINT point = {short(LOWORD(position)), short(HIWORD(position))};
    ScreenToClient(&point);
    // The settings and Ctrl are tested again in there. They agree with this branch, because the
    // key state already includes the key message being handled.
    ShowFolderPreview(point.x, point.y);
  } else {
    CancelFolderPreview();
  }
  return true;
}

LRESULT CExplorerTreeViewCtrl::OnKeyUp(UINT, WPARAM key, LPARAM, BOOL& handled) {
  PreviewKey(key, false);
  handled = FALSE;
  return 0;
}

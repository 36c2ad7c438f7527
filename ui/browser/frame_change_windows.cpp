/*
 * Passes changes and questions about open windows on to the browser and the viewers. Each call
 * asks theApp for the frame again instead of keeping a pointer, so a closed window simply yields
 * null, false or no action. During a batch, BeginBatchUpdate stops the items view's redrawing,
 * inserts leave out the status text, and the outermost EndBatchUpdate catches up on both.
 */
#include "ui/browser/frame_change_windows.h"

#include "app/application.h"
#include "app/items/item_list.h"
#include "ui/browser/main_frame.h"
#include "ui/items/items.h"
#include "ui/viewer/viewer_frame.h"

namespace {
// The cast gives null both when there is no main frame and when it is of another class, so callers
// need only one test.
CMainFrame* Browser() { return dynamic_cast<CMainFrame*>(theApp.GetMainFrame()); }
CImageFrame* Viewer(int index) { return dynamic_cast<CImageFrame*>(theApp.GetViewerAt(index)); }
}  // namespace

// Works on the base class, so it needs no cast and answers for whatever kind of main frame is set.
HWND CFrameChangeWindows::BrowserWindow() {
  CFrameBase* browser = theApp.GetMainFrame();
  return browser ? browser->GetHwnd() : nullptr;
}

int CFrameChangeWindows::ViewerCount() { return theApp.GetViewerCount(); }

HWND CFrameChangeWindows::ViewerWindow(int viewer) {
  CFrameBase* frame = theApp.GetViewerAt(viewer);
  return frame ? frame->GetHwnd() : nullptr;
}

CItems* CFrameChangeWindows::ViewerItems(int viewer) {
  CFrameBase* frame = theApp.GetViewerAt(viewer);
  return frame ? frame->GetFirstItems() : nullptr;
}

// The result points to a member of the browser frame, so it must not be kept beyond the frame's
// life.
CImageViewBase* CFrameChangeWindows::BrowserImageView() {
  CMainFrame* browser = Browser();
  return browser ? &browser->previewView : nullptr;
}

CImageViewBase* CFrameChangeWindows::ViewerImageView(int viewer) {
  CImageFrame* frame = Viewer(viewer);
  return frame ? frame->GetImageView() : nullptr;
}

bool CFrameChangeWindows::InsertIntoItemsView(const wchar_t* path, int32_t kind, INT_PTR key, int32_t) {
  CMainFrame* browser = Browser();
  if (!browser || !browser->itemsView.m_hWnd) return false;
  browser->itemsView.InsertItem(path, kind, reinterpret_cast<const void*>(key), nullptr, -1, true);
  browser->FocusPendingFile();
  // Inside a batch the count is told once, at its end: each telling paints
  // the status bar at once, which cost a search's results more than their
  // insertion.
  if (!browser->updating) browser->UpdateStatusText();
  return true;
}

void CFrameChangeWindows::ItemInsertedIntoList(CItems* list, int32_t index) {
  CMainFrame* browser = Browser();
  // Lists that the items view doesn't show are ignored; Find returns a negative number for them.
  if (browser && browser->itemsView.m_hWnd && browser->itemsView.Lists().Find(list) >= 0) {
    browser->itemsView.OnItemInserted(list, index, true);
  }
}

void CFrameChangeWindows::BeginBatchUpdate() {
  if (CMainFrame* browser = Browser()) {
    browser->itemsView.SetRedraw(false, false);
    browser->BeginChangeBatch();
  }
}

void CFrameChangeWindows::EndBatchUpdate(bool outermost) {
  CMainFrame* browser = Browser();
  // The end of an inner batch does nothing, so drawing stays off until the outermost one ends.
  if (!browser || !outermost) return;
  // Redrawing is switched on before the focused item is scrolled into view. The status text comes
  // last and makes up for the updates the batch's inserts left out.
  browser->itemsView.SetRedraw(true, true);
  int focus = browser->itemsView.GetFocusItem();
  if (focus >= 0) browser->itemsView.EnsureVisible(focus);
  browser->EndChangeBatch();
  browser->UpdateStatusText();
}

void CFrameChangeWindows::RenameInPrintList(const wchar_t* oldPath, const wchar_t* newPath) {
  CMainFrame* browser = Browser();
  if (!browser || !browser->printItems) return;
  // The item is looked up by its old path, as RenameItem wants an index; a file that isn't in the
  // print list changes nothing.
  int index = browser->printItems->FindItem(oldPath);
  if (index >= 0) browser->printItems->RenameItem(newPath, index);
}

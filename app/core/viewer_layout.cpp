// Services on top of the browser and the viewer list: messages to them,
// bringing viewers forward, arranging them on the work area, and the
// browser's print list.
#include <cmath>

#include "app/application.h"
#include "app/core/frame_base.h"
#include "ui/skin/skin_wnd.h"

namespace {
// Gives null for a null frame or one without an owner, so callers can pass the result on without
// testing the frame first.
HWND WindowOf(CFrameBase* frame) { return frame && frame->owner ? frame->owner->m_hWnd : nullptr; }
// Rounds up for a count of 0 or more and a positive divisor: 5 viewers in 2 columns give (5 + 1) /
// 2 = 3 rows.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }
constexpr UINT kPrintCommand = 57607;  // the browser's print command opens its print workspace
}  // namespace

ViewerArrangement ChooseViewerArrangement(int mode, int n, int count, int open) {
  ViewerArrangement a;
  // A grid is used when asked for, or when fewer columns or rows are wanted than viewers are open.
  // With n of 0, or n at or above `open`, the column and row modes fall through to a single strip
  // per viewer.
  if (mode == kArrangeGrid || (n != 0 && n < open)) {
    a.kind = ViewerArrangement::kGrid;
    if (mode == kArrangeColumns) {
      a.columns = n;
      a.rows = CeilDiv(count, n);
    } else if (mode == kArrangeRows) {
      a.rows = n;
      a.columns = CeilDiv(count, n);
    } else if (count == 2) {
      a.columns = 2;
      a.rows = 1;
    } else if (count == 3) {
      a.columns = 2;
      a.rows = 2;
    } else {
      // Picks the smallest square side that holds the count, then only as many rows as needed: for
      // 5, the root truncates to 2, 2 * 2 is below 5, so 3 columns and 2 rows.
      a.columns = int(std::sqrt(double(count)));
      if (a.columns * a.columns < count) a.columns++;
      a.rows = CeilDiv(count, a.columns);
    }
  } else {
    a.kind = mode == kArrangeColumns ? ViewerArrangement::kColumns : ViewerArrangement::kRows;
  }
  return a;
}

// Needs a nonzero count for the strips and nonzero columns and rows for the grid, since it divides
// by them. Sizes are whole pixels, so a remainder stays unused at the right or bottom edge: 1000
// pixels in 3 columns give cells of 333 and leave 1 over.
RECT ViewerCell(const ViewerArrangement& a, int count, int index, int width, int height) {
  RECT r{};
  switch (a.kind) {
    case ViewerArrangement::kGrid: {
      int cw = width / a.columns, ch = height / a.rows;
      // Cells fill row by row: with 3 columns, index 4 lands in column 1 of row 1.
      r.left = cw * (index % a.columns);
      r.top = ch * (index / a.columns);
      r.right = r.left + cw;
      r.bottom = r.top + ch;
      break;
    }
    case ViewerArrangement::kColumns:
      r = {width / count * index, 0, width / count * index + width / count, height};
      break;
    case ViewerArrangement::kRows:
      r = {0, height / count * index, width, height / count * index + height / count};
      break;
  }
  return r;
}

// To the browser window itself: its skinned window would keep the options
// codes to itself.
void CApplication::SendToMainFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = m_pMainFrame ? m_pMainFrame->GetHwnd() : nullptr;
  if (window) SendMessageW(window, message, wParam, lParam);
}

void CApplication::SendToViewers(UINT message, WPARAM wParam, LPARAM lParam) {
  std::vector<HWND> windows;
  {
    // The lock covers only the copying of the handles. SendMessageW waits for the receiver, and a
    // receiver on another thread that needs the viewer list would otherwise block for good.
    CriticalSectionLock hold(m_csViewers);
    for (CFrameBase* viewer : m_viewers) windows.push_back(viewer->GetHwnd());
  }
  for (HWND window : windows) {
    if (window) SendMessageW(window, message, wParam, lParam);
  }
}

void CApplication::BringViewersToTop() {
  CriticalSectionLock hold(m_csViewers);
  for (CFrameBase* viewer : m_viewers) BringWindowToTop(WindowOf(viewer));
  // The loop leaves the last viewer on top, so the first one is raised again to end up in front.
  if (m_viewers.size() > 1) BringWindowToTop(WindowOf(m_viewers.front()));
}

void CApplication::ShowViewer(int index, int showCommand) {
  // The range test and the use of the entry share one hold of the lock, so the index is still
  // valid when it is used.
  CriticalSectionLock hold(m_csViewers);
  if (index < 0 || index >= int(m_viewers.size())) return;
  HWND window = WindowOf(m_viewers[size_t(index)]);
  ShowWindow(window, showCommand);
  BringWindowToTop(window);
  SetForegroundWindow(window);
}

void CApplication::RevealMainFrame() {
  HWND window = GetMainFrameWnd();
  if (!window) return;
  ShowWindow(window, SW_SHOW);
  m_pMainFrame->RestartThumbnails();
  SetForegroundWindow(window);
}

void CApplication::ArrangeViewers(int mode, int n) {
  CriticalSectionLock hold(m_csViewers);
  int count = int(m_viewers.size());
  if (count < 2) return;
  RECT area = WorkArea();
  int width = area.right - area.left, height = area.bottom - area.top;
  // The number of viewers serves as both the count and the open count here; LayoutViewers can pass
  // two different numbers.
  ViewerArrangement a = ChooseViewerArrangement(mode, n, count, count);
  for (int k = 0; k < count; k++) {
    HWND window = WindowOf(m_viewers[size_t(k)]);
    // A maximized window is restored without being activated before it is given its strip.
    if (a.kind != ViewerArrangement::kGrid && IsZoomed(window)) ShowWindow(window, SW_SHOWNOACTIVATE);
    RECT r = ViewerCell(a, count, k, width, height);
    // Without SWP_NOZORDER the null insert-after handle means the top of the Z order, so grid
    // windows are raised one after the other. Strips keep their order and do not take the
    // activation.
    UINT flags = a.kind == ViewerArrangement::kGrid ? SWP_SHOWWINDOW : SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
  }
  BringWindowToTop(WindowOf(m_viewers.front()));
}

void CApplication::LayoutViewers(int count, int index, RECT* rect, int mode, int n) {
  // Below two viewers the caller's rectangle stays as it was.
  if (count < 2) return;
  RECT area = WorkArea();
  // The cells are cut for `count`, but the open viewers decide between grid and strips: 3 columns
  // for a count of 4 give four strips while 3 are open, and a grid of 3 by 2 once 4 are.
  ViewerArrangement a = ChooseViewerArrangement(mode, n, count, GetViewerCount());
  *rect = ViewerCell(a, count, index, area.right - area.left, area.bottom - area.top);
}

void CApplication::AddToPrintList(const std::vector<std::wstring>& paths) {
  if (paths.empty()) return;
  if (!m_pMainFrame) OpenBrowser(paths.front().c_str());
  // Opening the browser may have failed, so the pointer is tested again before use.
  if (!m_pMainFrame) return;
  // Redrawing is off during the inserts, so the list is not redrawn for each path.
  m_pMainFrame->SetPrintListRedraw(false);
  for (const std::wstring& path : paths) m_pMainFrame->InsertIntoPrintList(path.c_str());
  m_pMainFrame->SetPrintListRedraw(true);
}

void CApplication::ResetSearchResults(int32_t searchNumber) {
  ClearItems(searchNumber);
  if (m_pMainFrame) m_pMainFrame->ShowSearchResults();
}

void CApplication::PrintFiles(HWND owner, const std::vector<std::wstring>& files, bool wait) {
  for (const std::wstring& file : files) TraceLine(L"print", file.c_str());
  if (files.empty() || !EnsurePrinter(owner, wait)) return;
  if (!OpenBrowser(files.front().c_str()) || !m_pMainFrame) return;
  // Read before the inserts, because it decides how they become visible: an open print view is
  // refreshed once at the end, a closed one is opened by the print command after the list is
  // filled.
  bool open = m_pMainFrame->IsPrintViewOpen();
  if (open) m_pMainFrame->SetPrintListRedraw(false);
  for (const std::wstring& file : files) m_pMainFrame->InsertIntoPrintList(file.c_str());
  if (open) {
    m_pMainFrame->SetPrintListRedraw(true);  // reloads the workspace's items and layout
  } else {
    SendToMainFrame(WM_COMMAND, kPrintCommand, 0);
  }
}

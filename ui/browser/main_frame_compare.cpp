// CMainFrame: the compare view of the adjustment dialogs and the studio flag
// of the preview. While a dialog compares, a side-by-side split window takes
// the preview's place as the inner split window's top pane: the preview on
// the left, a second image view on the right with the other picture shrunk
// to fit. Closing puts the preview back as the top pane with its picture,
// zoom and scroll position untouched.
#include <windows.h>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/browser/main_frame.h"
#include "ui/viewer/compare_view.h"

void CMainFrame::ShowCompareView(bool show) {
  if (!m_hWnd || !innerSplit.m_hWnd || show == (compareSplit != nullptr)) return;
  HWND preview = previewView.GetHwnd();
  if (show) {
    RECT area = {};
    innerSplit.GetSplitterPaneRect(0, &area);
    if (!OpenCompareViews(innerSplit.m_hWnd, area, m_hWnd, preview, compareSplit, compareView)) return;
    // The bar is drawn as the browser's other split windows draw theirs.
    const SkinValues& values = theApp.GetSkin().records.values;
    compareSplit->SetSplitterExtendedStyle(32);
    compareSplit->barWidth = values.splitterBar;
    compareSplit->barColor = values.splitterBarColor;
    compareSplit->barEdge = values.splitterBarEdge;
    compareSplit->barEdgeColor = values.splitterBarEdgeColor;
    innerSplit.SetSplitterPane(0, compareSplit->m_hWnd, false);
    innerSplit.UpdateSplitterLayout();
    compareSplit->SetSplitterPos(0, -1);
    compareSplit->UpdateSplitterLayout();
    return;
  }
  SetParent(preview, innerSplit.m_hWnd);
  innerSplit.SetSplitterPane(0, preview, false);
  innerSplit.UpdateSplitterLayout();
  CloseCompareViews(compareSplit, compareView);
}

int CMainFrame::SetCompareImage(CImage* image) {
  if (!compareView) return 0;
  if (image) image->AddRef();  // the caller keeps its own reference
  compareView->SetImage(image, false, false);
  return 0;
}

void CMainFrame::OnCompareImage(CImage* image) {
  if (image) {
    ShowCompareView(true);
    SetCompareImage(image);
  } else {
    ShowCompareView(false);
  }
}

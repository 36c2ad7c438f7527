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

namespace {
constexpr DWORD kPaneStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}  // namespace

void CMainFrame::ShowCompareView(bool show) {
  if (!m_hWnd || !innerSplit.m_hWnd || show == (compareSplit != nullptr)) return;
  HWND preview = previewView.GetHwnd();
  if (show) {
    RECT area = {};
    innerSplit.GetSplitterPaneRect(0, &area);
    compareSplit = std::make_unique<CSplitterXWindow>();
    const SkinValues& values = theApp.GetSkin().records.values;
    compareSplit->SetSplitterExtendedStyle(32);
    compareSplit->barWidth = values.splitterBar;
    compareSplit->barColor = values.splitterBarColor;
    compareSplit->barEdge = values.splitterBarEdge;
    compareSplit->barEdgeColor = values.splitterBarEdgeColor;
    if (!compareSplit->Create(innerSplit.m_hWnd, &area, nullptr, kPaneStyle)) {
      compareSplit.reset();
      return;
    }
    RECT inside = {0, 0, area.right - area.left, area.bottom - area.top};
    compareView = std::make_unique<CImageView>();
    // No control id: its notices are not the preview's.
    compareView->notifyWindow = m_hWnd;
    compareView->Create(compareSplit->m_hWnd, inside, kPaneStyle, 0);
    theApp.RegisterImageView(compareView.get());
    compareView->SetBackgroundColor(theApp.Settings().explorerPreviewBackgroundColor, true);
    compareView->SetZoom(kZoomShrinkToFit, 1.0, nullptr);
    SetParent(preview, compareSplit->m_hWnd);
    compareSplit->SetSplitterPanes(preview, compareView->GetHwnd());
    innerSplit.SetSplitterPane(0, compareSplit->m_hWnd, false);
    innerSplit.UpdateSplitterLayout();
    compareSplit->SetSplitterPos(0, -1);
    compareSplit->UpdateSplitterLayout();
    return;
  }
  SetParent(preview, innerSplit.m_hWnd);
  innerSplit.SetSplitterPane(0, preview, false);
  innerSplit.UpdateSplitterLayout();
  theApp.UnregisterImageView(compareView.get());
  compareView.reset();  // destroys its window
  compareSplit->DestroyWindow();
  compareSplit.reset();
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

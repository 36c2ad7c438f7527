// CImageFrame: the compare view. While an adjustment dialog compares, the
// main image view moves into a split window (left pane) beside a second
// image view (right pane) that shows the other picture shrunk to fit; the
// split window is then the frame's client pane and the toolbar strip stays
// shown. Closing puts the main view back as the client pane with its
// picture, zoom and scroll position untouched.
#include "app/application.h"
#include "imaging/image.h"
#include "ui/viewer/compare_view.h"
#include "ui/viewer/viewer_frame.h"

void CImageFrame::ShowCompareView(bool show) {
  if (!m_hWnd || show == (compareSplit != nullptr)) return;
  HWND main = imageView.GetHwnd();
  if (show) {
    RECT area;
    GetWindowRect(clientPane ? clientPane : main, &area);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    if (!OpenCompareViews(m_hWnd, area, m_hWnd, main, compareSplit, compareView)) return;
    clientPane = compareSplit->m_hWnd;
    RecalcLayout();
    compareSplit->SetSplitterPos(0, -1);
    compareSplit->UpdateSplitterLayout();
    return;
  }
  SetParent(main, m_hWnd);
  CloseCompareViews(compareSplit, compareView);
  clientPane = main;
  RecalcLayout();
}

int CImageFrame::SetCompareImage(CImage* image) {
  if (!compareView) return 0;
  if (image) image->AddRef();
  compareView->SetImage(image, false, false);
  return 0;
}

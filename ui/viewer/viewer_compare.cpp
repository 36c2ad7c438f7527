// CImageFrame: the compare view. While an adjustment dialog compares, the
// main image view moves into a split window (left pane) beside a second
// image view (right pane) that shows the other picture shrunk to fit; the
// split window is then the frame's client pane and the toolbar strip stays
// shown. Closing puts the main view back as the client pane with its
// picture, zoom and scroll position untouched.
#include "app/application.h"
#include "imaging/image.h"
#include "ui/viewer/viewer_frame.h"

namespace {
constexpr DWORD kPaneStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}  // namespace

void CImageFrame::ShowCompareView(bool show) {
  if (!m_hWnd || show == (compareSplit != nullptr)) return;
  HWND main = imageView.GetHwnd();
  if (show) {
    RECT area;
    GetWindowRect(clientPane ? clientPane : main, &area);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    compareSplit = std::make_unique<CSplitterXWindow>();
    if (!compareSplit->Create(m_hWnd, &area, nullptr, kPaneStyle)) {
      compareSplit.reset();
      return;
    }
    RECT inside = {0, 0, area.right - area.left, area.bottom - area.top};
    compareView = std::make_unique<CImageView>();
    // No control id: its notices are not the main view's.
    compareView->notifyWindow = m_hWnd;
    compareView->Create(compareSplit->m_hWnd, inside, kPaneStyle, 0);
    theApp.RegisterImageView(compareView.get());
    compareView->SetBackgroundColor(theApp.Settings().explorerPreviewBackgroundColor, true);
    compareView->SetZoom(kZoomShrinkToFit, 1.0, nullptr);
    SetParent(main, compareSplit->m_hWnd);
    compareSplit->SetSplitterPanes(main, compareView->GetHwnd());
    clientPane = compareSplit->m_hWnd;
    RecalcLayout();
    compareSplit->SetSplitterPos(0, -1);
    compareSplit->UpdateSplitterLayout();
    return;
  }
  SetParent(main, m_hWnd);
  theApp.UnregisterImageView(compareView.get());
  compareView.reset();  // destroys its window
  compareSplit->DestroyWindow();
  compareSplit.reset();
  clientPane = main;
  RecalcLayout();
}

int CImageFrame::SetCompareImage(CImage* image) {
  if (!compareView) return 0;
  if (image) image->AddRef();
  compareView->SetImage(image, false, false);
  return 0;
}

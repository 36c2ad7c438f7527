/*
 * Builds and takes down a split window that holds the caller's existing image view and a new one
 * beside it. The caller owns both new objects through its unique_ptrs, but main is only
 * re-parented: it must be moved out before CloseCompareViews, because destroying the split window
 * destroys the child windows still in it.
 */
#include "ui/viewer/compare_view.h"

#include "app/application.h"

namespace {
constexpr DWORD kPaneStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}  // namespace

bool OpenCompareViews(HWND parent, const RECT& area, HWND notifyWindow, HWND main,
                      std::unique_ptr<CSplitterXWindow>& split, std::unique_ptr<CImageView>& view) {
  split = std::make_unique<CSplitterXWindow>();
  if (!split->Create(parent, const_cast<RECT*>(&area), nullptr, kPaneStyle)) {
    split.reset();
    return false;
  }
  // Child coordinates start at the split window's own corner, so an area from 100 to 500 across
  // becomes 0 to 400.
  RECT inside = {0, 0, area.right - area.left, area.bottom - area.top};
  view = std::make_unique<CImageView>();
  // No control id: its notices are not the main view's.
  view->notifyWindow = notifyWindow;
  view->Create(split->m_hWnd, inside, kPaneStyle, 0);
  theApp.RegisterImageView(view.get());
  view->SetBackgroundColor(theApp.Settings().explorerPreviewBackgroundColor, true);
  view->SetZoom(kZoomShrinkToFit, 1.0, nullptr);
  SetParent(main, split->m_hWnd);
  split->SetSplitterPanes(main, view->GetHwnd());
  return true;
}

void CloseCompareViews(std::unique_ptr<CSplitterXWindow>& split, std::unique_ptr<CImageView>& view) {
  // Must come before the reset, while the pointer still names a live view.
  theApp.UnregisterImageView(view.get());
  view.reset();  // destroys its window
  if (split) split->DestroyWindow();
  split.reset();
}

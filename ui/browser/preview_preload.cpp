// CMainFrame: the picture after the previewed one, decoded while the user
// looks at the preview, so that stepping through the folder shows it at once.
#include <windows.h>

#include "app/application.h"
#include "ui/browser/main_frame.h"
#include "ui/viewer/frame_preload.h"

void CMainFrame::OnImageViewShown() { PreloadNextImage(); }

void CMainFrame::PreloadNextImage() {
  if (!IsPreloadEnabled() || !previewView.GetImage() || previewView.PreloadImage()) return;
  int index = itemsView.GetFocusItem();
  if (index < 0) return;
  // Only items of the first shown list: the others follow it in the view.
  int position = -1;
  CItems* list = itemsView.Lists().LockItemsAt(index, &position);
  if (!list) return;
  if (position == 0) {
    PreloadNextPicture(previewView, list, theApp.GetViewableIndex(list, index), browseDirection, -1);
  }
  theApp.ItemsCache().Release(list);
}

void CMainFrame::DropPreloadedImage() { DropPreloadedPicture(previewView); }

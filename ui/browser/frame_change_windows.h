// The browser and the viewers as the application core's change notices
// reach them: the program registers one CFrameChangeWindows at start, so
// that WM_ITEMSCHANGED goes to whichever browser and viewers are open, items
// added to a shown location appear in the browser's items view, and a batch
// of changes suspends its drawing.
#pragma once

#include "app/changes/items_change.h"

class CFrameChangeWindows : public CItemsChangeWindows {
 public:
  HWND BrowserWindow() override;
  int ViewerCount() override;
  HWND ViewerWindow(int viewer) override;
  CItems* ViewerItems(int viewer) override;
  CImageViewBase* BrowserImageView() override;
  CImageViewBase* ViewerImageView(int viewer) override;
  bool InsertIntoItemsView(const wchar_t* path, int32_t kind, INT_PTR key, int32_t itemId) override;
  void ItemInsertedIntoList(CItems* list, int32_t index) override;
  void BeginBatchUpdate() override;
  void EndBatchUpdate(bool outermost) override;
  void RenameInPrintList(const wchar_t* oldPath, const wchar_t* newPath) override;
};

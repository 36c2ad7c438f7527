// Clipboard commands, the cut look and drag and drop of items.
#include "app/application.h"
#include "ui/browser/itemsview/items_view.h"

bool CItemsViewCtrl::OnCommand(UINT id) {
  (void)id;
  return false;
}

void CItemsViewCtrl::OnDrawClipboard(WPARAM, LPARAM) {}

bool CItemsViewCtrl::BeginDrag() { return false; }

/*
 * Tells the project controller which view has the keyboard focus and what is selected there, so
 * the controller's state follows the focus.
 */
#include "views/project_views.h"

#include "model/project_controller.h"

void CProjectListViewCtrl::SetDropHighlight(int row) {
  // Index -1 addresses all items.
  ListView_SetItemState(m_hWnd, -1, 0, LVIS_DROPHILITED);
  if (row >= 0) ListView_SetItemState(m_hWnd, row, LVIS_DROPHILITED, LVIS_DROPHILITED);
}

LRESULT CProjectListViewCtrl::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  g_projectController.SetListFocus();
  g_projectController.OnListSelectionChanged(ListView_GetSelectedCount(m_hWnd));
  // Left unhandled so the system control still does its own focus work.
  handled = FALSE;
  return 0;
}

LRESULT CProjectTreeViewCtrl::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  g_projectController.SetTreeFocus();
  HTREEITEM selected = TreeView_GetSelection(m_hWnd);
  TVITEMW t{};
  t.mask = TVIF_PARAM;
  t.hItem = selected;
  if (selected && TreeView_GetItem(m_hWnd, &t))
    g_projectController.OnFolderSelected(reinterpret_cast<CProjectNode*>(t.lParam));
  handled = FALSE;
  return 0;
}

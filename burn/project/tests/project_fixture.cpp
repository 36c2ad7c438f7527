/*
 * Sets up and tears down a hidden window with a tree view, a list view and a space meter around
 * the global project tree and controller, and offers helpers to fill and read that project. The
 * views are attached before the new data project starts, and the project is emptied and detached
 * before the windows go. The helpers that add entries write straight into a folder's vectors, so
 * they also do the bookkeeping by hand: the meter for a file, the tree entry for a folder.
 */
#include "project_fixture.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdarg>

#include "core/text.h"

ProjectViews::ProjectViews(bool withViews) {
  INITCOMMONCONTROLSEX init{sizeof init, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&init);
  host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                         nullptr);
  if (withViews) {
    tree = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_EDITLABELS, 0, 0, 200,
                           400, host, HMENU(10001), nullptr, nullptr);
    list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 200, 0,
                           440, 400, host, HMENU(10002), nullptr, nullptr);
    meter.Create(host, RECT{0, 400, 640, 440});
  }
  // Without views the handles are still null here, and the globals are attached to nothing.
  g_projectTree.AttachViews(tree, list);
  g_projectController.AttachViews(withViews ? &meter : nullptr, list, tree);
  g_projectController.NewDataProject(false);
}

ProjectViews::~ProjectViews() {
  // Clearing runs while the views still exist and are attached; detaching then leaves the globals
  // with no handle to the windows destroyed below.
  g_projectTree.Clear();
  g_projectTree.AttachViews(nullptr, nullptr);
  g_projectController.AttachViews(nullptr, nullptr, nullptr);
  if (meter.m_hWnd) meter.DestroyWindow();
  DestroyWindow(host);
}

std::vector<std::wstring> ProjectViews::Rows() const {
  std::vector<std::wstring> rows;
  int count = ListView_GetItemCount(list);
  for (int i = 0; i < count; ++i) {
    LVITEMW l{};
    l.mask = LVIF_PARAM;
    l.iItem = i;
    ListView_GetItem(list, &l);
    rows.push_back(reinterpret_cast<CProjectItem*>(l.lParam)->GetFileName());
  }
  return rows;
}

std::vector<std::wstring> ProjectViews::TreeChildren(const CProjectNode* node) const {
  std::vector<std::wstring> names;
  for (HTREEITEM i = TreeView_GetChild(tree, node->treeItem); i; i = TreeView_GetNextSibling(tree, i)) {
    TVITEMW t{};
    t.mask = TVIF_PARAM;
    t.hItem = i;
    TreeView_GetItem(tree, &t);
    names.push_back(reinterpret_cast<CProjectNode*>(t.lParam)->item.GetFileName());
  }
  return names;
}

void ProjectViews::SelectRows(const std::vector<int>& rows) {
  // Index -1 addresses all rows, so an earlier selection is dropped first. A list has one focused
  // row, hence the last of `rows` ends up with the focus.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  for (int r : rows) ListView_SetItemState(list, r, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

CProjectItem* AddTestFile(CProjectNode* folder, const std::wstring& name, uint64_t size, const std::wstring& fullPath) {
  auto item = std::make_unique<CProjectItem>();
  item->SetFileName(name);
  item->SetFilePath(folder->ContentPath());
  item->size = size;
  item->fullPath = fullPath;
  // The folder owns the item from the push on. The raw pointer stays valid when the vector grows,
  // because only the unique_ptr moves.
  CProjectItem* made = item.get();
  folder->files.push_back(std::move(item));
  g_projectController.MeterAdd(size);
  return made;
}

CProjectNode* AddTestFolder(CProjectNode* folder, const std::wstring& name) {
  auto node = std::make_unique<CProjectNode>(folder);
  node->item.SetFileName(name);
  node->item.SetFilePath(folder->ContentPath());
  CProjectNode* made = node.get();
  folder->children.push_back(std::move(node));
  g_projectTree.InsertTreeItem(folder->treeItem, made);
  return made;
}

std::vector<std::wstring> Contents(const CProjectNode* folder) {
  std::vector<std::wstring> names;
  for (const auto& c : folder->children) names.push_back(c->item.GetFileName() + L"/");
  for (const auto& f : folder->files) names.push_back(f->GetFileName());
  return names;
}

void RecordedEvents::Notify(int type, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  wchar_t text[512];
  wlcore::FormatStringV(text, sizeof text, format, args);
  va_end(args);
  lines.push_back(std::to_wstring(type) + L" " + text);
}

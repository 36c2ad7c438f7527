// The explorer tree's tests: a host window that reflects the tree's
// notifications, and a small tag catalogue.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/tags/tag_catalog.h"
#include "app/tests/catalog_util.h"
#include "atl/atl.h"
#include "support/qmtest.h"
#include "ui/items/explorertree/explorer_tree.h"

namespace explorertest {

// WM_NOTIFY reaches OnNotify first. The two codes it answers stop there, and every other code goes
// on to the reflection macro, which sends it back to the tree as OCM_NOTIFY.
class Host : public ATL::CWindowImpl<Host, ATL::CWindow, ATL::CFrameWinTraits> {
 public:
  DECLARE_WND_CLASS(L"QmExplorerTreeTestHost")
  BEGIN_MSG_MAP(Host)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code == ETN_QUERYPREVIEW || header->code == ETN_PLAYDVD) {
      codes.push_back(header->code);
      return header->code == ETN_QUERYPREVIEW ? previewAnswer : 0;
    }
    // ATL presets handled to TRUE, so without this line the message map would end here and the
    // tree would never see its own notifications.
    handled = FALSE;
    return 0;
  }
  std::vector<UINT> codes;
  // Zero lets the preview show; the preview test sets 1 to refuse it.
  LRESULT previewAnswer = 0;
};

struct Fixture {
  Fixture() {
    ole = OleInitialize(nullptr);
    RECT frame = {40, 40, 400, 460};
    host.Create(nullptr, frame, L"Explorer tree", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    RECT client;
    ::GetClientRect(host.m_hWnd, &client);
    tree.Create(host.m_hWnd, client, nullptr,
                WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS |
                    TVS_SHOWSELALWAYS,
                0, 10002U);
  }
  // The host goes first and takes its child tree with it, so both windows are gone before OLE is
  // shut down. S_FALSE from OleInitialize counts as success and needs its OleUninitialize too.
  ~Fixture() {
    host.DestroyWindow();
    if (SUCCEEDED(ole)) OleUninitialize();
  }
  // Null lists the top level. Nothing is expanded here, so a node not yet filled gives an empty
  // list.
  std::vector<std::wstring> ChildTexts(HTREEITEM node) {
    std::vector<std::wstring> texts;
    for (HTREEITEM child = node ? tree.GetChildItem(node) : tree.GetRootItem(); child;
         child = tree.GetNextSiblingItem(child)) {
      texts.push_back(Text(child));
    }
    return texts;
  }
  std::wstring Text(HTREEITEM node) {
    wchar_t text[MAX_PATH] = {};
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = node;
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    tree.GetItem(&item);
    return text;
  }
  // The folder id is stored in the data pointer itself, not behind it; -1 means no data or a node
  // of another kind.
  int32_t FolderIdOf(HTREEITEM node) {
    CFolderTreeItemData* data = tree.GetNodeData(node);
    return data && data->kind == kTagItems ? int32_t(reinterpret_cast<intptr_t>(data->data)) : -1;
  }
  // Runs what is queued, including messages posted meanwhile, and returns once the queue is empty;
  // it doesn't wait.
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  HRESULT ole;
  Host host;
  CExplorerTreeViewCtrl tree;
};

// Catalogue: root "Tags" > Holiday > Beach, Mountains; root > Family.
struct Catalog {
  Catalog() {
    EXPECT_TRUE(catalog.Create(L"Tags", dir.File(L"tags.db").c_str()));
    holiday = catalog.AddFolder(0, L"Holiday");
    beach = catalog.AddFolder(holiday, L"Beach");
    mountains = catalog.AddFolder(holiday, L"Mountains");
    family = catalog.AddFolder(0, L"Family");
  }
  // Declared before the catalogue so that it is destroyed after it, as the database file lies in
  // this folder.
  qmtest::TempDir dir;
  CTagCatalog catalog;
  int32_t holiday = -1, beach = -1, mountains = -1, family = -1;
};

// The application's catalog opened in a temporary folder that is also the
// collections folder (where new collections are made); the setting is put
// back when it goes.
struct CollectionsFolder {
  // The catalogue's path needs dir, which is therefore declared first.
  CollectionsFolder() : catalog(dir.File(L"catalog.db")) {
    lstrcpynW(kept, theApp.Settings().collectionsFolder, MAX_PATH);
    lstrcpynW(theApp.Settings().collectionsFolder, dir.path().c_str(), MAX_PATH);
  }
  ~CollectionsFolder() { lstrcpynW(theApp.Settings().collectionsFolder, kept, MAX_PATH); }
  qmtest::TempDir dir;
  OpenCatalogForTest catalog;
  wchar_t kept[MAX_PATH] = {};
};

}  // namespace explorertest

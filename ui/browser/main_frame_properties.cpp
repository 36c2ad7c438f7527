// CMainFrame: the properties list of the left pane (the rows of the
// previewed picture, else of the focused file) and the preview's layout
// notice, which may ask for a larger decode of the shown picture.
#include <windows.h>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/browser/main_frame.h"
#include "ui/items/items.h"

// Rebuilt only while the list is shown: showing it again rebuilds it.
bool CMainFrame::UpdatePropertiesPane() {
  UpdateStatusText();
  if (!IsPropertiesPaneShown()) return false;
  CSimpleArray<CListItems*> rows;
  if (CImage* image = GetImage()) {
    theApp.GetImageProperties(image, 0, rows);
  } else if (!itemsView.m_hWnd || itemsView.GetFocusItem() < 0) {
    auto* none = new CListItems;
    none->texts.push_back(theApp.GetLocalizedText(L"ID_NO_ITEM_IS_SELECTED"));
    rows.Add(none);
  } else {
    wchar_t path[MAX_PATH] = {};
    itemsView.Lists().GetItemPathAt(path, MAX_PATH, itemsView.GetFocusItem());
    if (path[0]) theApp.GetFileProperties(path, rows);
  }
  propertiesList.SetRedraw(false, false);
  propertiesList.RemoveAllItems();
  for (int i = 0; i < rows.GetSize(); i++) {
    propertiesList.AddItems(rows[i]);
    rows[i]->Release();  // the list holds its own reference now
  }
  propertiesList.SetRedraw(true, true);
  return true;
}

void CMainFrame::OnPreviewLayoutChanged() {
  CImage* image = previewView.GetImage();
  if (!image) return;
  int width, height;
  double factor;
  previewView.GetZoom(&width, &height, &factor);
  if (!theApp.NeedsLargerDecode(image, width, height, factor)) return;
  CImage* larger = theApp.OpenImage(image->path, width, height, factor, false, false, true);
  if (larger && larger != image) {
    previewView.ReplaceImage(larger);
  } else if (larger) {
    theApp.ReleaseImage(larger);
  }
}

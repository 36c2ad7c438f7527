// CreateItems: a new list of a kind and a key, not entered into the cache.
#include "app/application.h"
#include "seams/seams.h"
#include "ui/items/items.h"

// The kind decides how `key` is read: as a number for tags and searches, an item id list for
// folders, a path string for zip files; image and file lists ignore it. Null comes back for an
// unknown kind, and for a zip that cannot be opened, after a message box.
CItems* CreateItems(int32_t kind, const void* key, CTagCatalog* catalog) {
  switch (kind) {
    case kTagItems:
      return new CTagItems(ItemsKeyNumber(key), catalog);
    case kFolderItems:
      return new CFolderItems(static_cast<LPCITEMIDLIST>(key));
    case kSearchItems:
      return new CSearchResultItems(ItemsKeyNumber(key));
    case kZipItems: {
      CZipItems* list = CZipItems::Open(static_cast<const wchar_t*>(key));
      if (!list) {
        wchar_t caption[512] = {};
        theApp.GetResourceString(L"APP", caption, 512);
        std::wstring text = theApp.GetLocalizedText(L"ID_ZIP_OPEN_FAILED");
        qm::seams::ShowMessageBox(GetActiveWindow(), text.c_str(), caption, MB_ICONERROR);
      }
      return list;
    }
    case kImageItems:
      return new CImageItems;
    case kFileItems:
      return new CFileItems;
    default:
      return nullptr;
  }
}

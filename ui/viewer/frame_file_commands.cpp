#include "ui/viewer/frame_file_commands.h"

#include "app/tags/tag_catalog.h"
#include "imaging/image_format.h"

namespace frame_files {

void RemoveTagEntries(const std::vector<CItems*>& lists, const std::vector<int>& localIndices) {
  CTagCatalog* firstCatalog = nullptr;
  // Each removal moves the later entries of its list down by one.
  int removed = 0;
  for (size_t i = 0; i < lists.size(); i++) {
    auto* tags = static_cast<CTagItemsData*>(lists[i]);
    int at = localIndices[i] - removed;
    int32_t entry = -1;
    {
      ItemsLock hold(tags);
      if (at < 0 || size_t(at) >= tags->itemIds.size()) continue;
      entry = tags->itemIds[size_t(at)];
    }
    if (!firstCatalog) firstCatalog = tags->catalog;
    if (tags->catalog) tags->catalog->RemoveItem(tags->folderId, entry, true);
    // By the item's key: the "|" name of a file held in its catalogue is no
    // path (taken as one it numbered an empty folder in the folder index).
    theApp.RemoveCachedItemThumbnails(tags, at, true);
    theApp.RemoveFromTagItems(entry, at, tags->folderId, tags->catalog);
    removed++;
  }
  if (firstCatalog) firstCatalog->ApplyPendingChanges();
}

bool AskTargetFolder(const std::wstring& start, bool copy, wchar_t* folder) {
  lstrcpynW(folder, start.c_str(), MAX_PATH);
  std::wstring title = theApp.GetLocalizedText(copy ? L"ID_STRING2" : L"ID_STRING3");
  return theApp.BrowseForFolder(folder, title.c_str()) && folder[0];
}

void SetWallpaper(CImage* image, int style) {
  if (!image || !image->path[0]) return;
  ImageFormat format = image->GetFormat();
  if (format == kFormatWmf || format == kFormatEmf) return;
  theApp.SetDesktopWallpaper(image->path, style);
}

}  // namespace frame_files

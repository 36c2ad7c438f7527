// Viewable items and item paths: the arithmetic a viewer uses to step
// through the items it can show (pictures always, audio and video when the
// listing flags show them), the real file path of any item (zip entries are
// extracted first), and the extraction of one zip entry with its replace
// prompt and password handling.
#include <shlwapi.h>

#include <string>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "app/items/zip_archive.h"
#include "app/tags/tag_item_files.h"
#include "imaging/image_format.h"
#include "seams/seams.h"

namespace {

constexpr int kItemPathBuffer = MAX_PATH;
constexpr int kCompactedPathChars = 25;

// Runs `visit(index, viewable)` for every item of the list in order, under
// its lock, until it returns false.
template <typename Visit>
void WalkViewable(CApplication& app, CItems* list, Visit visit) {
  ItemsLock hold(list);
  int count = list->GetCount();
  wchar_t path[kItemPathBuffer];
  for (int i = 0; i < count; i++) {
    path[0] = 0;
    list->GetItemPath(path, kItemPathBuffer, i);
    if (!visit(i, app.IsViewableItem(path))) return;
  }
}

}  // namespace

bool CApplication::IsViewableItem(const wchar_t* path) {
  if (GetImageFormatFromPath(path) != 0) return true;
  uint32_t flags = m_settings.style;
  return ((flags & kShowAudio) && IsAudioFile(path)) || ((flags & kShowVideos) && IsVideoFile(path));
}

int CApplication::CountViewableItems(CItems* list) {
  if (!list) return 0;
  int viewable = 0;
  WalkViewable(*this, list, [&](int, bool isViewable) {
    viewable += isViewable;
    return true;
  });
  return viewable;
}

int CApplication::GetViewableIndex(CItems* list, int index) {
  if (!list) return -1;
  int viewable = 0;
  WalkViewable(*this, list, [&](int i, bool isViewable) {
    if (i >= index) return false;
    viewable += isViewable;
    return true;
  });
  return viewable;
}

int CApplication::GetItemIndexOfViewable(CItems* list, int n) {
  if (!list) return -1;
  int found = -1, seen = 0, count = 0;
  WalkViewable(*this, list, [&](int i, bool isViewable) {
    count = i + 1;
    if (!isViewable) return true;
    if (seen++ == n) {
      found = i;
      return false;
    }
    return true;
  });
  if (found >= 0) return found;
  ItemsLock hold(list);
  return list->GetCount();
}

int CApplication::NextIndexWrapped(int count, int index, bool backwards) {
  if (index == -1 || count < 2 || index >= count) return -1;
  if (backwards) return index == 0 ? count - 1 : index - 1;
  return index + 1 >= count ? 0 : index + 1;
}

bool CApplication::GetItemFilePath(wchar_t* out, int capacity, CItems* list, int index) {
  if (!out || capacity <= 0 || !list) return false;
  ItemsLock hold(list);
  int count = list->GetCount();
  if (index >= count || count == 0) return false;
  if (index < 0) index = 0;
  if (list->GetKind() == kZipItems) return ExtractZipItem(static_cast<CZipItemsData*>(list), index, out, capacity);
  // A file held inside a tag catalogue is written out once; when it cannot
  // be, the item keeps its "|" form.
  if (list->GetKind() == kTagItems && ExtractTagListItem(static_cast<CTagItemsData*>(list), index, out, capacity))
    return true;
  list->GetItemPath(out, capacity, index);
  return true;
}

CImage* CApplication::OpenItemImage(CItems* list, int index, int32_t width, int32_t height, double scale,
                                    bool previewAllowed, bool waitForSize, bool addToCache) {
  wchar_t path[kItemPathBuffer] = {};
  if (!GetItemFilePath(path, kItemPathBuffer, list, index)) return nullptr;
  return OpenImage(path, width, height, scale, previewAllowed, waitForSize, addToCache);
}

bool CApplication::ExtractZipItem(CZipItemsData* list, int index, wchar_t* out, int capacity) {
  CSharedZipArchive* archive = list->archive;
  if (!archive || index >= int(list->entries.size())) return false;
  std::wstring entry = list->innerFolder + list->entries[size_t(index)];
  if (!IsSafeZipEntryName(entry)) return false;  // never a path outside the extraction folder
  std::wstring target = std::wstring(archive->tempFolder) + L"\\" + entry;
  if (target.size() >= size_t(capacity)) return false;
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
      !ExtractZipEntries(archive, entry.c_str(), archive->tempFolder, true, false)) {
    return false;
  }
  lstrcpynW(out, target.c_str(), capacity);
  return true;
}

bool CApplication::ExtractZipEntries(CSharedZipArchive* archive, const wchar_t* entryPath, const wchar_t* folder,
                                     bool keepFolders, bool askReplace) {
  if (!archive || !entryPath || !folder) return false;
  CriticalSectionLock hold(&archive->lock);
  int index = -1;
  for (int i = 0; i < archive->GetCount(); i++) {
    const ZipEntryInfo* entry = archive->GetEntry(i);
    if (entry && !entry->isDirectory && entry->path == entryPath) {
      index = i;
      break;
    }
  }
  if (index < 0) return false;

  if (askReplace) {
    std::wstring target = std::wstring(folder) + L"\\" + (keepFolders ? entryPath : PathFindFileNameW(entryPath));
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      wchar_t compact[MAX_PATH] = {};
      PathCompactPathExW(compact, target.c_str(), kCompactedPathChars, 0);
      wchar_t text[MAX_PATH + 100];
      _snwprintf(text, MAX_PATH + 100, L"File %s already exists. Do you want to replace it?", compact);
      text[MAX_PATH + 99] = 0;
      wchar_t caption[200] = {};
      GetResourceString(L"APP", caption, 200);
      if (qm::seams::ShowMessageBox(GetActiveWindow(), text, caption, MB_ICONWARNING | MB_OKCANCEL) == IDCANCEL) {
        return false;
      }
    }
  }

  // The password lives only in m_zipPassword (the prompt types into it) and,
  // for one attempt, in its bytes, wiped when the attempt ends.
  bool triedStored = false, typed = false;
  for (;;) {
    ZipExtractResult result;
    {
      SecretBytes bytes;
      if (typed || triedStored) SecretToBytes(m_zipPassword, &bytes);
      result = archive->Extract(index, folder, keepFolders, bytes.c_str());
    }
    if (result == ZipExtractResult::kOk) return true;
    // An entry the user asked for that could not be written is a failure
    // the user must see (a wrong password has its own question below).
    if (result == ZipExtractResult::kFailed && askReplace) ShowTransferFailure(GetActiveWindow(), true, entryPath, 0);
    if (result != ZipExtractResult::kWrongPassword || !m_bZipPasswordPrompt) return false;
    if (!triedStored && !m_zipPassword.empty()) {
      triedStored = true;
      continue;
    }
    triedStored = true;
    wchar_t text[MAX_PATH + 64];
    _snwprintf(text, MAX_PATH + 64, L"File '%s' is password protected.", PathFindFileNameW(entryPath));
    text[MAX_PATH + 63] = 0;
    if (!m_zipPasswordPrompt) return false;  // no dialog to ask with
    if (!m_zipPasswordPrompt(GetActiveWindow(), text, m_zipPassword.data(), m_zipPassword.capacity())) {
      m_bZipPasswordPrompt = false;
      return false;
    }
    typed = true;
  }
}

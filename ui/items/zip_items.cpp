// Zip lists: the entry names of one folder inside an archive, over the
// shared open archive of the application core. Entries become real files
// only in the archive's own extraction folder, and only under names that
// stay inside it.
#include <shlwapi.h>

#include <cstdio>

#include "app/application.h"
#include "app/items/shell_paths.h"
#include "app/items/zip_archive.h"
#include "ui/items/items.h"

CZipItems* CZipItems::Open(const wchar_t* zipKey) {
  if (!zipKey) return nullptr;
  wchar_t archivePath[MAX_PATH], inner[MAX_PATH];
  SplitArchivePath(zipKey, archivePath, inner);
  CSharedZipArchive* archive = theApp.AcquireZipArchive(archivePath);
  if (!archive) return nullptr;
  auto* list = new CZipItems;
  list->archive = archive;
  list->innerFolder = inner;
  return list;
}

CZipItems::~CZipItems() {
  if (archive) theApp.ReleaseZipArchive(archive);
}

bool CZipItems::Matches(int32_t kind, const void* key, const CTagCatalog*) {
  if (kind != kZipItems || !key || key == reinterpret_cast<const void*>(intptr_t(-1)) || !archive) return false;
  wchar_t archivePart[MAX_PATH], inner[MAX_PATH];
  SplitArchivePath(static_cast<const wchar_t*>(key), archivePart, inner);
  return StrCmpNIW(archive->path, archivePart, lstrlenW(archivePart)) == 0 &&
         StrCmpNIW(innerFolder.c_str(), inner, lstrlenW(inner)) == 0;
}

void CZipItems::GetItemName(int index, wchar_t* buffer, int bufferChars) {
  if (Valid(index) && bufferChars > 0) lstrcpynW(buffer, PathFindFileNameW(entries[size_t(index)].c_str()), bufferChars);
}

int CZipItems::FindItem(const wchar_t* path) {
  if (!archive) return -1;
  wchar_t folder[MAX_PATH], name[MAX_PATH];
  SplitPath(folder, name, path);
  if (StrCmpNIW(folder, archive->path, lstrlenW(archive->path)) != 0) return -1;
  for (size_t i = 0; i < entries.size(); i++) {
    if (lstrcmpiW(entries[i].c_str(), name) == 0) return int(i);
  }
  return -1;
}

void CZipItems::GetItemPath(wchar_t* buffer, int bufferChars, int index) {
  if (!Valid(index) || bufferChars <= 0 || !archive) return;
  // The entry's place inside the archive, not a file on disk.
  std::wstring path = std::wstring(archive->path) + L"\\" + innerFolder + entries[size_t(index)];
  size_t bar = path.find(L'|');
  if (bar != std::wstring::npos) path[bar] = L'\\';
  lstrcpynW(buffer, path.c_str(), bufferChars);
}

void CZipItems::SetItemName(const wchar_t* name, int index) {
  if (Valid(index)) entries[size_t(index)] = name;
}

int CZipItems::InsertItem(const wchar_t* name, int index) {
  if (index == -1) index = int(entries.size());
  if (index < 0 || size_t(index) > entries.size()) return -1;
  entries.insert(entries.begin() + index, name);
  return index;
}

void CZipItems::RemoveAt(int index) {
  if (Valid(index)) entries.erase(entries.begin() + index);
}

bool CZipItems::ExtractItem(int index, wchar_t* path) {
  if (!Valid(index) || !archive) return false;
  const std::wstring entryPath = innerFolder + entries[size_t(index)];
  _snwprintf(path, MAX_PATH, L"%s\\%s%s", archive->tempFolder, innerFolder.c_str(), entries[size_t(index)].c_str());
  path[MAX_PATH - 1] = L'\0';
  // A name that would lead out of the extraction folder is never written.
  if (!IsSafeZipEntryName(entryPath)) return false;
  CriticalSectionLock hold(&archive->lock);
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
  int entry = archive->FindEntry(entryPath.c_str());
  if (entry < 0 || archive->GetEntry(entry)->isDirectory) return false;
  return archive->Extract(entry, archive->tempFolder, true) == ZipExtractResult::kOk;
}

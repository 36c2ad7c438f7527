// The tag catalogues the application keeps open until shut-down: the user's
// catalogue opened at start, others opened on request.
#include <cstring>

#include "app/application.h"
#include "app/catalog/catalog_recovery.h"
#include "app/tags/tag_catalog.h"

namespace {

bool IsFileMissingOrEmpty(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return GetLastError() == ERROR_FILE_NOT_FOUND;
  return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
}

// The tag tables, as CTagCatalog opens them.
const CatalogTableLayout kTagTableLayouts[] = {
    {"folder", 4, false, false, nDB::kKeyInt},
    {"item", 4, false, false, nDB::kKeyInt},
    {"itemdata", 4, false, false, nDB::kKeyInt},
};

bool TagBlockIsOurs(nDB::Database& db) {
  nDB::Stream block;
  block.ResetGrowable();
  return db.ReadUserData(&block) && block.GetSize() >= 15 && std::memcmp(block.GetData(), "Quillmarten.Tag", 15) == 0;
}

}  // namespace

bool CApplication::OpenTagCatalog(const wchar_t* path, bool create, const wchar_t* name) {
  if (!path || !*path) return false;
  auto* catalog = new CTagCatalog();
  // Only a missing (or empty) file is made anew: a damaged catalogue or a file
  // of another kind at the path is left as it is.
  bool opened = catalog->Open(path) || (create && IsFileMissingOrEmpty(path) && catalog->Create(name, path));
  // A catalogue left between two flushes without a journal (by a build that
  // kept none) is salvaged as the catalog is: what its last flush holds and
  // can still be read is kept, and the trace says what happened.
  if (!opened && IsMarkedDatabaseFile(path)) {
    delete catalog;
    catalog = new CTagCatalog();
    bool salvaged = SalvageDatabaseFile(path, kTagTableLayouts, 3, TagBlockIsOurs);
    TraceLine(L"tag-recovery", (std::wstring(path) + (salvaged ? L": salvaged from the last flush, later changes lost"
                                                                : L": nothing could be salvaged"))
                                   .c_str());
    opened = salvaged && catalog->Open(path);
  }
  if (!opened) {
    delete catalog;
    return false;
  }
  // A run that ended between flushes left changes the file never committed:
  // they were undone, back to the last flush, and the trace says so.
  if (catalog->WasRolledBack()) TraceLine(L"tag-recovery", (std::wstring(path) + L": unflushed changes undone").c_str());
  m_tagCatalogs.push_back(catalog);
  return true;
}

void CApplication::CloseTagCatalogs() {
  for (CTagCatalog* catalog : m_tagCatalogs) {
    catalog->Close();
    delete catalog;
  }
  m_tagCatalogs.clear();
}

// The user's catalogue, when this build keeps tags: "ExplorerDefaultTag" or
// "Tag.qpo" in the data folder, made when missing, rooted at "ID_TAGS".
bool CApplication::OpenUserTagCatalog() {
  if (GetResourceIntW(L"TAG") != 1) return false;
  std::wstring root = GetLocalizedMenuText(L"ID_TAGS");
  return OpenTagCatalog(m_settings.tagCatalogPath, true, root.c_str());
}

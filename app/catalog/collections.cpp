// Collections and custom orders: rows of the catalog database.
//
// "Collections": key = the folder path in lower case (CharLower), UTF-16LE
// bytes without terminator; empty value. A folder is a collection exactly
// when its key is present.
// "CustomOrder": key = 5 bytes, the kind (2: a folder's custom order) and the
// folder's number from the folder index as u32 LE (-1 for a folder without a
// number, so all of those share one record); value = byte 0, then the item
// names in order, each UTF-16LE with its 2-byte terminator, then an empty
// string (two zero bytes).
//
// Every access holds the catalog lock; every change marks the catalog dirty
// first so that the idle flush writes it out.
#include <windows.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/catalog/collections.h"
#include "app/catalog/folder_index.h"

namespace {

std::wstring CollectionKeyText(const wchar_t* folder) {
  std::wstring key = folder ? folder : L"";
  if (!key.empty()) CharLowerBuffW(&key[0], DWORD(key.size()));
  return key;
}

// A stream over the key text's bytes (the text must outlive it).
class CollectionKey {
 public:
  explicit CollectionKey(const wchar_t* folder)
      : text_(CollectionKeyText(folder)),
        stream_(const_cast<wchar_t*>(text_.c_str()), uint32_t(text_.size() * 2), uint32_t(text_.size() * 2)) {}
  nDB::Stream& stream() { return stream_; }
  bool empty() const { return text_.empty(); }

 private:
  std::wstring text_;
  nDB::Stream stream_;
};

void MakeCustomOrderKey(uint8_t kind, int32_t folderNumber, uint8_t key[5]) {
  key[0] = kind;
  uint32_t n = uint32_t(folderNumber);
  for (int i = 0; i < 4; i++) key[1 + i] = uint8_t(n >> (8 * i));
}

CollectionMirror g_mirror = nullptr;
void* g_mirrorUser = nullptr;

bool FolderExists(const wchar_t* folder) {
  DWORD attributes = GetFileAttributesW(folder);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool CApplication::IsCollection(const wchar_t* folder) {
  CollectionKey key(folder);
  CriticalSectionLock hold(m_catalog.Lock());
  nDB::Table* table = CatalogTable(kCatalogCollections);
  return table && !key.empty() && table->Contains(key.stream());
}

bool CApplication::AddCollection(const wchar_t* folder, bool notify) {
  if (!folder || !FolderExists(folder)) {
    ShowError(GetLocalizedText(L"ID_PATHNOTEXISTS").c_str(), GetActiveWindow());
    return false;
  }
  CollectionKey key(folder);
  bool exists = false;
  {
    CriticalSectionLock hold(m_catalog.Lock());
    nDB::Table* table = CatalogTable(kCatalogCollections);
    if (!table) return false;
    exists = table->Contains(key.stream());
    if (!exists) {
      SetCatalogDirty(true);
      if (!table->PutKey(key.stream())) return false;
    }
  }
  if (exists) {
    ShowError(GetLocalizedText(L"ID_COLLECTIONS_EXISTS").c_str(), GetActiveWindow());
    return false;
  }
  // The browser's tree shows what another tree (the folder picker's) added.
  if (notify && g_mirror) g_mirror(folder, g_mirrorUser);
  return true;
}

void SetCollectionMirror(CollectionMirror mirror, void* user) {
  g_mirror = mirror;
  g_mirrorUser = user;
}

bool CApplication::DeleteCatalogKey(const wchar_t* folder) {
  CollectionKey key(folder);
  CriticalSectionLock hold(m_catalog.Lock());
  nDB::Table* table = CatalogTable(kCatalogCollections);
  if (!table || key.empty()) return false;
  SetCatalogDirty(true);
  return table->DeleteKey(key.stream());
}

bool CApplication::RenameCollectionKey(const wchar_t* oldPath, const wchar_t* newPath) {
  CollectionKey oldKey(oldPath), newKey(newPath);
  CriticalSectionLock hold(m_catalog.Lock());
  nDB::Table* table = CatalogTable(kCatalogCollections);
  if (!table || oldKey.empty() || newKey.empty()) return false;
  SetCatalogDirty(true);
  if (!table->DeleteKey(oldKey.stream())) return false;
  return table->PutKey(newKey.stream());
}

void CApplication::SaveCustomOrder(const wchar_t* folder, const std::vector<std::wstring>& names) {
  if (!folder || !folder[0]) return;
  nDB::Stream value;
  value.WriteByte(0);
  for (const std::wstring& name : names) value.Write(name.c_str(), uint32_t((name.size() + 1) * 2));
  value.WriteInt16LE(0);
  int32_t number = m_folderIndex ? m_folderIndex->FindFolder(folder) : -1;
  PutCustomOrder(2, number, value);
}

bool CApplication::PutCustomOrder(uint8_t kind, int32_t folderNumber, nDB::Stream& value) {
  uint8_t bytes[5];
  MakeCustomOrderKey(kind, folderNumber, bytes);
  nDB::Stream key(bytes, 5, 5);
  CriticalSectionLock hold(m_catalog.Lock());
  nDB::Table* table = CatalogTable(kCatalogCustomOrder);
  if (!table) return false;
  SetCatalogDirty(true);
  return table->Put(key, value);
}

bool CApplication::GetCustomOrder(uint8_t kind, int32_t folderNumber, nDB::Stream& value) {
  uint8_t bytes[5];
  MakeCustomOrderKey(kind, folderNumber, bytes);
  nDB::Stream key(bytes, 5, 5);
  CriticalSectionLock hold(m_catalog.Lock());
  nDB::Table* table = CatalogTable(kCatalogCustomOrder);
  if (!table) return false;
  value.ResetGrowable();
  return table->Get(key, value);
}

std::vector<std::wstring> ParseCustomOrder(const uint8_t* data, uint32_t size) {
  std::vector<std::wstring> names;
  if (!data || size < 1) return names;
  uint32_t at = 1;  // the leading 0 byte
  while (at + 2 <= size) {
    std::wstring name;
    bool terminated = false;
    for (; at + 2 <= size; at += 2) {
      wchar_t c = wchar_t(data[at] | (data[at + 1] << 8));
      if (c == 0) {
        terminated = true;
        break;
      }
      name += c;
    }
    at += 2;  // the terminator
    if (!terminated || name.empty()) break;  // cut short, or the empty string that ends the list
    names.push_back(name);
  }
  return names;
}

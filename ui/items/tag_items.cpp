// Tag lists: one catalogue item id per text. In a catalogue that embeds its
// files a text is "|" + filler + name (the file is only in the catalogue) or
// the path of a temporary copy, which the list deletes when it lets go of it.
#include <shlwapi.h>

#include "app/tags/tag_catalog.h"
#include "ui/items/items.h"

CTagItems::CTagItems(int32_t tagFolderId, CTagCatalog* tagCatalog) {
  folderId = tagFolderId;
  catalog = tagCatalog;
}

CTagItems::~CTagItems() {
  if (!Embeds()) return;
  for (const std::wstring& text : texts) {
    if (!text.empty() && text[0] != L'|') DeleteFileW(text.c_str());
  }
}

bool CTagItems::Embeds() const { return catalog && catalog->EmbedsFiles(); }

bool CTagItems::Matches(int32_t kind, const void* key, const CTagCatalog* otherCatalog) {
  return kind == kTagItems && ItemsKeyNumber(key) == folderId && otherCatalog == catalog;
}

void CTagItems::GetItemName(int index, wchar_t* buffer, int bufferChars) {
  if (Valid(index) && bufferChars > 0) lstrcpynW(buffer, PathFindFileNameW(texts[size_t(index)].c_str()), bufferChars);
}

int CTagItems::FindItem(const wchar_t* path) {
  for (size_t i = 0; i < texts.size(); i++) {
    if (lstrcmpiW(texts[i].c_str(), path) == 0) return int(i);
  }
  return -1;
}

void CTagItems::RenameItem(const wchar_t* newPath, int index) { SetItemName(newPath, index); }

void CTagItems::GetItemPath(wchar_t* buffer, int bufferChars, int index) {
  if (Valid(index) && bufferChars > 0) lstrcpynW(buffer, texts[size_t(index)].c_str(), bufferChars);
}

int CTagItems::AddFile(const wchar_t* path, int index) {
  if (!catalog) return -1;
  if (index == -1) index = int(texts.size());
  if (index < 0 || size_t(index) > texts.size() || size_t(index) > itemIds.size()) return -1;
  if (Embeds() && FindItem(path) >= 0) return index;  // already listed: nothing stored or added
  int32_t id = catalog->AddItem(folderId, path, deferredWrites);
  if (id < 0) return -1;
  // An embedded file is listed as "|", one filler character and its name, the
  // form the catalogue gives back and the listing reads from the third character.
  std::wstring text = Embeds() ? std::wstring(L"| ") + PathFindFileNameW(path) : std::wstring(path);
  itemIds.insert(itemIds.begin() + index, id);
  texts.insert(texts.begin() + index, text);
  return index;
}

void CTagItems::SetItemName(const wchar_t* name, int index) {
  if (Valid(index)) texts[size_t(index)] = name;
}

int CTagItems::InsertItem(const wchar_t* name, int index) {
  if (index == -1) index = int(texts.size());
  if (index < 0 || size_t(index) > texts.size()) return -1;
  texts.insert(texts.begin() + index, name);
  return index;
}

int CTagItems::GetCount() { return int(Embeds() ? itemIds.size() : texts.size()); }

void CTagItems::RemoveAll() {
  texts.clear();
  itemIds.clear();
}

void CTagItems::RemoveAt(int index) {
  if (!Valid(index)) return;
  const std::wstring& text = texts[size_t(index)];
  if (Embeds() && deleteCopies && !text.empty() && text[0] != L'|') DeleteFileW(text.c_str());
  texts.erase(texts.begin() + index);
  if (size_t(index) < itemIds.size()) itemIds.erase(itemIds.begin() + index);
}

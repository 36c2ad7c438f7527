// File, search-result, print and property-row lists: one text per entry.
//
//   slot         files(6)  search(3)    print(7)        rows(8)
//   Matches      false     number       kind 7          kind 8
//   GetItemName  -         the path     the path        the row
//   GetTitle     -         -            -               the caption
//   FindItem     -1        path, no case path, no case  -1
//   GetItemPath  the path  the path     the path        -
//   AddFile and InsertItem insert (print lists: copy count 1 beside it);
//   RenameItem and SetItemName replace; RemoveAll and RemoveAt remove.
#include <shlwapi.h>

#include "ui/items/items.h"
#include "ui/items/same_text.h"

namespace {
void CopyOut(const std::wstring& text, wchar_t* buffer, int bufferChars) {
  if (buffer && bufferChars > 0) lstrcpynW(buffer, text.c_str(), bufferChars);
}
}  // namespace

int CTextItems::InsertText(const wchar_t* text, int index) {
  if (index == -1) index = int(texts.size());
  if (index < 0 || size_t(index) > texts.size()) return -1;
  texts.insert(texts.begin() + index, text ? text : L"");
  return index;
}

bool CTextItems::Matches(int32_t kind, const void* key, const CTagCatalog*) {
  switch (GetKind()) {
    case kSearchItems:
      return kind == kSearchItems && ItemsKeyNumber(key) == static_cast<CSearchResultItems*>(this)->searchNumber;
    case kPrintItems:
    case kListItems:
      return kind == GetKind();
    default:
      return false;
  }
}

void CTextItems::GetItemName(int index, wchar_t* buffer, int bufferChars) {
  if (GetKind() == kFileItems || !Valid(index)) return;
  CopyOut(texts[size_t(index)], buffer, bufferChars);
}

void CTextItems::GetTitle(wchar_t* buffer, int bufferChars) {
  if (GetKind() == kListItems) CopyOut(static_cast<CListItems*>(this)->caption, buffer, bufferChars);
}

int CTextItems::FindItem(const wchar_t* path) {
  if (GetKind() != kSearchItems && GetKind() != kPrintItems) return -1;
  for (size_t i = 0; i < texts.size(); i++) {
    if (SameTextNoCase(texts[i].c_str(), path)) return int(i);
  }
  return -1;
}

void CTextItems::RenameItem(const wchar_t* newPath, int index) { SetItemName(newPath, index); }

void CTextItems::GetItemPath(wchar_t* buffer, int bufferChars, int index) {
  if (GetKind() == kListItems || !Valid(index)) return;
  CopyOut(texts[size_t(index)], buffer, bufferChars);
}

int CTextItems::AddFile(const wchar_t* path, int index) { return InsertItem(path, index); }

void CTextItems::SetItemName(const wchar_t* name, int index) {
  if (Valid(index)) texts[size_t(index)] = name ? name : L"";
}

int CTextItems::InsertItem(const wchar_t* name, int index) { return InsertText(name, index); }

void CTextItems::RemoveAll() { texts.clear(); }

void CTextItems::RemoveAt(int index) {
  if (Valid(index)) texts.erase(texts.begin() + index);
}

int CPrintItems::AddFile(const wchar_t* path, int index) { return InsertItem(path, index); }

int CPrintItems::InsertItem(const wchar_t* name, int index) {
  int used = InsertText(name, index);
  if (used >= 0) copies.insert(copies.begin() + used, 1);
  return used;
}

void CPrintItems::RemoveAll() {
  texts.clear();
  copies.clear();
}

void CPrintItems::RemoveAt(int index) {
  if (!Valid(index)) return;
  texts.erase(texts.begin() + index);
  copies.erase(copies.begin() + index);
}

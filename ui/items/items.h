// The item model's lists: the concrete kinds behind CItems (app/items/item_list.h),
// the factory that makes them from a kind and a key, and the recursive file
// collection of the browser.
//
//   kind  class                what one entry is                   key of its source
//   1     CTagItems            a file attached to a tag folder     tag folder id + catalogue
//   2     CFolderItems         a file or subfolder of a folder     the folder's id list
//   3     CSearchResultItems   a file found by a search            the search number
//   4     CZipItems            an entry of a folder in a zip       "archive|folder inside\"
//   5     CImageItems          an in-memory picture                none
//   6     CFileItems           any file path                       none
//   7     CPrintItems          a file to print, with copies        none
//   8     CListItems           a "label\tvalue" row                none
//
// Folder lists lock themselves inside each operation; callers of the other
// kinds hold the list's lock around changes and count-then-read sequences.
// Operations given an index outside [0, count) do nothing (lookups give -1).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/items/item_list.h"

class CImage;

class CFolderItems : public CFolderItemsData {
 public:
  // Copies the id list; the folder path is its file-system path, if any.
  explicit CFolderItems(LPCITEMIDLIST folderIdList);

  bool Matches(int32_t kind, const void* key, const CTagCatalog* catalog) override;
  void GetItemName(int index, wchar_t* buffer, int bufferChars) override;
  void GetTitle(wchar_t* buffer, int bufferChars) override;
  int FindItem(const wchar_t* pathOrName) override;
  void RenameItem(const wchar_t* newPath, int index) override;
  void GetItemPath(wchar_t* buffer, int bufferChars, int index) override;
  LPCITEMIDLIST GetItemIdList(int index) override;
  int AddFile(const wchar_t* path, int index) override;
  void SetItemName(const wchar_t* name, int index) override;
  int InsertItem(const wchar_t* name, int index) override;
  int GetCount() override;
  void RemoveAll() override;
  void RemoveAt(int index) override;
  bool IsEmpty() override;

 private:
  bool Valid(int index) const { return index >= 0 && size_t(index) < names.size(); }
  void InsertEntry(int index, const wchar_t* name, int64_t size, FILETIME time);
  int SortedPlace(const wchar_t* name, int64_t size, FILETIME time);
};

// The kinds that keep one text per entry (paths or rows); what each slot
// does differs by kind, as the table in the implementation says.
class CTextItems : public CItems {
 public:
  explicit CTextItems(int32_t kind) : CItems(kind) {}

  bool Matches(int32_t kind, const void* key, const CTagCatalog* catalog) override;
  void GetItemName(int index, wchar_t* buffer, int bufferChars) override;
  void GetTitle(wchar_t* buffer, int bufferChars) override;
  int FindItem(const wchar_t* pathOrName) override;
  void RenameItem(const wchar_t* newPath, int index) override;
  void GetItemPath(wchar_t* buffer, int bufferChars, int index) override;
  LPCITEMIDLIST GetItemIdList(int) override { return nullptr; }
  int AddFile(const wchar_t* path, int index) override;
  void SetItemName(const wchar_t* name, int index) override;
  int InsertItem(const wchar_t* name, int index) override;
  int GetCount() override { return int(texts.size()); }
  void RemoveAll() override;
  void RemoveAt(int index) override;
  bool IsEmpty() override { return texts.empty(); }

  std::vector<std::wstring> texts;

 protected:
  bool Valid(int index) const { return index >= 0 && size_t(index) < texts.size(); }
  // Inserts at index (-1: at the end); the index used, -1 when out of range.
  int InsertText(const wchar_t* text, int index);
};

class CFileItems : public CTextItems {
 public:
  CFileItems() : CTextItems(kFileItems) {}
};

class CSearchResultItems : public CTextItems {
 public:
  explicit CSearchResultItems(int32_t number) : CTextItems(kSearchItems), searchNumber(number) {}
  int32_t searchNumber;
};

class CPrintItems : public CTextItems {
 public:
  CPrintItems() : CTextItems(kPrintItems) {}
  int AddFile(const wchar_t* path, int index) override;
  int InsertItem(const wchar_t* name, int index) override;
  void RemoveAll() override;
  void RemoveAt(int index) override;
  std::vector<int32_t> copies;  // parallel to the paths
};

class CListItems : public CTextItems {
 public:
  CListItems() : CTextItems(kListItems) {}
  std::wstring caption;
};

class CTagItems : public CTagItemsData {
 public:
  CTagItems(int32_t tagFolderId, CTagCatalog* tagCatalog);
  ~CTagItems() override;

  bool Matches(int32_t kind, const void* key, const CTagCatalog* catalog) override;
  void GetItemName(int index, wchar_t* buffer, int bufferChars) override;
  void GetTitle(wchar_t*, int) override {}
  int FindItem(const wchar_t* pathOrName) override;
  void RenameItem(const wchar_t* newPath, int index) override;
  void GetItemPath(wchar_t* buffer, int bufferChars, int index) override;
  LPCITEMIDLIST GetItemIdList(int) override { return nullptr; }
  int AddFile(const wchar_t* path, int index) override;
  void SetItemName(const wchar_t* name, int index) override;
  int InsertItem(const wchar_t* name, int index) override;
  int GetCount() override;
  void RemoveAll() override;
  void RemoveAt(int index) override;
  bool IsEmpty() override { return GetCount() == 0; }

 private:
  bool Embeds() const;
  bool Valid(int index) const { return index >= 0 && size_t(index) < texts.size(); }
};

class CZipItems : public CZipItemsData {
 public:
  // Null when the archive cannot be opened (nothing is left behind).
  static CZipItems* Open(const wchar_t* zipKey);
  ~CZipItems() override;

  bool Matches(int32_t kind, const void* key, const CTagCatalog* catalog) override;
  void GetItemName(int index, wchar_t* buffer, int bufferChars) override;
  void GetTitle(wchar_t*, int) override {}
  int FindItem(const wchar_t* pathOrName) override;
  void RenameItem(const wchar_t*, int) override {}
  void GetItemPath(wchar_t* buffer, int bufferChars, int index) override;
  LPCITEMIDLIST GetItemIdList(int) override { return nullptr; }
  int AddFile(const wchar_t*, int) override { return -1; }
  void SetItemName(const wchar_t* name, int index) override;
  int InsertItem(const wchar_t* name, int index) override;
  int GetCount() override { return int(entries.size()); }
  void RemoveAll() override { entries.clear(); }
  void RemoveAt(int index) override;
  bool IsEmpty() override { return entries.empty(); }

  // A real file for the entry, in the archive's extraction folder; `path`
  // (MAX_PATH characters) holds where the file is or would have been.
  bool ExtractItem(int index, wchar_t* path);

 private:
  CZipItems() = default;
  bool Valid(int index) const { return index >= 0 && size_t(index) < entries.size(); }
};

class CImageItems : public CItems {
 public:
  CImageItems() : CItems(kImageItems) {}
  ~CImageItems() override;

  bool Matches(int32_t, const void*, const CTagCatalog*) override { return false; }
  void GetItemName(int, wchar_t*, int) override {}
  void GetTitle(wchar_t*, int) override {}
  int FindItem(const wchar_t*) override { return -1; }
  void RenameItem(const wchar_t*, int) override {}
  void GetItemPath(wchar_t*, int, int) override {}
  LPCITEMIDLIST GetItemIdList(int) override { return nullptr; }
  int AddFile(const wchar_t*, int) override { return -1; }
  void SetItemName(const wchar_t*, int) override {}
  int InsertItem(const wchar_t*, int) override { return -1; }
  int GetCount() override { return int(images.size()); }
  void RemoveAll() override {}
  void RemoveAt(int) override {}
  bool IsEmpty() override { return images.empty(); }

  std::vector<CImage*> images;  // appended directly by the list's maker
  bool ownsImages = true;
};

// Kind 1: tag folder id in the key's place; 2: folder id list; 3: search
// number; 4: zip key; 5: image set; 6: empty file list. Other kinds: null.
// A zip archive that cannot be opened shows "ID_ZIP_OPEN_FAILED" and gives null.
CItems* CreateItems(int32_t kind, const void* key, CTagCatalog* catalog);

// Adds every file under `folder` (hidden and system files included) to the
// list by full path, depth-first in the file system's order. Folders that
// are links or junctions are not entered, nor is a folder already on the way
// down (a loop through a link the system does not report), nor anything
// deeper than kMaxWalkDepth levels.
constexpr int kMaxWalkDepth = 64;
void AddFilesRecursive(const wchar_t* folder, CItems* list);

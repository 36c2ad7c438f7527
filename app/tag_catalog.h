// The least of the tag catalogue that the item lists need: tag folders that
// hold item ids, and items that hold a stored text (a file's path, or in a
// catalogue that embeds its files "|", one filler character and the name).
// It keeps everything in memory; the catalogue file itself ("Tag.qpo") and
// its deferred writes come with the tag-catalogue work, behind these same
// calls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CTagFolder {
 public:
  int32_t id = -1;
  std::vector<int32_t> itemIds;
};

class CTagCatalog {
 public:
  explicit CTagCatalog(bool embedsFiles = false) : m_embedsFiles(embedsFiles) {}
  CTagCatalog(const CTagCatalog&) = delete;
  CTagCatalog& operator=(const CTagCatalog&) = delete;

  bool EmbedsFiles() const { return m_embedsFiles; }
  // A new, empty tag folder; its id.
  int32_t AddFolder();
  bool GetFolder(int32_t folderId, CTagFolder& folder) const;
  // The item's stored text; false for an unknown id.
  bool GetItem(int32_t itemId, std::wstring* text) const;
  // Stores the file as a new item of the folder: its id, or -1 when the
  // folder does not exist. An embedding catalogue stores "|" + filler + name.
  int32_t AddItem(int32_t folderId, const wchar_t* path, bool deferred);
  bool RemoveItem(int32_t folderId, int32_t itemId, bool deferred);

 private:
  bool m_embedsFiles;
  int32_t m_nextId = 1;
  std::map<int32_t, std::vector<int32_t>> m_folders;
  std::map<int32_t, std::wstring> m_items;
};

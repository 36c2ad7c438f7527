// The skin list "Skin.xml": a top-level element "Skin" whose children are the
// skins. A child's element name is the skin's identifier (kept in the user's
// settings), its "name" the text shown in the skin menus and its "file" the
// skin file, relative to the program's folder.
#pragma once

#include <string>
#include <vector>

struct SkinList {
  std::vector<std::wstring> ids;
  std::vector<std::wstring> names;
  std::vector<std::wstring> files;
};

// Appends every skin of the list file to `list`, in document order; true
// when at least one skin was found. An unreadable file leaves `list` as it was.
bool ReadSkinList(const std::wstring& listPath, SkinList* list);

// The skin to use: `current` when it equals a listed identifier exactly
// (letter case counts), else the first listed skin; an empty list keeps
// `current`.
std::wstring ChooseSkin(const std::wstring& current, const SkinList& list);

// The file of the skin `current` (or of the first skin when none matches)
// joined to `programFolder`; false when the list is empty.
bool SkinFilePath(const std::wstring& programFolder, const std::wstring& current, const SkinList& list,
                  std::wstring* path);

/*
 * Reads the XML list of skins and picks the one to use. ReadSkinList fills three parallel vectors,
 * so one index gives a skin's identifier, shown name and file. ChooseSkin and SkinFilePath both
 * match by identifier and fall back to the first entry.
 */
#include "app/skin/skin_list.h"

#include <windows.h>

#include <tinyxml.h>

namespace {

std::wstring FromUtf8(const char* text) {
  // A missing attribute arrives as null and becomes an empty string.
  if (!text) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  return wide;
}

std::string ToAnsi(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace

bool ReadSkinList(const std::wstring& listPath, SkinList* list) {
  TiXmlDocument document;
  if (!document.LoadFile(ToAnsi(listPath).c_str())) return false;
  const TiXmlElement* root = document.FirstChildElement("Skin");
  if (!root) return false;
  // Entries already in the list are kept; the second loop starts at the first new one.
  const size_t first = list->ids.size();
  for (const TiXmlNode* node = root->FirstChild(); node; node = node->NextSibling()) {
    list->ids.push_back(FromUtf8(node->Value()));
  }
  // Attributes come from the first element of each identifier, so two
  // children of one name both show the first one's name and file.
  for (size_t i = first; i < list->ids.size(); ++i) {
    const TiXmlElement* skin = root->FirstChildElement(ToAnsi(list->ids[i]).c_str());
    // Both pushes happen even when no element matches, so the three vectors keep equal lengths.
    list->names.push_back(FromUtf8(skin ? skin->Attribute("name") : nullptr));
    list->files.push_back(FromUtf8(skin ? skin->Attribute("file") : nullptr));
  }
  return !list->ids.empty();
}

std::wstring ChooseSkin(const std::wstring& current, const SkinList& list) {
  if (list.ids.empty()) return current;
  for (const std::wstring& id : list.ids) {
    if (id == current) return current;
  }
  return list.ids.front();
}

bool SkinFilePath(const std::wstring& programFolder, const std::wstring& current, const SkinList& list,
                  std::wstring* path) {
  if (list.ids.empty()) return false;
  // Index 0 stands when nothing matches, in agreement with ChooseSkin. Among equal identifiers the
  // first wins.
  size_t chosen = 0;
  for (size_t i = 0; i < list.ids.size(); ++i) {
    if (list.ids[i] == current) {
      chosen = i;
      break;
    }
  }
  *path = programFolder + L"\\" + list.files[chosen];
  return true;
}

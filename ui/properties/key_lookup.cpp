// Lookups over the key tables: one hash index per group, built on first use
// (thread-safe static initialisation), in which the first entry of a key wins.
#include <string_view>
#include <unordered_map>

#include "ui/properties/property_keys.h"

namespace {

using KeyIndex = std::unordered_map<std::string_view, const PropertyKey*>;

void AddToIndex(KeyIndex& index, std::span<const PropertyKey> table) {
  for (const PropertyKey& entry : table) index.emplace(entry.key, &entry);  // keeps an earlier entry
}

const PropertyKey* Find(const KeyIndex& index, const char* key) {
  if (!key) return nullptr;
  auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

}  // namespace

const PropertyKey* FindExifKey(const char* key) {
  static const KeyIndex index = [] {
    KeyIndex made;
    AddToIndex(made, ExifKeyTable());
    AddToIndex(made, MakerNoteKeyTable());
    return made;
  }();
  return Find(index, key);
}

const PropertyKey* FindIptcKey(const char* key) {
  static const KeyIndex index = [] {
    KeyIndex made;
    AddToIndex(made, IptcKeyTable());
    return made;
  }();
  return Find(index, key);
}

const PropertyKey* FindXmpKey(const char* key) {
  static const KeyIndex index = [] {
    KeyIndex made;
    AddToIndex(made, XmpKeyTable());
    return made;
  }();
  return Find(index, key);
}

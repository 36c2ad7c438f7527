/*
 * Turns the parsed language document into a two-level hash index, language name first and key name
 * second, and answers text lookups from it. Build fills the index from the document's elements;
 * ElementName converts a caller's wide names to the byte strings that Find compares.
 */
#include "app/resources/language_texts.h"

#include <tinyxml.h>

#include "app/core/system_services.h"

void LanguageTexts::Build(const TiXmlDocument& document) {
  ByName<ByName<std::wstring>> made;
  const TiXmlElement* root = document.FirstChildElement("Language");
  for (const TiXmlElement* language = root ? root->FirstChildElement() : nullptr; language;
       language = language->NextSiblingElement()) {
    auto [texts, added] = made.try_emplace(language->Value());
    if (!added) continue;
    for (const TiXmlElement* entry = language->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
      // An empty first element still claims the key, so a later duplicate cannot supply its text.
      auto [text, first] = texts->second.try_emplace(entry->Value());
      const TiXmlNode* value = entry->FirstChild();
      if (first && value) text->second = Utf8ToWideString(value->Value());
    }
  }
  languages_ = std::move(made);
}

const std::wstring* LanguageTexts::Find(std::string_view language, std::string_view key) const {
  auto texts = languages_.find(language);
  if (texts == languages_.end()) return nullptr;
  auto text = texts->second.find(key);
  return text == texts->second.end() ? nullptr : &text->second;
}

ElementName::ElementName(const wchar_t* name) {
  if (!name) return;
  for (; name[size_]; ++size_) {
    // A 64-character ASCII name just fits; a 65th character sends it all through WideToAnsi.
    if (size_ == sizeof ascii_ || name[size_] >= 0x80) {
      converted_ = WideToAnsi(name);
      // A name with no ANSI bytes at all names no element either.
      size_ = 0;
      return;
    }
    ascii_[size_] = char(name[size_]);
  }
}

// The text table's index, made once from the language document when it is
// read: for each language element under "Language" the text of each of its
// key elements, so that a lookup is one hash probe where it was a walk over
// the language's several hundred elements (the properties pane alone asks for
// about fifty labels a picture).
//
// It holds what the walk found, element by element: the first element of a
// name wins (a later language or key element of the same name is never
// reached), and a key's text is its first child's value in UTF-8, widened
// (empty when the element has no child or the value is no valid UTF-8).
// Names are the document's bytes; a caller compares in the thread's ANSI
// code page (ElementName). Built whole before it is put in place, then only
// read, from any thread, like the document.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class TiXmlDocument;

class LanguageTexts {
 public:
  void Build(const TiXmlDocument& document);
  void Clear() { languages_.clear(); }
  // The text of `key` in `language` as the document holds it, or null when
  // either element is missing.
  const std::wstring* Find(std::string_view language, std::string_view key) const;

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  template <class Value>
  using ByName = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

  ByName<ByName<std::wstring>> languages_;
};

// A wide name as the bytes of an element name: its text in the thread's ANSI
// code page. ASCII (every key the program uses) is the same bytes in every
// ANSI code page, so it is narrowed in place without a conversion call.
class ElementName {
 public:
  explicit ElementName(const wchar_t* name);
  ElementName(const ElementName&) = delete;
  ElementName& operator=(const ElementName&) = delete;
  std::string_view view() const { return converted_.empty() ? std::string_view(ascii_, size_) : converted_; }

 private:
  char ascii_[64];
  size_t size_ = 0;
  std::string converted_;
};

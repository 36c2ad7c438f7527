// The RealText tag language: a window into which "time" tags reveal text,
// with "clear" emptying it and b, i and font formatting. Parse turns the
// whole text of a file into the text the window shows during each time
// span, with the formatting as HTML-like tags. It never rejects a text:
// what cannot be read as a tag (also input that ends inside one) ends the
// reading with what was collected so far.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct RealTextTag {
  std::wstring name;  // lower case; a comment's text; a text piece's text
  bool isOpen = false;
  bool isClose = false;
  bool isComment = false;
  bool isText = false;
  std::map<std::wstring, std::wstring> attributes;  // by lower-case name
};

struct RealTextDocument {
  RealTextTag windowTag;
  bool centered = false;
  // (start, end) in milliseconds to the text shown then.
  std::map<std::pair<int32_t, int32_t>, std::wstring> timedText;
};

class CRealTextParser {
 public:
  CRealTextParser() = default;
  virtual ~CRealTextParser() = default;

  // Always true; a second parse adds to the document.
  bool Parse(std::wstring text);
  // A time value: "5" seconds, "2.5", "1:30", "1:02:03.04".
  static int32_t ParseTime(const std::wstring& value);

  RealTextDocument document;

  static constexpr int kMinFontSize = 14;
  static constexpr int kMaxFontSize = 25;
  static constexpr int32_t kDefaultDuration = 4000;
  // Every time span stores the whole window, which only "clear" empties:
  // a hostile file could make that quadratic. The characters and tags one
  // parse may walk for its spans are bounded; past that it stops reading.
  static constexpr int64_t kWorkLimit = int64_t(1) << 26;

 private:
  using TagList = std::vector<RealTextTag>;

  static bool ReadTag(const std::wstring& text, size_t& pos, RealTextTag& tag);
  static bool ReadAttributes(const std::wstring& text, size_t& pos, std::map<std::wstring, std::wstring>& attributes);
  static void ReadText(const std::wstring& text, size_t& pos, RealTextTag& tag);
  static std::wstring BuildText(const TagList& tags);
  static void CloseOpenTag(TagList& open, const RealTextTag& closing);
  void Store(int32_t start, int32_t end, const std::wstring& text);
  // BuildText, charged against the work left; false when that is spent.
  bool Shown(const TagList& tags, std::wstring& text);

  int64_t workLeft_ = kWorkLimit;
};

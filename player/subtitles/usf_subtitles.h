// USF, the XML subtitle format: the intermediate document read from the
// XML (styles and texts, every value still the text of its attribute) and
// its conversion into the subtitle document with override tags.
//
// The XML is read with TinyXML, which resolves only the predefined and
// character entities: no external entity is resolved and no DTD is read or
// fetched, whatever the file declares. Files nested deeper than
// kMaxXmlDepth or larger than kMaxXmlBytes are refused before parsing (the
// parser recurses per element).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSimpleTextSubtitle;

// Attribute order: face, size, color, back-color, outline-color,
// shadow-color, weight, italic, underline, alpha, outline-level,
// shadow-level, wrap. Colours 1 to 4 are entries 2 to 5.
struct USFFontAttributes {
  enum { kFace, kSize, kColour1, kColour2, kColour3, kColour4, kWeight, kItalic, kUnderline, kAlpha, kOutline,
         kShadow, kWrap, kCount };
  std::array<std::wstring, kCount> values;
};

// Attribute order: alignment, relative-to, horizontal-margin,
// vertical-margin, rotate-z, rotate-x, rotate-y.
struct USFPlacement {
  enum { kAlignment, kRelativeTo, kHorizontalMargin, kVerticalMargin, kRotateZ, kRotateX, kRotateY, kCount };
  std::array<std::wstring, kCount> values;
};

struct USFStyle {
  std::wstring name;
  USFFontAttributes font;
  USFPlacement placement;
};

struct USFText {
  int32_t start = 0, stop = 0;
  std::wstring style;
  USFPlacement placement;
  std::wstring text;  // already in override-tag form
};

class CUSFSubtitles {
 public:
  virtual ~CUSFSubtitles() = default;

  // Loads and parses the file; false when it cannot be read, is not
  // well-formed or has no "usfsubtitles" element (the lists then stay).
  bool LoadFile(const std::wstring& path);
  // The same from the file's bytes (a BOM may give UTF-8 or UTF-16).
  bool LoadBytes(const std::string& bytes);
  // Converts into the document; always true.
  bool FillDocument(CSimpleTextSubtitle& doc) const;

  std::vector<std::unique_ptr<USFStyle>> styles;
  std::vector<std::unique_ptr<USFText>> texts;

  static constexpr int kMaxXmlDepth = 256;
  static constexpr int64_t kMaxXmlBytes = int64_t(64) << 20;
};

// Values of USF attributes.
int32_t ParseUsfTime(const std::wstring& value);     // -1 when invalid
uint32_t ParseUsfColour(const std::wstring& value);  // 0xAABBGGRR
int UsfAlignmentNumber(const std::wstring& value);   // 1 to 9, else 2
int32_t ResolveUsfLength(const std::wstring& value, int32_t reference);
// The greatest element nesting of XML text, counted without parsing it.
int XmlNestingDepth(const std::string& bytes);

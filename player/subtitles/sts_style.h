// Subtitle styles: the whole look of subtitle text (font, scaling, colours
// with their transparencies, outline, shadow, blur, margins, alignment), the
// document's name-to-style map, and the field tokenizer that the style's
// text form and the script readers share.
//
// Colours are 0x00BBGGRR with a separate transparency (0 opaque, 255
// invisible). The text form is the 34 values of ToText's format, separated
// by ";"; FromText gives the default style for any malformed text.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "atl/atl_coll.h"

struct STSStyle {
  STSStyle() { SetDefault(); }

  void SetDefault();
  // Equal when every field but the shears is equal (doubles exactly).
  bool operator==(const STSStyle& other) const;
  bool operator!=(const STSStyle& other) const { return !(*this == other); }
  // The font part of the comparison.
  bool FontEquals(const STSStyle& other) const;

  // Fills lfCharSet, lfFaceName, lfHeight (from the screen's dots per inch),
  // lfWeight, lfItalic, lfUnderline and lfStrikeOut; other members stay.
  void ToLogFont(LOGFONTW& lf) const;

  std::wstring ToText() const;
  // Parses the text form; a malformed text leaves the default style.
  void FromText(const std::wstring& text);

  RECT marginRect;  // left, top, right, bottom
  int32_t alignment;
  int32_t borderStyle;
  double outlineWidthX, outlineWidthY;
  double shadowDepthX, shadowDepthY;
  uint32_t colors[4];
  uint8_t alpha[4];
  int32_t charSet;
  std::wstring fontName;
  double fontSize;
  double fontScaleX, fontScaleY;
  double fontSpacing;
  int32_t fontWeight;
  uint8_t italic, underline, strikeOut;
  int32_t edgeBlur;
  double gaussianBlur;
  double angleZ, angleX, angleY;
  double shearX, shearY;
  int32_t relativeTo;
};

// The document's styles by exact (case-sensitive) name; the map owns them.
class CSTSStyleMap : public ATL::CAtlMap<std::wstring, STSStyle*> {
 public:
  CSTSStyleMap() = default;
  ~CSTSStyleMap() { Free(); }

  // Deletes every style and empties the map.
  void Free();
  // The style under `name`, or null.
  STSStyle* Find(const std::wstring& name) const;
};

// The field tokenizer. Each consumes its field from the front of `text`;
// a missing field or a number that cannot be read throws the int 1.
std::wstring NextField(std::wstring& text, wchar_t separator);
int32_t NextInt(std::wstring& text, wchar_t separator);
double NextReal(std::wstring& text, wchar_t separator);

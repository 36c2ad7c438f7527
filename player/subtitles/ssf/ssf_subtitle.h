// ssf::Subtitle: one "subtitle" definition made ready for a renderer at a
// given moment: its frame, direction, wrap and layer, and its text split
// into runs (words, single spaces, line feeds), each run with a complete
// style.
//
// The text is the subtitle's "@" block. Square brackets hold override
// groups: lists of definitions ("[b]", "[{font.size: 30}]", ",", ";"
// separated) that change the style of what follows, or of the braced block
// right after the group. An override with a "time" block is animated: its
// weight at the moment (0 to 1, shaped by "direction", "loop" and
// "transition") blends numbers between the old and the new style and
// switches texts and flags at half way.
//
// Parse creates the override definitions in the file's factory, below the
// block that holds the text, and rolls them back before it returns: the
// tree is left as it was. Every failure (a bad override, a missing member,
// a second fill on the same text) makes Parse return false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ssf_node.h"
#include "ssf_stream.h"

namespace ssf {

class SubtitleFile;

struct Point {
  float x = 0, y = 0;
};

// Points as written "x y x y ...".
class Path : public std::vector<Point> {
 public:
  void Parse(const std::wstring& text);
  std::wstring ToString() const;
};

// Components 0 to 255 by convention.
struct Color {
  float a = 0, r = 0, g = 0, b = 0;
  uint32_t ToArgb() const;
};

struct Sides {
  float t = 0, r = 0, b = 0, l = 0;
};

struct Placement {
  Sides clip, margin;
  struct {
    float v = 0, h = 0;
  } align;
  struct {
    float x = 0, y = 0;
  } pos;
  struct {
    bool x = true, y = true;
  } posauto;
  struct {
    float x = 0, y = 0;
  } offset;
  struct {
    float x = 0, y = 0, z = 0;
  } angle;
  struct {
    float x = 0, y = 0;
  } org;
  struct {
    bool x = true, y = true;
  } orgauto;
  Path path;
};

struct Font {
  std::wstring face;
  float size = 0, weight = 0;
  Color color;
  bool underline = false, strikethrough = false, italic = false;
  float spacing = 0;
  struct {
    float cx = 0, cy = 0;
  } scale;
  bool kerning = false;
};

struct Background {
  Color color;
  float size = 0, blur = 0;
  std::wstring type;
};

struct Shadow {
  Color color;
  float depth = 0, angle = 0, blur = 0;
};

struct Fill {
  int32_t id = 0;  // 0: none; numbered in the order fills apply within one text
  Color color;
  float width = 0;
};

struct Style {
  std::wstring linebreak;
  Placement placement;
  Font font;
  Background background;
  Shadow shadow;
  Fill fill;

  // Equal in what changes how text is painted (colours, background, shadow,
  // fill), not in where it goes.
  bool IsSimilar(const Style& other) const;
};

struct Text {
  Style style;
  std::wstring str;
};

class Subtitle {
 public:
  explicit Subtitle(SubtitleFile* file);
  virtual ~Subtitle();
  Subtitle(const Subtitle&) = delete;
  Subtitle& operator=(const Subtitle&) = delete;

  // `def` shows from start to stop (seconds); `at` is the moment asked for.
  bool Parse(Definition* def, float start, float stop, float at);

  void GetStyle(Definition* def, Style& style);
  // The weight of an override at `at` (seconds from the subtitle's start).
  float GetMixWeight(Definition* def, float at, NameMap<float>& offsets, int defaultId);
  void MixStyle(Definition* def, Style& style, float weight);

  // Each blends or takes the definition's value and tells whether it held one.
  bool MixValue(Definition& def, float& value, float weight, const NameMap<float>* constants = nullptr);
  bool MixValue(Definition& def, std::wstring& value, float weight);
  bool MixValue(Definition& def, bool& value, float weight);
  bool MixValue(Definition& def, Path& value, float weight);

  void ParseText(InputStream& s, Style style, float at, NameMap<float> offsets, Reference* parent);
  void AddChar(Text& text, wchar_t c);
  void AddText(Text& text);

  std::wstring m_name;
  bool m_animated = false;
  struct {
    std::wstring reference;
    struct {
      float cx = 0, cy = 0;
    } resolution;
  } m_frame;
  struct {
    std::wstring primary, secondary;
  } m_direction;
  std::wstring m_wrap;
  float m_layer = 0;
  float m_start = 0, m_stop = 0;
  std::vector<Text> m_text;

 private:
  void TrimText();

  SubtitleFile* m_pFile;  // not owned
  // Numbers the fills of the text being parsed; starts again at every Parse.
  int32_t m_fills = 0;
  // How deep ParseText is in braced blocks and override texts: bounded like
  // the file's blocks, so that a hostile text cannot take the stack.
  int m_nesting = 0;
};

}  // namespace ssf

/*
 * Builds the styled text runs of the subtitles that show at a given moment. SubtitleFile::Lookup
 * finds the segments and has a Subtitle parse each one; Parse reads the frame and the base style,
 * then ParseText walks the text and recurses into braced blocks and override texts. For each
 * override, GetMixWeight turns the moment into a weight and MixStyle blends the definition into
 * the running style, while AddText cuts the collected characters into runs. The frame, the start
 * and stop times and the fill counter are shared through members, so they must be set before the
 * text is parsed. Override definitions live in the file's tree between Commit and Rollback.
 */
#include "ssf_subtitle.h"

#include <cmath>
#include <memory>

#include "ssf_subtitle_file.h"

namespace ssf {

namespace {

const NameMap<float>& HorizontalAlign() {
  static const NameMap<float> table{{{L"left", 0.0f}, {L"center", 0.5f}, {L"middle", 0.5f}, {L"right", 1.0f}}};
  return table;
}

const NameMap<float>& VerticalAlign() {
  static const NameMap<float> table{{{L"top", 0.0f}, {L"middle", 0.5f}, {L"center", 0.5f}, {L"bottom", 1.0f}}};
  return table;
}

const NameMap<float>& FontWeight() {
  static const NameMap<float> table{{{L"thin", 100.0f}, {L"normal", 400.0f}, {L"bold", 700.0f}}};
  return table;
}

// These are exponents for GetMixWeight: 0 makes the weight 1 as soon as the span begins, 1e10
// holds it at 0 until the span ends, and 1 leaves it linear.
const NameMap<float>& Transition() {
  static const NameMap<float> table{{{L"start", 0.0f}, {L"stop", 1e10f}, {L"linear", 1.0f}}};
  return table;
}

// Clamps to 0 to 255 and drops the fraction, so 127.9 gives 127. ToArgb relies on the limit: a
// larger value would spill into the neighbouring component.
uint32_t Component(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 255) return 255;
  return uint32_t(v);
}

bool IsRun(const Text& t, const wchar_t* str) { return t.str == str; }

void GetColor(Definition& def, Color& c) {
  c.a = def[L"a"].GetAsFloat();
  c.r = def[L"r"].GetAsFloat();
  c.g = def[L"g"].GetAsFloat();
  c.b = def[L"b"].GetAsFloat();
}

}  // namespace

void Path::Parse(const std::wstring& text) {
  clear();
  SplitList pieces(text, L' ', 1);
  // Coordinates are taken in pairs and an odd one at the end is ignored: three pieces give one
  // point.
  const size_t n = pieces.size() / 2;
  reserve(n);
  for (size_t i = 0; i < n; ++i) push_back({pieces.GetFloat(2 * i), pieces.GetFloat(2 * i + 1)});
}

std::wstring Path::ToString() const {
  std::wstring out;
  for (const Point& p : *this) out += Format(L"%f %f ", double(p.x), double(p.y));
  return out;
}

// Alpha takes the highest byte: a 255, r 255, g 128, b 0 gives FFFF8000.
uint32_t Color::ToArgb() const {
  return (Component(a) << 24) | (Component(r) << 16) | (Component(g) << 8) | Component(b);
}

// The fill is compared by its number alone, so runs under two separate fills differ even when the
// colours match. Font face, size and weight are not compared.
bool Style::IsSimilar(const Style& o) const {
  const auto same = [](const Color& x, const Color& y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; };
  return same(font.color, o.font.color) && same(background.color, o.background.color) &&
         background.size == o.background.size && background.type == o.background.type &&
         background.blur == o.background.blur && same(shadow.color, o.shadow.color) &&
         shadow.depth == o.shadow.depth && shadow.angle == o.shadow.angle && shadow.blur == o.shadow.blur &&
         fill.id == o.fill.id;
}

Subtitle::Subtitle(SubtitleFile* file) : m_pFile(file) {}

Subtitle::~Subtitle() = default;

// Fills this object from the definition. On failure it returns false and may leave members and
// runs half filled, which is why Lookup drops such an object. Commit marks the state of the tree
// that both exits roll back to.
bool Subtitle::Parse(Definition* def, float start, float stop, float at) {
  m_name = def->m_name;
  m_text.clear();
  m_start = start;
  m_stop = stop;
  m_fills = 0;
  m_nesting = 0;
  m_pFile->Commit();
  try {
    Definition& s = *def;
    // The frame comes before the style because GetStyle turns named margins and a clip of "frame"
    // into numbers taken from the resolution.
    m_frame.reference = s[L"frame"][L"reference"].GetAsString();
    m_frame.resolution.cx = s[L"frame"][L"resolution"][L"cx"].GetAsFloat();
    m_frame.resolution.cy = s[L"frame"][L"resolution"][L"cy"].GetAsFloat();
    m_direction.primary = s[L"direction"][L"primary"].GetAsString();
    m_direction.secondary = s[L"direction"][L"secondary"].GetAsString();
    m_wrap = s[L"wrap"].GetAsString();
    m_layer = s[L"layer"].GetAsFloat();

    Style style;
    GetStyle(&s[L"style"], style);

    Definition& text = s[L"@"];
    // The overrides are created in the block that holds the text, so that
    // they see what the subtitle sees.
    Reference* parent = text.m_parent ? text.m_parent->AsReference() : nullptr;
    WCharInputStream stream(text.GetAsString());
    // From here on time counts from the start of the subtitle: one that starts at 10 and is asked
    // for at 12 is parsed with 2. The table of offsets starts empty.
    ParseText(stream, style, at - start, NameMap<float>(), parent);
    // Trimming waits until the runs are complete, since whether a space touches a line feed or an
    // end of the text depends on its neighbours.
    TrimText();
  } catch (Exception&) {
    m_pFile->Rollback();
    return false;
  }
  m_pFile->Rollback();
  return true;
}

// Removes spaces and line feeds at both ends, then spaces on either side of the line feeds within.
// The runs "a", " ", "\n", " ", "b" become "a", "\n", "b".
void Subtitle::TrimText() {
  while (!m_text.empty() && (IsRun(m_text.front(), L" ") || IsRun(m_text.front(), L"\n")))
    m_text.erase(m_text.begin());
  while (!m_text.empty() && (IsRun(m_text.back(), L" ") || IsRun(m_text.back(), L"\n"))) m_text.pop_back();
  for (size_t i = 0; i < m_text.size(); ++i) {
    if (!IsRun(m_text[i], L"\n")) continue;
    while (i > 0 && IsRun(m_text[i - 1], L" ")) {
      m_text.erase(m_text.begin() + ptrdiff_t(i - 1));
      // The erased run stood before the line feed, so the index moves back with it and still
      // points at the line feed.
      --i;
    }
    while (i + 1 < m_text.size() && IsRun(m_text[i + 1], L" ")) m_text.erase(m_text.begin() + ptrdiff_t(i + 1));
  }
}

// Fills the complete base style that the overrides are later blended into. The resolution in
// m_frame must be known by now. Optional members are tested with IsValue first and keep their
// defaults when absent; the rest are read directly.
void Subtitle::GetStyle(Definition* def, Style& style) {
  Definition& y = *def;
  Placement& p = style.placement;
  p.pos = {};
  p.posauto = {true, true};
  p.org = {};
  p.orgauto = {true, true};
  // A side that the definition does not give stays at -1.
  p.clip = {-1, -1, -1, -1};

  style.linebreak = y[L"linebreak"].GetAsString();

  Definition& placement = y[L"placement"];
  Definition& clip = placement[L"clip"];
  if (clip.IsValue(Definition::StringValue)) {
    // The sides run top, right, bottom, left: a 640 by 480 frame gives 0, 640, 480, 0. Another
    // text leaves the clip unset.
    if (clip.GetAsString() == L"frame") p.clip = {0, m_frame.resolution.cx, m_frame.resolution.cy, 0};
  } else {
    const std::pair<const wchar_t*, float*> sides[] = {{L"t", &p.clip.t}, {L"r", &p.clip.r}, {L"b", &p.clip.b},
                                                       {L"l", &p.clip.l}};
    for (auto& [key, value] : sides)
      if (clip[key].IsValue()) *value = clip[key].GetAsFloat();
  }

  // A margin may name a side of the frame: its distance from the side the
  // margin belongs to.
  const float cx = m_frame.resolution.cx, cy = m_frame.resolution.cy;
  // In a frame 480 high, a top margin of "bottom" is 480, while a bottom margin of "bottom" is 0.
  const NameMap<float> topRight{{{L"top", 0.0f}, {L"right", 0.0f}, {L"bottom", cy}, {L"left", cx}}};
  const NameMap<float> bottomLeft{{{L"top", cy}, {L"right", cx}, {L"bottom", 0.0f}, {L"left", 0.0f}}};
  Definition& margin = placement[L"margin"];
  p.margin.t = margin[L"t"].GetAsFloat(&topRight);
  p.margin.r = margin[L"r"].GetAsFloat(&topRight);
  p.margin.b = margin[L"b"].GetAsFloat(&bottomLeft);
  p.margin.l = margin[L"l"].GetAsFloat(&bottomLeft);

  p.align.h = placement[L"align"][L"h"].GetAsFloat(&HorizontalAlign());
  p.align.v = placement[L"align"][L"v"].GetAsFloat(&VerticalAlign());

  Definition& pos = placement[L"pos"];
  // The two axes are independent: giving x alone leaves y automatic. The origin below works the
  // same way.
  if (pos[L"x"].IsValue()) {
    p.pos.x = pos[L"x"].GetAsFloat();
    p.posauto.x = false;
  }
  if (pos[L"y"].IsValue()) {
    p.pos.y = pos[L"y"].GetAsFloat();
    p.posauto.y = false;
  }
  p.offset.x = placement[L"offset"][L"x"].GetAsFloat();
  p.offset.y = placement[L"offset"][L"y"].GetAsFloat();
  p.angle.x = placement[L"angle"][L"x"].GetAsFloat();
  p.angle.y = placement[L"angle"][L"y"].GetAsFloat();
  p.angle.z = placement[L"angle"][L"z"].GetAsFloat();
  Definition& org = placement[L"org"];
  if (org[L"x"].IsValue()) {
    p.org.x = org[L"x"].GetAsFloat();
    p.orgauto.x = false;
  }
  if (org[L"y"].IsValue()) {
    p.org.y = org[L"y"].GetAsFloat();
    p.orgauto.y = false;
  }
  p.path.Parse(placement[L"path"].GetAsString());

  Definition& font = y[L"font"];
  Font& f = style.font;
  f.face = font[L"face"].GetAsString();
  f.size = font[L"size"].GetAsFloat();
  f.weight = font[L"weight"].GetAsFloat(&FontWeight());
  GetColor(font[L"color"], f.color);
  f.underline = font[L"underline"].GetAsBoolean();
  f.strikethrough = font[L"strikethrough"].GetAsBoolean();
  f.italic = font[L"italic"].GetAsBoolean();
  f.spacing = font[L"spacing"].GetAsFloat();
  f.scale.cx = font[L"scale"][L"cx"].GetAsFloat();
  f.scale.cy = font[L"scale"][L"cy"].GetAsFloat();
  f.kerning = font[L"kerning"].GetAsBoolean();

  Definition& background = y[L"background"];
  GetColor(background[L"color"], style.background.color);
  style.background.size = background[L"size"].GetAsFloat();
  style.background.type = background[L"type"].GetAsString();
  style.background.blur = background[L"blur"].GetAsFloat();

  Definition& shadow = y[L"shadow"];
  GetColor(shadow[L"color"], style.shadow.color);
  style.shadow.depth = shadow[L"depth"].GetAsFloat();
  style.shadow.angle = shadow[L"angle"].GetAsFloat();
  style.shadow.blur = shadow[L"blur"].GetAsFloat();

  // The fill's number is not set here, so the base style keeps 0 and the first fill of an override
  // does not count as a second one.
  Definition& fill = y[L"fill"];
  GetColor(fill[L"color"], style.fill.color);
  style.fill.width = fill[L"width"].GetAsFloat();
}

// Places `at` within the time span of the override, then applies loop, direction and transition in
// that order. A definition without a usable time gets 1 and so applies in full.
float Subtitle::GetMixWeight(Definition* def, float at, NameMap<float>& offsets, int defaultId) {
  // The names stand for times relative to the subtitle, matching `at`: "stop" is its duration.
  const NameMap<float> constants{{{L"start", 0.0f}, {L"stop", m_stop - m_start}}};
  TimeSpan span;
  try {
    if (!def->GetAsTime(span, offsets, &constants, defaultId)) return 1;
  } catch (Exception&) {
    return 1;
  }
  const float start = span.start.value, stop = span.stop.value;
  // Also guards the division below against a span of zero length.
  if (!(start < stop)) return 1;

  const float u = (at - start) / (stop - start);
  // With a span from 1 to 3, `at` 2 gives 0.5. A finished span stops just short of 1, because modf
  // below would split an exact 1 into whole 1 and fraction 0, and the override would fall back to
  // its beginning.
  float weight = u < 0 ? 0.0f : u >= 1 ? 0.99999f : u;
  float acceleration = 1;
  try {
    Definition& loop = (*def)[L"loop"];
    if (loop.IsValue()) weight *= loop.GetAsFloat();
    Definition& direction = (*def)[L"direction"];
    const std::wstring dir = direction.IsValue() ? direction.GetAsString() : L"fw";
    // There and back counts as two passes, so the weight is doubled and the whole part tells which
    // pass is running.
    if (dir == L"fwbw" || dir == L"bwfw") weight *= 2;
    float whole = 0;
    weight = std::modf(weight, &whole);
    const bool odd = std::fmod(whole, 2.0f) != 0;
    // Every second pass is mirrored. With "fwbw", 0.9 becomes 1.8, that is pass 1 at 0.8, and
    // turns into 0.2 on the way back. With "bwfw", 0.1 becomes 0.2 in pass 0 and turns into 0.8.
    if (dir == L"bw" || (dir == L"fwbw" && odd) || (dir == L"bwfw" && !odd)) weight = 1 - weight;
    Definition& transition = (*def)[L"transition"];
    if (transition.IsValue()) {
      const float a = transition.GetAsFloat(&Transition());
      // A negative exponent is ignored and the transition stays linear.
      if (a >= 0) acceleration = a;
    }
  } catch (Exception&) {
    // When loop, direction or transition cannot be read, the weight reached so far stands and the
    // remaining shaping is skipped.
    return weight;
  }
  // Undoes the cap from above, so that a plain forward animation ends on exactly 1. MixValue for
  // paths depends on that to replace a path with a different number of points.
  if (weight == 0.99999f) weight = 1;
  // The curve applies within the span alone; before and after it the weight stays where loop and
  // direction put it. With exponent 2, a weight of 0.5 becomes 0.25.
  if (u >= 0 && u < 1) {
    if (acceleration == 0)
      weight = 1;
    else if (acceleration >= 1e10f)
      weight = 0;
    else if (acceleration != 1)
      weight = std::pow(weight, acceleration);
  }
  return weight;
}

// Moves the value towards the target by the weight: from 20 to 40 at 0.25 gives 25. With no value
// in the definition it leaves the old one and returns false, which mixCoordinate uses to keep a
// coordinate automatic.
bool Subtitle::MixValue(Definition& def, float& value, float weight, const NameMap<float>* constants) {
  if (!def.IsValue()) return false;
  // A named constant when the table has the text, else a number.
  if (constants && def.IsValue(Definition::StringValue)) {
    auto it = constants->find(def.m_value);
    if (it != constants->end()) {
      value += weight * (it->second - value);
      return true;
    }
  }
  const float target = def.GetAsFloat();
  value += weight * (target - value);
  return true;
}

bool Subtitle::MixValue(Definition& def, std::wstring& value, float weight) {
  if (!def.IsValue()) return false;
  // A text cannot be blended, so it switches at half way. The result is true below that point as
  // well, since it reports that a value exists, not that it was taken.
  if (weight >= 0.5f) value = def.GetAsString();
  return true;
}

bool Subtitle::MixValue(Definition& def, bool& value, float weight) {
  if (!def.IsValue()) return false;
  if (weight >= 0.5f) value = def.GetAsBoolean();
  return true;
}

// Paths blend point by point, which needs the same number of points on both sides. With different
// counts the old path stays until the weight reaches 1 and is then replaced whole.
bool Subtitle::MixValue(Definition& def, Path& value, float weight) {
  if (!def.IsValue(Definition::StringValue)) return false;
  Path path;
  path.Parse(def.GetAsString());
  if (weight >= 1) {
    value = std::move(path);
  } else if (weight > 0 && path.size() == value.size()) {
    for (size_t i = 0; i < path.size(); ++i) {
      value[i].x += weight * (path[i].x - value[i].x);
      value[i].y += weight * (path[i].y - value[i].y);
    }
  }
  return true;
}

// Blends the members that the override gives into `style` and leaves the others alone.
void Subtitle::MixStyle(Definition* def, Style& style, float w) {
  // An override that has not begun leaves the style untouched and uses up no fill number.
  if (w <= 0) return;
  if (w > 1) w = 1;
  Definition& v = *def;
  const auto mixColor = [&](Definition& color, Color& c) {
    MixValue(color[L"a"], c.a, w);
    MixValue(color[L"r"], c.r, w);
    MixValue(color[L"g"], c.g, w);
    MixValue(color[L"b"], c.b, w);
  };

  MixValue(v[L"linebreak"], style.linebreak, w);

  Placement& p = style.placement;
  Definition& placement = v[L"placement"];
  Definition& clip = placement[L"clip"];
  MixValue(clip[L"t"], p.clip.t, w);
  MixValue(clip[L"r"], p.clip.r, w);
  MixValue(clip[L"b"], p.clip.b, w);
  MixValue(clip[L"l"], p.clip.l, w);
  Definition& margin = placement[L"margin"];
  MixValue(margin[L"t"], p.margin.t, w);
  MixValue(margin[L"r"], p.margin.r, w);
  MixValue(margin[L"b"], p.margin.b, w);
  MixValue(margin[L"l"], p.margin.l, w);
  MixValue(placement[L"align"][L"h"], p.align.h, w, &HorizontalAlign());
  MixValue(placement[L"align"][L"v"], p.align.v, w, &VerticalAlign());
  // A coordinate still placed automatically has nothing to blend from: it
  // takes the given one whole. One the override leaves out stays as it was.
  const auto mixCoordinate = [&](Definition& d, float& value, bool& automatic) {
    // MixValue runs in either case, and the flag falls once a value was given. Later overrides
    // then find a fixed coordinate and blend from it.
    if (MixValue(d, value, automatic ? 1.0f : w)) automatic = false;
  };
  mixCoordinate(placement[L"pos"][L"x"], p.pos.x, p.posauto.x);
  mixCoordinate(placement[L"pos"][L"y"], p.pos.y, p.posauto.y);
  MixValue(placement[L"offset"][L"x"], p.offset.x, w);
  MixValue(placement[L"offset"][L"y"], p.offset.y, w);
  MixValue(placement[L"angle"][L"x"], p.angle.x, w);
  MixValue(placement[L"angle"][L"y"], p.angle.y, w);
  MixValue(placement[L"angle"][L"z"], p.angle.z, w);
  mixCoordinate(placement[L"org"][L"x"], p.org.x, p.orgauto.x);
  mixCoordinate(placement[L"org"][L"y"], p.org.y, p.orgauto.y);
  MixValue(placement[L"path"], p.path, w);

  Definition& font = v[L"font"];
  Font& f = style.font;
  MixValue(font[L"face"], f.face, w);
  MixValue(font[L"size"], f.size, w);
  MixValue(font[L"weight"], f.weight, w, &FontWeight());
  mixColor(font[L"color"], f.color);
  MixValue(font[L"underline"], f.underline, w);
  MixValue(font[L"strikethrough"], f.strikethrough, w);
  MixValue(font[L"italic"], f.italic, w);
  MixValue(font[L"spacing"], f.spacing, w);
  MixValue(font[L"scale"][L"cx"], f.scale.cx, w);
  MixValue(font[L"scale"][L"cy"], f.scale.cy, w);
  MixValue(font[L"kerning"], f.kerning, w);

  Definition& background = v[L"background"];
  mixColor(background[L"color"], style.background.color);
  MixValue(background[L"size"], style.background.size, w);
  MixValue(background[L"type"], style.background.type, w);
  MixValue(background[L"blur"], style.background.blur, w);

  Definition& shadow = v[L"shadow"];
  mixColor(shadow[L"color"], style.shadow.color);
  MixValue(shadow[L"depth"], style.shadow.depth, w);
  MixValue(shadow[L"angle"], style.shadow.angle, w);
  MixValue(shadow[L"blur"], style.shadow.blur, w);

  Definition& fill = v[L"fill"];
  mixColor(fill[L"color"], style.fill.color);
  MixValue(fill[L"width"], style.fill.width, w);
  // Only an override that defines a fill of its own numbers one (the
  // merged member of one that does not stays at low priority).
  if (fill.m_priority > PriorityLow) {
    // The number travels with the style into nested blocks, so a second fill inside a filled block
    // is refused too, and Parse returns false. Separate blocks work on their own copies of the
    // style and may each have a fill.
    if (style.fill.id > 0) throw Exception(L"cannot apply fill more than once on the same text");
    // Counts before assigning, so the first fill is 1 and 0 remains free for "none".
    style.fill.id = ++m_fills;
  }
}

// Reads one block up to its closing brace or the end of the input. The stream is shared with the
// caller, which carries on after the brace, while style and offsets are copies, so changes made
// inside a block end with it. Runs go into m_text in reading order.
void Subtitle::ParseText(InputStream& s, Style style, float at, NameMap<float> offsets, Reference* parent) {
  if (m_nesting >= File::kMaxNesting) s.ThrowError(L"blocks nested too deeply");
  // Lowers the depth again on every way out, including an exception thrown further down.
  struct Level {
    int& depth;
    explicit Level(int& d) : depth(++d) {}
    ~Level() { --depth; }
  } level(m_nesting);
  Text text;
  text.style = style;
  for (int c = s.GetChar(); c != -1; c = s.GetChar()) {
    if (c == L'[') {
      // Text collected so far still belongs to the old style and has to become runs before the
      // group changes it.
      AddText(text);
      style = text.style;
      // The braced block after the group gets the offsets as they stood before the group; override
      // texts and the text that follows without braces get the current ones.
      const NameMap<float> outer = offsets;
      int n = 0;
      for (;;) {
        Definition* def = m_pFile->CreateDef(parent, L"", L"", PriorityNormal);
        m_pFile->ParseRefs(s, def, L",;]");
        Definition& time = (*def)[L"time"];
        // Set whenever both ends of a time are given, even if the weight at this moment is already
        // 0 or 1.
        if (time[L"start"].IsValue() && time[L"stop"].IsValue()) m_animated = true;
        ++n;
        // The definitions of a group build on one another: each blends into the result of those
        // before it. The running count, from 1, serves as the default id for its time.
        MixStyle(def, style, GetMixWeight(def, at, offsets, n));
        // An override may carry text of its own. It is parsed now, with the style reached so far,
        // so later definitions of the same group do not affect it, and its runs come before the
        // text after the group.
        Definition& inner = (*def)[L"@"];
        if (inner.IsValue()) {
          WCharInputStream sub(inner.GetAsString());
          ParseText(sub, style, at, offsets, parent);
        }
        s.SkipSpace();
        // This character decides whether the group ends or another definition follows. The end of
        // the input is an error here as well.
        c = s.GetChar();
        if (c == L']') break;
        if (c != L',' && c != L';') s.ThrowError(L"unterminated override");
      }
      // Has to be looked at before SkipSpace takes it. A space before an opening brace is dropped;
      // before ordinary text it is kept as one space in the new style.
      const bool spaced = Stream::IsSpace(s.PeekChar());
      if (s.SkipSpace() == L'{') {
        s.GetChar();
        // The changed style goes to the block alone. text.style is left as it was, so the text
        // after the closing brace returns to the style from before the group.
        ParseText(s, style, at, outer, parent);
      } else {
        if (spaced) text.str += L' ';
        text.style = style;
      }
    } else if (c == L']') {
      s.ThrowError(L"unexpected ] found");
    } else if (c == L'{') {
      AddText(text);
      ParseText(s, text.style, at, offsets, parent);
    } else if (c == L'}') {
      break;
    } else if (c == L'\\') {
      // After a backslash, "n" is a line feed and "h" a no-break space; another character stands
      // for itself, so brackets and braces can be written as text. A backslash at the very end is
      // dropped.
      c = s.GetChar();
      if (c == -1) break;
      if (c == L'n') {
        AddText(text);
        // Pushed as a run of its own, because AddChar would turn a line feed into a space.
        m_text.push_back({text.style, L"\n"});
      } else {
        AddChar(text, c == L'h' ? wchar_t(0x00A0) : wchar_t(c));
      }
    } else {
      AddChar(text, wchar_t(c));
    }
  }
  AddText(text);
}

// Folds a stretch of white space into one space, line breaks of the source included. The no-break
// space passes as text because IsSpace does not count it.
void Subtitle::AddChar(Text& text, wchar_t c) {
  if (Stream::IsSpace(c)) {
    if (text.str.empty() || !Stream::IsSpace(text.str.back())) text.str += L' ';
  } else {
    text.str += c;
  }
}

// Splits the collected text at its spaces into word runs and single-space runs, all in the current
// style, and empties it for reuse: "a b" gives "a", " ", "b".
void Subtitle::AddText(Text& text) {
  if (text.str.empty()) return;
  SplitList pieces(text.str, L' ', 2);
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The check on the last run prevents a double space where two styles meet, such as a space
    // before a group and another after it. An empty piece adds no word, yet the space in front of
    // it is still added.
    if (i > 0 && (m_text.empty() || !IsRun(m_text.back(), L" "))) m_text.push_back({text.style, L" "});
    const std::wstring& piece = pieces.GetString(i);
    if (!piece.empty()) m_text.push_back({text.style, piece});
  }
  text.str.clear();
}

// Fills an empty list with the subtitles showing at `at`; a list that already holds something is
// refused with false. The subtitles keep a pointer to this file without owning it.
bool SubtitleFile::Lookup(float at, std::vector<std::unique_ptr<Subtitle>>& subs) {
  if (!subs.empty()) return false;
  std::vector<SegmentItem> items;
  m_segments.Lookup(at, items);
  for (const SegmentItem& item : items) {
    auto sub = std::make_unique<Subtitle>(this);
    // A subtitle that fails to parse is left out and the others still show.
    if (!sub->Parse(item.pDef, item.start, item.stop, at)) continue;
    // Inserts in ascending order of layer, after those of the same layer, so equals keep the order
    // of the segments: layers 1, 0, 1 end up as 0, 1, 1 with the two 1s in their original order.
    auto it = subs.begin();
    while (it != subs.end() && (*it)->m_layer <= sub->m_layer) ++it;
    subs.insert(it, std::move(sub));
  }
  return !subs.empty();
}

}  // namespace ssf

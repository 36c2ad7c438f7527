// The override-tag parser: splits a block ("\name" or "\name(params)") into
// tags, normalises names by the prefix table (a tag may carry its argument
// inline, "\fs20", or in parentheses, "\fs(20)") and applies each to the
// current style, the subtitle being assembled or the assembly state.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "rendered_document.h"
#include "text_helpers.h"

namespace {

using subtitle_text::TrimChars;
std::wstring Trim(const std::wstring& s) { return TrimChars(s, L" \t"); }


// Numbers as the C library's wide conversions read them; nothing readable
// reads as 0.
int Int(const std::wstring& s) { return int(std::clamp<long long>(wcstoll(s.c_str(), nullptr, 10), INT_MIN, INT_MAX)); }
uint32_t Hex(const std::wstring& s) { return uint32_t(wcstoul(s.c_str(), nullptr, 16)); }
double Real(const std::wstring& s) { return wcstod(s.c_str(), nullptr); }

// The sum is formed in 64 bits and then held to the int range, so a huge karaoke length can't wrap
// round.
int SaturatedAdd(int a, int64_t b) { return int(std::clamp<int64_t>(a + b, INT_MIN, INT_MAX)); }

struct Prefix {
  const wchar_t* text;
  int keep;  // characters the name keeps; -1: the whole name stays
  bool trimAmpH;
};
// The first match wins, so a longer name must stand before its own beginnings: fscx before fsc
// before fs, clip before c. A name that matches no entry, such as fad, passes on unchanged.
const Prefix kPrefixes[] = {
    {L"1c", 2, true},    {L"2c", 2, true},    {L"3c", 2, true},    {L"4c", 2, true},   {L"1a", 2, true},
    {L"2a", 2, true},    {L"3a", 2, true},    {L"4a", 2, true},    {L"alpha", 5, true}, {L"an", 2, false},
    {L"a", 1, false},    {L"blur", 4, false}, {L"bord", 4, false}, {L"be", 2, false},   {L"b", 1, false},
    {L"clip", -1, false}, {L"c", 1, true},    {L"fade", -1, false}, {L"fe", 2, false},  {L"fn", 2, false},
    {L"frx", 3, false},  {L"fry", 3, false},  {L"frz", 3, false},  {L"fax", 3, false}, {L"fay", 3, false},
    {L"fr", 2, false},   {L"fscx", 4, false}, {L"fscy", 4, false}, {L"fsc", 3, false}, {L"fsp", 3, false},
    {L"fs", 2, false},   {L"iclip", -1, false}, {L"i", 1, false},  {L"kt", 2, false},  {L"kf", 2, false},
    {L"ko", 2, false},   {L"k", 1, false},    {L"K", 1, false},    {L"move", -1, false}, {L"org", -1, false},
    {L"pbo", 3, false},  {L"pos", -1, false}, {L"p", 1, false},    {L"q", 1, false},   {L"r", 1, false},
    {L"shad", 4, false}, {L"s", 1, false},    {L"t", -1, false},   {L"u", 1, false},   {L"xbord", 5, false},
    {L"xshad", 5, false}, {L"ybord", 5, false}, {L"yshad", 5, false},
};

// Cuts the name to its table prefix; the rest of the name joins the
// parameters.
void Normalise(std::wstring& name, std::vector<std::wstring>& params) {
  for (const Prefix& p : kPrefixes) {
    if (name.compare(0, wcslen(p.text), p.text) != 0) continue;
    if (p.keep < 0) return;
    std::wstring rest = name.substr(size_t(p.keep));
    if (p.trimAmpH) rest = TrimChars(rest, L"&H");
    name.resize(size_t(p.keep));
    // Added last, so a value in parentheses stays params[0] and outranks an inline one. For a bare
    // tag this is an empty string, which most branches of ApplyTag read as a reset.
    params.push_back(rest);
    return;
  }
}

// Cuts at commas until a backslash comes before the next comma; the rest then stays whole, so tags
// inside an animation keep their own commas: "0,500,\clip(1,2" gives "0", "500" and "\clip(1,2".
// Empty pieces are dropped and don't count towards the parameter numbers that tags check.
std::vector<std::wstring> SplitParams(std::wstring text) {
  std::vector<std::wstring> params;
  text = Trim(text);
  while (!text.empty()) {
    const size_t comma = text.find(L','), slash = text.find(L'\\');
    std::wstring piece;
    if (comma == std::wstring::npos || (slash != std::wstring::npos && slash < comma)) {
      piece.swap(text);
    } else {
      piece = text.substr(0, comma);
      text.erase(0, comma + 1);
    }
    piece = Trim(piece);
    if (!piece.empty()) params.push_back(piece);
  }
  return params;
}

// Nesting of animation tags parsed through; deeper ones are ignored (a block
// of "\t(\t(\t(..." would otherwise recurse once per tag).
constexpr int kMaxAnimationDepth = 4;

}  // namespace

// Applies the tags in the order written, so later ones act on what earlier ones left in style;
// text between tags is skipped. The \t branch of ApplyTag calls back here with animate set.
bool CRenderedTextSubtitle::ParseOverrideTags(CSubtitle* sub, const std::wstring& block, STSStyle& style,
                                              const STSStyle& base, bool animate) {
  if (!sub) return false;
  size_t d = 0;
  for (size_t slash; (slash = block.find(L'\\', d)) != std::wstring::npos;) {
    size_t end = block.find_first_of(L"(\\", slash + 1);
    if (end == std::wstring::npos) end = block.size();
    std::wstring name = Trim(block.substr(slash + 1, end - slash - 1));
    d = end;
    if (name.empty()) continue;
    std::vector<std::wstring> params;
    if (end < block.size() && block[end] == L'(') {
      size_t close = block.find(L')', end + 1);
      // Without a closing parenthesis the parameters run to the end of the block. Nested tags rely
      // on this: in \t(\clip(1,2,3,4)) the first ')' ends the outer text, which leaves the inner
      // clip unclosed.
      if (close == std::wstring::npos) close = block.size();
      params = SplitParams(block.substr(end + 1, close - end - 1));
      d = close;
    }
    Normalise(name, params);
    ApplyTag(sub, name, params, style, base, animate);
  }
  return true;
}

// For style fields an empty argument restores the value from base, and numeric ones otherwise go
// through Animate. A name that matches no branch does nothing.
void CRenderedTextSubtitle::ApplyTag(CSubtitle* sub, const std::wstring& name, const std::vector<std::wstring>& params,
                                     STSStyle& style, const STSStyle& base, bool animate) {
  const std::wstring arg = params.empty() ? std::wstring() : params[0];
  const bool empty = arg.empty();
  auto anim = [&](double target, double current) { return Animate(target, current, animate); };
  // Positions are kept in eighths of a pixel: 12.5 at scaleX 2 becomes 200.
  auto x8 = [&](double v) { return TruncatedInt(v * sub->scaleX * 8); };
  auto y8 = [&](double v) { return TruncatedInt(v * sub->scaleY * 8); };
  // Colour and transparency tags: index from the first character.
  const bool numbered = name.size() == 2 && name[0] >= L'1' && name[0] <= L'4';
  const int n = numbered ? name[0] - L'1' : 0;

  if ((numbered && name[1] == L'c') || name == L"c") {
    if (empty) {
      style.colors[n] = base.colors[n];
    } else {
      // Each byte is blended by itself, because blending the whole number would let one channel
      // spill into the next. Bits above the low 24 are dropped.
      const uint32_t target = Hex(arg), current = style.colors[n];
      uint32_t result = 0;
      for (int shift = 0; shift < 24; shift += 8)
        result |= (uint32_t(TruncatedInt(anim((target >> shift) & 0xFF, (current >> shift) & 0xFF))) & 0xFF) << shift;
      style.colors[n] = result;
    }
  } else if ((numbered && name[1] == L'a') || name == L"alpha") {
    for (int i = name == L"alpha" ? 0 : n; i <= (name == L"alpha" ? 3 : n); ++i)
      style.alpha[i] = empty ? base.alpha[i] : uint8_t(TruncatedInt(anim(Hex(arg), style.alpha[i])) & 0xFF);
  } else if (name == L"an" || name == L"a") {
    // An alignment of 0 or more is already settled, so the first valid an or a tag wins.
    if (sub->alignment >= 0) return;
    // The a tag keeps the column in its low two bits and the row in bits 4 and 8. Turned into the
    // 1 to 9 layout, 2 stays 2 (bottom centre), 6 gives 6 + 1 + 1 = 8 (top centre) and 10 gives 3
    // + 1 + 1 = 5 (middle).
    const int v = Int(arg);
    if (name == L"an")
      sub->alignment = !empty && v >= 1 && v <= 9 ? v : base.alignment;
    else
      sub->alignment = !empty && v >= 1 && v <= 11 ? ((v & 8) ? 3 : 0) + ((v & 4) ? 6 : 0) + ((v - 1) & 3) + 1
                                                   : base.alignment;
  } else if (name == L"blur") {
    style.gaussianBlur = empty ? base.gaussianBlur : std::max(anim(Real(arg), style.gaussianBlur), 0.0);
  } else if (name == L"bord" || name == L"xbord" || name == L"ybord") {
    if (name != L"ybord")
      style.outlineWidthX = empty ? base.outlineWidthX : std::max(anim(Real(arg), style.outlineWidthX), 0.0);
    if (name != L"xbord")
      style.outlineWidthY = empty ? base.outlineWidthY : std::max(anim(Real(arg), style.outlineWidthY), 0.0);
  } else if (name == L"shad") {
    // shad is held at 0 or more, while xshad and yshad may go negative and throw the shadow left
    // or up.
    style.shadowDepthX = empty ? base.shadowDepthX : std::max(anim(Real(arg), style.shadowDepthX), 0.0);
    style.shadowDepthY = empty ? base.shadowDepthY : std::max(anim(Real(arg), style.shadowDepthY), 0.0);
  } else if (name == L"xshad") {
    style.shadowDepthX = empty ? base.shadowDepthX : anim(Real(arg), style.shadowDepthX);
  } else if (name == L"yshad") {
    style.shadowDepthY = empty ? base.shadowDepthY : anim(Real(arg), style.shadowDepthY);
  } else if (name == L"be") {
    style.edgeBlur = empty ? base.edgeBlur : TruncatedInt(anim(Int(arg), style.edgeBlur) + 0.5);
  } else if (name == L"b") {
    const int v = Int(arg);
    // 0 and 1 stand for the weights 400 and 700, numbers from 100 up are weights themselves, and
    // anything else falls back to base.
    style.fontWeight = empty ? base.fontWeight : v == 0 ? 400 : v == 1 ? 700 : v >= 100 ? v : base.fontWeight;
  } else if (name == L"i" || name == L"u" || name == L"s") {
    uint8_t& field = name == L"i" ? style.italic : name == L"u" ? style.underline : style.strikeOut;
    const uint8_t baseValue = name == L"i" ? base.italic : name == L"u" ? base.underline : base.strikeOut;
    const int v = Int(arg);
    field = empty ? baseValue : v == 0 ? 0 : v == 1 ? 1 : baseValue;
  } else if (name == L"fn") {
    const std::wstring face = Trim(arg);
    style.fontName = empty || face == L"0" ? base.fontName : face;
  } else if (name == L"fe") {
    style.charSet = empty ? base.charSet : Int(arg);
  } else if (name == L"fs") {
    if (empty) {
      style.fontSize = base.fontSize;
    } else {
      const int v = Int(arg);
      // A sign makes the size relative, in tenths of the current one: +5 at size 20 gives 20 * 5 /
      // 10 + 20 = 30, and -5 gives 10.
      const double target = arg[0] == L'+' || arg[0] == L'-' ? style.fontSize * v / 10 + style.fontSize : v;
      style.fontSize = anim(target, style.fontSize);
      // The negated comparison catches NaN as well as zero or less, which a relative -10 would
      // give.
      if (!(style.fontSize > 0)) style.fontSize = base.fontSize;
    }
  } else if (name == L"fscx") {
    style.fontScaleX = empty ? base.fontScaleX : std::max(anim(Int(arg), style.fontScaleX), 0.0);
  } else if (name == L"fscy") {
    style.fontScaleY = empty ? base.fontScaleY : std::max(anim(Int(arg), style.fontScaleY), 0.0);
  } else if (name == L"fsc") {
    // Resets both scales at once, whatever the argument or the animate flag.
    style.fontScaleX = base.fontScaleX;
    style.fontScaleY = base.fontScaleY;
  } else if (name == L"fsp") {
    style.fontSpacing = empty ? base.fontSpacing : anim(Real(arg), style.fontSpacing);
  } else if (name == L"frx" || name == L"fry" || name == L"frz" || name == L"fr") {
    double& field = name == L"frx" ? style.angleX : name == L"fry" ? style.angleY : style.angleZ;
    const double baseValue = name == L"frx" ? base.angleX : name == L"fry" ? base.angleY : base.angleZ;
    field = empty ? baseValue : anim(Real(arg), field);
  } else if (name == L"fax" || name == L"fay") {
    double& field = name == L"fax" ? style.shearX : style.shearY;
    field = empty ? (name == L"fax" ? base.shearX : base.shearY) : anim(Real(arg), field);
  } else if (name == L"q") {
    const int v = Int(arg);
    // A missing or invalid value falls back to the document's wrapStyle, as wrapping is set per
    // subtitle and not per style.
    sub->wrapStyle = !empty && v >= 0 && v <= 3 ? v : wrapStyle;
  } else if (name == L"r") {
    // Replaces the whole style, dropping the overrides made so far; an unknown name acts like a
    // bare r.
    const STSStyle* named = empty ? nullptr : styles.Find(arg);
    style = named ? *named : base;
  } else if (name == L"pos" || name == L"move") {
    const size_t count = params.size();
    // pos and move share one slot, so whichever comes first wins; later ones and wrong parameter
    // counts are ignored.
    if (sub->effects[MoveEffect] || !((name == L"pos" && count == 2) || (name == L"move" && (count == 4 || count == 6))))
      return;
    auto e = std::make_unique<SubtitleEffect>();
    e->kind = MoveEffect;
    const bool move = name == L"move";
    e->param[0] = x8(Real(params[0]));
    e->param[1] = y8(Real(params[1]));
    // pos is stored as a move whose end equals its start, with both times 0; a move without times
    // gets -1 for both.
    e->param[2] = x8(Real(params[move ? 2 : 0]));
    e->param[3] = y8(Real(params[move ? 3 : 1]));
    e->t[0] = move ? (count == 6 ? Int(params[4]) : -1) : 0;
    e->t[1] = move ? (count == 6 ? Int(params[5]) : -1) : 0;
    sub->effects[MoveEffect] = std::move(e);
  } else if (name == L"org") {
    if (sub->effects[OriginEffect] || params.size() != 2) return;
    auto e = std::make_unique<SubtitleEffect>();
    e->kind = OriginEffect;
    e->param[0] = x8(Real(params[0]));
    e->param[1] = y8(Real(params[1]));
    sub->effects[OriginEffect] = std::move(e);
  } else if (name == L"fad" || name == L"fade") {
    if (sub->effects[FadeEffect] || (params.size() != 2 && params.size() != 7)) return;
    auto e = std::make_unique<SubtitleEffect>();
    e->kind = FadeEffect;
    // The short form is spelled out as the long one: \fad(200,300) gives levels 255, 0, 255 and
    // times -1, 200, 300, -1.
    if (params.size() == 2) {
      e->param[0] = 255, e->param[1] = 0, e->param[2] = 255;
      e->t[0] = -1, e->t[1] = Int(params[0]), e->t[2] = Int(params[1]), e->t[3] = -1;
    } else {
      for (int i = 0; i < 3; ++i) e->param[i] = Int(params[size_t(i)]);
      for (int i = 0; i < 4; ++i) e->t[i] = Int(params[size_t(3 + i)]);
    }
    sub->effects[FadeEffect] = std::move(e);
  } else if (name == L"clip" || name == L"iclip") {
    ApplyClip(sub, params, name == L"iclip", animate);
  } else if (name == L"t") {
    if (animationDepth_ >= kMaxAnimationDepth) return;
    // Reset for each \t, since these members outlive the tag and a form without times or
    // acceleration would otherwise inherit the previous ones.
    animationAccel = 1.0;
    animationStart = animationEnd = 0;
    std::wstring tags;
    // The count alone tells the forms apart: tags; acceleration and tags; start, end and tags;
    // start, end, acceleration and tags.
    switch (params.size()) {
      case 1:
        tags = params[0];
        break;
      case 2:
        animationAccel = Real(params[0]);
        tags = params[1];
        break;
      case 3:
        animationStart = TruncatedInt(Real(params[0]));
        animationEnd = TruncatedInt(Real(params[1]));
        tags = params[2];
        break;
      case 4:
        animationStart = Int(params[0]);
        animationEnd = Int(params[1]);
        animationAccel = Real(params[2]);
        tags = params[3];
        break;
      default:
        break;
    }
    ++animationDepth_;
    ParseOverrideTags(sub, tags, style, base, true);
    --animationDepth_;
    sub->isAnimated = true;
  } else if (name == L"k" || name == L"kf" || name == L"K" || name == L"ko") {
    karaokeType = name == L"k" ? 0 : name == L"ko" ? 2 : 1;
    // Each syllable starts where the last one ended, with lengths in hundredths of a second: after
    // an end of 200, \k50 runs from 200 to 700. A bare tag lasts 1000.
    karaokeStart = karaokeEnd;
    karaokeEnd = SaturatedAdd(karaokeEnd, empty ? 1000 : int64_t(Int(arg)) * 10);
  } else if (name == L"kt") {
    // Moves the karaoke clock to an absolute time; with start and end equal, the next k tag begins
    // there.
    karaokeStart = karaokeEnd = empty ? 0 : SaturatedAdd(0, int64_t(Int(arg)) * 10);
  } else if (name == L"p") {
    const int v = Int(arg);
    drawingLevel = v >= 1 ? v : 0;
  } else if (name == L"pbo") {
    drawingBaseline = Int(arg);
  }
}

// Four parameters make a rectangle, one or two a drawn shape; other counts are ignored. A later
// rectangle replaces the earlier one or blends from it, while the first drawn shape stays.
void CRenderedTextSubtitle::ApplyClip(CSubtitle* sub, const std::vector<std::wstring>& params, bool inverse,
                                      bool animate) {
  if (params.size() == 4) {
    sub->inverseClip = inverse;
    // With relativeTo 1 the rectangle moves with the corner of the video; the shift by 3 turns
    // eighths into whole pixels.
    const double ox = sub->relativeTo == 1 ? videoRect.left >> 3 : 0;
    const double oy = sub->relativeTo == 1 ? videoRect.top >> 3 : 0;
    const RECT old = sub->clipRect;
    sub->clipRect.left = TruncatedInt(Animate(Int(params[0]) * sub->scaleX + ox, old.left, animate));
    sub->clipRect.top = TruncatedInt(Animate(Int(params[1]) * sub->scaleY + oy, old.top, animate));
    sub->clipRect.right = TruncatedInt(Animate(Int(params[2]) * sub->scaleX + ox, old.right, animate));
    sub->clipRect.bottom = TruncatedInt(Animate(Int(params[3]) * sub->scaleY + oy, old.bottom, animate));
    return;
  }
  if ((params.size() != 1 && params.size() != 2) || sub->clipper) return;
  double divisor = 1;
  if (params.size() == 2) {
    const int s = std::clamp(Int(params[0]), 1, 32);
    // Level s divides coordinates by 2 to the power s - 1: level 4 gives 8, so 80 lands on 10
    // before scaling. The clamp makes levels below 1 divide by 1.
    divisor = std::ldexp(1.0, s - 1);
  }
  // The drawing is the last parameter in both forms. BuildEffectClipper later fades this same mask
  // if an effect asks for it.
  sub->clipper.reset(new CClipper(params.back(), int(screenSize.cx >> 3), int(screenSize.cy >> 3),
                                  sub->scaleX / divisor, sub->scaleY / divisor, inverse));
}

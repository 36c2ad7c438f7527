// Timed-text cues as SSA lines: alignment, fonts, colours, the modifier
// boxes and the text box, from descriptions and boxes written in the test.
#include <gtest/gtest.h>

#include <vector>

#include "tx3g_ssa.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ModBox(const char* type, Bytes payload) {
  const uint32_t size = uint32_t(8 + payload.size());
  Bytes out = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
               uint8_t(type[0]),    uint8_t(type[1]),    uint8_t(type[2]),   uint8_t(type[3])};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

KX3_Tx3gDescription White() {
  KX3_Tx3gDescription d;
  d.font_size = 18;
  d.text_color[0] = d.text_color[1] = d.text_color[2] = d.text_color[3] = 255;
  return d;
}

std::wstring Convert(const std::wstring& text, const KX3_Tx3gDescription& d, const Bytes& boxes = {},
                     int durationMs = 1000, const std::wstring& font = L"Arial", RECT* box = nullptr) {
  Tx3gCue cue;
  cue.text = text;
  cue.modifiers = boxes.data();
  cue.modifierBytes = int(boxes.size());
  cue.durationMs = durationMs;
  RECT r;
  std::wstring line = ConvertTx3gToSsa(cue, d, font, r);
  if (box) *box = r;
  return line;
}

const std::wstring kPrefix = L"0,0,Text,,-2,-2,-2,-2,,{\\clip(0,0,640,480)}";
const std::wstring kWhiteHead =
    L"{\\b0\\i0\\u0}{\\fs18}{\\1cffffff\\1a00}{\\fnArial}{\\an7}{\\2cffffff\\2a00}";

}  // namespace

TEST(Tx3gToSsa, HeadAlignmentFontAndColour) {
  // A plain one-character cue: margins, clip, head and the character.
  EXPECT_EQ(Convert(L"x", White()), kPrefix + kWhiteHead + L"x");
  struct Align {
    int h, v, an;
  };
  for (const Align& a : {Align{0, 0, 7}, Align{1, -1, 2}, Align{-1, 1, 6}, Align{0, -1, 1}, Align{-1, 0, 9}}) {
    KX3_Tx3gDescription d = White();
    d.horizontal_justification = int8_t(a.h);
    d.vertical_justification = int8_t(a.v);
    EXPECT_NE(Convert(L"", d).find(L"{\\an" + std::to_wstring(a.an) + L"}"), std::wstring::npos) << a.h << "," << a.v;
  }
  struct Font {
    const wchar_t* given;
    const wchar_t* used;
  };
  for (const Font& f : {Font{L"SERIF", L"Times New Roman"}, Font{L"sans-serif", L"Arial"},
                        Font{L"Monospace", L"Courier New"}, Font{L"Verdana", L"Verdana"}})
    EXPECT_NE(Convert(L"", White(), {}, 1000, f.given).find(std::wstring(L"{\\fn") + f.used + L"}"), std::wstring::npos);
  // Red, opaque: b g r order, alpha inverted.
  KX3_Tx3gDescription red = White();
  red.text_color[1] = red.text_color[2] = 0;
  EXPECT_NE(Convert(L"", red).find(L"{\\1c0000ff\\1a00}"), std::wstring::npos);
  // Bold and underline flags.
  KX3_Tx3gDescription bold = White();
  bold.face_style_flags = 5;
  EXPECT_EQ(Convert(L"", bold).rfind(L"{\\b1\\i0\\u1}", 0 + kPrefix.size()), kPrefix.size());
}

TEST(Tx3gToSsa, ModifierBoxes) {
  // "styl" from 2 to 5 over three characters is cut to end 3.
  const Bytes styl = ModBox("styl", {0, 1, 0, 2, 0, 5, 0, 1, 2, 24, 0, 255, 0, 255});
  EXPECT_EQ(Convert(L"abc", White(), styl),
            kPrefix + kWhiteHead + L"ab{\\1c00ff00\\1a00}{\\fs24}{\\b0\\i1\\u0}c{\\1cffffff\\1a00}{\\fs18}{\\b0\\i0\\u0}");
  // "blnk" over a 2000 ms cue: three transitions on the first character.
  const std::wstring blink = Convert(L"ab", White(), ModBox("blnk", {0, 0, 0, 2}), 2000);
  EXPECT_NE(blink.find(L"{\\t(0, 750, \\alpha&Hff&)}{\\t(750, 1500, \\alpha&H00&)}{\\t(1500, 2250, \\alpha&Hff&)}a"),
            std::wstring::npos);
  EXPECT_NE(blink.find(L"b{\\alpha}"), std::wstring::npos);
  // "hclr" sets the colour "hlit" uses.
  const Bytes hl = [] {
    Bytes b = ModBox("hclr", {0, 0, 255, 255});
    Bytes h = ModBox("hlit", {0, 1, 0, 2});
    b.insert(b.end(), h.begin(), h.end());
    return b;
  }();
  EXPECT_EQ(Convert(L"abc", White(), hl),
            kPrefix + kWhiteHead + L"a{\\3cff0000\\3a00}{\\bord0.1}b{\\1cffffff\\1a00}{\\bord}c");
  // "krok": start 100, one entry to 600 over character 0.
  const std::wstring k = Convert(L"ab", White(), ModBox("krok", {0, 0, 0, 100, 0, 1, 0, 0, 2, 88, 0, 0, 0, 1}));
  EXPECT_NE(k.find(L"{\\kt10\\kf50}{\\1c000000\\1a"), std::wstring::npos);
  EXPECT_NE(k.find(L"a{\\kt}{\\1cffffff\\1a00}b"), std::wstring::npos);
  // "tbox" replaces the text box.
  RECT box;
  Convert(L"a", White(), ModBox("tbox", {0, 10, 0, 20, 0, 110, 0, 220}), 1000, L"Arial", &box);
  EXPECT_EQ(box.left, 20);
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.right, 220);
  EXPECT_EQ(box.bottom, 110);
  // Boxes that claim more than remains, or less than a header, end the scan.
  for (Bytes bad : {Bytes{0, 0, 0, 200, 's', 't', 'y', 'l', 0, 0}, Bytes{0, 0, 0, 4, 's', 't', 'y', 'l', 0, 0}})
    EXPECT_EQ(Convert(L"x", White(), bad), kPrefix + kWhiteHead + L"x");
  // An unknown box is skipped by its size.
  Bytes skipped = ModBox("abcd", {1, 2, 3});
  const Bytes more = ModBox("hlit", {0, 0, 0, 1});
  skipped.insert(skipped.end(), more.begin(), more.end());
  EXPECT_NE(Convert(L"x", White(), skipped).find(L"{\\bord0.1}x"), std::wstring::npos);
}

TEST(Tx3gToSsa, KaraokeVerticalAndTextBox) {
  KX3_Tx3gDescription karaoke = White();
  karaoke.display_flags = 0x800;
  const std::wstring line = Convert(L"ab\ncd", karaoke, {}, 1500);
  EXPECT_NE(line.find(L"{\\kf50}a"), std::wstring::npos);
  EXPECT_NE(line.find(L"{\\kf50}c"), std::wstring::npos);
  KX3_Tx3gDescription vertical = White();
  vertical.display_flags = 0x20000;
  EXPECT_NE(Convert(L"ab", vertical).find(L"a\\Nb\\N"), std::wstring::npos);

  // An empty text box fills the frame, moved by the translation.
  Tx3gCue cue;
  cue.ty = 400;
  RECT box;
  const std::wstring moved = ConvertTx3gToSsa(cue, White(), L"Arial", box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 400);
  EXPECT_EQ(box.right, 640);
  EXPECT_EQ(box.bottom, 880);
  EXPECT_EQ(moved.substr(0, moved.find(L"{\\b")), L"0,0,Text,,-2,-2,398,-402,,{\\clip(0,400,640,880)}");
}

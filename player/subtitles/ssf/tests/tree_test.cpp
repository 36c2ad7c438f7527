// The ssf definition tree: numbers, booleans and times read as their tables
// say; members merged from type defaults, blocks, references and
// priorities; predefined definitions and their redefinition; the member
// cache never answering from a changed tree; rollback unlinking what it
// deletes; and definitions that would refer to themselves refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ssf_test_util.h"

using namespace ssftest;
using ssf::Definition;

namespace {

std::wstring ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ssf::Exception& e) {
    return e.Message();
  }
  return L"<none>";
}

// The top-level definition of that name after parsing the text.
Definition& Def(ssf::SubtitleFile& file, const wchar_t* name) {
  Definition* d = file.GetDefByName(name);
  if (!d) throw ssf::Exception(L"no definition %ls", name);
  return *d;
}

}  // namespace

// Each row is stored through SetAsValue, which takes the text unchecked, so a bad number shows up
// only when GetAsNumber parses it; SetAsNumber takes the same pair and raises straight away.
TEST(SsfTreeTest, NumbersReadAsTheTableSays) {
  struct Case {
    const wchar_t *value, *unit;
    float want;
    const wchar_t* wantUnit;
    // The sign as written, not the sign of the value: "2" gives 0 and "+2" gives 1, although both
    // read as 2.
    int sign;
    const wchar_t* error;
  };
  // Colons separate base-60 parts: 1:30 is 1 * 60 + 30 = 90, and the empty part of 1::2 is
  // dropped, giving 62 and not 3602. The units ms, m and h are converted to seconds and reported
  // as "s" (500 ms is 0.5), while px passes through unchanged. Hex reading stops at the first
  // character that is no hex digit, so 0x1Fzz is 31.
  const Case cases[] = {
      {L"1:30", L"", 90, L"", 0, nullptr},
      {L"1:30.25", L"", 90.25f, L"", 0, nullptr},
      {L"1.05", L"", 1.05f, L"", 0, nullptr},
      {L"1::2", L"", 62, L"", 0, nullptr},
      {L"500", L"ms", 0.5f, L"s", 0, nullptr},
      {L"2", L"m", 120, L"s", 0, nullptr},
      {L"1", L"h", 3600, L"s", 0, nullptr},
      {L"1.5", L"s", 1.5f, L"s", 0, nullptr},
      {L"3", L"px", 3, L"px", 0, nullptr},
      {L"0x1F", L"", 31, L"", 0, nullptr},
      {L"0x", L"", 0, L"", 0, nullptr},
      {L"0x1Fzz", L"u", 31, L"u", 0, nullptr},
      {L"+2", L"", 2, L"", 1, nullptr},
      {L"-1:30.5", L"", -90.5f, L"", -1, nullptr},
      {L"- 7", L"", -7, L"", -1, nullptr},  // spaces are removed first
      {L"-0x1F", L"", 0, L"", 0, L"hex values must be unsigned"},
      {L"1.2.3", L"", 0, L"", 0, L"invalid number"},
      {L"", L"", 0, L"", 0, L"invalid number"},
      {L":", L"", 0, L"", 0, L"invalid number"},
  };
  ssf::NodeFactory f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.value) + L" " + c.unit));
    Definition* d = f.CreateDef();
    d->SetAsValue(Definition::NumberValue, c.value, c.unit);
    ssf::Number<float> n;
    if (c.error) {
      EXPECT_EQ(ErrorOf([&] { d->GetAsNumber(n); }), c.error);
      // SetAsNumber checks at once.
      EXPECT_EQ(ErrorOf([&] { f.CreateDef()->SetAsNumber(c.value, c.unit); }), c.error);
      continue;
    }
    d->GetAsNumber(n);
    EXPECT_FLOAT_EQ(n.value, c.want);
    EXPECT_EQ(n.unit, c.wantUnit);
    EXPECT_EQ(n.sign, c.sign);
    // Read twice (the second from the memo) and after a change of the text.
    EXPECT_FLOAT_EQ(d->GetAsFloat(), c.want);
  }
  Definition* d = f.CreateDef();
  d->SetAsNumber(L"2.75");
  d->SetAsNumber(L"4.5");
  // The later text has to win over 2.75, and the -2.75 set below must in turn replace the 4.5 that
  // has just been read here.
  EXPECT_FLOAT_EQ(d->GetAsFloat(), 4.5f);
  ssf::Number<int32_t> i;
  d->SetAsNumber(L"-2.75");
  // Conversion to an integer drops the fraction towards zero: -2.75 becomes -2, not -3.
  d->GetAsNumber(i);
  EXPECT_EQ(i.value, -2);
  ssf::Number<uint32_t> u;
  // 4000000000 is above the int32_t limit of 2147483647, so an unsigned read that went through a
  // signed 32-bit value would fail here.
  d->SetAsNumber(L"4000000000");
  d->GetAsNumber(u);
  EXPECT_EQ(u.value, 4000000000u);
}

TEST(SsfTreeTest, TextsConstantsAndBooleans) {
  ssf::NodeFactory f;
  Definition* text = f.CreateDef();
  text->SetAsValue(Definition::StringValue, L"bold");
  Definition* none = f.CreateDef();
  ssf::NameMap<float> weights;
  // A text value counts as a number only through a table of constants passed to the read: with it
  // "bold" is 700, without it the same definition raises.
  weights[L"bold"] = 700;
  EXPECT_FLOAT_EQ(text->GetAsFloat(&weights), 700);
  EXPECT_EQ(ErrorOf([&] { text->GetAsFloat(); }), L"expected number");
  EXPECT_EQ(ErrorOf([&] { none->GetAsFloat(&weights); }), L"expected value type");
  EXPECT_EQ(ErrorOf([&] { none->GetAsString(); }), L"expected value type");
  EXPECT_EQ(text->GetAsString(), L"bold");

  struct Case {
    const wchar_t* text;
    int want;  // -1: raises
  };
  const Case booleans[] = {{L"true", 1}, {L"on", 1}, {L"yes", 1}, {L"1", 1},   {L"false", 0}, {L"off", 0},
                           {L"no", 0},   {L"0", 0},  {L"Yes", -1}, {L"", -1}, {L"2", -1},     {L" yes", -1}};
  for (const Case& c : booleans) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    Definition* d = f.CreateDef();
    d->SetAsValue(Definition::StringValue, c.text);
    if (c.want < 0)
      EXPECT_EQ(ErrorOf([&] { d->GetAsBoolean(); }), L"expected boolean");
    else
      EXPECT_EQ(d->GetAsBoolean(), c.want == 1);
  }
  // Whatever the value type: a number 1 is true.
  Definition* one = f.CreateDef();
  one->SetAsNumber(L"1");
  EXPECT_TRUE(one->GetAsBoolean());
}

TEST(SsfTreeTest, SplitLists) {
  // The fourth argument chooses how parts are cleaned. Left out, parts are trimmed and empty ones
  // dropped, so this text yields a, b and c; with 1 empty parts are dropped but blanks stay; with
  // 2 empty parts are kept, so "a,,b," has four, counting the one after the last comma.
  ssf::SplitList trimmed(L" a , b,, c ", L',');
  ASSERT_EQ(trimmed.size(), 3u);
  EXPECT_EQ(trimmed.GetString(1), L"b");
  ssf::SplitList raw(L" a , b,, c ", L',', 1);
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw.GetString(0), L" a ");
  ssf::SplitList all(L"a,,b,", L',', 2);
  EXPECT_EQ(all.size(), 4u);
  ssf::SplitList limited(L"1::2::3", L"::", 0, 2);
  ASSERT_EQ(limited.size(), 2u);
  EXPECT_FLOAT_EQ(limited.GetFloat(1), 2);
  ssf::SplitList words(L"x 1.5", L' ');
  EXPECT_FLOAT_EQ(words.GetFloat(0), 0);  // no number reads 0
  EXPECT_FLOAT_EQ(words.GetFloat(1), 1.5f);
  EXPECT_EQ(ErrorOf([&] { words.GetString(2); }), L"Index out of bounds");
}

TEST(SsfTreeTest, TimesAcrossSubtitles) {
  ssf::SubtitleFile file;
  // A signed start counts from the last stop under the same id, and a signed stop from its own
  // start: b runs from 10 + 2 = 12 to 12 + 3 = 15, and c starts at 15 + 1 = 16. The id "other" has
  // a separate count from 0, so d runs from 1 to 2. In e the scale applies to the bare number
  // (1500 * 0.001 = 1.5) but not to 1500ms, which has a unit.
  ASSERT_EQ(Parse(file, L"subtitle#a {time {start: 8; stop: 10;}; @ {a};};\n"
                        L"subtitle#b {time {start: +2; stop: +3;}; @ {b};};\n"
                        L"subtitle#c {time {start: +1; stop: 20;}; @ {c};};\n"
                        L"subtitle#d {time {id: \"other\"; start: +1; stop: +1;}; @ {d};};\n"
                        L"subtitle#e {time {scale: 0.001; start: 1500; stop: 1500ms;}; @ {e};};\n"
                        L"subtitle#f {time {start: 1:00; stop: 1m;}; @ {f};};\n"),
            L"");
  struct Want {
    const wchar_t* name;
    float start, stop;
  };
  const Want want[] = {{L"a", 8, 10}, {L"b", 12, 15}, {L"c", 16, 20}, {L"d", 1, 2}, {L"e", 1.5f, 1.5f}, {L"f", 60, 60}};
  // One map is carried through the whole loop, as GetAsTime reads the previous stop from it and
  // stores the new one; the rows of want must therefore stay in the order of the text.
  ssf::NameMap<float> offsets;
  for (const Want& w : want) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(w.name)));
    ssf::TimeSpan t;
    ASSERT_TRUE(Def(file, w.name).GetAsTime(t, offsets));
    EXPECT_FLOAT_EQ(t.start.value, w.start);
    EXPECT_FLOAT_EQ(t.stop.value, w.stop);
  }
  EXPECT_FLOAT_EQ(offsets[L"0"], 60);
  EXPECT_FLOAT_EQ(offsets[L"other"], 2);
  // No time block: false. A time that is not a number raises.
  ASSERT_EQ(Parse(file, L"subtitle#x {@ {x};}; subtitle#y {time {start: \"soon\"; stop: 2;};};"), L"");
  ssf::TimeSpan t;
  EXPECT_FALSE(Def(file, L"x").GetAsTime(t, offsets));
  EXPECT_EQ(ErrorOf([&] { Def(file, L"y").GetAsTime(t, offsets); }), L"expected number");
  // Named constants (the "startstop" time).
  ASSERT_EQ(Parse(file, L"subtitle#z {time: startstop; @ {z};};"), L"");
  ssf::NameMap<float> constants;
  constants[L"start"] = 0;
  constants[L"stop"] = 7;
  ASSERT_TRUE(Def(file, L"z").GetAsTime(t, offsets, &constants));
  EXPECT_FLOAT_EQ(t.stop.value, 7);
}

TEST(SsfTreeTest, MembersMergeByDefaultsReferencesAndPriorities) {
  ssf::SubtitleFile file;
  // box#box bears the name of its own type, which makes it the defaults for the other boxes. In
  // weights the ! member wins with 9 although size: 3 and *size: 4 come after it: order decides
  // only between equal priorities.
  ASSERT_EQ(Parse(file, L"box#box {size: 1; edge: \"thin\"; color: red;};\n"
                        L"#lender {size: 5; extra {a: 1;};};\n"
                        L"box#plain {};\n"
                        L"box#lent: lender;\n"
                        L"box#own {size: 2;} lender;\n"  // the lender's value comes later and wins
                        L"box#weights {!size: 9; size: 3; *size: 4;};\n"
                        L"box#acc {extra {b: 2;}; extra {c: 3;};};\n"
                        L"box#inner {color {a: 7;};};\n"),
            L"");
  struct Case {
    const wchar_t* name;
    float size;
  };
  for (const Case& c : {Case{L"plain", 1}, Case{L"lent", 5}, Case{L"own", 5}, Case{L"weights", 9}}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    EXPECT_FLOAT_EQ(Def(file, c.name)[L"size"].GetAsFloat(), c.size);
    EXPECT_EQ(Def(file, c.name)[L"edge"].GetAsString(), L"thin");  // the type's defaults
  }
  // Members after the last value accumulate.
  Definition& extra = Def(file, L"acc")[L"extra"];
  EXPECT_FALSE(extra.IsValue());
  EXPECT_FALSE(extra[L"a"].IsValue());
  EXPECT_FLOAT_EQ(extra[L"b"].GetAsFloat(), 2);
  EXPECT_FLOAT_EQ(extra[L"c"].GetAsFloat(), 3);
  // A block's member merges over the referenced colour's.
  Definition& color = Def(file, L"inner")[L"color"];
  EXPECT_FLOAT_EQ(color[L"a"].GetAsFloat(), 7);
  EXPECT_FLOAT_EQ(color[L"r"].GetAsFloat(), 255);
  // An absent member is an empty definition.
  Definition& absent = Def(file, L"plain")[L"nothing"];
  EXPECT_FALSE(absent.IsValue());
  EXPECT_TRUE(absent.m_nodes.empty());
  // The predefined subtitle defaults reach every subtitle.
  ASSERT_EQ(Parse(file, L"subtitle#s {};"), L"");
  Definition& font = Def(file, L"s")[L"style"][L"font"];
  EXPECT_EQ(font[L"face"].GetAsString(), L"Arial");
  EXPECT_FLOAT_EQ(font[L"color"][L"g"].GetAsFloat(), 255);
  EXPECT_FLOAT_EQ(Def(file, L"s")[L"style"][L"shadow"][L"color"][L"a"].GetAsFloat(), 128);
  EXPECT_EQ(Def(file, L"s")[L"style"][L"placement"][L"align"][L"v"].GetAsString(), L"bottom");
}

TEST(SsfTreeTest, PredefinedDefinitionsAndRedefinition) {
  ssf::SubtitleFile file;
  // Same type: allowed; the definition is dumped from then on.
  ASSERT_EQ(Parse(file, L"color#white {a: 1;};"), L"");
  EXPECT_FLOAT_EQ(Def(file, L"white")[L"a"].GetAsFloat(), 1);
  EXPECT_FLOAT_EQ(Def(file, L"white")[L"r"].GetAsFloat(), 255);  // its members stay
  // The dump holds only what the text added: the predefined r can be read above but is not written
  // out.
  EXPECT_EQ(Dump(file), L"color#white: {\n    a: 1;\n};\n\n");
  EXPECT_EQ(Parse(file, L"#white {a: 1;};"), L"cannot redefine type of white to ?");
  EXPECT_EQ(Parse(file, L"align#white {};"), L"cannot redefine type of white to align");
  // x comes from the text and not from the predefined set, so a second definition of it is
  // refused.
  EXPECT_EQ(Parse(file, L"#x: white; color#x {};"), L"redefinition of 'x' is not allowed");
  // Without a file only the predefined definitions: nothing is dumped.
  ASSERT_EQ(Parse(file, L" ;; ;"), L"");
  EXPECT_EQ(Dump(file), L"");
  EXPECT_TRUE(Def(file, L"subtitle").m_predefined);
}

TEST(SsfTreeTest, CachedMembersFollowChanges) {
  ssf::SubtitleFile file;
  ASSERT_EQ(Parse(file, L"#lender {size: 1;}; box#b: lender;"), L"");
  Definition& b = Def(file, L"b");
  Definition& size = b[L"size"];
  EXPECT_FLOAT_EQ(size.GetAsFloat(), 1);
  // A change below a referenced definition reaches the member merged before.
  Definition& lender = Def(file, L"lender");
  ssf::Reference* block = file.CreateRef(&lender);
  // The new block follows the one lender was parsed with, so its size 2 overrides the earlier 1.
  file.CreateDef(block, L"size")->SetAsNumber(L"2");
  EXPECT_EQ(&b[L"size"], &size);  // the same object, merged again
  EXPECT_FLOAT_EQ(size.GetAsFloat(), 2);
  // Held members of members are brought up to date too.
  ASSERT_EQ(Parse(file, L"#c {v {x: 1;};}; box#d: c;"), L"");
  Definition& v = Def(file, L"d")[L"v"];
  Definition& x = v[L"x"];
  // The change is made in c, while v was merged for d: both v and the x held from it have to
  // notice a change in a definition that d only refers to.
  file.GetDefByName(L"c")->SetChildAsValue(L"v.x", Definition::NumberValue, L"5");
  EXPECT_FLOAT_EQ(v[L"x"].GetAsFloat(), 5);
  EXPECT_FLOAT_EQ(x.GetAsFloat(), 5);
}

TEST(SsfTreeTest, RollbackRestoresTheCommittedTree) {
  ssf::SubtitleFile file;
  ASSERT_EQ(Parse(file, L"subtitle#s {time {start: 1; stop: 2;}; @ {text};};"), L"");
  Definition& s = Def(file, L"s");
  Definition& text = s[L"@"];
  // The block that holds @ is the body of s, so definitions added to it become members of s.
  ssf::Reference* block = text.m_parent->AsReference();
  ASSERT_NE(block, nullptr);
  const std::wstring before = Dump(file);
  const size_t children = block->m_nodes.size();
  EXPECT_FLOAT_EQ(s[L"time"][L"start"].GetAsFloat(), 1);

  // Commit sets the point that Rollback returns to; everything created from here on has to
  // disappear.
  file.Commit();
  Definition* v = file.CreateDef(block, L"", L"", ssf::PriorityNormal);
  ssf::WCharInputStream refs(L"i {time {start: 5;}; extra: 1;}");
  file.ParseRefs(refs, v, L",;]");
  Definition* named = file.CreateDef(block, L"time", L"later", ssf::PriorityHigh);
  named->SetChildAsNumber(L"start", L"9");
  EXPECT_FLOAT_EQ(s[L"time"][L"start"].GetAsFloat(), 9);  // the high-priority time wins now
  EXPECT_GT(block->m_nodes.size(), children);

  file.Rollback();
  EXPECT_EQ(block->m_nodes.size(), children);
  EXPECT_EQ(block->FindChild(L"later"), nullptr);
  EXPECT_EQ(file.GetDefByName(L"later"), nullptr);
  EXPECT_EQ(Dump(file), before);
  // This member was last merged from the definition now deleted, so the old 1 returns only if it
  // is merged again.
  EXPECT_FLOAT_EQ(s[L"time"][L"start"].GetAsFloat(), 1);
  std::vector<Definition*> defs;
  s.GetChildDefs(defs, L"time");
  EXPECT_EQ(defs.size(), 1u);
  // A second rollback finds nothing left to delete.
  file.Rollback();
  EXPECT_EQ(Dump(file), before);
}

TEST(SsfTreeTest, SelfReferenceIsRefused) {
  struct Case {
    const wchar_t* text;
    const wchar_t* error;
  };
  // An empty error means that the text parses. In the third row w2 already refers to white, so
  // letting white refer to w2 would close the loop white, w2, white. In the second row the
  // redefinition of a is refused before the loop it would make is reported.
  const Case cases[] = {
      {L"#x: x;", L"Error (Ln 1 Col 5): circular reference to 'x'"},
      {L"#a {}; #b: a; #c: b;\ncolor#a: c;", L"redefinition of 'a' is not allowed"},
      // Through a predefined definition, which may gain members later.
      {L"#w2: white;\ncolor#white: w2;", L"Error (Ln 2 Col 16): circular reference to 'w2'"},
      {L"#w2 {x: white;}; #w3: w2;\ncolor#white: w3;", L""},  // inside a block: no member of white's
      {L"#x {#y: x;};", L""},  // x's block may refer to x: blocks are not followed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(ParseError(c.text), c.error);
  }
  ssf::NodeFactory f;
  Definition* a = f.CreateDef(nullptr, L"t", L"a");
  Definition* b = f.CreateDef(nullptr, L"t", L"b");
  a->AddTail(b);
  EXPECT_EQ(ErrorOf([&] { b->AddTail(a); }), L"circular reference to 'a'");
  EXPECT_EQ(ErrorOf([&] { a->AddTail(a); }), L"circular reference to 'a'");
  std::vector<Definition*> defs;
  // Refused links must leave no trace: had either call joined the definitions into a loop, this
  // walk would not finish.
  a->GetChildDefs(defs);  // ends
}

TEST(SsfTreeTest, SetChildByPath) {
  ssf::NodeFactory f;
  Definition* d = f.CreateDef(nullptr, L"subtitle", L"s");
  // The first call creates the missing time level and the second reuses it, which is why the dump
  // has one time block.
  d->SetChildAsNumber(L"time.start", L"1.000", L"s");
  d->SetChildAsNumber(L"time.stop", L"2.500", L"s");
  EXPECT_FLOAT_EQ(d->GetChild(L"time").GetChild(L"stop").GetAsFloat(), 2.5f);
  // Numbers are dumped as they were written, so 1.000 keeps its zeros.
  EXPECT_EQ(DumpOf(*d), L"subtitle#s: {\n    time: {\n        start: 1.000s;\n        stop: 2.500s;\n    };\n};\n\n");
  EXPECT_EQ(ErrorOf([&] { d->SetChildAsNumber(L"time.start", L"1.2.3"); }), L"invalid number");
}

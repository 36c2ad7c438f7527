// The ssf file parser: every error of the grammar with its exact text and
// position, the readers' accepted forms, the edge cases of the grammar, and
// parse -> dump -> parse giving the same dump (fixtures in all three
// encodings read the same).
#include <gtest/gtest.h>

#include "ssf_test_util.h"

using namespace ssftest;
using ssf::Definition;

namespace {

// Reaches the item readers the grammar only calls when it has seen their
// first character.
class ItemReader : public ssf::SubtitleFile {
 public:
  using ssf::File::ParseNumber;
  using ssf::File::ParseQuotedString;
};

// Throws on an unknown name, so a missing definition stops the test with that name instead of a
// null dereference. The reference belongs to `file` and must not outlive it.
Definition& Def(ssf::SubtitleFile& file, const wchar_t* name) {
  Definition* d = file.GetDefByName(name);
  if (!d) throw ssf::Exception(L"no definition %ls", name);
  return *d;
}

// Returns the error text, or an empty string on success. The stream is opened inside the try, so a
// failure to open is reported the same way as a parse error.
std::wstring ParseFile(ssf::SubtitleFile& file, const std::string& fixture) {
  try {
    ssf::FileInputStream s(Fixture(fixture).c_str());
    file.Parse(s);
  } catch (const ssf::Exception& e) {
    return e.Message();
  }
  return L"";
}

}  // namespace

TEST(SsfParserTest, ErrorsWithTheirPositions) {
  struct Case {
    std::wstring text, message;
  };
  // Lines count from 1 and columns from 0. The column is where the reader stood when it gave up:
  // the second dot of "a: 1.2.3;" is at 6, while an unknown name is reported after its last
  // letter, at 10 in "a: nothere;". Messages are compared whole, spelling included, so a wording
  // change in the parser must be repeated here.
  const Case cases[] = {
      {L"a: 1;\n= 2;", L"Error (Ln 2 Col 1): syntax error"},
      {L".a: 1;", L"Error (Ln 1 Col 0): 'type' cannot be an empty string"},
      {L"a.: 1;", L"Error (Ln 1 Col 2): unexpected dot after type 'a'"},
      {L"a..b: 1;", L"Error (Ln 1 Col 2): unexpected dot after type 'a'"},
      {L"a.1b: 1;", L"Error (Ln 1 Col 2): 'type' cannot start with a number"},
      {L"1a: 1;", L"Error (Ln 1 Col 0): 'type' cannot start with a number"},
      {L"a@: 1;", L"Error (Ln 1 Col 1): unexpected @ in 'type'"},
      {L"a.@: 1;", L"Error (Ln 1 Col 2): unexpected dot after type 'a'"},
      {L"a#1x: 1;", L"Error (Ln 1 Col 2): 'name' cannot start with a number"},
      {L"a: \"x\ny\";", L"Error (Ln 2 Col 1): qouted string terminated unexpectedly by a new-line character"},
      {L"a: \"x\\", L"Error (Ln 1 Col 6): qouted string terminated unexpectedly by EOS"},
      {L"a: 'xy", L"Error (Ln 1 Col 6): unterminated quoted string"},
      {L"a: \"http://x\";", L"Error (Ln 1 Col 14): unterminated quoted string"},  // "//" opens a comment
      {L"a: 1.2.3;", L"Error (Ln 1 Col 6): unexpected character '.' in number"},
      {L"a: +0x1F;", L"Error (Ln 1 Col 5): unexpected character 'x' in number"},
      {L"a: 1e5;", L"Error (Ln 1 Col 4): unexpected character 'e' in number"},
      {L"a: 0x.5;", L"Error (Ln 1 Col 5): unexpected character '.' in number"},
      {L"a: 1-2;", L"Error (Ln 1 Col 4): unexpected character '-' in number"},
      {L"a: +;", L"invalid number"},  // the check of the number text, without position
      {L"@: x;", L"Error (Ln 1 Col 3): expected '{'"},
      {L"@ {a\\", L"Error (Ln 1 Col 5): block terminated unexpectedly by EOS"},
      {L"@ {a{b}", L"Error (Ln 1 Col 7): unterminated block"},
      {L"a: nothere;", L"Error (Ln 1 Col 10): cannot find definition of 'nothere'"},
      {L"a: later; #later: 1;", L"Error (Ln 1 Col 8): cannot find definition of 'later'"},
      {L"#x {#y: 1;}; #z: y;", L"Error (Ln 1 Col 18): cannot access 'y' from here"},
      {L"a: white %;", L"Error (Ln 1 Col 9): unexpected character '%'"},
      {L"a: white\n  ]", L""},  // a terminator ends the list; "]" then ends nothing
      {L"#x: 1; #x: 2;", L"redefinition of 'x' is not allowed"},
      {L"#x: x;", L"Error (Ln 1 Col 5): circular reference to 'x'"},
  };
  for (const Case& c : cases) {
    // Printed in escaped form, so that a case with line breaks stays readable in the failure
    // output.
    SCOPED_TRACE(testing::PrintToString(c.text));
    const std::wstring got = ParseError(c.text);
    // An empty message does not stand for success: the "]" case must still fail with a syntax
    // error, only its position is left open.
    if (c.message.empty())
      EXPECT_NE(got.find(L"syntax error"), std::wstring::npos) << testing::PrintToString(got);
    else
      EXPECT_EQ(got, c.message);
  }

  // Errors the grammar cannot reach from a file, raised by the readers.
  ItemReader file;
  // Even an empty text brings in the predefined definitions, which is what lets "white" below name
  // something.
  ASSERT_EQ(Parse(file, L""), L"");
  // One definition serves all the direct cases and is captured by the lambdas, so it must stay in
  // scope until the loop below is done.
  Definition* def = file.CreateDef();
  struct Direct {
    std::function<void(ssf::InputStream&)> read;
    const wchar_t *text, *message;
  };
  const Direct direct[] = {
      {[&](ssf::InputStream& s) { file.ParseQuotedString(s, def); }, L"x", L"Error (Ln 1 Col 0): expected qouted string"},
      {[&](ssf::InputStream& s) { file.ParseNumber(s, def); }, L"g", L"Error (Ln 1 Col 0): invalid number"},
      {[&](ssf::InputStream& s) {
         // The value has to be set first: the error under test arises only when a reference meets
         // a definition that already holds one.
         def->SetAsValue(Definition::StringValue, L"v");
         file.ParseRefs(s, def);
       },
       L"white", L"Error (Ln 1 Col 0): cannot mix references with other values"},
  };
  for (const Direct& d : direct) {
    ssf::WCharInputStream s(d.text);
    try {
      d.read(s);
      // Without this a reader that stopped throwing would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const ssf::Exception& e) {
      EXPECT_EQ(e.Message(), d.message);
    }
  }
}

// Checks the stored text rather than computed numbers, since conversion happens only when a value
// is read through GetAsNumber. Two layers of escapes apply to the input, first those of C++ and
// then those of ssf.
TEST(SsfParserTest, ValuesAsWritten) {
  ssf::SubtitleFile file;
  ASSERT_EQ(Parse(file, L"#q1: 'say \"hi\"'; #q2: \"it's\"; #q3: \"a\\\nb\\\\c\\\"\";\n"
                        L"#n1: 0x1F; #n2: +2; #n3: -1:30.5; #n4: 1.5s; #n5: 12 px; #n6 = 3; #n7 := 4;\n"
                        L"@#t: {a\\}b{c}d};\n"
                        L"*x#low: 1; !x#high: 1;\n"
                        L"#inf: white; #empty: ;\n"
                        L"a.b.c#deep: 7;\n"
                        L"} #after: 1;"),
            L"");
  EXPECT_EQ(Def(file, L"q1").GetAsString(), L"say \"hi\"");
  EXPECT_EQ(Def(file, L"q2").GetAsString(), L"it's");
  // A backslash before a line break keeps the break in the string, whereas a bare one is an error
  // in the test above.
  EXPECT_EQ(Def(file, L"q3").GetAsString(), L"a\nb\\c\"");
  struct Number {
    const wchar_t *name, *value, *unit;
  };
  // The value keeps its sign, hex prefix and colon as written; only the unit is split off, and the
  // blank in "12 px" belongs to neither part.
  for (const Number& n : {Number{L"n1", L"0x1F", L""}, Number{L"n2", L"+2", L""}, Number{L"n3", L"-1:30.5", L""},
                          Number{L"n4", L"1.5", L"s"}, Number{L"n5", L"12", L"px"}, Number{L"n6", L"3", L""},
                          Number{L"n7", L"4", L""}}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(n.name)));
    Definition& d = Def(file, n.name);
    EXPECT_TRUE(d.IsValue(Definition::NumberValue));
    EXPECT_EQ(d.m_value, n.value);
    EXPECT_EQ(d.m_unit, n.unit);
  }
  EXPECT_TRUE(Def(file, L"t").IsValue(Definition::BlockValue));
  // A block is kept raw: the escape stays in the value, the escaped brace does not close the
  // block, and the inner pair is balanced and passes through.
  EXPECT_EQ(Def(file, L"t").m_value, L"a\\}b{c}d");
  EXPECT_EQ(Def(file, L"low").m_priority, ssf::PriorityLow);
  EXPECT_EQ(Def(file, L"high").m_priority, ssf::PriorityHigh);
  // A name-only definition takes the type of what it refers to.
  EXPECT_EQ(Def(file, L"inf").m_type.str(), L"color");
  // The flag records that "color" came from the reference to white and was not written in the
  // text.
  EXPECT_TRUE(Def(file, L"inf").m_autotype);
  // An empty right side still creates the definition, but with neither a value nor members.
  EXPECT_FALSE(Def(file, L"empty").IsValue());
  EXPECT_TRUE(Def(file, L"empty").m_nodes.empty());
  // a.b.c: the path is nested blocks.
  Definition& deep = Def(file, L"deep");
  ASSERT_NE(deep.m_parent, nullptr);
  // Takes two steps up, because the node directly above a definition is not the enclosing
  // definition itself but one that lies in it.
  Definition* b = deep.m_parent->m_parent->AsDefinition();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_type.str(), L"b");
  // In a path the name belongs to the last element only, so b exists without a written name.
  EXPECT_TRUE(b->IsNameUnknown());
  // A "}" without an opening brace ends the file.
  EXPECT_EQ(file.GetDefByName(L"after"), nullptr);
}

TEST(SsfParserTest, DumpReadsBack) {
  struct Case {
    const char* name;
    std::wstring text;
  };
  const Case cases[] = {
      {"values", L"#s: \"quote \\\" back \\\\ slash /\\/no /\\*comment\\\nline\"; #n: 1 em; #h: 0x1 a; #u: 500ms; "
                 L"#t: 1:30.25; @#b: {x\\}y{z}};"},
      {"tree", L"*box#a {size: 1; !edge: \"e\"; inner {deep {x: 1;};};}; box#b: a {size: 2;} white; #c: b;"},
      {"paths", L"a.b.c#p: 1; a.b {c: 2;};"},
      // A predefined name redefined later in the file moves to its place there.
      {"redefined", L"style#bold {font.weight: 700;}; #b: bold; #x: b;"},
      {"empty", L"#e: ; #f: e;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two separate files, so the second can know only what the dump told it.
    ssf::SubtitleFile first, second;
    ASSERT_EQ(Parse(first, c.text), L"");
    const std::wstring dump = Dump(first);
    ASSERT_EQ(Parse(second, dump), L"") << testing::PrintToString(dump);
    // The dump is compared with its own second generation, not with the source text, whose layout
    // it is free to change.
    EXPECT_EQ(Dump(second), dump);
  }
  // The values survive the trip.
  ssf::SubtitleFile first, second;
  // Needed besides the loop above: a value lost in the first dump would be missing from both
  // dumps, and they would still agree. The names listed below are those defined in the "values"
  // case, which therefore has to stay first in the table.
  ASSERT_EQ(Parse(first, cases[0].text), L"");
  ASSERT_EQ(Parse(second, Dump(first)), L"");
  for (const wchar_t* name : {L"s", L"n", L"h", L"u", L"t", L"b"}) {
    EXPECT_EQ(Def(second, name).m_value, Def(first, name).m_value) << name;
    EXPECT_EQ(Def(second, name).m_unit, Def(first, name).m_unit) << name;
  }
}

TEST(SsfParserTest, FixturesInEveryEncodingReadTheSame) {
  for (const char* base : {"styles", "subtitles", "grammar"}) {
    SCOPED_TRACE(base);
    std::wstring dumps[3];
    const char* encodings[] = {"utf8", "utf16le", "utf16be"};
    for (int e = 0; e < 3; ++e) {
      ssf::SubtitleFile file;
      // An assertion, since a dump of a file that failed to parse would only produce misleading
      // differences further down.
      ASSERT_EQ(ParseFile(file, std::string(base) + "." + encodings[e] + ".ssf"), L"") << encodings[e];
      dumps[e] = Dump(file);
      // parse -> dump -> parse
      ssf::SubtitleFile again;
      // Repeated for each encoding, so the round trip is tested on full fixtures as well as on the
      // short texts above.
      ASSERT_EQ(Parse(again, dumps[e]), L"");
      EXPECT_EQ(Dump(again), dumps[e]);
    }
    // Guards the two comparisons below, which three empty dumps would also satisfy.
    EXPECT_FALSE(dumps[0].empty());
    EXPECT_EQ(dumps[1], dumps[0]);
    EXPECT_EQ(dumps[2], dumps[0]);
  }
  ssf::SubtitleFile file;
  // The encoding is not guessed: a file without a byte order mark is refused, and the message
  // carries no position.
  EXPECT_EQ(ParseFile(file, "nobom.ssf"), L"unknown character encoding, missing BOM");
}

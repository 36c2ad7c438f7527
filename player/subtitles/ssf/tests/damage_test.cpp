// Hostile ssf input: mutated and truncated fixtures, 10^5 nested blocks and
// type paths, 10 MB strings and blocks, long chains and diamonds of
// references. Each parse (and the reads a player makes afterwards) ends
// normally or with ssf::Exception: never a crash, a hang or an unbounded
// allocation. QM_SSF_DAMAGE_ROUNDS raises the rounds per fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "ssf_test_util.h"

using namespace ssftest;

namespace {

using Bytes = std::vector<uint8_t>;

// Parses and then reads what the splitter reads: every subtitle's time,
// text and dump. True when no exception escaped the parse.
bool Exercise(const Bytes& bytes) {
  ssf::SubtitleFile file;
  BytesStream s(bytes);
  try {
    file.Parse(s);
  } catch (const ssf::Exception&) {
    return false;
  }
  ssf::NameMap<float> offsets;
  for (ssf::Node* node : file.GetRoot()->m_nodes) {
    ssf::Definition* def = node->AsDefinition();
    if (!def) continue;
    try {
      ssf::TimeSpan t;
      if (def->IsType(L"subtitle")) def->GetAsTime(t, offsets);
      def->GetChild(L"@").IsValue();
      def->GetChild(L"style").GetChild(L"font").GetChild(L"size").IsValue();
    } catch (const ssf::Exception&) {
    }
    DumpOf(*def);
  }
  Dump(file);
  return true;
}

Bytes ReadFixture(const std::string& name) {
  const std::vector<unsigned char> b = qmtest::ReadFileBytes(Fixture(name));
  return Bytes(b.begin(), b.end());
}

Bytes Mutate(const Bytes& good, std::mt19937& rng) {
  Bytes b = good;
  static const char kSyntax[] = "{}[];:=#@\"'\\/*.+-0x\n ";
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && b.size() > 4; ++e) {
    const size_t at = 3 + rng() % (b.size() - 3);
    switch (rng() % 5) {
      case 0: b.resize(at); break;
      case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
      case 2: b[at] = uint8_t(kSyntax[rng() % (sizeof(kSyntax) - 1)]); break;
      case 3: b.erase(b.begin() + ptrdiff_t(at)); break;
      case 4: b.insert(b.begin() + ptrdiff_t(at), uint8_t(kSyntax[rng() % (sizeof(kSyntax) - 1)])); break;
    }
  }
  return b;
}

Bytes Utf8(const std::string& text) {
  Bytes b = {0xEF, 0xBB, 0xBF};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

}  // namespace

TEST(SsfDamageTest, MutatedAndTruncatedFixtures) {
  int rounds = 300;
  if (const char* env = getenv("QM_SSF_DAMAGE_ROUNDS")) rounds = std::max(1, atoi(env));
  std::mt19937 rng(5150);
  for (const char* name : {"styles.utf8.ssf", "subtitles.utf8.ssf", "grammar.utf8.ssf", "subtitles.utf16le.ssf",
                           "grammar.utf16be.ssf"}) {
    SCOPED_TRACE(name);
    const Bytes good = ReadFixture(name);
    ASSERT_GT(good.size(), 100u);
    EXPECT_TRUE(Exercise(good));
    for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 97) Exercise(Bytes(good.begin(), good.begin() + ptrdiff_t(cut)));
    for (int r = 0; r < rounds; ++r) Exercise(Mutate(good, rng));
  }
}

TEST(SsfDamageTest, DeepNestingIsRefused) {
  const int n = 100000;
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"blocks", [] {
         std::string t = "a: ";
         for (int i = 0; i < n; ++i) t += "{a: ";
         return t;
       }()},
      {"named blocks", [] {
         std::string t;
         for (int i = 0; i < n; ++i) t += "a {";
         return t;
       }()},
      {"type path", [] {
         std::string t = "a";
         for (int i = 0; i < n; ++i) t += ".a";
         return t + ": 1;";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ssf::SubtitleFile file;
    BytesStream s(Utf8(c.text));
    try {
      file.Parse(s);
      ADD_FAILURE() << "accepted";
    } catch (const ssf::Exception& e) {
      EXPECT_NE(e.Message().find(L"blocks nested too deeply"), std::wstring::npos);
    }
  }
  // A text block may nest as deep as it likes: it is only text.
  EXPECT_TRUE(Exercise(Utf8("@#t: " + std::string(n, '{') + std::string(n + 1, '}') + ";")));
  // Nesting up to the bound is fine.
  std::string ok;
  for (int i = 1; i < ssf::File::kMaxNesting - 1; ++i) ok += "a {";
  EXPECT_TRUE(Exercise(Utf8(ok + std::string(ssf::File::kMaxNesting - 2, '}'))));
}

TEST(SsfDamageTest, HugeStringsAndBlocks) {
  const std::string big(10 * 1024 * 1024, 'x');
  EXPECT_TRUE(Exercise(Utf8("#s: \"" + big + "\"; subtitle {time {start: 1; stop: 2;}; @ {" + big + "};};")));
  EXPECT_FALSE(Exercise(Utf8("#s: \"" + big)));                 // unterminated
  EXPECT_FALSE(Exercise(Utf8("a: " + big.substr(0, 1000000))));  // a name that is never defined
  EXPECT_TRUE(Exercise(Utf8("a: 1" + std::string(1000000, '0') + ":5;")));  // saturates
}

TEST(SsfDamageTest, ChainsAndDiamondsOfReferences) {
  // Definitions each referring to the one before: parsing is linear in
  // the chain; merging through it works up to the depth bound.
  auto chain = [](int n) {
    std::string t = "#d0 {size: 1;};\n";
    for (int i = 1; i < n; ++i) t += "#d" + std::to_string(i) + ": d" + std::to_string(i - 1) + ";\n";
    return t + "subtitle#s: d" + std::to_string(n - 1) + " {time {start: 1; stop: 2;}; @ {x};};\n";
  };
  {
    ssf::SubtitleFile file;
    BytesStream s(Utf8(chain(200)));
    file.Parse(s);
    EXPECT_EQ(file.m_segments.Index(), 1u);
    EXPECT_FLOAT_EQ(file.GetDefByName(L"s")->GetChild(L"size").GetAsFloat(), 1);
  }
  {
    ssf::SubtitleFile file;
    BytesStream s(Utf8(chain(100000)));
    file.Parse(s);
    EXPECT_TRUE(file.m_segments.IsEmpty());  // its time could not be read
    EXPECT_THROW(file.GetDefByName(L"d99999")->GetChild(L"size"), ssf::Exception);
  }
  // Each level refers twice to the level below: 2^60 paths.
  std::string diamond = "#x0 {size: 1;}; #y0 {size: 2;};\n";
  for (int i = 1; i <= 60; ++i) {
    const std::string p = std::to_string(i - 1), n = std::to_string(i);
    diamond += "#x" + n + ": x" + p + " y" + p + "; #y" + n + ": y" + p + " x" + p + ";\n";
  }
  {
    ssf::SubtitleFile file;
    BytesStream s(Utf8(diamond));
    file.Parse(s);
    EXPECT_FLOAT_EQ(file.GetDefByName(L"x3")->GetChild(L"size").GetAsFloat(), 2);
    EXPECT_THROW(file.GetDefByName(L"x60")->GetChild(L"size"), ssf::Exception);
    // Past the bound the file refuses further walks instead of paying again.
    EXPECT_THROW(file.GetDefByName(L"x3")->GetChild(L"other"), ssf::Exception);
  }
  for (int i = 0; i < 1000; ++i)
    diamond += "subtitle: x60 {time {start: " + std::to_string(i) + "; stop: " + std::to_string(i + 1) + ";}; @ {d};};\n";
  EXPECT_TRUE(Exercise(Utf8(diamond)));
}

// The media-format table: which engine each path gets, how extension texts
// become lists, and the default table as a whole.
#include "player/view/media_formats.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Checks the table and its categories as plain values. A new CMediaFormats is empty, so most tests
// start from Defaults, which fills a fresh one and shares nothing between them. Lookups fall back
// to EngineDirectShow when no category claims the path.
CMediaFormats Defaults() {
  CMediaFormats formats;
  formats.ResetToDefaults();
  return formats;
}

TEST(MediaFormatsTest, EngineForPath) {
  const CMediaFormats formats = Defaults();
  struct Case {
    const wchar_t* path;
    GraphEngine engine;
  };
  // The extension is read from the end of the path: archive.tar.QT counts as QT, and b.mov inside
  // a folder named a.rm is QuickTime. Case and surrounding white space do not matter. The RTSP
  // address gets EngineDirectShow although it ends in .rm.
  const Case cases[] = {
      {L"C:\\Videos\\Movie.MKV", EngineDirectShow},
      {L"clip.rm", EngineRealMedia},
      {L"song.RA", EngineRealMedia},
      {L"show.smil", EngineRealMedia},
      {L"trailer.mov", EngineQuickTime},
      {L"voice.amr", EngineQuickTime},
      {L"intro.swf", EngineShockWave},
      {L"clip.rmvb", EngineDirectShow},  // "Other": extensions are compared whole
      {L"RTSP://host/stream.rm", EngineDirectShow},
      {L" song.ra ", EngineRealMedia},
      {L"\tshow.rt\r\n", EngineRealMedia},
      {L"C:\\Folder.avi\\file", EngineDirectShow},
      {L"http://host/video.mov?id=1", EngineDirectShow},
      {L"notes.txt", EngineDirectShow},
      {L"noextension", EngineDirectShow},
      {L"", EngineDirectShow},
      {L"archive.tar.QT", EngineQuickTime},
      {L"C:\\a.rm\\b.mov", EngineQuickTime},
  };
  for (const Case& c : cases) {
    // Narrowed character by character, which is enough as these paths are plain ASCII.
    SCOPED_TRACE(testing::Message() << "path \"" << std::string(c.path, c.path + wcslen(c.path)) << '"');
    EXPECT_EQ(formats.EngineForPath(c.path), c.engine);
  }
}

TEST(MediaFormatsTest, AnEmptyTableGivesDirectShowForEverything) {
  CMediaFormats empty;
  EXPECT_EQ(empty.GetCount(), 0u);
  // These three have engines of their own in the default table, so the result comes from the
  // missing categories.
  for (const wchar_t* path : {L"clip.rm", L"trailer.mov", L"intro.swf"}) EXPECT_EQ(empty.EngineForPath(path), EngineDirectShow);
  EXPECT_THROW(empty.GetAt(0), std::out_of_range);
}

TEST(MediaFormatsTest, HasExtension) {
  const CMediaFormats formats = Defaults();
  const CMediaFormatCategory& mkv = formats.GetAt(20);
  // Index 20 depends on the table's order; a moved entry stops the test here.
  ASSERT_EQ(mkv.name, L"Matroska Media file");
  // Case and any leading dots are ignored, while a trailing dot or a leading space spoils the
  // match.
  for (const wchar_t* yes : {L"mkv", L".mkv", L"..MKV"}) EXPECT_TRUE(mkv.HasExtension(yes));
  for (const wchar_t* no : {L"mk", L"mkv.", L" mkv", L""}) EXPECT_FALSE(mkv.HasExtension(no));
}

TEST(MediaFormatsTest, ExtensionTextsBecomeLists) {
  struct Case {
    const wchar_t* text;
    // Never empty: a text without any extension gives one empty string. Leading dots are dropped
    // from each part, so "..b" becomes "b".
    std::vector<std::wstring> list;
  };
  const Case cases[] = {
      {L"  .a  ..b ", {L"a", L"b"}},
      {L"", {L""}},
      {L"   ", {L""}},
      {L"x\ty", {L"x\ty"}},  // only spaces split
      {L"Mixed CASE", {L"Mixed", L"CASE"}},
      {L"...", {L""}},
  };
  for (const Case& c : cases) {
    CMediaFormatCategory category(L"n", c.text, true, L"r", EngineQuickTime);
    EXPECT_EQ(category.extensions, c.list);
  }
  // A category is a value: copies carry all five fields.
  CMediaFormatCategory original(L"name", L"a b", true, L"needs", EngineRealMedia);
  // One goes through the copy constructor, the other is built empty and then assigned.
  CMediaFormatCategory copy(original), assigned;
  assigned = original;
  for (const CMediaFormatCategory* c : {&copy, &assigned}) {
    EXPECT_EQ(c->name, L"name");
    EXPECT_EQ(c->requirement, L"needs");
    EXPECT_EQ(c->extensions, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(c->audioOnly);
    EXPECT_EQ(c->engine, EngineRealMedia);
  }
}

TEST(MediaFormatsTest, TheDefaultTable) {
  CMediaFormats formats = Defaults();
  ASSERT_EQ(formats.GetCount(), 39u);
  std::set<std::wstring> seen;
  size_t total = 0;
  // Indexed by the GraphEngine value, so an engine numbered 4 or above needs a larger array.
  int engines[4] = {};
  for (size_t i = 0; i < formats.GetCount(); i++) {
    const CMediaFormatCategory& c = formats.GetAt(i);
    engines[c.engine]++;
    for (const std::wstring& e : c.extensions) {
      EXPECT_FALSE(e.empty()) << i;
      // insert reports false for a text already in the set, so an extension listed under two
      // categories fails here.
      EXPECT_TRUE(seen.insert(e).second) << "twice: " << std::string(e.begin(), e.end());
      total++;
    }
  }
  EXPECT_EQ(total, 108u);
  // These three counts leave 34 of the 39 categories for EngineDirectShow.
  EXPECT_EQ(engines[EngineRealMedia], 3);
  EXPECT_EQ(engines[EngineQuickTime], 1);
  EXPECT_EQ(engines[EngineShockWave], 1);
  EXPECT_EQ(formats.GetAt(0).name, L"Windows Media file");
  EXPECT_EQ(formats.GetAt(15).requirement, L"Windows 2000/XP or better");
  EXPECT_TRUE(formats.GetAt(15).audioOnly);
  EXPECT_EQ(formats.GetAt(38).name, L"Other");
  EXPECT_EQ(formats.GetAt(38).extensions, (std::vector<std::wstring>{L"divx", L"vp6", L"rmvb", L"amv"}));
  // Resetting again replaces, never appends.
  formats.ResetToDefaults();
  EXPECT_EQ(formats.GetCount(), 39u);
}

}  // namespace

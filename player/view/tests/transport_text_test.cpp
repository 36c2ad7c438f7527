// The view's arithmetic and texts: volume scale, rate steps, position
// texts, the engine a file gets, render failure texts, and the choice of
// streams by language.
#include <gtest/gtest.h>

#include <vfwmsgs.h>

#include <map>

#include "player/view/player_shared.h"
#include "player/view/player_view.h"

namespace {

// The results are hundredths of a decibel and fit 5000 * log10(volume / 100), cut towards zero: 50
// gives -1505.1, so -1505, and 2 gives -8494.9, so -8494. Volumes below 1 stay at the floor of
// -10000, and those above 100 count as 100.
TEST(TransportTextTest, VolumeToAttenuation) {
  const std::pair<int, int> cases[] = {{100, 0}, {10, -5000}, {1, -10000}, {0, -10000}, {-3, -10000},
                                       {50, -1505}, {2, -8494}, {150, 0}};
  for (auto [volume, attenuation] : cases) EXPECT_EQ(VolumeToAttenuation(volume), attenuation) << volume;
}

// Indexes from -3 to 4 give 2 to the power of the index. -4 is the pause, with rate 0; from -5
// down the rate climbs again as 2 to the power of (-8 - index), so -5 gives 1/8 and -9 gives 2.
TEST(TransportTextTest, RateSteps) {
  const std::pair<int, double> cases[] = {{0, 1},     {1, 2},    {2, 4},     {3, 8},   {4, 16},
                                          {-1, 0.5},  {-2, 0.25}, {-3, 0.125}, {-4, 0},  {-5, 0.125},
                                          {-6, 0.25}, {-7, 0.5},  {-8, 1},     {-9, 2}};
  for (auto [index, rate] : cases) EXPECT_DOUBLE_EQ(RateOfIndex(index), rate) << index;
}

// Hours in the duration give the position an hour field too (00:01:00 / 01:15:00), but a position
// past the hour adds none to the duration. Times are cut, not rounded: one unit short of 3600 s
// reads 59:59. Frames are printed as plain numbers, and a format that is neither time nor frames
// leaves only the separator.
TEST(TransportTextTest, PositionTexts) {
  const LONGLONG s = 10000000;
  struct Case {
    LONGLONG position, duration;
    const GUID* format;
    const wchar_t* text;
  };
  const Case cases[] = {
      {60 * s, 75 * 60 * s, &TIME_FORMAT_MEDIA_TIME, L"00:01:00 / 01:15:00"},
      {61 * s, 3 * 60 * s, &TIME_FORMAT_MEDIA_TIME, L"01:01 / 03:00"},
      {61 * s, 0, &TIME_FORMAT_MEDIA_TIME, L"01:01"},  // no duration: the position alone
      {3700 * s, 3600 * s - 1, &TIME_FORMAT_MEDIA_TIME, L"01:01:40 / 59:59"},
      {3700 * s, 0, &TIME_FORMAT_MEDIA_TIME, L"01:01:40"},
      {59 * s, 60 * s, &TIME_FORMAT_MEDIA_TIME, L"00:59 / 01:00"},
      {1234, 99999, &TIME_FORMAT_FRAME, L"1234 / 99999"},
      {5, 0, &TIME_FORMAT_FRAME, L"5"},
      {5, 10, &TIME_FORMAT_BYTE, L" / "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPositionText(c.position, c.duration, *c.format), c.text) << c.position << " " << c.duration;
  }
}

// The content type decides only where the table gives the path no special engine: clip.avi follows
// it, while clip.rm and clip.mov keep theirs.
TEST(TransportTextTest, EngineChoice) {
  CMediaFormats formats;
  formats.ResetToDefaults();
  SetPlayerMediaFormats(&formats);
  struct Case {
    const wchar_t* path;
    const wchar_t* type;
    GraphEngine engine;
  };
  const Case cases[] = {
      {L"clip.avi", L"audio/x-pn-realaudio", EngineRealMedia},
      {L"clip.avi", L"audio/x-pn-realaudio-plugin", EngineRealMedia},
      {L"clip.avi", L"application/vnd.rn-realmedia", EngineRealMedia},
      {L"clip.avi", L"x-my-realvideo-thing", EngineRealMedia},
      {L"clip.avi", L"text/vnd.rn-whatever", EngineRealMedia},
      {L"clip.avi", L"video/quicktime", EngineQuickTime},
      {L"clip.avi", L"application/x-quicktimeplayer", EngineQuickTime},
      {L"clip.avi", L"Video/QuickTime", EngineDirectShow},  // compared with regard to case
      {L"clip.rm", L"video/x-ms-asf", EngineRealMedia},     // the table's engine stays
      {L"clip.mov", L"audio/x-mpegurl", EngineQuickTime},
      {L"intro.swf", L"application/x-shockwave-flash", EngineShockWave},
      {L"clip.avi", L"", EngineDirectShow},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseEngine(c.path, c.type), c.engine) << c.type;
  // The player was given a pointer to the local table, so it must be taken back before the table
  // goes out of scope.
  SetPlayerMediaFormats(nullptr);
  EXPECT_EQ(ChooseEngine(L"clip.rm", L""), EngineDirectShow);  // an empty table
}

// The last two codes have no text of their own and fall back to the general one.
TEST(TransportTextTest, RenderFailureTexts) {
  EXPECT_EQ(RenderFailureText(VFW_E_NOT_FOUND), L"File not found");
  EXPECT_EQ(RenderFailureText(VFW_E_UNSUPPORTED_STREAM), L"Unsupported stream");
  EXPECT_EQ(RenderFailureText(E_ABORT), L"Opening aborted");
  EXPECT_EQ(RenderFailureText(E_FAIL), L"Failed to render the file");
  EXPECT_EQ(RenderFailureText(VFW_E_NO_CLOCK), L"Failed to render the file");
}

// Streams as a splitter of another maker lists them.
class Streams : public IAMStreamSelect {
 public:
  struct Stream {
    LCID locale;
    const wchar_t* name;
    bool refuse = false;
  };
  explicit Streams(std::vector<Stream> s) : streams(std::move(s)) {}
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Fixed counts: the object lives on the test's stack, so a Release must not delete it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Count(DWORD* count) override {
    *count = static_cast<DWORD>(streams.size());
    return S_OK;
  }
  // Fills in only the locale and the name, so the code under test can rely on nothing else. The
  // name is allocated because the caller frees it with CoTaskMemFree; its size includes the
  // terminator, so "Sound" takes 12 bytes.
  STDMETHODIMP Info(long i, AM_MEDIA_TYPE**, DWORD*, LCID* lcid, DWORD*, WCHAR** name, IUnknown**,
                    IUnknown**) override {
    *lcid = streams[i].locale;
    size_t bytes = (wcslen(streams[i].name) + 1) * sizeof(WCHAR);
    *name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    memcpy(*name, streams[i].name, bytes);
    return S_OK;
  }
  // Only accepted calls are recorded, so a refused stream leaves no entry in the map.
  STDMETHODIMP Enable(long i, DWORD flags) override {
    if (streams[i].refuse) return E_FAIL;
    enabled[i] = flags;
    return S_OK;
  }
  std::vector<Stream> streams;
  std::map<long, DWORD> enabled;
};

// Sound and subtitles are chosen apart, each by the first stream that fits. "Subtitles" counts,
// being longer than "Subtitle" and not "off"; "Subtitle forced" then comes too late.
TEST(TransportTextTest, StreamsChosenByLanguage) {
  const LCID english = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), SORT_DEFAULT);
  const LCID englishUs = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
  const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
  Streams s({{german, L"Sound German"},
             {englishUs, L"Sound"},              // not longer than "Sound"
             {englishUs, L"SOUND english"},      // the first match, any case, any sub-language
             {english, L"Sound commentary"},     // the language is satisfied already
             {english, L"Subtitle  Off "},       // "off" after trimming
             {english, L"Subtitles"},
             {english, L"Subtitle forced"}});
  SelectStreamsByLanguage(&s, english);
  // Comparing the whole map also proves that no other stream was touched, not even to switch it
  // off.
  EXPECT_EQ(s.enabled, (std::map<long, DWORD>{{2, AMSTREAMSELECTENABLE_ENABLE}, {5, AMSTREAMSELECTENABLE_ENABLE}}));

  // A refused stream leaves the language wanted.
  Streams refused({{english, L"Sound one", true}, {english, L"Sound two"}});
  // Stream 0 fits but fails, so the search goes on to stream 1.
  SelectStreamsByLanguage(&refused, english);
  EXPECT_EQ(refused.enabled, (std::map<long, DWORD>{{1, AMSTREAMSELECTENABLE_ENABLE}}));
  Streams none({{german, L"Sound"}, {german, L"Subtitle German"}});
  // With no stream in the wanted language nothing is enabled; there is no falling back to the
  // first one.
  SelectStreamsByLanguage(&none, english);
  EXPECT_TRUE(none.enabled.empty());
}

}  // namespace

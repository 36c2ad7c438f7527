// The sources that open files themselves under mutated files: FLIC, raw
// DTS/AC-3, the subtitle source and D2V projects, each over the input
// written to a file, every output pin into a null sink (filter_drive.h).
// Compiled on its own: the sources' ids and the Ogg splitter's header both
// define the Ogg subtype.
#include <windows.h>

#include "d2v_source.h"
#include "dtsac3_source.h"
#include "filter_drive.h"
#include "flic_source.h"
#include "fuzz_harness.h"
#include "subtitle_source.h"
#include "tests/support/qmtest.h"

namespace fuzz {
namespace {

template <class Source>
bool SourceOf(const uint8_t* data, size_t size, const std::wstring& file) {
  HRESULT hr = S_OK;
  return DriveSource(new Source(nullptr, &hr), data, size, file).Whole();
}

// A D2V project names its MPEG-2 files beside it: the fixture's are copied
// next to the input once.
bool D2vProject(const uint8_t* data, size_t size, const std::wstring& file) {
  static std::wstring ready;
  const std::wstring folder = file.substr(0, file.rfind(L'\\'));
  if (ready != folder) {
    for (const char* name : {"prog.m2v", "gop5.m2v", "c422.m2v", "bff.m2v", "split_a.m2v", "split_b.m2v"})
      CopyFileW(qmtest::FixturePath("player/filters/d2v", name).c_str(),
                (folder + L"\\" + qmtest::Widen(name)).c_str(), FALSE);
    ready = folder;
  }
  return SourceOf<CD2VSource>(data, size, file.substr(0, file.rfind(L'.')) + L".d2v");
}

constexpr char kSourceFixtures[] = "player/filters/sources";

std::vector<Reader> SourceReaders() {
  return {
      {"flic", {{kSourceFixtures, "anim.fli"}, {kSourceFixtures, "anim.flc"}}, SourceOf<CFLICSource>, 0, 2500},
      {"dtsac3", {{kSourceFixtures, "raw.ac3"}, {kSourceFixtures, "raw.dts"}, {kSourceFixtures, "raw.eac3"}, {kSourceFixtures, "swapped.ac3"}},
       SourceOf<CDTSAC3Source>, 0, 2500},
      {"subtitle_source",
       {{kSourceFixtures, "lines.srt"}, {kSourceFixtures, "events.ass"}, {kSourceFixtures, "lines.ass"},
        {"player/subtitles", "hand.smi"}, {"player/subtitles", "hand.sub"}},
       SourceOf<CSubtitleSourceASS>, 0, 2500},
      {"d2v",
       {{"player/filters/d2v", "prog.d2v"}, {"player/filters/d2v", "gop5.d2v"}, {"player/filters/d2v", "c422.d2v"},
        {"player/filters/d2v", "bff.d2v"}, {"player/filters/d2v", "split.d2v"}},
       D2vProject, 0, 1500},
  };
}

}  // namespace

QM_FUZZ_READERS(Sources, SourceReaders);

}  // namespace fuzz

// The graph builder on real media files made by ffmpeg: which source each
// file gets, and a whole AVI rendered with only Wine's registered filters
// beside Wine's own graph on the same file.
#include <gtest/gtest.h>

#include <control.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "graph_helpers.h"
#include "support/qmtest.h"
#include "test_filters.h"
#include "own_sources.h"

namespace {

using graphtest::TestBuilder;

const GUID kAsyncReader = {0xE436EBB5, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class Sources : public OwnSourcesBuilder {
 public:
  Sources() : OwnSourcesBuilder(L"sources") {}
};

std::wstring Fixture(const char* name) {
  EXPECT_TRUE(qmtest::HaveFixture("player/graph", name)) << name << " was not made";
  return qmtest::FixturePath("player/graph", name);
}

TEST(MediaFilesTest, EachContainerGetsItsOwnSourceFirst) {
  struct Case {
    const char* file;
    const wchar_t* source;
  };
  const Case cases[] = {
      {"clip.avi", L"avi"}, {"clip.mkv", L"mkv"}, {"clip.mp4", L"mp4"},   {"clip.ts", L"ts"},
      {"clip.ogg", L"ogg"}, {"clip.flv", L"flv"}, {"clip.mp3", L"mp3"}, {"noid3.mp3", L"mp3"},
  };
  auto* sources = new Sources;
  sources->NonDelegatingAddRef();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::wstring path = Fixture(c.file);
    // Under a name without an extension only the file's bytes speak.
    qmtest::TempDir dir;
    std::wstring bare = dir.File(L"media");
    ASSERT_TRUE(CopyFileW(path.c_str(), bare.c_str(), FALSE));
    for (const std::wstring& name : {path, bare}) {
      CFGFilterList list;
      ASSERT_EQ(sources->CollectSourceCandidates(name.c_str(), list), S_OK);
      const std::vector<CFGFilter*>& got = list.Sorted();
      std::vector<std::wstring> own;
      for (CFGFilter* f : got)
        if (f->GetClassId() == GUID_NULL) own.push_back(f->GetName().GetString());
      // The matching source, once: by its check bytes (and its extension,
      // which does not list it again); no other source's bytes match.
      EXPECT_EQ(own, std::vector<std::wstring>{c.source});
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(std::wstring(got.front()->GetName().GetString()), std::wstring(c.source));
      EXPECT_EQ(got.back()->GetClassId(), kAsyncReader);
    }
  }
  sources->NonDelegatingRelease();
}

// What Wine's registry says about these files through the "Media Type"
// check bytes: the AVI is taken by the file reader with the AVI subtype.
TEST(MediaFilesTest, RegisteredCheckBytesOfTheSystem) {
  auto* sources = new Sources;
  sources->NonDelegatingAddRef();
  CFGFilterList list;
  ASSERT_EQ(sources->CollectSourceCandidates(Fixture("clip.avi").c_str(), list), S_OK);
  bool typedReader = false;
  for (CFGFilter* f : list.Sorted()) {
    const CAtlArray<GUID>& t = f->GetMediaTypes();
    if (f->GetClassId() == kAsyncReader && t.GetCount() == 2 && t[0] == MEDIATYPE_Stream && t[1] == MEDIASUBTYPE_Avi)
      typedReader = true;
  }
  EXPECT_TRUE(typedReader);
  sources->NonDelegatingRelease();
}

std::multiset<std::wstring> FilterClasses(IFilterGraph* graph) {
  std::multiset<std::wstring> out;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters))) return out;
  for (CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    wchar_t text[40];
    StringFromGUID2(GetFilterClsid(f), text, 40);
    out.insert(text);
  }
  return out;
}

// Runs the graph until the end of the stream; the event code or 0.
long Play(IUnknown* graph) {
  CComQIPtr<IMediaControl, &IID_IMediaControl> control = graph;
  CComQIPtr<IMediaEvent, &IID_IMediaEvent> events = graph;
  if (!control || !events || FAILED(control->Run())) return 0;
  long result = 0;
  for (DWORD start = GetTickCount(); !result && GetTickCount() - start < 60000;) {
    long code;
    LONG_PTR p1, p2;
    if (events->GetEvent(&code, &p1, &p2, 0) != S_OK) {
      Sleep(10);
      continue;
    }
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) result = code;
  }
  control->Stop();
  return result;
}

TEST(MediaFilesTest, AviPlaysThroughRegisteredFiltersAsWithWinesOwnGraph) {
  std::wstring avi = Fixture("clip.avi");
  std::multiset<std::wstring> ours, wines;
  {
    TestBuilder b;
    HRESULT hr = b->RenderFile(avi.c_str(), nullptr);
    // On failure the dead ends say which branch no filter took.
    CComQIPtr<IGraphBuilderDeadEnd> dead = b.get();
    for (int i = 0; FAILED(hr) && i < dead->GetDeadEndCount(); i++) {
      CAtlList<CStringW> path;
      CAtlList<CMediaType> types;
      dead->GetDeadEnd(i, path, types);
      std::wstring text;
      for (POSITION p = path.GetHeadPosition(); p;) text += path.GetNext(p).GetString() + std::wstring(L" / ");
      for (POSITION p = types.GetHeadPosition(); p;) {
        wchar_t g[40];
        StringFromGUID2(types.GetNext(p).subtype, g, 40);
        text += g;
      }
      ADD_FAILURE() << "dead end " << qmtest::Narrow(text);
    }
    ASSERT_EQ(hr, S_OK);
    ours = FilterClasses(b.get());
    EXPECT_EQ(Play(b.get()), EC_COMPLETE);
  }
  {
    CComPtr<IGraphBuilder> plain;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&plain)),
              S_OK);
    ASSERT_EQ(plain->RenderFile(avi.c_str(), nullptr), S_OK);
    wines = FilterClasses(plain);
    EXPECT_EQ(Play(plain), EC_COMPLETE);
  }
  EXPECT_EQ(ours, wines);
  EXPECT_GE(ours.size(), 4u) << "source, splitter, video and audio renderers";
}

}  // namespace

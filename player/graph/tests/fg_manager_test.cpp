// The graph builder over the aggregated system graph, with test filters of
// our own: results of connecting and rendering, dead ends, undo, sources,
// and the extension interfaces.
#include <gtest/gtest.h>

#include <control.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graph_helpers.h"
#include "support/qmtest.h"
#include "test_filters.h"

namespace {

using graphtest::FilterRecipe;
using graphtest::PinRecipe;
using graphtest::TestBuilder;
using graphtest::TypePair;

// Types and classes of our own, so no registered filter takes them.
const GUID kMajor = {0x7b2c0001, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
// The subtypes differ from each other only in the first field, and a pin pair fits when both sides
// name the same one. kT9 is offered by outputs but taken by no input in these tests, so a pin that
// offers only kT9 is a sure dead end.
const GUID kT1 = {0x7b2c0011, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
const GUID kT2 = {0x7b2c0012, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
const GUID kT3 = {0x7b2c0013, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
const GUID kT9 = {0x7b2c0019, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
// Class ids matter beyond naming: the builder does not chain two transforms of one class, so a
// test that needs a chain must give its decoders different ids. kSrcClass is also how a test picks
// its own source out of the graph.
const CLSID kSrcClass = {0x7b2c0101, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
const CLSID kDecClass = {0x7b2c0102, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
const CLSID kOtherClass = {0x7b2c0103, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
const CLSID kSinkClass = {0x7b2c0104, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
// The class the builder loads in place of a source offering these subtypes.
const CLSID kStreamReader = {0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};
const GUID kReplacedSubtype = {0x640999A0, 0xA946, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

// Every type made here has kMajor as its major type, so the subtype alone decides whether two pins
// fit.
TypePair T(const GUID& sub) { return {kMajor, sub}; }
// An empty type list is allowed and makes a pin that offers nothing, which the builder treats
// differently from a pin whose types nobody takes.
PinRecipe Out(const wchar_t* name, std::vector<TypePair> types) { return {name, PINDIR_OUTPUT, std::move(types)}; }
PinRecipe In(const wchar_t* name, std::vector<TypePair> types) { return {name, PINDIR_INPUT, std::move(types)}; }
// One input and one output, so a chain is written by matching the out subtype of one call to the
// in subtype of the next.
FilterRecipe Transform(const CLSID& clsid, const GUID& in, const GUID& out) {
  return {clsid, {In(L"in", {T(in)}), Out(L"out", {T(out)})}};
}
// With no output pin there is nothing further to render behind it, and a path that reaches a sink
// is complete. The renderer flag matters only to renders restricted to existing renderers.
FilterRecipe Sink(const GUID& in, bool renderer = false) {
  FilterRecipe r{kSinkClass, {In(L"in", {T(in)})}};
  r.renderer = renderer;
  return r;
}
// The load argument is what the filter answers when given the file. An error there makes a source
// that is created and then refuses, unlike one that loads and has outputs nobody takes.
FilterRecipe Source(std::vector<PinRecipe> pins, HRESULT load = S_OK) {
  FilterRecipe r{kSrcClass, std::move(pins)};
  r.fileSource = true;
  r.loadResult = load;
  return r;
}

// Returns the paths in the builder's own order, without their media types. An object lacking the
// dead end interface also gives an empty list, so an expected empty result does not prove that the
// interface is there.
std::vector<std::vector<std::wstring>> DeadEnds(IGraphBuilder2* graph) {
  std::vector<std::vector<std::wstring>> out;
  CComQIPtr<IGraphBuilderDeadEnd> dead = graph;
  if (!dead) return out;
  for (int i = 0; i < dead->GetDeadEndCount(); i++) {
    // Fresh lists for each index keep the texts of one path from running into the next.
    CAtlList<CStringW> path;
    CAtlList<CMediaType> types;
    EXPECT_EQ(dead->GetDeadEnd(i, path, types), S_OK);
    std::vector<std::wstring> texts;
    // GetNext returns the element at p and moves p on; p becomes null after the tail, which ends
    // the loop.
    for (POSITION p = path.GetHeadPosition(); p;) texts.push_back(path.GetNext(p).GetString());
    out.push_back(texts);
  }
  return out;
}

using Names = std::vector<std::wstring>;
using Paths = std::vector<std::vector<std::wstring>>;

// Snapshots are compared element by element with sorted lists. Expected entries can be written in
// reading order and passed through here; a list written without this call must already be in
// order.
Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Each case gets a builder of its own, one source in the graph and the other filters only as
// descriptions. Passing a null pin to ConnectFilterToPin renders all outputs of the source: S_OK
// when all succeed, a partial result when some do, an error when none does, and S_FALSE when there
// was nothing to render.
TEST(GraphBuilderTest, RenderingAFiltersOutputs) {
  struct Case {
    const char* what;
    std::vector<PinRecipe> sourcePins;
    std::vector<std::pair<const wchar_t*, FilterRecipe>> transforms;
    HRESULT result;
    // Names left in the graph after the call, the source included, in sorted order because they
    // are compared directly.
    Names filters;
    // Each path lists the output pins passed on the way down, as "filter::pin", and ends at the
    // pin that could not be rendered.
    Paths deadEnds;
  };
  // In the case of two decoders of one class, src offers kT1, dec turns it into kT2, and dec2
  // could turn that into the kT3 the sink takes. As dec2 has the class of dec it is passed over,
  // so the path stops at dec::out. With kOtherClass for dec2 the same chain succeeds. Pins that
  // offer no type, or only a bare byte stream, fail without leaving a dead end.
  const Case cases[] = {
      {"chain through a decoder",
       {Out(L"out", {T(kT1)})},
       {{L"dec", Transform(kDecClass, kT1, kT2)}, {L"sink", Sink(kT2)}},
       S_OK,
       {L"dec", L"sink", L"src"},
       {}},
      {"straight to a sink", {Out(L"out", {T(kT1)})}, {{L"sink", Sink(kT1)}}, S_OK, {L"sink", L"src"}, {}},
      {"one of two outputs",
       {Out(L"out1", {T(kT1)}), Out(L"out2", {T(kT9)})},
       {{L"sink", Sink(kT1)}},
       VFW_S_PARTIAL_RENDER,
       {L"sink", L"src"},
       {{L"src::out2"}}},
      {"nothing takes the type", {Out(L"out", {T(kT9)})}, {{L"sink", Sink(kT1)}}, VFW_E_CANNOT_RENDER, {L"src"},
       {{L"src::out"}}},
      {"only a hidden output", {Out(L"~out", {T(kT1)})}, {{L"sink", Sink(kT1)}}, S_FALSE, {L"src"}, {}},
      {"an output offering no type", {Out(L"out", {})}, {{L"sink", Sink(kT1)}}, VFW_E_CANNOT_RENDER, {L"src"}, {}},
      {"a bare byte stream", {Out(L"out", {{MEDIATYPE_Stream, GUID_NULL}})}, {}, VFW_E_CANNOT_RENDER, {L"src"}, {}},
      {"two decoders of one class never chain",
       {Out(L"out", {T(kT1)})},
       {{L"dec", Transform(kDecClass, kT1, kT2)}, {L"dec2", Transform(kDecClass, kT2, kT3)}, {L"sink", Sink(kT3)}},
       VFW_E_CANNOT_RENDER,
       {L"src"},
       {{L"src::out", L"dec::out"}}},
      {"decoders of two classes chain",
       {Out(L"out", {T(kT1)})},
       {{L"dec", Transform(kDecClass, kT1, kT2)}, {L"dec2", Transform(kOtherClass, kT2, kT3)}, {L"sink", Sink(kT3)}},
       S_OK,
       {L"dec", L"dec2", L"sink", L"src"},
       {}},
      {"dead end three levels down",
       {Out(L"out", {T(kT1)})},
       {{L"split", Transform(kDecClass, kT1, kT2)}, {L"dec", Transform(kOtherClass, kT2, kT3)}},
       VFW_E_CANNOT_RENDER,
       {L"src"},
       {{L"src::out", L"split::out", L"dec::out"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBuilder b;
    // Descriptions are registered before the render, as the builder can only create filters it
    // already knows of.
    for (const auto& [name, recipe] : c.transforms) b.AddTransform(name, recipe);
    CComPtr<IBaseFilter> src;
    // Assigning to p adds no reference, unlike a plain CComPtr assignment, so src takes over the
    // reference MakeFilter returns and releases it once.
    src.p = graphtest::MakeFilter({kSrcClass, c.sourcePins});
    ASSERT_EQ(b->AddFilter(src, L"src"), S_OK);
    // The snapshot holds filters and connections, so comparing it later also finds a link left
    // behind between filters that were there before.
    const Names before = graphtest::Snapshot(b.get());
    EXPECT_EQ(b->ConnectFilterToPin(src, nullptr), c.result);
    EXPECT_EQ(graphtest::FilterNames(b.get()), c.filters);
    EXPECT_EQ(DeadEnds(b.get()), c.deadEnds);
    // S_FALSE and the partial result are success codes and may leave new filters in the graph.
    // Only an error promises that everything is as it was.
    if (FAILED(c.result)) {
      EXPECT_EQ(graphtest::Snapshot(b.get()), before);
    }
  }
}

TEST(GraphBuilderTest, DeadEndKeepsTheTypesThePinOffered) {
  TestBuilder b;
  CComPtr<IBaseFilter> src;
  // The bare stream type sits between two real ones. Alone it would leave no dead end at all, but
  // here it must be reported along with its neighbours.
  src.p = graphtest::MakeFilter({kSrcClass, {Out(L"out", {T(kT9), {MEDIATYPE_Stream, GUID_NULL}, T(kT3)})}});
  ASSERT_EQ(b->AddFilter(src, L"src"), S_OK);
  EXPECT_EQ(b->ConnectFilterToPin(src, nullptr), VFW_E_CANNOT_RENDER);
  CComQIPtr<IGraphBuilderDeadEnd> dead = b.get();
  ASSERT_TRUE(dead);
  ASSERT_EQ(dead->GetDeadEndCount(), 1);
  CAtlList<CStringW> path;
  CAtlList<CMediaType> types;
  ASSERT_EQ(dead->GetDeadEnd(0, path, types), S_OK);
  EXPECT_EQ(std::wstring(path.GetHead().GetString()), L"src::out");
  // Three entries, with kT9 at the head and kT3 at the tail, show that the list is neither
  // filtered nor reordered.
  ASSERT_EQ(types.GetCount(), 3u);
  EXPECT_EQ(types.GetHead().subtype, kT9);
  EXPECT_EQ(types.GetTail().subtype, kT3);
  // Bad indexes leave the caller's lists alone.
  for (int bad : {-1, 1}) {
    // With one dead end only index 0 is valid, so -1 and 1 are the nearest misses on both sides.
    // The lists still hold the one path entry and three types read above, which makes any change
    // to them visible.
    EXPECT_EQ(dead->GetDeadEnd(bad, path, types), E_FAIL);
    EXPECT_EQ(path.GetCount(), 1u);
    EXPECT_EQ(types.GetCount(), 3u);
  }
  // A new render clears them; bad RenderEx arguments are refused after clearing.
  EXPECT_EQ(b->RenderEx(graphtest::PinByName(src, L"out"), 2, nullptr), E_INVALIDARG);
  // The call just above was refused for its unknown flag, yet the count has dropped from 1 to 0,
  // so clearing comes before the checks.
  EXPECT_EQ(dead->GetDeadEndCount(), 0);
  DWORD context = 0;
  // The flags are valid this time; the non-null context pointer alone causes the refusal.
  EXPECT_EQ(b->RenderEx(graphtest::PinByName(src, L"out"), 0, &context), E_INVALIDARG);
  EXPECT_EQ(b->RenderEx(nullptr, 0, nullptr), E_INVALIDARG);
}

TEST(GraphBuilderTest, ConnectingTwoPins) {
  TestBuilder b;
  // conv is only a description here. It enters the graph when a connection needs it and must be
  // gone again if that connection fails.
  b.AddTransform(L"conv", Transform(kOtherClass, kT1, kT2));
  CComPtr<IBaseFilter> src, sink, loop;
  // src gives kT1 and sink takes kT2, so the two cannot connect directly and need conv between
  // them.
  src.p = graphtest::MakeFilter({kSrcClass, {Out(L"out", {T(kT1)})}});
  sink.p = graphtest::MakeFilter(Sink(kT2));
  // A filter whose output could only come back into its own input.
  loop.p = graphtest::MakeFilter({kDecClass, {In(L"in", {T(kT2)}), Out(L"out", {T(kT1)})}});
  ASSERT_EQ(b->AddFilter(src, L"src"), S_OK);
  ASSERT_EQ(b->AddFilter(sink, L"sink"), S_OK);
  ASSERT_EQ(b->AddFilter(loop, L"loop"), S_OK);
  IPin* srcOut = graphtest::PinByName(src, L"out");
  IPin* sinkIn = graphtest::PinByName(sink, L"in");
  IPin* loopIn = graphtest::PinByName(loop, L"in");
  IPin* loopOut = graphtest::PinByName(loop, L"out");

  // The refused calls come first, while every pin is still free; later a pin in use would give a
  // different result.
  EXPECT_EQ(b->Connect(nullptr, sinkIn), E_POINTER);
  // The output pin must be the first argument. The builder does not swap a reversed pair.
  EXPECT_EQ(b->Connect(sinkIn, srcOut), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(b->Connect(srcOut, loopOut), VFW_E_INVALID_DIRECTION);
  // These pins share no type either, kT1 out against kT2 in, so this result shows that the loop is
  // reported ahead of the type mismatch.
  EXPECT_EQ(b->ConnectDirect(loopOut, loopIn, nullptr), VFW_E_CIRCULAR_GRAPH);
  // Through a converter the loop is still a loop: refused and undone.
  Names before = graphtest::Snapshot(b.get());
  // By type alone this would work: loop gives kT1, conv makes kT2 of it, and loop takes kT2. The
  // only obstacle is that the path returns to the filter it started from.
  EXPECT_EQ(b->Connect(loopOut, loopIn), VFW_E_CANNOT_CONNECT);
  EXPECT_EQ(graphtest::Snapshot(b.get()), before);
  // The converter goes between two pins that do not take each other.
  EXPECT_EQ(b->Connect(srcOut, sinkIn), S_OK);
  // Each connection is listed once from either end, so a pin that was let go on one side only
  // would show up as a missing line.
  EXPECT_EQ(graphtest::Snapshot(b.get()), Sorted({L"F conv", L"F loop", L"F sink", L"F src", L"src.out -> conv.in",
                                                  L"conv.in -> src.out", L"conv.out -> sink.in",
                                                  L"sink.in -> conv.out"}));
  // srcOut is now held by conv, and the builder does not break an existing connection to make a
  // new one.
  EXPECT_EQ(b->Connect(srcOut, loopIn), VFW_E_ALREADY_CONNECTED);
  // These checks answer yes with S_OK and no with S_FALSE. Both are success codes, so a caller
  // must compare with S_OK; SUCCEEDED would take a no for a yes.
  EXPECT_EQ(b->CheckPinConnected(srcOut), S_OK);
  EXPECT_EQ(b->CheckPinConnected(loopIn), S_FALSE);
  EXPECT_EQ(b->CheckPinDirection(srcOut, PINDIR_OUTPUT), S_OK);
  EXPECT_EQ(b->CheckPinDirection(srcOut, PINDIR_INPUT), S_FALSE);
  EXPECT_EQ(b->CheckPinDirection(nullptr, PINDIR_INPUT), E_POINTER);
  // The pin has to be an output here too. The direction is refused before any pin of the filter is
  // considered.
  EXPECT_EQ(b->ConnectPinToFilter(sinkIn, loop), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(b->ConnectPinToFilter(nullptr, loop), E_POINTER);

  // Removing what hangs below the source leaves the source.
  EXPECT_EQ(b->RemoveDownstreamFilters(src), S_OK);
  // conv and sink hung below src and are gone. loop was never connected to it and stays.
  EXPECT_EQ(graphtest::FilterNames(b.get()), (Names{L"loop", L"src"}));
  EXPECT_EQ(b->CheckPinConnected(srcOut), S_FALSE);
  CComPtr<IMalloc> notAFilter;
  // The allocator is a genuine COM object that is not a filter, which tests the check on the
  // object's kind rather than the one for null.
  CoGetMalloc(1, &notAFilter);
  EXPECT_EQ(b->RemoveDownstreamFilters(notAFilter), E_INVALIDARG);
}

TEST(GraphBuilderTest, FilterInTheGraphWhoseOutputsFailIsLeftUnconnected) {
  TestBuilder b;
  b.AddTransform(L"sink", Sink(kT1));
  CComPtr<IBaseFilter> src, stuck;
  src.p = graphtest::MakeFilter({kSrcClass, {Out(L"out", {T(kT1)})}});
  // stuck accepts kT1 from the source, but its own output offers kT9, which nothing takes. The
  // first connection therefore succeeds and has to be taken back when the render below it fails.
  stuck.p = graphtest::MakeFilter(Transform(kDecClass, kT1, kT9));
  ASSERT_EQ(b->AddFilter(src, L"src"), S_OK);
  // The test added stuck itself, so the builder may disconnect it but must not remove it, as it
  // would a filter it had created.
  ASSERT_EQ(b->AddFilter(stuck, L"stuck"), S_OK);
  // A sink has no outputs to render: its S_FALSE is the pin's result.
  EXPECT_EQ(b->Render(graphtest::PinByName(src, L"out")), S_FALSE);
  // The filter already in the graph was tried first and let go on both
  // sides; the sink from the descriptions took the pin.
  EXPECT_EQ(graphtest::Snapshot(b.get()),
            Sorted({L"F sink", L"F src", L"F stuck", L"sink.in -> src.out", L"src.out -> sink.in"}));
}

TEST(GraphBuilderTest, DescriptionsBelowTheUsableMeritAreNeverTried) {
  TestBuilder b;
  // One below the limit is the highest merit that is still left out. Both descriptions take kT1,
  // so merit is all that separates them.
  graphtest::TestDescription* low = b.AddTransform(L"low", Sink(kT1), FILTER_MERIT_USABLE - 1);
  graphtest::TestDescription* sink = b.AddTransform(L"sink", Sink(kT1));
  CComPtr<IBaseFilter> src;
  src.p = graphtest::MakeFilter({kSrcClass, {Out(L"out", {T(kT1)})}});
  ASSERT_EQ(b->AddFilter(src, L"src"), S_OK);
  EXPECT_EQ(b->Render(graphtest::PinByName(src, L"out")), S_FALSE);
  // The count shows that the description was skipped without making its filter, not made and then
  // rejected.
  EXPECT_EQ(low->created, 0);
  EXPECT_EQ(sink->created, 1);
}

TEST(GraphBuilderTest, RenderingToExistingRenderers) {
  struct Case {
    const char* what;
    FilterRecipe present;
    HRESULT result;
  };
  FilterRecipe flagged = Sink(kT1, true);
  FilterRecipe byPin = Sink(kT1);
  // Marks the input as leading to no output inside the filter, the second way the builder
  // recognises a renderer.
  byPin.pins[0].noInternalConnections = true;
  const Case cases[] = {
      {"renderer by its flags", flagged, S_OK},
      {"renderer by its pin", byPin, S_OK},
      {"no renderer", Sink(kT1), VFW_E_CANNOT_RENDER},
  };
  // The source and the filter present fit by type in every case, so the results differ only by
  // whether that filter counts as a renderer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestBuilder b;
    b.AddTransform(L"other sink", Sink(kT1));  // never considered with the flag
    CComPtr<IBaseFilter> src, present;
    src.p = graphtest::MakeFilter({kSrcClass, {Out(L"out", {T(kT1)})}});
    present.p = graphtest::MakeFilter(c.present);
    ASSERT_EQ(b->AddFilter(src, L"src"), S_OK);
    ASSERT_EQ(b->AddFilter(present, L"present"), S_OK);
    EXPECT_EQ(b->RenderEx(graphtest::PinByName(src, L"out"), AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr),
              c.result);
    // The same two names are expected whatever the result, as this flag forbids adding any filter,
    // even where the render fails and "other sink" would have taken the pin.
    EXPECT_EQ(graphtest::FilterNames(b.get()), (Names{L"present", L"src"}));
  }
}

// ---- sources ----

struct SourceFile {
  // Must stay declared before path: members are initialised in declaration order, and the
  // initializer of path calls dir.File.
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"clip.qmv");
  // The text starts with QMV1, which is 51 4D 56 31 in hex. The check byte patterns in the tests
  // below match these leading bytes, while other sources match by the .qmv extension.
  SourceFile() { EXPECT_TRUE(qmtest::WriteFileBytes(path, std::string("QMV1 test clip"))); }
};

TEST(GraphBuilderTest, RenderFileTriesSourcesInOrderAndUndoesFailures) {
  SourceFile file;
  TestBuilder b;
  b.AddTransform(L"sink", Sink(kT1));
  // Matches the file and is created, but its load fails, so the builder has to drop it before any
  // pin is rendered.
  graphtest::TestDescription* refuses = b.AddSource(L"refuses", Source({Out(L"out", {T(kT1)})}, E_FAIL));
  // The fields are offset, length, mask and value: four bytes at offset 0, no mask, compared with
  // QMV1.
  refuses->m_checkBytes.AddTail(L"0,4,,514D5631");
  // Loads the file but offers kT9, so this one fails a step later than the source above, in
  // rendering.
  graphtest::TestDescription* stuck = b.AddSource(L"stuck", Source({Out(L"out", {T(kT9)})}));
  // Three bytes at offset 0 are compared, 51 4D 56, and the fourth byte of the file is ignored.
  stuck->m_checkBytes.AddTail(L"0,3,,514D56");
  graphtest::TestDescription* good = b.AddSource(L"good", Source({Out(L"out", {T(kT1)})}));
  good->m_extensions.AddTail(L".qmv");
  EXPECT_EQ(b->RenderFile(file.path.c_str(), nullptr), S_OK);
  // One creation each shows that the two failing candidates were both tried before the good one
  // was kept, and that none was made twice.
  EXPECT_EQ(refuses->created, 1);
  EXPECT_EQ(stuck->created, 1);
  EXPECT_EQ(good->created, 1);
  // RenderFile names the source after the full path of the file, so the path stands where a filter
  // name would in each entry. Nothing of the two failed sources may remain.
  EXPECT_EQ(graphtest::Snapshot(b.get()),
            Sorted({L"F " + file.path, L"F sink", file.path + L".out -> sink.in", L"sink.in -> " + file.path + L".out"}));
  EXPECT_TRUE(DeadEnds(b.get()).empty()) << "dead ends of the failed source are dropped on success";
}

TEST(GraphBuilderTest, RenderFileResults) {
  SourceFile file;
  {
    SCOPED_TRACE("partly rendered: that source's dead ends only");
    TestBuilder b;
    b.AddTransform(L"sink", Sink(kT1));
    // The first output finds the sink and the second has no taker, which makes the render partial
    // while the source is kept.
    b.AddSource(L"first", Source({Out(L"out", {T(kT1)}), Out(L"more", {T(kT9)})}))->m_extensions.AddTail(L".qmv");
    EXPECT_EQ(b->RenderFile(file.path.c_str(), nullptr), VFW_S_PARTIAL_RENDER);
    EXPECT_EQ(DeadEnds(b.get()), (Paths{{file.path + L"::more"}}));
  }
  {
    SCOPED_TRACE("a source with only a hidden output counts as rendered");
    TestBuilder b;
    b.AddSource(L"hidden", Source({Out(L"~out", {T(kT9)})}))->m_extensions.AddTail(L".qmv");
    EXPECT_EQ(b->RenderFile(file.path.c_str(), nullptr), S_FALSE);
    // The source stays although nothing was connected, since S_FALSE is a success and a success is
    // not undone.
    EXPECT_EQ(graphtest::FilterNames(b.get()), (Names{file.path}));
  }
  {
    SCOPED_TRACE("every candidate fails: all dead ends in order, the graph empty");
    TestBuilder b;
    b.AddSource(L"one", Source({Out(L"a", {T(kT9)})}))->m_extensions.AddTail(L".qmv");
    b.AddSource(L"two", Source({Out(L"b", {T(kT3)})}))->m_extensions.AddTail(L".qmv");
    HRESULT hr = b->RenderFile(file.path.c_str(), nullptr);
    // Only failure is required, not a particular code, as sources registered on the machine may be
    // tried after these two and affect the final error.
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    Paths dead = DeadEnds(b.get());
    // Other sources may add dead ends of their own, hence at least two. The assertion stops the
    // test here if there are fewer, because indexing below would run past the end.
    ASSERT_GE(dead.size(), 2u);
    EXPECT_EQ(dead[0], (std::vector<std::wstring>{file.path + L"::a"}));
    // Both paths begin with the plain file path: the first source had been removed before the
    // second was added, so the name was free again.
    EXPECT_EQ(dead[1], (std::vector<std::wstring>{file.path + L"::b"}));
    EXPECT_TRUE(graphtest::FilterNames(b.get()).empty());
  }
  {
    SCOPED_TRACE("missing file");
    TestBuilder b;
    // A path with no file behind it is reported as such even though this builder was given no
    // source of its own.
    EXPECT_EQ(b->RenderFile((file.dir.path() + L"\\gone.qmv").c_str(), nullptr), VFW_E_NOT_FOUND);
    EXPECT_EQ(b->RenderFile(nullptr, nullptr), E_POINTER);
    CComPtr<IBaseFilter> f;
    EXPECT_EQ(b->AddSourceFilter((file.dir.path() + L"\\gone.qmv").c_str(), L"x", &f), VFW_E_NOT_FOUND);
  }
}

// Where our source leaves a video stream unrendered, a later source that
// renders the file whole wins; otherwise the first render stands, made once:
// it is kept while the others are tried, none of them shares its filters,
// our splitters are not tried below the file reader (the one that reads
// what our source reads would leave the video over again), and the file
// reader is tried once.
TEST(GraphBuilderTest, RenderFilePrefersAWholeRenderToVideoLeftOver) {
  // vsink takes kShown and nothing takes kUntaken, so the subtype of a video pin decides whether
  // that video is shown or left over.
  const GUID kShown = {0x7b2c0021, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
  const GUID kUntaken = {0x7b2c0022, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
  // The type that joins the file reader to whatever reads its bytes: the splitters and the parser
  // all take it.
  const TypePair kBytes{MEDIATYPE_Stream, kT3};
  // Uses the real video major type because the preference depends on video being left over.
  // Streams of kMajor left unrendered do not set off a search for another source.
  auto video = [](const GUID& sub) { return TypePair{MEDIATYPE_Video, sub}; };
  const FilterRecipe videoSink{kSinkClass, {In(L"in", {video(kShown)})}};
  // A sound sink with room for a second stream, which the later render
  // must not take in the render kept.
  const FilterRecipe soundSink{kSinkClass, {In(L"in", {T(kT1)}), In(L"in2", {T(kT1)})}};
  // The machine's file reader (its class, so the system's own one is not
  // tried beside it), whose bytes a parser reads.
  FilterRecipe reader = Source({Out(L"bytes", {kBytes})});
  // Replaces the kSrcClass that Source put in, which is also what lets the loop at the end tell
  // this source from ours.
  reader.clsid = CLSID_AsyncReader;
  // Our splitters below it leave the video over (the second reads another
  // format, and would read this file too); the machine's parser shows it,
  // and leaves over a stream that is not video.
  const FilterRecipe splitter{kDecClass, {In(L"in", {kBytes}), Out(L"sound", {T(kT1)}), Out(L"video", {video(kUntaken)})}};
  FilterRecipe otherSplitter = splitter;
  // Needs a class of its own, as splitters are declared as ours by class id and each of the two is
  // declared separately.
  otherSplitter.clsid = {0x7b2c0106, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
  FilterRecipe parser{kOtherClass,
                      {In(L"in", {kBytes}), Out(L"sound", {T(kT1)}), Out(L"video", {video(kShown)}),
                       Out(L"text", {T(kT9)})}};
  // This id takes the place of kOtherClass above and is the one the parser has in the test. The
  // sound-only parser below uses it too.
  parser.clsid = {0x7b2c0105, 0x5555, 0x4d4d, {0x81, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};

  // Each case describes our source, which parser exists and which splitters are declared as ours,
  // followed by what must remain in the graph and how often each filter was made.
  struct Case {
    const char* what;
    bool prefer;
    std::vector<PinRecipe> ours;
    bool parserThere;
    HRESULT result;
    // Counting creations shows which alternatives were tried and discarded, which the final graph
    // cannot tell.
    int readersMade, parsersMade;
    Names filters;  // beside the sources
    std::vector<const wchar_t*> deadEnds;  // pins of our source
    bool oursStays = false;  // beside the machine's source, for its subtitle stream
    bool soundOnlyParser = false;  // the machine's parser offers no video
    bool splittersUnknown = false;  // the splitters are not known as ours
  };
  const TypePair subtitles{MEDIATYPE_Text, kT2};
  const std::vector<PinRecipe> soundAndVideo = {Out(L"sound", {T(kT1)}), Out(L"video", {video(kUntaken)})};
  // In the first case our source connects its sound and leaves kUntaken over. The reader is then
  // made, its bytes go to the parser, and the parser's sound and kShown video reach asink and
  // vsink. That render replaces ours and returns S_OK, although the parser's text stream finds no
  // taker.
  const Case cases[] = {
      {"the whole render wins", true, soundAndVideo, true, S_OK, 1, 1, {L"asink", L"parser", L"vsink"}, {}},
      {"none renders it whole: the first render stands", true, soundAndVideo, false, VFW_S_PARTIAL_RENDER, 1, 0,
       {L"asink"}, {L"video"}, true},
      {"not preferred: the first render stands", false, soundAndVideo, true, VFW_S_PARTIAL_RENDER, 0, 0, {L"asink"},
       {L"video"}, true},
      {"only another kind of stream left over", true, {Out(L"sound", {T(kT1)}), Out(L"text", {T(kT9)})}, true,
       VFW_S_PARTIAL_RENDER, 0, 0, {L"asink"}, {L"text"}, true},
      {"the whole render wins, and our source stays for its subtitles", true,
       {Out(L"sound", {T(kT1)}), Out(L"video", {video(kUntaken)}), Out(L"subs", {subtitles})}, true, S_OK, 1, 1,
       {L"parser", L"asink", L"tsink", L"vsink"}, {}, true},
      {"the machine's parser offers no video: the first render stands", true, soundAndVideo, false,
       VFW_S_PARTIAL_RENDER, 1, 1, {L"asink"}, {L"video"}, true, true},
      {"our render is whole", true, {Out(L"sound", {T(kT1)}), Out(L"video", {video(kShown)})}, true, S_OK, 0, 0,
       {L"asink", L"vsink"}, {}, true},
      // Splitters not known as ours are tried, and leave the video over as
      // our source did: each goes with all below it.
      {"splitters not known as ours are tried", true, soundAndVideo, false, VFW_S_PARTIAL_RENDER, 1, 0,
       {L"asink"}, {L"video"}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SourceFile file;
    TestBuilder b;
    // The machine's video filters would be tried on these pins, made and
    // refused, in every case.
    b.OnlyOwnTransforms();
    if (c.prefer) b.PreferWholeRenders();
    graphtest::TestDescription* asink = b.AddTransform(L"asink", soundSink);
    b.AddTransform(L"vsink", videoSink);
    b.AddTransform(L"tsink", {kSinkClass, {In(L"in", {subtitles})}});
    // The splitters have higher merits than the parser, +3 and +2 against +1, so they would come
    // first. A count of zero therefore means they were left out, not that the parser was found
    // before them.
    graphtest::TestDescription* ourSplitter = b.AddTransform(L"splitter", splitter, FILTER_MERIT_USABLE + 3);
    graphtest::TestDescription* ourOtherSplitter =
        b.AddTransform(L"other splitter", otherSplitter, FILTER_MERIT_USABLE + 2);
    // Stays null where the case has no parser, and is then counted as zero parsers made. No case
    // asks for both kinds of parser, so the pointer is set at most once.
    graphtest::TestDescription* parserDescription = nullptr;
    if (c.parserThere) parserDescription = b.AddTransform(L"parser", parser, FILTER_MERIT_USABLE + 1);
    if (c.soundOnlyParser)
      parserDescription = b.AddTransform(
          L"sound parser", {parser.clsid, {In(L"in", {kBytes}), Out(L"sound", {T(kT1)})}}, FILTER_MERIT_USABLE + 1);
    graphtest::TestDescription* ours = b.AddSource(L"ours", Source(c.ours));
    // Our source matches by the file's first bytes, the machine's by its extension.
    ours->m_checkBytes.AddTail(L"0,4,,514D5631");
    if (!c.splittersUnknown) {
      b.AddOwnSplitter(splitter.clsid);
      b.AddOwnSplitter(otherSplitter.clsid);
    }
    // Two readers of the machine's of one class (as its file reader comes
    // with a type of the registry's and without): the second is not tried.
    graphtest::TestDescription* machine = b.AddSource(L"machine", reader);
    machine->m_extensions.AddTail(L".qmv");
    graphtest::TestDescription* machineAgain = b.AddSource(L"machine again", reader);
    EXPECT_EQ(b->RenderFile(file.path.c_str(), nullptr), c.result);
    EXPECT_EQ(ours->created, 1) << "our source renders the file once";
    // The sum is checked because the two descriptions stand for the same reader: one file reader
    // may be made, whichever description it comes from.
    EXPECT_EQ(machine->created + machineAgain->created, c.readersMade);
    EXPECT_EQ(parserDescription ? parserDescription->created : 0, c.parsersMade);
    EXPECT_EQ(ourSplitter->created, c.splittersUnknown ? 1 : 0);
    EXPECT_EQ(ourOtherSplitter->created, c.splittersUnknown ? 1 : 0);
    // A parser of the file without a video stream goes no further: its
    // sound is not rendered.
    if (c.soundOnlyParser) EXPECT_EQ(asink->created, 1);
    // The sources apart (the machine's is named as the graph made its name
    // unique while ours was in it): ours, the machine's, the others by name.
    bool oursThere = false, machineThere = false;
    Names others;
    CComPtr<IBaseFilter> parserMade;
    CComPtr<IEnumFilters> all;
    ASSERT_EQ(b->EnumFilters(&all), S_OK);
    // Next writes through &f, which needs an empty pointer. Releasing in the loop step does that
    // and drops the reference from the previous round.
    for (CComPtr<IBaseFilter> f; all->Next(1, &f, nullptr) == S_OK; f.Release()) {
      // For example "asink 0001" has ten characters: the fifth from the end is a space and the
      // last four are digits, so it is cut to "asink". Names of five characters or fewer are left
      // alone, which also keeps the index from going below zero.
      std::wstring name = QueryFilterName(f).GetString();
      // A name the graph made unique (" 0001") is the description's.
      if (name.size() > 5 && name[name.size() - 5] == L' ' &&
          name.find_first_not_of(L"0123456789", name.size() - 4) == std::wstring::npos)
        name.resize(name.size() - 5);
      // The class is tested first because our source is a file source as well and would otherwise
      // be counted as the machine's.
      if (GetFilterClsid(f) == kSrcClass) {
        oursThere = true;
      } else if (CComQIPtr<IFileSourceFilter>(f.p)) {
        machineThere = true;
      } else {
        others.push_back(name);
      }
      if (name == L"parser") parserMade = f;
    }
    // Both sides are sorted, as the cases list their names in any order and cutting the suffixes
    // can change the order of those found.
    EXPECT_EQ(Sorted(others), Sorted(c.filters));
    EXPECT_EQ(oursThere, c.oursStays);
    // S_OK alone is not enough, as our own render can be whole with no parser made. A parser made
    // is not enough either, as the sound-only one is tried and dropped with a partial result.
    const bool machineWins = c.result == S_OK && c.parsersMade > 0;
    EXPECT_EQ(machineThere, machineWins);
    if (machineWins) {
      // Stops here if no parser was found, since the pins below are looked up on it.
      ASSERT_TRUE(parserMade);
      for (const wchar_t* pin : {L"sound", L"video"})
        EXPECT_EQ(b->CheckPinConnected(graphtest::PinByName(parserMade, pin)), S_OK) << pin;
    }
    if (!machineWins) {
      Paths dead;
      for (const wchar_t* pin : c.deadEnds) dead.push_back({file.path + L"::" + pin});
      EXPECT_EQ(DeadEnds(b.get()), dead) << "the dead ends are those of our render";
    }
  }
}

TEST(GraphBuilderTest, AddSourceFilterLoadsTheFirstThatLoads) {
  SourceFile file;
  TestBuilder b;
  // Comes first and is refused at load, so success below depends on moving on to the next
  // candidate.
  b.AddSource(L"refuses", Source({Out(L"out", {T(kT1)})}, E_FAIL))->m_extensions.AddTail(L".qmv");
  graphtest::TestDescription* typed = b.AddSource(L"typed", Source({Out(L"out", {T(kT1)})}));
  typed->m_extensions.AddTail(L".qmv");
  // A type registered with the description is passed on when the file is loaded, which the checks
  // on loadedType rely on.
  typed->AddMediaType(kMajor, kT2);
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(b->AddSourceFilter(file.path.c_str(), L"my source", &filter), S_OK);
  ASSERT_TRUE(filter);
  // The name given by the caller is used, not the file path as in RenderFile, and nothing is
  // rendered: the source stands alone.
  EXPECT_EQ(graphtest::Snapshot(b.get()), (Names{L"F my source"}));
  // The inner cast gets the raw pointer out of the CComPtr and the outer one goes down to the test
  // class. This holds because the source comes from a test description, which makes TestFilter
  // objects.
  auto* loaded = static_cast<graphtest::TestFilter*>(static_cast<IBaseFilter*>(filter));
  EXPECT_EQ(loaded->loadedFile, file.path);
  ASSERT_TRUE(loaded->loadedWithType) << "one type pair is handed to Load";
  EXPECT_EQ(loaded->loadedType.majortype, kMajor);
  EXPECT_EQ(loaded->loadedType.subtype, kT2);
  // The filter joined the builder, not the inner graph.
  FILTER_INFO info = {};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  // IsEqualObject compares the IUnknown of both sides, the only pointer COM guarantees to be the
  // same for one object.
  EXPECT_TRUE(CComPtr<IUnknown>(info.pGraph).IsEqualObject(b.get()));
  CComPtr<IGraphBuilder2> joined;
  EXPECT_EQ(info.pGraph->QueryInterface(IID_IGraphBuilder2, reinterpret_cast<void**>(&joined)), S_OK);
  // QueryFilterInfo adds a reference to the graph it returns, and the caller has to release it.
  info.pGraph->Release();
}

TEST(GraphBuilderTest, LoadSourceFilterErrors) {
  SourceFile file;
  TestBuilder b;
  // Made on the stack and handed straight to the manager, so these descriptions are not among the
  // builder's candidates. The recipe leaves fileSource unset, which is why the load ends in
  // E_NOINTERFACE.
  graphtest::TestDescription notSource(L"plain", {kSrcClass, {Out(L"out", {T(kT1)})}});
  graphtest::TestDescription refuses(L"refuses", Source({Out(L"out", {T(kT1)})}, E_ACCESSDENIED));
  CComPtr<IBaseFilter> filter;
  EXPECT_EQ(b.manager()->LoadSourceFilter(&notSource, file.path.c_str(), L"x", &filter), E_NOINTERFACE);
  // The error of the source's own load comes back unchanged, not replaced by a general one.
  EXPECT_EQ(b.manager()->LoadSourceFilter(&refuses, file.path.c_str(), L"x", &filter), E_ACCESSDENIED);
  EXPECT_EQ(b.manager()->LoadSourceFilter(&refuses, nullptr, L"x", &filter), E_POINTER);
  EXPECT_EQ(b.manager()->LoadSourceFilter(&refuses, file.path.c_str(), L"x", nullptr), E_POINTER);
  EXPECT_TRUE(graphtest::FilterNames(b.get()).empty()) << "no trace of a filter whose load failed";
}

// A class object for the system stream reader's class id, registered in
// this process only, that makes test sources offering the replaced subtype.
class ReaderFactory : public IClassFactory {
 public:
  // Hands out the pointer without counting, in keeping with the fixed results of AddRef and
  // Release.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factory lives on the stack of the test and is never deleted through its count, so constant
  // values suffice. In return, its registration must end before the test returns.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    created++;
    FilterRecipe r = Source({Out(L"out", {{MEDIATYPE_Stream, kReplacedSubtype}})});
    // The class of the replacement is set so the test can tell which of two sources offering the
    // same type was kept.
    r.clsid = kStreamReader;
    CComPtr<IBaseFilter> f;
    f.p = graphtest::MakeFilter(r);
    // The caller gets a reference of its own from QueryInterface; the one held by f goes when the
    // function returns.
    return f->QueryInterface(riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  int created = 0;
};

TEST(GraphBuilderTest, StreamTypeSourceIsReplacedOnceAtMost) {
  SourceFile file;
  ReaderFactory factory;
  DWORD cookie = 0;
  // Multiple use lets one registration serve any number of requests, so a second replacement would
  // raise the count instead of being refused by COM.
  ASSERT_EQ(CoRegisterClassObject(kStreamReader, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  TestBuilder b;
  graphtest::TestDescription own(L"own", Source({Out(L"out", {{MEDIATYPE_Stream, kReplacedSubtype}})}));
  CComPtr<IBaseFilter> filter;
  EXPECT_EQ(b.manager()->LoadSourceFilter(&own, file.path.c_str(), L"src", &filter), S_OK);
  // Revoked before the assertion below can leave the test early; otherwise COM would keep a
  // pointer to a factory that no longer exists.
  CoRevokeClassObject(cookie);
  EXPECT_EQ(own.created, 1);
  // The replacement offers the same type again and is kept: one load of it.
  EXPECT_EQ(factory.created, 1);
  ASSERT_TRUE(filter);
  EXPECT_EQ(GetFilterClsid(filter), kStreamReader);
  EXPECT_EQ(graphtest::FilterNames(b.get()), (Names{L"src"}));
}

// ---- builder extensions ----

// An object that comes with created filters, as a renderer's pin
// configuration does; it answers IPersist.
class ExtraObject : public IPersist {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPersist) {
      *ppv = static_cast<IPersist*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at zero and reaching zero deletes nothing, so the object can stay on the
  // stack and a final count of zero means every reference was given back.
  STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
  STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = kSinkClass;
    return S_OK;
  }
  int refs = 0;
};

TEST(GraphBuilderTest, AddedObjectsOfKeptFilters) {
  ExtraObject extra;
  {
    TestBuilder b;
    // The object comes along each time this description makes its filter, and the builder holds it
    // if the filter is kept.
    b.AddTransform(L"sink", Sink(kT1))->extraObject = &extra;
    CComPtr<IBaseFilter> src;
    src.p = graphtest::MakeFilter({kSrcClass, {Out(L"out", {T(kT1)})}});
    ASSERT_EQ(b->AddFilter(src, L"src"), S_OK);
    CComPtr<IPersist> found;
    // The sink has only been described so far, not created, so there is no added object to find.
    EXPECT_EQ(b->FindAddedInterface(IID_IPersist, reinterpret_cast<void**>(&found), FALSE), E_NOINTERFACE);
    EXPECT_EQ(b->Render(graphtest::PinByName(src, L"out")), S_FALSE);
    EXPECT_EQ(b->FindAddedInterface(IID_IPersist, nullptr, FALSE), E_POINTER);
    // This search asks for removal as well, yet finds no match. The lookups after it still
    // succeed, so a miss removes nothing.
    CComPtr<IDispatch> none;
    EXPECT_EQ(b->FindAddedInterface(IID_IDispatch, reinterpret_cast<void**>(&none), TRUE), E_NOINTERFACE);
    // Without the remove flag the same object is found again on the second pass.
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(b->FindAddedInterface(IID_IPersist, reinterpret_cast<void**>(&found), FALSE), S_OK);
      EXPECT_EQ(found.p, static_cast<IPersist*>(&extra));
      found.Release();
    }
    // With the flag set the object is handed out and dropped from the builder's list, so the same
    // request right after finds nothing.
    EXPECT_EQ(b->FindAddedInterface(IID_IPersist, reinterpret_cast<void**>(&found), TRUE), S_OK);
    found.Release();
    EXPECT_EQ(b->FindAddedInterface(IID_IPersist, reinterpret_cast<void**>(&found), TRUE), E_NOINTERFACE);
  }
  // Checked outside the block because the builder has to be destroyed first, along with any
  // references it still holds.
  EXPECT_EQ(extra.refs, 0);
}

TEST(GraphBuilderTest, RunningObjectTableEntry) {
  TestBuilder b;
  // Revoking with nothing registered is not an error: S_FALSE says there was nothing to do, as it
  // does for a second registration.
  EXPECT_EQ(b->RevokeFromRunningObjectTable(), S_FALSE);
  ASSERT_EQ(b->RegisterInRunningObjectTable(), S_OK);
  EXPECT_EQ(b->RegisterInRunningObjectTable(), S_FALSE);
  wchar_t name[256];
  // The name contains the address of the manager object and the process id in hex, so each builder
  // in each process has its own entry. The address must come from manager(), not from the
  // interface pointer.
  _snwprintf(name, 256, L"FilterGraph %08p pid %08x (WQK)", static_cast<void*>(b.manager()),
             unsigned(GetCurrentProcessId()));
  CComPtr<IRunningObjectTable> rot;
  ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
  CComPtr<IMoniker> moniker;
  ASSERT_EQ(CreateItemMoniker(L"!", name, &moniker), S_OK);
  CComPtr<IUnknown> registered;
  ASSERT_EQ(rot->GetObject(moniker, &registered), S_OK);
  EXPECT_TRUE(registered.IsEqualObject(b.get()));
  // Emptied before its address is passed to GetObject again.
  registered.Release();
  EXPECT_EQ(b->RevokeFromRunningObjectTable(), S_OK);
  EXPECT_NE(rot->GetObject(moniker, &registered), S_OK);
  EXPECT_EQ(b->RevokeFromRunningObjectTable(), S_FALSE);
}

TEST(GraphBuilderTest, InterfacesOfTheBuilderAndTheInnerGraph) {
  TestBuilder b;
  IGraphBuilder2* part = b.get();
  // For these interfaces the builder must answer with its own pointer. If the inner graph answered
  // instead, calls would go past the builder.
  for (const IID* iid : {&IID_IFilterGraph, &IID_IGraphBuilder, &IID_IFilterGraph2, &IID_IGraphBuilder2}) {
    void* p = nullptr;
    ASSERT_EQ(b->QueryInterface(*iid, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(part));
    // QueryInterface added a reference to this raw pointer. Any COM interface can be released
    // through IUnknown, as its first methods are the same.
    static_cast<IUnknown*>(p)->Release();
  }
  // The inner graph supplies this one. Being aggregated, it passes identity queries to the
  // builder, so the pointer leads back to the same object.
  CComPtr<IMediaControl> control;
  EXPECT_EQ(b->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
  ASSERT_TRUE(control);
  EXPECT_TRUE(CComPtr<IUnknown>(control).IsEqualObject(part)) << "the inner graph's parts share our identity";
  EXPECT_EQ(b->QueryInterface(IID_IGraphBuilder, nullptr), E_POINTER);
  CComPtr<IClassFactory> none;
  EXPECT_EQ(b->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
}

}  // namespace

namespace {

// A moniker that cannot name itself but still binds to a filter.
class NamelessMoniker : public IMoniker {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMoniker || riid == IID_IPersist || riid == IID_IPersistStream) {
      *ppv = static_cast<IMoniker*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Counts without deleting, as the moniker lives on the stack, and lets the test check that every
  // reference was returned.
  STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
  STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
  STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  // Each bind makes a new sink and counts it, so the test can see that creating one filter takes
  // exactly one bind.
  STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    binds++;
    CComPtr<IBaseFilter> f;
    f.p = graphtest::MakeFilter({kSinkClass, {In(L"in", {T(kT1)})}});
    return f->QueryInterface(riid, ppv);
  }
  // Records the request before refusing it, so that even an attempt which gets nothing is noticed.
  STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppv) override {
    storageAsked = true;
    *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP IsEqual(IMoniker*) override { return S_FALSE; }
  STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  // The failure that the test is about: no name is written, so the caller has only the error code
  // to go by.
  STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_OUTOFMEMORY; }
  STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP IsSystemMoniker(DWORD* kind) override {
    *kind = MKSYS_NONE;
    return S_FALSE;
  }
  int refs = 0;
  int binds = 0;
  bool storageAsked = false;
};

TEST(GraphBuilderTest, DescriptionOfAMonikerWithoutADisplayNameStillCreatesItsFilter) {
  NamelessMoniker moniker;
  {
    CFGFilterRegistry description(&moniker);
    // Without a display name the description still has to be usable, with an empty name and a null
    // class id in place of real values.
    EXPECT_TRUE(description.GetName().IsEmpty());
    EXPECT_EQ(description.GetClassId(), GUID_NULL);
    // Neither the constructor nor the two getters above went on to ask for the moniker's storage.
    EXPECT_FALSE(moniker.storageAsked);
    CComPtr<IBaseFilter> filter;
    CAtlList<CComPtr<IUnknown>> extra;
    // Creation relies on binding the moniker alone and needs neither the name nor the class id.
    // The class seen below comes from the filter itself.
    ASSERT_EQ(description.CreateFilter(&filter, extra), S_OK);
    EXPECT_EQ(moniker.binds, 1);
    EXPECT_EQ(GetFilterClsid(filter), kSinkClass);
  }
  EXPECT_EQ(moniker.refs, 0) << "the description releases its moniker";
}

}  // namespace

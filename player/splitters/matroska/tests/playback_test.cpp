// Playback of a Matroska file in Wine's filter graph: the video into the
// system's Null Renderer, the audio into a recording sink, run to
// EC_COMPLETE; seeks while paused flush both streams once each and start a
// new segment at the seek time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "matroska_fixtures.h"
#include "atl/atl.h"
#include "com_env.h"
#include "graph_helpers.h"
#include "graph_util.h"
#include "matroska_splitter.h"
#include "record_sink.h"
#include "support/qmtest.h"

namespace {

using dshowtest::AggregatedGraph;
using matroskatest::RecordSink;

// Sizes of one stream's packets, in order, from ffprobe's listing.
std::vector<long> ProbedSizes(const std::string& name, int stream) {
  std::wstring path = matroskatest::Fixture(name + ".packets");
  std::ifstream in(std::string(path.begin(), path.end()));
  std::vector<long> sizes;
  for (std::string line; std::getline(in, line);) {
    std::stringstream fields(line);
    std::string index, pts, size;
    std::getline(fields, index, ','), std::getline(fields, pts, ','), std::getline(fields, size, ',');
    if (!index.empty() && std::stoi(index) == stream) sizes.push_back(std::stol(size));
  }
  return sizes;
}

template <class Done>
bool WaitFor(Done done) {
  for (int i = 0; i < 1000 && !done(); ++i) Sleep(10);
  return done();
}

class MatroskaPlaybackTest : public dshowtest::ComTest {};

TEST_F(MatroskaPlaybackTest, RunsToCompleteAndFlushesOnEverySeek) {
  const std::vector<long> audio = ProbedSizes("h264_aac", 1);
  ASSERT_FALSE(audio.empty()) << "h264_aac.packets is missing";
  AggregatedGraph graph;
  ASSERT_TRUE(graph.ok());
  CComPtr<IBaseFilter> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&reader)),
            S_OK);
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> file(reader);
  ASSERT_EQ(file->Load(matroskatest::Fixture("h264_aac.mkv").c_str(), nullptr), S_OK);
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> splitter(new CMatroskaSplitterFilter(nullptr, &hr));
  CComPtr<IBaseFilter> null;
  null.p = dshowtest::CreateNullRenderer();
  ASSERT_TRUE(null);
  auto* sinkObject = new RecordSink;
  CComPtr<IBaseFilter> sink(sinkObject);
  IGraphBuilder* builder = graph.builder();
  builder->AddFilter(reader, L"File");
  builder->AddFilter(splitter, L"Matroska");
  builder->AddFilter(null, L"Null");
  builder->AddFilter(sink, L"Record");
  ASSERT_EQ(builder->ConnectDirect(FindFirstPinByDirection(reader, PINDIR_OUTPUT),
                                   FindFirstPinByDirection(splitter, PINDIR_INPUT), nullptr),
            S_OK);
  // Pins: the input, then video and audio.
  CComPtr<IPin> video, sound;
  {
    CComPtr<IEnumPins> pins;
    splitter->EnumPins(&pins);
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      const CStringW name = QueryPinName(pin);
      if (name.Find(L"(Video 1)") >= 0) video = pin;
      if (name.Find(L"(Audio 1)") >= 0) sound = pin;
    }
  }
  ASSERT_TRUE(video && sound);
  ASSERT_EQ(builder->ConnectDirect(video, FindFirstPinByDirection(null, PINDIR_INPUT), nullptr), S_OK);
  ASSERT_EQ(builder->ConnectDirect(sound, sinkObject->GetPin(0), nullptr), S_OK);

  // The whole file, every audio packet in order.
  HRESULT wait = E_FAIL;
  ASSERT_EQ(graph.RunToCompletion(60000, &wait), EC_COMPLETE);
  std::vector<RecordSink::Sample> got = sinkObject->Samples();
  ASSERT_EQ(got.size(), audio.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].size, audio[i]) << i;
  EXPECT_EQ(sinkObject->EndsOfStream(), 1);
  EXPECT_EQ(sinkObject->Segments(), std::vector<REFERENCE_TIME>{0});

  // Seeks while paused: one flush each, a new segment at the seek time, and
  // samples from the key frame before it (times relative to the seek).
  CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> seeking(builder);
  CComQIPtr<IMediaControl, &IID_IMediaControl> control(builder);
  sinkObject->Clear();
  control->Pause();
  OAFilterState state = State_Stopped;
  control->GetState(10000, &state);
  ASSERT_EQ(state, State_Paused);
  const REFERENCE_TIME seeks[] = {12000000, 3000000, 17000000, 6000000};
  for (REFERENCE_TIME at : seeks) {
    SCOPED_TRACE(at);
    sinkObject->Clear();
    LONGLONG position = at;
    ASSERT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(sinkObject->BeganFlushes(), 1);
    EXPECT_EQ(sinkObject->EndedFlushes(), 1);
    ASSERT_TRUE(WaitFor([&] { return !sinkObject->SamplesSinceFlush().empty(); })) << "nothing after the seek";
    ASSERT_FALSE(sinkObject->Segments().empty());
    EXPECT_EQ(sinkObject->Segments().back(), at);
    const RecordSink::Sample first = sinkObject->SamplesSinceFlush()[0];
    EXPECT_TRUE(first.discontinuity);
    // Audio comes from the cluster of the key frame at or before the target:
    // at most a group of pictures (0.48 s) and a cluster's lead before it.
    EXPECT_LE(first.start, 0);
    EXPECT_GT(first.start, -6000000);
  }
  // From the last seek to the end.
  graph.DrainEvents();
  control->Run();
  EXPECT_EQ(graph.WaitForCompletionEvent(60000), EC_COMPLETE);
  got = sinkObject->SamplesSinceFlush();  // before stopping, which flushes
  const int ends = sinkObject->EndsOfStreamSinceFlush();
  control->Stop();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().size, audio.back());
  EXPECT_EQ(ends, 1);

  for (IBaseFilter* f : {reader.p, splitter.p, null.p, sink.p}) builder->RemoveFilter(f);
}

}  // namespace

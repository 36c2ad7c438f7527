// Helpers of the source tests: filters made with one reference for the
// dump tools, and the bytes a splitter delivers per pin.
#pragma once

#include <gtest/gtest.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "any_type_sink.h"
#include "async/async_stream.h"
#include "atl/atl.h"
#include "dshow/baseclasses.h"
#include "dump_tools.h"
#include "support/qmtest.h"

namespace sourcetest {

inline constexpr char kLib[] = "player/filters/sources";

inline std::wstring Fixture(const char* name) { return qmtest::FixturePath(kLib, name); }

// A sink that takes any type and keeps every sample, with the flushes and
// ends of stream it was told of. Read the records under its lock while the
// graph runs.
class AnySink : public playertest::AnyTypeSink {
 public:
  struct Sample {
    std::vector<BYTE> data;
    bool timed, discontinuity;
    REFERENCE_TIME start, stop;
  };
  AnySink() : AnyTypeSink(NAME("any sink")), pin(GetPin(0)) {}
  CBasePin* const pin;
  std::vector<Sample> samples;
  int ends = 0, flushes = 0;

 protected:
  void OnSample(IMediaSample* sample) override {
    Sample s = {};
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    s.data.assign(data, data + sample->GetActualDataLength());
    s.timed = sample->GetTime(&s.start, &s.stop) == S_OK;
    s.discontinuity = sample->IsDiscontinuity() == S_OK;
    CAutoLock lock(this);
    samples.push_back(s);
  }
  void OnEndOfStream() override {
    CAutoLock lock(this);
    ends++;
  }
  void OnBeginFlush() override {
    CAutoLock lock(this);
    flushes++;
  }
};

// The whole stream, read at once from its start.
inline std::vector<BYTE> ReadAll(CAsyncStream& s) {
  LONGLONG available = 0;
  std::vector<BYTE> out(size_t(s.Size(&available)));
  DWORD read = 0;
  EXPECT_EQ(s.SetPointer(0), S_OK);
  EXPECT_EQ(s.Read(out.data(), DWORD(out.size()), FALSE, &read), S_OK);
  EXPECT_EQ(read, out.size());
  return out;
}

// Every pin's bytes from the splitter on the file, read by `source` (the
// system's file source when empty).
inline std::map<std::string, std::vector<BYTE>> PinBytes(const std::wstring& file,
                                                         const playertest::FilterFactory& splitter,
                                                         const playertest::FilterFactory& source = {}) {
  std::map<std::string, std::vector<BYTE>> bytes;
  std::vector<std::string> lines;
  playertest::DumpOptions options;
  options.bytes = &bytes;
  options.source = source;
  EXPECT_EQ(playertest::PacketDump(file, splitter, options, lines), S_OK);
  return bytes;
}

// A frame source loaded with `path`: a second load is refused, the file
// name comes back, and the filter says it is a source.
inline void ExpectLoadedOnce(IBaseFilter* filter, const std::wstring& path) {
  CComQIPtr<IFileSourceFilter> file(filter);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Load(path.c_str(), nullptr), VFW_E_ALREADY_CONNECTED);
  LPOLESTR name = nullptr;
  ASSERT_EQ(file->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), path);
  CoTaskMemFree(name);
  EXPECT_EQ(file->GetCurFile(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(CComQIPtr<IAMFilterMiscFlags>(filter)->GetMiscFlags(), ULONG(AM_FILTER_MISC_FLAGS_IS_SOURCE));
}

}  // namespace sourcetest

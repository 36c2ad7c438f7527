// Test tools for splitters and decoders, run in Wine's filter graph.
//
// PacketDump: a file into a splitter (a source variant loads it itself; a
// splitter gets the system's file source before it), every output pin into
// a sink of its own; one line per sample, pin by pin in arrival order:
//   "PIN START STOP SIZE SYNC DISCONTINUITY MD5"
// with START and STOP in 100-ns units ("-" when the sample has none), SYNC
// and DISCONTINUITY 0 or 1, MD5 of the payload in lowercase hexadecimal. An
// optional seek goes to the graph before it runs.
//
// DecodeDump: the same road with a decoder after the splitter's first pin
// that connects to it; the decoder's output is written to a file: sample
// bytes one after the other for video, a WAV file for WAVEFORMATEX audio.
//
// Splitters are made by class through a table that test programs fill
// (RegisterDumpFilter); later splitters and decoders add themselves.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace playertest {

// Makes a filter with one reference for the caller, or null.
using FilterFactory = std::function<IBaseFilter*()>;

// The factory of a filter class made with (outer, result) as every filter
// here is: one reference for the caller.
template <class T>
IBaseFilter* MakeFilter() {
  HRESULT hr = S_OK;
  auto* f = new T(nullptr, &hr);
  f->AddRef();
  return static_cast<IBaseFilter*>(f);
}

void RegisterDumpFilter(const CLSID& clsid, FilterFactory make);
FilterFactory DumpFilterFactory(const CLSID& clsid);  // empty when unknown

struct DumpOptions {
  REFERENCE_TIME seek = -1;  // none when negative
  // A bound for a graph that stops delivering, not a speed limit: on a loaded
  // machine a long file takes minutes through Wine's graph.
  DWORD timeoutMs = 300000;
  // When set, each pin's payload bytes, appended sample after sample under
  // the pin's name (streams whose samples need not match a reference one
  // by one, only as a whole).
  std::map<std::string, std::vector<BYTE>>* bytes = nullptr;
  // When set, called with the splitter once its pins are connected, before
  // the graph runs (stream selection, for instance).
  std::function<void(IBaseFilter*)> beforeRun;
  // When set, the source that loads the file and feeds a splitter in place
  // of the system's file source.
  FilterFactory source;
};

HRESULT PacketDump(const std::wstring& file, const FilterFactory& splitter, const DumpOptions& options,
                   std::vector<std::string>& lines);
HRESULT DecodeDump(const std::wstring& file, const FilterFactory& splitter, const FilterFactory& decoder,
                   const DumpOptions& options, const std::wstring& outputPath);

// Lowercase hexadecimal MD5 of bytes.
std::string Md5Hex(const BYTE* data, size_t size);

}  // namespace playertest

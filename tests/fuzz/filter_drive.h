// Runs a splitter or a source filter over one input without a filter graph:
// the splitter reads the bytes through a memory-backed IAsyncReader (the
// input in place, flush against the guard page), a source opens the input
// written to a file. Every output pin is connected to a null sink that takes
// any type, the filters pause, and the demultiplexing (or source) thread
// runs its real loop, with the output pins' delivery threads, until every
// connected pin has ended its stream; then everything stops.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base_splitter.h"
#include "dshow/baseclasses.h"

namespace fuzz {

// What one run delivered: the output pins there were, those that connected,
// and those that ended their stream having received at least one sample.
struct DriveResult {
  int pins = 0, connected = 0, delivered = 0;
  long samples = 0;
  bool decoderOut = false;  // DriveThrough: the decoder's output reached a sink
  bool aborted = false;     // a filter gave up on its stream (EC_ERRORABORT)
  // Read whole: the file opened with at least one pin, and every connected
  // pin received samples before its end.
  bool Whole() const { return !aborted && connected > 0 && delivered == connected; }
};

// The filter owns its reference from here on; `open` gives its pins (the
// splitter's CreateOutputPins, a source's Load). A failed open is a refusal.
DriveResult DriveFilter(CBaseFilter* filter, const std::function<HRESULT()>& open);

// A splitter over the bytes at `data`.
DriveResult DriveSplitter(CBaseSplitterFilter* splitter, const uint8_t* data, size_t size);

// A source filter's IFileSourceFilter::Load of `file` (the input written there).
DriveResult DriveSource(CBaseFilter* source, const uint8_t* data, size_t size, const std::wstring& file);

// A splitter over the bytes at `data` feeding a decoder: each of its pins
// goes to a free input of the decoder that takes it, or to a null sink;
// the decoder's first output goes to a null sink.
DriveResult DriveThrough(CBaseSplitterFilter* splitter, CBaseFilter* decoder, const uint8_t* data, size_t size);

}  // namespace fuzz

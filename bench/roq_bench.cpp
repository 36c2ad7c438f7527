// RoQ decoding rate (splitter_bench.h): the source with the video decoder on
// its video pin and the sound decoder on its sound pin; roq-bench.sh runs it
// beside ffmpeg's decoding of the same file.
//   roq_bench.exe RUNS FILE...
#include "roq_decoders.h"
#include "roq_splitter.h"
#include "splitter_bench.h"

namespace {

IBaseFilter* DecoderFor(IPin* output) {
  CComPtr<IEnumMediaTypes> types;
  AM_MEDIA_TYPE* first = nullptr;
  if (FAILED(output->EnumMediaTypes(&types)) || types->Next(1, &first, nullptr) != S_OK) return nullptr;
  const bool video = first->majortype == MEDIATYPE_Video;
  DeleteMediaType(first);
  HRESULT hr = S_OK;
  if (video) return new CRoQVideoDecoder(nullptr, &hr);
  return new CRoQAudioDecoder(nullptr, &hr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  return splitterbench::SplitterBenchMain(
      "roq decoding",
      [] {
        HRESULT hr = S_OK;
        return static_cast<IBaseFilter*>(new CRoQSourceFilter(nullptr, &hr));
      },
      argc, argv, DecoderFor);
}

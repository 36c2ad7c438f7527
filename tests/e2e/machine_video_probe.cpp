// Asks the machine, without the program, whether its own parser decodes the
// video of a file: the system's file reader with the parser registered as
// "GStreamer splitter filter" below it (Wine's, the one the player falls
// back to for a video its own filters leave over), and whether that parser
// then offers a video stream that the system's graph renders. How much it
// decodes depends on the GStreamer plugins on the machine (with GStreamer's
// libav plugins it decodes MPEG-4 Part 2, without them not), so the
// end-to-end road of a video asks here what to expect of the program.
//   machine_video_probe.exe FILE
// Prints "decodes" (exit 0) or "no video" (exit 1); a probe that could not
// be made says why (exit 2).
#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <string>

#include "atl/atl_com.h"

namespace {

constexpr wchar_t kParserName[] = L"GStreamer splitter filter";

// The registered DirectShow filter of that name, made.
CComPtr<IBaseFilter> MakeRegisteredFilter(const wchar_t* wanted) {
  CComPtr<ICreateDevEnum> devices;
  CComPtr<IEnumMoniker> monikers;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices))) ||
      devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &monikers, 0) != S_OK)
    return nullptr;
  for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) {
    CComPtr<IPropertyBag> bag;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) continue;
    VARIANT name;
    VariantInit(&name);
    const bool match = SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                       std::wstring(name.bstrVal) == wanted;
    VariantClear(&name);
    CComPtr<IBaseFilter> filter;
    if (match && SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
      return filter;
  }
  return nullptr;
}

CComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
  }
  return nullptr;
}

bool OffersVideo(IPin* pin) {
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types))) return false;
  bool video = false;
  AM_MEDIA_TYPE* mt = nullptr;
  while (!video && types->Next(1, &mt, nullptr) == S_OK && mt) {
    video = mt->majortype == MEDIATYPE_Video;
    if (mt->cbFormat) CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk) mt->pUnk->Release();
    CoTaskMemFree(mt);
    mt = nullptr;
  }
  return video;
}

int Fail(const char* why) {
  std::printf("probe failed: %s\n", why);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: machine_video_probe FILE\n");
    return 2;
  }
  // A window before anything else loads the display driver early, as in
  // every program here (the video renderer makes windows).
  CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail("no COM");
  int result = 1;
  {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IBaseFilter> reader;
    CComPtr<IBaseFilter> parser = MakeRegisteredFilter(kParserName);
    if (!parser) return Fail("no filter is registered as \"GStreamer splitter filter\"");
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))) ||
        FAILED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&reader))))
      return Fail("no filter graph or file reader");
    CComQIPtr<IFileSourceFilter> file(reader);
    if (!file || FAILED(graph->AddFilter(reader, L"reader")) || FAILED(file->Load(argv[1], nullptr)) ||
        FAILED(graph->AddFilter(parser, L"parser")))
      return Fail("the file reader did not load the file");
    CComPtr<IPin> bytes = FirstPin(reader, PINDIR_OUTPUT), in = FirstPin(parser, PINDIR_INPUT);
    if (!bytes || !in || FAILED(graph->ConnectDirect(bytes, in, nullptr)))
      return Fail("the parser did not take the file");
    CComPtr<IEnumPins> pins;
    if (FAILED(parser->EnumPins(&pins))) return Fail("the parser lists no pins");
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      PIN_DIRECTION direction;
      if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT && OffersVideo(pin) &&
          SUCCEEDED(graph->Render(pin)))
        result = 0;
    }
  }
  std::printf("%s\n", result == 0 ? "decodes" : "no video");
  CoUninitialize();
  return result;
}

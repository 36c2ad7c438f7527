/*
 * Decodes the first frame of a picture file by passing it through a chain of WIC objects: factory,
 * decoder, frame, and a converter to BGRA. Each step uses what an earlier one made, so the chain
 * stops at the first failure. The pixels are meaningful only when the result is true.
 */
#include "wic_decode.h"

#include <wincodec.h>

namespace {

template <typename T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  // Hands out the raw slot without releasing what it holds, so use it only on an empty pointer.
  T** operator&() { return &p; }
  T* operator->() { return p; }
};

}  // namespace

bool DecodeWithWic(const std::wstring& path, SkinPixels* pixels) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool ok = false;
  {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT w = 0, h = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                     WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                        0.0, WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->GetSize(&w, &h)) && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
      pixels->width = int(w);
      pixels->height = int(h);
      // With both sides at most 16384 the buffer is at most 2^30 bytes, so its size fits the UINT
      // passed to CopyPixels.
      pixels->bgra.resize(size_t(w) * h * 4);
      ok = SUCCEEDED(converter->CopyPixels(nullptr, w * 4, UINT(pixels->bgra.size()), pixels->bgra.data()));
    }
  }
  // The inner scope has already released the COM objects, which must happen before this call. Only
  // a successful initialisation is balanced.
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

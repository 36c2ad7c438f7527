// codec_tool: lets verify-encoded.sh drive our encoders and decoders from the
// Linux side, so that independent tools can check what we write.
//   codec_tool encode IN OUT [q=N] [progressive] [interlace]
//   codec_tool decode IN OUT.rgb        (8-bit RGB, top row first)
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "image_test_util.h"

namespace {

bool EndsWith(const std::wstring& s, const wchar_t* tail) {
  size_t n = std::wcslen(tail);
  return s.size() >= n && _wcsicmp(s.c_str() + s.size() - n, tail) == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  std::wstring command = argv[1], in = argv[2], out = argv[3];
  std::unique_ptr<Decoder> decoder = imtest::DecoderFor(in);
  if (!decoder) return 2;
  CImage* image = new CImage(in.c_str());
  if (!decoder->Load(in.c_str(), image) || !image->complete) {
    std::fprintf(stderr, "cannot decode\n");
    return 1;
  }
  bool ok = false;
  if (command == L"decode") {
    std::vector<uint8_t> rgb = imtest::ToRgb(image);
    ok = qmtest::WriteFileBytes(out, rgb);
  } else if (command == L"encode") {
    int quality = 75;
    bool progressive = false, interlace = false;
    for (int i = 4; i < argc; ++i) {
      std::wstring option = argv[i];
      if (option.rfind(L"q=", 0) == 0) quality = std::stoi(option.substr(2));
      progressive = progressive || option == L"progressive";
      interlace = interlace || option == L"interlace";
    }
    if (EndsWith(out, L".jpg")) {
      JpegEncoder e;
      e.quality = quality;
      e.baseline = progressive ? 0 : 1;
      ok = e.Encode(out.c_str(), image);
    } else if (EndsWith(out, L".png")) {
      PngEncoder e;
      e.interlace = interlace ? 1 : 0;
      ok = e.Encode(out.c_str(), image);
    } else if (EndsWith(out, L".tif")) {
      ok = TiffEncoder().Encode(out.c_str(), image);
    }
  }
  image->Release();
  return ok ? 0 : 1;
}

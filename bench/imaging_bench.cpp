// imaging_bench: decode speed of the image library on two large inputs, a
// 4000 x 3000 24-bit BMP and a 100-frame 640 x 480 animated GIF, both written
// by the library's own encoders into the folder given (made when missing).
// Prints the best and mean time of several decodes, and the ImageMagick
// command lines that decode the same files, for comparison.
//
//   imaging_bench [folder]     (default: the temporary folder; under Wine pass
//                               a Z:\... folder to time ImageMagick on the files)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/imaging.h"

namespace {

constexpr int kRuns = 5;

std::vector<uint8_t> ReadAll(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  nDB::File f;
  if (!f.Open(path.c_str(), nDB::kFileReadOnly)) return bytes;
  bytes.resize(size_t(f.GetSize()));
  f.Read(bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeBmp(const std::wstring& path) {
  CImage* img = new CImage();
  bool ok = img->Create(4000, 3000, 24, 0);
  for (int y = 0; ok && y < 3000; ++y) {
    uint8_t* row = img->GetScanLine(y, true);
    for (int x = 0; x < 4000; ++x) {
      row[3 * x] = uint8_t(x * 255 / 3999);
      row[3 * x + 1] = uint8_t(y * 255 / 2999);
      row[3 * x + 2] = uint8_t((x ^ y) & 0xFF);
    }
  }
  ok = ok && BmpEncoder().Encode(path.c_str(), img);
  img->Release();
  return ok;
}

// Writes each frame as a single-frame GIF with the same palette, then splices
// the image blocks into one animation behind graphic control extensions.
bool MakeGif(const std::wstring& path, const std::wstring& scratch) {
  std::vector<uint8_t> out;
  CImage* frame = new CImage();
  bool ok = frame->Create(640, 480, 8, 0);
  for (int i = 0; ok && i < 100; ++i) {
    for (int y = 0; y < 480; ++y) {
      uint8_t* row = frame->GetScanLine(y, true);
      for (int x = 0; x < 640; ++x) {
        int dx = x - 320 - i * 2, dy = y - 240;
        row[x] = dx * dx + dy * dy < 120 * 120 ? uint8_t(200 + (x + y) % 40) : uint8_t((x / 8 + y / 8 + i) % 160);
      }
    }
    ok = GifEncoder().Encode(scratch.c_str(), frame);
    std::vector<uint8_t> one = ReadAll(scratch);
    const size_t header = 13 + 768;
    ok = ok && one.size() > header + 1;
    if (!ok) break;
    if (i == 0) out.insert(out.end(), one.begin(), one.begin() + header);
    const uint8_t control[] = {0x21, 0xF9, 4, 1 << 2, 4, 0, 0, 0};  // keep, 40 ms
    out.insert(out.end(), control, control + sizeof(control));
    out.insert(out.end(), one.begin() + header, one.end() - 1);  // image block without the trailer
  }
  frame->Release();
  DeleteFileW(scratch.c_str());
  if (!ok) return false;
  out.push_back(0x3B);
  nDB::File f;
  if (!f.Open(path.c_str(), nDB::kFileWriteOnly | nDB::kFileTruncate)) return false;
  return f.Write(out.data(), uint32_t(out.size())) == int32_t(out.size());
}

template <class D>
void Time(const char* what, const std::wstring& path) {
  std::vector<double> ms;
  int frames = 0;
  for (int r = 0; r < kRuns; ++r) {
    D decoder;
    CImage* img = new CImage(path.c_str());
    auto t0 = std::chrono::steady_clock::now();
    bool ok = decoder.Load(path.c_str(), img);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    frames = img->GetFrameCount();
    img->Release();
    if (!ok) {
      std::printf("%s: decode failed\n", what);
      return;
    }
  }
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("%-34s best %8.1f ms  mean %8.1f ms  (%d frame%s)\n", what, *std::min_element(ms.begin(), ms.end()),
              sum / ms.size(), frames, frames == 1 ? "" : "s");
}

std::string UnixPath(const std::wstring& path) {
  std::string s(path.begin(), path.end());
  if (s.size() > 2 && (s[0] == 'Z' || s[0] == 'z') && s[1] == ':') s = s.substr(2);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder = temp;
  }
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring bmp = folder + L"bench_4000x3000.bmp", gif = folder + L"bench_anim100.gif";
  if (!Exists(bmp) && !MakeBmp(bmp)) return std::printf("cannot write %ls\n", bmp.c_str()), 1;
  if (!Exists(gif) && !MakeGif(gif, folder + L"bench_frame.gif")) return std::printf("cannot write %ls\n", gif.c_str()), 1;

  std::printf("imaging_bench: %d decodes each\n", kRuns);
  Time<BmpDecoder>("BMP 4000x3000 24-bit", bmp);
  Time<GifDecoder>("GIF 640x480, 100 frames (composed)", gif);
  std::printf("\nImageMagick on the same files:\n");
  std::printf("  time convert %s null:\n", UnixPath(bmp).c_str());
  std::printf("  time convert %s -coalesce null:\n", UnixPath(gif).c_str());
  return 0;
}

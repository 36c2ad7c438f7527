/*
 * Lets the print tests look at what was printed: it sets up printers, turns printed PostScript
 * into pixels and writes plain bitmaps to print. RenderPostScript runs Ghostscript on the host
 * over a printed file and reads the resulting images into Page objects, which At and Share then
 * examine. Failures come back through an error string the caller supplies. An environment
 * registered with the test framework at program start removes the printers after the last test.
 */
#include "print_test_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <winspool.h>

#include <gtest/gtest.h>

#include "dialog_test_support.h"
#include "support/qmtest.h"

namespace printtest {

namespace {
// Test programs share one Wine prefix: the printers the tests added go when
// the program ends, or a program run after this one would find a default
// printer where it expects none.
class PrinterCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::string error;
    EXPECT_TRUE(RemoveFilePrinters(&error)) << error;
    DWORD size = 0;
    // Called without a buffer just to get the needed length, which stays 0 when there is no
    // default printer.
    GetDefaultPrinterW(nullptr, &size);
    EXPECT_EQ(0u, size) << "a default printer is left in the prefix";
  }
};
::testing::Environment* const g_printerCleanup = ::testing::AddGlobalTestEnvironment(new PrinterCleanup);
}  // namespace

#ifdef QM_PRINT_PPD
bool InstallFilePrinter(std::string* error) { return InstallFilePrinter(QM_PRINT_PPD, error); }

bool InstallSecondPrinter(const wchar_t* name, std::string* error) {
  // The second printer is added only once the first is installed, and the error comes from
  // whichever step failed.
  return InstallFilePrinter(error) && AddFilePrinter(name, error);
}
#endif

// Rows follow each other from the top with three bytes per pixel: on a page 10 wide, At(2, 1)
// reads from byte (1 * 10 + 2) * 3 = 36. Points off the page give CLR_INVALID.
COLORREF Page::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
  return RGB(p[0], p[1], p[2]);
}

// The right and bottom edges are exclusive. A pixel matches when each channel is within 40 of the
// wanted one, which allows for blended edges. Points off the page count towards the total but not
// as hits, and an empty rectangle gives 0.
double Page::Share(int left, int top, int right, int bottom, COLORREF color) const {
  int hits = 0, all = 0;
  for (int y = top; y < bottom; y++) {
    for (int x = left; x < right; x++) {
      COLORREF c = At(x, y);
      all++;
      if (c != CLR_INVALID && std::abs(GetRValue(c) - GetRValue(color)) <= 40 &&
          std::abs(GetGValue(c) - GetGValue(color)) <= 40 && std::abs(GetBValue(c) - GetBValue(color)) <= 40) {
        hits++;
      }
    }
  }
  return all ? double(hits) / all : 0;
}

std::vector<Page> RenderPostScript(const std::wstring& path, int dpi, std::string* error) {
  std::vector<Page> pages;
  std::wstring out = path + L".pages";
  CreateDirectoryW(out.c_str(), nullptr);
  HostRun run = RunHost("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r" + std::to_string(dpi) + " -o " +
                        HostQuoted(out + L"\\page-%03d.ppm") + " " + HostQuoted(path));
  if (run.status != 0) {
    *error = "gs failed: " + run.output;
    return pages;
  }
  // The page files are numbered from 1, and the first missing or empty one ends the loop.
  for (int i = 1;; i++) {
    wchar_t name[32];
    swprintf(name, 32, L"\\page-%03d.ppm", i);
    std::vector<unsigned char> bytes = qmtest::ReadFileBytes(out + name);
    if (bytes.empty()) break;
    Page page;
    // "P6", width, height, maximum, each after blanks or "#" comment lines,
    // then one blank and the pixels.
    size_t at = 2;
    int numbers[3] = {};
    for (int& number : numbers) {
      while (at < bytes.size() && (isspace(bytes[at]) || bytes[at] == '#')) {
        if (bytes[at] == '#') {
          while (at < bytes.size() && bytes[at] != '\n') at++;
        } else {
          at++;
        }
      }
      while (at < bytes.size() && isdigit(bytes[at])) number = number * 10 + (bytes[at++] - '0');
    }
    page.width = numbers[0];
    page.height = numbers[1];
    size_t consumed = at;
    // A maximum of 255 means one byte per channel, which the copy below assumes. The 1 is the
    // single blank after the header. A page that fails here discards those read before it.
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6' || numbers[2] != 255 ||
        bytes.size() < consumed + 1 + size_t(page.width) * page.height * 3) {
      *error = "unreadable page";
      return {};
    }
    page.rgb.assign(bytes.begin() + consumed + 1, bytes.begin() + consumed + 1 + size_t(page.width) * page.height * 3);
    pages.push_back(std::move(page));
  }
  if (pages.empty()) *error = "no pages";
  return pages;
}

bool WriteSolidBmp(const std::wstring& path, int width, int height, COLORREF color) {
  // Bitmap rows are padded to a multiple of 4 bytes: a width of 10 needs 30 bytes and takes (30 +
  // 3) & ~3 = 32.
  int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + DWORD(stride) * height;
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  // Zero-filled, so the padding at the end of each row needs no writing.
  std::vector<unsigned char> bytes(file.bfSize);
  memcpy(bytes.data(), &file, sizeof file);
  memcpy(bytes.data() + sizeof file, &info, sizeof info);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      unsigned char* p = &bytes[file.bfOffBits + size_t(y) * stride + x * 3];
      // 24-bit bitmaps store blue first. Row order does not matter, as every pixel has the same
      // colour.
      p[0] = GetBValue(color);
      p[1] = GetGValue(color);
      p[2] = GetRValue(color);
    }
  }
  return qmtest::WriteFileBytes(path, bytes);
}

}  // namespace printtest

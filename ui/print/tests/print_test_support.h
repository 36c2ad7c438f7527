// A real printer for the printing tests: Wine's PostScript driver on port
// FILE: with the test's own printer description, made the default printer;
// a job names its output file, which Ghostscript renders back to pixels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace printtest {

extern const wchar_t kPrinterName[];

// Installs the printer once per process (driver, printer, default); false
// with the reason in *error.
bool InstallFilePrinter(std::string* error);
// As above with the printer description at `ppdPath`.
bool InstallFilePrinter(const wchar_t* ppdPath, std::string* error);
// A printer of our driver on port FILE: under the name.
bool AddFilePrinter(const wchar_t* name, std::string* error);
// Deletes the printers this process added, so that no test
// program run later in the same Wine prefix finds a default printer; false
// with the reason in *error. The printing tests call it when they end.
bool RemoveFilePrinters(std::string* error);
// Another printer of the same driver under the name (after the first).
bool InstallSecondPrinter(const wchar_t* name, std::string* error);
// A device context of the printer, in landscape when asked.
HDC CreatePrinterDC(bool landscape = false);

// One rendered page: 24-bit pixels, rows top-down.
struct Page {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  COLORREF At(int x, int y) const;
  // The fraction of pixels in the rectangle whose colour is within 40 of
  // the given one in every channel.
  double Share(int left, int top, int right, int bottom, COLORREF color) const;
};
// Renders a PostScript file at the resolution; the pages, none on failure
// (the reason in *error).
std::vector<Page> RenderPostScript(const std::wstring& path, int dpi, std::string* error);

// A 24-bit BMP of one colour.
bool WriteSolidBmp(const std::wstring& path, int width, int height, COLORREF color);

}  // namespace printtest

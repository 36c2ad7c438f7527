// Printing benchmark: a contact sheet of the pictures of a folder (7 x 9
// thumbnails of one inch with file names on letter paper) printed through
// the printing dialog's worker to Wine's PostScript file printer, and the
// preview's first render against a render after a panel change (the
// pictures loaded once). print-bench.sh runs it beside ImageMagick's montage.
//
//   print_bench RUNS FOLDER OUTPUT.PS PRINTER.PPD
#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "ui/print/print_preview.h"
#include "ui/print/print_progress_dialog.h"
#include "ui/print/tests/print_test_support.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::wstring> Pictures(const std::wstring& folder) {
  std::vector<std::wstring> paths;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*.jpg").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return paths;
  do paths.push_back(folder + L"\\" + data.cFileName);
  while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    fwprintf(stderr, L"usage: print_bench RUNS FOLDER OUTPUT.PS PRINTER.PPD\n");
    return 2;
  }
  int runs = std::max(_wtoi(argv[1]), 1);
  std::vector<std::wstring> pictures = Pictures(argv[2]);
  std::string error;
  if (pictures.empty() || !printtest::InstallFilePrinter(argv[4], &error)) {
    fprintf(stderr, "no pictures or no printer: %s\n", error.c_str());
    return 1;
  }
  OleInitialize(nullptr);
  HWND window = CreateWindowExW(0, L"STATIC", L"print bench", WS_POPUP, 0, 0, 720, 400, nullptr, nullptr, nullptr,
                                nullptr);
  CPrintPreviewCtrl preview;
  RECT box = {280, 30, 680, 330};
  preview.Create(window, box);
  preview.SetPrinterDC(printtest::CreatePrinterDC(), true, nullptr);
  preview.m_printMode = ContactSheet;
  for (const std::wstring& path : pictures) preview.m_printItems.AddFile(path.c_str(), -1);
  preview.m_imageWidth = preview.m_imageHeight = 1440;
  preview.m_spacingHorz = 144;
  preview.m_spacingVert = 144 + 576;
  preview.m_showCaptions = true;
  preview.RecalcSlots();

  // The preview: the first render loads the pictures; a panel change lays
  // the page out again and renders it from the loaded pictures.
  auto start = std::chrono::steady_clock::now();
  preview.Refresh();
  double first = Seconds(start);
  double again = 1e9;
  for (int i = 0; i < runs; i++) {
    start = std::chrono::steady_clock::now();
    preview.m_spacingHorz = 144 + (i % 2) * 10;
    preview.RecalcSlots();
    preview.Refresh();
    again = std::min(again, Seconds(start));
  }
  printf("preview: %zu pictures, %d a page; first render %.3f s, render after a panel change %.3f s (%.1f%%)\n",
         pictures.size(), preview.m_slots.GetSize(), first, again, 100 * again / first);

  CPrintProgressDialog::s_outputFile = argv[3];
  double best = 1e9;
  for (int i = 0; i < runs; i++) {
    CPrintProgressDialog dialog;
    dialog.m_fromPage = 1;
    dialog.m_toPage = preview.GetPageCount();
    dialog.m_copies = 1;
    dialog.m_preview = &preview;
    start = std::chrono::steady_clock::now();
    INT_PTR result = dialog.DoModal(window);
    best = std::min(best, Seconds(start));
    if (result != IDOK) {
      fprintf(stderr, "printing failed\n");
      return 1;
    }
  }
  printf("printed %d page(s) to PostScript: best of %d %.3f s\n", preview.GetPageCount(), runs, best);
  preview.DestroyWindow();
  DestroyWindow(window);
  return 0;
}

// Real printed output: jobs printed by the printing dialog's worker through
// Wine's spooler to the PostScript file printer, rendered back at 150 dpi by
// Ghostscript: page counts for copies and ranges, every solid-colour picture
// at its cell (a large JPEG through its smaller decode too), captions under
// contact-sheet thumbnails, Cancel after the current page and the print
// error for pages that cannot be drawn.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "imaging/image.h"
#include "imaging/jpeg_codec.h"
#include "print_test_support.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "ui/print/print_preview.h"
#include "ui/print/print_progress_dialog.h"

namespace {

constexpr int kDpi = 150;
const COLORREF kColours[3] = {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255)};

// Page twips at 150 dpi on letter paper (1275 x 1650 pixels), by the
// printer's own mapping: Wine gives the page's size in whole millimetres, so
// its twips are a little longer than 1/1440 inch.
int PixelsX(const CPrintPreviewCtrl& p, int twips) { return int(int64_t(twips) * 1275 / p.m_pageWidth); }
int PixelsY(const CPrintPreviewCtrl& p, int twips) { return int(int64_t(twips) * 1650 / p.m_pageHeight); }

// The extent of a colour along the middle row and column of the expected
// rectangle, looked for up to 30 pixels around it: its first and last pixel.
struct Extent {
  int left = -1, right = -1, top = -1, bottom = -1;
};
Extent FindColour(const printtest::Page& page, COLORREF colour, int left, int top, int right, int bottom) {
  int midX = (left + right) / 2, midY = (top + bottom) / 2;
  auto matches = [&](int x, int y) {
    COLORREF c = page.At(x, y);
    return c != CLR_INVALID && std::abs(GetRValue(c) - GetRValue(colour)) < 60 &&
           std::abs(GetGValue(c) - GetGValue(colour)) < 60 && std::abs(GetBValue(c) - GetBValue(colour)) < 60;
  };
  Extent e;
  for (int x = left - 30; x < right + 30; x++) {
    if (matches(x, midY)) {
      if (e.left < 0) e.left = x;
      e.right = x;
    }
  }
  for (int y = top - 30; y < bottom + 30; y++) {
    if (matches(midX, y)) {
      if (e.top < 0) e.top = y;
      e.bottom = y;
    }
  }
  return e;
}

class PrintOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(printtest::InstallFilePrinter(&error)) << error;
    window = CreateWindowExW(0, L"STATIC", L"print output", WS_POPUP, 0, 0, 720, 400, nullptr, nullptr, nullptr,
                             nullptr);
    RECT box = {280, 30, 680, 330};
    preview.Create(window, box);
    preview.SetPrinterDC(printtest::CreatePrinterDC(), true, nullptr);
    for (int i = 0; i < 3; i++) {
      paths[i] = dir.File(L"colour" + std::to_wstring(i) + L".bmp");
      ASSERT_TRUE(printtest::WriteSolidBmp(paths[i], 300, 400, kColours[i]));
    }
    output = dir.File(L"job.ps");
    CPrintProgressDialog::s_outputFile = output;
    savedModal = qm::seams::SetModalHook(nullptr);  // the dialog ends itself
    qmtest::Ui() = {};
  }
  void TearDown() override {
    qm::seams::SetModalHook(savedModal);
    CPrintProgressDialog::s_outputFile.clear();
    preview.DestroyWindow();
    DestroyWindow(window);
  }
  INT_PTR Print(int from, int to, int copies, std::function<void(int)> afterPage = nullptr) {
    CPrintProgressDialog dialog;
    dialog.m_fromPage = from;
    dialog.m_toPage = to;
    dialog.m_copies = copies;
    dialog.m_preview = &preview;
    dialog.m_afterPage = afterPage;
    printing = &dialog;
    INT_PTR result = dialog.DoModal(window);
    printing = nullptr;
    return result;
  }
  std::vector<printtest::Page> Pages() {
    std::string error;
    std::vector<printtest::Page> pages = printtest::RenderPostScript(output, kDpi, &error);
    EXPECT_FALSE(pages.empty()) << error;
    return pages;
  }

  qmtest::TempDir dir;
  HWND window = nullptr;
  CPrintPreviewCtrl preview;
  std::wstring paths[3], output;
  qm::seams::ModalHook savedModal = nullptr;
  CPrintProgressDialog* printing = nullptr;  // the running Print's dialog
};

// Full pages of three pictures: pages 2 to 3 twice print green, blue,
// green, blue, each filling the printable area.
TEST_F(PrintOutputTest, CopiesAndRangeInOrderAtTheirCells) {
  preview.m_printMode = Smart;
  for (const auto& path : paths) preview.m_printItems.AddFile(path.c_str(), -1);
  preview.RecalcSlots();
  ASSERT_EQ(preview.GetPageCount(), 3);
  std::vector<int> counters;
  EXPECT_EQ(Print(2, 3, 2, [&](int counter) { counters.push_back(counter); }), IDOK);
  EXPECT_EQ(counters, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(qmtest::Ui().messageBoxes, 0);
  std::vector<printtest::Page> pages = Pages();
  ASSERT_EQ(pages.size(), 4u);
  const int order[4] = {1, 2, 1, 2};
  const CPrintTemplateSlot& cell = preview.m_slots[0];
  int left = PixelsX(preview, preview.m_marginLeft + cell.x), top = PixelsY(preview, preview.m_marginTop + cell.y);
  int right = PixelsX(preview, preview.m_marginLeft + cell.x + cell.width);
  int bottom = PixelsY(preview, preview.m_marginTop + cell.y + cell.height);
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[size_t(i)].width, 1275);  // letter at 150 dpi
    EXPECT_EQ(pages[size_t(i)].height, 1650);
    Extent e = FindColour(pages[size_t(i)], kColours[order[i]], left, top, right, bottom);
    EXPECT_NEAR(e.left, left, 2);
    EXPECT_NEAR(e.right + 1, right, 2);
    EXPECT_NEAR(e.top, top, 2);
    EXPECT_NEAR(e.bottom + 1, bottom, 2);
  }
}

// A contact sheet of 1-inch thumbnails with captions: every picture at its
// cell (drawn, as every mode but the turned crop, from the printable origin)
// and a caption line under it.
TEST_F(PrintOutputTest, ContactSheetWithCaptions) {
  preview.m_printMode = ContactSheet;
  for (int i = 0; i < 9; i++) {
    std::wstring square = dir.File(L"square" + std::to_wstring(i) + L".bmp");
    ASSERT_TRUE(printtest::WriteSolidBmp(square, 200, 200, kColours[i % 3]));
    preview.m_printItems.AddFile(square.c_str(), -1);
  }
  preview.m_imageWidth = preview.m_imageHeight = 1440;
  preview.m_spacingHorz = 144;
  preview.m_spacingVert = 144 + 576;
  preview.m_showCaptions = true;
  preview.RecalcSlots();
  ASSERT_EQ(preview.GetPageCount(), 1);
  EXPECT_EQ(Print(1, 1, 1), IDOK);
  std::vector<printtest::Page> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  const printtest::Page& page = pages[0];
  for (int i = 0; i < 9; i++) {
    SCOPED_TRACE(i);
    const CPrintTemplateSlot& cell = preview.m_slots[i];
    int x = preview.m_printerOffsetX + preview.m_marginLeft + cell.x;
    int y = preview.m_printerOffsetY + preview.m_marginTop + cell.y;
    int left = PixelsX(preview, x), top = PixelsY(preview, y);
    int right = PixelsX(preview, x + 1440), bottom = PixelsY(preview, y + 1440);
    Extent e = FindColour(page, kColours[i % 3], left, top, right, bottom);
    EXPECT_NEAR(e.left, left, 2);
    EXPECT_NEAR(e.right + 1, right, 2);
    EXPECT_NEAR(e.top, top, 2);
    EXPECT_NEAR(e.bottom + 1, bottom, 2);
    // The file name in black under the thumbnail; nothing beside it.
    EXPECT_GT(page.Share(left, bottom + 2, right, bottom + 30, RGB(0, 0, 0)), 0.01);
    EXPECT_EQ(page.Share(right + 2, top, right + 10, bottom, RGB(0, 0, 0)), 0.0);
  }
}

// A picture with more pixels than its place on paper goes to the driver at
// the printer's resolution: the job stays small (sent whole, this picture
// alone spools several megabytes) and the picture keeps its place.
TEST_F(PrintOutputTest, LargePictureScaledToThePrinter) {
  preview.m_printMode = ContactSheet;
  std::wstring large = dir.File(L"large.bmp");
  ASSERT_TRUE(printtest::WriteSolidBmp(large, 1200, 900, kColours[2]));
  preview.m_printItems.AddFile(large.c_str(), -1);
  preview.m_imageWidth = preview.m_imageHeight = 1440;
  preview.RecalcSlots();
  EXPECT_EQ(Print(1, 1, 1), IDOK);
  WIN32_FILE_ATTRIBUTE_DATA facts = {};
  ASSERT_TRUE(GetFileAttributesExW(output.c_str(), GetFileExInfoStandard, &facts));
  EXPECT_LT(facts.nFileSizeLow, 1500000u);
  EXPECT_EQ(facts.nFileSizeHigh, 0u);
  std::vector<printtest::Page> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  // Fitted whole: 1440 x 1080 twips, centred down the square cell.
  const CPrintTemplateSlot& cell = preview.m_slots[0];
  int x = preview.m_printerOffsetX + preview.m_marginLeft + cell.x;
  int y = preview.m_printerOffsetY + preview.m_marginTop + cell.y + 180;
  int left = PixelsX(preview, x), top = PixelsY(preview, y);
  int right = PixelsX(preview, x + 1440), bottom = PixelsY(preview, y + 1080);
  Extent e = FindColour(pages[0], kColours[2], left, top, right, bottom);
  EXPECT_NEAR(e.left, left, 2);
  EXPECT_NEAR(e.right + 1, right, 2);
  EXPECT_NEAR(e.top, top, 2);
  EXPECT_NEAR(e.bottom + 1, bottom, 2);
}

// Camera-size JPEGs are decoded only as large as their cells' printer
// pixels need (300 x 225 printer pixels of 3200 x 2400: an eighth; of
// 1600 x 1200: a quarter), the next one while one is drawn, and each still
// prints at its cell with its left and right halves in their colours.
TEST_F(PrintOutputTest, LargeJpegsDecodedSmallerPrintAtTheirCells) {
  const struct {
    int width, height;
    COLORREF left, right;
  } kPhotos[] = {{3200, 2400, kColours[0], kColours[2]},
                 {1600, 1200, kColours[1], kColours[1]},
                 {3200, 2400, kColours[2], kColours[0]}};
  preview.m_printMode = ContactSheet;
  for (const auto& photo : kPhotos) {
    CImage* halves = new CImage();
    ASSERT_TRUE(halves->Create(photo.width, photo.height, 24, 0));
    for (int32_t y = 0; y < halves->height; y++) {
      for (int32_t x = 0; x < halves->width; x++) {
        COLORREF c = x < photo.width / 2 ? photo.left : photo.right;
        uint8_t* p = halves->GetPixel24(x, y, true);
        p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
      }
    }
    std::wstring path = dir.File(L"photo" + std::to_wstring(preview.m_printItems.GetCount()) + L".jpg");
    JpegEncoder encoder;
    encoder.quality = 95;
    bool written = encoder.Encode(path.c_str(), halves);
    halves->Release();
    ASSERT_TRUE(written);
    preview.m_printItems.AddFile(path.c_str(), -1);
  }
  preview.m_imageWidth = preview.m_imageHeight = 1440;
  preview.RecalcSlots();
  ASSERT_EQ(preview.GetPageCount(), 1);
  ASSERT_EQ(GetDeviceCaps(preview.m_printerDC, LOGPIXELSX), 300);
  CImage* loaded = preview.LoadPrintImage(0, preview.m_printerDC, &preview.m_slots[0]);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->width, 400);
  EXPECT_EQ(loaded->height, 300);
  EXPECT_EQ(loaded->fullWidth, 3200);
  theApp.ReleaseImage(loaded);

  EXPECT_EQ(Print(1, 1, 1), IDOK);
  std::vector<printtest::Page> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  for (int i = 0; i < 3; i++) {
    // Fitted whole: 1440 x 1080 twips, centred down the square cell.
    const CPrintTemplateSlot& cell = preview.m_slots[i];
    int x = preview.m_printerOffsetX + preview.m_marginLeft + cell.x;
    int y = preview.m_printerOffsetY + preview.m_marginTop + cell.y + 180;
    int left = PixelsX(preview, x), top = PixelsY(preview, y), middle = PixelsX(preview, x + 720);
    int right = PixelsX(preview, x + 1440), bottom = PixelsY(preview, y + 1080);
    struct Part {
      COLORREF colour;
      int left, right;
    };
    std::vector<Part> parts = {{kPhotos[i].left, left, middle}, {kPhotos[i].right, middle, right}};
    if (kPhotos[i].left == kPhotos[i].right) parts = {{kPhotos[i].left, left, right}};
    for (const Part& part : parts) {
      SCOPED_TRACE(testing::Message() << "picture " << i << " from " << part.left);
      Extent e = FindColour(pages[0], part.colour, part.left, top, part.right, bottom);
      EXPECT_NEAR(e.left, part.left, 2);
      EXPECT_NEAR(e.right + 1, part.right, 2);
      EXPECT_NEAR(e.top, top, 2);
      EXPECT_NEAR(e.bottom + 1, bottom, 2);
    }
  }
}

TEST_F(PrintOutputTest, CancelStopsAfterTheCurrentPage) {
  preview.m_printMode = Smart;
  for (const auto& path : paths) preview.m_printItems.AddFile(path.c_str(), -1);
  preview.m_printItems.copies[2] = 2;  // four pages
  preview.RecalcSlots();
  ASSERT_EQ(preview.GetPageCount(), 4);
  int printed = 0;
  INT_PTR result = Print(1, 4, 1, [&](int counter) {
    printed = counter;
    // The printing dialog itself, not the first dialog window found.
    if (counter == 2) SendMessageW(printing->m_hWnd, WM_COMMAND, CPrintProgressDialog::kCancel, 0);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(printed, 2);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 0);  // a Cancel is no error
}

// A picture that cannot be decoded aborts the job with the print error; a
// printer that refuses the document too.
TEST_F(PrintOutputTest, PrintErrors) {
  std::wstring broken = dir.File(L"broken.bmp");
  ASSERT_TRUE(qmtest::WriteFileBytes(broken, std::string("BM this is not a bitmap")));
  preview.m_printMode = Smart;
  preview.m_printItems.AddFile(paths[0].c_str(), -1);
  preview.m_printItems.AddFile(broken.c_str(), -1);
  preview.RecalcSlots();
  int printed = 0;
  EXPECT_EQ(Print(1, 2, 1, [&](int counter) { printed = counter; }), IDOK);
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::Ui().lastText, L"ID_PRINTPROGRESSDLG_PRINTERROR_MSG1");

  qmtest::Ui() = {};
  CPrintProgressDialog::s_outputFile = L"Z:\\no such folder\\job.ps";
  EXPECT_EQ(Print(1, 1, 1, [&](int counter) { printed = 10 + counter; }), IDOK);
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
}

}  // namespace

// The print layout engine: the cells of one page and the page count for the
// smart (photo sizes), contact-sheet and template modes.
//
// The state is the preview control's page model (the control derives from
// this class): the mode, the page and its margins, the cell size and
// spacings, the slots of one page and the print items. A position is one
// printed picture: in the smart mode each item counts as often as its copies
// count, otherwise each item once; with a multi-page picture set, its frames
// are the positions. Page p shows positions (p - 1) * S .. p * S - 1 for S
// slots. Grids start at the printable origin; what is left over stays at the
// right and the bottom.
#pragma once

#include <cstdint>

#include "ui/items/items.h"
#include "ui/print/print_slots.h"

class CImage;

// Photo sizes (width x height, portrait) by unit and by entry of the
// print-size list: full page (0 x 0), wallet, 3R, 4R, 5R, 8R. The last list
// entry, the custom size, is not in the table.
inline constexpr int kPrintSizeCount = 6;
extern const int32_t PrintSizeTable[3][kPrintSizeCount][2];

// Cells a page may hold at most: far beyond any sensible layout, it keeps
// hostile sizes and margins from asking for billions of slots.
inline constexpr int kMaxSlotsPerPage = 65536;

class CPrintLayout {
 public:
  CPrintLayout() = default;
  virtual ~CPrintLayout() = default;
  CPrintLayout(const CPrintLayout&) = delete;
  CPrintLayout& operator=(const CPrintLayout&) = delete;

  // How many cells of size with gap between them fit in length: the largest
  // n with n * size + (n - 1) * gap <= length; 0 for a negative length and
  // when size + gap is not positive.
  static int FitCount(int32_t length, int32_t size, int32_t gap);

  int GetPrintableWidth() const;
  int GetPrintableHeight() const;

  void RecalcSlots();
  void LayoutFullPage();
  void LayoutFixedGrid();
  void LayoutContactSheet();
  int LayoutBestFit(bool countOnly, bool* reversed);
  int PackCells(int32_t cellWidth, int32_t cellHeight, bool countOnly);
  void AddCellGrid(int columns, int rows, int32_t cellWidth, int32_t cellHeight, int32_t x0, int32_t y0,
                   int32_t gapX, int32_t gapY);

  int GetPositionCount();
  int GetItemIndex(int position);
  int GetPageCount();

  PrintMode m_printMode = None;
  int32_t m_pageWidth = 0, m_pageHeight = 0;
  int32_t m_printerOffsetX = 0, m_printerOffsetY = 0;
  int32_t m_marginLeft = 0, m_marginTop = 0, m_marginRight = 0, m_marginBottom = 0;
  int32_t m_imageWidth = 0, m_imageHeight = 0;  // 0 x 0: full page
  int32_t m_spacingHorz = 0, m_spacingVert = 0;
  int32_t m_drawMode = CroppedRotated;
  int m_picturesPerPage = 1;
  bool m_bestFit = true;
  bool m_showCaptions = false;
  int m_currentPage = 0;
  CPrintTemplate m_slots;
  int m_selectedSlot = -1;
  CImage* m_multiPageImage = nullptr;  // not owned
  CPrintItems m_printItems;

 private:
  void AppendSlot(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode);
};

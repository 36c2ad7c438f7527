/*
 * Divides the page left inside the margins into picture slots and spreads the print list over
 * them. RecalcSlots chooses a layout by print mode; each layout empties m_slots and refills it
 * through AppendSlot, with positions counted from the corner of the printable area. GetPageCount
 * divides the positions by the slots now in m_slots, so RecalcSlots has to run after a change of
 * page, margins, spacing or size. GetItemIndex leads from a position back to its list entry.
 */
#include "ui/print/print_layout.h"

#include <algorithm>
#include <climits>

#include "imaging/image.h"

const int32_t PrintSizeTable[3][kPrintSizeCount][2] = {
    {{0, 0}, {3600, 5040}, {5040, 7200}, {5760, 8640}, {7200, 10080}, {11520, 14400}},
    {{0, 0}, {3401, 4818}, {4818, 7086}, {5669, 8503}, {7370, 10204}, {11338, 14173}},
    {{0, 0}, {3401, 4818}, {4818, 7086}, {5669, 8503}, {7370, 10204}, {11338, 14173}},
};

namespace {

// Saturates instead of wrapping, so an oversized sum cannot come back with the other sign.
int32_t Clamp32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

int ClampCount(int64_t value) { return int(std::clamp<int64_t>(value, 0, kMaxSlotsPerPage)); }

}  // namespace

// Cells need a gap only between them, so n cells take n * size + (n - 1) * gap. Length 10000, size
// 3000 and gap 500 give d = 2, and a third cell needs 9000 + 1000 = 10000, so 3 fit; at length
// 9999 only 2 do.
int CPrintLayout::FitCount(int32_t length, int32_t size, int32_t gap) {
  // Margins and sizes come from panels and template files: the step can be
  // zero or negative and the products outgrow 32 bits.
  int64_t step = int64_t(size) + gap;
  if (length < 0 || step <= 0) return 0;
  int64_t d = length / step;
  if (d != 0) {
    return int(std::min<int64_t>(length >= (d + 1) * size + d * gap ? d + 1 : d, INT_MAX));
  }
  return length >= size ? 1 : 0;
}

// Negative when the margins exceed the page. FitCount then gives 0, and FitPicture draws nothing
// in a slot of such a width.
int CPrintLayout::GetPrintableWidth() const {
  return Clamp32(int64_t(m_pageWidth) - m_marginLeft - m_marginRight);
}

int CPrintLayout::GetPrintableHeight() const {
  return Clamp32(int64_t(m_pageHeight) - m_marginTop - m_marginBottom);
}

void CPrintLayout::AppendSlot(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode) {
  // Slots beyond the limit are dropped without notice, which keeps m_slots in step with the counts
  // from ClampCount.
  if (m_slots.GetSize() >= kMaxSlotsPerPage) return;
  CPrintTemplateSlot slot = {};
  slot.mode = mode;
  slot.x = x;
  slot.y = y;
  slot.width = width;
  slot.height = height;
  m_slots.Add(slot);
}

void CPrintLayout::RecalcSlots() {
  switch (m_printMode) {
    case Smart:
      // Both sizes must be zero for the full page. With just one zero, LayoutBestFit leaves no
      // slots.
      if (m_imageWidth == 0 && m_imageHeight == 0) {
        LayoutFullPage();
      } else if (m_bestFit) {
        LayoutBestFit(false, nullptr);
      } else {
        LayoutFixedGrid();
      }
      break;
    case ContactSheet:
      LayoutContactSheet();
      break;
    default:
      break;  // a template's slots come from the template
  }
}

void CPrintLayout::LayoutFullPage() {
  m_slots.RemoveAll();
  AppendSlot(0, 0, GetPrintableWidth(), GetPrintableHeight(), m_drawMode);
}

void CPrintLayout::LayoutFixedGrid() {
  m_slots.RemoveAll();
  int columns = FitCount(GetPrintableWidth(), m_imageWidth, m_spacingHorz);
  // FitCount gives 0 when the page is narrower than one picture; the loop below divides by
  // columns, so it must be at least 1.
  if (columns < 2) columns = 1;
  // Here m_picturesPerPage is an input and alone sets the number of slots; LayoutContactSheet
  // instead writes it as a result.
  int count = ClampCount(m_picturesPerPage);
  int64_t stepX = int64_t(m_imageWidth) + m_spacingHorz, stepY = int64_t(m_imageHeight) + m_spacingVert;
  for (int i = 0; i < count; i++) {
    AppendSlot(Clamp32(i % columns * stepX), Clamp32(i / columns * stepY), m_imageWidth, m_imageHeight,
               m_drawMode);
  }
}

void CPrintLayout::LayoutContactSheet() {
  m_slots.RemoveAll();
  if (m_imageWidth == 0 || m_imageHeight == 0) {
    m_picturesPerPage = 0;
    return;
  }
  // With captions the column count alone uses a cell one twip wider; the
  // caption line itself is in the vertical spacing already.
  int captionTwip = m_showCaptions ? 1 : 0;
  // With a printable width of 10000, pictures 3000 wide and a gap of 500, 3 columns fit without
  // captions. With them 3 cells need 9003 + 1000, so the count falls to 2.
  int columns = FitCount(GetPrintableWidth(), Clamp32(int64_t(m_imageWidth) + captionTwip), m_spacingHorz);
  if (columns < 2) columns = 1;
  int rows = FitCount(GetPrintableHeight(), m_imageHeight, m_spacingVert);
  if (rows < 2) rows = 1;
  m_picturesPerPage = ClampCount(int64_t(columns) * rows);
  int32_t drawMode = m_drawMode;
  // AddCellGrid takes the mode from m_drawMode, so the user's value is set aside for the call and
  // must be put back afterwards.
  m_drawMode = StretchFit;
  AddCellGrid(columns, rows, m_imageWidth, m_imageHeight, 0, 0, m_spacingHorz, m_spacingVert);
  m_drawMode = drawMode;
}

int CPrintLayout::LayoutBestFit(bool countOnly, bool* reversed) {
  if (m_imageWidth == 0 || m_imageHeight == 0) {
    if (!countOnly) m_slots.RemoveAll();
    return 0;
  }
  // Both orientations are counted first without touching m_slots; only the winner is then placed.
  // A caller passing reversed must preset it, since the return for a zero size above leaves it
  // unwritten.
  int upright = PackCells(m_imageWidth, m_imageHeight, true);
  int turned = PackCells(m_imageHeight, m_imageWidth, true);
  bool turn = turned > upright;  // a tie keeps the photo size unturned
  if (reversed) *reversed = turn;
  if (!countOnly) {
    if (turn) {
      PackCells(m_imageHeight, m_imageWidth, false);
    } else {
      PackCells(m_imageWidth, m_imageHeight, false);
    }
  }
  return std::max(upright, turned);
}

int CPrintLayout::PackCells(int32_t w, int32_t h, bool countOnly) {
  if (!countOnly) m_slots.RemoveAll();
  int32_t pw = GetPrintableWidth(), ph = GetPrintableHeight();
  int columns = FitCount(pw, w, m_spacingHorz), rows = FitCount(ph, h, m_spacingVert);
  if (columns == 0 || rows == 0) return 0;
  int64_t count = int64_t(columns) * rows;
  if (!countOnly) AddCellGrid(columns, rows, w, h, 0, 0, m_spacingHorz, m_spacingVert);
  // The used lengths include the gap after the last cell, so a strip starts one gap clear of the
  // grid. For 3000 x 4000 cells without gaps on 10000 x 11000, the grid holds 3 x 2 and uses 9000
  // x 8000; the bottom strip, 3000 high, takes 2 turned cells, 8 in all.
  int64_t usedW = columns * (int64_t(w) + m_spacingHorz), usedH = rows * (int64_t(h) + m_spacingVert);

  // The strips to the right and below take turned cells.
  int rightColumns = FitCount(Clamp32(pw - usedW), h, m_spacingHorz), rightRows = FitCount(ph, w, m_spacingVert);
  if (rightColumns > 0 && rightRows > 0) {
    count += int64_t(rightColumns) * rightRows;
    if (!countOnly) {
      AddCellGrid(rightColumns, rightRows, h, w, Clamp32(usedW), 0, m_spacingHorz, m_spacingVert);
    }
  }
  // This strip spans the full width and the right one the full height, yet with positive sizes and
  // no negative gaps they cannot both hold cells: the right one needs h < w, this one w < h.
  int bottomColumns = FitCount(pw, h, m_spacingHorz), bottomRows = FitCount(Clamp32(ph - usedH), w, m_spacingVert);
  if (bottomColumns > 0 && bottomRows > 0) {
    count += int64_t(bottomColumns) * bottomRows;
    if (!countOnly) {
      AddCellGrid(bottomColumns, bottomRows, h, w, 0, Clamp32(usedH), m_spacingHorz, m_spacingVert);
    }
  }
  return ClampCount(count);
}

void CPrintLayout::AddCellGrid(int columns, int rows, int32_t cw, int32_t ch, int32_t x0, int32_t y0,
                               int32_t gapX, int32_t gapY) {
  int64_t stepX = int64_t(cw) + gapX, stepY = int64_t(ch) + gapY;
  // The limit is tested in both loops because column and row counts from FitCount can be huge.
  for (int r = 0; r < rows && m_slots.GetSize() < kMaxSlotsPerPage; r++) {
    for (int c = 0; c < columns && m_slots.GetSize() < kMaxSlotsPerPage; c++) {
      AppendSlot(Clamp32(x0 + c * stepX), Clamp32(y0 + r * stepY), cw, ch, m_drawMode);
    }
  }
}

int CPrintLayout::GetPositionCount() {
  if (m_multiPageImage) return m_multiPageImage->GetFrameCount();
  int items = m_printItems.GetCount();
  if (m_printMode != Smart) return items;
  int64_t positions = 0;
  // In Smart mode each copy is a position of its own: copies of 2, 0 and 3 make 5 positions.
  // Negative counts add nothing.
  for (int i = 0; i < items && size_t(i) < m_printItems.copies.size(); i++) {
    positions += std::max<int32_t>(m_printItems.copies[i], 0);
  }
  return int(std::min<int64_t>(positions, INT_MAX));
}

int CPrintLayout::GetItemIndex(int position) {
  if (m_multiPageImage || m_printMode != Smart) return position;
  int items = std::min<int>(m_printItems.GetCount(), int(m_printItems.copies.size()));
  for (int i = 0; i < items; i++) {
    int32_t copies = std::max<int32_t>(m_printItems.copies[i], 0);
    // With copies of 2, 0 and 3, position 2 passes the first entry and becomes 0, passes the
    // second because 0 < 0 fails, and stops at index 2. Position 5 runs off the end and gives -1.
    if (position < copies) return i;
    position -= copies;
  }
  return -1;
}

int CPrintLayout::GetPageCount() {
  int slots = m_slots.GetSize();
  switch (m_printMode) {
    case Smart:
      if (slots == 0) return 0;
      // Rounds up so that a part-filled last page counts: 5 positions on 4 slots give (5 + 3) / 4
      // = 2. The sum is 64-bit because the position count can reach INT_MAX.
      return int((int64_t(GetPositionCount()) + slots - 1) / slots);
    case ContactSheet:
      if (slots == 0) return 1;
      return int((int64_t(GetPositionCount()) + slots - 1) / slots);
    default:
      return 1;
  }
}

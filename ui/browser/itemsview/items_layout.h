// CItemsLayout: the geometry of an items view. Everything is computed from
// the metrics below and the lists' item counts; nothing is stored per item
// except what the hit test reads through CItemsLayoutItems (the size word
// and the label rectangle of the view's per-item arrays).
//
// Content coordinates: (0, 0) is the top-left of the whole content, not of
// the window; the scroll position maps one to the other. The content is, from
// the top: the details column header (details mode), the top margin, then for
// each list its group-header band (when it has one), its rows of cells and
// the gap to the next list, and the bottom margin.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "ui/browser/itemsview/items_view_defs.h"

// The four edges of a frame element (the selection frame, the shadow).
struct FrameEdges {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// What the hit test reads of the view's per-item data.
class CItemsLayoutItems {
 public:
  virtual uint32_t SizeWord(int index) = 0;
  virtual RECT LabelRect(int index) = 0;

 protected:
  ~CItemsLayoutItems() = default;
};

struct CItemsLayout {
  int mode = 0;
  uint32_t style = 0;
  std::vector<int> counts;  // item count of each shown list, in order

  int boxWidth = 0, boxHeight = 0;  // the thumbnail box
  int cellImageWidth = 0, cellImageHeight = 0;
  int labelHeight = 0;
  int cellWidth = 0, cellHeight = 0;
  int hSpacing = 0, vSpacing = 0;
  int columns = 1;
  int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
  int gap = 0;                  // between two lists' blocks
  int detailsHeaderHeight = 0;  // counts in details mode only
  int lineHeight = 0;
  int groupHeaderHeight = 0;
  int firstGroupedList = 0;
  int clientWidth = 0, clientHeight = 0;
  FrameEdges selection;  // of the current look's selection element
  FrameEdges shadow;     // counts with IVS_SHADOW
  std::vector<int> columnRights;  // details columns' right edges

  int ItemCount() const;
  bool Horizontal() const { return (style & IVS_HORIZONTAL) != 0; }
  bool Shows(uint32_t bit) const { return (style & bit) != 0; }
  int Avail() const { return clientWidth - marginLeft - marginRight; }
  int DetailsHeader() const { return mode == IVM_DETAILS ? detailsHeaderHeight : 0; }
  // The selection frame's (and with IVS_SHADOW the shadow's) left and top.
  int FrameLeft() const;
  int FrameTop() const;

  // Measures the cells for the mode; sets the columns.
  void CalcItemSize();
  // Cells per row for a cell width: never below 1; the last column needs no spacing.
  int ColumnsFor(int width) const;
  bool HasHeader(int list) const { return (style & IVS_GROUPS) && list >= firstGroupedList; }
  int HeaderHeight(int list) const { return HasHeader(list) ? groupHeaderHeight : 0; }
  int Rows(int list) const;
  // A list's block: header, rows (or the horizontal length) and, but for the
  // last list, the gap.
  int CollectionHeight(int list) const;
  int GetContentExtent() const;
  // Content position of an item's cell and the list holding it; false when
  // no list holds the index.
  bool GetItemPosition(int index, int* x, int* y, int* list = nullptr) const;
  // Where the label editor may grow, from a cell's position.
  RECT LabelArea(int x, int y) const;
  // A thumbnail of width x height fitted and centred in the box; the caller
  // offsets it by the cell position and the frame's left and top.
  RECT FitThumbnailRect(int width, int height) const;
  // Shrinks the box from (width, height) until every item fits without
  // scrolling or a cell would be too small; sets the box.
  void FitAllThumbnails(int width, int height);
  // The hit test; `expanded` is the focus item's expanded label (content
  // coordinates), scroll the view's scroll position.
  void HitTest(ItemsHitTest& hit, int scrollX, int scrollY, int focus, const RECT& expanded,
               CItemsLayoutItems& items) const;
};

// The details mode's column header: painting with the sort arrow, column
// borders, resizing.
#include <algorithm>

#include "app/application.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/skin/skin_bkgnd.h"
#include "ui/skin/skin_host.h"

namespace {
// An index into the skin's background records, used when the header takes its element in
// PaintColumnHeader.
constexpr int kListHeaderElement = 25;  // "LIST_HEADER"

// Searches the skin's image table by name, passing over entries without one. -1 means not found,
// and PaintColumnHeader then draws no arrow.
int ImageIndex(const char* name) {
  for (int i = 0; i < kSkinImageCount; i++) {
    if (kSkinImageElements[i] && strcmp(kSkinImageElements[i], name) == 0) return i;
  }
  return -1;
}
}  // namespace

// The right border of a column: the widths up to and including it. With widths 100, 60 and 80,
// column 1 gives 160, -1 gives 0 and an index past the end gives 240.
int CItemsViewCtrl::GetColumnEdge(int column) const {
  int edge = 0;
  for (int i = 0; i <= column && size_t(i) < columns.size(); i++) edge += columns[size_t(i)]->width;
  return edge;
}

// Has to run after a width changes: the rows are drawn from layout.columnRights, while the header
// is painted from columns.
void CItemsViewCtrl::SyncColumnRights() {
  layout.columnRights.clear();
  for (size_t i = 0; i < columns.size(); i++) layout.columnRights.push_back(GetColumnEdge(int(i)));
}

int CItemsViewCtrl::HitTestColumnBorder(int x, int y) {
  if (columns.empty()) return -1;
  if (layout.detailsHeaderHeight > 0 && y > layout.detailsHeaderHeight) return -1;
  for (size_t i = 0; i < columns.size(); i++) {
    int edge = GetColumnEdge(int(i));
    // The grip reaches 3 pixels left and 10 right of a border. The leftmost match wins: with
    // borders at 100 and 105, x = 104 gives column 0.
    if (edge - 3 <= x && x <= edge + 10) return int(i);
  }
  return -1;
}

bool CItemsViewCtrl::SetColumnWidth(int x, int column, bool redraw) {
  if (column < 0 || size_t(column) >= columns.size()) return true;
  int left = column > 0 ? GetColumnEdge(column - 1) : 0;
  int right = left + columns[size_t(column)]->width;
  if (x == right) return true;
  // x is the wanted right border, so a column starting at 100 and dragged to 180 becomes 80 wide.
  // Left of its own start it stops at 0.
  columns[size_t(column)]->width = std::max(0, x - left);
  SyncColumnRights();
  if (redraw && m_hWnd && m_redraw) {
    RepaintBuffer(true);
    InvalidateRect(m_hWnd, nullptr, FALSE);
    UpdateWindow(m_hWnd);
  }
  return true;
}

void CItemsViewCtrl::PaintColumnHeader(HDC dc) {
  int height = layout.detailsHeaderHeight;
  if (layout.mode != IVM_DETAILS || height <= 0) return;
  Skin* skin = CurrentSkin();
  CSkinBkgnd header;
  if (skin) header.SetPos(skin->records.backgrounds[kListHeaderElement]);
  HGDIOBJ oldFont = SelectObject(dc, m_font);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = SetTextColor(dc, header.textColor);
  const AppSettings& settings = theApp.Settings();
  int x = 0;
  for (const auto& column : columns) {
    int w = column->width;
    header.Draw(dc, x, 0, w, height);
    bool right = column->format == 1;
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    // Sort codes 1, 2 and 4 belong to name, size and modified; with another code no title gets an
    // arrow.
    bool sorted = (column->key == L"name" && settings.sortBy == 1) || (column->key == L"size" && settings.sortBy == 2) ||
                  (column->key == L"modified" && settings.sortBy == 4);
    if (!sorted) {
      RECT text = right ? RECT{x, 0, x + w - 5, height} : RECT{x + 10, 0, x + w, height};
      DrawTextW(dc, column->title.c_str(), -1, &text, format | (right ? DT_RIGHT : 0));
    } else {
      int arrowIndex = ImageIndex(settings.sortOrder == 2 ? "LIST_HEADER_ARROW_DOWN" : "LIST_HEADER_ARROW_UP");
      // Without a skin or an arrow image the rectangle stays empty, and the zero width skips the
      // blending below.
      RECT piece = skin && arrowIndex >= 0 ? skin->records.images[arrowIndex].rect : RECT{};
      int arrowWidth = piece.right - piece.left, arrowHeight = piece.bottom - piece.top;
      RECT calc = {0, 0, 0, height};
      DrawTextW(dc, column->title.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      int titleWidth = calc.right - calc.left;
      RECT text;
      if (right) {
        // Keeps room for the arrow behind a right-aligned title: in a column 100 wide with an
        // arrow 8 wide the text ends at 82 and the arrow starts at 87.
        int end = x + w - arrowWidth - 10;
        text = {std::max(x, end - titleWidth), 0, end, height};
      } else {
        text = {x + 10, 0, std::min(x + w, x + 10 + titleWidth), height};
      }
      DrawTextW(dc, column->title.c_str(), -1, &text, format);
      int arrowX = text.right + 5;
      bool room = right ? (x + w - arrowX > arrowWidth) : true;
      if (arrowWidth > 0 && room) {
        CSkinSourceLock source;
        if (source.dc())
          BlendSkinPiece(source, dc, piece, arrowX, (height - arrowHeight) / 2, arrowWidth, arrowHeight);
      }
    }
    x += w;
  }
  if (x < layout.clientWidth) header.Draw(dc, x, 0, layout.clientWidth - x, height);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
}

// Drawing one item in each mode (thumbnail or shell icon in its cell,
// shadow and selection frames, number badge, labels and text lines, details
// columns, list rows, path rows), the group headers, and fetching a
// thumbnail from the thumbnail cache.
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/tags/tag_catalog.h"
#include "imaging/codec.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "storage/storage.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/browser/itemsview/shell_icons.h"
#include "ui/browser/itemsview/text_filler.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_shared.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_workers.h"
#include "ui/items/items.h"
#include "ui/skin/skin_bkgnd.h"
#include "ui/skin/skin_host.h"

namespace {

constexpr int kSelectionElement = 16;  // "SELECTION"
constexpr int kSelectionElement2 = 17;  // "SELECTION_2"
constexpr int kCaptionElement = 21;     // "CAPTION"
constexpr int kCaptionElement2 = 22;    // "CAPTION_2"
constexpr int kTagIconResource = 264;

// Selects a font for the length of a scope and puts the earlier one back at its end. Nested uses
// unwind in reverse order, and copying is barred because a second object would restore again.
class SelectFont {
 public:
  SelectFont(HDC dc, HFONT font) : dc_(dc), old_(SelectObject(dc, font)) {}
  ~SelectFont() { SelectObject(dc_, old_); }
  SelectFont(const SelectFont&) = delete;
  SelectFont& operator=(const SelectFont&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Holds a list found by running index with a reference, given back at the end.
class HeldList {
 public:
  // local_ goes in as the running index and is read afterwards as the index inside the list found.
  HeldList(CLockedItemsList& lists, int index) : local_(index) { list_ = lists.LockItemsAt(local_, &position_); }
  ~HeldList() {
    if (list_) theApp.ItemsCache().Release(list_);
  }
  HeldList(const HeldList&) = delete;
  HeldList& operator=(const HeldList&) = delete;
  // A list with a negative local index is reported as null, so callers need one check; its
  // reference is still given back by the destructor.
  CItems* get() const { return list_ && local_ >= 0 ? list_ : nullptr; }
  int local() const { return local_; }
  int position() const { return position_; }

 private:
  int local_;
  int position_ = -1;
  CItems* list_ = nullptr;
};

// Gives the size as short shell text, so 1024 bytes reads like "1.00 KB".
std::wstring SizeText(int64_t size) {
  wchar_t text[64] = L"";
  StrFormatByteSizeW(size, text, 64);
  return text;
}

// A thumbnail read from the catalog for a folder's item settles the item as
// the scheduler's lookup would: stored for the file's current write time,
// exactly the picture's size fitted into the box, and smaller than the box
// on one side (one of the box's own size gets a job from the scheduler).
bool StoredThumbnailCurrent(CFolderItemsData* folder, int local, const CImage* thumbnail, int boxWidth,
                            int boxHeight) {
  int32_t w = thumbnail->width, h = thumbnail->height;
  // In a 160 x 120 box a 160 x 80 thumbnail goes on to the next test, while one of 160 x 120 is
  // turned down here.
  if (!(w < boxWidth || h < boxHeight)) return false;
  int32_t fittedWidth = boxWidth, fittedHeight = boxHeight;
  // Starts from the box and gets it shrunk to the picture's proportions, so 4000 x 2000 in a 160 x
  // 120 box should come out as 160 x 80. A thumbnail of another size was made for a different box.
  FitSizeInBox(thumbnail->fullWidth, thumbnail->fullHeight, &fittedWidth, &fittedHeight);
  if (fittedWidth != w || fittedHeight != h) return false;
  // The write times are read under the folder's own lock, and the index is checked against the
  // array as it is at this moment.
  ItemsLock hold(folder);
  return size_t(local) < folder->times.size() && CompareFileTime(&folder->times[size_t(local)], &thumbnail->fileTime) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Thumbnails and icons

CImage* CItemsViewCtrl::GetItemThumbnail(int index) {
  // An earlier miss ends here without another lookup, so repainting does not ask the cache again
  // for an item known to be absent.
  if (GetItemState(index) & IIS_NOTCACHED) return nullptr;
  HeldList held(m_lists, index);
  CItems* list = held.get();
  if (!list) return nullptr;
  CImage* thumbnail = nullptr;
  bool settles = false;
  if (list->GetKind() == kImageItems) {
    auto* images = static_cast<CImageItems*>(list);
    ItemsLock hold(images);
    if (size_t(held.local()) < images->images.size() && images->images[size_t(held.local())]) {
      thumbnail = images->images[size_t(held.local())];
      // The reference is taken while the list is locked, so the picture cannot be let go between
      // finding and using it. The caller gets a reference of its own and gives it back, as
      // DrawThumbnailCell does at its end.
      thumbnail->AddRef();
    }
  } else {
    wchar_t path[MAX_PATH] = L"";
    list->GetItemPath(path, MAX_PATH, held.local());
    // Metafiles are drawn anew on the background each time, never kept. The
    // kept box is negative in height where the base entry may stand in.
    bool fitAll = (layout.style & IVS_FITALL) != 0;
    ImageFormat format = GetImageFormatFromPath(path);
    bool keep = format != kFormatEmf && format != kFormatWmf;
    int keptWidth = layout.boxWidth, keptHeight = fitAll ? -layout.boxHeight : layout.boxHeight;
    CKeptThumbnails& kept = m_shared->kept;
    // The sources are tried in order: the thumbnails kept in memory, then those read ahead, then
    // the thumbnail cache. What the later two deliver is kept for the next paint.
    if (keep) thumbnail = kept.Find(path, keptWidth, keptHeight);
    if (!thumbnail && keep && !fitAll) {
      thumbnail = m_shared->readAhead.Take(path, layout.boxWidth, layout.boxHeight);
      if (thumbnail) kept.Keep(path, thumbnail, keptWidth, keptHeight, kept.Generation());
    }
    if (!thumbnail) {
      // Taken before the cache is read, so that the picture is kept under the generation in which
      // its reading began and not under one that started meanwhile.
      uint64_t generation = kept.Generation();
      thumbnail = theApp.GetCachedThumbnail(path, layout.boxWidth, layout.boxHeight, colorBackground, true);
      // When every picture is to be fitted, the entry asked for with size 0 x 0 stands in for a
      // missing one of the box's size.
      if (!thumbnail && fitAll) thumbnail = theApp.GetCachedThumbnail(path, 0, 0, colorBackground, true);
      if (thumbnail && keep) kept.Keep(path, thumbnail, keptWidth, keptHeight, generation);
    }
    // RAW files are left out because their thumbnail may be a quick preview that is to be remade.
    // Pictures that stand in for the box size are left out too.
    if (thumbnail && keep && !fitAll && list->GetKind() == kFolderItems && format != kFormatNone &&
        !IsRawImageFormat(format))
      settles = StoredThumbnailCurrent(static_cast<CFolderItemsData*>(list), held.local(), thumbnail, layout.boxWidth,
                                       layout.boxHeight);
  }
  // The lookups are over by now, so the item lock covers just the short update of size and state.
  CriticalSectionLock hold(m_shared->itemLock);
  if (index >= 0 && size_t(index) < m_sizes.size()) {
    if (thumbnail) {
      // Height goes into the upper 16 bits and width into the lower: 160 x 120 becomes 0x007800A0.
      // DrawThumbnailCell takes the word apart the same way.
      m_sizes[size_t(index)] = uint32_t(thumbnail->height) << 16 | (uint32_t(thumbnail->width) & 0xFFFF);
      // What was just read is what the scheduler would settle the item
      // with: the item is done here, and being drawn needs no repaint.
      uint32_t& state = m_states[size_t(index)];
      // An item already loaded, failed or in work is left alone; otherwise it would be counted
      // twice in m_finished or be settled under a running job.
      if (settles && !(state & (IIS_LOADED | IIS_FAILED | IIS_LOADING))) {
        state = (state | IIS_LOADED) & ~IIS_NOTCACHED;
        m_finished = std::min(m_finished + 1, m_itemCount);
      }
    } else {
      // Remembers the miss, which makes the next call return at its first line until the bit is
      // cleared.
      m_states[size_t(index)] |= IIS_NOTCACHED;
    }
  }
  return thumbnail;
}

ShellIcon CItemsViewCtrl::ItemIcon(int index, bool large) {
  HeldList held(m_lists, index);
  CItems* list = held.get();
  if (!list) return {};
  // Folder items are asked by their shell id list where they have one; the others, and folder
  // items without one, fall back to the path.
  if (list->GetKind() == kFolderItems) {
    if (LPCITEMIDLIST idList = list->GetItemIdList(held.local())) return ShellIconOfIdList(idList, large);
  }
  wchar_t path[MAX_PATH] = L"";
  list->GetItemPath(path, MAX_PATH, held.local());
  return ShellIconOfPath(path, large);
}

// Gives size and write time, for folder items from the arrays the list holds and for other items
// by opening the file. On false both outputs are untouched, so callers preset them to -1 and zero
// to mean unknown.
bool CItemsViewCtrl::ItemFileFacts(int index, int64_t* size, FILETIME* time) {
  HeldList held(m_lists, index);
  CItems* list = held.get();
  if (!list) return false;
  if (list->GetKind() == kFolderItems) {
    auto* folder = static_cast<CFolderItemsData*>(list);
    ItemsLock hold(folder);
    size_t i = size_t(held.local());
    // sizes and times are parallel arrays and have to keep the same length, since the index is
    // checked against sizes alone.
    if (i >= folder->sizes.size()) return false;
    *size = folder->sizes[i];
    *time = folder->times[i];
    return true;
  }
  wchar_t path[MAX_PATH] = L"";
  list->GetItemPath(path, MAX_PATH, held.local());
  nDB::File file;
  // This runs while painting, so for lists other than folders each drawn row or tile costs one
  // file open.
  if (!file.Open(path, nDB::kFileReadOnly)) return false;
  LARGE_INTEGER bytes = {};
  GetFileSizeEx(static_cast<HANDLE>(file.GetHandle()), &bytes);
  *size = bytes.QuadPart;
  GetFileTime(static_cast<HANDLE>(file.GetHandle()), nullptr, nullptr, time);
  file.Close();
  return true;
}

void CItemsViewCtrl::DrawIconCell(HDC dc, HICON icon, const RECT& rect, int width, int height, bool dimmed) {
  FillSolid(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, colorBackground);
  if (!icon) return;
  // Centres the icon in height only: 32 pixels in a cell of 48 leave 8 above. It stays at the
  // cell's left edge.
  int top = (rect.bottom - rect.top - height) / 2;
  if (!dimmed) {
    DrawIconEx(dc, rect.left, rect.top + top, icon, width, height, 0, nullptr, DI_NORMAL);
    return;
  }
  int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return;
  // AlphaBlend needs a bitmap as its source, so a dimmed icon is first drawn into a picture of the
  // cell's size on the same background colour. Blending that over the filled cell fades the icon
  // and leaves the background as it was.
  CImage* image = new CImage();
  if (image->Create(w, h, 32, 0)) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, image->bitmap);
    FillSolid(memory, 0, 0, w, h, colorBackground);
    DrawIconEx(memory, 0, top, icon, width, height, 0, nullptr, DI_NORMAL);
    for (int y = 0; y < h; y++) {
      uint8_t* row = image->GetScanLine(y, true);
      for (int x = 0; x < w; x++) row[x * 4 + 3] = 0;
    }
    // The format byte is 0, so the constant 100 of 255 alone decides: about 39 percent icon and 61
    // percent background.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 100, 0};
    AlphaBlend(dc, rect.left, rect.top, w, h, memory, 0, 0, w, h, blend);
    // The bitmap has to leave the memory DC before the picture that owns it is released.
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  image->Release();
}

// A memory DC that DrawThumbnailCell borrows when it is set for the current thread, saving one
// creation per cell. It is not deleted there; while it is null the cell makes and deletes its own.
thread_local HDC CItemsViewCtrl::s_cellDC = nullptr;

// ---------------------------------------------------------------------------
// One item

void CItemsViewCtrl::DrawItem(HDC dc, int index, POINT position, bool selectionOnly) {
  if (index < 0 || index >= m_itemCount) return;
  uint32_t state = GetItemState(index);
  bool highlighted = IsHighlighted(index, state);
  bool cut = (state & IIS_CUT) != 0;
  int x = position.x, y = position.y;
  // selectionOnly has an effect in the thumbnail and tile modes alone; details and path rows are
  // redrawn whole. An unknown mode draws nothing.
  switch (layout.mode) {
    case IVM_DETAILS:
      DrawDetailsRow(dc, index, x, y, cut);
      break;
    case IVM_PATHLIST:
      DrawPathRow(dc, index, x, y, highlighted);
      break;
    case IVM_THUMBNAILS:
    case IVM_TILES:
      DrawThumbnailCell(dc, index, x, y, selectionOnly, highlighted, cut);
      break;
    default:
      break;
  }
}

void CItemsViewCtrl::DrawThumbnailCell(HDC dc, int index, int x, int y, bool selectionOnly, bool highlighted,
                                       bool cut) {
  bool shadow = (layout.style & IVS_SHADOW) != 0;
  CImage* thumbnail = nullptr;
  // With IVS_ACTIVESELONLY a selected item in an inactive view gets no frame, and the erasing
  // branch below does not cover it either. Painting the whole cell again is what removes the frame
  // it had.
  bool full = !selectionOnly || (layout.style & IVS_ACTIVESELONLY);
  if (full) {
    thumbnail = GetItemThumbnail(index);
    FillSolid(dc, x, y, layout.cellImageWidth, layout.cellImageHeight, colorBackground);
  }
  // Read after GetItemThumbnail, which may just have recorded the size. In a pass for the
  // selection alone this word is the one source of the picture's proportions.
  uint32_t size = SizeWord(index);
  int w = int(size & 0xFFFF), h = int(size >> 16);
  // The original's size gives more exact proportions than the thumbnail's, whose sides are already
  // rounded.
  if (thumbnail && thumbnail->fullWidth > 0 && thumbnail->fullHeight > 0) {
    w = thumbnail->fullWidth;
    h = thumbnail->fullHeight;
  }
  RECT image;
  // With no size known the rectangle is the whole image part of the cell, which still gives the
  // number badge a corner to stand in.
  if (w == 0 || h == 0) {
    image = {0, 0, layout.cellImageWidth, layout.cellImageHeight};
    OffsetRect(&image, x, y);
  } else {
    image = layout.FitThumbnailRect(w, h);
    OffsetRect(&image, x + layout.FrameLeft(), y + layout.FrameTop());
  }
  int iw = image.right - image.left, ih = image.bottom - image.top;
  if (thumbnail && !thumbnail->IsEmpty()) {
    HDC memory = s_cellDC ? s_cellDC : CreateCompatibleDC(dc);
    {
      // A bitmap can be selected into one DC at a time and thumbnails are shared, so the lock is
      // held until the bitmap has been taken out again at the end of this block.
      CriticalSectionLock hold(&thumbnail->lock);
      HGDIOBJ old = SelectObject(memory, thumbnail->bitmap);
      if (cut) {
        // About half strength, 125 of 255, over the background filled above.
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 125, 0};
        AlphaBlend(dc, image.left, image.top, iw, ih, memory, 0, 0, thumbnail->width, thumbnail->height, blend);
      } else if (thumbnail->HasAlpha()) {
        // AC_SRC_ALPHA wants colours multiplied by their alpha. That changes the pixels, so it is
        // done on a copy: the original may also be held by the cache or the list and would be
        // darkened again at the next paint.
        CImage* copy = new CImage(*thumbnail);
        copy->PremultiplyAlpha();
        HDC second = CreateCompatibleDC(dc);
        HGDIOBJ old2 = SelectObject(second, copy->bitmap);
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, image.left, image.top, iw, ih, second, 0, 0, copy->width, copy->height, blend);
        SelectObject(second, old2);
        DeleteDC(second);
        // Without scaling a plain copy is exact and avoids the cost of stretching.
        copy->Release();
      } else if (iw == thumbnail->width && ih == thumbnail->height) {
        BitBlt(dc, image.left, image.top, iw, ih, memory, 0, 0, SRCCOPY);
      } else {
        int oldMode = SetStretchBltMode(dc, HALFTONE);
        // GDI asks for the brush origin to be set after HALFTONE is chosen; otherwise the brush
        // may be misaligned.
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, image.left, image.top, iw, ih, memory, 0, 0, thumbnail->width, thumbnail->height, SRCCOPY);
        SetStretchBltMode(dc, oldMode);
      }
      SelectObject(memory, old);
    }
    if (memory != s_cellDC) DeleteDC(memory);
    // No thumbnail is drawn: the shell icon is placed by the same fitting as a picture of the
    // icon's size. A pass for the selection alone leaves the icon that is already there.
    if (shadow) theApp.DrawImageFrame(dc, image, CLR_INVALID);
  } else if (full && !thumbnail) {
    int iconWidth = GetSystemMetrics(SM_CXICON), iconHeight = GetSystemMetrics(SM_CYICON);
    ShellIcon icon = ItemIcon(index, true);
    RECT cell = layout.FitThumbnailRect(iconWidth, iconHeight);
    OffsetRect(&cell, x + layout.FrameLeft(), y + layout.FrameTop());
    if (icon) DrawIconCell(dc, icon.get(), cell, iconWidth, iconHeight, cut);
  }
  if (!(layout.style & IVS_NOFRAME)) {
    // A full pass has filled the cell, so an item that lost its highlight needs its frame wiped
    // only when the selection alone is redrawn.
    if (highlighted && (m_active || !(layout.style & IVS_ACTIVESELONLY))) {
      DrawSelectionFrame(index, dc, x, y, false);
    } else if (!highlighted && selectionOnly) {
      DrawSelectionFrame(index, dc, x, y, true);
      // A size word of 0 means that no picture was recorded; image is then the whole cell and not
      // the place of a picture, so nothing is drawn around it.
      if (shadow && size != 0) theApp.DrawImageFrame(dc, image, colorBackground);
    }
  }
  if (layout.style & IVS_NUMBERS) {
    wchar_t number[16];
    // Numbers shown start at 1, so the item with index 0 carries 1.
    swprintf(number, 16, L"%d", index + 1);
    SelectFont font(dc, m_font);
    RECT badge = {image.left, image.top, image.left, image.top};
    DrawTextW(dc, number, -1, &badge, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    // The measured text is widened by 4 and drawn centred, which leaves 2 pixels of black on
    // either side.
    badge.right += 4;
    FillSolid(dc, badge.left, badge.top, badge.right - badge.left, badge.bottom - badge.top, RGB(0, 0, 0));
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, number, -1, &badge, DT_CENTER | DT_NOPREFIX | DT_SINGLELINE);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
  }
  if (layout.style & IVS_LABELS) {
    DrawItemLabel(dc, index, x, y, index != m_focus);
    // The focused item's label may reach beyond its own cell. If this cell lies under it, the
    // label has just been painted over and is drawn again on top.
    if (!m_suppressExpansion && index != m_focus && m_focus >= 0 && !IsRectEmpty(&m_expandedLabel)) {
      RECT cell = {x, y, x + layout.cellWidth, y + layout.cellHeight}, meet;
      int fx, fy;
      if (IntersectRect(&meet, &cell, &m_expandedLabel) && layout.GetItemPosition(m_focus, &fx, &fy))
        DrawItemLabel(dc, m_focus, fx, fy, false);
    }
  }
  // Gives back the reference from GetItemThumbnail; kept pictures live on through their other
  // holders.
  if (thumbnail) thumbnail->Release();
}

void CItemsViewCtrl::DrawSelectionFrame(int index, HDC dc, int x, int y, bool erase) {
  (void)index;
  Skin* skin = CurrentSkin();
  // An inactive view uses the second selection element, so the same selected item changes its look
  // with m_active.
  CSkinBkgndPos element = skin ? skin->records.backgrounds[m_active ? kSelectionElement : kSelectionElement2]
                               : CSkinBkgndPos{};
  bool shadow = (layout.style & IVS_SHADOW) != 0;
  // The frame goes around the largest picture, not the actual one: a box 160 wide with selection
  // margins of 4 and 4 gives 168, and shadow margins of 3 and 5 make it 176.
  RECT frame = {0, 0, layout.boxWidth + layout.selection.left + layout.selection.right +
                          (shadow ? layout.shadow.left + layout.shadow.right : 0),
                layout.boxHeight + layout.selection.top + layout.selection.bottom +
                    (shadow ? layout.shadow.top + layout.shadow.bottom : 0)};
  OffsetRect(&frame, x, y);
  if (erase) {
    // Erasing draws the outline in the background colour. PS_INSIDEFRAME keeps the whole pen width
    // inside the rectangle and the hollow brush spares the picture; the width is at least 1 even
    // when the margin is 0.
    HPEN pen = CreatePen(PS_INSIDEFRAME, std::max(1, layout.selection.left), colorBackground);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
    SelectObject(dc, oldBrush);
    // A pen still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    return;
  }
  if (!skin) return;
  CSkinBkgnd drawing;
  drawing.SetPos(element);
  drawing.fillColor = colorBackground;
  drawing.Draw(dc, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
}

// ---------------------------------------------------------------------------
// Texts

void CItemsViewCtrl::DrawTextBox(HDC dc, const wchar_t* text, RECT rect, UINT format, bool highlighted) {
  COLORREF color = colorText;
  if (highlighted) {
    // The skin's caption supplies both background and text colour; without a skin the text keeps
    // colorText.
    if (Skin* skin = CurrentSkin()) {
      CSkinBkgnd caption;
      caption.SetPos(skin->records.backgrounds[m_active ? kCaptionElement : kCaptionElement2]);
      caption.Draw(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
      color = caption.textColor;
    }
  } else {
    FillSolid(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, colorBackground);
  }
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = SetTextColor(dc, color);
  RECT inner = rect;
  // The text gets 2 pixels less on each side than its box. Callers that measure first make the box
  // wider to allow for this, or the last letters would be cut.
  InflateRect(&inner, -2, 0);
  DrawTextW(dc, text, -1, &inner, format);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
}

// Draws an item's text for the current mode and records where it went. A focused item in thumbnail
// mode may spread over several lines; the other modes stay on one line and force truncation.
void CItemsViewCtrl::DrawItemLabel(HDC dc, int index, int x, int y, bool truncate) {
  if (layout.mode != IVM_THUMBNAILS) truncate = true;
  wchar_t text[MAX_PATH] = L"";
  // The callback replaces the item's own text entirely; the buffer starts empty in case nothing is
  // written to it.
  if (itemTextCallback) {
    itemTextCallback(index, text, MAX_PATH, callbackUser);
  } else {
    GetItemText(index, text, MAX_PATH);
  }
  uint32_t state = GetItemState(index);
  // While the focused label is being edited its place is cleared, but its text and highlight are
  // not drawn.
  bool editing = m_labelEditing && index == m_focus;
  bool highlighted = IsHighlighted(index, state) && !editing;
  SelectFont font(dc, m_font);
  RECT result = {};
  switch (layout.mode) {
    case IVM_THUMBNAILS: {
      RECT band = {x, y + layout.cellImageHeight, x + layout.cellWidth, y + layout.cellHeight};
      FillSolid(dc, band.left, band.top, band.right - band.left, band.bottom - band.top, colorBackground);
      // The label drawn last time may have been taller than the band and would leave remains below
      // it. The corner test makes sure that the remembered rectangle belongs to this cell and not
      // to a former focus.
      if (index == m_focus && !IsRectEmpty(&m_expandedLabel) && !EqualRect(&m_expandedLabel, &band)) {
        POINT corner = {m_expandedLabel.left, m_expandedLabel.top};
        if (PtInRect(&band, corner))
          FillSolid(dc, m_expandedLabel.left, m_expandedLabel.top, m_expandedLabel.right - m_expandedLabel.left,
                    m_expandedLabel.bottom - m_expandedLabel.top, colorBackground);
      }
      if (editing) return;
      // A caption that is a whole path (a search result's) is cut in its
      // middle, so that its file name stays and results can be told apart.
      UINT cut = wcschr(text, L'\\') ? DT_PATH_ELLIPSIS : DT_END_ELLIPSIS;
      UINT format = DT_EDITCONTROL | DT_NOPREFIX | DT_VCENTER | DT_CENTER | (truncate ? cut : 0);
      RECT measure = band;
      // The focused label may wrap. The 999 extra pixels give the measuring room for all its
      // lines, and the real height is taken from the result.
      if (index == m_focus && !m_suppressExpansion) {
        measure.bottom += 999;
        format |= DT_WORDBREAK;
      }
      InflateRect(&measure, -2, 0);
      RECT calc = measure;
      DrawTextW(dc, text, -1, &calc, format | DT_CALCRECT);
      int measured = calc.bottom - calc.top;
      // With a label height of 15, text measured at 13 gives a box of 15 and text measured at 30
      // gives 32.
      int height = std::max(layout.labelHeight, measured) + (measured > layout.labelHeight ? 2 : 0);
      int width = calc.right - calc.left;
      // In a cell 120 wide, text 80 wide starts at 20; with 2 pixels added on both sides the box
      // runs from 18 to 102. The clamping below keeps it inside the cell.
      int left = x + (layout.cellWidth - width) / 2;
      result = {left, band.top, left + width, band.top + height};
      InflateRect(&result, 2, 0);
      result.left = std::max(result.left, LONG(x));
      result.right = std::min(result.right, LONG(x + layout.cellWidth));
      DrawTextBox(dc, text, result, format & ~DT_CALCRECT, highlighted);
      break;
    }
    case IVM_TILES: {
      RECT area = {x + layout.cellImageWidth + 3, y, x + layout.cellWidth, y + layout.cellHeight};
      FillSolid(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, colorBackground);
      if (editing) return;
      // DrawTileLines stores the label rectangle of the name itself, so this returns instead of
      // going on to the common end.
      DrawTileLines(dc, index, x, y, highlighted, text);
      return;
    }
    case IVM_DETAILS: {
      HeldList held(m_lists, index);
      // Rows of a kListItems list are text pairs, a label and a value with a tab between them.
      // Other lists show name, size and time in columns.
      bool rows = held.get() && held.get()->GetKind() == kListItems;
      if (rows) {
        wchar_t* tab = wcschr(text, L'\t');
        RECT row = {x, y, x + layout.cellWidth, y + layout.cellHeight};
        int first = layout.columnRights.empty() ? layout.cellWidth / 3 : layout.columnRights[0];
        int oldMode = SetBkMode(dc, TRANSPARENT);
        // A row without a tab is a heading in bold; its box grows beyond the first column if the
        // text needs it.
        if (!tab) {
          SelectFont bold(dc, m_boldFont);
          COLORREF old = SetTextColor(dc, colorText);
          RECT r = {x + 5, y + 1, x + 5 + first, y + layout.cellHeight - 1};
          RECT calc = r;
          DrawTextW(dc, text, -1, &calc, DT_EDITCONTROL | DT_NOPREFIX | DT_VCENTER | DT_CALCRECT);
          r.right = std::max(r.right, calc.right);
          DrawTextW(dc, text, -1, &r, DT_EDITCONTROL | DT_NOPREFIX | DT_VCENTER);
          SetTextColor(dc, old);
        } else {
          *tab = 0;
          const wchar_t* value = tab + 1;
          RECT label = {x, y, x + first, y + layout.cellHeight};
          {
            SelectFont bold(dc, m_boldFont);
            RECT calc = label;
            DrawTextW(dc, text, -1, &calc, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
            // A long label pushes its value to the right: with a first column of 100, a label 130
            // wide ends at 130 and the value starts at 135.
            label.right = std::max(label.right, LONG(x + (calc.right - calc.left)));
            COLORREF old = SetTextColor(dc, colorListLabel);
            DrawTextW(dc, text, -1, &label, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
            SetTextColor(dc, old);
          }
          RECT valueRect = {label.right + 5, y, x + layout.cellWidth, y + layout.cellHeight};
          COLORREF old = SetTextColor(dc, colorText);
          DrawTextW(dc, value, -1, &valueRect,
                    DT_EDITCONTROL | DT_NOPREFIX | DT_VCENTER | DT_SINGLELINE | (truncate ? DT_END_ELLIPSIS : 0));
          SetTextColor(dc, old);
        }
        SetBkMode(dc, oldMode);
        result = row;
        break;
      }
      int firstRight = layout.columnRights.empty() ? layout.cellWidth : layout.columnRights[0];
      // The small icon takes the first 18 pixels. If the column is too narrow to leave any span,
      // the name is not drawn and an empty label rectangle is stored.
      int spanLeft = x + 18, spanRight = firstRight - 3;
      if (spanRight > spanLeft) {
        UINT format = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | (truncate ? DT_END_ELLIPSIS : 0);
        RECT calc = {spanLeft, y, spanRight, y + layout.cellHeight};
        DrawTextW(dc, text, -1, &calc, format | DT_CALCRECT);
        // The measured width gets 5 more pixels to make up for the margins DrawTextBox takes off.
        result = {spanLeft, y, std::min(spanRight, int(calc.right)) + 5, y + layout.cellHeight};
        // During editing the text is skipped, but the rectangle is still worked out and stored.
        if (!editing) DrawTextBox(dc, text, result, format, highlighted);
      }
      int64_t size = -1;
      FILETIME time = {};
      bool facts = ItemFileFacts(index, &size, &time);
      int left = firstRight;
      int oldMode = SetBkMode(dc, TRANSPARENT);
      SelectFont plain(dc, m_font);
      COLORREF old = SetTextColor(dc, colorText2);
      // Columns are filled by position: 1 is the size, 2 the write time, and further ones are just
      // cleared. The borders are used without adding x, as in the header, which starts at 0.
      for (size_t k = 1; k < layout.columnRights.size(); k++) {
        RECT column = {left, y, layout.columnRights[k], y + layout.cellHeight};
        left = layout.columnRights[k];
        FillSolid(dc, column.left, column.top, column.right - column.left, column.bottom - column.top, colorBackground);
        std::wstring value;
        if (facts && k == 1 && size >= 0) value = SizeText(size);
        // A time of zero means unknown and leaves the column empty.
        if (facts && k == 2 && (time.dwLowDateTime || time.dwHighDateTime)) value = FileTimeText(time);
        RECT textRect = column;
        textRect.left += 10;
        DrawTextW(dc, value.c_str(), -1, &textRect,
                  DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | (truncate ? DT_END_ELLIPSIS : 0));
      }
      SetTextColor(dc, old);
      SetBkMode(dc, oldMode);
      break;
    }
    default:
      return;
  }
  StoreLabelRect(index, result);
  // Kept for the next paint: it tells what to clear when the label shrinks and which neighbouring
  // cells it covers.
  if (index == m_focus) m_expandedLabel = result;
}

// Relies on DrawItemLabel having selected the font and cleared the text area.
void CItemsViewCtrl::DrawTileLines(HDC dc, int index, int x, int y, bool highlighted, const wchar_t* text) {
  int64_t size = -1;
  FILETIME time = {};
  bool facts = ItemFileFacts(index, &size, &time);
  int lines = facts ? 3 : 1;
  int lineHeight = layout.labelHeight + 2;
  // Centres the block of lines: in a cell 100 high with lines of 16, three lines start at 26 and a
  // single one at 42.
  int top = y + (layout.cellHeight - lineHeight * lines) / 2;
  int left = x + layout.cellImageWidth + 3, right = x + layout.cellWidth;
  UINT format = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
  RECT calc = {left, top, right, top + lineHeight};
  DrawTextW(dc, text, -1, &calc, format | DT_CALCRECT);
  RECT name = {left, top, std::min(right, int(calc.right) + 5), top + lineHeight};
  DrawTextBox(dc, text, name, format, highlighted);
  // The name alone counts as the label; the size and time lines are not part of it.
  StoreLabelRect(index, name);
  if (index == m_focus) m_expandedLabel = name;
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF old = SetTextColor(dc, colorText2);
  int lineTop = top + lineHeight;
  if (facts && size >= 0) {
    RECT r = {left, lineTop, right, lineTop + lineHeight};
    FillSolid(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, colorBackground);
    InflateRect(&r, -2, 0);
    DrawTextW(dc, SizeText(size).c_str(), -1, &r, format);
  }
  // Moves on even when no size was drawn, so the time stays on the third line.
  lineTop += lineHeight;
  if (facts && (time.dwLowDateTime || time.dwHighDateTime)) {
    RECT r = {left, lineTop, right, lineTop + lineHeight};
    FillSolid(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, colorBackground);
    InflateRect(&r, -2, 0);
    DrawTextW(dc, FileTimeText(time).c_str(), -1, &r, format);
  }
  SetTextColor(dc, old);
  SetBkMode(dc, oldMode);
}

void CItemsViewCtrl::DrawDetailsRow(HDC dc, int index, int x, int y, bool cut) {
  HeldList held(m_lists, index);
  CItems* list = held.get();
  int firstColumn = layout.columnRights.empty() ? layout.cellWidth : layout.columnRights[0];
  // Text pair rows have no icon, and a first column of 16 pixels or less has no room for one.
  if (list && list->GetKind() != kListItems && firstColumn > 16) {
    ShellIcon icon = ItemIcon(index, false);
    RECT cell = {x, y, x + layout.cellImageWidth, y + layout.cellImageHeight};
    if (icon) DrawIconCell(dc, icon.get(), cell, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), cut);
  }
  // Comes after the icon, whose cell is filled with background and could otherwise wipe part of
  // the text.
  DrawItemLabel(dc, index, x, y, index != m_focus);
}

void CItemsViewCtrl::DrawPathRow(HDC dc, int index, int x, int y, bool highlighted) {
  // In this mode the image part of the cell is the whole row, so one fill serves as background and
  // as selection.
  RECT row = {x, y, x + layout.cellImageWidth, y + layout.cellImageHeight};
  FillSolid(dc, row.left, row.top, row.right - row.left, row.bottom - row.top,
            highlighted ? colorPathSelFill : colorBackground);
  SelectFont font(dc, m_font);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF old = SetTextColor(dc, highlighted ? colorPathSelText : colorText);
  wchar_t path[MAX_PATH] = L"";
  m_lists.GetItemPathAt(path, MAX_PATH, index);
  // The icon's handle lives as long as this block, which is enough for drawing it once.
  if (ShellIcon icon = ShellIconOfPath(path, false)) {
    DrawIconEx(dc, x + 3, y, icon.get(), GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0, nullptr,
               DI_NORMAL);
  }
  // A small icon 16 wide drawn at 3 ends at 19, which leaves 5 pixels before the path.
  RECT text = {x + 24, y, row.right, row.bottom};
  DrawTextW(dc, path, -1, &text, DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
  SetTextColor(dc, old);
  SetBkMode(dc, oldMode);
  StoreLabelRect(index, text);
  if (index == m_focus) m_expandedLabel = text;
}

// ---------------------------------------------------------------------------
// Group headers

struct HeaderIconAsk {
  // Shared ownership keeps the lock and the list of arrived icons alive until the worker is done,
  // even if the view has gone by then.
  std::shared_ptr<ThumbnailShared> shared;
  HWND window;
  // Ties the icon to the request that is waiting for it; the worker hands back this number and not
  // the list, which may no longer exist.
  uint64_t token;
  // The ask's own copy, freed by the worker, or by StartHeaderIconAsks when no worker takes the
  // ask.
  LPITEMIDLIST folder;
  CItems* list;  // not owned: the view's, valid until the ask is handed over
};

namespace {

DWORD WINAPI AskHeaderIconThread(void* param) {
  auto* ask = static_cast<HeaderIconAsk*>(param);
  // Shell icon lookups need COM on the calling thread. It is closed again only if this call
  // succeeded, because a failed one must not be balanced.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Release detaches the handle from its wrapper, so the icon outlives this statement and passes
  // to whoever takes it from headerIcons.
  HICON icon = ShellIconOfIdList(ask->folder, false).Release();
  if (SUCCEEDED(com)) CoUninitialize();
  FreeIdList(ask->folder);
  AcquireSRWLockExclusive(&ask->shared->headerIconLock);
  ask->shared->headerIcons.emplace_back(ask->token, icon);
  ReleaseSRWLockExclusive(&ask->shared->headerIconLock);
  // Posted after the icon is in the list, so the window finds it when the message arrives. Once
  // stop is set no message is sent.
  if (!ask->shared->stop) PostMessageW(ask->window, WM_ITEMSVIEW_HEADERICON, 0, 0);
  delete ask;
  return 0;
}

}  // namespace

// Queues the lookup of a folder's icon for a worker, as it can be slow; StartHeaderIconAsks hands
// the queue over. Other lists, and folders without an id list or with a known icon, are answered
// at once by GroupHeaderIcon.
void CItemsViewCtrl::AskGroupHeaderIcon(CItems* list) {
  if (m_hWnd && list->GetKind() == kFolderItems && !m_headerIcons->Has(list)) {
    auto* folder = static_cast<CFolderItemsData*>(list);
    if (LPITEMIDLIST copy = folder->folderIdList ? CloneIdList(folder->folderIdList) : nullptr) {
      uint64_t token = ++m_headerIconToken;
      // Marks the list as pending, which lets GroupHeaderIcon return null meanwhile instead of
      // doing the lookup itself.
      m_headerIcons->Expect(list, token);
      m_headerAsks.push_back(new HeaderIconAsk{m_shared, m_hWnd, token, copy, list});
      return;
    }
  }
  GroupHeaderIcon(list);
}

void CItemsViewCtrl::StartHeaderIconAsks() {
  std::vector<HeaderIconAsk*> asks;
  asks.swap(m_headerAsks);
  bool asked = false;
  for (HeaderIconAsk* ask : asks) {
    // Copied out first, because a worker that accepts the ask deletes it, possibly before the call
    // returns.
    CItems* list = ask->list;
    if (RunOnThumbnailWorker(AskHeaderIconThread, ask)) continue;
    // The pending mark has to go before GroupHeaderIcon is called, or that would just return null
    // and the header would stay without an icon.
    m_headerIcons->Remove(list);
    FreeIdList(ask->folder);
    delete ask;
    // The call stands on the left of the or, so it runs for each refused ask even when asked is
    // already true.
    asked = GroupHeaderIcon(list) != nullptr || asked;
  }
  // Asked here instead, after the paint that drew the header without it.
  if (!asked || !m_redraw || !m_hWnd) return;
  RepaintBuffer(false);
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CItemsViewCtrl::TakeHeaderIcons() {
  std::vector<std::pair<uint64_t, HICON>> arrived;
  AcquireSRWLockExclusive(&m_shared->headerIconLock);
  // Swapping empties the shared list in one step, and the lock is free again before the icons are
  // dealt with.
  arrived.swap(m_shared->headerIcons);
  ReleaseSRWLockExclusive(&m_shared->headerIconLock);
  bool taken = false;
  for (auto& [token, icon] : arrived) {
    // An accepted icon now belongs to m_headerIcons. One whose token is no longer expected has no
    // owner and is destroyed here.
    if (m_headerIcons->Arrive(token, icon)) {
      taken = true;
    } else if (icon) {
      DestroyIcon(icon);
    }
  }
  // The icons are stored in any case; one repaint covers all that came together, and with
  // redrawing off it is left out.
  if (!taken || !m_redraw || !m_hWnd) return;
  RepaintBuffer(false);
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

bool CItemsViewCtrl::HeaderIconsPending() const { return m_headerIcons->AnyPending(); }

HICON CItemsViewCtrl::GroupHeaderIcon(CItems* list) {
  // A stored null counts as known too, so a lookup that found no icon is not repeated at each
  // paint.
  if (m_headerIcons->Has(list)) return m_headerIcons->Find(list);
  // Drawn without its icon until the worker brings it.
  if (m_headerIcons->Pending(list)) return nullptr;
  HICON icon = nullptr;
  if (list->GetKind() == kFolderItems) {
    auto* folder = static_cast<CFolderItemsData*>(list);
    if (folder->folderIdList) icon = ShellIconOfIdList(folder->folderIdList, false).Release();
  } else if (list->GetKind() == kTagItems) {
    icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTagIconResource), IMAGE_ICON, 16, 16, 0));
  }
  m_headerIcons->Keep(list, icon);
  return icon;
}

void CItemsViewCtrl::DrawGroupHeader(HDC dc, int listIndex, const RECT& band) {
  Skin* skin = CurrentSkin();
  COLORREF titleColor = colorText;
  // An index out of range, such as -1, or a missing skin leaves the band's background as it is and
  // the title in colorText.
  if (groupHeaderElement >= 0 && groupHeaderElement < kSkinBkgndCount && skin) {
    CSkinBkgnd element;
    element.SetPos(skin->records.backgrounds[groupHeaderElement]);
    element.Draw(dc, band.left, band.top, band.right - band.left, band.bottom - band.top);
    titleColor = element.textColor;
  }
  CItems* list = m_lists.GetAt(listIndex);
  if (!list) return;
  wchar_t title[MAX_PATH] = L"";
  // A title callback takes over the header: the background is drawn by now, and neither icon,
  // title nor count is added here.
  if (groupTitleCallback) {
    groupTitleCallback(list, listIndex, title, MAX_PATH, callbackUser);
    return;
  }
  int height = band.bottom - band.top;
  int left = layout.marginLeft;
  int32_t kind = list->GetKind();
  HICON icon = nullptr;
  bool withCount = false;
  if (kind == kFolderItems) {
    list->GetTitle(title, MAX_PATH);
    icon = GroupHeaderIcon(list);
    withCount = true;
  } else if (kind == kTagItems) {
    auto* tags = static_cast<CTagItemsData*>(list);
    CTagFolder folder;
    // Copies at most MAX_PATH - 1 characters into a zeroed buffer, so a longer name is cut and
    // still ends with a zero.
    if (tags->catalog && tags->catalog->GetFolder(tags->folderId, &folder)) wcsncpy(title, folder.name.c_str(), MAX_PATH - 1);
    icon = GroupHeaderIcon(list);
    withCount = true;
  } else {
    list->GetTitle(title, MAX_PATH);
  }
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF old = SetTextColor(dc, titleColor);
  RECT text = {left + 5, band.top, band.right, band.bottom};
  if (withCount) {
    if (icon) DrawIconEx(dc, left + 5, band.top + (height - 16) / 2, icon, 16, 16, 0, nullptr, DI_NORMAL);
    // The icon covers 5 to 21, and 5 more pixels give 26. The title is shifted even while the icon
    // is missing, so it does not jump when the worker delivers it.
    text.left = left + 26;
  }
  {
    SelectFont font(dc, m_headerFont);
    RECT calc = text;
    DrawTextW(dc, title, -1, &calc, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_CALCRECT);
    DrawTextW(dc, title, -1, &text, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
    // The count starts 30 pixels behind the measured end of the title, so the measuring has to use
    // the header font that draws it.
    text.left = calc.right + 30;
  }
  if (withCount) {
    std::wstring format = theApp.GetLocalizedText(L"ID_THUMBNAIL_NUM_ITEMS");
    // The number is filled into the localized text, which leaves the word order to each language.
    std::wstring count = FillLanguageText(format, {std::to_wstring(list->GetCount())});
    SelectFont font(dc, m_font);
    DrawTextW(dc, count.c_str(), -1, &text, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
  }
  SetTextColor(dc, old);
  SetBkMode(dc, oldMode);
}

// Clipboard commands, the cut look and drag and drop of items: the data a
// copy or drag puts into a data object, and what a drop or paste does with
// the data it gets (files into a shown folder, onto a subfolder, into or
// within a list; tag entries within and between tags).
//
// Blocks from other processes (file lists, print lists, tag and zip blocks)
// are read only within their global block's size; a string must end inside it.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "app/items/file_kinds.h"
#include "app/tags/tag_catalog.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/browser/itemsview/items_view_blocks.h"
#include "ui/browser/itemsview/items_view_input.h"
#include "ui/skin/skin_bkgnd.h"
#include "ui/browser/itemsview/text_filler.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_shared.h"
#include "ui/items/dragdrop/dragdrop.h"
#include "ui/items/items.h"

namespace {

// The format number is asked for once and kept, since registering the same name gives the same
// number for the whole session.
UINT PreferredDropEffectFormat() {
  static UINT format = RegisterClipboardFormatW(CFSTR_PREFERREDDROPEFFECT);
  return format;
}

// Hands the bytes to the data object as a global memory block. Returns false if memory runs out or
// the object refuses the format.
bool PutBlock(IDataObject* data, CLIPFORMAT format, const std::vector<uint8_t>& bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
  if (!memory) return false;
  if (void* p = GlobalLock(memory)) {
    memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(memory);
  }
  FORMATETC etc = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = GlobalMedium(memory);
  // TRUE passes the memory to the data object, which then frees it. If SetData fails it still
  // belongs to this function and has to be freed here.
  if (FAILED(data->SetData(&etc, &medium, TRUE))) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

// A copy of a global block's bytes (bounded by its size).
std::vector<uint8_t> BlockBytes(HGLOBAL memory) {
  std::vector<uint8_t> bytes;
  // GlobalSize may be larger than what the sender asked for, so readers must find the end from the
  // data itself. A null or empty block gives an empty vector.
  SIZE_T size = memory ? GlobalSize(memory) : 0;
  const void* p = size ? GlobalLock(memory) : nullptr;
  if (!p) return bytes;
  bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
  GlobalUnlock(memory);
  return bytes;
}

// Returns the part before the last backslash without the backslash itself, or an empty string if
// there is none; NameOf then returns the whole text.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}
std::wstring NameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
// A path that does not exist or cannot be read counts as not being a folder.
bool IsFolderPath(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
// A language text, or the built-in one when the language has none.
std::wstring Localized(const wchar_t* key, const wchar_t* fallback) {
  std::wstring text = theApp.GetLocalizedText(key);
  return text.empty() || text == key ? fallback : text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The blocks

std::vector<uint8_t> MakeDropFilesBytes(const std::vector<std::wstring>& paths) {
  // The header is zeroed by the vector and the names follow it directly. For the paths "a" and
  // "bc" the block has 20 + 4 + 6 + 2 = 32 bytes.
  std::vector<uint8_t> bytes(sizeof(DROPFILES));
  auto* header = reinterpret_cast<DROPFILES*>(bytes.data());
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  for (const std::wstring& path : paths) {
    // Each path is cut after MAX_PATH characters before it is written.
    std::wstring text = path.substr(0, MAX_PATH);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.c_str());
    bytes.insert(bytes.end(), p, p + (text.size() + 1) * 2);
  }
  // One more zero character after the last string's own terminator marks the end of the list.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Reads the wide or the narrow form of a file list. Paths read before an error stay in the result,
// so callers must go by the return value.
bool ReadDropFilesBlock(const std::vector<uint8_t>& bytes, std::vector<std::wstring>* paths) {
  paths->clear();
  if (bytes.size() < sizeof(DROPFILES)) return false;
  DROPFILES header;
  memcpy(&header, bytes.data(), sizeof(header));
  // The names must start behind the header and inside the block; any other offset would read
  // header fields or foreign memory as text.
  if (header.pFiles < sizeof(DROPFILES) || header.pFiles >= bytes.size()) return false;
  size_t at = header.pFiles;
  if (header.fWide) {
    for (;;) {
      std::wstring text;
      bool ended = false;
      for (; at + 1 < bytes.size(); at += 2) {
        // Characters are put together from single bytes, low byte first, because the offset from
        // the sender need not be even.
        wchar_t c = wchar_t(bytes[at] | bytes[at + 1] << 8);
        if (c == 0) {
          ended = true;
          at += 2;
          break;
        }
        text += c;
      }
      if (!ended) return false;  // a string running past the block
      // An empty string is the only regular end. A block that stops without one is refused even if
      // all names before it were complete.
      if (text.empty()) return true;
      paths->push_back(text);
    }
  }
  for (;;) {
    std::string text;
    bool ended = false;
    for (; at < bytes.size(); at++) {
      if (bytes[at] == 0) {
        ended = true;
        at++;
        break;
      }
      text += char(bytes[at]);
    }
    if (!ended) return false;
    if (text.empty()) return true;
    wchar_t wide[MAX_PATH] = L"";
    // Narrow names are in the system's ANSI code page.
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, MAX_PATH);
    paths->push_back(wide);
  }
}

std::vector<uint8_t> MakeZipBlock(const std::wstring& archive, const std::vector<std::wstring>& entries) {
  // Sized from the strings: each with its terminator and one more zero, and
  // one zero at the end (a fixed 520 bytes a string cut long names short).
  std::vector<uint8_t> bytes;
  auto put = [&](const std::wstring& s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.c_str());
    bytes.insert(bytes.end(), p, p + s.size() * 2);
    // Two zero characters: the string's terminator and the extra one that ReadZipBlock skips. The
    // archive "z" with the entry "a" takes 6 + 6 + 2 = 14 bytes.
    bytes.insert(bytes.end(), 4, 0);
  };
  put(archive);
  for (const std::wstring& entry : entries) put(entry);
  bytes.insert(bytes.end(), 2, 0);
  return bytes;
}

// The first string is the archive and the others are its entries. An archive without entries is
// accepted; a block without strings or with an unfinished one is not.
bool ReadZipBlock(const std::vector<uint8_t>& bytes, std::wstring* archive, std::vector<std::wstring>* entries) {
  entries->clear();
  size_t at = 0;
  std::vector<std::wstring> strings;
  for (;;) {
    std::wstring text;
    bool ended = false;
    for (; at + 1 < bytes.size(); at += 2) {
      wchar_t c = wchar_t(bytes[at] | bytes[at + 1] << 8);
      if (c == 0) {
        ended = true;
        at += 2;
        break;
      }
      text += c;
    }
    if (!ended) return false;
    if (text.empty()) break;
    strings.push_back(text);
    // Without this step the extra zero would be read as an empty string and end the list after the
    // archive name.
    if (at + 1 < bytes.size()) at += 2;  // the extra zero after each string
  }
  if (strings.empty()) return false;
  *archive = strings[0];
  entries->assign(strings.begin() + 1, strings.end());
  return true;
}

// The block is a run of groups: a folder id, its entry ids, then -1; another -1 in place of a
// folder id ends it. So 5, 10, 11, -1, 7, 20, -1, -1 gives (5,10), (5,11) and (7,20).
bool ReadTagBlock(const std::vector<uint8_t>& bytes, std::vector<std::pair<int32_t, int32_t>>* pairs) {
  pairs->clear();
  // Up to three odd bytes at the end are ignored.
  size_t count = bytes.size() / 4;
  auto value = [&](size_t i) {
    int32_t v;
    memcpy(&v, &bytes[i * 4], 4);
    return v;
  };
  int32_t folder = -1;
  for (size_t i = 0; i < count; i++) {
    int32_t v = value(i);
    if (folder == -1) {
      if (v == -1) return true;  // the end
      folder = v;
      continue;
    }
    if (v == -1) {
      folder = -1;
      continue;
    }
    pairs->emplace_back(folder, v);
  }
  // Reached when the closing -1 is missing. The pairs read so far are still used, and only a block
  // without any counts as failed.
  return !pairs->empty();
}

// ---------------------------------------------------------------------------
// Copy, cut, paste and the cut look

bool CItemsViewCtrl::OnCommand(UINT id) {
  switch (id) {
    case kCommandCopy:
    case kCommandCut:
      OnCopy(id);
      return true;
    case kCommandPaste:
      OnPaste();
      return true;
    default:
      return false;
  }
}

// Writes the selection in the format that fits the kind of list, then the preferred effect, which
// tells a later paste whether this was a copy or a cut.
bool CItemsViewCtrl::FillDataObject(const std::vector<int>& selected, IDataObject* data, bool copy) {
  int32_t kind = m_lists.GetKind();
  bool ok = true;
  if (kind == kTagItems) {
    std::vector<int32_t> values;
    int32_t folder = -1;
    bool first = true;
    for (int index : selected) {
      int local = index;
      // The call turns the running index into one local to its list and hands back that list,
      // which has to be released again below.
      CItems* list = m_lists.LockItemsAt(local);
      if (!list) continue;
      auto* tags = static_cast<CTagItemsData*>(list);
      // A new group starts only when the folder changes from one selected item to the next. A
      // folder that comes up again later simply gets another group.
      if (tags->folderId != folder) {
        if (!first) values.push_back(-1);
        values.push_back(tags->folderId);
        folder = tags->folderId;
        first = false;
      }
      {
        ItemsLock hold(list);
        if (local >= 0 && size_t(local) < tags->itemIds.size()) values.push_back(tags->itemIds[size_t(local)]);
      }
      theApp.ItemsCache().Release(list);
    }
    // The first -1 closes the last group and the second ends the block; the third is spare. The
    // zeros of a larger block come after these and are not read by ReadTagBlock.
    values.insert(values.end(), 3, -1);
    size_t size = size_t(m_lists.GetCount()) * 8 + selected.size() * 4 + 8;
    std::vector<uint8_t> bytes(std::max(size, values.size() * 4));
    memcpy(bytes.data(), values.data(), values.size() * 4);
    ok = PutBlock(data, CLIPFORMAT(CF_QM_TAG), bytes);
  } else if (kind == kZipItems) {
    std::wstring archive;
    std::vector<std::wstring> entries;
    for (int index : selected) {
      wchar_t path[MAX_PATH * 2] = L"";
      m_lists.GetItemPathAt(path, MAX_PATH * 2, index);
      std::wstring text = path;
      // An item inside an archive has a path of the form archive|entry. The block holds one
      // archive name, so all selected entries are expected to come from the same archive.
      size_t bar = text.find(L'|');
      if (bar == std::wstring::npos) continue;
      archive = text.substr(0, bar);
      entries.push_back(text.substr(bar + 1));
    }
    ok = PutBlock(data, CLIPFORMAT(CF_QM_ZIP), MakeZipBlock(archive, entries));
  } else {
    std::vector<std::wstring> paths;
    for (int index : selected) {
      wchar_t path[MAX_PATH] = L"";
      if (m_lists.GetItemPathAt(path, MAX_PATH, index)) paths.push_back(path);
    }
    ok = PutBlock(data, CLIPFORMAT(kind == kPrintItems ? CF_QM_PRINTLIST : CF_HDROP), MakeDropFilesBytes(paths));
  }
  DWORD effect = copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  std::vector<uint8_t> effectBytes(4);
  memcpy(effectBytes.data(), &effect, 4);
  // The effect is added only after the items themselves went in.
  return ok && PutBlock(data, CLIPFORMAT(PreferredDropEffectFormat()), effectBytes);
}

void CItemsViewCtrl::OnCopy(UINT command) {
  std::vector<int> selected;
  GetSelectedItems(selected);
  if (selected.empty()) return;
  CComPtr<IDataObject> data(new CIDataObject());
  // The clipboard is set before the items get their cut look. The change can reach
  // OnDrawClipboard, which clears every cut mark and would wipe marks set earlier.
  if (FillDataObject(selected, data, command == kCommandCopy)) OleSetClipboard(data);
  data.Release();
  if (command == kCommandCut) {
    // Redrawing is off while marks are exchanged, and the old marks go first, so only the items of
    // the latest cut carry the look.
    SetRedraw(false, false);
    ClearCutState();
    for (int index : selected) SetItemState(index, IIS_CUT, true);
    SetRedraw(true, false);
  }
}

void CItemsViewCtrl::OnPaste() {
  CComPtr<IDataObject> data;
  if (SUCCEEDED(OleGetClipboard(&data)) && data) {
    // Copy is the default, so a source that gives no preferred effect does not have its files
    // moved.
    DWORD effect = DROPEFFECT_COPY;
    FORMATETC preferred = {CLIPFORMAT(PreferredDropEffectFormat()), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (data->GetData(&preferred, &medium) == S_OK) {
      std::vector<uint8_t> bytes = BlockBytes(medium.tymed == TYMED_HGLOBAL ? medium.hGlobal : nullptr);
      if (bytes.size() >= 4) memcpy(&effect, bytes.data(), 4);
      ReleaseStgMedium(&medium);
    }
    FORMATETC files = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (data->GetData(&files, &medium) == S_OK) {
      // A paste has no pointer position; passing false makes DropItems add the files to the end of
      // the focused list.
      DropItems(&files, medium, &effect, false);
      ReleaseStgMedium(&medium);
    }
  }
  data.Release();
  ClearCutState();
}

void CItemsViewCtrl::ClearCutState() {
  for (int i = 0; i < m_itemCount; i++) {
    if (GetItemState(i) & IIS_CUT) ClearItemState(i, IIS_CUT, true);
  }
}

void CItemsViewCtrl::OnDrawClipboard(WPARAM wParam, LPARAM lParam) {
  // Each viewer has to pass the message on, or the programs behind it in the chain would miss the
  // change.
  if (m_nextClipboardViewer && IsWindow(m_nextClipboardViewer)) {
    ClearCutState();
    SendMessageW(m_nextClipboardViewer, WM_DRAWCLIPBOARD, wParam, lParam);
  } else {
    // The last viewer of the chain sees every change too.
    ClearCutState();
  }
}

// ---------------------------------------------------------------------------
// Dragging out

bool CItemsViewCtrl::BeginDrag() {
  std::vector<int> selected;
  GetSelectedItems(selected);
  if (selected.empty()) return false;
  CComPtr<IDropSource> source(new CIDropSource());
  CComPtr<IDataObject> data(new CIDataObject(static_cast<CIDropSource*>(source.p)));
  // The effect is written as a copy; the real one is decided at the drop, from the keys and from
  // what the source allows.
  FillDataObject(selected, data, true);
  Notify(IVN_BEGINDRAG, 0, 0);
  if (layout.mode == IVM_THUMBNAILS || layout.mode == IVM_TILES) {
    // The picture of the item the drag was started from (the focus item), not
    // of whatever the pointer has reached by now.
    int item = m_focus >= 0 && (GetItemState(m_focus) & IIS_SELECTED) ? m_focus : selected.front();
    wchar_t path[MAX_PATH] = L"";
    if (m_lists.GetItemPathAt(path, MAX_PATH, item)) {
      if (CImage* thumbnail = theApp.GetCachedThumbnail(path, layout.boxWidth, layout.boxHeight, 0xFFFFFF, false)) {
        CDragSourceHelper helper;
        RECT rect = {0, 0, thumbnail->width, thumbnail->height};
        // The bitmap is taken out of the cached thumbnail's image and no longer belongs to it, so
        // it has to be deleted here if there is no drag helper to receive it.
        HBITMAP bitmap = thumbnail->DetachBitmap();
        if (helper.HasHelper() && bitmap) {
          helper.InitializeFromBitmap(bitmap, {10, 10}, rect, data, GetSysColor(COLOR_WINDOW));
        } else if (bitmap) {
          DeleteObject(bitmap);
        }
        thumbnail->Release();
      }
    }
  }
  m_autoScroll = false;
  DWORD effect = DROPEFFECT_NONE;
  (dragRunner ? dragRunner : DoDragDrop)(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
  return false;
}

// ---------------------------------------------------------------------------
// Dropping in

bool CItemsViewCtrl::RegisterDropTarget() {
  SetTargetWindow(m_hWnd);
  AddAcceptedFormat(CLIPFORMAT(CF_HDROP));
  AddAcceptedFormat(CLIPFORMAT(CF_QM_TAG));
  AddAcceptedFormat(CLIPFORMAT(CF_QM_ZIP));
  AddAcceptedFormat(CLIPFORMAT(CF_QM_PRINTLIST));
  return SUCCEEDED(RegisterWindow(m_hWnd));
}

// With a key held only its own effect will do: Ctrl over a source that allows only moving gives
// none. Without keys the first allowed of move, copy and link is used.
bool CItemsViewCtrl::ChooseDropEffect(DWORD keyState, DWORD* effect) {
  DWORD allowed = *effect;
  if (!IsDropAllowed()) {
    *effect = DROPEFFECT_NONE;
    return false;
  }
  bool ctrl = (keyState & MK_CONTROL) != 0, shift = (keyState & MK_SHIFT) != 0;
  if (ctrl || shift) {
    DWORD wanted = ctrl && shift ? DROPEFFECT_LINK : ctrl ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    *effect = (allowed & wanted) ? wanted : DROPEFFECT_NONE;
  } else if (allowed & DROPEFFECT_MOVE) {
    *effect = DROPEFFECT_MOVE;
  } else if (allowed & DROPEFFECT_COPY) {
    *effect = DROPEFFECT_COPY;
  } else if (allowed & DROPEFFECT_LINK) {
    *effect = DROPEFFECT_LINK;
  } else {
    *effect = DROPEFFECT_NONE;
  }
  return *effect != DROPEFFECT_NONE;
}

STDMETHODIMP CItemsViewCtrl::DragOver(DWORD keyState, POINTL screen, DWORD* effect) {
  // A refusal also takes off any mark from an earlier call, so no target seems to be on offer.
  if (dropPermission && !dropPermission(this, callbackUser)) {
    SetDropHighlight(-1);
    SetInsertPoint(-1, true);
    *effect = DROPEFFECT_NONE;
    return CIDropTarget::DragOver(keyState, screen, effect);
  }
  if (!(layout.style & IVS_NODROP) && *effect != DROPEFFECT_NONE) {
    POINT point = {screen.x, screen.y};
    ScreenToClient(m_hWnd, &point);
    ItemsHitTest hit;
    hit.flags = kHitWholeCell;
    hit.x = point.x;
    hit.y = point.y;
    HitTest(hit);
    auto inBand = [&](const POINT& p) { return p.y < 20 || p.y >= layout.clientHeight - 20; };
    if (inBand(point)) {
      // The pointer must stay in the band of 20 pixels at the top or bottom before scrolling
      // starts. The first wait is longer, and the position is read again afterwards, so that
      // merely crossing the band does not scroll.
      ItemsViewSleep(m_autoScroll ? 10 : 100);
      m_autoScroll = true;
      POINT again = {};
      ItemsViewCursor(&again);
      ScreenToClient(m_hWnd, &again);
      if (inBand(again)) ScrollTo(m_scrollY + (again.y < 20 ? -10 : 10));
    } else {
      m_autoScroll = false;
    }
    if (hit.item < 0) {
      SetDropHighlight(-1);
      // The dragged items themselves are no target while the drag is armed.
      SetInsertPoint(-1, true);
    } else if (m_dragArmed && (GetItemState(hit.item) & IIS_SELECTED)) {
      SetDropHighlight(-1);
      SetInsertPoint(-1, true);
      *effect = DROPEFFECT_NONE;
      return CIDropTarget::DragOver(keyState, screen, effect);
    } else {
      int x, y;
      layout.GetItemPosition(hit.item, &x, &y);
      RECT target;
      if (layout.mode == IVM_DETAILS) {
        // The low half of the size word is the width and the high half the height: 0x00140078
        // means 120 by 20.
        uint32_t size = SizeWord(hit.item);
        target = {x + 18, y, x + int(size & 0xFFFF), y + int(size >> 16)};
      } else {
        // Only the middle half of the cell counts as dropping onto the item. The quarters at its
        // sides are left for inserting before or after it.
        target = {x + layout.cellWidth / 4, y, x + layout.cellWidth - layout.cellWidth / 4, y + layout.cellHeight};
      }
      // Item positions are in content coordinates, so the scroll offset is added to the window
      // point before comparing.
      POINT content = {point.x + m_scrollX, point.y + m_scrollY};
      int local = hit.item;
      CItems* list = m_lists.LockItemsAt(local);
      bool folderTarget = false;
      // A drop goes into an item only in a folder list, over the inner area and if the path is an
      // existing folder. The disk is asked last, after the cheap tests.
      if (list && list->GetKind() == kFolderItems && PtInRect(&target, content)) {
        wchar_t path[MAX_PATH] = L"";
        list->GetItemPath(path, MAX_PATH, local);
        folderTarget = IsFolderPath(path);
      }
      if (list) theApp.ItemsCache().Release(list);
      if (folderTarget) {
        SetDropHighlight(hit.item);
      } else {
        int width = target.right - target.left;
        // Past the middle the mark goes after the item. For a cell 200 wide the inner area is 100,
        // so the limit is 50 + 50 = 100.
        SetInsertPoint(hit.item, content.x - x > width / 2 + (layout.mode == IVM_DETAILS ? 0 : layout.cellWidth / 4));
      }
    }
  }
  if (layout.style & IVS_NODROP) *effect = DROPEFFECT_NONE;
  return CIDropTarget::DragOver(keyState, screen, effect);
}

STDMETHODIMP CItemsViewCtrl::DragLeave() {
  SetDropHighlight(-1);
  SetInsertPoint(-1, true);
  return CIDropTarget::DragLeave();
}

bool CItemsViewCtrl::HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) {
  TakeFocus();
  DropItems(format, medium, effect, true);
  return true;
}

void CItemsViewCtrl::SetDropHighlight(int index) {
  // With no highlight shown, a call with -1 returns here and leaves the insert mark alone; callers
  // who want both gone also call SetInsertPoint.
  if (index == m_dropHighlight) return;
  // This removes the insert mark and also an old highlight, redrawing its item, so the two are not
  // shown together.
  SetInsertPoint(-1, true);
  int old = m_dropHighlight;
  m_dropHighlight = index;
  if (old >= 0) RedrawItem(old, true);
  if (index >= 0) RedrawItem(index, true);
}

void CItemsViewCtrl::SetInsertPoint(int index, bool after) {
  if (m_dropHighlight >= 0) {
    int old = m_dropHighlight;
    // Reset before redrawing, so that the item is drawn without the highlight.
    m_dropHighlight = -1;
    RedrawItem(old, true);
  }
  // The mark is drawn on the window only, not in the buffer, and is erased by painting the same
  // line in the background colour. That needs the old index and side, so they are replaced last.
  if (m_insertPoint >= 0) DrawInsertPoint(m_insertPoint, m_insertAfter, colorBackground);
  if (index >= 0) DrawInsertPoint(index, after, colorInsertMark);
  m_insertPoint = index;
  m_insertAfter = after;
}

void CItemsViewCtrl::DrawInsertPoint(int index, bool after, COLORREF color) {
  int x, y;
  if (!m_hWnd || !layout.GetItemPosition(index, &x, &y)) return;
  x -= m_scrollX;
  y -= m_scrollY;
  if (after) {
    x += layout.mode == IVM_DETAILS ? int(SizeWord(index) & 0xFFFF) : layout.cellWidth;
  } else {
    x -= layout.hSpacing;
  }
  // The line stands in the gap between cells. With a spacing of 9 it is 4 pixels past the cell's
  // right edge or 5 before its left edge, which is the same column for two neighbours.
  x += (layout.hSpacing - 1) / 2;
  if (layout.mode == IVM_DETAILS) x -= 1;
  HDC dc = GetDC(m_hWnd);
  FillSolid(dc, x, y, 1, layout.cellHeight, color);
  ReleaseDC(m_hWnd, dc);
}

bool CItemsViewCtrl::InsertItemByName(const wchar_t* path, int listPosition, int localIndex, bool startLoader) {
  CItems* list = m_lists.GetAt(listPosition);
  // A list holds a path once; a path already in it is refused and the caller has to remove the old
  // entry first.
  if (!list || list->FindItem(path) >= 0) return false;
  int count = list->GetCount();
  // A position outside the list is passed as -1. The index actually used comes back and is the one
  // reported to the view.
  int at = list->AddFile(path, localIndex < 0 || localIndex > count ? -1 : localIndex);
  if (at < 0) return false;
  OnItemInserted(list, at, startLoader);
  return true;
}

bool CItemsViewCtrl::DropItems(FORMATETC* format, STGMEDIUM& medium, DWORD* effect, bool fromDrag) {
  // The target is taken out of the members before anything is redrawn, because redrawing below
  // must show the items without drop marks.
  int highlight = m_dropHighlight;
  m_dropHighlight = -1;
  int point, listPosition;
  bool after;
  if (fromDrag) {
    POINT cursor = {};
    ItemsViewCursor(&cursor);
    ScreenToClient(m_hWnd, &cursor);
    ItemsHitTest hit;
    hit.flags = kHitWholeCell;
    hit.x = cursor.x;
    hit.y = cursor.y;
    HitTest(hit);
    // Read before SetInsertPoint clears both values.
    point = m_insertPoint;
    after = m_insertAfter;
    listPosition = hit.list;
    if (highlight >= 0) RedrawItem(highlight, true);
    SetInsertPoint(-1, true);
  } else {
    point = -1;
    after = true;
    // A paste goes to the focused list, else to the list of the focus item. If there is neither,
    // the position is -1 and nothing is dropped.
    listPosition = m_focusList != -1 ? m_focusList : m_focus >= 0 ? m_lists.FindCollectionOf(m_focus) : -1;
  }
  DWORD done = DROPEFFECT_NONE;
  if (medium.tymed != TYMED_HGLOBAL) {
    *effect = done;
    return false;
  }
  std::vector<uint8_t> bytes = BlockBytes(medium.hGlobal);
  bool files = format->cfFormat == CF_HDROP || format->cfFormat == CF_QM_PRINTLIST;
  // Tag entries can only go into a view of tags; elsewhere the block is ignored and the effect
  // stays none.
  bool tags = format->cfFormat == CF_QM_TAG && m_lists.GetKind() == kTagItems;
  bool result = false;
  // Files need some target: a highlighted folder, an insert point or at least a list under the
  // pointer.
  if (files && !(highlight < 0 && point < 0 && listPosition < 0)) {
    std::vector<std::wstring> paths;
    if (ReadDropFilesBlock(bytes, &paths)) result = DropFiles(paths, format->cfFormat == CF_QM_PRINTLIST, highlight,
                                                               point, after, listPosition, *effect, &done);
  } else if (tags && listPosition >= 0) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    if (ReadTagBlock(bytes, &pairs)) result = DropTagEntries(pairs, point, after, listPosition, &done);
  }
  *effect = done;
  return result;
}

bool CItemsViewCtrl::DropFiles(const std::vector<std::wstring>& paths, bool printList, int highlight, int point,
                               bool after, int listPosition, DWORD effect, DWORD* done) {
  HCURSOR oldCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  SetRedraw(false, false);
  CItems* list;
  int P;
  // Without an insert point the files go behind the last item. An empty list starts at 0 with
  // nothing to go after.
  if (point < 0) {
    list = m_lists.GetAt(listPosition);
    // GetAt adds no reference here, so one is taken; both ways then end in the same Release below.
    if (list) list->AddRef();
    int count = list ? list->GetCount() : 0;
    if (count > 0) {
      P = count - 1;
      after = true;
    } else {
      P = 0;
      after = false;
    }
  } else {
    P = point;
    // The running index becomes local to its list, and listPosition is set to that list.
    list = m_lists.LockItemsAt(P, &listPosition);
  }
  if (!list) {
    SetRedraw(true, true);
    SetCursor(oldCursor);
    return false;
  }
  // P is the place in this list where the next file goes, and V the running index where the placed
  // run begins. Both move when an item before them is taken out.
  int V = std::max(0, GetRunningIndex(list, P));
  if (after) {
    P++;
    V++;
  }
  int N = 0;
  std::vector<std::wstring> newCopies;
  int32_t viewKind = m_lists.GetKind();
  bool folderList = list->GetKind() == kFolderItems;
  list->Lock();
  // Puts one path at P, moving it if the list already has it. In A B C D with P = 3, placing A
  // takes it out, lowers P to 2 and inserts it there: B C A D. P is then 3 again, ready for the
  // next path.
  auto place = [&](const std::wstring& path) {
    int h = list->FindItem(path.c_str());
    if (h < 0) {
      if (InsertItemByName(path.c_str(), listPosition, P, false)) {
        P++;
        N++;
      }
      return;
    }
    // Already at its place: it is stepped over and does not count as a change.
    if (h == P) {
      P++;
      return;
    }
    if (h < P) {
      P--;
      V--;
    }
    // Removing and inserting makes a new print entry, so the number of copies is carried over by
    // hand.
    int copies = 0;
    if (list->GetKind() == kPrintItems) {
      auto* print = static_cast<CPrintItems*>(list);
      if (size_t(h) < print->copies.size()) copies = print->copies[size_t(h)];
    }
    if (DeleteItemByName(listPosition, path.c_str()) && InsertItemByName(path.c_str(), listPosition, P, false)) {
      if (list->GetKind() == kPrintItems) {
        auto* print = static_cast<CPrintItems*>(list);
        if (size_t(P) < print->copies.size()) print->copies[size_t(P)] = copies;
      }
      P++;
      N++;
    }
  };
  bool cancelled = false;
  int remembered = 0;
  for (const std::wstring& path : paths) {
    if (cancelled) break;
    // Lists that are not folders only refer to files, so dropping here changes the list and leaves
    // the disk alone. Print list data is treated this way too, and a plain folder view takes none
    // of it.
    if (!folderList || printList) {
      bool takes = viewKind == kTagItems || viewKind == kSearchItems || viewKind == kFileItems || viewKind == kPrintItems;
      if (!takes) continue;
      if (!IsFolderPath(path)) {
        place(path);
        continue;
      }
      // A folder is replaced by the files in it and below it, collected in a temporary list.
      CItems* below = CreateItems(kFileItems, nullptr, nullptr);
      if (!below) continue;
      AddFilesRecursive(path.c_str(), below);
      auto* texts = static_cast<CTextItems*>(below);
      for (const std::wstring& file : texts->texts) {
        // From a dropped folder only images and videos are taken, except for print lists, which
        // take every file.
        if (viewKind != kPrintItems) {
          ImageFormat f = GetImageFormatFromPath(file.c_str());
          if (f == kFormatNone && !IsVideoFile(file.c_str())) continue;
        }
        place(file);
      }
      below->Release();
      continue;
    }
    auto* folder = static_cast<CFolderItemsData*>(list);
    std::wstring shown = folder->folderPath;
    if (highlight < 0) {
      if (effect & DROPEFFECT_COPY) {
        std::wstring name = NameOf(path);
        std::wstring target = shown + L"\\" + FillLanguageText(Localized(L"ID_COPY_OF_1", L"Copy of %s"), {name});
        // Tries numbered names until one is free, giving up after 9999.
        for (int n = 1; GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES && n < 10000; n++)
          target = shown + L"\\" +
                   FillLanguageText(Localized(L"ID_COPY_OF_2", L"Copy (%d) of %s"), {std::to_wstring(n), name});
        bool failed = false;
        // The cancelled flag and the remembered value are shared by all files of the drop. Once
        // cancelled is set, the loop ends at the next path.
        theApp.TransferFile(m_hWnd, path.c_str(), target.c_str(), &cancelled, &remembered, true, &failed);
        if (failed) ShowTransferFailure(m_hWnd, true, path, GetLastError());
        newCopies.push_back(target);
        *done = DROPEFFECT_COPY;
      } else if (list->FindItem(path.c_str()) < 0 && path != shown) {
        bool failed = false;
        if (!theApp.TransferFile(m_hWnd, path.c_str(), (shown + L"\\" + NameOf(path)).c_str(), &cancelled,
                                 &remembered, false, &failed))
          *done = DROPEFFECT_MOVE;
        if (failed) ShowTransferFailure(m_hWnd, false, path, GetLastError());
      } else {
        place(path);
      }
      continue;
    }
    wchar_t targetFolder[MAX_PATH] = L"";
    m_lists.GetItemPathAt(targetFolder, MAX_PATH, highlight);
    // If the highlighted item is not a folder any more, the shown folder is used instead.
    std::wstring into = IsFolderPath(targetFolder) ? targetFolder : shown;
    bool copy = (effect & DROPEFFECT_COPY) != 0;
    if (IsFolderPath(path)) {
      // The shell expects a list ended by two zeros. The one added here and the string's own
      // terminator make up the pair.
      std::wstring from = path + L'\0', to = into + L'\0';
      SHFILEOPSTRUCTW op = {};
      op.hwnd = m_hWnd;
      op.wFunc = copy ? FO_COPY : FO_MOVE;
      op.pFrom = from.c_str();
      op.pTo = to.c_str();
      // The call can return 0 even though the user stopped it, so the abort flag is checked as
      // well before reporting an effect.
      if (SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted) *done = copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    } else if (lstrcmpiW(FolderOf(path).c_str(), into.c_str()) != 0) {
      bool failed = false;
      bool noNewFile = theApp.TransferFile(m_hWnd, path.c_str(), (into + L"\\" + NameOf(path)).c_str(), &cancelled,
                                           &remembered, copy, &failed);
      if (failed) ShowTransferFailure(m_hWnd, copy, path, GetLastError());
      // TransferFile returns true if no new file came about. The entry is taken out of the list
      // only after a real move.
      if (!noNewFile) {
        *done = copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
        if (!copy) DeleteItemByName(listPosition, path.c_str());
      }
    } else if (theApp.DuplicateFile(m_hWnd, path.c_str())) {
      *done = DROPEFFECT_COPY;
    }
  }
  if (N > 0) {
    // Files were placed by hand, so the list is switched to its custom order; under another sort
    // key that order would not be the one in force.
    list->sortBy = kSortByCustomOrder;
    list->hasCustomOrder = true;
    if (*done == DROPEFFECT_NONE) *done = DROPEFFECT_LINK;  // the files stay where they are
  }
  // The new copies become the selection. A copy the list does not contain yet is passed over.
  if (!newCopies.empty()) {
    ClearSelection();
    for (const std::wstring& copy : newCopies) {
      int local = list->FindItem(copy.c_str());
      int index = local >= 0 ? GetRunningIndex(list, local) : -1;
      if (index >= 0) SetFocusItem(index, true, false);
    }
  }
  list->Unlock();
  theApp.ItemsCache().Release(list);
  if (N > 0) {
    if (V != -1) {
      DeselectAll(V);
      // Selects the placed run and puts the focus on its first item: V = 4 and N = 3 select 4, 5
      // and 6. The limit guards against a list that has become shorter.
      for (int i = V + 1; i < std::min(V + N, m_itemCount); i++) SetItemState(i, IIS_SELECTED, false);
      SetFocusItem(V, true, true);
    }
    // The viewers showing the list learn of its new order (the view still
    // holds the list, given back above only by this operation).
    Notify(IVN_ITEMSCHANGED, 0, 0, list);
  }
  if (layout.style & IVS_FITALL) {
    layout.FitAllThumbnails(70, 70);
    CalcItemSize();
  }
  SetRedraw(true, true);
  StartThumbnailThread();
  SetCursor(oldCursor);
  return true;
}

// Moves tag entries to the insert point, within the target list or from another list of this view.
// As in DropFiles, P is the local place and V the running index of the first placed entry.
bool CItemsViewCtrl::DropTagEntries(const std::vector<std::pair<int32_t, int32_t>>& pairs, int point, bool after,
                                    int listPosition, DWORD* done) {
  HCURSOR oldCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  SetRedraw(false, false);
  CItems* list;
  int P;
  if (point < 0) {
    list = m_lists.GetAt(listPosition);
    if (list) list->AddRef();
    int count = list ? list->GetCount() : 0;
    P = count > 0 ? count - 1 : 0;
    after = count > 0;
  } else {
    P = point;
    list = m_lists.LockItemsAt(P, &listPosition);
  }
  if (!list) {
    SetRedraw(true, true);
    SetCursor(oldCursor);
    return false;
  }
  auto* target = static_cast<CTagItemsData*>(list);
  int V = std::max(0, GetRunningIndex(list, P));
  if (after) {
    P++;
    V++;
  }
  int N = 0;
  // Moves one entry: first in the catalog, then out of its old list, then into the target at P.
  // The text is copied beforehand, because RemoveAt takes it away.
  auto moveInto = [&](CTagItemsData* from, int h, int32_t entry) {
    std::wstring text;
    {
      ItemsLock hold(from);
      if (size_t(h) >= from->texts.size()) return;
      text = from->texts[size_t(h)];
    }
    if (from->catalog) from->catalog->MoveItem(from->folderId, entry, target->folderId, P, true);
    bool keep = from->deleteCopies;
    // The flag is off just for this removal, since the entry is being moved and not thrown away,
    // and then gets its old value back.
    from->deleteCopies = false;
    from->RemoveAt(h);
    from->deleteCopies = keep;
    theApp.RemoveFromTagItems(entry, h, from->folderId, from->catalog);
    {
      ItemsLock hold(target);
      size_t at = std::min(size_t(P), target->texts.size());
      // The texts and the ids belong together by index, so both are inserted at the same place
      // under one lock.
      target->texts.insert(target->texts.begin() + at, text);
      target->itemIds.insert(target->itemIds.begin() + at, entry);
    }
    theApp.AddToTagItems(entry, P, target->folderId, target->catalog);
    P++;
    N++;
  };
  list->Lock();
  for (auto [folder, entry] : pairs) {
    int h = -1;
    {
      for (size_t i = 0; i < target->itemIds.size(); i++)
        if (target->itemIds[i] == entry) h = int(i);
    }
    if (h >= 0) {
      // Taking out an entry ahead of the insert point moves everything behind it down by one, so
      // both positions follow.
      if (h < P) {
        P--;
        V--;
      }
      moveInto(target, h, entry);
      continue;
    }
    // An entry that is not in the target yet is only fetched from another list while m_dragArmed
    // is set; otherwise it is skipped.
    if (!m_dragArmed) continue;
    for (int i = 0, n = m_lists.GetCount(); i < n; i++) {
      auto* other = static_cast<CTagItemsData*>(m_lists.GetAt(i));
      if (!other || other == target || other->folderId != folder) continue;
      // Taking an entry from a list ahead of the target lowers all running indexes behind it by
      // one.
      if (i < listPosition) V--;
      int at = -1;
      for (size_t k = 0; k < other->itemIds.size(); k++)
        if (other->itemIds[k] == entry) at = int(k);
      if (at >= 0) moveInto(other, at, entry);
      break;
    }
  }
  list->Unlock();
  // The catalog's pending changes are applied before the view reloads, so the reload follows the
  // finished move.
  if (target->catalog) target->catalog->ApplyPendingChanges();
  theApp.ItemsCache().Release(list);
  ReloadItems(m_scrollX, m_scrollY);
  if (N > 0 && V != -1) {
    // The reload comes before selecting, since it can change the item count. The indexes are
    // therefore limited to the new count.
    for (int i = V + 1; i < std::min(V + N, m_itemCount); i++) SetItemState(i, IIS_SELECTED, false);
    SetFocusItem(std::min(V, m_itemCount - 1), true, true);
    *done = DROPEFFECT_MOVE;
  }
  SetRedraw(true, true);
  SetCursor(oldCursor);
  return true;
}

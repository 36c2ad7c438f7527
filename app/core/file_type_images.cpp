// The application's 16 x 16 file-type image list: one slot per file type
// (ids 10 to 86, at the indexes GetFileTypeIconIndex gives, each showing the
// program's icon resource of the same id), then the tag and search icons of
// the explorer tree. The trees append the shell's icons after them. A program
// without an icon (a test program linking only some resources) gets a blank
// one in its slot, so every kept index holds.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <mutex>

#include "app/application.h"
#include "app/items/file_kinds.h"

namespace {

constexpr int kTagIconResource = 264;
constexpr int kSearchIconResource = 301;

// A fully transparent 16 x 16 icon: the stand-in for an icon the program lacks.
HICON MakeBlankIcon() {
  BYTE andMask[16 * 16 / 8];
  BYTE xorMask[16 * 16 / 8] = {};
  memset(andMask, 0xFF, sizeof(andMask));
  return CreateIcon(nullptr, 16, 16, 1, 1, andMask, xorMask);
}

// Puts the program's icon resource, else the blank one, at `index` (-1 appends).
void PutIcon(HIMAGELIST list, int index, int resource, HICON blank) {
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  ImageList_ReplaceIcon(list, index, icon ? icon : blank);
  if (icon) DestroyIcon(icon);
}

// Fills the kept slots; with `append` they are made, else replaced in place.
void FillIcons(HIMAGELIST list, bool append) {
  HICON blank = MakeBlankIcon();
  for (int i = 0; i < kFileTypeIconCount; i++) {
    int id = kFirstFileTypeId + i;
    PutIcon(list, append ? -1 : GetFileTypeIconIndex(id), id, blank);
  }
  PutIcon(list, append ? -1 : kTagIconIndex, kTagIconResource, blank);
  PutIcon(list, append ? -1 : kSearchIconIndex, kSearchIconResource, blank);
  if (blank) DestroyIcon(blank);
}

}  // namespace

HIMAGELIST CApplication::GetFileTypeImageList() {
  static std::once_flag made;
  static HIMAGELIST list = nullptr;
  std::call_once(made, [] {
    list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, kFileTypeIconCount + 2, 64);
    if (list) FillIcons(list, true);
  });
  return list;
}

void CApplication::ReloadFileTypeImageList() {
  HIMAGELIST list = GetFileTypeImageList();
  if (!list) return;
  // The icons are drawn again over the skin's folder-pane colour, where the
  // trees show them.
  ImageList_SetBkColor(list, GetSkin().records.values.folderBk);
  FillIcons(list, false);
  if (HWND browser = GetMainFrameWnd()) {
    InvalidateRect(browser, nullptr, TRUE);
    UpdateWindow(browser);
  }
}

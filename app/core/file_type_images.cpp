// The application's 16 x 16 file-type image list: one slot per file type
// (ids 10 to 86, at the indexes GetFileTypeIconIndex gives), then the tag
// and search icons of the explorer tree. The trees append the shell's icons
// after them. The type slots stay blank until the types' icons exist; a
// program without the node icons (resources 264 and 301) gets blank ones, so
// every kept index holds.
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

// Appends the program's icon resource, else the blank one.
void AppendIcon(HIMAGELIST list, int resource, HICON blank) {
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  ImageList_ReplaceIcon(list, -1, icon ? icon : blank);
  if (icon) DestroyIcon(icon);
}

}  // namespace

HIMAGELIST CApplication::GetFileTypeImageList() {
  static std::once_flag made;
  static HIMAGELIST list = nullptr;
  std::call_once(made, [] {
    list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, kFileTypeIconCount + 2, 64);
    if (!list) return;
    HICON blank = MakeBlankIcon();
    for (int i = 0; i < kFileTypeIconCount; i++) ImageList_ReplaceIcon(list, -1, blank);
    AppendIcon(list, kTagIconResource, blank);
    AppendIcon(list, kSearchIconResource, blank);
    if (blank) DestroyIcon(blank);
  });
  return list;
}

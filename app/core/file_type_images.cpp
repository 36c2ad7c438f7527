#include <windows.h>
#include <commctrl.h>

#include <mutex>

#include "app/application.h"

HIMAGELIST CApplication::GetFileTypeImageList() {
  static std::once_flag made;
  static HIMAGELIST list = nullptr;
  std::call_once(made, [] { list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 64); });
  return list;
}

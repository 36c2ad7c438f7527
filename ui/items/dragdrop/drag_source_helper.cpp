/*
 * Hands a drag picture to the shell's helper; if that helper cannot be created, m_helper stays
 * null and InitializeFromBitmap returns E_FAIL.
 */
#include "ui/items/dragdrop/dragdrop.h"

CDragSourceHelper::CDragSourceHelper() {
  CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDragSourceHelper,
                   reinterpret_cast<void**>(&m_helper));
}

HRESULT CDragSourceHelper::InitializeFromBitmap(HBITMAP bitmap, POINT cursor, const RECT& itemRect,
                                                IDataObject* data, COLORREF colorKey) {
  if (!m_helper) return E_FAIL;
  BITMAP info{};
  GetObjectW(bitmap, sizeof(info), &info);
  SHDRAGIMAGE image{};
  image.sizeDragImage = {info.bmWidth, info.bmHeight};
  // The cursor's place inside the picture: cursor (120, 45) over an item at left 100, top 40 gives
  // (20, 5).
  image.ptOffset = {cursor.x - itemRect.left, cursor.y - itemRect.top};
  image.hbmpDragImage = bitmap;
  image.crColorKey = colorKey;
  return m_helper->InitializeFromBitmap(&image, data);
}

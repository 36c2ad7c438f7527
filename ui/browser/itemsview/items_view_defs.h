// The items view's vocabulary: item state bits (IIS_), view modes (IVM_),
// style bits (IVS_), notification codes (IVN_) and the records that go with
// them. Owners, the browser and the dialogs include this without the view.
#pragma once

class CItems;

#include <windows.h>
#include <commctrl.h>

#include <cstdint>

// Item state bits: one 32-bit word per item, guarded by the view's item lock.
enum : uint32_t {
  IIS_LOADED = 0x1,         // thumbnail done; the scheduler skips the item
  IIS_FAILED = 0x2,         // no thumbnail can be made; drawn with its shell icon
  IIS_SELECTED = 0x4,
  IIS_CUT = 0x8,            // drawn dimmed until the clipboard moves on
  IIS_PRESSED = 0x10,       // the item an armed drag was pressed on; it moves with its item
  IIS_RETRY = 0x40,         // a first attempt failed; one more job follows
  IIS_REDRAW = 0x100,       // the repaint timer repaints the item
  IIS_LOADING = 0x400,      // a job runs for the item
  IIS_NOTCACHED = 0x1000,   // painting found nothing cached; not asked again until made
  IIS_PROVISIONAL = 0x2000, // made the quick way (a RAW preview); remade later
  IIS_FINAL = 0x4000,       // a full-quality thumbnail exists
};

// View modes.
enum : int {
  IVM_THUMBNAILS = 1,
  IVM_DETAILS = 2,
  IVM_TILES = 3,
  IVM_PATHLIST = 4,
};

// Style bits; other bits have no effect in the view.
enum : uint32_t {
  IVS_LABELS = 0x1,
  IVS_NOTOWNER = 0x2,
  IVS_NODROP = 0x8,
  IVS_NODRAG = 0x10,
  IVS_SINGLESEL = 0x20,
  IVS_NOFRAME = 0x40,
  IVS_NOSCROLL = 0x80,
  IVS_GROUPS = 0x100,
  IVS_ACTIVESELONLY = 0x200,
  IVS_NOEMPTYCLICK = 0x400,
  IVS_NUMBERS = 0x1000,
  IVS_HOVERSELECT = 0x2000,
  IVS_SHADOW = 0x4000,
  IVS_NOFOCUS = 0x8000,
  IVS_HOVERNOTIFY = 0x10000,
  IVS_HORIZONTAL = 0x40000,
  IVS_FITALL = 0x100000,
  IVS_CLICKACTIVATE = 0x200000,
};

// Notification codes (WM_NOTIFY to the notify window, sent synchronously).
enum : int {
  IVN_FOCUSCHANGED = 1,
  IVN_SELCHANGED = 2,
  IVN_ACTIVATE = 3,
  IVN_SETFOCUS = 4,
  IVN_BEGINRENAME = 5,
  IVN_DELETEKEY = 6,
  IVN_UNDOKEY = 8,
  IVN_ITEMSCHANGED = 9,
  IVN_HOVER = 10,
  IVN_COLUMNCLICK = 11,
  IVN_COLUMNRESIZED = 12,
  IVN_BEGINDRAG = 13,
};

// The record of every notification: fields a code does not use are 0.
struct NMITEMSVIEW {
  NMHDR hdr;
  int item;    // running index, -1 for none
  int second;  // list index, column, ...
  CItems* list;  // IVN_ITEMSCHANGED: the list whose order a drop changed; else null
};

// Hit-test record. In: kHitWholeCell asks for whole cells (drag and drop).
// Out: kHitLabel on a label or in a group-header band, kHitGroupHeader on a
// group header, kHitColumnHeader on the details column header.
enum : uint32_t {
  kHitLabel = 0x1,
  kHitWholeCell = 0x2,
  kHitGroupHeader = 0x4,
  kHitColumnHeader = 0x8,
};
struct ItemsHitTest {
  uint32_t flags = 0;
  bool contentCoordinates = false;
  int x = 0;
  int y = 0;
  int item = -1;
  int list = -1;  // or the column on the details header
};

// Messages the view answers besides the standard ones.
constexpr UINT WM_ITEMSVIEW_REDRAWITEM = WM_USER + 10;  // wParam: item
constexpr UINT WM_ITEMSVIEW_GETNAME = WM_USER + 11;     // wParam: buffer (1024), lParam: item
constexpr UINT WM_ITEMSVIEW_HEADERICON = WM_USER + 12;  // a header icon asked on a worker has come
// Timers of the view.
constexpr UINT_PTR kTimerSlowClick = 1;
constexpr UINT_PTR kTimerJoystick = 2;
constexpr UINT_PTR kTimerThumbnails = 3;

// The routing core of the window layer: the per-thread table from window
// handle to object, the window and dialog procedures that use it, and the
// non-template parts of CWindow and CWndClassInfo.
#include "atl/atl_win.h"

#include <commctrl.h>
#include <commdlg.h>
#include <prsht.h>

#include <unordered_map>

namespace ATL {

// Create works out the width as right minus left. With right at 0 that is 0 - 0x80000000, which is
// 0x80000000 (CW_USEDEFAULT) again in 32 bits, so this one rectangle asks for a default position
// and a default size.
RECT CWindow::rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

namespace detail {
namespace {
// Windows are dispatched on their own thread, so a table per thread needs no
// lock and costs a hash lookup per message. The thread keeps only a plain
// pointer: the threads library frees a thread's storage before it runs the
// destructors of thread-local objects, so a table held by value would be
// destroyed in freed memory when a worker that showed a window ends. The
// table is made with the thread's first window and deleted with its last.
using ObjectTable = std::unordered_map<HWND, WindowObject*>;
thread_local ObjectTable* t_objects = nullptr;
// One slot per thread, filled just before CreateWindowExW and emptied by the first message of the
// new window.
thread_local WindowObject* t_creating = nullptr;

void Remember(HWND hWnd, WindowObject* object) {
  if (!t_objects) t_objects = new ObjectTable;
  (*t_objects)[hWnd] = object;
}

// Any first message attaches the object, not just WM_NCCREATE, because an overlapped window gets
// WM_GETMINMAXINFO even earlier. Taking the object empties the slot, so a child created by a
// handler of that message is not mistaken for it.
WindowObject* FindOrAttach(HWND hWnd) {
  if (WindowObject* known = FindObject(hWnd)) return known;
  WindowObject* object = TakeCreatingObject();
  if (object) {
    object->AttachHandle(hWnd);
    Remember(hWnd, object);
  }
  return object;
}

// Messages whose dialog-procedure result is the message result itself; for
// all others a dialog procedure stores the result in DWLP_MSGRESULT.
bool ReturnsDirectly(UINT uMsg) {
  switch (uMsg) {
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return true;
    default:
      return false;
  }
}
}  // namespace

void RegisterObject(HWND hWnd, WindowObject* object) { Remember(hWnd, object); }
void UnregisterObject(HWND hWnd) {
  // Erasing a handle that has no entry is harmless. The table itself can go away here in the
  // middle of a message, so callers hold only the object pointer that FindObject returned, not an
  // iterator.
  if (!t_objects) return;
  t_objects->erase(hWnd);
  if (t_objects->empty()) {
    delete t_objects;
    t_objects = nullptr;
  }
}
WindowObject* FindObject(HWND hWnd) {
  if (!t_objects) return nullptr;
  auto it = t_objects->find(hWnd);
  return it == t_objects->end() ? nullptr : it->second;
}
void SetCreatingObject(WindowObject* object) { t_creating = object; }
WindowObject* TakeCreatingObject() {
  WindowObject* object = t_creating;
  t_creating = nullptr;
  return object;
}

LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = FindOrAttach(hWnd);
  // Reached for a window whose object has already left the table, for example through its
  // destructor.
  if (!object) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  return LRESULT(object->RouteMessage(hWnd, uMsg, wParam, lParam));
}

INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = FindOrAttach(hWnd);
  return object ? object->RouteMessage(hWnd, uMsg, wParam, lParam) : FALSE;
}

INT_PTR CALLBACK PageDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = FindObject(hWnd);
  // Messages that come before WM_INITDIALOG, such as WM_SETFONT, find no object and get FALSE.
  if (!object && uMsg == WM_INITDIALOG) {
    // The pointer travels as a plain integer, so no base-class adjustment happens here. Whoever
    // fills lParam must convert to WindowObject* first, as WindowObject need not be the first base
    // of the object.
    object = reinterpret_cast<WindowObject*>(reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
    object->AttachHandle(hWnd);
    RegisterObject(hWnd, object);
  }
  return object ? object->RouteMessage(hWnd, uMsg, wParam, lParam) : FALSE;
}

UINT_PTR CALLBACK FileDialogHookProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = FindObject(hWnd);
  if (!object && uMsg == WM_INITDIALOG) {
    object = reinterpret_cast<WindowObject*>(reinterpret_cast<const OPENFILENAMEW*>(lParam)->lCustData);
    object->AttachHandle(hWnd);
    RegisterObject(hWnd, object);
  }
  return object ? UINT_PTR(object->RouteMessage(hWnd, uMsg, wParam, lParam)) : 0;
}

// What a dialog procedure returns for a message its map did or did not handle.
INT_PTR DialogResult(HWND hWnd, UINT uMsg, BOOL handled, LRESULT result) {
  if (!handled) return FALSE;
  // For example, a WM_CTLCOLOREDIT handler's brush handle must be the return value itself; TRUE in
  // its place would be read as a handle.
  if (ReturnsDirectly(uMsg)) return INT_PTR(result);
  ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}
}  // namespace detail

// ---------------------------------------------------------------------------
bool AtlIsNotification(UINT uMsg) {
  // WM_MEASUREITEM is listed here but AtlReflectNotifications has no case for it: its structure
  // carries no window handle, so it can be forwarded to a parent but not reflected to a child.
  switch (uMsg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_PARENTNOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return true;
    default:
      return false;
  }
}

LRESULT AtlReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  HWND child = nullptr;
  switch (uMsg) {
    case WM_COMMAND:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      // Null for menu and accelerator commands and for a window's own scroll bars; those end up
      // unhandled below.
      child = reinterpret_cast<HWND>(lParam);
      break;
    case WM_NOTIFY:
      child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
      break;
    case WM_PARENTNOTIFY:
      // Only these two events carry a child handle in lParam; the mouse events carry coordinates
      // there.
      if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY) child = reinterpret_cast<HWND>(lParam);
      break;
    case WM_DRAWITEM:
      // wParam is the control id and is 0 for a menu, in which case hwndItem holds a menu handle
      // rather than a window.
      if (wParam) child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_DELETEITEM:
      if (wParam) child = reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_COMPAREITEM:
      if (wParam) child = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem;
      break;
    default:
      break;
  }
  if (!child || !::IsWindow(child)) {
    bHandled = FALSE;
    return 1;
  }
  // bHandled keeps the TRUE that the map macro gave it, so the child's answer ends the parent's
  // map. With OCM__BASE at 0x2000, WM_COMMAND (0x0111) arrives at the child as 0x2111.
  return ::SendMessageW(child, OCM__BASE + uMsg, wParam, lParam);
}

BOOL AtlDefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // The range test must come first, since the unsigned subtraction would wrap for smaller
  // messages.
  if (uMsg < OCM__BASE || !AtlIsNotification(uMsg - OCM__BASE)) return FALSE;
  lResult = ::DefWindowProcW(hWnd, uMsg - OCM__BASE, wParam, lParam);
  return TRUE;
}

// ---------------------------------------------------------------------------
void CWindow::SendMessageToDescendants(UINT msg, WPARAM wp, LPARAM lp, BOOL deep) const {
  for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    ::SendMessageW(child, msg, wp, lp);
    // Each child gets the message before its own children do. Without deep, only direct children
    // are reached.
    if (deep && ::GetTopWindow(child)) CWindow(child).SendMessageToDescendants(msg, wp, lp, deep);
  }
}

BOOL CWindow::ModifyStyleImpl(int index, DWORD remove, DWORD add, UINT swpFlags) {
  DWORD style = DWORD(::GetWindowLongPtrW(m_hWnd, index));
  // Removal comes first, so a bit named in both masks ends up set.
  DWORD fresh = (style & ~remove) | add;
  if (style == fresh) return FALSE;
  ::SetWindowLongPtrW(m_hWnd, index, LONG_PTR(fresh));
  // Frame styles are cached by the system, so a caller changing them passes SWP_FRAMECHANGED; the
  // other flags keep position, size and order as they are.
  if (swpFlags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}

int CWindow::GetWindowText(CStringW& text) const {
  int n = ::GetWindowTextLengthW(m_hWnd);
  // One extra character makes room for the terminator: "abc" needs a buffer of 4 and returns 3.
  // The count actually copied then sets the string length, as the first call may report more than
  // is copied.
  n = ::GetWindowTextW(m_hWnd, text.GetBufferSetLength(n + 1), n + 1);
  text.ReleaseBuffer(n);
  return n;
}

BOOL CWindow::GetDlgItemText(int id, CStringW& text) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  if (!item) {
    text.Empty();
    return FALSE;
  }
  CWindow(item).GetWindowText(text);
  return TRUE;
}

HWND CWindow::GetTopLevelParent() const {
  // The style is tested before each step up because GetParent returns the owner of a popup, and
  // the climb must stop at the popup itself.
  HWND hWnd = m_hWnd;
  while (hWnd && (::GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD)) hWnd = ::GetParent(hWnd);
  return hWnd;
}

BOOL CWindow::CenterWindow(HWND hWndCenter) {
  bool child = (GetStyle() & WS_CHILD) != 0;
  if (!hWndCenter) hWndCenter = child ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  RECT self, area, center;
  ::GetWindowRect(m_hWnd, &self);
  HWND parent = child ? ::GetParent(m_hWnd) : nullptr;
  // SetWindowPos takes a child's position in its parent's client coordinates, so both rectangles
  // are brought into that system; a top-level window stays in screen coordinates.
  if (child) {
    ::GetClientRect(parent, &area);
    if (hWndCenter) {
      ::GetWindowRect(hWndCenter, &center);
      ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&center), 2);
    } else {
      center = area;
    }
  } else {
    MONITORINFO mi = {sizeof(mi)};
    HMONITOR monitor = ::MonitorFromWindow(hWndCenter ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST);
    ::GetMonitorInfoW(monitor, &mi);
    area = mi.rcWork;
    // A hidden or minimised window gives no useful centre, so the work area is used instead.
    if (hWndCenter && ::IsWindowVisible(hWndCenter) && !::IsIconic(hWndCenter)) {
      ::GetWindowRect(hWndCenter, &center);
    } else if (hWndCenter == ::GetDesktopWindow()) {
      ::GetWindowRect(hWndCenter, &center);
    } else {
      center = area;
    }
  }
  int w = self.right - self.left, h = self.bottom - self.top;
  // With a centre area from 0 to 1000 and a window 300 wide, x is 500 - 150 = 350.
  int x = (center.left + center.right) / 2 - w / 2;
  int y = (center.top + center.bottom) / 2 - h / 2;
  // Back inside on the right and bottom first, then left and top win.
  if (x + w > area.right) x = area.right - w;
  if (y + h > area.bottom) y = area.bottom - h;
  // A window 1000 wide in an area from 0 to 800 starts at x = -100, is pushed to -200 by the right
  // edge and ends here at 0, so its title and top left corner stay reachable.
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  return ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// RT_DLGINIT records: WORD control id, WORD message, DWORD length, then that
// many bytes of ANSI text; a zero id ends the list.
BOOL CWindow::ExecuteDlgInit(int dialogId) {
  HINSTANCE instance = AtlResourceInstance();
  HRSRC res = ::FindResourceW(instance, MAKEINTRESOURCEW(dialogId), MAKEINTRESOURCEW(240));
  if (!res) return TRUE;
  HGLOBAL data = ::LoadResource(instance, res);
  const BYTE* p = data ? static_cast<const BYTE*>(::LockResource(data)) : nullptr;
  if (!p) return FALSE;
  const BYTE* end = p + ::SizeofResource(instance, res);
  while (p + 8 <= end) {
    WORD id = *reinterpret_cast<const WORD*>(p);
    WORD msg = *reinterpret_cast<const WORD*>(p + 2);
    DWORD length = *reinterpret_cast<const DWORD*>(p + 4);
    p += 8;
    // A length that runs past the resource ends the list like a zero id does, and the result is
    // still TRUE.
    if (id == 0 || length > DWORD(end - p)) break;
    // The text ends at its first zero byte or after length bytes, whichever comes first, so a
    // missing terminator does not read into the next record.
    CStringW text(std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), length)).c_str());
    // Advancing before the message is examined lets the continue below skip a record of another
    // kind.
    p += length;
    HWND item = ::GetDlgItem(m_hWnd, id);
    LRESULT r = 0;
    if (msg == 0x0401) {
      r = ::SendMessageW(item, LB_ADDSTRING, 0, LPARAM(text.GetString()));
    } else if (msg == 0x0403) {
      r = ::SendMessageW(item, CB_ADDSTRING, 0, LPARAM(text.GetString()));
    } else if (msg == 0x1234) {
      COMBOBOXEXITEMW item_ = {};
      item_.mask = CBEIF_TEXT;
      item_.iItem = -1;
      item_.pszText = const_cast<wchar_t*>(text.GetString());
      r = ::SendMessageW(item, CBEM_INSERTITEMW, 0, LPARAM(&item_));
    } else {
      continue;
    }
    // The list and combo messages report failure with negative values and otherwise return an
    // index.
    if (r < 0) return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
ATOM CWndClassInfo::Register(WNDPROC* superProc) {
  if (m_atom) {
    // Each object keeps its own copy of the original procedure, so it is handed out on every call,
    // not only on the one that registers.
    if (m_lpszOrigName) *superProc = pWndProc;
    return m_atom;
  }
  static CComCriticalSection lock;
  CComCritSecLock<CComCriticalSection> guard(lock);
  // Another thread may have registered the class while this one waited for the lock.
  if (m_atom) {
    if (m_lpszOrigName) *superProc = pWndProc;
    return m_atom;
  }
  HINSTANCE instance = AtlModuleInstance();
  WNDCLASSEXW wc = m_wc;
  if (m_lpszOrigName) {
    WNDCLASSEXW orig = {sizeof(orig)};
    if (!::GetClassInfoExW(nullptr, m_lpszOrigName, &orig) && !::GetClassInfoExW(instance, m_lpszOrigName, &orig))
      return 0;
    pWndProc = orig.lpfnWndProc;
    // The copy keeps the original's style and extra window bytes, which its procedure relies on
    // when it is called for our windows.
    wc = orig;
    wc.cbSize = sizeof(wc);
    wc.lpszClassName = m_wc.lpszClassName;
    wc.lpszMenuName = nullptr;
    *superProc = pWndProc;
  } else if (m_lpszCursorID) {
    wc.hCursor = ::LoadCursorW(m_bSystemCursor ? nullptr : instance, m_lpszCursorID);
  }
  if (m_lpszCursorID && m_lpszOrigName) wc.hCursor = ::LoadCursorW(m_bSystemCursor ? nullptr : instance, m_lpszCursorID);
  wc.lpfnWndProc = detail::WindowProc;
  wc.hInstance = instance;
  if (!wc.lpszClassName) {
    // The address of this record makes the name distinct from those of other records alive in the
    // process.
    swprintf(m_szAutoName, 40, L"ATL:%p", static_cast<void*>(this));
    wc.lpszClassName = m_szAutoName;
  }
  m_atom = ::RegisterClassExW(&wc);
  // The name is already registered for this module, so that class is used, with the nonzero lookup
  // result taken as its atom.
  if (!m_atom && ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
    WNDCLASSEXW existing = {sizeof(existing)};
    m_atom = ATOM(::GetClassInfoExW(instance, wc.lpszClassName, &existing));
  }
  return m_atom;
}

}  // namespace ATL

// Windows: CWindow (a handle with one-line wrappers), message maps, and the
// window implementations (CWindowImpl, CContainedWindow) that route a
// window's messages to an object.
//
// From HWND to object without thunks: each thread keeps a table from window
// handle to object. Create registers the object as "being created" on the
// thread, and the first message the window receives attaches it;
// SubclassWindow enters it directly. One object per window: subclassing a
// window that already has an object fails. Windows are used from the thread
// that created or subclassed them, as the system requires for dispatch.
//
// Message maps: each entry sets the handled flag to TRUE before calling its
// handler; a handler that clears it lets the following entries, then the
// chained maps, then the default window procedure see the message. The
// result of the last handler that ran is the message result.
#pragma once

#include "atl/atl_base.h"
#include "atl/atl_gdi.h"
#include "atl/atl_string.h"

#include <olectl.h>

namespace ATL {

class CWindow;

// Accept either a RECT* or a RECT&.
class _U_RECT {
 public:
  _U_RECT(RECT* r) : m_lpRect(r) {}
  _U_RECT(const RECT& r) : m_lpRect(const_cast<RECT*>(&r)) {}  // a temporary lives through the call
  _U_RECT(std::nullptr_t) : m_lpRect(nullptr) {}
  // Not owned. Null means that no rectangle was given, and both Create methods then use
  // CWindow::rcDefault.
  RECT* m_lpRect;
};

// Accept a menu handle or a child-window id.
class _U_MENUorID {
 public:
  _U_MENUorID(HMENU h) : m_hMenu(h) {}
  _U_MENUorID(UINT id) : m_hMenu(reinterpret_cast<HMENU>(UINT_PTR(id))) {}
  // Going through UINT keeps a negative id from being sign-extended: -1 becomes 0xFFFFFFFF with
  // the upper half of a 64-bit handle zero.
  _U_MENUorID(int id) : m_hMenu(reinterpret_cast<HMENU>(UINT_PTR(UINT(id)))) {}
  HMENU m_hMenu;
};

class _U_STRINGorID {
 public:
  _U_STRINGorID(const wchar_t* s) : m_lpstr(s) {}
  // The id is stored as a small pointer value, so 101 becomes the address 101. Such a pointer may
  // only go to functions that recognise resource ids and must not be read as text. Only the low 16
  // bits of the id survive.
  _U_STRINGorID(UINT id) : m_lpstr(MAKEINTRESOURCEW(id)) {}
  const wchar_t* m_lpstr;
};

// Holds a handle without owning it: there is no destructor, so the window outlives this object,
// and copies refer to the same window. The wrappers pass the handle on unchecked and return what
// the system returns.
class CWindow {
 public:
  static RECT rcDefault;

  CWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
  // The window held before is neither destroyed nor detached from anything; only the handle
  // changes.
  CWindow& operator=(HWND hWnd) {
    m_hWnd = hWnd;
    return *this;
  }
  operator HWND() const { return m_hWnd; }
  void Attach(HWND hWnd) { m_hWnd = hWnd; }
  HWND Detach() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
  }

  HWND Create(const wchar_t* className, HWND parent, _U_RECT rect = nullptr, const wchar_t* name = nullptr,
              DWORD style = 0, DWORD exStyle = 0, _U_MENUorID menuOrId = 0U, void* param = nullptr) {
    // rect is a by-value copy, so redirecting its pointer does not affect the caller.
    if (!rect.m_lpRect) rect.m_lpRect = &rcDefault;
    const RECT& r = *rect.m_lpRect;
    // The handle is overwritten even when creation fails, leaving null. The rectangle's right and
    // bottom are edges, not sizes, hence the subtractions.
    m_hWnd = ::CreateWindowExW(exStyle, className, name, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                               parent, menuOrId.m_hMenu, AtlModuleInstance(), param);
    return m_hWnd;
  }
  BOOL DestroyWindow() {
    // On failure the handle is kept, so the caller can still use the window.
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
  }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }

  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::SendMessageW(m_hWnd, msg, wp, lp); }
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::PostMessageW(m_hWnd, msg, wp, lp); }
  BOOL SendNotifyMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::SendNotifyMessageW(m_hWnd, msg, wp, lp);
  }
  void SendMessageToDescendants(UINT msg, WPARAM wp = 0, LPARAM lp = 0, BOOL deep = TRUE) const;

  DWORD GetStyle() const { return DWORD(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return DWORD(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
  // TRUE means that the style really changed; FALSE also covers a request that was already met, in
  // which case swpFlags are not applied either.
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0) { return ModifyStyleImpl(GWL_STYLE, remove, add, swpFlags); }
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0) {
    return ModifyStyleImpl(GWL_EXSTYLE, remove, add, swpFlags);
  }
  LONG_PTR GetWindowLongPtr(int index) const { return ::GetWindowLongPtrW(m_hWnd, index); }
  LONG_PTR SetWindowLongPtr(int index, LONG_PTR value) { return ::SetWindowLongPtrW(m_hWnd, index, value); }

  BOOL SetWindowText(const wchar_t* text) { return ::SetWindowTextW(m_hWnd, text); }
  int GetWindowText(wchar_t* text, int max) const { return ::GetWindowTextW(m_hWnd, text, max); }
  int GetWindowText(CStringW& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  // The control uses the font without taking ownership, so the caller must keep it alive for as
  // long as the control has it.
  void SetFont(HFONT font, BOOL redraw = TRUE) { SendMessage(WM_SETFONT, WPARAM(font), redraw); }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
  HMENU GetMenu() const { return ::GetMenu(m_hWnd); }
  BOOL SetMenu(HMENU menu) { return ::SetMenu(m_hWnd, menu); }
  BOOL DrawMenuBar() { return ::DrawMenuBar(m_hWnd); }
  HMENU GetSystemMenu(BOOL revert) const { return ::GetSystemMenu(m_hWnd, revert); }
  // Returns the icon that was set before for the same size, so the caller can release it if it
  // owns it.
  HICON SetIcon(HICON icon, BOOL big = TRUE) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, LPARAM(icon)));
  }

  BOOL GetWindowRect(RECT* r) const { return ::GetWindowRect(m_hWnd, r); }
  BOOL GetClientRect(RECT* r) const { return ::GetClientRect(m_hWnd, r); }
  BOOL MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { return ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  BOOL MoveWindow(const RECT* r, BOOL repaint = TRUE) {
    // Turns edges into sizes: {10, 20, 110, 70} becomes position 10, 20 with size 100 by 50.
    return ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  BOOL SetWindowPos(HWND after, int x, int y, int w, int h, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, x, y, w, h, flags);
  }
  BOOL SetWindowPos(HWND after, const RECT* r, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, r->left, r->top, r->right - r->left, r->bottom - r->top, flags);
  }
  BOOL ClientToScreen(POINT* p) const { return ::ClientToScreen(m_hWnd, p); }
  BOOL ClientToScreen(RECT* r) const {
    // A RECT is laid out as two POINTs, so the top left and bottom right corners are converted one
    // after the other. The second is left alone if the first fails.
    return ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(r)) && ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(r) + 1);
  }
  BOOL ScreenToClient(POINT* p) const { return ::ScreenToClient(m_hWnd, p); }
  BOOL ScreenToClient(RECT* r) const {
    return ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(r)) && ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(r) + 1);
  }
  int MapWindowPoints(HWND to, POINT* pts, UINT n) const { return ::MapWindowPoints(m_hWnd, to, pts, n); }
  // With a count of exactly 2 the system treats the points as a rectangle and keeps left below
  // right even when one of the windows is mirrored; converting the corners singly does not do
  // that.
  int MapWindowPoints(HWND to, RECT* r) const { return ::MapWindowPoints(m_hWnd, to, reinterpret_cast<POINT*>(r), 2); }
  // Centres over hWndCenter (default: the parent, or the owner of a
  // top-level window), kept inside the work area of that window's monitor
  // (a child stays inside its parent's client area).
  BOOL CenterWindow(HWND hWndCenter = nullptr);

  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  // A null rectangle marks the whole client area.
  BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL InvalidateRect(const RECT* r, BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, r, erase); }
  BOOL InvalidateRgn(HRGN rgn, BOOL erase = TRUE) { return ::InvalidateRgn(m_hWnd, rgn, erase); }
  BOOL ValidateRect(const RECT* r) { return ::ValidateRect(m_hWnd, r); }
  BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(const RECT* r = nullptr, HRGN rgn = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, r, rgn, flags);
  }
  // Turning redraw back on does not repaint what changed meanwhile; the caller invalidates the
  // window afterwards.
  void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw); }
  // Each successful GetDC or GetWindowDC needs a ReleaseDC on the same window and thread.
  HDC GetDC() { return ::GetDC(m_hWnd); }
  HDC GetWindowDC() { return ::GetWindowDC(m_hWnd); }
  int ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }
  // Validates the update region, without which WM_PAINT would keep coming. It must be matched by
  // EndPaint with the same structure.
  HDC BeginPaint(PAINTSTRUCT* ps) { return ::BeginPaint(m_hWnd, ps); }
  void EndPaint(PAINTSTRUCT* ps) { ::EndPaint(m_hWnd, ps); }

  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  HWND SetCapture() { return ::SetCapture(m_hWnd); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  HWND SetActiveWindow() { return ::SetActiveWindow(m_hWnd); }
  UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, ms, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

  // For a popup window this is the owner, not a parent; GetTopLevelParent takes care of the
  // difference.
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  HWND SetParent(HWND parent) { return ::SetParent(m_hWnd, parent); }
  HWND GetWindow(UINT cmd) const { return ::GetWindow(m_hWnd, cmd); }
  HWND GetTopLevelParent() const;
  HWND GetTopWindow() const { return ::GetTopWindow(m_hWnd); }
  BOOL IsChild(HWND hWnd) const { return ::IsChild(m_hWnd, hWnd); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  // Returns the previous id.
  int SetDlgCtrlID(int id) { return int(SetWindowLongPtr(GWLP_ID, id)); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  BOOL SetDlgItemText(int id, const wchar_t* text) { return ::SetDlgItemTextW(m_hWnd, id, text); }
  UINT GetDlgItemText(int id, wchar_t* text, int max) const { return ::GetDlgItemTextW(m_hWnd, id, text, max); }
  BOOL GetDlgItemText(int id, CStringW& text) const;
  BOOL SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { return ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
  // A result of 0 can be a real value or a failed conversion; only ok tells them apart.
  UINT GetDlgItemInt(int id, BOOL* ok = nullptr, BOOL isSigned = TRUE) const {
    return ::GetDlgItemInt(m_hWnd, id, ok, isSigned);
  }
  BOOL CheckDlgButton(int id, UINT check) { return ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  BOOL CheckRadioButton(int first, int last, int check) { return ::CheckRadioButton(m_hWnd, first, last, check); }
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    return ::SendDlgItemMessageW(m_hWnd, id, msg, wp, lp);
  }
  HWND GetNextDlgTabItem(HWND ctl, BOOL previous = FALSE) const { return ::GetNextDlgTabItem(m_hWnd, ctl, previous); }
  HWND GetNextDlgGroupItem(HWND ctl, BOOL previous = FALSE) const {
    return ::GetNextDlgGroupItem(m_hWnd, ctl, previous);
  }
  // For modal dialogs only; a modeless one is closed with DestroyWindow.
  BOOL EndDialog(int result) { return ::EndDialog(m_hWnd, result); }
  // Applies the dialog-initialisation resource (RT_DLGINIT) with this id:
  // strings added to list boxes and combo boxes; a failed insertion stops.
  BOOL ExecuteDlgInit(int dialogId);

  // Public, and also written by the classes below when they attach to a window or let go of it.
  HWND m_hWnd;

 private:
  BOOL ModifyStyleImpl(int index, DWORD remove, DWORD add, UINT swpFlags);
};

// ---------------------------------------------------------------------------
// Message maps
class CMessageMap {
 public:
  // Returns TRUE when the message is finished and lResult is its answer, FALSE when it should go
  // on to default handling. dwMsgMapID picks one of several maps in the same object, 0 being the
  // main one.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) = 0;
};

// Opens the function, the switch over map ids and map 0; END_MSG_MAP closes them all. The default
// of 0 for dwMsgMapID lets the chain macros below leave that argument out. Members declared after
// the map are public unless the class says otherwise.
#define BEGIN_MSG_MAP(theClass)                                                                              \
 public:                                                                                                     \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,             \
                            DWORD dwMsgMapID = 0) {                                                          \
    BOOL bHandled = TRUE;                                                                                    \
    (void)hWnd;                                                                                              \
    (void)uMsg;                                                                                              \
    (void)wParam;                                                                                            \
    (void)lParam;                                                                                            \
    (void)lResult;                                                                                           \
    (void)bHandled;                                                                                          \
    switch (dwMsgMapID) {                                                                                    \
      case 0:
// The break ends the previous map, so its unhandled messages leave the switch and do not run into
// this one.
#define ALT_MSG_MAP(msgMapID) \
  break;                      \
  case msgMapID:
// An id without a map takes the default branch, and like a map that ran to its end it returns
// FALSE.
#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }

// Relies on the local names that BEGIN_MSG_MAP sets up. The flag is set again for every handler
// because an earlier one may have cleared it. A result left by a handler that declined stays in
// lResult, but CWindowImplBaseT::RouteMessage replaces it with the default procedure's once the
// map returns FALSE.
#define ATL_RUN_HANDLER(call)       \
  {                                 \
    bHandled = TRUE;                \
    lResult = call;                 \
    if (bHandled) return TRUE;      \
  }

// The handler takes the message, both parameters and a BOOL reference, and returns an LRESULT.
// Entries are tried in the order written, so an earlier match that stays handled hides a later
// one.
#define MESSAGE_HANDLER(msg, func) \
  if (uMsg == (msg)) ATL_RUN_HANDLER(func(uMsg, wParam, lParam, bHandled))
// Both ends belong to the range.
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func) \
  if (uMsg >= (msgFirst) && uMsg <= (msgLast)) ATL_RUN_HANDLER(func(uMsg, wParam, lParam, bHandled))
// The handler receives code, id and control in that order. With id 1001 and code 0, wParam is
// 0x000003E9: the low word holds the id and the high word the code. LOWORD yields 0 to 65535, so
// an entry with the id -1 matches nothing.
#define COMMAND_HANDLER(id, code, func)                                       \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam) && (code) == HIWORD(wParam)) \
  ATL_RUN_HANDLER(func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
// Matches every code, so it serves menu items and accelerators as well as controls, and a
// control's other notifications too. The handler can tell them apart by its first argument.
#define COMMAND_ID_HANDLER(id, func)              \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam)) \
  ATL_RUN_HANDLER(func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
#define COMMAND_CODE_HANDLER(code, func)            \
  if (uMsg == WM_COMMAND && (code) == HIWORD(wParam)) \
  ATL_RUN_HANDLER(func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
// Both ends belong to the range, and all codes match.
#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                            \
  if (uMsg == WM_COMMAND && LOWORD(wParam) >= (idFirst) && LOWORD(wParam) <= (idLast)) \
  ATL_RUN_HANDLER(func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
// Valid only once the message is known to be WM_NOTIFY or OCM_NOTIFY. The entries test uMsg first
// and && stops there, since lParam is not a pointer to this header for other messages.
#define ATL_NMHDR reinterpret_cast<LPNMHDR>(lParam)
// Notification codes are mostly negative numbers kept in a UINT: NM_CLICK, -2, is 0xFFFFFFFE. The
// cast lets a signed constant compare equal.
#define NOTIFY_HANDLER(id, cd, func)                                                  \
  if (uMsg == WM_NOTIFY && UINT_PTR(id) == ATL_NMHDR->idFrom && UINT(cd) == ATL_NMHDR->code) \
  ATL_RUN_HANDLER(func(int(wParam), ATL_NMHDR, bHandled))
#define NOTIFY_ID_HANDLER(id, func)                              \
  if (uMsg == WM_NOTIFY && UINT_PTR(id) == ATL_NMHDR->idFrom) \
  ATL_RUN_HANDLER(func(int(wParam), ATL_NMHDR, bHandled))
#define NOTIFY_CODE_HANDLER(cd, func)                         \
  if (uMsg == WM_NOTIFY && UINT(cd) == ATL_NMHDR->code) \
  ATL_RUN_HANDLER(func(int(wParam), ATL_NMHDR, bHandled))
// The comparison is unsigned and includes both ends, whatever the code is.
#define NOTIFY_RANGE_HANDLER(idFirst, idLast, func)                                              \
  if (uMsg == WM_NOTIFY && ATL_NMHDR->idFrom >= UINT_PTR(idFirst) && ATL_NMHDR->idFrom <= UINT_PTR(idLast)) \
  ATL_RUN_HANDLER(func(int(wParam), ATL_NMHDR, bHandled))

// Reflected messages: a parent's REFLECT_NOTIFICATIONS sends a child's
// notification back to the child as OCM__BASE + the message.
#define REFLECTED_COMMAND_HANDLER(id, code, func)                               \
  if (uMsg == OCM_COMMAND && (id) == LOWORD(wParam) && (code) == HIWORD(wParam)) \
  ATL_RUN_HANDLER(func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
// Reflection leaves wParam and lParam as they were, so they are unpacked just as for WM_COMMAND;
// only the message number differs.
#define REFLECTED_COMMAND_ID_HANDLER(id, func)     \
  if (uMsg == OCM_COMMAND && (id) == LOWORD(wParam)) \
  ATL_RUN_HANDLER(func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
#define REFLECTED_COMMAND_CODE_HANDLER(code, func)     \
  if (uMsg == OCM_COMMAND && (code) == HIWORD(wParam)) \
  ATL_RUN_HANDLER(func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled))
// The header still describes the child itself: idFrom is its own id, since the parent passed
// lParam on unchanged.
#define REFLECTED_NOTIFY_HANDLER(id, cd, func)                                                 \
  if (uMsg == OCM_NOTIFY && UINT_PTR(id) == ATL_NMHDR->idFrom && UINT(cd) == ATL_NMHDR->code) \
  ATL_RUN_HANDLER(func(int(wParam), ATL_NMHDR, bHandled))
#define REFLECTED_NOTIFY_ID_HANDLER(id, func)                     \
  if (uMsg == OCM_NOTIFY && UINT_PTR(id) == ATL_NMHDR->idFrom) \
  ATL_RUN_HANDLER(func(int(wParam), ATL_NMHDR, bHandled))
#define REFLECTED_NOTIFY_CODE_HANDLER(cd, func)                \
  if (uMsg == OCM_NOTIFY && UINT(cd) == ATL_NMHDR->code) \
  ATL_RUN_HANDLER(func(int(wParam), ATL_NMHDR, bHandled))

// The class-qualified call bypasses virtual dispatch. A plain virtual call would come back to the
// most derived map and recurse without end. If the base map declines, the entries after this one
// are still tried.
#define CHAIN_MSG_MAP(theChainClass)                                                             \
  {                                                                                              \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;   \
  }
// The handlers run on the member object, while hWnd stays that of the window that received the
// message.
#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                     \
  {                                                                                              \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE; \
  }
// Enters the base class's map with the given id instead of its map 0.
#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID)                                                        \
  {                                                                                                       \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE;  \
  }
#define CHAIN_MSG_MAP_ALT_MEMBER(theChainMember, msgMapID)                                                \
  {                                                                                                       \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE; \
  }
// Ends the map for each notification that names a living child window, whatever the child made of
// it. A parent's own entries for such messages must therefore stand before this line; those after
// it see only what could not be reflected.
#define REFLECT_NOTIFICATIONS() ATL_RUN_HANDLER(this->ReflectNotifications(uMsg, wParam, lParam, bHandled))
// A notification that reaches this entry ends the map with the parent window's answer; other
// messages pass on to the next entry.
#define FORWARD_NOTIFICATIONS() ATL_RUN_HANDLER(this->ForwardNotifications(uMsg, wParam, lParam, bHandled))
// Belongs at the end of a child's map. It turns OCM_ messages back into their originals for
// DefWindowProcW, which would not know the shifted numbers.
#define DEFAULT_REFLECTION_HANDLER() \
  if (this->DefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

// ---------------------------------------------------------------------------
// The routing core (atl_win.cpp): the per-thread table and the procedures.
namespace detail {
// What the per-thread table stores for a window. The window and dialog procedures know nothing of
// the templates below and reach them only through these two calls.
class WindowObject {
 public:
  // Handles one message of the attached window; the dialog form returns
  // what a dialog procedure returns.
  virtual INT_PTR RouteMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
  // Called before the first message is routed, so handlers can use m_hWnd while creation is still
  // going on.
  virtual void AttachHandle(HWND hWnd) = 0;

 protected:
  // Protected and not virtual because the table does not own its objects and nothing deletes one
  // through this type.
  ~WindowObject() = default;
};
// Replaces an entry that already exists, which is why the SubclassWindow methods check FindObject
// first.
void RegisterObject(HWND hWnd, WindowObject* object);
void UnregisterObject(HWND hWnd);
// Looks only in the calling thread's table: a window that belongs to another thread's table yields
// null.
WindowObject* FindObject(HWND hWnd);
void SetCreatingObject(WindowObject* object);
// Returns the waiting object and empties the slot. A second call gives null until
// SetCreatingObject is called again.
WindowObject* TakeCreatingObject();
LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// For pages and hook dialogs: attaches at WM_INITDIALOG from the object
// pointer that lParam leads to (PROPSHEETPAGE::lParam, OPENFILENAME::lCustData).
INT_PTR CALLBACK PageDialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
UINT_PTR CALLBACK FileDialogHookProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// What a dialog procedure returns: the result itself for the few messages
// that want it so, else TRUE with the result in DWLP_MSGRESULT.
INT_PTR DialogResult(HWND hWnd, UINT uMsg, BOOL handled, LRESULT result);
}  // namespace detail

// Reflection and forwarding of notifications (non-template part).
LRESULT AtlReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
BOOL AtlDefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
bool AtlIsNotification(UINT uMsg);

template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap, public detail::WindowObject {
 public:
  CWindowImplRoot() = default;
  // Not copyable, because the table holds the object's address and a copy would carry a handle
  // that is not routed to it.
  CWindowImplRoot(const CWindowImplRoot&) = delete;
  CWindowImplRoot& operator=(const CWindowImplRoot&) = delete;
  virtual ~CWindowImplRoot() {
    // The handle alone proves nothing: Attach can put any window in m_hWnd. Only an entry that
    // points to this object is removed. The window itself is not destroyed here.
    if (this->m_hWnd && detail::FindObject(this->m_hWnd) == this) detail::UnregisterObject(this->m_hWnd);
  }

  // The message lives on the stack of RouteMessage, so the pointer must not be kept after the
  // handler returns. It is null when no handler is running.
  const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }

  // Sends a child control's notification back to it (OCM__BASE + message);
  // unhandled when the message names no child window.
  LRESULT ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    return AtlReflectNotifications(uMsg, wParam, lParam, bHandled);
  }
  // Sends notifications on to the parent window, whose answer is the result.
  LRESULT ForwardNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (!AtlIsNotification(uMsg)) {
      bHandled = FALSE;
      return 0;
    }
    // bHandled stays TRUE as the macro set it, so the parent's answer ends the map.
    return ::SendMessageW(this->GetParent(), uMsg, wParam, lParam);
  }
  // For reflected messages nobody handled: the default procedure of the
  // original message.
  static BOOL DefaultReflectionHandler(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    return AtlDefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult);
  }

 protected:
  void AttachHandle(HWND hWnd) override { this->m_hWnd = hWnd; }

  const MSG* m_pCurrentMsg = nullptr;
  bool m_bDestroyed = false;
};

// Window styles chosen by a class's traits when Create is given none.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
 public:
  // 0 counts as "not given", so a caller cannot ask for an empty style when the traits have one.
  static DWORD GetWndStyle(DWORD style) { return style == 0 ? t_dwStyle : style; }
  static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? t_dwExStyle : exStyle; }
};
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0, class TWinTraits = CWinTraits<>>
class CWinTraitsOR {
 public:
  // The caller's style is passed down to TWinTraits. With CWinTraits there, a style of 0 brings in
  // its defaults as well, while any other style comes back unchanged and only t_dwStyle is added.
  static DWORD GetWndStyle(DWORD style) { return style | t_dwStyle | TWinTraits::GetWndStyle(style); }
  static DWORD GetWndExStyle(DWORD exStyle) { return exStyle | t_dwExStyle | TWinTraits::GetWndExStyle(exStyle); }
};
using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CFrameWinTraits =
    CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>;
using CMDIChildWinTraits = CWinTraits<WS_OVERLAPPEDWINDOW | WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                      WS_EX_MDICHILD>;
using CNullTraits = CWinTraits<0, 0>;

// A window class to register once: either a class of our own or a
// superclass of an existing one (m_lpszOrigName), whose procedure then
// receives every message the object leaves unhandled.
struct CWndClassInfo {
  // The macros below fill this structure by position, so the order of the fields must not change
  // without them.
  WNDCLASSEXW m_wc;
  // Null for a class of our own; otherwise the name of the class to build on.
  const wchar_t* m_lpszOrigName;
  // The original class's procedure, kept by Register so that later objects receive it without
  // another lookup.
  WNDPROC pWndProc;
  const wchar_t* m_lpszCursorID;
  // TRUE loads the cursor from the system, FALSE from the module's resources.
  BOOL m_bSystemCursor;
  // 0 until registration succeeds, so a failed attempt is tried again at the next Create.
  ATOM m_atom;
  // Holds the generated name when the class was given none.
  wchar_t m_szAutoName[40];
  // Registers on first use; *superProc gets the original class's procedure
  // for a superclass.
  ATOM Register(WNDPROC* superProc);
};

// The static local gives each class that uses the macro one record, filled on the first call. A
// class brush is a system colour index plus 1: COLOR_WINDOW (5) is stored as 6, and passing -1
// gives no brush.
#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)                                                     \
  static ATL::CWndClassInfo& GetWndClassInfo() {                                                             \
    static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), UINT(style), nullptr, 0, 0, nullptr, nullptr,        \
                                     nullptr, reinterpret_cast<HBRUSH>(INT_PTR(bkgnd) + 1), nullptr,          \
                                     WndClassName, nullptr},                                                  \
                                    nullptr, nullptr, IDC_ARROW, TRUE, 0, {0}};                                \
    return wc;                                                                                               \
  }
#define DECLARE_WND_CLASS(WndClassName) \
  DECLARE_WND_CLASS_EX(WndClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)
// No background brush: the class paints everything itself.
#define DECLARE_WND_CLASS2(WndClassName, style)                                                                    \
  static ATL::CWndClassInfo& GetWndClassInfo() {                                                                   \
    static ATL::CWndClassInfo wc = {                                                                               \
        {sizeof(WNDCLASSEXW), UINT(style), nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, WndClassName, \
         nullptr},                                                                                                 \
        nullptr, nullptr, IDC_ARROW, TRUE, 0, {0}};                                                                \
    return wc;                                                                                                     \
  }
// No cursor id is given, so Register keeps the cursor of the original class; it takes only the new
// class name from m_wc.
#define DECLARE_WND_SUPERCLASS(WndClassName, OrigWndClassName)                                                   \
  static ATL::CWndClassInfo& GetWndClassInfo() {                                                                 \
    static ATL::CWndClassInfo wc = {                                                                             \
        {sizeof(WNDCLASSEXW), 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, WndClassName, nullptr}, \
        OrigWndClassName, nullptr, nullptr, TRUE, 0, {0}};                                                       \
    return wc;                                                                                                   \
  }

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
 public:
  // Receives what the map leaves unhandled. The default suits a class of our own; Register
  // overwrites it for a superclass, and SubclassWindow with the window's former procedure.
  WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

  static DWORD GetWndStyle(DWORD style) { return TWinTraits::GetWndStyle(style); }
  static DWORD GetWndExStyle(DWORD exStyle) { return TWinTraits::GetWndExStyle(exStyle); }

  // Used both to install the procedure and to recognise it later, so an override must return the
  // same address for the whole life of the window.
  virtual WNDPROC GetWindowProc() { return detail::WindowProc; }
  // Called after the last message (WM_NCDESTROY); the object may delete itself.
  virtual void OnFinalMessage(HWND) {}

  LRESULT DefWindowProc() {
    const MSG* m = this->m_pCurrentMsg;
    // Lets a handler run the default processing first and then add its own work, without repeating
    // the parameters. Outside a handler there is no current message and the result is 0.
    return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
  }
  LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // CallWindowProcW is needed because the stored value may be a system handle instead of a real
    // address when the window's former procedure was an ANSI one.
    return ::CallWindowProcW(m_pfnSuperWindowProc, this->m_hWnd, uMsg, wParam, lParam);
  }

  HWND Create(HWND parent, _U_RECT rect, const wchar_t* name, DWORD style, DWORD exStyle, _U_MENUorID menuOrId,
              ATOM atom, void* param = nullptr) {
    // An atom of 0 means that registering the class failed.
    if (atom == 0) return nullptr;
    if (!rect.m_lpRect) rect.m_lpRect = &CWindow::rcDefault;
    const RECT& r = *rect.m_lpRect;
    // Must come right before CreateWindowExW: the first messages arrive inside that call, and by
    // the time it returns AttachHandle has already set m_hWnd.
    detail::SetCreatingObject(this);
    HWND hWnd = ::CreateWindowExW(exStyle, MAKEINTATOM(atom), name, style, r.left, r.top, r.right - r.left,
                                  r.bottom - r.top, parent, menuOrId.m_hMenu, AtlModuleInstance(), param);
    detail::TakeCreatingObject();  // cleared when the window never got a message
    return hWnd;
  }

  // Routes an existing window's messages to this object; the window's own
  // procedure gets what the map leaves unhandled.
  BOOL SubclassWindow(HWND hWnd) {
    // One object serves one window: taking a second would overwrite the saved procedure of the
    // first. An entry for hWnd means that another object already routes it.
    if (this->m_hWnd || !::IsWindow(hWnd) || detail::FindObject(hWnd)) return FALSE;
    WNDPROC old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetWindowProc())));
    if (!old) return FALSE;
    m_pfnSuperWindowProc = old;
    this->m_hWnd = hWnd;
    detail::RegisterObject(hWnd, this);
    return TRUE;
  }
  // Gives the window its procedure back (unless someone subclassed it after
  // us, unless forced); returns the handle.
  HWND UnsubclassWindow(BOOL force = FALSE) {
    HWND hWnd = this->m_hWnd;
    if (!hWnd) return nullptr;
    WNDPROC current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
    // Another subclass sits on top and still calls our procedure, so taking ours out would cut
    // that one off. Null then means that the window is still subclassed.
    if (current != GetWindowProc() && !force) return nullptr;
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
    // Back to the initial state, so the object can take on another window.
    m_pfnSuperWindowProc = ::DefWindowProcW;
    detail::UnregisterObject(hWnd);
    this->m_hWnd = nullptr;
    return hWnd;
  }

 protected:
  INT_PTR RouteMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // Time and cursor position are not filled in; a handler that needs them asks GetMessageTime or
    // GetMessagePos.
    MSG msg = {hWnd, uMsg, wParam, lParam, 0, {0, 0}};
    const MSG* outer = this->m_pCurrentMsg;
    this->m_pCurrentMsg = &msg;
    LRESULT result = 0;
    // Map 0 is the window's main map; the alternate ones are entered by chaining or by a contained
    // window.
    BOOL handled = this->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, result, 0);
    this->m_pCurrentMsg = outer;
    if (!handled) result = DefWindowProc(uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) this->m_bDestroyed = true;
    // The object lets go of the window once the outermost message is done.
    if (this->m_bDestroyed && outer == nullptr) {
      // Only a subclassed or superclassed window has another procedure to return to, and only if
      // ours is still the one installed.
      if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) == GetWindowProc() &&
          m_pfnSuperWindowProc != ::DefWindowProcW) {
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
      }
      detail::UnregisterObject(hWnd);
      this->m_hWnd = nullptr;
      this->m_bDestroyed = false;
      OnFinalMessage(hWnd);
    }
    return result;
  }
};

template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
 public:
  // A null name makes Register generate one. Each T has its own instance of this template and thus
  // its own class record; a T that declares its own class hides this one.
  DECLARE_WND_CLASS(nullptr)

  HWND Create(HWND parent, _U_RECT rect = nullptr, const wchar_t* name = nullptr, DWORD style = 0, DWORD exStyle = 0,
              _U_MENUorID menuOrId = 0U, void* param = nullptr) {
    // Called through T so that the class's own declaration is used. The super procedure is written
    // only for a superclass; otherwise m_pfnSuperWindowProc keeps its value.
    ATOM atom = T::GetWndClassInfo().Register(&this->m_pfnSuperWindowProc);
    // Styles also go through T, so a class can replace the traits with functions of its own.
    return CWindowImplBaseT<TBase, TWinTraits>::Create(parent, rect, name, T::GetWndStyle(style),
                                                       T::GetWndExStyle(exStyle), menuOrId, atom, param);
  }
};

// Routes a child window's messages into a map of another object (an
// alternate map id of its owner), e.g. the edit part of a combo box.
template <class TBase = CWindow>
class CContainedWindowT : public TBase, public detail::WindowObject {
 public:
  CContainedWindowT(CMessageMap* object = nullptr, DWORD msgMapId = 0) : m_pObject(object), m_dwMsgMapID(msgMapId) {}
  // The class name is accepted but not used.
  CContainedWindowT(const wchar_t*, CMessageMap* object, DWORD msgMapId)
      : m_pObject(object), m_dwMsgMapID(msgMapId) {}
  CContainedWindowT(const CContainedWindowT&) = delete;
  CContainedWindowT& operator=(const CContainedWindowT&) = delete;
  ~CContainedWindowT() {
    // Forced, because the window must not go on leading to an object that is about to vanish.
    if (this->m_hWnd && detail::FindObject(this->m_hWnd) == this) UnsubclassWindow(TRUE);
  }
  // Only stores the handle; messages are not routed until SubclassWindow is called.
  CContainedWindowT& operator=(HWND hWnd) {
    this->m_hWnd = hWnd;
    return *this;
  }
  // Takes effect with the next message, since RouteMessage reads the id each time.
  void SwitchMessageMap(DWORD msgMapId) { m_dwMsgMapID = msgMapId; }

  BOOL SubclassWindow(HWND hWnd) {
    if (!::IsWindow(hWnd) || detail::FindObject(hWnd)) return FALSE;
    // The call returns the former procedure, which gets everything the owner's map declines.
    WNDPROC old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(detail::WindowProc)));
    if (!old) return FALSE;
    m_pfnSuperWindowProc = old;
    this->m_hWnd = hWnd;
    detail::RegisterObject(hWnd, this);
    return TRUE;
  }
  HWND UnsubclassWindow(BOOL force = FALSE) {
    HWND hWnd = this->m_hWnd;
    if (!hWnd) return nullptr;
    // As in CWindowImplBaseT, a subclass installed on top of ours prevents removal unless it is
    // forced.
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) != detail::WindowProc && !force)
      return nullptr;
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
    detail::UnregisterObject(hWnd);
    this->m_hWnd = nullptr;
    return hWnd;
  }
  LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(m_pfnSuperWindowProc, this->m_hWnd, uMsg, wParam, lParam);
  }

  // Not owned: the object whose map is used, usually the parent window's, must live as long as
  // messages are routed here. With null, every message goes to the window's own procedure.
  CMessageMap* m_pObject;
  DWORD m_dwMsgMapID;
  WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

 protected:
  void AttachHandle(HWND hWnd) override { this->m_hWnd = hWnd; }
  INT_PTR RouteMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    LRESULT result = 0;
    // The handlers belong to the owner, yet hWnd is the contained window. Map ids let one owner
    // tell several contained windows apart.
    if (m_pObject && m_pObject->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, result, m_dwMsgMapID)) {
      return result;
    }
    WNDPROC super = m_pfnSuperWindowProc;
    if (uMsg == WM_NCDESTROY) {
      ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
      detail::UnregisterObject(hWnd);
      this->m_hWnd = nullptr;
    }
    // hWnd is passed directly because m_hWnd, which DefWindowProc would use, is already null for
    // WM_NCDESTROY. The window's own procedure still gets that last message and can free its data.
    return ::CallWindowProcW(super, hWnd, uMsg, wParam, lParam);
  }
};
using CContainedWindow = CContainedWindowT<CWindow>;

}  // namespace ATL

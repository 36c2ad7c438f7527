// Control wrappers: each is a window handle whose methods send the
// control's messages (TBase is CWindow, or a window implementation that
// superclasses or subclasses the control). Only the methods the program
// uses are here; add more the same way.
#pragma once

#include "atl/atl_base.h"
#include "atl/atl_gdi.h"
#include "atl/atl_string.h"
#include "atl/atl_win.h"

#include <commctrl.h>

namespace WTL {

// Gives a wrapper its constructor, assignment, Create and the private Msg helper. Assignment only
// stores the handle and leaves the window held before alone. Msg uses SendMessageW, so a call
// returns after the control has handled the message. The macro ends with public:, so members
// written after it are public.
#define ATL_CTRL_COMMON(cls, className)                                                                         \
 public:                                                                                                        \
  cls(HWND h = nullptr) : TBase(h) {}                                                                           \
  cls& operator=(HWND h) {                                                                                      \
    this->m_hWnd = h;                                                                                           \
    return *this;                                                                                               \
  }                                                                                                             \
  static const wchar_t* GetWndClassName() { return className; }                                                 \
  HWND Create(HWND parent, ATL::_U_RECT rect = nullptr, const wchar_t* name = nullptr, DWORD style = 0,          \
              DWORD exStyle = 0, ATL::_U_MENUorID id = 0U, void* param = nullptr) {                             \
    return TBase::Create(GetWndClassName(), parent, rect, name, style, exStyle, id, param);                      \
  }                                                                                                             \
                                                                                                                \
 private:                                                                                                       \
  LRESULT Msg(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(this->m_hWnd, m, w, l); }       \
                                                                                                                \
 public:

template <class TBase>
class CStaticT : public TBase {
  ATL_CTRL_COMMON(CStaticT, WC_STATICW)
  HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(Msg(STM_SETICON, WPARAM(icon))); }
  // The control hands back the bitmap it showed before; it is the caller's to delete, since it is
  // no longer attached here.
  HBITMAP SetBitmap(HBITMAP bmp) { return reinterpret_cast<HBITMAP>(Msg(STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bmp))); }
};
using CStatic = CStaticT<ATL::CWindow>;

template <class TBase>
class CButtonT : public TBase {
  ATL_CTRL_COMMON(CButtonT, WC_BUTTONW)
  int GetCheck() const { return int(Msg(BM_GETCHECK)); }
  // Takes the BST_ values: 0 unchecked, 1 checked, 2 for the third state of a three-state button.
  void SetCheck(int check) { Msg(BM_SETCHECK, WPARAM(check)); }
  UINT GetState() const { return UINT(Msg(BM_GETSTATE)); }
  // Changes only the pressed look; the check mark is a separate state that SetCheck handles.
  void SetState(BOOL highlight) { Msg(BM_SETSTATE, highlight); }
  // The low 16 bits of a window style belong to the control class, the high bits to windows in
  // general. A style of 0x50010003 gives 0x0003, the automatic check box.
  UINT GetButtonStyle() const { return UINT(this->GetStyle() & 0xFFFF); }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { Msg(BM_SETSTYLE, style, redraw); }
  HBITMAP SetBitmap(HBITMAP bmp) { return reinterpret_cast<HBITMAP>(Msg(BM_SETIMAGE, IMAGE_BITMAP, LPARAM(bmp))); }
  // Acts like a user's click, so the parent receives BN_CLICKED before this returns.
  void Click() { Msg(BM_CLICK); }
};
using CButton = CButtonT<ATL::CWindow>;

template <class TBase>
class CEditT : public TBase {
  ATL_CTRL_COMMON(CEditT, WC_EDITW)
  BOOL CanUndo() const { return BOOL(Msg(EM_CANUNDO)); }
  BOOL Undo() { return BOOL(Msg(EM_UNDO)); }
  void EmptyUndoBuffer() { Msg(EM_EMPTYUNDOBUFFER); }
  int GetLineCount() const { return int(Msg(EM_GETLINECOUNT)); }
  BOOL GetModify() const { return BOOL(Msg(EM_GETMODIFY)); }
  void SetModify(BOOL modified = TRUE) { Msg(EM_SETMODIFY, modified); }
  // Fills in the position of the first selected character and the one after the last, as full
  // 32-bit values. Equal values mean there is only a caret.
  void GetSel(int& start, int& end) const { Msg(EM_GETSEL, WPARAM(&start), LPARAM(&end)); }
  // Packs start into the low word and end into the high word, so it suits short texts. Beyond
  // position 65535 the message returns -1; use the two-argument overload there.
  DWORD GetSel() const { return DWORD(Msg(EM_GETSEL)); }
  // EM_SETSEL does not scroll by itself, so the caret is brought into view by a second message
  // unless noScroll is set.
  void SetSel(int start, int end, BOOL noScroll = FALSE) {
    Msg(EM_SETSEL, WPARAM(start), LPARAM(end));
    if (!noScroll) Msg(EM_SCROLLCARET);
  }
  // A start of 0 with an end of -1 is the edit control's form for the whole text.
  void SetSelAll(BOOL noScroll = FALSE) { SetSel(0, -1, noScroll); }
  // A start of -1 removes the selection, whatever the end is.
  void SetSelNone(BOOL noScroll = FALSE) { SetSel(-1, 0, noScroll); }
  // Without a selection the text is inserted at the caret. canUndo decides whether Undo can take
  // the change back.
  void ReplaceSel(const wchar_t* text, BOOL canUndo = FALSE) { Msg(EM_REPLACESEL, canUndo, LPARAM(text)); }
  // Limits what the user can type or paste. Text already in the control, or set by the program, is
  // not shortened.
  void SetLimitText(UINT max) { Msg(EM_SETLIMITTEXT, max); }
  UINT GetLimitText() const { return UINT(Msg(EM_GETLIMITTEXT)); }
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return BOOL(Msg(EM_SETREADONLY, readOnly)); }
  // Both margins are in pixels and travel in one value, left in the low word and right in the high
  // word.
  void SetMargins(UINT left, UINT right) { Msg(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(left, right)); }
  void ScrollCaret() { Msg(EM_SCROLLCARET); }
  // The message returns the character index in the low word and the line number in the high word;
  // only the index is kept, so it is limited to 16 bits.
  int CharFromPos(POINT pt) const { return LOWORD(Msg(EM_CHARFROMPOS, 0, MAKELPARAM(pt.x, pt.y))); }
  void Clear() { Msg(WM_CLEAR); }
  void Copy() { Msg(WM_COPY); }
  void Cut() { Msg(WM_CUT); }
  void Paste() { Msg(WM_PASTE); }
};
using CEdit = CEditT<ATL::CWindow>;

template <class TBase>
class CComboBoxT : public TBase {
  ATL_CTRL_COMMON(CComboBoxT, WC_COMBOBOXW)
  int GetCount() const { return int(Msg(CB_GETCOUNT)); }
  // Returns -1 (CB_ERR) when nothing is selected.
  int GetCurSel() const { return int(Msg(CB_GETCURSEL)); }
  // An index of -1 clears the selection. The parent gets no CBN_SELCHANGE for a change made this
  // way, so the caller must do whatever that handler would do.
  int SetCurSel(int i) { return int(Msg(CB_SETCURSEL, WPARAM(i))); }
  // In a sorted combo box the new string may land anywhere, so use the returned index, not the old
  // count, for a following SetItemData.
  int AddString(const wchar_t* s) { return int(Msg(CB_ADDSTRING, 0, LPARAM(s))); }
  // Inserts at the given index even in a sorted list; -1 appends.
  int InsertString(int i, const wchar_t* s) { return int(Msg(CB_INSERTSTRING, WPARAM(i), LPARAM(s))); }
  int DeleteString(UINT i) { return int(Msg(CB_DELETESTRING, i)); }
  void ResetContent() { Msg(CB_RESETCONTENT); }
  // Matches strings that begin with s. The search starts after index start and wraps around, so -1
  // covers the list from its top.
  int FindString(int start, const wchar_t* s) const { return int(Msg(CB_FINDSTRING, WPARAM(start), LPARAM(s))); }
  // Same search order as FindString, but the whole string must match; letter case is ignored.
  int FindStringExact(int start, const wchar_t* s) const {
    return int(Msg(CB_FINDSTRINGEXACT, WPARAM(start), LPARAM(s)));
  }
  int SelectString(int start, const wchar_t* s) { return int(Msg(CB_SELECTSTRING, WPARAM(start), LPARAM(s))); }
  // Asks for the length first, then lets the control write into the string's own buffer. For
  // "abc", n is 3; the control also writes the terminator, and ReleaseBuffer(3) fixes the length.
  // On a bad index the negative error is returned and text is left unchanged.
  int GetLBText(int i, ATL::CStringW& text) const {
    int n = int(Msg(CB_GETLBTEXTLEN, WPARAM(i)));
    if (n < 0) return n;
    Msg(CB_GETLBTEXT, WPARAM(i), LPARAM(text.GetBufferSetLength(n)));
    text.ReleaseBuffer(n);
    return n;
  }
  // A bad index gives CB_ERR, which looks the same as stored data of -1.
  DWORD_PTR GetItemData(int i) const { return DWORD_PTR(Msg(CB_GETITEMDATA, WPARAM(i))); }
  int SetItemData(int i, DWORD_PTR data) { return int(Msg(CB_SETITEMDATA, WPARAM(i), LPARAM(data))); }
  BOOL GetDroppedState() const { return BOOL(Msg(CB_GETDROPPEDSTATE)); }
  void ShowDropDown(BOOL show = TRUE) { Msg(CB_SHOWDROPDOWN, show); }
  // An index of -1 addresses the selection field instead of a list item.
  int SetItemHeight(int i, UINT height) { return int(Msg(CB_SETITEMHEIGHT, WPARAM(i), height)); }
  BOOL LimitText(int max) { return BOOL(Msg(CB_LIMITTEXT, WPARAM(max))); }
  // Start goes into the low word and end into the high word, so both are limited to 16 bits. An
  // end of -1 reaches to the end of the text.
  BOOL SetEditSel(int start, int end) { return BOOL(Msg(CB_SETEDITSEL, 0, MAKELPARAM(start, end))); }
};
using CComboBox = CComboBoxT<ATL::CWindow>;

template <class TBase>
class CListBoxT : public TBase {
  ATL_CTRL_COMMON(CListBoxT, WC_LISTBOXW)
  int GetCount() const { return int(Msg(LB_GETCOUNT)); }
  // Meant for single-selection lists, where -1 (LB_ERR) says that nothing is selected.
  int GetCurSel() const { return int(Msg(LB_GETCURSEL)); }
  int SetCurSel(int i) { return int(Msg(LB_SETCURSEL, WPARAM(i))); }
  // The returned index is the string's real place, which in a sorted list need not be the end.
  int AddString(const wchar_t* s) { return int(Msg(LB_ADDSTRING, 0, LPARAM(s))); }
  int InsertString(int i, const wchar_t* s) { return int(Msg(LB_INSERTSTRING, WPARAM(i), LPARAM(s))); }
  int DeleteString(UINT i) { return int(Msg(LB_DELETESTRING, i)); }
  void ResetContent() { Msg(LB_RESETCONTENT); }
  DWORD_PTR GetItemData(int i) const { return DWORD_PTR(Msg(LB_GETITEMDATA, WPARAM(i))); }
  int SetItemData(int i, DWORD_PTR data) { return int(Msg(LB_SETITEMDATA, WPARAM(i), LPARAM(data))); }
  // Works like CComboBoxT::GetLBText: length first, then the text into the string's buffer, with a
  // negative result for a bad index and text left as it was.
  int GetText(int i, ATL::CStringW& text) const {
    int n = int(Msg(LB_GETTEXTLEN, WPARAM(i)));
    if (n < 0) return n;
    Msg(LB_GETTEXT, WPARAM(i), LPARAM(text.GetBufferSetLength(n)));
    text.ReleaseBuffer(n);
    return n;
  }
};
using CListBox = CListBoxT<ATL::CWindow>;

// Calls the scroll bar functions with SB_CTL, because the handle is the scroll bar itself and not
// a window that has one along its edge.
template <class TBase>
class CScrollBarT : public TBase {
  ATL_CTRL_COMMON(CScrollBarT, WC_SCROLLBARW)
  int GetScrollPos() const { return ::GetScrollPos(this->m_hWnd, SB_CTL); }
  // Returns the previous position. The system keeps pos inside the current range, so set the range
  // first.
  int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(this->m_hWnd, SB_CTL, pos, redraw); }
  // The caller must fill in cbSize and fMask beforehand; fMask chooses which fields are returned.
  BOOL GetScrollInfo(SCROLLINFO* si) const { return ::GetScrollInfo(this->m_hWnd, SB_CTL, si); }
  int SetScrollInfo(const SCROLLINFO* si, BOOL redraw = TRUE) { return ::SetScrollInfo(this->m_hWnd, SB_CTL, si, redraw); }
  BOOL SetScrollRange(int min, int max, BOOL redraw = TRUE) {
    return ::SetScrollRange(this->m_hWnd, SB_CTL, min, max, redraw);
  }
  BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH) { return ::EnableScrollBar(this->m_hWnd, SB_CTL, arrows); }
};
using CScrollBar = CScrollBarT<ATL::CWindow>;

template <class TBase>
class CTrackBarCtrlT : public TBase {
  ATL_CTRL_COMMON(CTrackBarCtrlT, TRACKBAR_CLASSW)
  int GetPos() const { return int(Msg(TBM_GETPOS)); }
  // The TRUE asks the control to redraw the slider at its new place.
  void SetPos(int pos) { Msg(TBM_SETPOS, TRUE, pos); }
  // Sends the two ends separately because the combined TBM_SETRANGE packs both into 16-bit words;
  // a maximum of 100000 would not fit there. The first message does not redraw, so the control
  // repaints once, with both ends in place.
  void SetRange(int min, int max, BOOL redraw = TRUE) {
    Msg(TBM_SETRANGEMIN, FALSE, min);
    Msg(TBM_SETRANGEMAX, redraw, max);
  }
  int GetRangeMin() const { return int(Msg(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return int(Msg(TBM_GETRANGEMAX)); }
  // Takes effect only on a track bar created with TBS_AUTOTICKS.
  void SetTicFreq(int freq) { Msg(TBM_SETTICFREQ, WPARAM(freq)); }
  // Returns the previous size, as SetLineSize does.
  int SetPageSize(int size) { return int(Msg(TBM_SETPAGESIZE, 0, size)); }
  int SetLineSize(int size) { return int(Msg(TBM_SETLINESIZE, 0, size)); }
  void ClearTics(BOOL redraw = FALSE) { Msg(TBM_CLEARTICS, redraw); }
};
using CTrackBarCtrl = CTrackBarCtrlT<ATL::CWindow>;

template <class TBase>
class CUpDownCtrlT : public TBase {
  ATL_CTRL_COMMON(CUpDownCtrlT, UPDOWN_CLASSW)
  HWND SetBuddy(HWND buddy) { return reinterpret_cast<HWND>(Msg(UDM_SETBUDDY, WPARAM(buddy))); }
  // Uses the 32-bit messages, so ranges beyond the 16-bit limit of the older UDM_SETRANGE work.
  void SetRange(int lower, int upper) { Msg(UDM_SETRANGE32, WPARAM(lower), LPARAM(upper)); }
  void GetRange(int& lower, int& upper) const { Msg(UDM_GETRANGE32, WPARAM(&lower), LPARAM(&upper)); }
  int SetPos(int pos) { return int(Msg(UDM_SETPOS32, 0, pos)); }
  // The optional error flag of the message is not requested, so a buddy text that is no valid
  // number cannot be told from a real position by the result.
  int GetPos() const { return int(Msg(UDM_GETPOS32)); }
};
using CUpDownCtrl = CUpDownCtrlT<ATL::CWindow>;

template <class TBase>
class CProgressBarCtrlT : public TBase {
  ATL_CTRL_COMMON(CProgressBarCtrlT, PROGRESS_CLASSW)
  DWORD SetRange(int lower, int upper) { return DWORD(Msg(PBM_SETRANGE32, WPARAM(lower), LPARAM(upper))); }
  // Returns the previous position; a value outside the range is moved to the nearest end.
  int SetPos(int pos) { return int(Msg(PBM_SETPOS, WPARAM(pos))); }
  int GetPos() const { return int(Msg(PBM_GETPOS)); }
  int OffsetPos(int delta) { return int(Msg(PBM_DELTAPOS, WPARAM(delta))); }
  int SetStep(int step) { return int(Msg(PBM_SETSTEP, WPARAM(step))); }
  // Advances by the amount given to SetStep. A step past the maximum starts again from the
  // minimum.
  int StepIt() { return int(Msg(PBM_STEPIT)); }
};
using CProgressBarCtrl = CProgressBarCtrlT<ATL::CWindow>;

template <class TBase>
class CToolTipCtrlT : public TBase {
  ATL_CTRL_COMMON(CToolTipCtrlT, TOOLTIPS_CLASSW)
  BOOL AddTool(TOOLINFOW* ti) { return BOOL(Msg(TTM_ADDTOOLW, 0, LPARAM(ti))); }
  // The control finds the tool by the hwnd and uId fields, so they must be the same as in AddTool;
  // cbSize has to be set as well.
  void DelTool(TOOLINFOW* ti) { Msg(TTM_DELTOOLW, 0, LPARAM(ti)); }
  void UpdateTipText(TOOLINFOW* ti) { Msg(TTM_UPDATETIPTEXTW, 0, LPARAM(ti)); }
  void SetToolRect(TOOLINFOW* ti) { Msg(TTM_NEWTOOLRECTW, 0, LPARAM(ti)); }
  // For tools added with TTF_TRACK, whose tip the program shows, moves with TrackPosition and
  // hides by itself.
  void TrackActivate(TOOLINFOW* ti, BOOL activate) { Msg(TTM_TRACKACTIVATE, activate, LPARAM(ti)); }
  // Takes screen coordinates, each cut to 16 bits by the packing.
  void TrackPosition(int x, int y) { Msg(TTM_TRACKPOSITION, 0, MAKELPARAM(x, y)); }
  void Activate(BOOL activate) { Msg(TTM_ACTIVATE, activate); }
  void Pop() { Msg(TTM_POP); }
  // Passes on a mouse message of the tool's window. It is needed for tools added without
  // TTF_SUBCLASS, since the tip does not see their mouse movement otherwise.
  void RelayEvent(MSG* msg) { Msg(TTM_RELAYEVENT, 0, LPARAM(msg)); }
  // Setting a width also switches on line breaks in the tip text. The previous width is returned.
  int SetMaxTipWidth(int width) { return int(Msg(TTM_SETMAXTIPWIDTH, 0, width)); }
  // Only the low 16 bits of ms are sent, so 70000 would arrive as 4464.
  void SetDelayTime(DWORD which, int ms) { Msg(TTM_SETDELAYTIME, which, MAKELPARAM(ms, 0)); }
  int GetToolCount() const { return int(Msg(TTM_GETTOOLCOUNT)); }
};
using CToolTipCtrl = CToolTipCtrlT<ATL::CWindow>;

template <class TBase>
class CToolBarCtrlT : public TBase {
  ATL_CTRL_COMMON(CToolBarCtrlT, TOOLBARCLASSNAMEW)
  void SetButtonStructSize(int size = sizeof(TBBUTTON)) { Msg(TB_BUTTONSTRUCTSIZE, WPARAM(size)); }
  // SetButtonStructSize must be called first on a toolbar made with Create, because the control
  // uses that size to tell which version of TBBUTTON it is given.
  BOOL AddButtons(int n, const TBBUTTON* buttons) { return BOOL(Msg(TB_ADDBUTTONSW, WPARAM(n), LPARAM(buttons))); }
  BOOL InsertButton(int i, const TBBUTTON* button) { return BOOL(Msg(TB_INSERTBUTTONW, WPARAM(i), LPARAM(button))); }
  // Takes a position, as InsertButton and GetItemRect do, whereas the enable, check and state
  // methods take a command id. CommandToIndex-style conversion is up to the caller.
  BOOL DeleteButton(int i) { return BOOL(Msg(TB_DELETEBUTTON, WPARAM(i))); }
  int GetButtonCount() const { return int(Msg(TB_BUTTONCOUNT)); }
  BOOL EnableButton(int id, BOOL enable = TRUE) { return BOOL(Msg(TB_ENABLEBUTTON, WPARAM(id), MAKELONG(enable, 0))); }
  BOOL CheckButton(int id, BOOL check = TRUE) { return BOOL(Msg(TB_CHECKBUTTON, WPARAM(id), MAKELONG(check, 0))); }
  BOOL IsButtonEnabled(int id) const { return BOOL(Msg(TB_ISBUTTONENABLED, WPARAM(id))); }
  BOOL IsButtonChecked(int id) const { return BOOL(Msg(TB_ISBUTTONCHECKED, WPARAM(id))); }
  int GetState(int id) const { return int(Msg(TB_GETSTATE, WPARAM(id))); }
  // Replaces the whole set of TBSTATE_ flags, so include TBSTATE_ENABLED if the button is to stay
  // usable.
  BOOL SetState(int id, UINT state) { return BOOL(Msg(TB_SETSTATE, WPARAM(id), MAKELONG(state, 0))); }
  // Returns the list used before. The toolbar does not destroy its image lists, so both remain the
  // caller's to free.
  HIMAGELIST SetImageList(HIMAGELIST list) { return reinterpret_cast<HIMAGELIST>(Msg(TB_SETIMAGELIST, 0, LPARAM(list))); }
  void AutoSize() { Msg(TB_AUTOSIZE); }
  BOOL GetItemRect(int i, RECT* r) const { return BOOL(Msg(TB_GETITEMRECT, WPARAM(i), LPARAM(r))); }
  DWORD SetExtendedStyle(DWORD style) { return DWORD(Msg(TB_SETEXTENDEDSTYLE, 0, style)); }
};
using CToolBarCtrl = CToolBarCtrlT<ATL::CWindow>;

template <class TBase>
class CReBarCtrlT : public TBase {
  ATL_CTRL_COMMON(CReBarCtrlT, REBARCLASSNAMEW)
  UINT GetBandCount() const { return UINT(Msg(RB_GETBANDCOUNT)); }
  // An index of -1 appends the band. cbSize and fMask in band must be set, and fMask names the
  // fields that count.
  BOOL InsertBand(int i, REBARBANDINFOW* band) { return BOOL(Msg(RB_INSERTBANDW, WPARAM(i), LPARAM(band))); }
  BOOL DeleteBand(int i) { return BOOL(Msg(RB_DELETEBAND, WPARAM(i))); }
  BOOL GetBandInfo(int i, REBARBANDINFOW* band) const { return BOOL(Msg(RB_GETBANDINFOW, WPARAM(i), LPARAM(band))); }
  BOOL SetBandInfo(int i, REBARBANDINFOW* band) { return BOOL(Msg(RB_SETBANDINFOW, WPARAM(i), LPARAM(band))); }
  UINT GetBarHeight() const { return UINT(Msg(RB_GETBARHEIGHT)); }
};
using CReBarCtrl = CReBarCtrlT<ATL::CWindow>;

template <class TBase>
class CStatusBarCtrlT : public TBase {
  ATL_CTRL_COMMON(CStatusBarCtrlT, STATUSCLASSNAMEW)
  BOOL SetParts(int n, const int* widths) { return BOOL(Msg(SB_SETPARTS, WPARAM(n), LPARAM(widths))); }
  // The pane number sits in the low byte and the drawing type above it, so they can be combined
  // with OR. Pane 2 with SBT_NOBORDERS (0x0100) gives 0x0102.
  BOOL SetText(int pane, const wchar_t* text, int type = 0) {
    return BOOL(Msg(SB_SETTEXTW, WPARAM(pane | type), LPARAM(text)));
  }
  // Simple mode shows one pane across the bar; the parts set up earlier come back when it is
  // turned off.
  BOOL SetSimple(BOOL simple = TRUE) { return BOOL(Msg(SB_SIMPLE, simple)); }
  BOOL GetRect(int pane, RECT* r) const { return BOOL(Msg(SB_GETRECT, WPARAM(pane), LPARAM(r))); }
};
using CStatusBarCtrl = CStatusBarCtrlT<ATL::CWindow>;

template <class TBase>
class CTabCtrlT : public TBase {
  ATL_CTRL_COMMON(CTabCtrlT, WC_TABCONTROLW)
  int GetItemCount() const { return int(Msg(TCM_GETITEMCOUNT)); }
  // The const_cast is there because TCITEMW also serves for reading and so has a non-const text
  // pointer; inserting only reads the text. Returns the new index, or -1 on failure.
  int InsertItem(int i, const wchar_t* text) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(text);
    return int(Msg(TCM_INSERTITEMW, WPARAM(i), LPARAM(&item)));
  }
  BOOL DeleteItem(int i) { return BOOL(Msg(TCM_DELETEITEM, WPARAM(i))); }
  BOOL DeleteAllItems() { return BOOL(Msg(TCM_DELETEALLITEMS)); }
  int GetCurSel() const { return int(Msg(TCM_GETCURSEL)); }
  // Returns the previously selected index. The parent gets no TCN_SELCHANGE, so the caller has to
  // switch the visible page itself.
  int SetCurSel(int i) { return int(Msg(TCM_SETCURSEL, WPARAM(i))); }
  // With larger TRUE, r is a wanted display area and becomes the tab control's window rectangle;
  // with FALSE, it is the window rectangle and becomes the display area.
  void AdjustRect(BOOL larger, RECT* r) { Msg(TCM_ADJUSTRECT, larger, LPARAM(r)); }
  BOOL GetItemRect(int i, RECT* r) const { return BOOL(Msg(TCM_GETITEMRECT, WPARAM(i), LPARAM(r))); }
};
using CTabCtrl = CTabCtrlT<ATL::CWindow>;

template <class TBase>
class CHeaderCtrlT : public TBase {
  ATL_CTRL_COMMON(CHeaderCtrlT, WC_HEADERW)
  int GetItemCount() const { return int(Msg(HDM_GETITEMCOUNT)); }
  // item->mask must be set first; it selects the fields to read, and for text also pszText and
  // cchTextMax are needed.
  BOOL GetItem(int i, HDITEMW* item) const { return BOOL(Msg(HDM_GETITEMW, WPARAM(i), LPARAM(item))); }
  BOOL SetItem(int i, HDITEMW* item) { return BOOL(Msg(HDM_SETITEMW, WPARAM(i), LPARAM(item))); }
};
using CHeaderCtrl = CHeaderCtrlT<ATL::CWindow>;

template <class TBase>
class CTreeViewCtrlT : public TBase {
  ATL_CTRL_COMMON(CTreeViewCtrlT, WC_TREEVIEWW)
  HTREEITEM InsertItem(TVINSERTSTRUCTW* insert) { return reinterpret_cast<HTREEITEM>(Msg(TVM_INSERTITEMW, 0, LPARAM(insert))); }
  HTREEITEM InsertItem(const wchar_t* text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after,
                       LPARAM data = 0) {
    TVINSERTSTRUCTW tvis = {};
    tvis.hParent = parent;
    tvis.hInsertAfter = after;
    // The mask tells the control which fields are filled in; without TVIF_PARAM, for instance,
    // data would be ignored.
    tvis.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    tvis.item.pszText = const_cast<wchar_t*>(text);
    tvis.item.iImage = image;
    tvis.item.iSelectedImage = selectedImage;
    tvis.item.lParam = data;
    return InsertItem(&tvis);
  }
  BOOL DeleteItem(HTREEITEM item) { return BOOL(Msg(TVM_DELETEITEM, 0, LPARAM(item))); }
  // Deleting TVI_ROOT removes the whole tree in one message.
  BOOL DeleteAllItems() { return BOOL(Msg(TVM_DELETEITEM, 0, LPARAM(TVI_ROOT))); }
  BOOL Expand(HTREEITEM item, UINT code = TVE_EXPAND) { return BOOL(Msg(TVM_EXPAND, code, LPARAM(item))); }
  // The other navigation methods go through here with a fixed TVGN_ code. A null result means
  // there is no such item, which ends a loop over siblings or children.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(Msg(TVM_GETNEXTITEM, code, LPARAM(item)));
  }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
  HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
  HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
  // Moves the real selection, while SelectDropTarget below only highlights an item during a drag
  // and leaves the selection alone.
  BOOL SelectItem(HTREEITEM item) { return BOOL(Msg(TVM_SELECTITEM, TVGN_CARET, LPARAM(item))); }
  BOOL SelectDropTarget(HTREEITEM item) { return BOOL(Msg(TVM_SELECTITEM, TVGN_DROPHILITE, LPARAM(item))); }
  BOOL EnsureVisible(HTREEITEM item) { return BOOL(Msg(TVM_ENSUREVISIBLE, 0, LPARAM(item))); }
  BOOL GetItem(TVITEMW* item) const { return BOOL(Msg(TVM_GETITEMW, 0, LPARAM(item))); }
  BOOL SetItem(TVITEMW* item) { return BOOL(Msg(TVM_SETITEMW, 0, LPARAM(item))); }
  // Returns 0 when the item cannot be read, which is the same as stored data of 0.
  DWORD_PTR GetItemData(HTREEITEM item) const {
    TVITEMW tvi = {};
    tvi.mask = TVIF_PARAM;
    tvi.hItem = item;
    return GetItem(&tvi) ? DWORD_PTR(tvi.lParam) : 0;
  }
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data) {
    TVITEMW tvi = {};
    tvi.mask = TVIF_PARAM;
    tvi.hItem = item;
    tvi.lParam = LPARAM(data);
    return SetItem(&tvi);
  }
  BOOL GetItemText(HTREEITEM item, ATL::CStringW& text) const {
    TVITEMW tvi = {};
    tvi.mask = TVIF_TEXT;
    tvi.hItem = item;
    // The limit counts the terminator, so at most 1023 characters are returned and longer text is
    // cut.
    tvi.cchTextMax = 1024;
    tvi.pszText = text.GetBufferSetLength(1024);
    BOOL ok = GetItem(&tvi);
    // Called without a length, so the string measures itself up to the terminator the control
    // wrote; the message does not report how much it copied.
    text.ReleaseBuffer();
    return ok;
  }
  BOOL SetItemText(HTREEITEM item, const wchar_t* text) {
    TVITEMW tvi = {};
    tvi.mask = TVIF_TEXT;
    tvi.hItem = item;
    tvi.pszText = const_cast<wchar_t*>(text);
    return SetItem(&tvi);
  }
  // The result is masked again because the control may return state bits beyond those asked for.
  UINT GetItemState(HTREEITEM item, UINT mask) const { return UINT(Msg(TVM_GETITEMSTATE, WPARAM(item), mask)) & mask; }
  // Only the bits set in mask change. With state 0 and mask TVIS_BOLD, the item loses its bold
  // text and keeps its other states.
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask) {
    TVITEMW tvi = {};
    tvi.mask = TVIF_STATE;
    tvi.hItem = item;
    tvi.state = state;
    tvi.stateMask = mask;
    return SetItem(&tvi);
  }
  // The message expects the item handle in the memory of the rectangle itself, which it then
  // overwrites with the result. FALSE means the item is not visible, for example under a collapsed
  // parent, and r then holds no usable rectangle.
  BOOL GetItemRect(HTREEITEM item, RECT* r, BOOL textOnly) const {
    *reinterpret_cast<HTREEITEM*>(r) = item;
    return BOOL(Msg(TVM_GETITEMRECT, textOnly, LPARAM(r)));
  }
  HTREEITEM HitTest(TVHITTESTINFO* hit) const { return reinterpret_cast<HTREEITEM>(Msg(TVM_HITTEST, 0, LPARAM(hit))); }
  // pt is in client coordinates. flags reports which part was hit, and can be informative even
  // when the returned item is null.
  HTREEITEM HitTest(POINT pt, UINT* flags) const {
    TVHITTESTINFO hit = {};
    hit.pt = pt;
    HTREEITEM item = HitTest(&hit);
    if (flags) *flags = hit.flags;
    return item;
  }
  HIMAGELIST SetImageList(HIMAGELIST list, int type = TVSIL_NORMAL) {
    return reinterpret_cast<HIMAGELIST>(Msg(TVM_SETIMAGELIST, WPARAM(type), LPARAM(list)));
  }
  UINT GetCount() const { return UINT(Msg(TVM_GETCOUNT)); }
  // The tree must have the focus before this is called, or editing fails.
  HWND EditLabel(HTREEITEM item) { return reinterpret_cast<HWND>(Msg(TVM_EDITLABELW, 0, LPARAM(item))); }
  HWND GetEditControl() const { return reinterpret_cast<HWND>(Msg(TVM_GETEDITCONTROL)); }
  BOOL SortChildren(HTREEITEM item) { return BOOL(Msg(TVM_SORTCHILDREN, 0, LPARAM(item))); }
  // The callback receives the lParam values of two items, not their handles, so those must
  // identify the items.
  BOOL SortChildrenCB(TVSORTCB* sort) { return BOOL(Msg(TVM_SORTCHILDRENCB, 0, LPARAM(sort))); }
  // Creates a new image list that the caller has to destroy after the drag.
  HIMAGELIST CreateDragImage(HTREEITEM item) {
    return reinterpret_cast<HIMAGELIST>(Msg(TVM_CREATEDRAGIMAGE, 0, LPARAM(item)));
  }
  // The message takes the mask first and the style second, the reverse of this method's
  // parameters. Only the styles named in mask change.
  DWORD SetExtendedStyle(DWORD style, DWORD mask) { return DWORD(Msg(TVM_SETEXTENDEDSTYLE, mask, style)); }
};
using CTreeViewCtrl = CTreeViewCtrlT<ATL::CWindow>;
// The item-object interface of the original is not offered: the program
// works with HTREEITEM throughout.
template <class TBase>
using CTreeViewCtrlExT = CTreeViewCtrlT<TBase>;
using CTreeViewCtrlEx = CTreeViewCtrlT<ATL::CWindow>;

template <class TBase>
class CListViewCtrlT : public TBase {
  ATL_CTRL_COMMON(CListViewCtrlT, WC_LISTVIEWW)
  int GetItemCount() const { return int(Msg(LVM_GETITEMCOUNT)); }
  int InsertItem(const LVITEMW* item) { return int(Msg(LVM_INSERTITEMW, 0, LPARAM(item))); }
  // A negative image means none: its mask bit is left out, so the -1 in iImage is ignored. Returns
  // the final index, which in a sorted list may differ from i.
  int InsertItem(int i, const wchar_t* text, int image = -1) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
    item.iItem = i;
    item.pszText = const_cast<wchar_t*>(text);
    item.iImage = image;
    return InsertItem(&item);
  }
  int InsertColumn(int i, const wchar_t* text, int format = LVCFMT_LEFT, int width = -1, int subItem = -1) {
    LVCOLUMNW col = {};
    // Width and subItem are optional in the same way; their default of -1 drops the mask bit, and
    // the control ignores the field.
    col.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0) | (subItem >= 0 ? LVCF_SUBITEM : 0);
    col.fmt = format;
    col.pszText = const_cast<wchar_t*>(text);
    col.cx = width;
    col.iSubItem = subItem;
    return int(Msg(LVM_INSERTCOLUMNW, WPARAM(i), LPARAM(&col)));
  }
  BOOL DeleteItem(int i) { return BOOL(Msg(LVM_DELETEITEM, WPARAM(i))); }
  BOOL DeleteAllItems() { return BOOL(Msg(LVM_DELETEALLITEMS)); }
  BOOL GetItem(LVITEMW* item) const { return BOOL(Msg(LVM_GETITEMW, 0, LPARAM(item))); }
  BOOL SetItem(const LVITEMW* item) { return BOOL(Msg(LVM_SETITEMW, 0, LPARAM(item))); }
  // This message takes the item from wParam and only the column and text from the structure, so
  // mask and iItem stay 0.
  BOOL SetItemText(int i, int sub, const wchar_t* text) {
    LVITEMW item = {};
    item.iSubItem = sub;
    item.pszText = const_cast<wchar_t*>(text);
    return BOOL(Msg(LVM_SETITEMTEXTW, WPARAM(i), LPARAM(&item)));
  }
  // Here the message returns the number of characters copied, so ReleaseBuffer gets it directly.
  // The buffer of 1024 includes the terminator, which leaves room for 1023 characters.
  int GetItemText(int i, int sub, ATL::CStringW& text) const {
    LVITEMW item = {};
    item.iSubItem = sub;
    item.cchTextMax = 1024;
    item.pszText = text.GetBufferSetLength(1024);
    int n = int(Msg(LVM_GETITEMTEXTW, WPARAM(i), LPARAM(&item)));
    text.ReleaseBuffer(n);
    return n;
  }
  // As with the tree view, 0 stands both for stored data of 0 and for an item that could not be
  // read.
  DWORD_PTR GetItemData(int i) const {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    return GetItem(&item) ? DWORD_PTR(item.lParam) : 0;
  }
  BOOL SetItemData(int i, DWORD_PTR data) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    item.lParam = LPARAM(data);
    return SetItem(&item);
  }
  UINT GetItemState(int i, UINT mask) const { return UINT(Msg(LVM_GETITEMSTATE, WPARAM(i), mask)); }
  // An index of -1 applies the change to all items, which SelectItem uses to clear the selection.
  BOOL SetItemState(int i, UINT state, UINT mask) {
    LVITEMW item = {};
    item.state = state;
    item.stateMask = mask;
    return BOOL(Msg(LVM_SETITEMSTATE, WPARAM(i), LPARAM(&item)));
  }
  // Bits 12 to 15 hold the number of the state image: 1 is an empty box, 2 a checked one. 0x2000
  // gives 2, then 1, so TRUE; 0x1000 gives 0, so FALSE. Without check boxes the value is 0, and
  // the unsigned subtraction wraps to a large number, which is also FALSE.
  BOOL GetCheckState(int i) const { return ((GetItemState(i, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1; }
  // INDEXTOSTATEIMAGEMASK moves the image number up to bits 12 to 15: 2 becomes 0x2000 and 1
  // becomes 0x1000, matching GetCheckState.
  BOOL SetCheckState(int i, BOOL check) { return SetItemState(i, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK); }
  // The search starts after item i, so -1 includes the first item; -1 as a result means that no
  // further item has the asked flags. Passing the last result back in walks through a multiple
  // selection.
  int GetNextItem(int i, int flags) const { return int(Msg(LVM_GETNEXTITEM, WPARAM(i), MAKELPARAM(flags, 0))); }
  int GetSelectedIndex() const { return GetNextItem(-1, LVNI_SELECTED); }
  UINT GetSelectedCount() const { return UINT(Msg(LVM_GETSELECTEDCOUNT)); }
  // A negative index deselects everything but leaves the focus where it is. Otherwise the item
  // gets both selection and focus and is scrolled into view; in a multiple-selection list, items
  // selected earlier stay selected.
  BOOL SelectItem(int i) {
    if (i < 0) return SetItemState(-1, 0, LVIS_SELECTED);
    return SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED) && EnsureVisible(i, FALSE);
  }
  BOOL EnsureVisible(int i, BOOL partialOk) { return BOOL(Msg(LVM_ENSUREVISIBLE, WPARAM(i), MAKELPARAM(partialOk, 0))); }
  BOOL GetItemRect(int i, RECT* r, UINT code) const {
    // The message reads the wanted part (an LVIR_ code) from left before it writes the rectangle
    // there.
    r->left = LONG(code);
    return BOOL(Msg(LVM_GETITEMRECT, WPARAM(i), LPARAM(r)));
  }
  int HitTest(LVHITTESTINFO* hit) const { return int(Msg(LVM_HITTEST, 0, LPARAM(hit))); }
  int HitTest(POINT pt, UINT* flags) const {
    LVHITTESTINFO hit = {};
    hit.pt = pt;
    int i = HitTest(&hit);
    if (flags) *flags = hit.flags;
    return i;
  }
  // Returns the previous list. Without the LVS_SHAREIMAGELISTS style the list view destroys its
  // image lists along with itself, so a list owned by CImageList needs that style or a Detach.
  HIMAGELIST SetImageList(HIMAGELIST list, int type) {
    return reinterpret_cast<HIMAGELIST>(Msg(LVM_SETIMAGELIST, WPARAM(type), LPARAM(list)));
  }
  // A mask of 0 means that style replaces the whole set; with a mask, only the named styles
  // change.
  DWORD SetExtendedListViewStyle(DWORD style, DWORD mask = 0) {
    return DWORD(Msg(LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style));
  }
  DWORD GetExtendedListViewStyle() const { return DWORD(Msg(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  BOOL SetColumnWidth(int col, int width) { return BOOL(Msg(LVM_SETCOLUMNWIDTH, WPARAM(col), MAKELPARAM(width, 0))); }
  int GetColumnWidth(int col) const { return int(Msg(LVM_GETCOLUMNWIDTH, WPARAM(col))); }
  // In a virtual list (LVS_OWNERDATA) this sets the number of items shown; in an ordinary list it
  // only reserves memory ahead of many insertions.
  BOOL SetItemCount(int n) { return BOOL(Msg(LVM_SETITEMCOUNT, WPARAM(n))); }
  // compare receives the lParam values of two items and then data. Items therefore need distinct
  // item data, and their indexes change with the sort.
  BOOL SortItems(PFNLVCOMPARE compare, LPARAM data) { return BOOL(Msg(LVM_SORTITEMS, WPARAM(data), LPARAM(compare))); }
  int GetTopIndex() const { return int(Msg(LVM_GETTOPINDEX)); }
  int GetCountPerPage() const { return int(Msg(LVM_GETCOUNTPERPAGE)); }
  // Only marks the items as needing a repaint; they are drawn with the next WM_PAINT, or at once
  // after UpdateWindow.
  BOOL RedrawItems(int first, int last) { return BOOL(Msg(LVM_REDRAWITEMS, WPARAM(first), LPARAM(last))); }
  HWND GetHeader() const { return reinterpret_cast<HWND>(Msg(LVM_GETHEADER)); }
};
using CListViewCtrl = CListViewCtrlT<ATL::CWindow>;

// An owning image list.
class CImageList {
 public:
  // Takes ownership of h, so nothing else may destroy it unless Detach is called first.
  CImageList(HIMAGELIST h = nullptr) : m_hImageList(h) {}
  // A copy would leave two owners destroying the same list.
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  ~CImageList() { Destroy(); }
  operator HIMAGELIST() const { return m_hImageList; }
  bool IsNull() const { return m_hImageList == nullptr; }
  void Attach(HIMAGELIST h) {
    // Attaching the handle already held must not destroy it, since it is stored again on the next
    // line.
    if (m_hImageList != h) Destroy();
    m_hImageList = h;
  }
  HIMAGELIST Detach() {
    HIMAGELIST h = m_hImageList;
    m_hImageList = nullptr;
    return h;
  }
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
    // The new list is created before Attach drops the old one. If creation fails, null is
    // attached, so the old list is gone and the object is empty.
    Attach(::ImageList_Create(cx, cy, flags, initial, grow));
    return m_hImageList != nullptr;
  }
  BOOL Destroy() {
    if (!m_hImageList) return FALSE;
    BOOL ok = ::ImageList_Destroy(m_hImageList);
    // Cleared so that a second Destroy, or the destructor, does not free the list again.
    m_hImageList = nullptr;
    return ok;
  }
  // The list copies the images, so the caller still owns both bitmaps. A bitmap wider than one
  // image adds several; the index of the first is returned, or -1 on failure.
  int Add(HBITMAP bmp, HBITMAP mask = nullptr) { return ::ImageList_Add(m_hImageList, bmp, mask); }
  // Pixels of the colour mask become transparent, so no separate mask bitmap is needed. The list
  // must have been created with ILC_MASK for this to take effect.
  int Add(HBITMAP bmp, COLORREF mask) { return ::ImageList_AddMasked(m_hImageList, bmp, mask); }
  int AddIcon(HICON icon) { return ::ImageList_AddIcon(m_hImageList, icon); }
  BOOL Replace(int i, HBITMAP bmp, HBITMAP mask) { return ::ImageList_Replace(m_hImageList, i, bmp, mask); }
  // The images behind i move down by one, so indexes stored elsewhere need adjusting.
  BOOL Remove(int i) { return ::ImageList_Remove(m_hImageList, i); }
  BOOL RemoveAll() { return ::ImageList_RemoveAll(m_hImageList); }
  int GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
  BOOL GetIconSize(int& cx, int& cy) const { return ::ImageList_GetIconSize(m_hImageList, &cx, &cy); }
  BOOL Draw(HDC dc, int i, int x, int y, UINT style) { return ::ImageList_Draw(m_hImageList, i, dc, x, y, style); }
  COLORREF SetBkColor(COLORREF c) { return ::ImageList_SetBkColor(m_hImageList, c); }
  // Builds a new icon from the image; the caller has to free it with DestroyIcon.
  HICON GetIcon(int i, UINT flags = ILD_NORMAL) const { return ::ImageList_GetIcon(m_hImageList, i, flags); }

  HIMAGELIST m_hImageList;
};

// ---------------------------------------------------------------------------
// The standard edit command ids and a mix-in that carries them out on an
// edit control (T is the edit window); chain it with CHAIN_MSG_MAP_ALT.
enum : WORD {
  ID_EDIT_CLEAR = 0xE120,
  ID_EDIT_CLEAR_ALL = 0xE121,
  ID_EDIT_COPY = 0xE122,
  ID_EDIT_CUT = 0xE123,
  // CEditCommands has no entry for find, replace or redo, so a window that offers these commands
  // handles them itself.
  ID_EDIT_FIND = 0xE124,
  ID_EDIT_PASTE = 0xE125,
  ID_EDIT_REPLACE = 0xE129,
  ID_EDIT_SELECT_ALL = 0xE12A,
  ID_EDIT_UNDO = 0xE12B,
  ID_EDIT_REDO = 0xE12C,
};

// T must derive from CEditCommands<T> and have an m_hWnd member: the methods cast this to T to
// reach the window. The class therefore needs no handle of its own.
template <class T>
class CEditCommands {
 public:
  // The handlers sit in alternate map 1 and the default map is empty, so chaining must name map 1
  // or no command arrives here.
  BEGIN_MSG_MAP(CEditCommands)
  ALT_MSG_MAP(1)
  COMMAND_ID_HANDLER(ID_EDIT_CLEAR, OnEditClear)
  COMMAND_ID_HANDLER(ID_EDIT_CLEAR_ALL, OnEditClearAll)
  COMMAND_ID_HANDLER(ID_EDIT_COPY, OnEditCopy)
  COMMAND_ID_HANDLER(ID_EDIT_CUT, OnEditCut)
  COMMAND_ID_HANDLER(ID_EDIT_PASTE, OnEditPaste)
  COMMAND_ID_HANDLER(ID_EDIT_SELECT_ALL, OnEditSelectAll)
  COMMAND_ID_HANDLER(ID_EDIT_UNDO, OnEditUndo)
  END_MSG_MAP()

  LRESULT OnEditClear(WORD, WORD, HWND, BOOL&) { return Send(WM_CLEAR); }
  LRESULT OnEditClearAll(WORD, WORD, HWND, BOOL&) {
    // WM_CLEAR deletes just the selection, so the whole text is selected first.
    Send(EM_SETSEL, 0, -1);
    return Send(WM_CLEAR);
  }
  LRESULT OnEditCopy(WORD, WORD, HWND, BOOL&) { return Send(WM_COPY); }
  LRESULT OnEditCut(WORD, WORD, HWND, BOOL&) { return Send(WM_CUT); }
  LRESULT OnEditPaste(WORD, WORD, HWND, BOOL&) { return Send(WM_PASTE); }
  LRESULT OnEditSelectAll(WORD, WORD, HWND, BOOL&) { return Send(EM_SETSEL, 0, -1); }
  LRESULT OnEditUndo(WORD, WORD, HWND, BOOL&) { return Send(EM_UNDO); }

  BOOL CanCut() const { return HasSelection(); }
  BOOL CanCopy() const { return HasSelection(); }
  BOOL CanClear() const { return HasSelection(); }
  // Asks for the text length, so select-all is offered as soon as there is text, whether or not it
  // is already selected.
  BOOL CanSelectAll() const { return ::GetWindowTextLengthW(static_cast<const T*>(this)->m_hWnd) > 0; }
  BOOL CanUndo() const { return BOOL(::SendMessageW(static_cast<const T*>(this)->m_hWnd, EM_CANUNDO, 0, 0)); }
  // Windows converts between its text formats on request, so this is also true when another
  // program has placed only ANSI text on the clipboard.
  BOOL CanPaste() const { return ::IsClipboardFormatAvailable(CF_UNICODETEXT); }

 private:
  // Returns 0, the result for a handled command, instead of the control's own answer; the On
  // handlers pass it on as their result.
  LRESULT Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    ::SendMessageW(static_cast<T*>(this)->m_hWnd, msg, wp, lp);
    return 0;
  }
  BOOL HasSelection() const {
    // The pointer form of EM_GETSEL is used, so positions above 65535 compare correctly. Equal
    // ends mean a bare caret, and cut, copy and clear are then reported as unavailable.
    DWORD start = 0, end = 0;
    ::SendMessageW(static_cast<const T*>(this)->m_hWnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    return start != end;
  }
};

}  // namespace WTL

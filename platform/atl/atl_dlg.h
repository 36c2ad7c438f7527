// Dialogs: modal and modeless dialog implementations, the simple dialog,
// dialog data exchange (DDX) with validation, dialog resizing, property
// sheets and pages (wizards too), the Explorer-style file dialog and the
// colour dialog. Every modal run asks qm::seams::AnswerModal first, so a
// test's hook answers instead of a person.
#pragma once

#include "atl/atl_base.h"
#include "atl/atl_coll.h"
#include "atl/atl_string.h"
#include "atl/atl_win.h"
#include "seams/seams.h"

#include <commctrl.h>
#include <commdlg.h>
#include <prsht.h>

#include <cfloat>
#include <cwchar>

namespace ATL {

template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot<TBase> {
 public:
  virtual DLGPROC GetDialogProc() { return detail::DialogProc; }
  // Called after the last message (WM_NCDESTROY); the object may delete itself.
  virtual void OnFinalMessage(HWND) {}

  // Modal run of a dialog template from resources or memory. Returns the
  // EndDialog value, -1 when the dialog could not be made, or the answer of
  // the modal seam when a hook gives one.
  INT_PTR RunModal(HINSTANCE instance, const wchar_t* templateName, HWND parent, LPARAM initParam) {
    INT_PTR answer = 0;
    if (qm::seams::AnswerModal(L"DialogBox", parent, &answer)) return answer;
    detail::SetCreatingObject(this);
    INT_PTR result = ::DialogBoxParamW(instance, templateName, parent, GetDialogProc(), initParam);
    detail::TakeCreatingObject();
    this->m_hWnd = nullptr;
    return result;
  }
  INT_PTR RunModalIndirect(const DLGTEMPLATE* tmpl, HWND parent, LPARAM initParam) {
    INT_PTR answer = 0;
    if (qm::seams::AnswerModal(L"DialogBox", parent, &answer)) return answer;
    detail::SetCreatingObject(this);
    INT_PTR result = ::DialogBoxIndirectParamW(AtlResourceInstance(), tmpl, parent, GetDialogProc(), initParam);
    detail::TakeCreatingObject();
    this->m_hWnd = nullptr;
    return result;
  }
  HWND CreateModeless(HINSTANCE instance, const wchar_t* templateName, HWND parent, LPARAM initParam) {
    detail::SetCreatingObject(this);
    HWND hWnd = ::CreateDialogParamW(instance, templateName, parent, GetDialogProc(), initParam);
    detail::TakeCreatingObject();
    return hWnd;
  }
  HWND CreateModelessIndirect(const DLGTEMPLATE* tmpl, HWND parent, LPARAM initParam) {
    detail::SetCreatingObject(this);
    HWND hWnd = ::CreateDialogIndirectParamW(AtlResourceInstance(), tmpl, parent, GetDialogProc(), initParam);
    detail::TakeCreatingObject();
    return hWnd;
  }

 protected:
  INT_PTR RouteMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    MSG msg = {hWnd, uMsg, wParam, lParam, 0, {0, 0}};
    const MSG* outer = this->m_pCurrentMsg;
    this->m_pCurrentMsg = &msg;
    LRESULT result = 0;
    BOOL handled = this->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, result, 0);
    this->m_pCurrentMsg = outer;
    INT_PTR ret = detail::DialogResult(hWnd, uMsg, handled, result);
    if (uMsg == WM_NCDESTROY) this->m_bDestroyed = true;
    if (this->m_bDestroyed && outer == nullptr) {
      detail::UnregisterObject(hWnd);
      this->m_hWnd = nullptr;
      this->m_bDestroyed = false;
      OnFinalMessage(hWnd);
    }
    return ret;
  }
};
using CDialogImplBase = CDialogImplBaseT<CWindow>;

// T names its template with `enum { IDD = ... };`.
template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase> {
 public:
  INT_PTR DoModal(HWND parent = ::GetActiveWindow(), LPARAM initParam = 0) {
    return this->RunModal(AtlResourceInstance(), MAKEINTRESOURCEW(T::IDD), parent, initParam);
  }
  HWND Create(HWND parent, LPARAM initParam = 0) {
    return this->CreateModeless(AtlResourceInstance(), MAKEINTRESOURCEW(T::IDD), parent, initParam);
  }
  BOOL EndDialog(int result) { return ::EndDialog(this->m_hWnd, result); }
};

// A dialog with no class of its own: ends on IDOK..IDNO with that id;
// centred on its parent when bCenter.
template <WORD t_wDlgTemplateID, BOOL t_bCenter = TRUE>
class CSimpleDialog : public CDialogImplBase {
 public:
  enum { IDD = t_wDlgTemplateID };
  INT_PTR DoModal(HWND parent = ::GetActiveWindow()) {
    return RunModal(AtlResourceInstance(), MAKEINTRESOURCEW(IDD), parent, 0);
  }

  BEGIN_MSG_MAP(CSimpleDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_RANGE_HANDLER(IDOK, IDNO, OnCloseCmd)
  END_MSG_MAP()

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    ExecuteDlgInit(IDD);
    if (t_bCenter) CenterWindow(GetParent());
    return TRUE;
  }
  LRESULT OnCloseCmd(WORD, WORD id, HWND, BOOL&) {
    ::EndDialog(m_hWnd, id);
    return 0;
  }
};

// ---------------------------------------------------------------------------
// Dialog data exchange. BEGIN_DDX_MAP defines DoDataExchange(save, id):
// save FALSE writes members into controls, TRUE reads and validates them;
// the first failure stops the exchange and returns FALSE.
enum _XDataType { ddxDataNull = 0, ddxDataText, ddxDataInt, ddxDataFloat, ddxDataDouble };

struct _XData {
  _XDataType nDataType;
  union {
    struct {
      int nLength;
      int nMaxLength;
    } textData;
    struct {
      long nVal;
      long nMin;
      long nMax;
    } intData;
    struct {
      double nVal;
      double nMin;
      double nMax;
    } floatData;
  };
};

#define BEGIN_DDX_MAP(thisClass)                                            \
  BOOL DoDataExchange(BOOL bSaveAndValidate = FALSE, UINT nCtlID = UINT(-1)) { \
    (void)bSaveAndValidate;                                                 \
    (void)nCtlID;
#define ATL_DDX_ENTRY(nID, call)                     \
  if (nCtlID == UINT(-1) || nCtlID == UINT(nID)) {   \
    if (!(call)) return FALSE;                       \
  }
#define DDX_TEXT(nID, var) ATL_DDX_ENTRY(nID, this->DDX_Text(nID, var, sizeof(var), bSaveAndValidate))
#define DDX_TEXT_LEN(nID, var, len) \
  ATL_DDX_ENTRY(nID, this->DDX_Text(nID, var, sizeof(var), bSaveAndValidate, TRUE, len))
#define DDX_INT(nID, var) ATL_DDX_ENTRY(nID, this->DDX_Int(nID, var, TRUE, bSaveAndValidate))
#define DDX_INT_RANGE(nID, var, min, max) \
  ATL_DDX_ENTRY(nID, this->DDX_Int(nID, var, TRUE, bSaveAndValidate, TRUE, min, max))
#define DDX_UINT(nID, var) ATL_DDX_ENTRY(nID, this->DDX_Int(nID, var, FALSE, bSaveAndValidate))
#define DDX_UINT_RANGE(nID, var, min, max) \
  ATL_DDX_ENTRY(nID, this->DDX_Int(nID, var, FALSE, bSaveAndValidate, TRUE, min, max))
#define DDX_FLOAT(nID, var) ATL_DDX_ENTRY(nID, this->DDX_Float(nID, var, bSaveAndValidate))
#define DDX_FLOAT_RANGE(nID, var, min, max) \
  ATL_DDX_ENTRY(nID, this->DDX_Float(nID, var, bSaveAndValidate, TRUE, min, max))
#define DDX_FLOAT_P(nID, var, precision) \
  ATL_DDX_ENTRY(nID, this->DDX_Float(nID, var, bSaveAndValidate, FALSE, 0, 0, precision))
#define DDX_FLOAT_P_RANGE(nID, var, min, max, precision) \
  ATL_DDX_ENTRY(nID, this->DDX_Float(nID, var, bSaveAndValidate, TRUE, min, max, precision))
#define DDX_CHECK(nID, var) ATL_DDX_ENTRY(nID, (this->DDX_Check(nID, var, bSaveAndValidate), true))
#define DDX_RADIO(nID, var) ATL_DDX_ENTRY(nID, (this->DDX_Radio(nID, var, bSaveAndValidate), true))
#define DDX_CONTROL(nID, obj) \
  ATL_DDX_ENTRY(nID, (bSaveAndValidate || (obj).m_hWnd || (obj).SubclassWindow(this->GetDlgItem(nID))))
#define DDX_CONTROL_HANDLE(nID, obj) \
  ATL_DDX_ENTRY(nID, (bSaveAndValidate || (obj).m_hWnd || ((obj) = this->GetDlgItem(nID), true)))
#define END_DDX_MAP() \
  return TRUE;        \
  }

// Non-template helpers of the exchange (atl_dlg.cpp).
bool AtlDdxReadDouble(HWND dialog, UINT id, double& value);
void AtlDdxWriteDouble(HWND dialog, UINT id, double value, int precision);
int AtlDdxRadioIndex(HWND dialog, UINT firstId);
void AtlDdxSetRadio(HWND dialog, UINT firstId, int index);

template <class T>
class CWinDataExchange {
 public:
  // Reading a control failed (not a number, ...): beep, focus the control.
  void OnDataExchangeError(UINT nCtrlID, BOOL /*bSave*/) {
    ::MessageBeep(MB_OK);
    ::SetFocus(::GetDlgItem(static_cast<T*>(this)->m_hWnd, nCtrlID));
  }
  // A value outside its range or a text too long: beep, focus the control.
  void OnDataValidateError(UINT nCtrlID, BOOL /*bSave*/, _XData& /*data*/) {
    ::MessageBeep(MB_OK);
    ::SetFocus(::GetDlgItem(static_cast<T*>(this)->m_hWnd, nCtrlID));
  }

  // Text into a fixed buffer of cbBuffer bytes: a text that does not fit (or
  // exceeds maxChars when validating) fails.
  BOOL DDX_Text(UINT id, wchar_t* buffer, int cbBuffer, BOOL save, BOOL validate = FALSE, int maxChars = 0) {
    T* pT = static_cast<T*>(this);
    HWND ctrl = ::GetDlgItem(pT->m_hWnd, id);
    int capacity = cbBuffer / int(sizeof(wchar_t));
    if (!save) return ::SetWindowTextW(ctrl, buffer);
    int length = ::GetWindowTextLengthW(ctrl);
    int limit = validate && maxChars > 0 && maxChars < capacity ? maxChars : capacity - 1;
    if (length > limit) {
      _XData data;
      data.nDataType = ddxDataText;
      data.textData.nLength = length;
      data.textData.nMaxLength = limit;
      pT->OnDataValidateError(id, save, data);
      return FALSE;
    }
    ::GetWindowTextW(ctrl, buffer, capacity);
    return TRUE;
  }
  BOOL DDX_Text(UINT id, CStringW& text, int /*cbSize*/, BOOL save, BOOL validate = FALSE, int maxChars = 0) {
    T* pT = static_cast<T*>(this);
    HWND ctrl = ::GetDlgItem(pT->m_hWnd, id);
    if (!save) return ::SetWindowTextW(ctrl, text);
    CWindow(ctrl).GetWindowText(text);
    if (validate && maxChars > 0 && text.GetLength() > maxChars) {
      _XData data;
      data.nDataType = ddxDataText;
      data.textData.nLength = text.GetLength();
      data.textData.nMaxLength = maxChars;
      pT->OnDataValidateError(id, save, data);
      return FALSE;
    }
    return TRUE;
  }

  template <class Type>
  BOOL DDX_Int(UINT id, Type& value, BOOL isSigned, BOOL save, BOOL validate = FALSE, Type min = 0, Type max = 0) {
    T* pT = static_cast<T*>(this);
    if (!save) return ::SetDlgItemInt(pT->m_hWnd, id, UINT(value), isSigned);
    BOOL ok = FALSE;
    UINT read = ::GetDlgItemInt(pT->m_hWnd, id, &ok, isSigned);
    if (!ok) {
      pT->OnDataExchangeError(id, save);
      return FALSE;
    }
    Type v = isSigned ? Type(int(read)) : Type(read);
    if (validate && (v < min || v > max)) {
      _XData data;
      data.nDataType = ddxDataInt;
      data.intData.nVal = long(v);
      data.intData.nMin = long(min);
      data.intData.nMax = long(max);
      pT->OnDataValidateError(id, save, data);
      return FALSE;
    }
    value = v;
    return TRUE;
  }

  // Written with "%.*g" (precision: FLT_DIG for float, DBL_DIG for double
  // unless given); read as a whole number text and checked against the range.
  template <class Type>
  BOOL DDX_Float(UINT id, Type& value, BOOL save, BOOL validate = FALSE, Type min = 0, Type max = 0,
                 int precision = sizeof(Type) == sizeof(float) ? FLT_DIG : DBL_DIG) {
    T* pT = static_cast<T*>(this);
    if (!save) {
      AtlDdxWriteDouble(pT->m_hWnd, id, double(value), precision);
      return TRUE;
    }
    double read = 0;
    if (!AtlDdxReadDouble(pT->m_hWnd, id, read)) {
      pT->OnDataExchangeError(id, save);
      return FALSE;
    }
    if (validate && (read < double(min) || read > double(max))) {
      _XData data;
      data.nDataType = sizeof(Type) == sizeof(float) ? ddxDataFloat : ddxDataDouble;
      data.floatData.nVal = read;
      data.floatData.nMin = double(min);
      data.floatData.nMax = double(max);
      pT->OnDataValidateError(id, save, data);
      return FALSE;
    }
    value = Type(read);
    return TRUE;
  }

  // A value outside 0..2 is written as 0 (unchecked).
  void DDX_Check(UINT id, int& value, BOOL save) {
    HWND dlg = static_cast<T*>(this)->m_hWnd;
    if (save) {
      value = int(::IsDlgButtonChecked(dlg, id));
    } else {
      if (value < 0 || value > 2) value = 0;
      ::CheckDlgButton(dlg, id, UINT(value));
    }
  }
  void DDX_Check(UINT id, bool& value, BOOL save) {
    int v = value ? 1 : 0;
    DDX_Check(id, v, save);
    if (save) value = v == 1;
  }
  // The index of the checked button among the radio buttons of the group
  // that starts at id; -1 when none is checked.
  void DDX_Radio(UINT id, int& value, BOOL save) {
    HWND dlg = static_cast<T*>(this)->m_hWnd;
    if (save) {
      value = AtlDdxRadioIndex(dlg, id);
    } else {
      AtlDdxSetRadio(dlg, id, value);
    }
  }
};

// ---------------------------------------------------------------------------
// Dialog resizing: controls move or grow by the change of the client size
// since DlgResize_Init.
#define DLSZ_SIZE_X 0x00000001
#define DLSZ_SIZE_Y 0x00000002
#define DLSZ_MOVE_X 0x00000004
#define DLSZ_MOVE_Y 0x00000008
#define DLSZ_REPAINT 0x00000010

struct _AtlDlgResizeMap {
  int m_nCtlID;
  DWORD m_dwResizeFlags;
};

#define BEGIN_DLGRESIZE_MAP(thisClass)                             \
  static const ATL::_AtlDlgResizeMap* GetDlgResizeMap() {          \
    static const ATL::_AtlDlgResizeMap theMap[] = {
#define DLGRESIZE_CONTROL(id, flags) {id, flags},
#define END_DLGRESIZE_MAP() \
  { -1, 0 }                 \
  }                         \
  ;                         \
  return theMap;            \
  }

// The size grip's control id.
constexpr int kDlgResizeGripId = 0xE801;

template <class T>
class CDialogResize {
 public:
  struct _AtlDlgResizeData {
    int m_nCtlID;
    DWORD m_dwResizeFlags;
    RECT m_rect;
  };

  // Remembers every mapped control's rectangle and the client size; with
  // useMinTrackSize the dialog cannot become smaller than it is now.
  void DlgResize_Init(bool addGripper = true, bool useMinTrackSize = true, DWORD forceStyle = WS_CLIPCHILDREN) {
    T* pT = static_cast<T*>(this);
    DWORD style = pT->GetStyle();
    if (forceStyle) pT->ModifyStyle(0, forceStyle);
    if (!(style & WS_CHILD) && !(style & WS_THICKFRAME)) pT->ModifyStyle(0, WS_THICKFRAME, SWP_FRAMECHANGED);
    RECT client;
    pT->GetClientRect(&client);
    m_sizeDialog.cx = client.right;
    m_sizeDialog.cy = client.bottom;
    m_bGripper = false;
    if (addGripper && !::GetDlgItem(pT->m_hWnd, kDlgResizeGripId)) {
      int cx = ::GetSystemMetrics(SM_CXVSCROLL), cy = ::GetSystemMetrics(SM_CYHSCROLL);
      HWND grip = ::CreateWindowExW(0, L"SCROLLBAR", nullptr,
                                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEBOX | SBS_SIZEGRIP |
                                        SBS_SIZEBOXBOTTOMRIGHTALIGN,
                                    client.right - cx, client.bottom - cy, cx, cy, pT->m_hWnd,
                                    reinterpret_cast<HMENU>(INT_PTR(kDlgResizeGripId)), AtlModuleInstance(), nullptr);
      m_bGripper = grip != nullptr;
    }
    m_arrData.RemoveAll();
    for (const _AtlDlgResizeMap* e = T::GetDlgResizeMap(); e->m_nCtlID != -1; ++e) AddControl(e->m_nCtlID, e->m_dwResizeFlags);
    if (m_bGripper) AddControl(kDlgResizeGripId, DLSZ_MOVE_X | DLSZ_MOVE_Y);
    if (useMinTrackSize) {
      RECT window;
      pT->GetWindowRect(&window);
      m_ptMinTrackSize.x = window.right - window.left;
      m_ptMinTrackSize.y = window.bottom - window.top;
    }
  }

  void DlgResize_UpdateLayout(int cx, int cy) {
    T* pT = static_cast<T*>(this);
    int dx = cx - m_sizeDialog.cx, dy = cy - m_sizeDialog.cy;
    for (int i = 0; i < m_arrData.GetSize(); i++) {
      const _AtlDlgResizeData& d = m_arrData[i];
      RECT r = d.m_rect;
      DWORD f = d.m_dwResizeFlags;
      if (f & DLSZ_SIZE_X) r.right += dx;
      if (f & DLSZ_SIZE_Y) r.bottom += dy;
      if (f & DLSZ_MOVE_X) { r.left += dx; r.right += dx; }
      if (f & DLSZ_MOVE_Y) { r.top += dy; r.bottom += dy; }
      HWND ctrl = ::GetDlgItem(pT->m_hWnd, d.m_nCtlID);
      ::SetWindowPos(ctrl, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      if (f & DLSZ_REPAINT) ::InvalidateRect(ctrl, nullptr, TRUE);
    }
  }

  BEGIN_MSG_MAP(CDialogResize)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
  END_MSG_MAP()

  LRESULT OnSize(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    T* pT = static_cast<T*>(this);
    if (m_bGripper) {
      HWND grip = ::GetDlgItem(pT->m_hWnd, kDlgResizeGripId);
      ::ShowWindow(grip, wParam == SIZE_MAXIMIZED ? SW_HIDE : SW_SHOWNOACTIVATE);
    }
    if (wParam != SIZE_MINIMIZED) pT->DlgResize_UpdateLayout(LOWORD(lParam), HIWORD(lParam));
    return 0;
  }
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    if (m_ptMinTrackSize.x == -1) {
      bHandled = FALSE;
      return 0;
    }
    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = m_ptMinTrackSize;
    return 0;
  }

  CSimpleArray<_AtlDlgResizeData> m_arrData;
  SIZE m_sizeDialog = {0, 0};
  POINT m_ptMinTrackSize = {-1, -1};
  bool m_bGripper = false;

 private:
  void AddControl(int id, DWORD flags) {
    T* pT = static_cast<T*>(this);
    HWND ctrl = ::GetDlgItem(pT->m_hWnd, id);
    if (!ctrl) return;
    _AtlDlgResizeData d = {id, flags, {}};
    ::GetWindowRect(ctrl, &d.m_rect);
    ::MapWindowPoints(nullptr, pT->m_hWnd, reinterpret_cast<POINT*>(&d.m_rect), 2);
    m_arrData.Add(d);
  }
};

// ---------------------------------------------------------------------------
// Wine's wizard shows Finish in place of Next but leaves Next the default
// button, and no focus when Next had it: Enter and Space then do nothing on
// a last page. A page that shows Finish makes it the default and gives it
// the focus that the sheet lost (or a hidden or disabled control holds).
UINT WizardFinishShownMessage();
void MakeWizardFinishTheDefault(HWND sheet);

// ---------------------------------------------------------------------------
// Property pages. T names its template with `enum { IDD = ... };` (or sets
// m_psp.pResource with PSP_DLGINDIRECT). Overridables, called through T:
// OnSetActive, OnKillActive, OnApply (false keeps the sheet open on this
// page), OnReset, OnQueryCancel, OnWizardBack/OnWizardNext (0: the next page,
// -1: stay, else a template id), OnWizardFinish (false: stay), OnHelp.
template <class T, class TBase = CWindow>
class CPropertyPageImpl : public CDialogImplBaseT<TBase> {
 public:
  PROPSHEETPAGEW m_psp;

  explicit CPropertyPageImpl(_U_STRINGorID title = static_cast<const wchar_t*>(nullptr)) {
    memset(&m_psp, 0, sizeof(m_psp));
    m_psp.dwSize = sizeof(m_psp);
    m_psp.dwFlags = PSP_USECALLBACK;
    m_psp.hInstance = AtlResourceInstance();
    m_psp.pszTemplate = MAKEINTRESOURCEW(T::IDD);
    m_psp.pfnDlgProc = detail::PageDialogProc;
    m_psp.pfnCallback = nullptr;
    m_psp.lParam = reinterpret_cast<LPARAM>(static_cast<detail::WindowObject*>(this));
    SetTitle(title);
  }
  operator PROPSHEETPAGEW*() { return &m_psp; }
  HPROPSHEETPAGE Create() { return ::CreatePropertySheetPageW(&m_psp); }

  void SetTitle(_U_STRINGorID title) {
    m_psp.pszTitle = title.m_lpstr;
    if (title.m_lpstr) {
      m_psp.dwFlags |= PSP_USETITLE;
    } else {
      m_psp.dwFlags &= ~DWORD(PSP_USETITLE);
    }
  }
  HWND GetPropertySheet() const { return ::GetParent(this->m_hWnd); }
  void SetModified(BOOL changed = TRUE) {
    ::SendMessageW(GetPropertySheet(), changed ? PSM_CHANGED : PSM_UNCHANGED, WPARAM(this->m_hWnd), 0);
  }
  void SetWizardButtons(DWORD flags) {
    ::PostMessageW(GetPropertySheet(), PSM_SETWIZBUTTONS, 0, flags);
    // Queued behind the change of the buttons, which the sheet makes later.
    if (flags & PSWIZB_FINISH) ::PostMessageW(this->m_hWnd, WizardFinishShownMessage(), 0, 0);
  }
  void CancelToClose() { ::SendMessageW(GetPropertySheet(), PSM_CANCELTOCLOSE, 0, 0); }

  BOOL OnSetActive() { return TRUE; }
  BOOL OnKillActive() { return TRUE; }
  BOOL OnApply() { return TRUE; }
  void OnReset() {}
  BOOL OnQueryCancel() { return TRUE; }
  int OnWizardBack() { return 0; }
  int OnWizardNext() { return 0; }
  BOOL OnWizardFinish() { return TRUE; }
  void OnHelp() {}

  BEGIN_MSG_MAP(CPropertyPageImpl)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  MESSAGE_HANDLER(WizardFinishShownMessage(), OnWizardFinishShown)
  END_MSG_MAP()

  LRESULT OnWizardFinishShown(UINT, WPARAM, LPARAM, BOOL&) {
    MakeWizardFinishTheDefault(GetPropertySheet());
    return 0;
  }

  // Notifications come from the sheet (the page's parent).
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
    if (nm->hwndFrom != GetPropertySheet()) {
      bHandled = FALSE;
      return 0;
    }
    T* pT = static_cast<T*>(this);
    switch (nm->code) {
      case PSN_SETACTIVE: return pT->OnSetActive() ? 0 : -1;
      case PSN_KILLACTIVE: return !pT->OnKillActive();
      case PSN_APPLY: return pT->OnApply() ? PSNRET_NOERROR : PSNRET_INVALID;
      case PSN_RESET: pT->OnReset(); return 0;
      case PSN_QUERYCANCEL: return !pT->OnQueryCancel();
      case PSN_WIZBACK: return pT->OnWizardBack();
      case PSN_WIZNEXT: return pT->OnWizardNext();
      case PSN_WIZFINISH: return !pT->OnWizardFinish();
      case PSN_HELP: pT->OnHelp(); return 0;
      default: bHandled = FALSE; return 0;
    }
  }
};

// A property sheet (tabbed, or a wizard with PSH_WIZARD). Pages are added
// before the sheet runs; the sheet window routes its own messages to T's map
// from the moment the system reports it initialised.
template <class T, class TBase = CWindow>
class CPropertySheetImpl : public CWindowImplBaseT<TBase, CNullTraits> {
 public:
  PROPSHEETHEADERW m_psh;
  CSimpleArray<HPROPSHEETPAGE> m_arrPages;

  explicit CPropertySheetImpl(_U_STRINGorID title = static_cast<const wchar_t*>(nullptr), UINT startPage = 0,
                              HWND parent = nullptr) {
    memset(&m_psh, 0, sizeof(m_psh));
    m_psh.dwSize = sizeof(m_psh);
    m_psh.dwFlags = PSH_USECALLBACK;
    m_psh.hInstance = AtlResourceInstance();
    m_psh.nStartPage = startPage;
    m_psh.hwndParent = parent;
    m_psh.pszCaption = title.m_lpstr;
    m_psh.pfnCallback = SheetCallback;
  }
  ~CPropertySheetImpl() {
    if (!this->m_hWnd) {
      for (int i = 0; i < m_arrPages.GetSize(); i++) ::DestroyPropertySheetPage(m_arrPages[i]);
    }
  }

  BOOL AddPage(PROPSHEETPAGEW* page) {
    HPROPSHEETPAGE h = ::CreatePropertySheetPageW(page);
    if (!h) return FALSE;
    if (this->m_hWnd) return BOOL(::SendMessageW(this->m_hWnd, PSM_ADDPAGE, 0, LPARAM(h)));
    return m_arrPages.Add(h);
  }
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  void SetTitle(const wchar_t* title, UINT style = 0) {
    m_psh.pszCaption = title;
    m_psh.dwFlags = (m_psh.dwFlags & ~DWORD(PSH_PROPTITLE)) | style;
    if (this->m_hWnd) ::SendMessageW(this->m_hWnd, PSM_SETTITLEW, style, LPARAM(title));
  }
  void SetActivePage(int index) {
    if (this->m_hWnd) {
      ::SendMessageW(this->m_hWnd, PSM_SETCURSEL, WPARAM(index), 0);
    } else {
      m_psh.nStartPage = UINT(index);
    }
  }
  int GetActiveIndex() const {
    return int(::SendMessageW(this->m_hWnd, PSM_HWNDTOINDEX,
                              WPARAM(::SendMessageW(this->m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0)), 0));
  }
  int GetPageCount() const { return m_arrPages.GetSize(); }
  void SetWizardButtons(DWORD flags) { ::PostMessageW(this->m_hWnd, PSM_SETWIZBUTTONS, 0, flags); }
  BOOL PressButton(int button) { return ::PostMessageW(this->m_hWnd, PSM_PRESSBUTTON, WPARAM(button), 0); }

  // Modal run; returns what PropertySheet returns (or the modal seam's
  // answer): positive when OK or Apply stored changes, 0 otherwise, -1 on
  // failure.
  INT_PTR DoModal(HWND parent = ::GetActiveWindow()) {
    INT_PTR answer = 0;
    if (qm::seams::AnswerModal(L"PropertySheet", parent, &answer)) return answer;
    PrepareHeader(parent);
    m_psh.dwFlags &= ~DWORD(PSH_MODELESS);
    detail::SetCreatingObject(this);
    INT_PTR result = ::PropertySheetW(&m_psh);
    detail::TakeCreatingObject();
    m_arrPages.RemoveAll();  // the sheet destroyed them
    this->m_hWnd = nullptr;
    return result;
  }
  HWND Create(HWND parent = nullptr) {
    PrepareHeader(parent);
    m_psh.dwFlags |= PSH_MODELESS;
    detail::SetCreatingObject(this);
    HWND hWnd = reinterpret_cast<HWND>(::PropertySheetW(&m_psh));
    detail::TakeCreatingObject();
    return hWnd;
  }

  BEGIN_MSG_MAP(CPropertySheetImpl)
  END_MSG_MAP()

 private:
  void PrepareHeader(HWND parent) {
    m_psh.hwndParent = parent;
    m_psh.nPages = UINT(m_arrPages.GetSize());
    m_psh.phpage = m_arrPages.GetData();
  }
  static int CALLBACK SheetCallback(HWND hWnd, UINT msg, LPARAM) {
    if (msg == PSCB_INITIALIZED) {
      auto* object = static_cast<CPropertySheetImpl*>(static_cast<T*>(detail::TakeCreatingObject()));
      if (object) object->SubclassWindow(hWnd);
    }
    return 0;
  }
};

class CPropertySheet : public CPropertySheetImpl<CPropertySheet> {
 public:
  using CPropertySheetImpl<CPropertySheet>::CPropertySheetImpl;
};

// ---------------------------------------------------------------------------
// The Explorer-style file dialog. The object is attached to the hook dialog
// (a child of the system dialog, GetFileDialogWindow()). Flags always
// include OFN_EXPLORER, OFN_ENABLEHOOK and OFN_ENABLESIZING. T may define
// OnFileOK (false refuses the name), OnFolderChange, OnHelp, OnInitDone,
// OnSelChange, OnShareViolation, OnTypeChange and OnIncludeItem.
template <class T>
class CFileDialogImpl : public CDialogImplBaseT<CWindow> {
 public:
  OPENFILENAMEW m_ofn;
  BOOL m_bOpenFileDialog;
  wchar_t m_szFileTitle[256];
  wchar_t m_szFileName[MAX_PATH];

  CFileDialogImpl(BOOL openFileDialog, const wchar_t* defExt = nullptr, const wchar_t* fileName = nullptr,
                  DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* filter = nullptr,
                  HWND parent = nullptr)
      : m_bOpenFileDialog(openFileDialog) {
    memset(&m_ofn, 0, sizeof(m_ofn));
    m_szFileTitle[0] = 0;
    m_szFileName[0] = 0;
    if (fileName) lstrcpynW(m_szFileName, fileName, MAX_PATH);
    m_ofn.lStructSize = sizeof(m_ofn);
    m_ofn.hwndOwner = parent;
    m_ofn.hInstance = AtlResourceInstance();
    m_ofn.lpstrFilter = filter;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = 256;
    m_ofn.lpstrDefExt = defExt;
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    m_ofn.lpfnHook = detail::FileDialogHookProc;
    m_ofn.lCustData = reinterpret_cast<LPARAM>(static_cast<detail::WindowObject*>(this));
  }

  // IDOK when the user confirmed a name, IDCANCEL otherwise.
  INT_PTR DoModal(HWND parent = ::GetActiveWindow()) {
    if (!m_ofn.hwndOwner) m_ofn.hwndOwner = parent;
    INT_PTR answer = 0;
    if (qm::seams::AnswerModal(L"FileDialog", m_ofn.hwndOwner, &answer)) return answer;
    BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    m_hWnd = nullptr;
    return ok ? IDOK : IDCANCEL;
  }

  HWND GetFileDialogWindow() const { return ::GetParent(m_hWnd); }
  int GetFilePath(CStringW& path) const { return GetDialogText(CDM_GETFILEPATH, path); }
  int GetFolderPath(CStringW& path) const { return GetDialogText(CDM_GETFOLDERPATH, path); }
  int GetSpec(CStringW& spec) const { return GetDialogText(CDM_GETSPEC, spec); }
  void SetControlText(int id, const wchar_t* text) {
    ::SendMessageW(GetFileDialogWindow(), CDM_SETCONTROLTEXT, WPARAM(id), LPARAM(text));
  }
  void HideControl(int id) { ::SendMessageW(GetFileDialogWindow(), CDM_HIDECONTROL, WPARAM(id), 0); }

  BOOL OnFileOK(LPOFNOTIFYW) { return TRUE; }
  void OnFolderChange(LPOFNOTIFYW) {}
  void OnHelp(LPOFNOTIFYW) {}
  void OnInitDone(LPOFNOTIFYW) {}
  void OnSelChange(LPOFNOTIFYW) {}
  int OnShareViolation(LPOFNOTIFYW) { return 0; }
  void OnTypeChange(LPOFNOTIFYW) {}
  BOOL OnIncludeItem(LPOFNOTIFYEXW) { return TRUE; }

  BEGIN_MSG_MAP(CFileDialogImpl)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    T* pT = static_cast<T*>(this);
    auto* n = reinterpret_cast<LPOFNOTIFYW>(lParam);
    switch (n->hdr.code) {
      case CDN_INITDONE: pT->OnInitDone(n); return 0;
      case CDN_SELCHANGE: pT->OnSelChange(n); return 0;
      case CDN_FOLDERCHANGE: pT->OnFolderChange(n); return 0;
      case CDN_SHAREVIOLATION: return pT->OnShareViolation(n);
      case CDN_HELP: pT->OnHelp(n); return 0;
      case CDN_FILEOK: return !pT->OnFileOK(n);
      case CDN_TYPECHANGE: pT->OnTypeChange(n); return 0;
      case CDN_INCLUDEITEM: return pT->OnIncludeItem(reinterpret_cast<LPOFNOTIFYEXW>(lParam));
      default: bHandled = FALSE; return 0;
    }
  }

 private:
  int GetDialogText(UINT msg, CStringW& text) const {
    HWND dlg = GetFileDialogWindow();
    int n = int(::SendMessageW(dlg, msg, 0, 0));
    if (n <= 0) {
      text.Empty();
      return n;
    }
    ::SendMessageW(dlg, msg, WPARAM(n), LPARAM(text.GetBufferSetLength(n)));
    text.ReleaseBuffer();
    return text.GetLength();
  }
};

class CFileDialog : public CFileDialogImpl<CFileDialog> {
 public:
  using CFileDialogImpl<CFileDialog>::CFileDialogImpl;
};

// The system colour dialog (fully open and any colour by default).
class CColorDialog {
 public:
  explicit CColorDialog(COLORREF initial = 0, DWORD flags = CC_FULLOPEN | CC_ANYCOLOR, HWND parent = nullptr) {
    memset(&m_cc, 0, sizeof(m_cc));
    m_cc.lStructSize = sizeof(m_cc);
    m_cc.hwndOwner = parent;
    m_cc.rgbResult = initial;
    m_cc.lpCustColors = CustomColors();
    m_cc.Flags = flags | CC_RGBINIT;
  }
  INT_PTR DoModal(HWND parent = ::GetActiveWindow()) {
    if (!m_cc.hwndOwner) m_cc.hwndOwner = parent;
    INT_PTR answer = 0;
    CColorDialog* outer = Running();
    Running() = this;
    bool answered = qm::seams::AnswerModal(L"ColorDialog", m_cc.hwndOwner, &answer);
    Running() = outer;
    if (answered) return answer;
    return ::ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
  }
  COLORREF GetColor() const { return m_cc.rgbResult; }
  // The dialog whose modal run is being answered on this thread, so that a
  // modal-seam hook can pick the colour (m_cc.rgbResult); null otherwise.
  static CColorDialog*& Running() {
    static thread_local CColorDialog* running = nullptr;
    return running;
  }
  // The sixteen custom colours, shared by every colour dialog of the program.
  static COLORREF* CustomColors();

  CHOOSECOLORW m_cc;
};

}  // namespace ATL

namespace WTL {
using ATL::CColorDialog;
using ATL::CDialogResize;
using ATL::CFileDialog;
using ATL::CFileDialogImpl;
using ATL::CPropertyPageImpl;
using ATL::CPropertySheet;
using ATL::CPropertySheetImpl;
using ATL::CWinDataExchange;
}  // namespace WTL

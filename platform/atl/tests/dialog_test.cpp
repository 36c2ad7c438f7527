/*
 * Drives dialogs, property sheets, frames and the file dialog through real windows, mostly built
 * from templates assembled in memory. Modeless windows are created, sent messages or edited
 * through their controls, and destroyed by the test itself. A modal run blocks its caller, so
 * those dialogs and pages post their own closing command while they start up. Modal runs are
 * answered by the test main until a RealModalLoops object is declared, so it has to come before
 * the first call that should really run. The property sheet tests share one log of page events and
 * clear it before each run.
 */
#include <gtest/gtest.h>

#include <thread>

#include "atl/atl.h"
#include "dialog_template.h"
#include "support/qmtest.h"

namespace {

using atltest::DialogTemplate;

// The three radio ids must stay consecutive, 104 to 106, because the test passes the first and
// last of them to CheckRadioButton as a range. kAfter is 107, directly behind them, so code that
// ran past the end of the group would hit it and be noticed.
enum : WORD { kName = 100, kCount = 101, kRatio = 102, kCheck = 103, kRadio1 = 104, kRadio2, kRadio3, kAfter = 107 };

// Builds the template shared by the exchange tests and by the worker thread test. Callers keep the
// returned object alive while dialogs are created from the pointer that get() gives.
DialogTemplate ExchangeTemplate() {
  DialogTemplate t(WS_POPUP | WS_CAPTION, 200, 120, L"exchange");
  // The order of the calls matters for the radio buttons. WS_GROUP on kRadio1 opens a group and
  // WS_GROUP on kAfter opens the next one, so the first group ends at kRadio3.
  t.Add(0x81, kName, WS_BORDER | ES_AUTOHSCROLL, 5, 5, 100, 12)
      .Add(0x81, kCount, WS_BORDER, 5, 20, 50, 12)
      .Add(0x81, kRatio, WS_BORDER, 5, 35, 50, 12)
      .Add(0x80, kCheck, BS_AUTO3STATE, 5, 50, 50, 12, L"check")
      .Add(0x80, kRadio1, BS_AUTORADIOBUTTON | WS_GROUP, 5, 65, 50, 12, L"one")
      .Add(0x80, kRadio2, BS_AUTORADIOBUTTON, 5, 78, 50, 12, L"two")
      .Add(0x80, kRadio3, BS_AUTORADIOBUTTON, 5, 91, 50, 12, L"three")
      .Add(0x80, kAfter, BS_AUTORADIOBUTTON | WS_GROUP, 100, 91, 50, 12, L"other group");
  return t;
}

// Binds one member to each kind of control through the DDX map. The map runs from top to bottom,
// so a bad name is reported before count is looked at. Both error hooks note the control id and
// then pass the call on, so the base class still reacts as usual.
class CExchangeDialog : public CDialogImpl<CExchangeDialog>, public CWinDataExchange<CExchangeDialog> {
 public:
  enum { IDD = 0 };
  // No messages of its own are needed: the tests call DoDataExchange directly instead of waiting
  // for a button.
  BEGIN_MSG_MAP(CExchangeDialog)
  END_MSG_MAP()
  BEGIN_DDX_MAP(CExchangeDialog)
  DDX_TEXT_LEN(kName, name, 8)
  DDX_INT_RANGE(kCount, count, 1, 10)
  DDX_FLOAT_P_RANGE(kRatio, ratio, 0.0, 2.0, 4)
  DDX_CHECK(kCheck, check)
  DDX_RADIO(kRadio1, radio)
  END_DDX_MAP()

  void OnDataValidateError(UINT id, BOOL save, _XData& data) {
    validateErrors.push_back(id);
    // The qualified name is required. This method hides the base one, so a plain call would enter
    // itself again without end.
    CWinDataExchange<CExchangeDialog>::OnDataValidateError(id, save, data);
  }
  void OnDataExchangeError(UINT id, BOOL save) {
    exchangeErrors.push_back(id);
    CWinDataExchange<CExchangeDialog>::OnDataExchangeError(id, save);
  }

  // Eight characters and the terminator, matching the limit of 8 in the DDX map. Raise one and the
  // other has to follow.
  wchar_t name[9] = L"pic";
  int count = 4;
  // Has no finite decimal form, so the precision of 4 in the map shows in the control as 0.6667.
  double ratio = 2.0 / 3.0;
  int check = 5;  // out of range: written as unchecked
  // A zero-based index into the group that starts at kRadio1, so 2 selects kRadio3. -1 stands for
  // no selection.
  int radio = 2;
  // Nothing clears these between exchanges; a test that compares them whole needs a fresh dialog.
  std::vector<UINT> validateErrors, exchangeErrors;
};

// FALSE copies the members into the controls and TRUE reads the controls back. Both directions run
// on the same dialog, and the controls are changed in between, so values left over from the first
// pass can't satisfy the later checks.
TEST(AtlDataExchange, RoundTripsMembersThroughControls) {
  DialogTemplate t = ExchangeTemplate();
  CExchangeDialog dlg;
  ASSERT_TRUE(dlg.CreateModelessIndirect(t.get(), nullptr, 0));
  ASSERT_TRUE(dlg.DoDataExchange(FALSE));
  CStringW text;
  dlg.GetDlgItemText(kRatio, text);
  EXPECT_STREQ(text, L"0.6667");
  dlg.GetDlgItemText(kCount, text);
  EXPECT_STREQ(text, L"4");
  EXPECT_EQ(dlg.IsDlgButtonChecked(kCheck), 0u);
  EXPECT_EQ(dlg.IsDlgButtonChecked(kRadio3), 1u);
  EXPECT_EQ(dlg.IsDlgButtonChecked(kAfter), 0u);  // another group

  dlg.SetDlgItemText(kName, L"holiday");
  // The upper end of the range 1 to 10, which is still accepted.
  dlg.SetDlgItemText(kCount, L"10");
  // Blanks around the number are allowed, whereas the next test shows that trailing letters are
  // not. 1.5 is exact in binary, so the member can be compared with plain equality.
  dlg.SetDlgItemText(kRatio, L" 1.5 ");
  // The third state has the value 2. It needs the BS_AUTO3STATE style that the template gives this
  // control.
  dlg.CheckDlgButton(kCheck, BST_INDETERMINATE);
  dlg.CheckRadioButton(kRadio1, kRadio3, kRadio2);
  ASSERT_TRUE(dlg.DoDataExchange(TRUE));
  EXPECT_STREQ(dlg.name, L"holiday");
  EXPECT_EQ(dlg.count, 10);
  EXPECT_EQ(dlg.ratio, 1.5);
  EXPECT_EQ(dlg.check, 2);
  EXPECT_EQ(dlg.radio, 1);

  // The buttons are cleared one by one because CheckRadioButton would leave one of them selected.
  for (int id : {kRadio1, kRadio2, kRadio3}) dlg.CheckDlgButton(id, BST_UNCHECKED);
  // The id limits the exchange to the radio entry; the other members keep what the full pass read.
  dlg.DoDataExchange(TRUE, kRadio1);
  EXPECT_EQ(dlg.radio, -1);
  dlg.DestroyWindow();
}

// Puts one bad text at a time into an otherwise valid dialog. Text that can be read but breaks a
// limit must arrive at the validation hook, and text that is no number must arrive at the exchange
// hook. In both cases the exchange returns false and the focus lands on the control at fault.
TEST(AtlDataExchange, ValidationStopsAtTheFirstBadFieldAndFocusesIt) {
  DialogTemplate t = ExchangeTemplate();
  struct Case {
    WORD id;
    const wchar_t* text;
    bool validate;  // range or length error rather than an unreadable value
  };
  // "far too long" has 12 characters against a limit of 8, 11 lies above 10, and 2.01 lies above
  // 2.0. "abc" and "1.5x" can't be read as numbers, so no range check is reported for them.
  const Case cases[] = {
      {kName, L"far too long", true}, {kCount, L"11", true}, {kCount, L"abc", false},
      {kRatio, L"2.01", true},        {kRatio, L"1.5x", false},
  };
  for (const Case& c : cases) {
    // A new object for each case, since the error lists would otherwise still hold the ids of the
    // case before.
    CExchangeDialog dlg;
    ASSERT_TRUE(dlg.CreateModelessIndirect(t.get(), nullptr, 0));
    dlg.ShowWindow(SW_SHOW);
    // Fills every control with an acceptable value first, so that the text set below is the only
    // possible cause of a failure.
    dlg.DoDataExchange(FALSE);
    int before = dlg.count;
    dlg.SetDlgItemText(c.id, c.text);
    EXPECT_FALSE(dlg.DoDataExchange(TRUE)) << c.text;
    // The id must turn up once in the expected list, and the other list must stay empty.
    EXPECT_EQ(dlg.validateErrors, c.validate ? std::vector<UINT>{c.id} : std::vector<UINT>{}) << c.text;
    EXPECT_EQ(dlg.exchangeErrors, c.validate ? std::vector<UINT>{} : std::vector<UINT>{c.id}) << c.text;
    EXPECT_EQ(::GetFocus(), dlg.GetDlgItem(c.id)) << c.text;
    // For a bad kName the exchange stops before count, and for a bad kRatio count has already been
    // read back as the same 4. When kCount itself is bad, the test leaves open whether the member
    // was overwritten.
    if (c.id != kCount) EXPECT_EQ(dlg.count, before);
    dlg.DestroyWindow();
  }
}

// Ends on the standard ids through its map; counts its own OK validation.
class COkDialog : public CDialogImpl<COkDialog> {
 public:
  enum { IDD = 0 };
  // IDOK matches both command entries, so their order counts. OnOk has to stand first and hand the
  // command on; behind the range entry it would not be reached, as OnClose leaves the command
  // handled. The range covers 1 to 7, which includes IDCANCEL.
  BEGIN_MSG_MAP(COkDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOk)
  COMMAND_RANGE_HANDLER(IDOK, IDNO, OnClose)
  END_MSG_MAP()
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // Posted rather than sent, because the dialog is still being set up here. The command waits in
    // the queue until the modal loop fetches it. lParam is the last argument of RunModalIndirect.
    PostMessage(WM_COMMAND, WPARAM(lParam));  // press the button the test asked for
    return TRUE;
  }
  LRESULT OnOk(WORD, WORD, HWND, BOOL& bHandled) {
    okSeen++;
    bHandled = FALSE;  // only validates: the next entry ends the dialog
    return 0;
  }
  LRESULT OnClose(WORD, WORD id, HWND, BOOL&) {
    // The command id becomes the return value of the modal run.
    EndDialog(id);
    return 0;
  }
  int okSeen = 0;
};

// Runs one dialog object three times: once answered without a real loop, then with OK, then with
// No.
TEST(AtlDialog, ModalRunEndsWithTheCommandIdAndAsksTheSeamFirst) {
  DialogTemplate t(WS_POPUP | WS_CAPTION, 100, 50, L"modal");
  COkDialog dlg;
  // The counter is shared by the whole test program, so it starts from zero here.
  qmtest::Ui().modalLoops = 0;
  // The dialog was told to press OK, so getting IDCANCEL back shows that its own handlers did not
  // decide the result.
  EXPECT_EQ(dlg.RunModalIndirect(t.get(), nullptr, IDOK), IDCANCEL);  // the test main's answer
  EXPECT_EQ(qmtest::Ui().modalLoops, 1);
  atltest::RealModalLoops real;
  EXPECT_EQ(dlg.RunModalIndirect(t.get(), nullptr, IDOK), IDOK);
  // Exactly one also confirms that the first, answered run never reached OnOk.
  EXPECT_EQ(dlg.okSeen, 1);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.RunModalIndirect(t.get(), nullptr, IDNO), IDNO);  // the same object runs again
  EXPECT_EQ(dlg.okSeen, 1);
}

// Gives three controls different rules: the first grows both ways, the second moves both ways, and
// the third grows in width but moves down.
class CResizeDialog : public CDialogImpl<CResizeDialog>, public CDialogResize<CResizeDialog> {
 public:
  enum { IDD = 0 };
  BEGIN_MSG_MAP(CResizeDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  CHAIN_MSG_MAP(CDialogResize<CResizeDialog>)
  END_MSG_MAP()
  BEGIN_DLGRESIZE_MAP(CResizeDialog)
  DLGRESIZE_CONTROL(1, DLSZ_SIZE_X | DLSZ_SIZE_Y)
  DLGRESIZE_CONTROL(2, DLSZ_MOVE_X | DLSZ_MOVE_Y)
  DLGRESIZE_CONTROL(3, DLSZ_SIZE_X | DLSZ_MOVE_Y)
  END_DLGRESIZE_MAP()
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    // Belongs in WM_INITDIALOG, when the controls exist and still have the template's layout,
    // which later size changes are measured against. The arguments ask for a grip, for the
    // starting size as the minimum, and for an extra window style; the test checks all three.
    DlgResize_Init(true, true, WS_CLIPCHILDREN);
    return TRUE;
  }
};

// Returns the child's rectangle in the client coordinates of the dialog, so results can be
// compared wherever the dialog stands. A null source window means screen coordinates, and the
// rectangle is converted as two points.
CRect ChildRect(HWND dlg, int id) {
  CRect r;
  ::GetWindowRect(::GetDlgItem(dlg, id), &r);
  ::MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The template is laid out in dialog units, whose pixel size depends on the font. The test
// therefore reads the starting rectangles back and compares only differences.
TEST(AtlDialog, ResizeMovesAndGrowsControlsByTheClientChange) {
  DialogTemplate t(WS_POPUP | WS_CAPTION | WS_THICKFRAME, 150, 100, L"resize");
  t.Add(0x82, 1, 0, 5, 5, 100, 50).Add(0x80, 2, 0, 100, 80, 40, 14, L"ok").Add(0x81, 3, WS_BORDER, 5, 80, 80, 12);
  CResizeDialog dlg;
  ASSERT_TRUE(dlg.CreateModelessIndirect(t.get(), nullptr, 0));
  CRect win, r1 = ChildRect(dlg, 1), r2 = ChildRect(dlg, 2), r3 = ChildRect(dlg, 3);
  dlg.GetWindowRect(&win);
  EXPECT_TRUE(dlg.GetDlgItem(kDlgResizeGripId));
  EXPECT_TRUE(dlg.GetStyle() & WS_CLIPCHILDREN);
  // The border keeps its thickness, so 40 more in window width and 30 more in height are also 40
  // and 30 more for the client area.
  dlg.SetWindowPos(nullptr, 0, 0, win.Width() + 40, win.Height() + 30, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(ChildRect(dlg, 1), CRect(r1.left, r1.top, r1.right + 40, r1.bottom + 30));
  EXPECT_EQ(ChildRect(dlg, 2), CRect(r2.left + 40, r2.top + 30, r2.right + 40, r2.bottom + 30));
  EXPECT_EQ(ChildRect(dlg, 3), CRect(r3.left, r3.top + 30, r3.right + 40, r3.bottom + 30));
  // Starts zeroed, so the size found afterwards must have come from the dialog. The expected value
  // is the window size from before the enlargement.
  MINMAXINFO mmi = {};
  dlg.SendMessage(WM_GETMINMAXINFO, 0, LPARAM(&mmi));
  EXPECT_EQ(CPoint(mmi.ptMinTrackSize), CPoint(win.Width(), win.Height()));
  dlg.DestroyWindow();
}

// ---------------------------------------------------------------------------
std::vector<std::string> g_pageLog;

// A page that logs each notification with its number, such as "active0", and can press a sheet
// button on its own. N separates the log entries and picks page 0 as the one that sets the wizard
// buttons.
template <int N>
class CTestPage : public CPropertyPageImpl<CTestPage<N>> {
 public:
  enum { IDD = 0 };
  explicit CTestPage(const DLGTEMPLATE* t, bool refuseApply = false) : refuseApply(refuseApply) {
    // PSP_DLGINDIRECT makes the sheet read the template from pResource instead of loading a
    // resource. Only the pointer is stored, so the template must outlive the page; the tests
    // declare it first. The base class depends on N, hence the this-> in front of its members.
    this->m_psp.dwFlags |= PSP_DLGINDIRECT;
    this->m_psp.pResource = t;
  }
  BEGIN_MSG_MAP(CTestPage)
  CHAIN_MSG_MAP(CPropertyPageImpl<CTestPage<N>>)
  END_MSG_MAP()
  BOOL OnSetActive() {
    g_pageLog.push_back("active" + std::to_string(N));
    if (N == 0) this->SetWizardButtons(PSWIZB_NEXT);
    // Posted so that the press is handled after the activation has finished, not in the middle of
    // the page change. Zero means press nothing, and as PSBTN_BACK is also zero, Back can't be
    // requested this way.
    if (pressOnActive) ::PostMessageW(this->GetPropertySheet(), PSM_PRESSBUTTON, pressOnActive, 0);
    return TRUE;
  }
  BOOL OnApply() {
    g_pageLog.push_back("apply" + std::to_string(N));
    return !refuseApply;
  }
  int OnWizardNext() {
    g_pageLog.push_back("next" + std::to_string(N));
    // Zero lets the wizard go on to the following page.
    return 0;
  }
  BOOL OnWizardFinish() {
    g_pageLog.push_back("finish" + std::to_string(N));
    return TRUE;
  }
  bool refuseApply;
  int pressOnActive = 0;
};

// Page 1 is added but never activated, so neither "active1" nor "apply1" may appear in the log.
TEST(AtlPropertySheet, OkAppliesTheShownPagesOnly) {
  atltest::RealModalLoops real;
  DialogTemplate t(WS_CHILD | WS_CAPTION, 150, 80, L"page");
  t.Add(0x82, 1, 0, 5, 5, 100, 12, L"text");
  CTestPage<0> p0(t.get());
  CTestPage<1> p1(t.get());
  p0.pressOnActive = PSBTN_OK;
  CPropertySheet sheet(L"options");
  sheet.AddPage(p0);
  sheet.AddPage(p1);
  g_pageLog.clear();
  sheet.DoModal(nullptr);
  EXPECT_EQ(g_pageLog, (std::vector<std::string>{"active0", "apply0"}));
  EXPECT_EQ(sheet.m_hWnd, nullptr);
}

TEST(AtlPropertySheet, WizardGoesNextAndFinishes) {
  atltest::RealModalLoops real;
  DialogTemplate t(WS_CHILD | WS_CAPTION, 150, 80, L"page");
  CTestPage<0> p0(t.get());
  CTestPage<1> p1(t.get());
  // Each page presses the button that leads onward: activating page 0 brings Next, which activates
  // page 1, which brings Finish. Both must be set before DoModal, since the test gets no control
  // back until the wizard closes.
  p0.pressOnActive = PSBTN_NEXT;
  p1.pressOnActive = PSBTN_FINISH;
  CPropertySheet wizard(L"wizard");
  wizard.SetWizardMode();
  wizard.AddPage(p0);
  wizard.AddPage(p1);
  g_pageLog.clear();
  wizard.DoModal(nullptr);
  EXPECT_EQ(g_pageLog, (std::vector<std::string>{"active0", "next0", "active1", "finish1"}));
}

// ---------------------------------------------------------------------------
class CUiFrame : public CFrameWindowImpl<CUiFrame>, public CDynamicUpdateUI<CUiFrame>, public COffscreenDrawRect<CUiFrame> {
 public:
  // The off-screen painter stands first in the message chain, so it gets the paint messages ahead
  // of the frame. Element 200 is declared in the update map, while the test adds 201 at run time.
  DECLARE_FRAME_WND_CLASS(L"AtlTestUiFrame", 0)
  BEGIN_UPDATE_UI_MAP(CUiFrame)
  UPDATE_ELEMENT(200, UPDUI_MENUPOPUP | UPDUI_CHILDWINDOW)
  END_UPDATE_UI_MAP()
  BEGIN_MSG_MAP(CUiFrame)
  CHAIN_MSG_MAP(COffscreenDrawRect<CUiFrame>)
  CHAIN_MSG_MAP(CDynamicUpdateUI<CUiFrame>)
  CHAIN_MSG_MAP(CFrameWindowImpl<CUiFrame>)
  END_MSG_MAP()
  void DoPaint(CDCHandle dc, RECT& clip) {
    // The painter supplies both the DC and the rectangle to fill. The count tells a test how many
    // passes took place.
    paints++;
    dc.FillSolidRect(&clip, RGB(200, 30, 40));
  }
  int paints = 0;
};

// State set on the frame is stored per id and carried to menus and child controls at separate
// moments, so each half of the test triggers its own update.
TEST(AtlFrame, UpdateUiAppliesStatesToMenusAndChildWindows) {
  CUiFrame frame;
  ASSERT_TRUE(frame.Create(nullptr, CRect(0, 0, 300, 200), L"frame"));
  frame.UIAddUpdateElement(201, UPDUI_MENUPOPUP);
  CMenu popup;
  popup.CreatePopupMenu();
  popup.AppendMenu(MF_STRING, 200, L"two hundred");
  popup.AppendMenu(MF_STRING, 201, L"two hundred one");
  frame.UIEnable(200, FALSE);
  frame.UISetCheck(201, 1);
  frame.UISetText(201, L"renamed");
  EXPECT_EQ(frame.UIGetState(200), DWORD(UPDUI_DISABLED));
  // Stands in for the user opening the menu, which is when the stored states are applied to its
  // items.
  frame.SendMessage(WM_INITMENUPOPUP, WPARAM(HMENU(popup)), 0);
  EXPECT_TRUE(popup.GetMenuState(200, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(popup.GetMenuState(201, MF_BYCOMMAND) & MF_CHECKED);
  wchar_t text[32] = {};
  popup.GetMenuString(201, text, 32, MF_BYCOMMAND);
  EXPECT_STREQ(text, L"renamed");

  CWindow panel;
  panel.Create(L"STATIC", frame, CRect(0, 0, 100, 50), L"", WS_CHILD | WS_VISIBLE);
  CButton button;
  // The control id 200 ties the button to the update element. The button sits in the panel and not
  // directly in the frame, so the panel must be registered as a container below.
  button.Create(panel, CRect(0, 0, 50, 20), L"b", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 200);
  frame.UIAddChildWindowContainer(panel);
  // Element 200 is still disabled from the menu part, so the button has to show both states at
  // once.
  frame.UISetCheck(200, 1);
  frame.UIUpdateChildWindows();
  EXPECT_FALSE(button.IsWindowEnabled());
  EXPECT_EQ(button.GetCheck(), BST_CHECKED);
  frame.UIEnable(200, TRUE);
  frame.UIUpdateChildWindows();
  EXPECT_TRUE(button.IsWindowEnabled());
  frame.DestroyWindow();
}

TEST(AtlFrame, FrameLaysOutItsClientAndPaintsOffScreen) {
  CUiFrame frame;
  ASSERT_TRUE(frame.Create(nullptr, CRect(0, 0, 300, 200), L"frame", WS_POPUP | WS_VISIBLE));
  CWindow client;
  client.Create(L"STATIC", frame, CRect(0, 0, 10, 10), L"", WS_CHILD);
  // The frame sizes whatever window is stored here. With no bars around it, the client window must
  // fill the whole client area after the next size change.
  frame.m_hWndClient = client;
  frame.SetWindowPos(nullptr, 0, 0, 320, 240, SWP_NOMOVE | SWP_NOZORDER);
  CRect inner, outer;
  client.GetWindowRect(&inner);
  frame.GetClientRect(&outer);
  // Sizes are compared, not rectangles, because one is in screen and the other in client
  // coordinates.
  EXPECT_EQ(inner.Size(), outer.Size());

  // WM_PRINTCLIENT draws the whole client area through the memory DC.
  CDC mem;
  mem.CreateCompatibleDC(nullptr);
  // The negative height makes a top-down bitmap with the same row order as the window.
  BITMAPINFO bmi = {{sizeof(BITMAPINFOHEADER), outer.Width(), -outer.Height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
  void* bits = nullptr;
  CBitmap bmp;
  bmp.CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HBITMAP old = mem.SelectBitmap(bmp);
  frame.SendMessage(WM_PRINTCLIENT, WPARAM(HDC(mem)), PRF_CLIENT);
  // The corner farthest from the origin proves that the fill covered the full width and height.
  EXPECT_EQ(mem.GetPixel(outer.Width() - 1, outer.Height() - 1), RGB(200, 30, 40));
  EXPECT_EQ(frame.SendMessage(WM_ERASEBKGND, WPARAM(HDC(mem))), 1);
  // bmp is declared after mem and so destroyed first; GDI won't delete a bitmap that is still
  // selected into a DC.
  mem.SelectBitmap(old);
  // Drops the pass made for WM_PRINTCLIENT, so the count below covers just the one forced repaint.
  frame.paints = 0;
  frame.Invalidate();
  frame.UpdateWindow();
  EXPECT_EQ(frame.paints, 1);
  frame.DestroyWindow();
}

// ---------------------------------------------------------------------------
class CProbeFileDialog : public CFileDialogImpl<CProbeFileDialog> {
 public:
  CProbeFileDialog() : CFileDialogImpl<CProbeFileDialog>(FALSE, L"png", L"name.png", OFN_HIDEREADONLY, L"PNG\0*.png\0\0") {}
  // Called when the file dialog has finished its setup. It posts Cancel to the dialog window, so a
  // real run ends without a user.
  void OnInitDone(LPOFNOTIFYW) {
    initDone++;
    ::PostMessageW(GetFileDialogWindow(), WM_COMMAND, IDCANCEL, 0);
  }
  int initDone = 0;
};

TEST(AtlFileDialog, HookAttachesTheObjectAndForwardsNotifications) {
  CProbeFileDialog dlg;
  EXPECT_EQ(dlg.m_ofn.Flags & (OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING),
            DWORD(OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING));
  EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);  // answered by the seam
  // Still zero, as the answered run never opened a dialog to initialise.
  EXPECT_EQ(dlg.initDone, 0);
  atltest::RealModalLoops real;
  EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(dlg.initDone, 1);
  // The notification is handed straight to the message map. Only the code is filled in, and the
  // result of 1 keeps the item in the list.
  NMHDR include = {};
  include.code = UINT(CDN_INCLUDEITEM);
  LRESULT result = 0;
  EXPECT_TRUE(dlg.ProcessWindowMessage(nullptr, WM_NOTIFY, 0, LPARAM(&include), result, 0));
  EXPECT_EQ(result, 1);
}

// ---------------------------------------------------------------------------
class CSelfClosingDialog : public CDialogImpl<CSelfClosingDialog> {
 public:
  enum { IDD = 0 };
  BEGIN_MSG_MAP(CSelfClosingDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOk)
  END_MSG_MAP()
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    // Queued for the modal loop, which isn't running yet at this point.
    PostMessageW(WM_COMMAND, IDOK);
    return TRUE;
  }
  LRESULT OnOk(WORD, WORD id, HWND, BOOL&) {
    EndDialog(id);
    return 0;
  }
};

// Workers that run a dialog of their own and end must leave the heap sound:
// each thread's table of window objects goes with the thread.
TEST(AtlDialog, WorkerThreadsThatRunDialogsEndCleanly) {
  // Declared on the main thread, yet the dialogs on the workers depend on it too.
  atltest::RealModalLoops real;
  DialogTemplate t = ExchangeTemplate();
  for (int round = 0; round < 6; ++round) {
    // Starts as a value other than IDOK, so a run that failed can't pass. It is read only after
    // join, when the worker no longer writes to it.
    INT_PTR answer = 0;
    std::thread worker([&] {
      // Each worker makes both a modal and a modeless window, so both ways of registering and
      // releasing a window happen before the thread ends.
      CSelfClosingDialog modal;
      answer = modal.RunModalIndirect(t.get(), nullptr, 0);
      CExchangeDialog modeless;
      if (modeless.CreateModelessIndirect(t.get(), nullptr, 0)) modeless.DestroyWindow();
    });
    worker.join();
    EXPECT_EQ(answer, IDOK);
  }
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

}  // namespace

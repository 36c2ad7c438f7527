/*
 * Builds the dialog from an in-memory template and turns each progress report into changes of its
 * controls. CreateWindowUnder makes the window; WM_INITDIALOG stores the object's pointer and runs
 * OnInitDialog, and later messages go through DialogProc to OnMessage. While the operation runs,
 * UpdateTotal, SetStatus and Notify fill the controls, and OnCancel sets canceled_, which the
 * operation reads through IsCanceled. NotifyCompleted then swaps Cancel for OK, and OnOk destroys
 * the window. window_ is null while no window exists, and reports that arrive then leave the
 * controls alone.
 */
#include "views/progress_dialog.h"

#include <shellapi.h>

#include <cstdarg>
#include <vector>

#include "core/text.h"
#include "core/translation.h"
#include "dialogs/dialog_layout.h"
#include "settings/system_info.h"
#include "text/path_strings.h"
#include "tool/burn_settings.h"
#include "tool/core.h"

CProgressDlg g_progressDlg;

void InstallProgressDialog() { SetProgressDialog(&g_progressDlg); }

namespace {

using burnproject::DialogControl;
// Predefined class atoms of a dialog template item. A layout entry that names its class by a
// string carries 0 in this place.
constexpr WORD kButton = 0x80, kStatic = 0x82;

// Template 201: 337 x 143 dialog units.
const DialogControl kLayout[] = {
    {kStatic, nullptr, CProgressDlg::kTotalText, SS_LEFT, 7, 7, 323, 8, L""},
    {0, PROGRESS_CLASSW, CProgressDlg::kTotalBar, 0, 7, 18, 323, 9, L""},
    {kStatic, nullptr, CProgressDlg::kStatusText, SS_LEFT, 7, 36, 323, 8, L""},
    {0, WC_LISTVIEWW, CProgressDlg::kEvents,
     WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHAREIMAGELISTS | LVS_NOSORTHEADER | LVS_SINGLESEL, 7, 48, 323, 50,
     L""},
    {kStatic, nullptr, CProgressDlg::kSeparator, SS_ETCHEDHORZ, 7, 103, 323, 1, L""},
    {kStatic, nullptr, CProgressDlg::kDeviceText, SS_LEFT | SS_ENDELLIPSIS, 7, 107, 323, 8, L""},
    {kStatic, nullptr, CProgressDlg::kBufferLabel, SS_LEFTNOWORDWRAP, 13, 117, 44, 8, L"Write-buffer:"},
    {0, PROGRESS_CLASSW, CProgressDlg::kBufferBar, 0, 59, 117, 86, 9, L""},
    {kButton, nullptr, CProgressDlg::kReload, BS_PUSHBUTTON | WS_TABSTOP, 170, 122, 50, 14, L"Reload"},
    {kButton, nullptr, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 225, 122, 50, 14, L"OK"},
    {kButton, nullptr, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 280, 122, 50, 14, L"Cancel"},
};

void DefaultLocalTime(SYSTEMTIME* now) { GetLocalTime(now); }

bool DefaultStartProgram(const std::wstring& path, const std::wstring& arguments) {
  // ShellExecuteW reports success with a value above 32; smaller values are error codes.
  return reinterpret_cast<INT_PTR>(
             ShellExecuteW(nullptr, L"open", path.c_str(), arguments.c_str(), nullptr, SW_SHOWDEFAULT)) > 32;
}

// Dispatches what is queued for the calling thread and returns as soon as the queue is empty. When
// the operation runs on the window's own thread, this lets paints and a click on Cancel through,
// so message handlers can run in the middle of UpdateTotal.
void PumpThreadMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// With a null instance these are shared system icons, which must not be destroyed.
HICON SystemIcon(LPCWSTR id) { return LoadIconW(nullptr, id); }

}  // namespace

void (*CProgressDlg::LocalTime)(SYSTEMTIME*) = DefaultLocalTime;
bool (*CProgressDlg::StartProgram)(const std::wstring&, const std::wstring&) = DefaultStartProgram;

CProgressDlg::CProgressDlg() {}

CProgressDlg::~CProgressDlg() {
  // The window goes first: WM_DESTROY still reaches OnMessage, which releases the subclassed texts
  // and clears window_. The list view has LVS_SHAREIMAGELISTS and so leaves the image list to be
  // destroyed here.
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
  if (icons_) ImageList_Destroy(icons_);
}

void CProgressDlg::CreateWindowUnder(HWND parent) {
  // A living window is kept under the parent it already has; the new `parent` is then ignored.
  if (window_ && IsWindow(window_)) return;
  // The image list outlives the window and is reused by the next one.
  if (!icons_) {
    // Information, warning, error and the Windows logo, by event type.
    icons_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
    // The order fixes the indices 0 to 3, which Notify takes straight from the event type.
    for (LPCWSTR id : {IDI_INFORMATION, IDI_WARNING, IDI_ERROR, IDI_WINLOGO}) ImageList_AddIcon(icons_, SystemIcon(id));
  }
  // The progress bar and list view classes must be registered before the dialog is made; a control
  // of an unknown class would make the creation fail.
  INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&init);
  std::vector<WORD> layout = burnproject::BuildDialogTemplate(
      DS_MODALFRAME | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 337, 143, L"", kLayout,
      std::size(kLayout));
  // WM_INITDIALOG is handled inside this call, so OnInitDialog has finished by the time it
  // returns.
  window_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(layout.data()),
                                       parent, DialogProc, reinterpret_cast<LPARAM>(this));
}

void CProgressDlg::Show() {
  if (window_) ShowWindow(window_, SW_SHOWNORMAL);
}

INT_PTR CALLBACK CProgressDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* self = reinterpret_cast<CProgressDlg*>(lParam);
    // Set here because OnInitDialog needs the handle before CreateDialogIndirectParamW has
    // returned it.
    self->window_ = dialog;
    self->OnInitDialog();
    return TRUE;
  }
  // Messages sent before WM_INITDIALOG find no pointer yet and get the default handling.
  auto* self = reinterpret_cast<CProgressDlg*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return self ? self->OnMessage(message, wParam, lParam) : FALSE;
}

// TRUE means the message is dealt with; the size, move, activation and destroy cases return FALSE
// so that the dialog's default handling still takes place.
INT_PTR CProgressDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: OnOk(); return TRUE;
        case IDCANCEL: OnCancel(); return TRUE;
        case kReload: OnReload(); return TRUE;
      }
      return FALSE;
    case kEffectsAnnounce:
      // The effects program passes its window handle in lParam. Until this message arrives
      // effects_ stays null and the window calls meant for that program are skipped.
      effects_ = reinterpret_cast<HWND>(lParam);
      if (effects_) PostMessageW(effects_, kEffectsShow, 0, 0);
      return TRUE;
    case WM_SIZE:
      if (effects_) PostMessageW(effects_, wParam == SIZE_MINIMIZED ? kEffectsMinimised : kEffectsShow, 0, 0);
      FollowWithEffects();
      return FALSE;
    case WM_MOVE:
      FollowWithEffects();
      return FALSE;
    case WM_ACTIVATEAPP:
      // Places the effects window directly behind this one. SWP_ASYNCWINDOWPOS keeps this thread
      // from waiting for the other program's thread.
      if (effects_)
        SetWindowPos(effects_, window_, 0, 0, 0, 0,
                     SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_ASYNCWINDOWPOS);
      return FALSE;
    case WM_DESTROY:
      // WM_DESTROY reaches the dialog before its children are destroyed, so the subclassing can
      // still be undone. Clearing window_ then makes late reports from the workers skip the
      // controls.
      totalText_.UnsubclassWindow();
      statusText_.UnsubclassWindow();
      window_ = nullptr;
      return FALSE;
  }
  return FALSE;
}

void CProgressDlg::FollowWithEffects() {
  if (!effects_ || !window_) return;
  RECT r;
  GetWindowRect(window_, &r);
  // Keeps the effects window 231 pixels above the dialog's top edge, the same offset StartEffects
  // passes: a dialog at top 400 puts it at 169.
  SetWindowPos(effects_, nullptr, r.left, r.top - 231, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CProgressDlg::OnInitDialog() {
  // Centre on the owner (the screen's work area without one).
  RECT self, area;
  GetWindowRect(window_, &self);
  HWND owner = GetWindow(window_, GW_OWNER);
  if (owner)
    GetWindowRect(owner, &area);
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int w = self.right - self.left, h = self.bottom - self.top;
  // Half of the spare room goes on each side: an owner at left 100 and 800 wide with a dialog 500
  // wide gives 100 + 300 / 2 = 250.
  SetWindowPos(window_, nullptr, area.left + (area.right - area.left - w) / 2,
               area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // With a range of 0 to 100 both bars take a percentage directly as their position.
  SendDlgItemMessageW(window_, kTotalBar, PBM_SETRANGE32, 0, 100);
  SendDlgItemMessageW(window_, kBufferBar, PBM_SETRANGE32, 0, 100);
  totalText_.SubclassWindow(GetDlgItem(window_, kTotalText));
  statusText_.SubclassWindow(GetDlgItem(window_, kStatusText));
  HWND events = GetDlgItem(window_, kEvents);
  ListView_SetImageList(events, icons_, LVSIL_NORMAL);
  ListView_SetImageList(events, icons_, LVSIL_SMALL);
  ListView_SetExtendedListViewStyle(events, LVS_EX_FULLROWSELECT);
  for (int column : {0, 1}) {
    const wchar_t* title = GetTranslation(column == 0 ? 116 : 117);
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.pszText = const_cast<wchar_t*>(title);
    c.cx = ListView_GetStringWidth(events, title) + 15;
    c.iSubItem = column;
    SendMessageW(events, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&c));
  }
  ListView_SetColumnWidth(events, 0, 70);
  // A starting width; Notify fits this column to its longest text with each event.
  ListView_SetColumnWidth(events, 1, 150);
  // Starting state of the buttons: AllowReload shows Reload, and NotifyCompleted enables OK and
  // disables Cancel.
  ShowWindow(GetDlgItem(window_, kReload), SW_HIDE);
  EnableWindow(GetDlgItem(window_, IDOK), FALSE);
  EnableWindow(GetDlgItem(window_, IDCANCEL), TRUE);
  percent_ = -1;  // so that 0 is shown
  UpdateTotal(0);
  // The owner's caption, given back at completion.
  holdsOwnerTitle_ = false;
  savedOwnerTitle_.clear();
  if (owner) {
    int length = GetWindowTextLengthW(owner);
    // GetWindowTextW also writes a terminating zero, so the string gets one place more and is cut
    // back afterwards.
    savedOwnerTitle_.resize(length + 1);
    GetWindowTextW(owner, savedOwnerTitle_.data(), length + 1);
    savedOwnerTitle_.resize(length);
    holdsOwnerTitle_ = true;
  }
}

// Clamps the value, then drops it if it repeats or falls back. At 40, the values 30 and 40 change
// nothing, 130 counts as 100 and 0 starts again. The percentage is stored even without a window,
// so Percent() stays right.
void CProgressDlg::UpdateTotal(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int current = percent_;
  if ((percent < current && percent != 0) || percent == current) return;
  percent_ = percent;
  if (!window_) return;
  SendDlgItemMessageW(window_, kTotalBar, PBM_SETPOS, percent, 0);
  wchar_t text[32];
  wlcore::FormatString(text, sizeof text, GetTranslation(137), percent);
  totalText_.SetText(text);
  HWND owner = GetWindow(window_, GW_OWNER);
  // The owner's caption shows the progress too, for instance "42% - " and this window's title. It
  // stops once NotifyCompleted has given the saved caption back and cleared holdsOwnerTitle_.
  if (holdsOwnerTitle_ && owner) {
    wchar_t own[64] = {};
    GetWindowTextW(window_, own, 64);
    wchar_t caption[96];
    wlcore::FormatString(caption, sizeof caption, L"%d%% - %s", percent, own);
    SetWindowTextW(owner, caption);
  }
  PumpThreadMessages();
}

void CProgressDlg::SetProgress(uint8_t percent) { UpdateTotal(percent); }

// Needs version 6 of the common controls. The style bit has to match before PBM_SETMARQUEE is
// sent, which starts or stops the animation with 50 ms between steps.
void CProgressDlg::SetMarquee(bool on) {
  if (!SystemVersion().HasCommonControls6() || !window_) return;
  HWND bar = GetDlgItem(window_, kTotalBar);
  LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
  SetWindowLongPtrW(bar, GWL_STYLE, on ? style | PBS_MARQUEE : style & ~LONG_PTR(PBS_MARQUEE));
  SendMessageW(bar, PBM_SETMARQUEE, on, 50);
}

void CProgressDlg::SetStatus(const wchar_t* format, ...) {
  // "Status: " and the caller's format, within 255 characters.
  std::wstring whole = std::wstring(GetTranslation(135)) + format;
  // The cut applies to the format, before the arguments go in; the buffer size limits the finished
  // text again. The translated prefix is part of that format, so it must hold no conversion of its
  // own.
  if (whole.size() > 255) whole.resize(255);
  wchar_t text[256];
  va_list args;
  va_start(args, format);
  // The size goes in as bytes (sizeof) here, while the swprintf calls in this code pass a count of
  // characters.
  wlcore::FormatStringV(text, sizeof text, whole.c_str(), args);
  va_end(args);
  statusText_.SetText(text);
}

// Appends one line to the event list: the local time in column 0 with the icon, the text in column
// 1. Text beyond the 256-character buffer is lost, and without a window the event is dropped.
void CProgressDlg::Notify(int type, const wchar_t* format, ...) {
  wchar_t text[256];
  va_list args;
  va_start(args, format);
  wlcore::FormatStringV(text, sizeof text, format, args);
  va_end(args);
  if (!window_) return;
  HWND events = GetDlgItem(window_, kEvents);
  SYSTEMTIME now;
  LocalTime(&now);
  wchar_t time[16];
  swprintf(time, 16, L"%.2d:%.2d:%.2d", int(now.wHour), int(now.wMinute), int(now.wSecond));
  // An unknown type gets the information icon instead of an index outside the image list.
  const int icon = type >= 0 && type <= 3 ? type : 0;
  LVITEMW line{};
  line.mask = LVIF_TEXT | LVIF_IMAGE;
  // The item count as index puts the new line at the end.
  line.iItem = ListView_GetItemCount(events);
  line.pszText = time;
  line.iImage = icon;
  int index = int(SendMessageW(events, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&line)));
  LVITEMW cell{};
  cell.iSubItem = 1;
  cell.pszText = text;
  SendMessageW(events, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&cell));
  ListView_SetColumnWidth(events, 1, LVSCW_AUTOSIZE);
  // The list may have painted the new text cut to the old width (the events
  // come from the burning worker); a wider column repaints only the strip it
  // gained, so the cut text would stay beside it.
  InvalidateRect(events, nullptr, TRUE);
  // Scrolls to the newest event.
  ListView_EnsureVisible(events, index, FALSE);
}

// Ends the reporting: the buttons change over, a cancelled operation gets its final status and
// event, the owner gets its caption back and the effects program is told to end. The window stays
// open until the user presses OK.
void CProgressDlg::NotifyCompleted() {
  if (!window_) return;
  HWND ok = GetDlgItem(window_, IDOK);
  EnableWindow(ok, TRUE);
  // Focus moves on the window's own thread.
  PostMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ok), TRUE);
  EnableWindow(GetDlgItem(window_, IDCANCEL), FALSE);
  if (canceled_) {
    // The translation is passed as an argument, so a percent sign in it is not read as a
    // conversion.
    SetStatus(L"%s", GetTranslation(140));
    Notify(wlcore::Progress::kWarning, L"%s", GetTranslation(140));
  }
  HWND owner = GetWindow(window_, GW_OWNER);
  if (holdsOwnerTitle_) {
    if (owner) SetWindowTextW(owner, savedOwnerTitle_.c_str());
    holdsOwnerTitle_ = false;
    savedOwnerTitle_.clear();
  }
  if (effects_) {
    // Posted, so the burn does not wait for the other program. The handle is forgotten at once,
    // and later moves or sizes no longer go to it.
    PostMessageW(effects_, kEffectsEnded, 0, 0);
    effects_ = nullptr;
  }
}

// No clamping is needed: the bar itself holds a position outside 0 to 100 at the nearer end.
void CProgressDlg::SetBuffer(int percent) {
  if (window_) SendDlgItemMessageW(window_, kBufferBar, PBM_SETPOS, percent, 0);
}

void CProgressDlg::AllowReload() {
  if (window_) ShowWindow(GetDlgItem(window_, kReload), SW_SHOW);
}

// Disabling the button also makes OnCancel ignore a cancel that comes from elsewhere.
void CProgressDlg::AllowCancel(bool on) {
  if (window_) EnableWindow(GetDlgItem(window_, IDCANCEL), on);
}

// Blocks the caller until the box is answered; anything but OK gives false.
bool CProgressDlg::RequestNextCopy() {
  return TranslatedMessageBox(window_, 315, 2, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
}

void CProgressDlg::SetDevice(const std::wstring& name) {
  std::wstring text = GetTranslation(136) + name;
  // DeviceText reads the text back into 128 characters, terminator included.
  if (text.size() > 127) text.resize(127);
  if (window_) SetDlgItemTextW(window_, kDeviceText, text.c_str());
}

void CProgressDlg::SetWindowTitle(const std::wstring& text) {
  if (window_) SetWindowTextW(window_, text.c_str());
}

// Answers the waiting tool with a line end on its input, as if Enter had been pressed. The button
// goes away whether or not anything was sent, until AllowReload shows it again.
void CProgressDlg::OnReload() {
  // Only a tool that runs is answered: writing to one that has ended would
  // wait for a run that never comes.
  if (core_ && core_->IsRunning()) core_->WriteInput("\r\n", 2);
  ShowWindow(GetDlgItem(window_, kReload), SW_HIDE);
}

void CProgressDlg::OnCancel() {
  // IDCANCEL also comes from the keyboard or the window's close box, so the button's state decides
  // whether cancelling is allowed.
  if (!IsWindowEnabled(GetDlgItem(window_, IDCANCEL))) return;
  if (cancelWarning_ && TranslatedMessageBox(window_, 16, 1, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  // Set before the tool is killed, so that a worker woken by the tool's end already finds
  // IsCanceled() true.
  canceled_ = true;
  if (core_) core_->Kill();
  ShowWindow(GetDlgItem(window_, kReload), SW_HIDE);
}

void CProgressDlg::OnOk() {
  if (!IsWindowEnabled(GetDlgItem(window_, IDOK))) return;
  // The owner must be enabled before the window goes; while it is disabled Windows cannot activate
  // it and would bring another window forward.
  if (owner_ && IsWindow(owner_)) EnableWindow(owner_, TRUE);
  DestroyWindow(window_);
}

// Runs only on Windows version 6.0 with the Smoke setting on and no effects window known. The
// program's start is not waited for: it reports itself with kEffectsAnnounce.
void CProgressDlg::StartEffects() {
  const CSystemVersion& version = SystemVersion();
  if (effects_ || version.windowsMajor != 6 || version.windowsMinor != 0 || !g_globalSettings.Smoke || !window_)
    return;
  // Loading each library only tests that it is there; one that is missing means no effects.
  for (const wchar_t* library : {L"d3d8thk.dll", L"d3d9.dll", L"d3dx9_32.dll", L"dwmapi.dll"}) {
    HMODULE module = LoadLibraryW(library);
    if (!module) return;
    FreeLibrary(module);
  }
  RECT r;
  GetWindowRect(window_, &r);
  wchar_t arguments[128];
  // The area is as wide as the dialog, 256 high, and begins 231 above it, so the lowest 25 pixels
  // overlap the dialog. A dialog from 300 to 800 with its top at 400 gives -dim=300,169,500,256.
  swprintf(arguments, 128, L"-host=%llx -dim=%d,%d,%d,%d", (unsigned long long)(int64_t)(intptr_t)window_,
           int(r.left), int(r.top - 231), int(r.right - r.left), 256);
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH - 1);
  // The effects program is looked for in the folder of the running executable.
  std::wstring folder = exe;
  burnproject::ExtractFilePath(&folder);
  burnproject::IncludeTrailingBackslash(&folder);
  StartProgram(folder + L"wlEffects.exe", arguments);
}

std::wstring CProgressDlg::DeviceText() const {
  if (!window_) return std::wstring();
  wchar_t text[128] = {};
  GetDlgItemTextW(window_, kDeviceText, text, 128);
  return text;
}

int CProgressDlg::EventCount() const {
  return window_ ? ListView_GetItemCount(GetDlgItem(window_, kEvents)) : 0;
}

// Column 0 is the time, column 1 the message. Without a window the send does nothing and the
// zeroed buffer gives an empty string.
std::wstring CProgressDlg::EventText(int line, int column) const {
  wchar_t text[256] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 256;
  SendMessageW(GetDlgItem(window_, kEvents), LVM_GETITEMTEXTW, line, reinterpret_cast<LPARAM>(&item));
  return text;
}

int CProgressDlg::EventIcon(int line) const {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = line;
  SendMessageW(GetDlgItem(window_, kEvents), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  // Stays 0, the information icon, when the line does not exist.
  return item.iImage;
}

// IsWindowVisible also looks at the parents, so a button counts as hidden until the dialog itself
// has been shown.
bool CProgressDlg::ButtonVisible(int id) const { return window_ && IsWindowVisible(GetDlgItem(window_, id)); }
bool CProgressDlg::ButtonEnabled(int id) const { return window_ && IsWindowEnabled(GetDlgItem(window_, id)); }

/*
 * Fills in the version line and underlines the link while the dialog starts, then answers the
 * colour, cursor and click messages of that link; those of other controls are left to the
 * template. The build number is read from the running program's own version resource and formatted
 * by AboutVersionLine. A click builds the address and hands it to openLink, a replaceable function
 * pointer that starts out as OpenInBrowser.
 */
#include "ui/dialogs/about_dialog.h"

#include <shellapi.h>

#include <vector>

#include "app/application.h"

namespace {

bool OpenInBrowser(const wchar_t* url) {
  // ShellExecuteW reports success as a value above 32, not as a real handle, hence the comparison
  // as a number.
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace

bool (*CAboutDlg::openLink)(const wchar_t* url) = OpenInBrowser;

// For example, 2310 gives "Quillmarten 2.3.2310": 2310 / 1000 is 2, 310 / 100 is 3, and the whole
// number comes last.
std::wstring AboutVersionLine(DWORD v) {
  wchar_t line[64];
  swprintf(line, 64, L"%ls %lu.%lu.%lu", L"Quillmarten", v / 1000, (v % 1000) / 100, v);
  return line;
}

bool ReadBuildNumber(const wchar_t* path, DWORD* buildNumber) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // fixed points into block, so the number has to be copied out before block is destroyed.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO))
    return false;
  *buildNumber = fixed->dwProductVersionLS;
  return true;
}

std::wstring AboutLinkTarget() {
  wchar_t host[MAX_PATH] = {};
  theApp.GetWebsiteAddress(host, MAX_PATH, nullptr);
  return std::wstring(L"https://") + host;
}

CAboutDlg::CAboutDlg() = default;

CAboutDlg::~CAboutDlg() {
  if (linkFont_) DeleteObject(linkFont_);
}

LRESULT CAboutDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetWindowTextW(theApp.GetLocalizedLabel(L"ID_ABOUT").c_str());
  CenterWindowOn(m_hWnd, nullptr);
  // The link: the template's label, underlined.
  LOGFONTW font = {};
  if (GetObjectW(reinterpret_cast<HFONT>(SendMessageW(WM_GETFONT, 0, 0)), sizeof(font), &font)) {
    font.lfUnderline = TRUE;
    // The label does not own this font, which must outlive it; the destructor deletes it after
    // DoModal has returned.
    linkFont_ = CreateFontIndirectW(&font);
    ::SendMessageW(GetDlgItem(kLink), WM_SETFONT, WPARAM(linkFont_), FALSE);
  }
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  DWORD build = 0;
  SetDlgItemTextW(kVersion, ReadBuildNumber(program, &build) ? AboutVersionLine(build).c_str() : L"");
  handled = FALSE;
  return TRUE;
}

LRESULT CAboutDlg::OnColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (reinterpret_cast<HWND>(lParam) != GetDlgItem(kLink)) {
    handled = FALSE;
    return 0;
  }
  HDC dc = reinterpret_cast<HDC>(wParam);
  SetTextColor(dc, RGB(0, 0, 204));
  SetBkMode(dc, TRANSPARENT);
  // A system colour brush belongs to the system and must not be deleted.
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

LRESULT CAboutDlg::OnSetCursor(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (reinterpret_cast<HWND>(wParam) != GetDlgItem(kLink)) {
    handled = FALSE;
    return 0;
  }
  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}

LRESULT CAboutDlg::OnLinkClicked(WORD, WORD, HWND, BOOL&) {
  openLink(AboutLinkTarget().c_str());
  return 0;
}

void RunAboutBox(HWND owner) {
  CAboutDlg dialog;
  dialog.DoModal(owner);
}

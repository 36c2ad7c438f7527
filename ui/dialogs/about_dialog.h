// The about box (103): the banner, the product name with its version and
// build, and a link to the program's web site, opened over https.
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CAboutDlg : public CDialog<103, false> {
 public:
  using Template = CDialog<103, false>;
  enum : int { kVersion = 1306, kLink = 1131 };

  CAboutDlg();
  ~CAboutDlg() override;

  // Opens an address in the system's browser; tests record it instead.
  static bool (*openLink)(const wchar_t* url);

  BEGIN_MSG_MAP(CAboutDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnColorStatic)
  MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
  COMMAND_HANDLER(kLink, STN_CLICKED, OnLinkClicked)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSetCursor(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnLinkClicked(WORD, WORD, HWND, BOOL& handled);

  HFONT linkFont_ = nullptr;
};

// The version line from a build number: "Quillmarten <v/1000>.<v%1000/100>.<v>".
std::wstring AboutVersionLine(DWORD buildNumber);
// The low half of the product version in the file's version block; false
// when the file has none.
bool ReadBuildNumber(const wchar_t* path, DWORD* buildNumber);
// The address the link opens: the web site over https.
std::wstring AboutLinkTarget();

// Shows the about box over the owner (the frames' about command).
void RunAboutBox(HWND owner);

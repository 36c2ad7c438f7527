/*
 * Draws a heading with the current path and below it up to 40 names from that folder. OpenPath
 * stores the path, passes it to the owner's title and asks for a repaint; Paint then reads the
 * folder afresh, so the names are not kept between paints.
 */
#include "ui/browser/browser_standin.h"

#include <vector>

#include "ui/skin/skin_wnd.h"

namespace {
constexpr int kShownNames = 40;

// Names come in the order the file system gives them; a folder that can't be listed gives none.
std::vector<std::wstring> FirstNames(const std::wstring& folder, int limit) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    // In a do-while loop, continue goes to the condition, so skipping a dot entry still fetches
    // the next one.
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    names.push_back(data.cFileName);
  } while (int(names.size()) < limit && FindNextFileW(find, &data));
  FindClose(find);
  return names;
}
}  // namespace

void CMainFrame::OpenPath(const wchar_t* path) {
  path_ = path ? path : L"";
  if (owner && owner->m_hWnd) owner->SetTitle(path_.c_str(), true);
  Repaint();
}

void CMainFrame::Paint(HDC dc, const RECT& client) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, TextColor());
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT line = {client.left + 12, client.top + 10, client.right - 12, client.top + 28};
  std::wstring heading = L"Browser (stand-in): " + path_;
  DrawTextW(dc, heading.c_str(), -1, &line, DT_SINGLELINE | DT_END_ELLIPSIS);
  OffsetRect(&line, 0, 24);
  for (const std::wstring& name : FirstNames(path_, kShownNames)) {
    // Names start 34 pixels below the top and follow every 18; those past the bottom edge are not
    // drawn.
    if (line.top > client.bottom) break;
    DrawTextW(dc, name.c_str(), -1, &line, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    OffsetRect(&line, 0, 18);
  }
  SelectObject(dc, oldFont);
}

CFrameBase* NewBrowserStandIn() { return new CMainFrame; }

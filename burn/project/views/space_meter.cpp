/*
 * Draws a bar showing how much of a disc is used, over a scale of ten labelled ticks, in bytes or
 * in playing time. SetDiscSize sets the capacity, labels and scale end; SetUsedSize then derives
 * the fill width and tooltip text from them, so a new capacity must be followed by SetUsedSize and
 * a repaint. The right-click menu takes that same path through OnSizeCommand.
 */
#include "views/space_meter.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "core/text.h"
#include "core/translation.h"
#include "seams/seams.h"
#include "settings/system_info.h"
#include "text/path_strings.h"
#include "ui/skin/skin_bkgnd.h"
#include "views/offscreen_paint.h"

using burnproject::FormatSize;
using burnproject::FormatSizeWhole;

const uint64_t CSpaceMeter::kByteSizes[kSizeCount] = {
    8547991552ull,                          // 8,152 MiB
    uint64_t(4.38 * double(1ull << 30)),    // 4,702,989,189
    912261120ull, 829423616ull, 737148928ull, 681574400ull, 220200960ull, 193986560ull,
};
// Milliseconds, in the same order as kByteSizes and kSizeNames: 5,940,000 / 60,000 is the 99
// minutes of the third entry.
const uint64_t CSpaceMeter::kTimeSizes[kSizeCount] = {
    61200000, 30600000, 5940000, 5400000, 4800000, 4440000, 1440000, 1260000,
};
const wchar_t* const CSpaceMeter::kSizeNames[kSizeCount] = {
    L"DVD 7.96 GB",     L"DVD 4.38 GB",     L"99 min (870 MB)", L"90 min (791 MB)",
    L"80 min (703 MB)", L"74 min (650 MB)", L"24 min (210 MB)", L"21 min (185 MB)",
};

namespace {

UINT DefaultTrackSizeMenu(HMENU menu, HWND owner, POINT screen) {
  INT_PTR answer = 0;
  // An answer given through the seam replaces the menu. Otherwise TPM_RETURNCMD returns the chosen
  // command id, or 0 if the menu is dismissed.
  if (qm::seams::AnswerModal(L"space meter sizes", owner, &answer)) return UINT(answer);
  return UINT(TrackPopupMenu(menu, TPM_LEFTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, owner, nullptr));
}

// A label text of at most 16 characters; a longer translation gives the
// built-in English one.
const wchar_t* ShortLabel(int id, const wchar_t* english) {
  const wchar_t* text = GetTranslation(id);
  return wcslen(text) > 16 ? english : text;
}

}  // namespace

UINT (*CSpaceMeter::TrackSizeMenu)(HMENU, HWND, POINT) = DefaultTrackSizeMenu;

CSpaceMeter::CSpaceMeter() {
  menu_ = CreatePopupMenu();
  for (int i = 0; i < kSizeCount; ++i) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
    item.fType = MFT_RADIOCHECK;
    // OnSizeCommand subtracts kFirstSizeCommand to get the table position back, so the ids must
    // stay consecutive.
    item.wID = kFirstSizeCommand + i;
    item.dwTypeData = const_cast<wchar_t*>(kSizeNames[i]);
    InsertMenuItemW(menu_, i, TRUE, &item);
  }
  for (std::wstring& label : labels_) label = L"0 B";
}

CSpaceMeter::~CSpaceMeter() {
  if (menu_) DestroyMenu(menu_);
  if (toolTip_ && ::IsWindow(toolTip_)) ::DestroyWindow(toolTip_);
}

// The text is fetched through OnNotify when a tip is about to show, so it need not be sent on each
// change. The maximum width also makes the tooltip honour the line break in the text. OnSize
// supplies the tool's area.
void CSpaceMeter::CreateToolTip() {
  toolTip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
  if (!toolTip_) return;
  ::SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, 200);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = m_hWnd;
  tool.uId = kToolId;
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessageW(toolTip_, TTM_ACTIVATE, TRUE, 0);
}

// Indices 0 to 7 pick a byte size and 8 to 15 a playing time: 12 gives position 4, the 80 minutes.
// An index outside both ranges keeps the capacity and leaves no menu item checked.
void CSpaceMeter::SetDiscSize(int index) {
  for (int i = 0; i < kSizeCount; ++i) CheckMenuItem(menu_, i, MF_BYPOSITION | MF_UNCHECKED);
  if (index >= 0 && index < 2 * kSizeCount) {
    int position = index % kSizeCount;
    capacity_ = index < kSizeCount ? kByteSizes[position] : kTimeSizes[position];
    CheckMenuRadioItem(menu_, 0, kSizeCount - 1, position, MF_BYPOSITION);
  }
  // The capacity lies at the tenth tick and the scale runs one step further, leaving room to show
  // an overfull disc. For 99 minutes the step is 11 minutes, the labels run from 0 to 99 and the
  // scale ends at 110.
  const uint64_t step = capacity_ / 9;
  for (int i = 0; i < 10; ++i) {
    const uint64_t value = uint64_t(i) * step;
    if (timeMode_) {
      wchar_t text[32];
      swprintf(text, 32, L"%d min", int(value / 60000));
      labels_[i] = text;
    } else {
      labels_[i] = value > (1ull << 30) ? FormatSize(value) : FormatSizeWhole(value);
    }
  }
  scaleEnd_ = capacity_ + step;
}

int CSpaceMeter::ClientWidth() const {
  RECT r{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &r);
  return r.right - r.left;
}

void CSpaceMeter::SetUsedSize(uint64_t used) {
  used_ = used;
  Layout(ClientWidth());
  BuildToolTipText();
}

// Spreads ten steps over the bar. With a margin of 2 and a width of 506 the room is 500 and the
// ticks are 50 apart; 55 minutes used on a scale of 110 fill 250 pixels, right at the 55-minute
// tick. Use beyond the scale end fills the whole bar, and a scale end of 0 is replaced to avoid
// dividing by zero.
void CSpaceMeter::Layout(int width) {
  const int room = width - (2 * margin_ + 2);
  tickSpacing_ = room / 10;
  const double part = double(std::min(used_, scaleEnd_)) / double(scaleEnd_ ? scaleEnd_ : 1);
  fillWidth_ = int(part * room);
}

void CSpaceMeter::BuildToolTipText() {
  const wchar_t* usedLabel = ShortLabel(227, L"Used: ");
  const wchar_t* freeLabel = ShortLabel(228, L"Free: ");
  // An overfull disc shows 0 free; the unsigned subtraction would wrap to a huge number.
  const uint64_t free = used_ <= capacity_ ? capacity_ - used_ : 0;
  wchar_t text[258];
  if (timeMode_) {
    wchar_t usedMinutes[64], freeMinutes[64];
    wlcore::FormatString(usedMinutes, sizeof usedMinutes, GetTranslation(59), int64_t(used_ / 60000));
    wlcore::FormatString(freeMinutes, sizeof freeMinutes, GetTranslation(59), int64_t(free / 60000));
    swprintf(text, 258, L"%ls%ls\r\n%ls%ls", usedLabel, usedMinutes, freeLabel, freeMinutes);
  } else {
    swprintf(text, 258, L"%ls%ls (%llu Bytes)\r\n%ls%ls (%llu Bytes)", usedLabel, FormatSize(used_).c_str(),
             (unsigned long long)used_, freeLabel, FormatSize(free).c_str(), (unsigned long long)free);
  }
  toolTipText_ = text;
}

void CSpaceMeter::Repaint() {
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

LRESULT CSpaceMeter::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!VisualStyles().IsThemeActive()) margin_ = 2;
  handled = FALSE;
  return 0;
}

LRESULT CSpaceMeter::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const int width = LOWORD(lParam), height = HIWORD(lParam);
  DefWindowProc();
  // The width comes from the message; the used size is unchanged, so the tooltip text can stay.
  Layout(width);
  if (toolTip_) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = m_hWnd;
    tool.uId = kToolId;
    tool.rect = {0, 0, width, height};
    ::SendMessageW(toolTip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  return 0;
}

namespace {

void FillColor(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void DrawElement(HDC dc, const CSkinBkgnd* element, const RECT& r, COLORREF color) {
  if (element)
    element->Draw(dc, r.left, r.top, r.right - r.left, r.bottom - r.top);
  else
    FillColor(dc, r, color);
}

}  // namespace

// Paints from back to front: the frame, the ticks with their labels, the empty bar, then the used
// part over it.
void CSpaceMeter::Draw(HDC dc, const RECT& client) {
  DrawElement(dc, look_.frame, client, look_.frameColor);
  const RECT bar{client.left + margin_, 6, client.right - margin_, 16};
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(dc, look_.textColor);
  SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < 10; ++i) {
    const int x = bar.left + i * tickSpacing_;
    FillColor(dc, RECT{x, bar.bottom + 2, x + 1, bar.bottom + 4}, look_.textColor);
    RECT text{x + 4, bar.bottom + 2, bar.right, client.bottom};
    DrawTextW(dc, labels_[i].c_str(), -1, &text, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  SelectObject(dc, oldFont);
  DrawElement(dc, look_.bar, bar, look_.barColor);
  // The extra pixel keeps a very small use visible even when fillWidth_ rounds down to 0.
  if (used_ != 0) DrawElement(dc, look_.fill, RECT{bar.left, bar.top, bar.left + fillWidth_ + 1, bar.bottom},
                              look_.fillColor);
}

LRESULT CSpaceMeter::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintOffscreen(m_hWnd, [this](HDC dc, const RECT& client) { Draw(dc, client); });
  return 0;
}

LRESULT CSpaceMeter::OnRightButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT at{short(LOWORD(lParam)), short(HIWORD(lParam))};
  ClientToScreen(&at);
  UINT command = TrackSizeMenu(menu_, m_hWnd, at);
  // 0 means the menu was dismissed, and the size stays.
  if (command) SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
  return 0;
}

// The tool was added without TTF_SUBCLASS, so the tooltip learns of mouse messages only if they
// are relayed. They stay unhandled for further processing.
LRESULT CSpaceMeter::OnMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (toolTip_) {
    MSG relay{m_hWnd, message, wParam, lParam, DWORD(GetMessageTime()), {}};
    ::SendMessageW(toolTip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  }
  handled = FALSE;
  return 0;
}

LRESULT CSpaceMeter::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header->hwndFrom != toolTip_ || header->code != TTN_GETDISPINFOW) {
    handled = FALSE;
    return 0;
  }
  // The tooltip gets a pointer into the member string, not a local one, so the text is still there
  // after this handler returns.
  reinterpret_cast<NMTTDISPINFOW*>(lParam)->lpszText = const_cast<wchar_t*>(toolTipText_.c_str());
  return 0;
}

LRESULT CSpaceMeter::OnSizeCommand(WORD, WORD id, HWND, BOOL&) {
  // In time mode the position moves into the second half of the index range: the third menu item
  // is 2 for bytes and 10 for time.
  SetDiscSize(id - kFirstSizeCommand + (timeMode_ ? kSizeCount : 0));
  // The same used size is set again because the fill width and the free space depend on the new
  // capacity.
  SetUsedSize(used_);
  Repaint();
  return 0;
}

// CSpaceMeter: the bar under the disc view that shows how much of the chosen
// disc the project fills. The bar's scale runs a ninth beyond the disc's
// capacity, with ten labelled ticks; the tool tip gives used and free space
// in exact bytes (or minutes in time mode); a right click opens the menu of
// disc sizes. Callers repaint after a change (Repaint); the setters only
// recompute.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "atl/atl.h"

class CSkinBkgnd;

// How the meter is drawn: the frame background, the bar's background and
// fill (skin elements when the browser gives them, else plain colours) and
// the colour of the ticks and labels.
struct SpaceMeterLook {
  const CSkinBkgnd* frame = nullptr;
  const CSkinBkgnd* bar = nullptr;
  const CSkinBkgnd* fill = nullptr;
  COLORREF frameColor = RGB(240, 240, 240);
  COLORREF barColor = RGB(255, 255, 255);
  COLORREF fillColor = RGB(90, 140, 220);
  COLORREF textColor = RGB(0, 0, 0);
};

class CSpaceMeter : public ATL::CWindowImpl<CSpaceMeter, ATL::CWindow, ATL::CControlWinTraits> {
 public:
  DECLARE_WND_CLASS_EX(L"SpaceMeter", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW)

  static constexpr int kSizeCount = 8;
  static constexpr int kFirstSizeCommand = 1000;
  static constexpr UINT kToolId = 1042;
  // The disc sizes in menu order: bytes and the same positions in time mode.
  static const uint64_t kByteSizes[kSizeCount];
  static const uint64_t kTimeSizes[kSizeCount];
  static const wchar_t* const kSizeNames[kSizeCount];

  CSpaceMeter();
  ~CSpaceMeter();

  void CreateToolTip();
  void SetTimeMode(bool on) { timeMode_ = on; }
  bool TimeMode() const { return timeMode_; }
  // 0 to 7 the byte sizes, 8 to 15 the time sizes; 16 or more keeps the
  // capacity and checks no menu item.
  void SetDiscSize(int index);
  void SetUsedSize(uint64_t used);
  void AddSize(uint64_t bytes) { SetUsedSize(used_ + bytes); }
  void SubtractSize(uint64_t bytes) { SetUsedSize(used_ - bytes); }
  void Repaint();
  void SetLook(const SpaceMeterLook& look) { look_ = look; }

  uint64_t UsedSize() const { return used_; }
  uint64_t Capacity() const { return capacity_; }
  uint64_t ScaleEnd() const { return scaleEnd_; }
  int FillWidth() const { return fillWidth_; }
  int TickSpacing() const { return tickSpacing_; }
  int Margin() const { return margin_; }
  const std::wstring& Label(int i) const { return labels_[i]; }
  const std::wstring& ToolTipText() const { return toolTipText_; }
  HMENU SizeMenu() const { return menu_; }
  HWND ToolTip() const { return toolTip_; }
  // The layout for a client width (also run by SetUsedSize and on sizing).
  void Layout(int width);
  // Paints the whole meter into `dc` (the client rectangle `client`).
  void Draw(HDC dc, const RECT& client);

  // Seam: shows the size menu at a screen point and gives the chosen command
  // (0 for none). By default the menu is tracked modally.
  static UINT (*TrackSizeMenu)(HMENU menu, HWND owner, POINT screen);

  BEGIN_MSG_MAP(CSpaceMeter)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRightButtonDown)
  MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, 0x20D, OnMouse)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  COMMAND_RANGE_HANDLER(kFirstSizeCommand, kFirstSizeCommand + kSizeCount - 1, OnSizeCommand)
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnRightButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouse(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSizeCommand(WORD, WORD id, HWND, BOOL&);
  void BuildToolTipText();
  int ClientWidth() const;

  int fillWidth_ = 0;
  int tickSpacing_ = 0;
  std::wstring labels_[10];
  int margin_ = 4;
  bool timeMode_ = false;
  uint64_t used_ = 1, capacity_ = 1, scaleEnd_ = 1;  // 1s: no division by zero before the project starts
  HMENU menu_ = nullptr;
  HWND toolTip_ = nullptr;
  std::wstring toolTipText_;
  SpaceMeterLook look_;
};

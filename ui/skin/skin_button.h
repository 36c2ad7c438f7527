// The windowless skin controls: push buttons, the three-part tab button and
// the frame strip. None is a window: an owner window keeps them as members,
// paints them from its own painting code and hands them its mouse messages
// (usually from its message filter). They report clicks with WM_NOTIFY.
//
// Push-button states (also the index of the state image and text colour):
// 0 normal, 1 hover, 2 checked, 3 disabled, 4 pressed. `state` holds 0, 2 or
// 3; `hotState` holds -1 (mouse elsewhere), 1 (hover) or 4 (held down), and
// wins over `state` when drawing, except that a disabled button always draws
// its disabled image. SetState(6) is the request to uncheck.
#pragma once

#include <windows.h>

#include <string>

#include "app/skin/skin_records.h"

// The tab notification's code (the push button sends NM_CLICK).
constexpr UINT kTabClickCode = UINT(-100);

// Where a window's title bar lies, in window coordinates; empty when the
// system reports none.
RECT TitleBarRectInWindow(HWND window);

class CSkinButton : public CSkinButtonInfo {
 public:
  enum : int { kNormal = 0, kHover = 1, kChecked = 2, kDisabled = 3, kPressed = 4, kUncheck = 6, kNoHot = -1 };
  enum : DWORD { kNotifyOnPress = 1 };

  CSkinButton() = default;

  // Copies the definition (not showText); repaints when asked.
  void SetInfo(const CSkinButtonInfo& info, bool redraw);
  // Sets 0 (normal), 2 (checked), 3 (disabled) or 6 (uncheck); returns the
  // previous state (6 when an uncheck request changed nothing).
  int SetState(int s);
  int GetHeight() const;
  // The state image drawn now (hot state over state; disabled wins).
  int DrawnState() const;

  void DrawAt(HDC dc, int x, int y);
  void Draw(HDC dc) { DrawAt(dc, rect.left, rect.top); }
  void Invalidate();
  bool OnMouseMessage(const MSG& m);

  int state = kNormal;
  int hotState = kNoHot;
  RECT rect{};
  DWORD flags = 0;
  UINT id = 0;
  HWND owner = nullptr;
  HWND notifyWindow = nullptr;  // null: the owner
  bool captured = false;
  bool inNonClient = false;
  std::wstring caption;

 private:
  void SetHot(int hot);
  void Notify(UINT code);
};

class CSkinTabButton : public CSkinTabButtonInfo {
 public:
  enum : int { kSelected = 0, kNotSelected = 1, kHover = 2, kNoHot = -1 };

  CSkinTabButton() = default;

  void SetInfo(const CSkinTabButtonInfo& info, bool redraw);
  // Stores the selection (0 selected, 1 not); returns the previous one.
  int SetState(int s);
  void DrawAt(HDC dc, int x, int y);
  void Draw(HDC dc) { DrawAt(dc, rect.left, rect.top); }
  void Invalidate();
  bool OnMouseMessage(const MSG& m);

  int selection = kSelected;
  int hotState = kNoHot;
  RECT rect{};
  UINT id = 0;
  HWND owner = nullptr;
  HWND notifyWindow = nullptr;
  bool captured = false;
  bool inNonClient = false;
  std::wstring caption;

 private:
  void SetHot(int hot);
  void SetSelection(int s);
};

// An animation whose frames lie side by side in the skin: frame k is
// frameRect moved right by k widths. The owner advances `frame` on its timer.
class CSkinImageStrip {
 public:
  CSkinImageStrip() = default;
  void SetInfo(const CSkinAnimationInfo& info) {
    frameCount = info.frameCount;
    frameTime = info.timeout;
    frameRect = info.rect;
  }
  void DrawAt(HDC dc, int x, int y) const;
  // frame + 1, back to 0 after the last.
  void Advance() { frame = frameCount > 0 && frame + 1 < frameCount ? frame + 1 : 0; }

  int frameCount = 0;
  int frameTime = 0;
  RECT frameRect{};
  bool animating = false;
  RECT position{};
  int frame = 0;
};

// Button and tab mouse handling share how a message's point is read: in
// owner client coordinates, or in window coordinates for non-client messages
// and for points left of or above the client area (a captured press in the
// caption comes back as a client message with negative coordinates).
struct SkinMousePoint {
  POINT pt;
  bool nonClient;
};
SkinMousePoint ReadSkinMousePoint(HWND owner, const MSG& m);

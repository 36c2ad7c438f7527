// The screen capture dialog (resource 345): the user drags its camera icon
// onto a window, which is framed while the cursor passes over it and picked
// when the button is released there; OK without a pick means the whole
// screen. The dialog takes no picture: the caller captures what it returns.
//
// While the button is held the dialog runs a tracking loop of its own on
// the user-interface thread: it holds the mouse capture, frames the window
// under the cursor (the smallest visible control where controls overlap),
// and ends with OK on release over a picked window. Escape or the right
// button stop the pick and keep the window framed last as the pick.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CScreenCaptureDialog : public CDialog<345, true> {
 public:
  using Template = CDialog<345, true>;
  enum : int { kInstructions = 1467, kCamera = 1165 };

  CScreenCaptureDialog();
  ~CScreenCaptureDialog() override;
  CScreenCaptureDialog(const CScreenCaptureDialog&) = delete;
  CScreenCaptureDialog& operator=(const CScreenCaptureDialog&) = delete;

  HWND pickedWindow = nullptr;  // after OK: the window to capture, or none for the whole screen

  // The window under a screen point: the top-level window itself, or of a
  // child the smallest visible sibling after it that holds the point.
  static HWND WindowFromScreenPoint(POINT point);
  // Inverts a frame three borders wide inside the window's whole area; a
  // second call takes it away. Nothing happens for a handle that is no
  // window any more.
  static void InvertWindowFrame(HWND window);

  BEGIN_MSG_MAP(CScreenCaptureDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_HANDLER(kCamera, STN_CLICKED, OnCameraPressed)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnCameraPressed(WORD, WORD, HWND, BOOL&);
  void PickWindow();
  void ShowCamera(HICON icon);
  void EndPick(bool ended);

  HICON idleIcon_ = nullptr;      // the camera; owned
  HICON draggingIcon_ = nullptr;  // an empty picture while the camera is dragged; owned
};

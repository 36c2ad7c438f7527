// The small dialogs that ask the values of one editing command each: the
// marquee's aspect ratio (412), the colour count of indexed colour (402), a
// zoom percentage (334), a new picture size (290) and a free canvas rotation
// (204). The owner sets the fields, runs DoModal and reads them after IDOK.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

// Marquee ratio: free or fixed, with the ratio's width and height. The
// stored ratio, when both sides are set, replaces the owner's seeds (the
// shown picture's size); OK stores the three in the settings.
class CMarqueeOptionsDialog : public CDialog<412, true> {
 public:
  using Template = CDialog<412, true>;
  enum : int { kFree = 1265, kFixed = 1266, kWidth = 1087, kHeight = 1091 };

  int fixedRatio = 0;
  double ratioWidth = 0;
  double ratioHeight = 0;

  BEGIN_MSG_MAP(CMarqueeOptionsDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_RANGE_HANDLER(kFree, kFixed, OnModeClicked)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnModeClicked(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  bool ReadControls(bool checkRanges);
};

// One whole number with its range, OK refusing others (indexed colour and
// zoom share it).
template <WORD Template_, int Edit, int Min, int Max>
class CNumberDialog : public CDialog<Template_, true> {
 public:
  using Template = CDialog<Template_, true>;
  enum : int { kEdit = Edit };

  BEGIN_MSG_MAP(CNumberDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 protected:
  virtual void SetTexts() = 0;
  virtual int& Value() = 0;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
};

class CIndexedColorDialog : public CNumberDialog<402, 1235, 2, 256> {
 public:
  int colorCount = 256;

 protected:
  void SetTexts() override;
  int& Value() override { return colorCount; }
};

class CZoomDialog : public CNumberDialog<334, 1163, 1, 10000> {
 public:
  int zoomPercent = 100;

 protected:
  void SetTexts() override;
  int& Value() override { return zoomPercent; }
};

// New picture size by percentage or by width and height, the latter
// optionally fitting the picture's proportions into them (shrink or
// enlarge, shrink only, enlarge only). `resizeMode` is the resize filter's
// mode, set at OK.
class CImageSizeDialog : public CDialog<290, true> {
 public:
  using Template = CDialog<290, true>;
  enum : int { kByPercent = 1261, kByDimensions = 1045, kPercent = 1226, kWidth = 1087, kHeight = 1091,
               kConstrain = 1093, kFitMode = 1263 };

  CImageSizeDialog(int width, int height) : newWidth(width), newHeight(height) {}

  int sizeBy = 0;  // 0 percentage, 1 dimensions
  int percent = 100;
  int newWidth;
  int newHeight;
  int constrain = 1;
  int resizeMode = 0;

  BEGIN_MSG_MAP(CImageSizeDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_CODE_HANDLER(BN_CLICKED, OnClicked)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnClicked(WORD, WORD id, HWND, BOOL& handled);
  void EnableControls();
};

// A free rotation: any angle in degrees, clockwise (0) or counter-clockwise (1).
class CRotateCanvasDialog : public CDialog<204, true> {
 public:
  using Template = CDialog<204, true>;
  enum : int { kAngle = 1005, kClockwise = 1006, kCounterClockwise = 1007 };

  double angle = 0;
  int direction = 0;

  BEGIN_MSG_MAP(CRotateCanvasDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
};

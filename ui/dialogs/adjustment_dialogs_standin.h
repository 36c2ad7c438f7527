// Stand-ins for the editing dialogs the frames' image commands ask, until the
// editing dialogs are built: the four live-preview adjustment dialogs
// (brightness and contrast, colour balance, hue and saturation, posterize),
// the value dialogs (indexed colour, image size, canvas rotation), the
// marquee options and the batch progress dialog. None shows anything: each
// asks the modal seam under its dialog's name, and the answering hook sets the
// dialog's values (through Current()) and gives its result; without a hook a
// stand-in is cancelled.
//
// A live-preview stand-in answered OK with `previewOn` set does what the
// dialog's preview worker leaves behind: its filter applied from `source`
// into `target`, which then carries the modified flag.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CImage;
class CItems;
class Filter;

class CDialogStandIn {
 public:
  explicit CDialogStandIn(const wchar_t* name) : name_(name) {}
  virtual ~CDialogStandIn() = default;
  CDialogStandIn(const CDialogStandIn&) = delete;
  CDialogStandIn& operator=(const CDialogStandIn&) = delete;

  INT_PTR DoModal(HWND parent);
  const wchar_t* Name() const { return name_; }

  // The stand-in whose DoModal runs now (null when none), for the hook.
  static CDialogStandIn* Current();

  // The answer when no hook answers.
  INT_PTR unanswered = IDCANCEL;

  // The program puts the real dialogs behind the stand-ins: a runner that
  // knows the stand-in runs its dialog, copies the answer into it and
  // returns true; the stand-in's own OK step is then skipped (the dialog did
  // its part). A modal hook still answers first. Null removes the runner.
  using Runner = bool (*)(CDialogStandIn& standIn, HWND parent, INT_PTR* result);
  static void SetRunner(Runner runner);

 protected:
  // After an OK answer.
  virtual void OnOk() {}

 private:
  const wchar_t* name_;
};

// The live-preview dialogs: given the owner, the picture the view holds
// aside (source), the view's preview copy (target) and the view's window.
class CPreviewDialogStandIn : public CDialogStandIn {
 public:
  using CDialogStandIn::CDialogStandIn;
  HWND owner = nullptr;
  CImage* source = nullptr;  // not owned
  CImage* target = nullptr;  // not owned
  HWND view = nullptr;
  bool previewOn = false;  // the dialog's Preview box was ticked at OK

  // The dialog's filter from its values (the caller owns it).
  virtual Filter* MakeFilter() const = 0;

 protected:
  void OnOk() override;
};

class CBrightnessContrastDialogStandIn : public CPreviewDialogStandIn {
 public:
  CBrightnessContrastDialogStandIn() : CPreviewDialogStandIn(L"CBrightnessContrastDialog") {}
  Filter* MakeFilter() const override;
  int brightness = 0;
  int contrast = 0;
};

// Colour balance: cyan-red, magenta-green and yellow-blue, each for the
// shadows, midtones and highlights, in that order.
class CColorBalanceDialogStandIn : public CPreviewDialogStandIn {
 public:
  CColorBalanceDialogStandIn() : CPreviewDialogStandIn(L"CColorBalanceDialog") {}
  Filter* MakeFilter() const override;
  int values[9] = {};
  int preserveLuminosity = 1;
};

// Hue, saturation and lightness for the master range and six colour ranges.
class CHueSaturationDialogStandIn : public CPreviewDialogStandIn {
 public:
  CHueSaturationDialogStandIn() : CPreviewDialogStandIn(L"CHueSaturationDialog") {}
  Filter* MakeFilter() const override;
  int hue[7] = {};
  int saturation[7] = {};
  int lightness[7] = {};
};

class CPosterizeDialogStandIn : public CPreviewDialogStandIn {
 public:
  CPosterizeDialogStandIn() : CPreviewDialogStandIn(L"CPosterizeDialog") {}
  Filter* MakeFilter() const override;
  int levels = 4;
};

class CIndexedColorDialogStandIn : public CDialogStandIn {
 public:
  CIndexedColorDialogStandIn() : CDialogStandIn(L"CIndexedColorDialog") {}
  int colors = 256;
};

// Image size: constructed with the picture's full size; mode and percentage
// as the resize filter takes them.
class CImageSizeDialogStandIn : public CDialogStandIn {
 public:
  CImageSizeDialogStandIn(int fullWidth, int fullHeight)
      : CDialogStandIn(L"CImageSizeDialog"), width(fullWidth), height(fullHeight) {}
  int mode = 0;
  int percent = 100;
  int width;
  int height;
};

// Canvas rotation: an angle in degrees, direction 0 clockwise, 1 counter.
class CRotateCanvasDialogStandIn : public CDialogStandIn {
 public:
  CRotateCanvasDialogStandIn() : CDialogStandIn(L"CRotateCanvasDialog") {}
  double angle = 0.0;
  int direction = 0;
};

// Marquee options: mode 0 free, 1 fixed dimensions; width and height preset
// by the caller, replaced by the stored "MarqueeWidth" and "MarqueeHeight"
// when both are non-zero; the mode from "MarqueeDimensions". OK stores the
// three (the caller passes the settings record).
class CMarqueeOptionsDialogStandIn : public CDialogStandIn {
 public:
  CMarqueeOptionsDialogStandIn(double presetWidth, double presetHeight, bool* storedMode, double* storedWidth,
                               double* storedHeight);
  int mode = 0;
  double width;
  double height;

 protected:
  void OnOk() override;

 private:
  bool* storedMode_;
  double* storedWidth_;
  double* storedHeight_;
};

// The batch progress dialog: what the frame hands it. The stand-in runs no
// worker; a hook reads what it was given.
class CFilterProgressDialogStandIn : public CDialogStandIn {
 public:
  CFilterProgressDialogStandIn() : CDialogStandIn(L"CFilterProgressDialog") {}
  std::vector<int> indices;
  CImage* image = nullptr;  // the frame's shown picture, not owned
  std::vector<CItems*> lists;  // not owned
  bool savePrompt = false;
  HWND view = nullptr;
  UINT command = 0;
  HWND owner = nullptr;
  int saveMode = 0;
  std::wstring outputFolder;
};

// The slide-show dialog: starts from the slide-show settings ("SlideShowPlay",
// "SlideShowSequence", "SlideShowRepeat", "SlideShowFullscreen",
// "SlideShowDelay" in seconds); the caller sets which of the four play-list
// entries it offers. OK writes the choices back into the settings. Unanswered
// it is accepted as it starts, so that the program's show runs by the stored
// settings.
class CSlideShowDialogStandIn : public CDialogStandIn {
 public:
  CSlideShowDialogStandIn();
  int playChoice;
  int order;       // 0 forward, 1 backward, 2 random
  int repeat;      // check state
  int fullScreen;  // check state
  double interval;  // seconds, 0.1 to 1000
  bool offer[4] = {false, true, true, true};

 protected:
  void OnOk() override;
};

// What the slide-show dialog answered: the choices a slide show starts with.
struct SlideShowChoice {
  int playChoice = 0;
  int order = 0;
  int repeat = 0;
  int fullScreen = 0;
  double interval = 3.0;
};
// Runs the slide-show dialog offering the entries `offer` over `owner`; at
// IDOK `choice` holds what it was left with. The frames run it only through
// here, so the dialog behind it can be swapped (SetSlideShowDialogRunner;
// null restores the stand-in).
using SlideShowDialogRunner = INT_PTR (*)(HWND owner, const bool offer[4], SlideShowChoice& choice);
SlideShowDialogRunner SetSlideShowDialogRunner(SlideShowDialogRunner runner);
INT_PTR RunSlideShowDialog(HWND owner, const bool offer[4], SlideShowChoice& choice);
// A runner over a dialog class with the slide-show fields.
template <class Dialog>
INT_PTR RunSlideShowWith(HWND owner, const bool offer[4], SlideShowChoice& choice) {
  Dialog dialog;
  for (int i = 0; i < 4; i++) dialog.offer[i] = offer[i];
  INT_PTR result = dialog.DoModal(owner);
  if (result == IDOK) choice = {dialog.playChoice, dialog.order, dialog.repeat, dialog.fullScreen, dialog.interval};
  return result;
}

// The options dialog at a page: it changes the user settings in place. The
// stand-in asks the modal seam as "COptionsDialog"; the answering hook
// changes the settings it wants.
INT_PTR ShowOptionsDialogStandIn(HWND owner, int page);
// The real options sheet behind it when no modal hook answers.
using OptionsDialogRunner = INT_PTR (*)(HWND owner, int page);
void SetOptionsDialogRunner(OptionsDialogRunner runner);

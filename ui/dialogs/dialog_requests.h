// The requests through which the frames' image commands ask the editing
// dialogs: the four live-preview adjustment dialogs (brightness and
// contrast, colour balance, hue and saturation, posterize), the value
// dialogs (indexed colour, image size, canvas rotation), the marquee options,
// the batch progress dialog and the slide-show dialog. A request carries the
// values in and the answer out. DoModal first asks the modal seam under its
// dialog's name (a test's answering hook sets the values through Current()
// and gives the result); otherwise the installed runner shows the real
// dialog (editing_dialogs_install.h); with neither it is cancelled.
//
// A live-preview request answered OK with `previewOn` set does what the
// dialog's preview worker leaves behind: its filter applied from `source`
// into `target`, which then carries the modified flag.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CImage;
class CItems;
class Filter;

class CDialogRequest {
 public:
  explicit CDialogRequest(const wchar_t* name) : name_(name) {}
  virtual ~CDialogRequest() = default;
  CDialogRequest(const CDialogRequest&) = delete;
  CDialogRequest& operator=(const CDialogRequest&) = delete;

  INT_PTR DoModal(HWND parent);
  const wchar_t* Name() const { return name_; }

  // The request whose DoModal runs now (null when none), for the hook.
  static CDialogRequest* Current();

  // The answer when no hook answers.
  INT_PTR unanswered = IDCANCEL;

  // The program puts the real dialogs behind the requests: a runner that
  // knows the request runs its dialog, copies the answer into it and
  // returns true; the request's own OK step is then skipped (the dialog did
  // its part). A modal hook still answers first. Null removes the runner.
  using Runner = bool (*)(CDialogRequest& request, HWND parent, INT_PTR* result);
  static void SetRunner(Runner runner);

 protected:
  // After an OK answer.
  virtual void OnOk() {}

 private:
  const wchar_t* name_;
};

// The live-preview dialogs: given the owner, the picture the view holds
// aside (source), the view's preview copy (target) and the view's window.
class CPreviewDialogRequest : public CDialogRequest {
 public:
  using CDialogRequest::CDialogRequest;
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

class CBrightnessContrastDialogRequest : public CPreviewDialogRequest {
 public:
  CBrightnessContrastDialogRequest() : CPreviewDialogRequest(L"CBrightnessContrastDialog") {}
  Filter* MakeFilter() const override;
  int brightness = 0;
  int contrast = 0;
};

// Colour balance: cyan-red, magenta-green and yellow-blue, each for the
// shadows, midtones and highlights, in that order.
class CColorBalanceDialogRequest : public CPreviewDialogRequest {
 public:
  CColorBalanceDialogRequest() : CPreviewDialogRequest(L"CColorBalanceDialog") {}
  Filter* MakeFilter() const override;
  int values[9] = {};
  int preserveLuminosity = 1;
};

// Hue, saturation and lightness for the master range and six colour ranges.
class CHueSaturationDialogRequest : public CPreviewDialogRequest {
 public:
  CHueSaturationDialogRequest() : CPreviewDialogRequest(L"CHueSaturationDialog") {}
  Filter* MakeFilter() const override;
  int hue[7] = {};
  int saturation[7] = {};
  int lightness[7] = {};
};

class CPosterizeDialogRequest : public CPreviewDialogRequest {
 public:
  CPosterizeDialogRequest() : CPreviewDialogRequest(L"CPosterizeDialog") {}
  Filter* MakeFilter() const override;
  int levels = 4;
};

class CIndexedColorDialogRequest : public CDialogRequest {
 public:
  CIndexedColorDialogRequest() : CDialogRequest(L"CIndexedColorDialog") {}
  int colors = 256;
};

// Image size: constructed with the picture's full size; mode and percentage
// as the resize filter takes them.
class CImageSizeDialogRequest : public CDialogRequest {
 public:
  CImageSizeDialogRequest(int fullWidth, int fullHeight)
      : CDialogRequest(L"CImageSizeDialog"), width(fullWidth), height(fullHeight) {}
  int mode = 0;
  int percent = 100;
  int width;
  int height;
};

// Canvas rotation: an angle in degrees, direction 0 clockwise, 1 counter.
class CRotateCanvasDialogRequest : public CDialogRequest {
 public:
  CRotateCanvasDialogRequest() : CDialogRequest(L"CRotateCanvasDialog") {}
  double angle = 0.0;
  int direction = 0;
};

// Marquee options: mode 0 free, 1 fixed dimensions; width and height preset
// by the caller, replaced by the stored "MarqueeWidth" and "MarqueeHeight"
// when both are non-zero; the mode from "MarqueeDimensions". OK stores the
// three (the caller passes the settings record).
class CMarqueeOptionsDialogRequest : public CDialogRequest {
 public:
  CMarqueeOptionsDialogRequest(double presetWidth, double presetHeight, bool* storedMode, double* storedWidth,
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

// The batch progress dialog: what the frame hands it. The request runs no
// worker; a hook reads what it was given.
class CFilterProgressDialogRequest : public CDialogRequest {
 public:
  CFilterProgressDialogRequest() : CDialogRequest(L"CFilterProgressDialog") {}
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
class CSlideShowDialogRequest : public CDialogRequest {
 public:
  CSlideShowDialogRequest();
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
// null restores the request).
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
// request asks the modal seam as "COptionsDialog"; the answering hook
// changes the settings it wants.
INT_PTR ShowOptionsDialogRequest(HWND owner, int page);
// The real options sheet behind it when no modal hook answers.
using OptionsDialogRunner = INT_PTR (*)(HWND owner, int page);
void SetOptionsDialogRunner(OptionsDialogRunner runner);

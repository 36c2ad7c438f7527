// The adjustment dialogs with live preview: brightness and contrast (385),
// colour balance (386), hue and saturation (387) and posterize (388).
//
// The owner asks its image view for a working copy, hands the dialog the
// picture the view set aside (`sourceImage`) and the copy it shows now
// (`workingImage`), runs the dialog and afterwards reads the values and
// `applied`. While the preview switch (1245) is on, a worker thread refills
// the working copy from the source through the dialog's filter each time a
// value changes; the view repaints the bands the filter reports through its
// repaint queue. OK waits for a pass with the final values; Cancel, or the
// preview turned off, stops the running pass and copies the source back
// over the working copy. The compare switch (1288) shows the unedited
// picture in the owner frame's compare view.
//
// The preview and compare switches are remembered per dialog class, for the
// life of the process, as they were at the last OK.
#pragma once

#include <windows.h>

#include <atomic>

#include "atl/atl.h"
#include "imaging/filter_tone.h"
#include "ui/skin/dialog.h"

class CImage;
class CImageViewBase;

// The frame message that shows a picture (one reference added for the
// receiver) in the compare view, or closes it with 0.
constexpr UINT WM_SHOWCOMPAREIMAGE = WM_USER + 264;

// What the four dialogs share; each dialog class adds its template, its
// values and its filter.
class CAdjustmentDialogBase {
 public:
  enum : int { kPreviewBox = 1245, kCompareBox = 1288 };

  CAdjustmentDialogBase();
  virtual ~CAdjustmentDialogBase();
  CAdjustmentDialogBase(const CAdjustmentDialogBase&) = delete;
  CAdjustmentDialogBase& operator=(const CAdjustmentDialogBase&) = delete;

  HWND ownerFrame = nullptr;
  CImage* sourceImage = nullptr;   // not owned, never written
  CImage* workingImage = nullptr;  // not owned, the preview's target
  CImageViewBase* imageView = nullptr;  // repaints the preview; may be null
  std::atomic<int> previewOn{1};
  int compareOn = 1;
  bool initialised = false;
  bool applied = false;

  // The switches a dialog class remembers between dialogs.
  struct Switches {
    bool preview = false;
    bool compare = false;
  };

 protected:
  // The dialog's own parts.
  virtual Switches& Remembered() = 0;
  // Reads and checks every edit into the values (under the lock); false
  // when one holds no number or a number out of its range (reported).
  virtual bool ReadValues() = 0;
  // Copies the values into the filter; called under the lock.
  virtual void CopyValuesIntoFilter() = 0;
  virtual Filter& PreviewFilter() = 0;
  virtual volatile uint8_t& AbortFlag() = 0;
  virtual bool WakesAtStart() const { return false; }

  // The common start once the values are shown: the remembered switches were
  // loaded before (LoadSwitches), the compare view opens, the worker starts.
  void LoadSwitches(HWND dialog);
  void StartPreview();
  // A value changed: wake the worker when the preview is on.
  void ValuesChanged();
  // Stores a value under the lock and counts the change.
  void StoreValue(int& field, int value);

  // Reads a signed number from an edit: a box without a number beeps, takes
  // the focus and gives 0; a number outside min..max is kept but shows the
  // range message and takes the focus. True when the number is in range.
  bool ReadRangedEdit(int id, int min, int max, int* value);

  // The shared message handling (preview and compare boxes, OK, Cancel,
  // window destroyed); true when the message is done.
  BOOL ProcessAdjustmentMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  CRITICAL_SECTION valuesLock;
  HWND dialog_ = nullptr;

  template <class F>
  void SetUpFilter(F& filter) {
    filter.callback = RepaintBand;
    filter.userData = intptr_t(this);
    filter.createDestination = 0;
  }

 private:
  static DWORD WINAPI WorkerMain(void* self);
  static void RepaintBand(const void* self, int32_t, int32_t firstRow, int32_t width, int32_t rows);
  void RunWorker();
  // Stops the worker and waits for it; `discard` aborts the running pass and
  // skips the final one.
  void StopWorker(bool discard);
  void RestoreWorkingCopy();
  void RepaintWholeView();
  void SetPreview(bool on);
  void SetCompare(bool on);
  bool OnOk();

  // Wakes the worker: a wake-up asked while it runs a pass is kept for the
  // next round. A condition variable, not an event: under Wine an event is a
  // server object, and each wake-up costs round trips through the server
  // before the pass can start.
  void WakeWorker();
  void WaitForWake();

  HANDLE workerThread_ = nullptr;
  SRWLOCK wakeLock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE wake_ = CONDITION_VARIABLE_INIT;
  bool wakeAsked_ = false;
  std::atomic<bool> stopWorker_{false};
  std::atomic<bool> discard_{false};
  // Held by the worker for the length of a pass.
  CRITICAL_SECTION passLock_;
  // Counts value changes; the worker remembers the count of its last pass.
  long changes_ = 0;
  long passedChanges_ = -1;
  bool lastPassOk_ = false;
};

class CBrightnessContrastDialog : public CDialog<385, true>, public CAdjustmentDialogBase {
 public:
  using Template = CDialog<385, true>;
  enum : int { kBrightnessSlider = 1242, kBrightnessEdit = 1220, kContrastSlider = 1243, kContrastEdit = 1244 };

  int brightness = 0;
  int contrast = 0;

  BEGIN_MSG_MAP(CBrightnessContrastDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
  COMMAND_CODE_HANDLER(EN_UPDATE, OnEditUpdate)
  if (ProcessAdjustmentMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

  static Switches remembered;
  // A new filter of the dialog's values, for the owner that filters after OK.
  Filter* MakeFilter() const;

 protected:
  Switches& Remembered() override { return remembered; }
  bool ReadValues() override;
  void CopyValuesIntoFilter() override;
  Filter& PreviewFilter() override { return filter_; }
  volatile uint8_t& AbortFlag() override { return filter_.cancel; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEditUpdate(WORD, WORD id, HWND, BOOL& handled);
  FilterBrightnessContrast filter_;
};

class CPosterizeDialog : public CDialog<388, true>, public CAdjustmentDialogBase {
 public:
  using Template = CDialog<388, true>;
  enum : int { kLevelsEdit = 1223, kLevelsSpin = 1259 };

  int levels = 4;

  BEGIN_MSG_MAP(CPosterizeDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  if (ProcessAdjustmentMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  MESSAGE_HANDLER(WM_COMMAND, OnAnyCommand)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

  static Switches remembered;
  // A new filter of the dialog's values, for the owner that filters after OK.
  Filter* MakeFilter() const;

 protected:
  Switches& Remembered() override { return remembered; }
  bool ReadValues() override;
  void CopyValuesIntoFilter() override;
  Filter& PreviewFilter() override { return filter_; }
  volatile uint8_t& AbortFlag() override { return filter_.cancel; }
  bool WakesAtStart() const override { return true; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnAnyCommand(UINT, WPARAM, LPARAM, BOOL& handled);
  FilterPosterize filter_;
};

// Colour balance: three shifts (cyan-red, magenta-green, yellow-blue) for
// each tone range (shadows, midtones, highlights); the controls show one
// tone range at a time.
class CColorBalanceDialog : public CDialog<386, true>, public CAdjustmentDialogBase {
 public:
  using Template = CDialog<386, true>;
  enum : int { kCyanRedEdit = 1221, kMagentaGreenEdit = 1246, kYellowBlueEdit = 1247, kCyanRedSlider = 1248,
               kMagentaGreenSlider = 1249, kYellowBlueSlider = 1250, kShadows = 1251, kMidtones = 1252,
               kHighlights = 1253, kPreserveLuminosity = 1254 };

  int balance[3][3] = {};  // [axis][tone range]
  int toneRange = 1;
  int preserveLuminosity = 1;

  BEGIN_MSG_MAP(CColorBalanceDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
  COMMAND_CODE_HANDLER(EN_UPDATE, OnEditUpdate)
  COMMAND_RANGE_HANDLER(kShadows, kHighlights, OnToneRange)
  COMMAND_ID_HANDLER(kPreserveLuminosity, OnPreserveLuminosity)
  if (ProcessAdjustmentMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

  static Switches remembered;
  // A new filter of the dialog's values, for the owner that filters after OK.
  Filter* MakeFilter() const;

 protected:
  Switches& Remembered() override { return remembered; }
  bool ReadValues() override;
  void CopyValuesIntoFilter() override;
  Filter& PreviewFilter() override { return filter_; }
  volatile uint8_t& AbortFlag() override { return filter_.cancel; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEditUpdate(WORD, WORD id, HWND, BOOL& handled);
  LRESULT OnToneRange(WORD code, WORD id, HWND, BOOL& handled);
  LRESULT OnPreserveLuminosity(WORD code, WORD, HWND, BOOL& handled);
  bool ReadEdits(int shown[3]);
  void ShowToneRange();
  FilterColorBalance filter_;
};

// Hue, saturation and lightness for all colours (channel 0) and six colour
// ranges; the controls show the channel chosen in the combo box.
class CHueSaturationDialog : public CDialog<387, true>, public CAdjustmentDialogBase {
 public:
  using Template = CDialog<387, true>;
  enum : int { kChannel = 1255, kHueEdit = 1222, kHueSlider = 1256, kSaturationEdit = 1228,
               kSaturationSlider = 1257, kLightnessEdit = 1231, kLightnessSlider = 1258 };

  int hue[7] = {};
  int saturation[7] = {};
  int lightness[7] = {};

  BEGIN_MSG_MAP(CHueSaturationDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
  COMMAND_CODE_HANDLER(EN_UPDATE, OnEditUpdate)
  COMMAND_HANDLER(kChannel, CBN_SELCHANGE, OnChannel)
  if (ProcessAdjustmentMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

  static Switches remembered;
  // A new filter of the dialog's values, for the owner that filters after OK.
  Filter* MakeFilter() const;

 protected:
  Switches& Remembered() override { return remembered; }
  bool ReadValues() override;
  void CopyValuesIntoFilter() override;
  Filter& PreviewFilter() override { return filter_; }
  volatile uint8_t& AbortFlag() override { return filter_.cancel; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEditUpdate(WORD, WORD id, HWND, BOOL& handled);
  LRESULT OnChannel(WORD, WORD, HWND, BOOL& handled);
  int Channel() const;
  bool ReadEdits(int shown[3]);
  void ShowChannel();
  FilterHueSaturation filter_;
};
